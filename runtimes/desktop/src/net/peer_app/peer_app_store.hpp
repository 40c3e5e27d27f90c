#pragma once

// A local store of VOP app bundles copied from mesh peers, keyed by peer and tinket: listed on
// the peer, checked, reused while the listing is unchanged, otherwise read in batches, staged,
// moved into place under the bundle's content digest, verified and recorded in "current.json".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/peer_target.hpp"

namespace core {
class JsonValue;
}

namespace peer_app {

inline constexpr std::string_view kBundleListingRoot = "/packages/.vop";
inline constexpr std::size_t kMaxBundleFiles = 4000;
inline constexpr std::uint64_t kMaxBundleBytes = 32ull * 1024 * 1024;
inline constexpr std::size_t kBatchMaxFiles = 20;
inline constexpr std::uint64_t kBatchMaxBytes = 8ull * 1024 * 1024;

struct ListedFile {
    std::string rel;
    std::string updated_at;
    std::uint64_t size = 0;
};

struct InstalledApp {
    std::filesystem::path bundle_dir;  // the ".vop" directory of the installed version
    std::string digest;
    std::string listing_key;
    bool reused = false;
};

struct InstallError {
    enum class Kind { NoApp, Failed };
    Kind kind = Kind::Failed;
    std::string message;
};

// Relative path to bytes, ordered byte-wise by path.
using BundleFiles = std::map<std::string, std::string>;

// One file-service request to the peer, answered with the peer's JSON; `body_limit` bounds the
// answer's size.
using PeerRpc = std::function<std::expected<core::JsonValue, std::string>(core::JsonValue request,
                                                                          std::size_t body_limit)>;

std::expected<InstalledApp, InstallError> install_peer_app(const PeerTarget& target,
                                                           const std::filesystem::path& root);
std::expected<InstalledApp, InstallError> install_peer_app_with(const PeerRpc& rpc,
                                                                const PeerTarget& target,
                                                                const std::filesystem::path& root);

std::expected<InstalledApp, std::string> store_bundle(const std::filesystem::path& root,
                                                      const PeerTarget& target,
                                                      const BundleFiles& files);

std::string listing_key(std::vector<ListedFile> files);
std::string bundle_digest(const BundleFiles& files);

std::expected<std::filesystem::path, std::string> verify_installed(
    const std::filesystem::path& version_dir, std::string_view digest);
std::expected<BundleFiles, std::string> read_tree(const std::filesystem::path& dir);

bool is_safe_bundle_rel(std::string_view rel);

// $KEL_DESKTOP_PEER_APPS_DIR, else "kel-desktop/peer-apps" in the user's data directory.
std::optional<std::filesystem::path> default_store_root();
std::filesystem::path app_dir(const std::filesystem::path& root, const PeerTarget& target);

// How the listed files are cut into batch reads (indices into `files`, in order).
std::vector<std::vector<std::size_t>> plan_batches(const std::vector<ListedFile>& files);

}  // namespace peer_app
