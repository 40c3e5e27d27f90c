// libFuzzer target: copying an app bundle from a mesh peer. The input is the peer's answers, one
// JSON text each, cut at NUL bytes: the listing first, then the batch reads in the order they are
// asked for. Whatever the peer says, the store writes only below its root, never through a link,
// and an install it reports as done verifies against its digest and reads back as the bundle.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "core/json.hpp"
#include "net/peer_app/bundle_codec.hpp"
#include "net/peer_app/peer_app_store.hpp"
#include "runtime/base64.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& store_root() {
    static const fs::path root = [] {
        std::string dir = (fs::temp_directory_path() / "kel-peer-bundle-fuzz-XXXXXX").string();
        fuzz::check(mkdtemp(dir.data()) != nullptr);
        return fs::path(dir);
    }();
    return root;
}

bool below(const fs::path& path, const fs::path& root) {
    const auto rel = path.lexically_normal().lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (auto bytes = runtime::base64_decode(text)) (void)peer_app::sha256_hex(*bytes);
    (void)peer_app::is_safe_bundle_rel(text);

    const auto answers = fuzz::split_parts(text, 8);
    std::size_t next = 0;
    const peer_app::PeerRpc rpc =
        [&](core::JsonValue, std::size_t limit) -> std::expected<core::JsonValue, std::string> {
        if (next >= answers.size()) return std::unexpected("peer gone");
        const std::string_view answer = answers[next++];
        if (answer.size() > limit) return std::unexpected("answer too large");
        auto value = core::JsonValue::parse(answer);
        if (!value) return std::unexpected(value.error());
        return *value;
    };
    const fs::path& root = store_root();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    const PeerTarget target{"0m-peer-0123456789abcdef.localhost", 4100, "notes"};
    auto installed = peer_app::install_peer_app_with(rpc, target, root);

    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        fuzz::check(below(it->path(), root));
        fuzz::check(!it->is_symlink());
    }
    if (installed) {
        fuzz::check(below(installed->bundle_dir, root));
        auto files = peer_app::read_tree(installed->bundle_dir);
        fuzz::check(files.has_value() && peer_app::bundle_digest(*files) == installed->digest);
        for (const auto& [rel, bytes] : *files) fuzz::check(peer_app::is_safe_bundle_rel(rel));
        fuzz::check(
            peer_app::verify_installed(installed->bundle_dir.parent_path(), installed->digest)
                .has_value());
    }
    return 0;
}
