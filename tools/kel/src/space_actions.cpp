/*
 * Answers three JSON calls; each checks its arguments in turn and returns an error Reply at the
 * first that does not fit. One answers a single string from the daemon's script or with a default
 * entry, one serves a JSON fixture page by page, and one creates a drop box or a share as a folder
 * with a JSON file under the daemon's root. No call keeps state in memory here: the paging
 * position travels in the cursor, and shares live on disk.
 */
#include <algorithm>
#include <charconv>

#include "exec_actions.hpp"
#include "hox_rpc.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

// A view answers 500 entries unless asked for more; one exec may ask for up to 2000, enough for
// the studios' whole 1500-photo corpus in one page.
constexpr size_t kDefaultViewPage = 500;
constexpr size_t kMaxViewPage = 2000;

// Bytes are tested as unsigned, so those of a UTF-8 character (0x80 and up) pass; as signed chars
// they would be negative and count as below 0x20.
bool has_control_char(const std::string& s) {
    return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Letters and digits are lowered, and a run of other bytes becomes one dash, never a leading one.
// "Rome, May 2024!" gives "rome-may-2024": the comma adds a dash, the space finds it already
// there, and the one from "!" is popped at the end.
std::string slug_of(const std::string& title) {
    std::string out;
    for (unsigned char c : title) {
        if (std::isalnum(c)) out += char(std::tolower(c));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    if (out.size() > 48) out.resize(48);
    // A title without a letter or digit leaves nothing; the fixed word keeps the folder name from
    // starting with the dash the caller adds.
    return out.empty() ? "share" : out;
}

// A string cursor wins over offset, and a cursor of another type is passed over. nullopt means
// malformed; with neither key the page starts at 0.
std::optional<size_t> paging_start(const Json& args) {
    if (args.contains("cursor") && args["cursor"].is_string()) {
        const auto& c = args["cursor"].get_ref<const std::string&>();
        size_t v = 0;
        auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
        // The whole text must be one number that fits: "", "-5", "12x" and a value too big for
        // size_t are refused.
        if (ec != std::errc() || end != c.data() + c.size()) return std::nullopt;
        return v;
    }
    if (args.contains("offset")) {
        if (!args["offset"].is_number_unsigned()) return std::nullopt;
        return args["offset"].get<size_t>();
    }
    return 0;
}

}  // namespace

Reply run_acquire_from(DaemonContext& daemon, const Json& args) {
    if (!args.is_object()) return error_reply(bad_request("args must be an object"));
    std::optional<std::string> value;
    for (const auto& [key, v] : args.items()) {
        if (key == "locale") continue;
        // The parameter's name does not matter, only that it is alone: a second key other than
        // locale finds value already set and is refused.
        if (value || !v.is_string() || v.get_ref<const std::string&>().empty())
            return error_reply(bad_request("args must hold one non-empty string parameter (and an optional locale)"));
        value = v.get<std::string>();
    }
    if (!value) return error_reply(bad_request("args must hold one non-empty string parameter"));
    // A scripted answer goes out as it stands, so the character rule below binds only values
    // without a script.
    Json scripted = daemon.script.value({"acquire", *value});
    if (!scripted.is_null()) return ok_reply(scripted);
    if (has_control_char(*value) || value->find("{app}") != std::string::npos)
        return error_reply(bad_request("value must not hold control characters or \"{app}\""));
    return ok_reply(Json{{"entry",
                          {{"seen", "Seen at " + *value}, {"openLead", "Open"}, {"openName", *value}, {"openTail", ""}, {"href", "/"}}}});
}

Reply run_query_view(DaemonContext& daemon, const Json& args) {
    return run_query_view(daemon, args, kMaxViewPage);
}

Reply run_query_view(DaemonContext& daemon, const Json& args, std::size_t max_page) {
    if (!args.is_object()) return error_reply(bad_request("args must be an object"));
    // The null default makes a missing key fail the type test, so args["view"] is not read on a
    // const object that lacks it.
    if (!args.value("view", Json()).is_string() || !is_space_id(args["view"].get<std::string>()))
        return error_reply(bad_request("view must be 1 to 64 of [A-Za-z0-9._-]"));
    std::string view = args["view"].get<std::string>();
    std::string space = args.value("spaceId", Json()).is_string() && is_space_id(args["spaceId"].get<std::string>())
                            ? args["spaceId"].get<std::string>()
                            : "default";
    auto fixture = read_json_file(daemon.fixtures / "views" / space / (view + ".json"));
    if (!fixture) return error_reply(not_found("view " + view + " not found in space " + space));
    // The fixture may be the bare array or an object; an object without entries counts as an empty
    // view.
    Json items = fixture->is_array() ? *fixture : fixture->value("entries", Json::array());
    if (!items.is_array()) return error_reply(HoxError{500, "HOX_BAD_FIXTURE", "view fixture must hold an entries array"});

    auto start = paging_start(args);
    if (!start) return error_reply(bad_request("cursor or offset must be a non-negative integer"));
    size_t limit = kDefaultViewPage;
    if (args.contains("limit")) {
        if (!args["limit"].is_number_unsigned() || args["limit"].get<size_t>() == 0)
            return error_reply(bad_request("limit must be a positive integer"));
        limit = std::min(args["limit"].get<size_t>(), max_page);
    }
    // Clamping first turns a start past the end into an empty page and keeps a huge cursor from
    // overflowing begin + limit. With 1200 entries and no limit, the pages start at 0, 500 and
    // 1000; the first two carry cursors "500" and "1000", the last none.
    size_t begin = std::min(*start, items.size());
    size_t end = std::min(items.size(), begin + limit);
    Json page = Json::array();
    for (size_t i = begin; i < end; ++i) page.push_back(items[i]);
    Json data = {{"entries", std::move(page)}};
    if (end < items.size()) data["nextCursor"] = std::to_string(end);
    data["total"] = items.size();
    return ok_reply(std::move(data));
}

Reply run_social_share(DaemonContext& daemon, const std::string& space, const Json& args) {
    if (!args.is_object()) return error_reply(bad_request("args must be an object"));
    std::string op = args.value("op", Json()).is_string() ? args["op"].get<std::string>() : "";
    if (!args.value("title", Json()).is_string()) return error_reply(bad_request("title must be a string"));
    std::string title = args["title"].get<std::string>();
    fs::path space_dir = daemon.root / "spaces" / space;
    std::error_code ec;
    if (op == "create-drop-box") {
        std::string token = random_token();
        fs::create_directories(space_dir / "drop-boxes" / token, ec);
        if (ec) return error_reply(HoxError{500, "HOX_IO_ERROR", "drop box could not be created"});
        write_file_atomically(space_dir / "drop-boxes" / token / "drop-box.json", dump_json(Json{{"title", title}}));
        return ok_reply(Json{{"dropBoxPath", "/spaces/" + space + "/drop-boxes/" + token}});
    }
    if (op == "create-share-slice") {
        Json years = args.value("years", Json());
        Json items = args.value("itemPaths", Json());
        if (!years.is_array() || !std::ranges::all_of(years, [](const Json& y) {
                return y.is_string() && y.get_ref<const std::string&>().size() == 4 &&
                       std::ranges::all_of(y.get_ref<const std::string&>(), [](char c) { return std::isdigit(uint8_t(c)); });
            }))
            return error_reply(bad_request("years must be an array of four-digit years"));
        if (!items.is_array() || !std::ranges::all_of(items, [](const Json& p) { return p.is_string(); }))
            return error_reply(bad_request("itemPaths must be an array of strings"));
        std::string slug = slug_of(title) + "-" + random_token().substr(0, 8);
        // slug_of's part is already lower case with dashes, so this pass is for the token's
        // characters: "rome-2024-aB_9xYz0" becomes "rome-2024-ab-9xyz0".
        std::transform(slug.begin(), slug.end(), slug.begin(), [](char c) { return c == '_' ? '-' : char(std::tolower(c)); });
        Json slice = {{"title", title}, {"years", years}, {"itemPaths", items}, {"photoCount", items.size()},
                      {"safeShareRedacted", args.value("safeShareRedacted", false) == true}};
        fs::create_directories(space_dir / "shares" / slug, ec);
        if (ec) return error_reply(HoxError{500, "HOX_IO_ERROR", "share could not be created"});
        write_file_atomically(space_dir / "shares" / slug / "share.json", dump_json(slice));
        // The reply is a summary; the item paths and the redaction flag are kept only in
        // share.json.
        return ok_reply(Json{{"sharePath", "/spaces/" + space + "/shares/" + slug},
                             {"slice", {{"title", title}, {"years", years}, {"photoCount", items.size()}}}});
    }
    return error_reply(bad_request("unknown op \"" + op + "\""));
}

}  // namespace kel
