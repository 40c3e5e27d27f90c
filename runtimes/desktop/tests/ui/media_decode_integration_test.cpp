// Images with their pixel sizes from each daemon-side source kind, through the development
// daemon: raw URLs, bare file-service paths, a package's daemon media and a mesh peer.

#include "ui/decode/media_decode.hpp"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>

#include "net/auth/credentials.hpp"
#include "support/dev_daemon.hpp"

namespace {

namespace fs = std::filesystem;

// The buffer writes straight into data, so data holds the complete file once save returns. The
// single colour is enough, because the tests here compare only pixel sizes.
std::string png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return {data.constData(), std::size_t(data.size())};
}

// Parent directories are made first, since an ofstream creates the file but not its folders. The
// temporary stream closes at the end of the statement, so the bytes are on disk before a later
// request reads them.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using Size = std::optional<runtime::PixelSize>;

TEST(MediaImages, EachSourceKindGivesItsPixelSize) {
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    // Declared before the daemon and so destroyed after it: the directory outlives the process
    // that was given its path.
    test_support::TempDir peer_dir;
    put(peer_dir.path() / "pics" / "p.png", png(9, 4));
    test_support::DevDaemon daemon({"--peer", std::string(test_support::kFixturePeerHost) + "=" + peer_dir.path().string()});
    put(daemon.root() / "photos" / "a b.png", png(30, 20));
    put(daemon.root() / ".daemon" / "media" / "badge.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="16"/>)");
    auto port = daemon.port();

    // The first two cases reach one photo, by an escaped query and by a bare path with a literal
    // space; the last two reach one SVG, by host name and by path.
    struct Case {
        std::string url;
        Size size;
    } cases[] = {
        {"/api/hox/raw?path=%2Fphotos%2Fa%20b.png", Size{{30, 20}}},
        {"/photos/a b.png", Size{{30, 20}}},
        {"http://shop.localhost:" + std::to_string(port) + "/media/badge.svg", Size{{48, 16}}},
        {"/media/badge.svg", Size{{48, 16}}},
    };
    for (const auto& c : cases) {
        auto image = runtime::fetch_media_image_with_dims(port, c.url, std::nullopt, false);
        ASSERT_TRUE(image) << c.url;
        EXPECT_EQ(image->size, c.size) << c.url;
    }
    EXPECT_FALSE(runtime::fetch_media_image_with_dims(port, "/photos/none.png", std::nullopt, false));

    // The host matches the name given to --peer, and the path is relative to peer_dir. No other
    // fixture is 9 x 4, so a mixed-up source would show.
    PeerTarget peer{test_support::kFixturePeerHost, port, "notes"};
    auto remote = runtime::fetch_peer_media_image_with_dims(peer, "/pics/p.png");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->size, (Size{{9, 4}}));
}

}  // namespace
