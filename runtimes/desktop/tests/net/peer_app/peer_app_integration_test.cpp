// A peer app installed through the development daemon's mesh relay from a fixture peer directory.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/dev_daemon.hpp"
#include "support/test_paths.hpp"
#include "net/peer_app/peer_app_open.hpp"

namespace fs = std::filesystem;

namespace {


// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(PeerAppIntegration, InstallsVerifiesCachesAndLoadsAFixturePeerApp) {
    // The daemon is told to serve the fixture directory as the peer, in the form host=directory.
    test_support::DevDaemon daemon(
        {"--peer", std::string(test_support::kFixturePeerHost) + "=" + test_support::fixture("mesh_peer").string()});
    test_support::TempDir store;
    const PeerTarget target{test_support::kFixturePeerHost, daemon.port(), "notes"};

    // The result is a pair: first holds the loaded bundle or an error, second the facts of the
    // install. The daemon log is added to the failure message because the cause may lie on that
    // side.
    auto opened = peer_app::open_peer_app(target, store.path());
    ASSERT_TRUE(opened.first) << opened.first.error().message << "\n" << daemon.log_text();
    ASSERT_TRUE(opened.second);
    EXPECT_FALSE(opened.second->reused);
    const fs::path source = test_support::fixture("mesh_peer/notes/.vop");
    EXPECT_EQ(read_all(opened.second->bundle_dir / "app.json"), read_all(source / "app.json"));
    EXPECT_EQ(read_all(opened.second->bundle_dir / "pages/home.json"),
              read_all(source / "pages/home.json"));
    // verify_installed takes the directory that contains the bundle directory, hence parent_path.
    EXPECT_TRUE(
        peer_app::verify_installed(opened.second->bundle_dir.parent_path(), opened.second->digest));
    EXPECT_EQ(opened.first->manifest.title, "Notes");
    // No value means there is no reason against drawing the app natively.
    EXPECT_EQ(peer_app::decide(opened.first), std::nullopt);

    // The same store now holds the install, so this open reuses it and must arrive at the same
    // digest.
    auto again = peer_app::open_peer_app(target, store.path());
    ASSERT_TRUE(again.first);
    EXPECT_TRUE(again.second->reused);
    EXPECT_EQ(again.second->digest, opened.second->digest);
    const auto keys = peer_app::compiled_cache_keys();
    // The key is digest, NUL byte, tinket. A count of one shows that the second open added no
    // duplicate.
    EXPECT_EQ(std::count(keys.begin(), keys.end(),
                         opened.second->digest + std::string(1, '\0') + "notes"),
              1);

    // A tinket the peer does not publish is no app.
    auto missing =
        peer_app::open_peer_app(PeerTarget{test_support::kFixturePeerHost, daemon.port(), "absent"}, store.path());
    ASSERT_FALSE(missing.first);
    EXPECT_EQ(missing.first.error().kind, peer_app::InstallError::Kind::NoApp)
        << missing.first.error().message;
}
