/*
 * Checks how URLs for media served by the daemon are told from other text and taken to pieces. One
 * table gives bare paths to is_daemon_media_path and expects a yes or no. The other gives whole
 * URLs, with an optional port, to parse_local_tinket_daemon_media and compares the tinket and path
 * it finds. The two agree on paths: a folder below /media/ is refused on its own and under a good
 * host as well.
 */
#include "runtime/daemon_media.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

// A file name under /media/ may be 200 bytes long, extension included: 196 letters and ".gif"
// pass, 197 letters make 201 and fail. A query or fragment after the extension does no harm, and
// the extension may be in upper case, but the /media/ prefix may not.
TEST(DaemonMediaPath, RecognisesTheServedShapes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/media/cover.PNG", true},
        {"/media/cover.jpeg?v=2", true},
        {"/media/a:b_c-d.svg#x", true},
        {"/media/" + std::string(196, 'a') + ".gif", true},
        {"/media/" + std::string(197, 'a') + ".gif", false},
        {"/media/a/b.png", false},
        {"/media/notes.txt", false},
        {"/media/.png", true},
        {"/media/", false},
        {"/media/a b.png", false},
        {"/.well-known/service/tinket/logo", true},
        {"/.well-known/service/tinket/logo-rect", true},
        {"/.well-known/service/tinket/og?x=1", true},
        {"/.well-known/service/tinket/favicon", true},
        {"/.well-known/service/tinket/banner", false},
        {"/.well-known/service/tinket/logo/", false},
        {"/.well-known/service/tinket/logo-preview/dark", true},
        {"/.well-known/service/tinket/logo-preview/..", false},
        {"/.well-known/service/tinket/logo-preview/", false},
        {"/.well-known/service/user/avatar/u-1", true},
        {"/.well-known/service/user/avatar/.", false},
        {"/.well-known/service/user/avatar/a/b", false},
        {"/MEDIA/x.png", false},
        {"media/x.png", false},
    };
    expect_rows(cases, runtime::is_daemon_media_path);
}

// A port in the URL has to match the one given: 4900 is refused against 4901. Zero or no port at
// all lets 4900 through, and a URL that names no port passes even where 4900 is given.
TEST(LocalDaemonMedia, ParsesPackageAndPathAsSlicesOfTheUrl) {
    struct MediaCase {
        std::string url;
        std::optional<std::uint16_t> port;
        bool recognised;
        std::optional<std::string> tinket;
        std::string path;
    };
    const std::vector<MediaCase> cases = {
        {"http://shop.localhost:4900/media/x.png", 4900, true, "shop", "/media/x.png"},
        {"http://shop.localhost:4900/media/x.png", 4901, false, {}, {}},
        {"http://shop.localhost:4900/media/x.png", 0, true, "shop", "/media/x.png"},
        {"http://shop.localhost:4900/media/x.png", std::nullopt, true, "shop", "/media/x.png"},
        {"http://shop.localhost:+4900/media/x.png", 4900, true, "shop", "/media/x.png"},
        {"http://shop.localhost/media/x.png?tinket=a", 4900, true, "shop", "/media/x.png?tinket=a"},
        {" /media/x.png ", std::nullopt, true, std::nullopt, "/media/x.png"},
        {"/.well-known/service/tinket/og", 4900, true, std::nullopt,
         "/.well-known/service/tinket/og"},
        {"http://Shop.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"http://9shop.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"http://shop-.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"http://a.shop.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"http://shop.localhost:/media/x.png", std::nullopt, false, {}, {}},
        {"http://shop.localhost:+/media/x.png", std::nullopt, false, {}, {}},
        {"http://shop.localhost:65536/media/x.png", std::nullopt, false, {}, {}},
        {"http://shop.localhost", std::nullopt, false, {}, {}},
        {"http://shop.localhost/media/a/x.png", std::nullopt, false, {}, {}},
        {"http://0m-box-0123456789abcdef.localhost:4900/media/x.png", std::nullopt, false, {}, {}},
        {"https://shop.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"//shop.localhost/media/x.png", std::nullopt, false, {}, {}},
        {"/media/x y.png", std::nullopt, false, {}, {}},
        {"/media/x.png\\", std::nullopt, false, {}, {}},
        {"http://shop.localhost/media/x.png?a=\u00A0b", std::nullopt, false, {}, {}},
        {"", std::nullopt, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto media = runtime::parse_local_tinket_daemon_media(c.url, c.port);
        // A mismatch ends the whole test here, so the rows after it are not run.
        ASSERT_EQ(media.has_value(), c.recognised);
        // A refused row has no parts to compare; its tinket and path are only fillers.
        if (!media) continue;
        EXPECT_EQ(media->tinket, c.tinket);
        EXPECT_EQ(media->path, c.path);
        // The parts point into the caller's text rather than into copies.
        EXPECT_GE(media->path.data(), c.url.data());
        // Equality is allowed because a path may run to the last byte of the URL. In "
        // /media/x.png " the slice is bytes 1 to 12 of 14, counting from 0, so the blanks are
        // dropped by moving the ends.
        EXPECT_LE(media->path.data() + media->path.size(), c.url.data() + c.url.size());
    }
}

}  // namespace
