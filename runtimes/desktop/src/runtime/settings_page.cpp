/*
 * Builds a settings page for an app from its page id and configuration directory. The id is turned
 * into a slug for the node's own id and, when no usable title is given, into a readable title;
 * both go into a JSON object that build_generated_settings_page then reads as a node.
 */
#include "runtime/settings_page.hpp"

#include "core/vop_node.hpp"
#include "core/unicode_text.hpp"
#include "runtime/text_case.hpp"

namespace runtime {

std::string settings_slug(std::string_view page_id) {
    std::string slug;
    slug.reserve(page_id.size());
    for (std::size_t i = 0; i < page_id.size();) {
        // next_code_point moves i past the whole character, so a multi-byte one gives a single
        // dash: "café_1" becomes "caf--1". Different ids can therefore share a slug.
        const std::uint32_t c = core::next_code_point(page_id, i);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        slug += keep ? static_cast<char>(c) : '-';
    }
    return slug;
}

std::string default_settings_title(std::string_view page_id) {
    std::string title;
    std::size_t start = 0;
    // The last word sets end to the size and start one past it, which ends the loop. Empty words
    // are skipped, so "user-_profile" gives "User Profile".
    while (start <= page_id.size()) {
        std::size_t end = page_id.find_first_of("-_", start);
        if (end == std::string_view::npos) end = page_id.size();
        const std::string_view word = page_id.substr(start, end - start);
        if (!word.empty()) {
            if (!title.empty()) title += ' ';
            title += upper_first_char(word);
        }
        start = end + 1;
    }
    return title.empty() ? std::string(page_id) : title;
}

core::JsonValue generated_settings_page_json(std::string_view page_id, std::string_view config_dir,
                                             const std::optional<std::string>& title) {
    // A blank title counts as missing, but one that is used keeps its surrounding spaces.
    const bool has_title = title && !core::trim_unicode_space(*title).empty();
    core::JsonObject props;
    props.insert_or_assign("pattern", "settings-shell");
    props.insert_or_assign("title", has_title ? *title : default_settings_title(page_id));
    core::JsonObject page;
    page.insert_or_assign("id", settings_slug(page_id) + "-settings");
    page.insert_or_assign("type", "auto-surface");
    page.insert_or_assign("src", std::string(config_dir));
    page.insert_or_assign("props", std::move(props));
    return core::JsonValue(std::move(page));
}

VopJsonNode build_generated_settings_page(std::string_view page_id, std::string_view config_dir,
                                         const std::optional<std::string>& title) {
    // This shape always reads as a node.
    return VopJsonNode::from_value(generated_settings_page_json(page_id, config_dir, title)).value();
}

}  // namespace runtime
