#include "vop/legacy_app_data.hpp"

#include <system_error>

#include "vop/daemon_options.hpp"

namespace vop {

namespace fs = std::filesystem;

namespace {

// A rename where it can; across file systems a copy, removed again unless it completed, and only
// then the source removed.
std::optional<std::string> move_entry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return "kept " + from.string() + ": " + to.string() + " already exists";
    fs::create_directories(to.parent_path(), ec);
    if (ec) return "kept " + from.string() + ": cannot create " + to.parent_path().string() + ": " + ec.message();
    fs::rename(from, to, ec);
    if (!ec) return std::nullopt;
    if (ec != std::errc::cross_device_link) return "kept " + from.string() + ": " + ec.message();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return "kept " + from.string() + ": copying to " + to.string() + " failed: " + ec.message();
    }
    fs::remove_all(from, ec);
    if (ec) return "copied " + from.string() + " to " + to.string() + " but could not remove it: " + ec.message();
    return std::nullopt;
}

}  // namespace

std::vector<std::string> move_legacy_app_data(const fs::path& legacy, const AppDirs& dirs) {
    std::vector<std::string> problems;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(legacy, ec))) return problems;
    auto move = [&](const fs::path& from, const fs::path& to) {
        if (from == to || !fs::exists(fs::symlink_status(from, ec))) return;
        if (auto problem = move_entry(from, to)) problems.push_back(*problem);
    };
    move(legacy / kDaemonOptionsFileName, dirs.config / kDaemonOptionsFileName);
    move(legacy / "web-profile" / "cache", dirs.cache / "web-cache");
    if (legacy != dirs.data) {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec) problems.push_back("cannot list " + legacy.string() + ": " + ec.message());
        for (const auto& entry : entries) {
            // An options file that could not go to the settings folder stays where it is.
            if (entry.filename() == kDaemonOptionsFileName) continue;
            // The web engine's own default-profile files, which it made again under the old name
            // on every start: the program's web data lives in web-profile/, so a copy that meets
            // the engine's files in the new folder is dropped, not named on every start.
            if (entry.filename() == "QtWebEngine" && fs::exists(fs::symlink_status(dirs.data / "QtWebEngine", ec))) {
                fs::remove_all(entry, ec);
                if (ec) problems.push_back("cannot remove " + entry.string() + ": " + ec.message());
                continue;
            }
            move(entry, dirs.data / entry.filename());
        }
        if (fs::is_empty(legacy, ec)) fs::remove(legacy, ec);
    }
    return problems;
}

}  // namespace vop
