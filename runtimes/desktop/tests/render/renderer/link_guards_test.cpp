/*
 * Table tests for three renderer functions that take a string and give back either the trimmed
 * text or nullopt when they refuse it. Each test pairs inputs with the optional it expects and
 * compares them row by row, with no state shared between tests. A refusal is a missing value, not
 * an empty string.
 */
#include <gtest/gtest.h>

#include "render/renderer/link_guards.hpp"

namespace {

using Opt = std::optional<std::string>;

TEST(SanitizeClipboardText, RefusesBlankAndControlsAnywhere) {
    const std::pair<std::string_view, Opt> rows[] = {
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"  did:key:z6Mk  ", "did:key:z6Mk"},
        {"a\tb", std::nullopt},
        {"code\n", std::nullopt},  // the check covers what trimming removes
        {"\tcode", std::nullopt},
        {"a\u00a0b", "a\u00a0b"},   // a no-break space is text
        {"x\u0085", std::nullopt},  // C1 control, also whitespace
        {"\u3000copy me\u3000", "copy me"},
    };
    // EXPECT rather than ASSERT lets the rows after a failing one still run; the input is printed
    // to name the row.
    for (const auto& [in, want] : rows)
        EXPECT_EQ(renderer::sanitize_clipboard_text(in), want) << in;
}

TEST(SanitizeClipboardHttpUrl, PlainLowerCaseHttpOnly) {
    // The scheme must be in lower case, and a no-break space, which plain clipboard text may keep,
    // refuses an address.
    const std::pair<std::string_view, Opt> rows[] = {
        {"http://example.org", "http://example.org"},
        {"  https://example.org/a?b=1  ", "https://example.org/a?b=1"},
        {"HTTPS://example.org", std::nullopt},
        {"Http://example.org", std::nullopt},
        {"http://exa mple.org", std::nullopt},
        {"http://example.org/\u00a0x", std::nullopt},
        {"https://example.org/\x01", std::nullopt},
        {"http:/", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"mailto:a@b", std::nullopt},
    };
    for (const auto& [in, want] : rows)
        EXPECT_EQ(renderer::sanitize_clipboard_http_url(in), want) << in;
}

TEST(SanitizeViewHoxRawHref, RawFileLinksThatPassTheGuard) {
    // Outer spaces are trimmed, but a `..` step, an inner space, another endpoint or a leading
    // host refuses the link.
    const std::pair<std::string_view, Opt> rows[] = {
        {"/api/hox/raw?path=/photos/a.jpg", "/api/hox/raw?path=/photos/a.jpg"},
        {"  /api/hox/raw?path=/photos/a.jpg ", "/api/hox/raw?path=/photos/a.jpg"},
        {"/api/hox/raw?path=/photos/../etc/passwd", std::nullopt},
        {"/api/hox/raw?path=/photos/a\u00a0b.jpg", std::nullopt},
        {"/api/hox/raw?path=/photos/a b.jpg", std::nullopt},
        {"/api/hox/file?path=/photos/a.jpg", std::nullopt},
        {"https://example.org/api/hox/raw?path=/a", std::nullopt},
    };
    for (const auto& [in, want] : rows)
        EXPECT_EQ(renderer::sanitize_view_hox_raw_href(in), want) << in;
}

}  // namespace
