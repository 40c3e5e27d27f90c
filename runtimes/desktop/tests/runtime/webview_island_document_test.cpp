/*
 * Checks the HTML document wrapped around a web view island's body by comparing whole strings. The
 * restricted form is held against stored fixtures, dark and light, one with an empty body. The
 * trusted form is compared with the restricted one after its policy text is swapped, so a
 * difference anywhere else fails.
 */
#include "runtime/webview_island_document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_paths.hpp"
#include "core/vop_theme.hpp"

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened records a failure and gives
// an empty string.
std::string golden(const std::string& name) {
    std::ifstream in(test_support::fixture("store/" + name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Includes values whose leading zeros are easily lost, such as 0x123 and 0, and a fractional
// radius.
VopTheme theme() {
    VopTheme t{};
    t.bg = 0x0000FF;
    t.surface = 0x123;
    t.surface_muted = 0xA1B2C3;
    t.border = 0x334455;
    t.text = 0xEEEEEE;
    t.text_muted = 0x999999;
    t.accent = 0xFF8800;
    t.accent_bg = 0x2A1A00;
    t.on_accent = 0;
    t.radius_sm = 4.0f;
    t.radius_md = 8.0f;
    t.radius_lg = 12.5f;
    return t;
}

}  // namespace

TEST(WebViewIslandDocument, MatchesGoldenDocuments) {
    EXPECT_EQ(runtime::wrap_webview_island_document("<p>Hi &amp; {x}</p>", theme(), true),
              golden("island_dark.html"));
    EXPECT_EQ(runtime::wrap_webview_island_document("", theme(), false),
              golden("island_light_empty.html"));
}

TEST(WebViewIslandDocument, TrustedVariantOnlySwapsThePolicy) {
    const std::string restricted =
        "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; "
        "form-action 'none'; base-uri 'none';\"";
    const std::string trusted =
        "content=\"default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "img-src data:; font-src data:; connect-src 'none'; form-action 'none'; base-uri 'none';\"";
    // The body repeats the policy text, and the swap is expected there too.
    const std::string body = "<script>1</script><i " + restricted + "></i>";
    std::string expected = runtime::wrap_webview_island_document(body, theme(), true);
    // Ends because the trusted text does not contain the restricted one.
    for (std::size_t at; (at = expected.find(restricted)) != std::string::npos;) {
        expected.replace(at, restricted.size(), trusted);
    }
    const std::string doc = runtime::wrap_trusted_site_island_document(body, theme(), true);
    EXPECT_EQ(doc, expected);
    EXPECT_EQ(doc.find(restricted), std::string::npos);
    EXPECT_NE(doc.find("<i " + trusted + "></i>"), std::string::npos);
}
