#include "runtime/compile_cache.hpp"

#include "runtime/state_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "runtime/sha256.hpp"

namespace fs = std::filesystem;

namespace runtime {

namespace {

constexpr std::string_view kEntryMagic = "kel-compile 1 ";
// Opens every portable key, so that no portable key equals a machine key.
constexpr std::string_view kPortableKeyMagic = "kel-portable-compile 1";
// Beyond these a package is not a page app's source folder; keying it would cost more than the
// compile saves.
constexpr std::size_t kMaxTreeEntries = 4096;
constexpr std::uintmax_t kMaxTreeBytes = 32u << 20;
// Entries kept: a few apps, each with its embeds, through many edits.
constexpr std::size_t kMaxEntries = 64;
// What the runtime reads from the environment that can change the compiled record: the sort
// order and texts of the locale, and the runtime's own options.
constexpr std::array kOutputEnvironment = {"LANG",         "LANGUAGE",  "LC_ALL",
                                           "LC_COLLATE",   "LC_CTYPE",  "LC_MESSAGES",
                                           "NODE_OPTIONS", "NODE_PATH", "NODE_ICU_DATA"};

std::mutex cache_dir_mutex;
std::optional<fs::path> cache_dir;

// SHA-256 over length-prefixed fields, so that no two different field lists hash alike.
class Digest {
public:
    void raw(std::string_view bytes) { sha_.update(bytes); }
    Digest& field(std::string_view bytes) {
        const std::uint64_t size = bytes.size();
        raw({reinterpret_cast<const char*>(&size), sizeof size});
        raw(bytes);
        return *this;
    }
    std::string hex() { return hex_digest(sha_.finish()); }

private:
    Sha256 sha_;
};

std::string digest_of(std::string_view bytes) {
    return hex_digest(sha256(bytes));
}

// A cache entry that cannot be read is a miss, and the next compile writes it again.
std::optional<std::string> read_whole(const fs::path& path) {
    return read_state_file(path, false).text;
}

// Walks one folder into the digest: each entry's path below the root, its kind, a link's resolved
// target (where a read through it lands), a file's contents. A portable walk leaves out where the
// folder is and takes no links, whose targets only name places on this machine.
class TreeKey {
public:
    enum class Where { Named, Left };
    explicit TreeKey(Digest& digest, Where where = Where::Named) : digest_(digest), where_(where) {}

    bool add(const fs::path& root) {
        std::error_code ec;
        const fs::path real = fs::canonical(root, ec);
        if (ec) return false;
        digest_.field("tree");
        if (where_ == Where::Named) digest_.field(real.string());
        return walk(real, {});
    }

private:
    bool walk(const fs::path& dir, const fs::path& rel) {
        std::error_code ec;
        std::vector<fs::path> names;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename());
        }
        if (ec) return false;
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (++entries_ > kMaxTreeEntries) return false;
            const fs::path path = dir / name;
            const fs::path child_rel = rel / name;
            const auto status = fs::symlink_status(path, ec);
            if (ec) return false;
            digest_.field(child_rel.string());
            if (fs::is_symlink(status)) {
                if (where_ == Where::Left) return false;
                const fs::path target = fs::canonical(path, ec);
                digest_.field("link").field(ec ? std::string("dangling") : target.string());
                ec.clear();
            } else if (fs::is_directory(status)) {
                digest_.field("dir");
                if (!walk(path, child_rel)) return false;
            } else if (fs::is_regular_file(status)) {
                const auto size = fs::file_size(path, ec);
                if (ec || (bytes_ += size) > kMaxTreeBytes) return false;
                auto contents = read_whole(path);
                if (!contents) return false;
                digest_.field("file").field(digest_of(*contents));
            } else {
                digest_.field("other");
            }
        }
        return true;
    }

    Digest& digest_;
    Where where_;
    std::size_t entries_ = 0;
    std::uintmax_t bytes_ = 0;
};

