#pragma once

// Folders of this account alone, for files handed to another program of the same account (a copy
// opened in the desktop's application for its type). Each folder made here is made 0700 and then
// looked at without following links: a folder, owned by this process's account, mode exactly 0700.
// One that fails is refused, never repaired or used: another account that made it first, or made
// it a link, may already hold a way in, or swap the file before the program reads it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime {

struct FolderRefusal {
    std::filesystem::path folder;  // the first folder that failed
    std::string why;               // what is wrong with it, or the system's message
    bool not_ours = false;         // it is there but fails the check (else the system refused)
};

// Where folders are made: `root` is there already and only looked at (others may not rename what
// is in it); each folder of `relative` is made or checked, in order.
struct FolderPlace {
    std::filesystem::path root;
    std::filesystem::path relative;
};

// The place of copies handed to the desktop: `kel-desktop/opened` in `$XDG_RUNTIME_DIR` when that
// is this account's own private folder, else `kel-desktop-<uid>/opened` in the temporary folder.
FolderPlace opened_copies_place();

// Makes the place's folders (those there already are kept when they pass the check) and returns
// the last, or the first that could not be made or failed the check.
std::expected<std::filesystem::path, FolderRefusal> make_private_folders(const FolderPlace& place);

// A folder `name` in `parent` that was not there before, made and checked.
std::expected<std::filesystem::path, FolderRefusal> make_fresh_private_folder(
    const std::filesystem::path& parent, std::string_view name);

}  // namespace runtime
