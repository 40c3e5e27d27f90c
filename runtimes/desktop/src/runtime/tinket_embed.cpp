/*
 * Swaps each "tinket-embed" node in a bundle's pages for a page of a sibling package, or for an
 * error card when a step fails. The bundle entry point builds one context and walks the pages with
 * it; through the context's references, embeds add their translations and namespaces straight to
 * the host bundle. A sibling is loaded with the depth raised by one and the chain of package names
 * passed on, which bounds nesting and ends cycles. Whether the host page has a user menu must be
 * settled before its embeds are expanded, since grafting brings in foreign headers.
 */
#include "runtime/tinket_embed.hpp"

#include <algorithm>
#include <map>

#include "core/unicode_text.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/discovery.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/tinket_graft.hpp"
#include "runtime/user_menu_rule.hpp"

namespace runtime {

namespace fs = std::filesystem;
using OptPath = std::optional<fs::path>;

namespace {

// Embeds are expanded in bundles loaded at depth 0 and 1 only.
constexpr std::uint32_t kMaxEmbedDepth = 1;

// Shared by the embeds of one bundle. The reference members point into that bundle and into locals
// of the expanding call, so a context must not outlive the call.
struct EmbedContext {
    const fs::path& host_dir;
    const std::string& host_name;
    VopLocaleTables& host_locales;
    std::vector<EmbedNamespace>& host_embeds;
    // Package name to its loaded bundle, or nothing when it was not found or failed to load.
    std::map<std::string, std::optional<VopAppBundle>, std::less<>> cache;
    const Locations& where;
    std::uint32_t depth;
    const std::vector<std::string>& chain;
    // The host page draws a user menu of its own (in its wrapper or around the embed).
    bool host_user_menu = false;
};

bool shows_user_menu(const VopJsonNode& node) {
    return node.type == "app-header" && node.props && header_shows_user_menu(*node.props);
}

bool tree_shows_user_menu(const VopJsonNode& node) {
    if (shows_user_menu(node)) return true;
    return node.children && std::ranges::any_of(*node.children, tree_shows_user_menu);
}

// An app header that holds only its user menu (and its style), which the host's menu replaces.
bool is_only_user_menu(const VopJsonNode& header) {
    // Reads `props` unchecked, so callers test shows_user_menu first, which is false for a header
    // without props. An empty `actions` list also counts as holding nothing else.
    for (const auto& [key, value] : *header.props) {
        if (key == "userMenu" || key == "style") continue;
        if (key == "actions" && value.is_array() &&
            std::ranges::all_of(value.as_array(), is_user_menu_action))
            continue;
        return false;
    }
    return true;
}

// One window shows one user menu: the embedded page's headers lose theirs, and a header that
// held nothing else goes.
void drop_user_menus(VopJsonNode& node) {
    if (shows_user_menu(node)) {
        node.props->insert_or_assign("userMenu", false);
        if (auto* actions = node.props->find("actions"); actions && actions->is_array())
            std::erase_if(actions->as_array(), is_user_menu_action);
    }
    if (!node.children) return;
    // Headers are erased before the recursion below, because the test looks for a menu that is
    // still there and the recursion takes it out. The node passed in is never erased, only
    // stripped, so the graft keeps its root.
    std::erase_if(*node.children, [](const VopJsonNode& child) {
        return shows_user_menu(child) && is_only_user_menu(child);
    });
    for (VopJsonNode& child : *node.children) drop_user_menus(child);
}

std::string embed_label(const VopJsonNode& embed, const std::optional<std::string>& package) {
    // Without an id, package "notes" gives "notes-wm", and an embed that names no package gives
    // "tinket-wm".
    if (!embed.id.empty()) return embed.id;
    return (package ? *package : std::string("tinket")) + "-wm";
}

const std::optional<VopAppBundle>& load_package(EmbedContext& ctx, const std::string& package) {
    // Failures are cached as empty entries too, so a package that cannot be loaded is looked up
    // once per bundle. The returned reference stays valid while later embeds add entries, since a
    // std::map does not move its elements.
    if (auto cached = ctx.cache.find(package); cached != ctx.cache.end()) return cached->second;
    std::optional<VopAppBundle> loaded;
    if (auto dir = resolve_sibling_tinket_vop_dir(ctx.host_dir, package, ctx.where)) {
        auto bundle = VopAppBundle::load_from_dir_with_env_depth(*dir, package, ctx.where,
                                                                 ctx.depth + 1, ctx.chain);
        if (bundle) loaded = std::move(*bundle);
    }
    return ctx.cache.emplace(package, std::move(loaded)).first->second;
}

// Sibling translations become reachable in the host under "{label}.{key}"; host entries win.
void merge_translations(VopLocaleTables& host, const VopLocaleTables& sibling,
                        const std::string& label) {
    for (const auto& [locale, table] : sibling) {
        VopLocaleTable& target = host[locale];
        // With label "notes-wm" the sibling's "title" is stored as "notes-wm.title", the key the
        // graft writes when it turns "$t(title)" into "$t(notes-wm.title)". The two formats must
        // change together.
        for (const auto& [key, text] : table) target.try_emplace(label + "." + key, text);
    }
}

// What replaces one embed node: the grafted page, or the degrade card naming what failed.
VopJsonNode expand_embed(const VopJsonNode& embed, EmbedContext& ctx) {
    // Without a store: embeds are grafted as the bundle is read, before any page is shown.
    const PropReader own(embed);
    std::optional<std::string> package;
    if (auto tinket = own.raw_text("tinket")) package = std::string(*tinket);
    const std::string label = embed_label(embed, package);
    if (!package) return build_tinket_embed_degrade_node(label, std::nullopt);

    // Checked before loading, because a sibling is loaded with its own embeds in mind and a cycle
    // would otherwise recurse. When app A embeds B, B is loaded with A in its chain, so an embed
    // of A inside B is refused. Depth 1 still passes and depth 2 does not.
    const bool refused = ctx.depth > kMaxEmbedDepth || !is_safe_embed_slug(*package) ||
                         *package == ctx.host_name ||
                         std::find(ctx.chain.begin(), ctx.chain.end(), *package) != ctx.chain.end();
    if (refused) return build_tinket_embed_degrade_node(label, package);
    const auto page = own.raw_text("page");
    if (page && !is_safe_embed_slug(*page)) {
        return build_tinket_embed_degrade_node(label, *package + "#" + std::string(*page));
    }

    const auto& sibling = load_package(ctx, *package);
    if (!sibling) return build_tinket_embed_degrade_node(label, package);
    // The default page stands in only when the embed names no page; a named page that the sibling
    // lacks ends in the error card.
    const std::string page_id = page ? std::string(*page) : sibling->manifest.default_page;
    const auto tree = sibling->pages.find(page_id);
    if (tree == sibling->pages.end()) return build_tinket_embed_degrade_node(label, package);
    merge_translations(ctx.host_locales, sibling->locales, label);
    EmbedNamespace names;
    // The sibling's tree is only read here, so another embed of the same package can graft the
    // cached page again under its own label.
    auto grafted = apply_tinket_embed_expansion_node(embed, tree->second, label, &names);
    if (!grafted) return build_tinket_embed_degrade_node(label, package);
    if (ctx.host_user_menu) drop_user_menus(*grafted);
    // The sibling's own embeds now sit inside this one, under its renamed labels.
    for (const EmbedNamespace& inner : sibling->embeds)
        if (auto inner_label = names.host_id(inner.label))
            ctx.host_embeds.push_back(
                {.label = std::move(*inner_label), .root_id = inner.root_id, .ids = inner.ids});
    // Moved last, as the loop above still asks `names` for the grafted labels. Inner embeds for
    // which it has no host id are not listed.
    ctx.host_embeds.push_back(std::move(names));
    return std::move(*grafted);
}

// expand_embed builds a separate node from the one it reads, and only then does the assignment
// overwrite it. The result is not walked again.
void expand_node(VopJsonNode& node, EmbedContext& ctx) {
    if (node.type == "tinket-embed") {
        // The embed node is replaced whole; its own children are never visited.
        node = expand_embed(node, ctx);
        return;
    }
    if (node.children) {
        for (auto& child : *node.children) expand_node(child, ctx);
    }
}

}  // namespace

bool tree_has_tinket_embed(const VopJsonNode& node) {
    if (node.type == "tinket-embed") return true;
    if (!node.children) return false;
    return std::any_of(node.children->begin(), node.children->end(), tree_has_tinket_embed);
}

std::optional<VopJsonNode> apply_tinket_embed_expansion_node(const VopJsonNode& embed,
                                                             const VopJsonNode& page_tree,
                                                             std::string_view label,
                                                             EmbedNamespace* names) {
    // The graft works on JSON members by key, hence the conversion both ways. `names` is already
    // filled when the result turns out not to read as a node, so callers must check the result
    // before using it.
    auto grafted = VopJsonNode::from_value(
        graft_embedded_page_json(embed.to_value(), page_tree.to_value(), label, names));
    if (!grafted) return std::nullopt;
    return std::move(*grafted);
}

VopJsonNode build_tinket_embed_degrade_node(std::string_view label,
                                            const std::optional<std::string>& name) {
    // Trimming serves only this test: a name of blanks gets the general message, and any other
    // name is printed as given.
    const bool named = name && !core::trim_unicode_space(*name).empty();
    const std::string message =
        named ? "Embedded tinket '" + *name + "' is unavailable in this environment."
              : std::string("Embedded tinket is unavailable in this environment.");
    core::JsonObject message_props;
    message_props.insert_or_assign("content", message);
    message_props.insert_or_assign("intent", "error");
    message_props.insert_or_assign("scale", "caption");
    core::JsonObject message_node;
    message_node.insert_or_assign("id", std::string(label) + "-msg");
    message_node.insert_or_assign("type", "text");
    message_node.insert_or_assign("props", std::move(message_props));

    core::JsonObject style;
    style.insert_or_assign("padding", "12px");
    core::JsonObject card_props;
    card_props.insert_or_assign("mode", "card");
    card_props.insert_or_assign("style", std::move(style));
    core::JsonObject card;
    // The card takes the embed's label as its id, as a grafted root does, and its text gets, for
    // example, "notes-wm-msg".
    card.insert_or_assign("id", std::string(label));
    card.insert_or_assign("type", "view");
    card.insert_or_assign("props", std::move(card_props));
    card.insert_or_assign("children", core::JsonArray{core::JsonValue(std::move(message_node))});
    // This shape always reads as a node.
    return VopJsonNode::from_value(core::JsonValue(std::move(card))).value();
}

void expand_tinket_embeds_in_bundle(VopAppBundle& bundle, const Locations& where,
                                    std::uint32_t depth,
                                    const std::vector<std::string>& embed_chain) {
    const bool has_embed = std::any_of(bundle.pages.begin(), bundle.pages.end(), [](const auto& p) {
        return tree_has_tinket_embed(p.second);
    });
    if (!has_embed) return;
    std::vector<std::string> chain = embed_chain;
    // The bundle's own name joins the chain once, so that packages loaded from here can recognise
    // it as an ancestor.
    if (std::find(chain.begin(), chain.end(), bundle.app_name) == chain.end()) {
        chain.push_back(bundle.app_name);
    }
    EmbedContext ctx{bundle.app_dir, bundle.app_name, bundle.locales, bundle.embeds, {},
                     where,          depth,           chain};
    const bool wrapper_menu = bundle.wrapper && tree_shows_user_menu(*bundle.wrapper);
    for (auto& [id, page] : bundle.pages) {
        // Worked out before expand_node changes the page; afterwards a menu brought in by an embed
        // would count as the host's own. A menu in the wrapper counts for every page.
        ctx.host_user_menu = wrapper_menu || tree_shows_user_menu(page);
        expand_node(page, ctx);
    }
}

}  // namespace runtime
