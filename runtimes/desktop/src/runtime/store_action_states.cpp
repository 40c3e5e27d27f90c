/*
 * Keeps the records behind action nodes and picks the short status text of an exec action. No
 * timer runs here: whether a record has expired is worked out from the instant the caller passes
 * in. Lapsed confirmations are swept at the next arm_or_confirm, finished cooldowns when
 * drop_finished_cooldowns is called, while exec states and busy marks stay until they are cleared.
 * In the keyed maps a newer write replaces the older one.
 */
#include "runtime/store_action_states.hpp"

#include <algorithm>

#include "runtime/unicode_text.hpp"

std::optional<std::string> ActionExecState::label(std::string_view locale_in,
                                                  runtime::Instant now) const {
    // AD-HOC: these labels keep their own table and language rule, not the catalogues': they are
    // said in Japanese and Traditional Chinese too, which the catalogues (English and Chinese) do
    // not hold, and the locale is read in any case ("ZH-TW").
    std::string loc = runtime::ascii_lower(locale_in);
    enum class Lang { En, Ja, ZhHant, ZhHans } lang = Lang::En;
    // The Traditional Chinese prefixes must be tried before plain "zh", which matches them too:
    // "ZH-HK" lowers to "zh-hk" and gives ZhHant, "zh-CN" falls through to ZhHans. Any other
    // locale stays English.
    if (loc.size() == 1) {
        lang = Lang::En;
    } else if (loc.starts_with("ja")) {
        lang = Lang::Ja;
    } else if (loc.starts_with("zh-tw") || loc.starts_with("zh-hk") || loc.starts_with("zh-mo") ||
               loc.starts_with("zh-hant")) {
        lang = Lang::ZhHant;
    } else if (loc.starts_with("zh")) {
        lang = Lang::ZhHans;
    }
    struct Texts {
        const char* connecting;
        const char* done;
        const char* failed;
    };
    // Rows follow the order of Lang, whose value is the index; a new language needs its row at the
    // same position.
    static constexpr Texts kTexts[] = {
        {"Connecting...", "Done", "Failed"},
        {"\u63a5\u7d9a\u4e2d\u2026", "\u5b8c\u4e86", "\u5931\u6557"},
        {"\u9023\u7dda\u4e2d\u2026", "\u5b8c\u6210", "\u5931\u6557"},
        {"\u8fde\u63a5\u4e2d\u2026", "\u5b8c\u6210", "\u5931\u8d25"},
    };
    const Texts& texts = kTexts[static_cast<int>(lang)];
    using std::chrono::milliseconds;
    switch (kind) {
        case Kind::Connecting:
            return texts.connecting;
        case Kind::Done:
            // The limit itself is excluded: the text still shows at 1199 ms and is gone at 1200
            // ms.
            if (now - at < milliseconds(1200)) return texts.done;
            return std::nullopt;
        case Kind::Failed:
            if (now - at < milliseconds(2400)) return texts.failed;
            return std::nullopt;
    }
    return std::nullopt;
}

namespace runtime {

std::uint32_t ActionStates::cooldown_remaining(std::string_view key, Instant now) const {
    auto it = cooldowns_.find(std::string(key));
    if (it == cooldowns_.end()) return 0;
    // Elapsed time is cut to whole seconds, so the answer rounds up: 3.7 s into a 10 s cooldown
    // counts as 3 and leaves 7.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.started);
    auto whole = std::max<std::int64_t>(0, elapsed.count());
    // This return also keeps the unsigned subtraction below from wrapping.
    if (whole >= it->second.seconds) return 0;
    return it->second.seconds - static_cast<std::uint32_t>(whole);
}

std::chrono::milliseconds ActionStates::confirm_time_left(const std::string& key,
                                                          Instant now) const {
    auto it = armed_confirms_.find(key);
    if (it == armed_confirms_.end()) return std::chrono::milliseconds{0};
    // Whole milliseconds: truncating to seconds would keep an arm alive up to a second late.
    auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second);
    return std::max(kConfirmWindow - age, std::chrono::milliseconds{0});
}

void ActionStates::set_exec_state(std::string key, ActionExecState state) {
    exec_states_.insert_or_assign(std::move(key), state);
}

void ActionStates::clear_exec_state(const std::string& key, const ActionExecState& state) {
    // For finished states the equality includes the instant, so clearing an older Done leaves a
    // later Done under the same key in place.
    if (auto it = exec_states_.find(key); it != exec_states_.end() && it->second == state)
        exec_states_.erase(it);
}

bool ActionStates::arm_or_confirm(const std::string& key, Instant now) {
    // Lapsed arms must go before the lookup, or a stale one would count as the first click. Clicks
    // at 0 s and 3 s confirm; clicks at 0 s and 7 s arm twice, since the first arm ran out at 6 s.
    std::erase_if(armed_confirms_, [&](const auto& armed) {
        return confirm_time_left(armed.first, now) == std::chrono::milliseconds{0};
    });
    // Confirming also uses the arm up, so a third click starts over.
    if (armed_confirms_.erase(key) > 0) return true;
    armed_confirms_.insert_or_assign(key, now);
    return false;
}

void ActionStates::disarm_confirm(const std::string& key) {
    armed_confirms_.erase(key);
}

void ActionStates::start_cooldown(std::string key, std::uint32_t seconds, Instant now) {
    cooldowns_.insert_or_assign(std::move(key), Cooldown{now, seconds});
}

void ActionStates::drop_finished_cooldowns(Instant now) {
    std::erase_if(cooldowns_, [&](const auto& cooldown) {
        // Uses the same whole seconds as cooldown_remaining, so an entry is not removed while that
        // method still reports time left.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(now - cooldown.second.started);
        return elapsed.count() >= std::int64_t(cooldown.second.seconds);
    });
}

bool ActionStates::begin_service_call(const std::string& node_id) {
    // The insert tests and marks in one step. A caller that gets true must later call
    // end_service_call, or the node stays busy and further calls are turned away.
    return service_calls_busy_.insert(node_id).second;
}

void ActionStates::end_service_call(const std::string& node_id) {
    service_calls_busy_.erase(node_id);
}

void ActionStates::keep_poll_session(std::string node_id, std::shared_ptr<PollSession> session) {
    // Replacing an entry gives up only this map's share of the old session; other holders keep it
    // alive.
    polls_.insert_or_assign(std::move(node_id), std::move(session));
}

void ActionStates::record_bound_value(std::string path, core::JsonValue value) {
    prop_bind_values_.insert_or_assign(std::move(path), std::move(value));
}

void ActionStates::forget_bound_values() {
    prop_bind_values_.clear();
}

void ActionStates::request_focus(std::string node_id) {
    focus_request_ = std::move(node_id);
}

std::optional<std::string> ActionStates::take_focus_request() {
    // Taking the request clears it, so it is served once. A second request made before that
    // replaces the first.
    return std::exchange(focus_request_, std::nullopt);
}

}  // namespace runtime
