// Files of the file service opened with the desktop's application for their type: the bytes are
// fetched into a folder of this account alone, and the desktop is handed that file.

#include "app/main/page_window/open_externally.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "net/hox/media_fetch.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/private_folder.hpp"
#include "runtime/store.hpp"
#include "runtime/store_env.hpp"

namespace page_window {
namespace {

namespace fs = std::filesystem;

std::string file_name_of(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Copies handed out a day ago or more are gone over to the application that read them; they do not
// stay for the rest of the session.
constexpr auto kKeptCopies = std::chrono::hours(24);

void remove_old_copies(const fs::path& base) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& folder : fs::directory_iterator(base, ec)) {
        std::error_code age_ec;
        const auto written = fs::last_write_time(folder.path(), age_ec);
        if (!age_ec && now - written > kKeptCopies) fs::remove_all(folder.path(), age_ec);
    }
}

std::expected<std::string, std::string> random_name() {
    std::array<std::uint8_t, 8> random{};
    if (auto filled = runtime::os_random_bytes(random); !filled) return std::unexpected(filled.error());
    std::string name;
    for (std::uint8_t b : random) {
        constexpr char kHex[] = "0123456789abcdef";
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

runtime::PlainMessage refused(const runtime::FolderRefusal& refusal, const std::string& name,
                              const std::string& locale, std::uint16_t port) {
    if (refusal.not_ours)
        return runtime::foreign_folder_fault(runtime::FailedAct::Open, name, refusal.folder.string(),
                                             refusal.why, locale);
    return runtime::plain_fault(runtime::FailedAct::Open, name,
                                refusal.folder.string() + ": " + refusal.why, locale, port);
}

std::expected<void, std::string> write_private_file(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(file.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(file.c_str());
            return std::unexpected(file.string() + ": " + std::strerror(error));
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) return std::unexpected(file.string() + ": " + std::strerror(errno));
    return {};
}

// The daemon's bytes of `path` in a private file named as the file is, or why not. Each copy has a
// fresh folder of its own under `place`: the application it is handed to may read it for as long as
// it stays open, and no other account may read it or put another file in its place.
std::expected<fs::path, runtime::PlainMessage> fetch_to_private_file(std::uint16_t port, const std::string& path,
                                                                     const runtime::FolderPlace& place,
                                                                     const std::string& locale) {
    const std::string name = file_name_of(path);
    auto base = runtime::make_private_folders(place);
    if (!base) return std::unexpected(refused(base.error(), name, locale, port));
    remove_old_copies(*base);
    auto bytes = runtime::fetch_daemon_bytes(port, runtime::hox_raw_url(path));
    if (!bytes) return std::unexpected(runtime::plain_fault(runtime::FailedAct::Open, name, bytes.error(), locale, port));
    const auto folder_name = random_name();
    if (!folder_name)
        return std::unexpected(runtime::plain_fault(runtime::FailedAct::Open, name, folder_name.error(), locale, port));
    auto folder = runtime::make_fresh_private_folder(*base, *folder_name);
    if (!folder) return std::unexpected(refused(folder.error(), name, locale, port));
    const fs::path file = *folder / name;
    if (auto written = write_private_file(file, *bytes); !written)
        return std::unexpected(runtime::plain_fault(runtime::FailedAct::Open, name, written.error(), locale, port));
    return file;
}

}  // namespace
void OpenExternally::open_file(std::string path) {
    if (reach_.peer() || !reach_.stores.shown() || reach_.stores.shown()->page_session().peer() ||
        !runtime::is_safe_hox_path(path))
        return;
    const std::uint64_t store_id = *reach_.stores.shown_id();
    const std::string locale = reach_.stores.shown()->page_session().locale();
    page_window::run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), path, place = runtime::opened_copies_place(), locale] {
            return page_window::fetch_to_private_file(port, path, place, locale);
        },
        [this, store_id, path](std::expected<std::filesystem::path, runtime::PlainMessage> file) {
            if (file) {
                page_window::url_opener().open_url(
                    QUrl::fromLocalFile(QString::fromStdString(file->string())).toString().toStdString());
                return;
            }
            page_window::diagnose("could not open " + path + ": " + file.error().detail);
            if (VopRuntimeStore* store = reach_.stores.by_id(store_id)) {
                store->show_toast(file.error().text, "error", file.error().detail);
                reach_.timers.schedule_toast_expiry_in(store_id);
            }
            reach_.redraw();
        });
}

}  // namespace page_window
