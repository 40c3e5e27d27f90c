#include "uploads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "http_reply.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxFiles = 100;
constexpr size_t kMaxUploadBytes = 32u << 20;
constexpr int kMaxRenameAttempts = 10000;

std::optional<std::string> field(const httplib::Request& req, const char* name) {
    if (!req.has_file(name)) return std::nullopt;
    return req.get_file_value(name).content;
}

// Creates the file exclusively, trying `<stem>-<n><ext>` while the name is taken.
std::expected<fs::path, std::string> create_unique(const fs::path& wanted, std::string_view bytes) {
    fs::path candidate = wanted;
    for (int n = 1; n <= kMaxRenameAttempts; ++n) {
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            bool written = write_all(fd, bytes);
            ::close(fd);
            if (!written) {
                unlink(candidate.c_str());
                return std::unexpected("file could not be written");
            }
            return candidate;
        }
        if (errno != EEXIST) return std::unexpected(std::string("file could not be created: ") + std::strerror(errno));
        candidate = wanted.parent_path() /
                    (wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string());
    }
    return std::unexpected("no free file name");
}

std::string hox_join(std::string dir, const std::string& rel) {
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    return dir == "/" ? "/" + rel : dir + "/" + rel;
}

Reply upload_failure(int status, const std::string& message) { return Reply{status, Json{{"ok", false}, {"error", message}}}; }

}  // namespace

bool is_valid_rel_path(std::string_view rel) {
    if (rel.empty()) return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        auto seg = rel.substr(start, end - start);
        if (seg.empty() || seg.size() > 255 || seg == "." || seg == "..") return false;
        if (std::ranges::any_of(seg, [](unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; })) return false;
        start = end + 1;
    }
    return true;
}

Reply handle_upload(DaemonContext& daemon, const httplib::Request& req, const std::string& own_app) {
    if (!req.is_multipart_form_data()) return upload_failure(400, "upload must be multipart/form-data");
    auto session_id = field(req, "sessionId");
    // The id alone scopes a page's reads; writing files takes the token the join handed that page.
    auto session_token = field(req, "sessionToken");
    if (!session_id || !session_token ||
        !daemon.sessions.page_session_accepts(*session_id, *session_token))
        return upload_failure(403, "invalid upload session");
    auto target_dir = field(req, "targetDir");
    if (!target_dir) return upload_failure(400, "targetDir is missing");
    if (auto rule = check_hox_path_rule(*target_dir); !rule) return upload_failure(400, rule.error().message);
    const HoxTree tree = daemon.tree(own_app);
    if (is_package_code_path(*target_dir))
        return upload_failure(403, "/packages/.vop is read-only");
    if (auto dir = resolve_hox_path(tree, *target_dir, ""); dir && is_foreign_app_code(tree, *dir))
        return upload_failure(403, "app code (a .vop folder) is read-only here");

    std::vector<httplib::MultipartFormData> files;
    std::vector<std::string> rel_paths;
    // Equal keys keep their insertion order in the multimap, so pairs line up as sent.
    auto [fb, fe] = req.files.equal_range("file");
    for (auto it = fb; it != fe; ++it) files.push_back(it->second);
    auto [rb, re] = req.files.equal_range("relPath");
    for (auto it = rb; it != re; ++it) rel_paths.push_back(it->second.content);
    if (files.empty()) return upload_failure(400, "no files sent");
    if (files.size() != rel_paths.size()) return upload_failure(400, "each file needs one relPath");
    if (files.size() > kMaxFiles) return upload_failure(413, "at most 100 files an upload");
    size_t total = 0;
    for (const auto& f : files) total += f.content.size();
    if (total > kMaxUploadBytes) return upload_failure(413, "an upload holds at most 32 MiB");

    Json results = Json::array();
    size_t written = 0, failed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& rel = rel_paths[i];
        Json result = {{"relPath", rel}};
        auto fail = [&](const std::string& message) {
            result["ok"] = false;
            result["error"] = message;
            ++failed;
        };
        if (!is_valid_rel_path(rel)) {
            fail("invalid relative path");
        } else if (is_package_code_path(hox_join(*target_dir, rel))) {
            fail("/packages/.vop is read-only");
        } else if (auto target = resolve_hox_path(tree, hox_join(*target_dir, rel), ""); !target) {
            fail(target.error().message);
        } else if (is_foreign_app_code(tree, *target)) {
            fail("app code (a .vop folder) is read-only here");
        } else {
            std::error_code ec;
            fs::create_directories(target->parent_path(), ec);
            auto created = ec ? std::expected<fs::path, std::string>(std::unexpected("folder could not be created"))
                              : create_unique(*target, files[i].content);
            if (!created) {
                fail(created.error());
            } else {
                std::string rel_parent = fs::path(rel).parent_path().string();
                std::string final_rel = rel_parent.empty() ? created->filename().string()
                                                           : rel_parent + "/" + created->filename().string();
                result["path"] = hox_join(*target_dir, final_rel);
                result["ok"] = true;
                ++written;
            }
        }
        results.push_back(std::move(result));
    }
    Json report = {{"written", written}, {"failed", failed}, {"results", std::move(results)}};
    return Reply{200, Json{{"ok", true}, {"result", std::move(report)}}};
}

}  // namespace kel
