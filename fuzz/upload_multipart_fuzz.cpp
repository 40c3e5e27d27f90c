// libFuzzer target: an upload request as the development daemon reads it off the wire
// (cpp-httplib's request and multipart parsing, as its connection loop calls it) and then files it.
// The input is the raw request; "@SID@" and "@TOK@" stand for a live page session's id and token.
// Whatever the request holds, every file lands below the served root and never through a link, each
// reported file holds exactly the bytes sent for it, and no file is reported that is not there.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "daemon_context.hpp"
#include "fuzz_support.hpp"
#include "uploads.hpp"

namespace {

namespace fs = std::filesystem;

class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(std::string in) : in_(std::move(in)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, in_.size() - offset_);
        in_.copy(ptr, n, offset_);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 4000;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string in_;
    size_t offset_ = 0;
};

// The daemon's parsing without its sockets: the same protected entry its connection loop uses.
class UploadServer final : public httplib::Server {
public:
    bool answer(httplib::Stream& stream) {
        bool closed = false;
        return process_request(stream, true, closed, nullptr);
    }
};

struct World {
    fs::path dir;
    std::unique_ptr<kel::DaemonContext> daemon;
    std::string session_id, session_token;
};

World& world() {
    static World w = [] {
        World made;
        std::string dir = (fs::temp_directory_path() / "kel-upload-fuzz-XXXXXX").string();
        fuzz::check(mkdtemp(dir.data()) != nullptr);
        made.dir = dir;
        made.daemon = std::make_unique<kel::DaemonContext>(made.dir / "script.json");
        made.daemon->root = made.dir / "root";
        made.daemon->home = made.dir / "home";
        fs::create_directories(made.daemon->home / ".hox");  // where upload parts are spooled
        std::tie(made.session_id, made.session_token) = made.daemon->sessions.create_page_session();
        return made;
    }();
    return w;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::error_code ec;
    fs::remove_all(w.daemon->root, ec);
    fs::create_directories(w.daemon->root);
    const fs::path root = fs::canonical(w.daemon->root);

    std::string request(fuzz::as_text(data, size));
    replace_all(request, "@SID@", w.session_id);
    replace_all(request, "@TOK@", w.session_token);

    UploadServer server;
    std::map<std::string, std::string> sent;  // relPath -> bytes, in the order sent
    kel::Reply reply{0, {}};
    server.Post("/api/hox/upload", [&](const httplib::Request& req, httplib::Response&,
                                       const httplib::ContentReader& body) {
        // Passes the parts on as they are read, noting each file's bytes and each relPath.
        std::vector<std::string> files, rel_paths;
        std::string* part = nullptr;
        httplib::ContentReader noting(
            [&](httplib::ContentReceiver receiver) { return body(std::move(receiver)); },
            [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
                return body(
                    [&](const httplib::MultipartFormData& head) {
                        part = head.name == "file"      ? &files.emplace_back()
                               : head.name == "relPath" ? &rel_paths.emplace_back()
                                                        : nullptr;
                        return header(head);
                    },
                    [&](const char* data, size_t size) {
                        if (part != nullptr) part->append(data, size);
                        return receiver(data, size);
                    });
            });
        reply = kel::handle_upload(*w.daemon, req, noting);
        for (size_t i = 0; i < std::min(files.size(), rel_paths.size()); ++i) sent.emplace(rel_paths[i], files[i]);
    });
    MemoryStream stream(std::move(request));
    (void)server.answer(stream);

    std::size_t files_on_disk = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        fuzz::check(!it->is_symlink());
        const auto rel = it->path().lexically_relative(root);
        fuzz::check(!rel.empty() && *rel.begin() != "..");
        if (it->is_regular_file()) ++files_on_disk;
    }
    if (reply.status != 200) {
        fuzz::check(files_on_disk == 0);
        return 0;
    }
    const auto& result = reply.body.at("result");
    std::size_t written = 0;
    for (const auto& item : result.at("results")) {
        if (!item.at("ok").get<bool>()) continue;
        ++written;
        const std::string path = item.at("path").get<std::string>();
        fuzz::check(path.starts_with('/'));
        const fs::path on_disk = root / path.substr(1);
        fuzz::check(fs::is_regular_file(on_disk));
        // Same-named files in one upload get fresh names; the first keeps its own.
        const std::string rel = item.at("relPath").get<std::string>();
        if (sent.contains(rel) && on_disk.filename() == fs::path(rel).filename()) {
            fuzz::check(read_file(on_disk) == sent[rel]);
        }
    }
    fuzz::check(written == result.at("written").get<std::size_t>());
    fuzz::check(written == files_on_disk);
    return 0;
}
