/*
 * Checks core::escape_xml with a table that runs each input twice, once with the default treatment
 * of apostrophes and once with XmlApostrophe::Escape.
 */
#include "vop_engine/core/xml_text.hpp"

#include <gtest/gtest.h>

TEST(XmlText, EscapesMarkupAndQuotesAndTheApostropheOnlyWhenAsked) {
    // Escaping is not idempotent: an ampersand that already begins an entity is escaped again.
    struct Row {
        std::string_view in, kept, escaped;
    } rows[] = {
        {"a<b & c", "a&lt;b &amp; c", "a&lt;b &amp; c"},
        {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
        {"it's", "it's", "it&apos;s"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"x>y", "x&gt;y", "x&gt;y"},
        {"\u2026", "\u2026", "\u2026"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(core::escape_xml(row.in), row.kept) << row.in;
        EXPECT_EQ(core::escape_xml(row.in, core::XmlApostrophe::Escape), row.escaped) << row.in;
    }
}
