// The event step runner: locale switches, navigation, open and close, re-sourcing, prop and
// state merges, carousel stepping, counters and toggles, and the space of the URL parameters.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/decimal_text.hpp"
#include "core/expr.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// Up to this size, 2^53 - 1, a double holds whole numbers exactly, so number_value can turn them
// into integers without loss.
constexpr double kMaxExactInteger = 9007199254740991.0;

// One leading plus is removed after trimming, so " +5 " is read as "5".
std::optional<double> parse_double(std::string_view text) {
    text = runtime::trim_unicode_whitespace(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    return core::read_decimal(text);
}

// Strings are not parsed here: they give nothing, as do booleans and null, and callers that accept
// text use parse_double for it.
std::optional<double> number_of(const core::JsonValue& value) {
    switch (value.kind()) {
        case core::JsonKind::UInt:
        case core::JsonKind::Int:
        case core::JsonKind::Float:
            return value.as_f64();
        default:
            return std::nullopt;
    }
}

// Stores whole results as integers so that a counter does not turn into a float: 6.0 becomes
// unsigned 6, -3.0 signed -3, while 2.5 stays a float.
core::JsonValue number_value(double sum) {
    if (std::trunc(sum) == sum && std::fabs(sum) <= kMaxExactInteger) {
        if (sum >= 0) return core::JsonValue(static_cast<std::uint64_t>(sum));
        return core::JsonValue(static_cast<std::int64_t>(sum));
    }
    return core::JsonValue(sum);
}

const core::JsonValue* lookup_in(const core::JsonObject& object, std::string_view path) {
    return core::lookup_dotted(object, path);
}

// Gives nothing instead of falling back to "default", so that the caller can try another source.
std::optional<std::string> valid_space(const core::JsonValue* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    std::string_view text = runtime::trim_unicode_whitespace(value->as_string());
    if (!runtime::is_valid_space_id(text)) return std::nullopt;
    return std::string(text);
}

// Takes the segment after "/spaces/", whose length is the 8 removed below: "/spaces/lab/docs"
// yields "lab" if that is a valid id. Without the second slash, as in "/spaces", there is no
// match.
std::optional<std::string> space_from_loc(const core::JsonValue* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    std::string_view text = runtime::trim_unicode_whitespace(value->as_string());
    if (!text.starts_with("/spaces/")) return std::nullopt;
    text.remove_prefix(8);
    text = runtime::trim_unicode_whitespace(text.substr(0, text.find('/')));
    if (!runtime::is_valid_space_id(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace

namespace {

// What a step's `when` and its expressions see: page state overlaid with its target's state.
struct StepScope {
    // The three objects are kept apart because they have different uses: page state fills in the
    // strings of a state write, target state is the fallback base for add and toggle, and the
    // combined one serves conditions and add amounts.
    core::JsonObject page_state;
    core::JsonObject target_state;
    core::JsonObject step_state;
};

// Takes copies of the states as they are now. A step without a target, or whose target is not on
// the page, sees the page state alone.
StepScope step_scope(const VopRuntimeStore& store, const VopEventStep& step) {
    StepScope scope{store.page_root_state(), {}, {}};
    const VopJsonNode* page_root = store.active_page_root();
    if (step.target && page_root) {
        if (const VopJsonNode* node = runtime::walk_pred(
                *page_root, [&](const VopJsonNode& n) { return n.id == *step.target; })) {
            scope.target_state = store.effective_state(*node);
        }
    }
    scope.step_state = scope.page_state;
    runtime::overlay_object(scope.step_state, scope.target_state);
    return scope;
}

}  // namespace

// Answers for the state at the moment of the call. dispatch_events makes the same test itself,
// after earlier steps have made their writes, so the two answers can differ for a later step.
bool VopRuntimeStore::step_when_holds(const VopEventStep& step,
                                      const core::JsonObject& args) const {
    if (!step.when) return true;
    return core::eval_expr_str(*step.when, step_scope(*this, step).step_state,
                               page_session_.session(), args);
}

// Runs the steps in order and returns, without duplicates, the paths and listing keys that now
// need fetching; it fetches nothing itself. Within one step the order is locale, navigation, open
// and close, then the parts of its set object: page, src, props, state, add and toggle. The first
// two, and a root page, end the step but not the run.
std::vector<std::string> VopRuntimeStore::dispatch_events(const std::vector<VopEventStep>& steps,
                                                          const core::JsonObject& args) {
    std::vector<std::string> out;
    const core::JsonObject empty;
    const core::JsonValue* result_value = args.find(core::scope_key::kResult);
    // Points into args, which must therefore outlive the loop. It is null when args carry no
    // result object.
    const core::JsonObject* result =
        result_value && result_value->is_object() ? &result_value->as_object() : nullptr;

    // Only a navigation that reports success adds the new page's uncached paths.
    auto navigate = [&](const std::string& raw) {
        if (navigate_to_page(resolve_str_with_args(raw, empty, args))) {
            for (auto& path : collect_uncached_hox_paths())
                runtime::append_unique(out, std::move(path));
        }
    };
    auto expand = [&](std::string_view text, const core::JsonObject& state) {
        return core::resolve_vop_string(text, page_session_.locale(), bundle_.locales, state,
                                        page_session_.session(), args);
    };

    for (const auto& step : steps) {
        // Rebuilt for each step, so that conditions and expressions see what earlier steps wrote
        // and a page they may have opened. The page root is read again below for the same reason.
        const StepScope scope = step_scope(*this, step);
        const core::JsonObject& page_state = scope.page_state;
        const core::JsonObject& target_state = scope.target_state;
        const core::JsonObject& step_state = scope.step_state;
        const VopJsonNode* page_root = active_page_root();
        if (step.when &&
            !core::eval_expr_str(*step.when, step_state, page_session_.session(), args))
            continue;
        if (step.action == "set-locale") {
            // The step is used up by this action even when it names no locale.
            if (step.locale) page_session_.set_locale(*step.locale);
            continue;
        }
        if (step.page || step.navigate) {
            // If both are given, page is used and navigate is ignored. Later steps then run
            // against the page that is active by that time.
            navigate(step.page ? *step.page : *step.navigate);
            continue;
        }
        if (!step.target) continue;
        const std::string& target = *step.target;
        // Close is written before open, so a step that sets both leaves the target open.
        if (step.close == true)
            node_states_.apply_state_write(target, "open", core::JsonValue(false));
        if (step.open == true)
            node_states_.apply_state_write(target, "open", core::JsonValue(true));
        if (!step.set) continue;
        const core::JsonObject& set = *step.set;

        // A page set on "_root" is a navigation, and the rest of that set object is not applied.
        // On other targets this key has no effect here.
        if (const auto* page = set.find("page"); target == "_root" && page && page->is_string()) {
            navigate(page->as_string());
            continue;
        }

        if (const auto* src = set.find("src"); src && src->is_string()) {
            // Expanded with an empty state, so unlike the strings of a state write it cannot draw
            // on page state.
            std::string path = expand(src->as_string(), empty);
            if (runtime::is_safe_hox_path(path)) {
                const VopJsonNode* node = find_node_by_id(target);
                std::optional<std::string_view> root;
                if (node) root = runtime::PropReader(*node, *this).raw_text("root");
                // The path is confined by the target's own root property; a target that is not on
                // the page passes no root.
                std::string confined = runtime::confine_to_hox_root(path, root);
                node_states_.override_src(target, confined);
                page_chrome_.set_status("VOP → " + target + ".src = " + confined);
                std::optional<std::string> item;
                if (node && node->type == "hox-list") {
                    // Asked for after the source was overridden, because a list is fetched under
                    // its cache key rather than its bare path. A list without a key adds nothing
                    // to fetch.
                    item = list_cache_key(*node);
                } else {
                    item = confined;
                }
                if (item) runtime::append_unique(out, std::move(*item));
            } else if (const VopJsonNode* node = find_node_by_id(target); node && node->type != "hox-list") {
                // A name the program will not send (a newline in it) is still what was chosen: the
                // view shows it and says why it cannot be opened, never the entry chosen before. It
                // is fetched from nowhere.
                node_states_.override_src(target, path);
            }
        }

        if (const auto* props = set.find("props"); props && props->is_object()) {
            // Values are collected here and applied together after the loop, so the carousel code
            // below still reads the old overrides.
            core::JsonObject written;
            for (const auto& [key, value] : props->as_object()) {
                // The words "next" and "prev" move relative to the present index; other values of
                // activeIndex are written like any other property.
                if (key == "activeIndex" && value.is_string() &&
                    (value.as_string() == "next" || value.as_string() == "prev")) {
                    std::uint64_t meta_index = 0;
                    std::string variant;
                    std::uint64_t children = 0;
                    if (page_root) {
                        if (const VopJsonNode* node = runtime::walk_pred(
                                *page_root, [&](const VopJsonNode& n) { return n.id == target; })) {
                            meta_index =
                                runtime::PropReader(*node, *this).index("activeIndex").value_or(0);
                            variant = std::string(
                                runtime::PropReader(*node, *this).raw_text("variant").value_or(""));
                            children = node->children ? node->children->size() : 0;
                        }
                    }
                    std::uint64_t current = meta_index;
                    // An earlier override is preferred to the node's own property. A negative
                    // number or unreadable text in it falls back to that property, which counts as
                    // 0 when absent.
                    if (const auto* old = node_states_.prop_override(target, "activeIndex")) {
                        if (old->is_u64()) {
                            current = *old->if_u64();
                        } else if (old->is_i64() && *old->if_i64() >= 0) {
                            current = static_cast<std::uint64_t>(*old->if_i64());
                        } else if (old->is_string()) {
                            current = runtime::parse_plus_decimal(
                                          runtime::trim_unicode_whitespace(old->as_string()))
                                          .value_or(meta_index);
                        }
                    }
                    // The last index depends on the variant. Five children give 4 for a cover-flow
                    // or flipboard-pager, while a book-spread pairs them up: (5 + 1) / 2 = 3
                    // spreads, so 2. Other variants, and those without children, have no upper
                    // limit.
                    std::optional<std::uint64_t> cap;
                    if ((variant == "cover-flow" || variant == "flipboard-pager") && children > 0) {
                        cap = children - 1;
                    } else if (variant == "book-spread" && (children + 1) / 2 >= 1) {
                        cap = (children + 1) / 2 - 1;
                    }
                    std::uint64_t next = current;
                    if (value.as_string() == "next") {
                        // Both directions stop at the ends instead of wrapping, and the test for
                        // the largest value keeps the addition from overflowing to 0.
                        next = current == UINT64_MAX ? current : current + 1;
                        if (cap && next > *cap) next = *cap;
                    } else {
                        next = current == 0 ? 0 : current - 1;
                    }
                    written.insert_or_assign("activeIndex", core::JsonValue(next));
                    continue;
                }
                // A string that is one whole reference takes over the value it finds with its JSON
                // kind, so a number stays a number. A missing $result field becomes an empty
                // string, whereas a missing $args or $session field falls through to normal text
                // expansion.
                written.insert_or_assign(key, [&]() -> core::JsonValue {
                    if (!value.is_string()) return value;
                    std::string_view s = runtime::trim_unicode_whitespace(value.as_string());
                    if (s.starts_with("$args.")) {
                        if (const auto* found = lookup_in(args, s.substr(6))) return *found;
                    } else if (s.starts_with("$result.") && result) {
                        const auto* found = lookup_in(*result, s.substr(8));
                        return found ? *found : core::JsonValue(std::string());
                    } else if (s.starts_with("$session.")) {
                        if (const auto* found = lookup_in(page_session_.session(), s.substr(9)))
                            return *found;
                    } else if (s.starts_with("$state.")) {
                        // Looked up in the expansion scope, which holds no state here.
                        if (const auto* found = lookup_in(empty, s.substr(7))) return *found;
                    }
                    return core::JsonValue(expand(value.as_string(), empty));
                }());
            }
            node_states_.override_props(target, written);
        }

        if (const auto* state = set.find("state"); state && state->is_object()) {
            const core::JsonObject& values = state->as_object();
            // An empty selectedId or "none" clears the selections of all lists, not just the
            // target's. The test reads the string as written in the step, before expansion.
            if (const auto* selected = values.find("selectedId");
                selected && selected->is_string() &&
                (selected->as_string().empty() || selected->as_string() == "none")) {
                list_controls_.clear_selections();
            }
            for (const auto& [key, value] : values) {
                node_states_.apply_state_write(target, key, [&]() -> core::JsonValue {
                    if (!value.is_string()) return value;
                    std::string_view s = runtime::trim_unicode_whitespace(value.as_string());
                    if (s.starts_with("$result.")) {
                        // Without a result object this gives an empty string, while the props code
                        // above would hand the text on to expansion.
                        const auto* found = result ? lookup_in(*result, s.substr(8)) : nullptr;
                        return found ? *found : core::JsonValue(std::string());
                    }
                    if (s.starts_with("$args.")) {
                        if (const auto* found = lookup_in(args, s.substr(6))) return *found;
                    }
                    // Uses the page state captured when the step began, so keys written by this
                    // same object do not see each other's new values.
                    return core::JsonValue(expand(value.as_string(), page_state));
                }());
            }
            const bool has_active = values.contains("activeSpaceId");
            if (has_active || values.contains("loc")) {
                // The writes above made the entry.
                const core::JsonObject& merged = *node_states_.own_state(target);
                // The key this step wrote is asked first and the other one is only a fallback, so
                // a new loc is not overruled by an older activeSpaceId. If both were written,
                // activeSpaceId comes first.
                std::optional<std::string> space = has_active
                                                       ? valid_space(merged.find("activeSpaceId"))
                                                       : space_from_loc(merged.find("loc"));
                if (!space) {
                    space = has_active ? space_from_loc(merged.find("loc"))
                                       : valid_space(merged.find("activeSpaceId"));
                }
                if (space) page_session_.set_url_param("spaceId", core::JsonValue(*space));
                // Done even when neither key names a valid space; the URL parameter then keeps its
                // value.
                file_cache_.forget_space_listings();
            }
        }

        if (const auto* add = set.find("add"); add && add->is_object()) {
            for (const auto& [key, delta_value] : add->as_object()) {
                std::optional<double> delta = number_of(delta_value);
                if (delta_value.is_string()) {
                    // An amount given as text is expanded first and may refer to the page's or the
                    // target's state. If the outcome is no finite number, this key is skipped.
                    delta = parse_double(expand(delta_value.as_string(), step_state));
                }
                if (!delta || !std::isfinite(*delta)) continue;
                // Read afresh, so an addition builds on what the state part of the same step has
                // just written; the captured target state serves only when the node has no entry
                // of its own.
                const core::JsonObject* own = node_states_.own_state(target);
                const core::JsonValue* current = own ? own->find(key) : nullptr;
                if (current == nullptr) current = target_state.find(key);
                // A missing or null value counts as 0, and numeric text is accepted: "5" plus 1 is
                // stored as the number 6. A boolean or unreadable text leaves the key untouched.
                std::optional<double> base = 0.0;
                if (current != nullptr && !current->is_null()) {
                    base = current->is_string() ? parse_double(current->as_string())
                                                : number_of(*current);
                }
                if (!base || !std::isfinite(*base)) continue;
                const double sum = *base + *delta;
                // Two finite numbers can still add up to infinity; the old value is kept then.
                if (!std::isfinite(sum)) continue;
                node_states_.apply_state_write(target, key, number_value(sum));
            }
        }

        if (const auto* toggle = set.find("toggle"); toggle && toggle->is_array()) {
            for (const auto& item : toggle->as_array()) {
                if (!item.is_string()) continue;
                const std::string& key = item.as_string();
                const core::JsonObject* own = node_states_.own_state(target);
                const core::JsonValue* current = own ? own->find(key) : nullptr;
                if (current == nullptr) current = target_state.find(key);
                // A boolean is flipped, and anything else, missing values included, becomes true.
                // The state is read again for each item, so a key listed twice is flipped twice.
                const bool next = current && current->is_bool() ? !current->as_bool() : true;
                node_states_.apply_state_write(target, key, core::JsonValue(next));
            }
        }
    }
    return out;
}

// Runs the steps in spec with the reply bound as $result. A spec that is not an array, or that
// cannot be read as steps, runs nothing.
std::vector<std::string> VopRuntimeStore::apply_result_spec(const core::JsonValue& spec,
                                                            const core::JsonValue& reply) {
    if (!spec.is_array()) return {};
    auto steps = VopEventStep::deserialize_list(spec);
    if (!steps) return {};
    core::JsonObject bound;
    // An object under "data" is unwrapped, so {"data": {"id": 7}} and {"id": 7} both make
    // $result.id 7. With {"data": [1]} the whole reply is bound and the array is reached as
    // $result.data. A reply that is no object binds an empty one, so $result fields come out as
    // empty strings.
    if (const auto* data = reply.find("data"); data && data->is_object()) {
        bound = data->as_object();
    } else if (reply.is_object()) {
        bound = reply.as_object();
    }
    core::JsonObject args;
    args.insert_or_assign(std::string(core::scope_key::kResult), core::JsonValue(std::move(bound)));
    return dispatch_events(*steps, args);
}