// The runtime as a file: a different build at the same path is a different compiler.
bool add_runtime(Digest& digest, const VopJsRuntime& js) {
    std::error_code ec;
    const fs::path real = fs::canonical(js.path, ec);
    struct stat st {};
    if (ec || ::stat(real.c_str(), &st) != 0) return false;
    digest.field("runtime").field(std::to_string(static_cast<int>(js.kind))).field(real.string());
    digest.field(std::to_string(st.st_size)).field(std::to_string(st.st_ino));
    digest.field(std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    // The shipped runtime hands the script to a runtime it finds on the search path.
    if (js.kind == VopJsRuntime::Kind::Shipped) {
        const char* path = std::getenv("PATH");
        digest.field(path ? path : "");
    }
    return true;
}

// Every edit of an app leaves its earlier entry behind: beyond the limit the entries least
// recently written go.
void drop_oldest_entries(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        const auto written = it->last_write_time(ec);
        if (!ec) entries.emplace_back(written, it->path());
    }
    if (ec || entries.size() <= kMaxEntries) return;
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i + kMaxEntries < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

}  // namespace

void set_compile_cache_dir(std::optional<fs::path> dir) {
    std::lock_guard lock(cache_dir_mutex);
    cache_dir = std::move(dir);
}

std::optional<fs::path> compile_cache_dir() {
    std::lock_guard lock(cache_dir_mutex);
    return cache_dir;
}

std::optional<std::string> compile_cache_key(const CompileInputs& inputs) {
    if (inputs.js == nullptr || inputs.args == nullptr) return std::nullopt;
    Digest digest;
    digest.field("script").field(inputs.script);
    digest.field("args").field(std::to_string(inputs.args->size()));
    for (const auto& arg : *inputs.args) digest.field(arg);
    if (!add_runtime(digest, *inputs.js)) return std::nullopt;
    for (const char* name : kOutputEnvironment) {
        const char* value = std::getenv(name);
        digest.field(name).field(value ? std::string("=") + value : std::string("unset"));
    }
    TreeKey trees(digest);
    for (const auto& tree : inputs.trees) {
        if (!trees.add(tree)) return std::nullopt;
    }
    for (const auto& file : inputs.files) {
        auto contents = read_whole(file);
        if (!contents) return std::nullopt;
        digest.field("file").field(file.string()).field(digest_of(*contents));
    }
    return digest.hex();
}

std::optional<std::string> portable_compile_key(const PortableCompileInputs& inputs) {
    Digest digest;
    digest.field(kPortableKeyMagic);
    digest.field("script").field(inputs.script);
    digest.field("settings").field(std::to_string(inputs.settings.size()));
    for (const auto& setting : inputs.settings) digest.field(setting);
    TreeKey trees(digest, TreeKey::Where::Left);
    for (const auto& tree : inputs.trees) {
        if (!trees.add(tree)) return std::nullopt;
    }
    return digest.hex();
}

std::optional<std::string> read_cached_compile(const fs::path& dir, std::string_view key) {
    auto text = read_whole(dir / (std::string(key) + ".json"));
    if (!text || !text->starts_with(kEntryMagic)) return std::nullopt;
    const auto line_end = text->find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    const std::string_view check =
        std::string_view(*text).substr(kEntryMagic.size(), line_end - kEntryMagic.size());
    if (check != digest_of(std::string_view(*text).substr(line_end + 1))) return std::nullopt;
    // The header goes from the front of the text read, which a page's megabytes of record are not
    // worth copying into a second string for.
    text->erase(0, line_end + 1);
    return std::move(*text);
}

void store_cached_compile(const fs::path& dir, std::string_view key, std::string_view record) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return;
    const fs::path target = dir / (std::string(key) + ".json");
    std::string temp = (dir / (std::string(key) + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    const std::string header = std::string(kEntryMagic) + digest_of(record) + "\n";
    bool ok = true;
    for (std::string_view part : {std::string_view(header), record}) {
        while (ok && !part.empty()) {
            const ssize_t wrote = ::write(fd, part.data(), part.size());
            if (wrote <= 0) ok = false;
            else part.remove_prefix(static_cast<std::size_t>(wrote));
        }
    }
    // No fsync: an entry cut short by a crash fails its check and is compiled again.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    drop_oldest_entries(dir);
}

}  // namespace runtime
