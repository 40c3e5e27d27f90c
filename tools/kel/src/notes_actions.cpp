#include <algorithm>
#include <cctype>

#include "exec_actions.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// One plain, visible file name: nothing that walks to another folder or hides.
bool is_plain_note_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.starts_with('.')) return false;
    return std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; });
}

}  // namespace

// The note is named as the notes page saves it: a subject, with the extension added unless the
// name already ends with it. Only a regular file directly inside the tree's own Notes folder goes;
// a symbolic link, the folder being one, or any other folder is refused.
Reply run_delete_note(const HoxTree& tree, const Json& args) {
    if (tree.read_only) return error_reply(forbidden("this tree is read-only"));
    if (!args.is_object() || !args.value("name", Json()).is_string())
        return error_reply(bad_request("name must be a string"));
    std::string name = trimmed(args["name"].get<std::string>());
    if (name.empty()) return error_reply(bad_request("give the note's name"));
    const Json extension = args.value("extension", Json(""));
    if (!extension.is_string()) return error_reply(bad_request("extension must be a string"));
    const std::string ext = extension.get<std::string>();
    if (!ext.empty() && !ascii_lower(name).ends_with(ascii_lower(ext))) name += ext;
    if (!is_plain_note_name(name)) return error_reply(forbidden("only a note of the Notes folder can be deleted"));

    std::error_code ec;
    const fs::path folder = tree.root / kNotesFolder;
    const auto folder_status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(folder_status)) return error_reply(not_found("there is no Notes folder"));
    auto resolved = resolve_hox_path(tree, "/" + std::string(kNotesFolder) + "/" + name, "");
    if (!resolved) return error_reply(resolved.error());
    // The resolved parent must be the Notes folder itself, not a folder a link leads to.
    auto canonical_folder = fs::canonical(folder, ec);
    if (ec || resolved->parent_path() != canonical_folder)
        return error_reply(forbidden("only a note of the Notes folder can be deleted"));
    const auto status = fs::symlink_status(*resolved, ec);
    if (ec || !fs::exists(status)) return error_reply(not_found("note " + name + " not found"));
    if (!fs::is_regular_file(status)) return error_reply(forbidden(name + " is not a note file"));
    if (!fs::remove(*resolved, ec) || ec)
        return error_reply(HoxError{500, "HOX_IO_ERROR", "could not delete " + name + ": " + ec.message()});
    return ok_reply(Json{{"path", "/" + std::string(kNotesFolder) + "/" + name}, {"deleted", true}});
}

}  // namespace kel
