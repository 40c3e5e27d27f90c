#include "core/xml_text.hpp"

#include <gtest/gtest.h>

// The avatars and the ontology graph left the apostrophe as it was and the gallery wrote it as
// "&apos;"; every writer now escapes all five, so a value is safe in an attribute quoted either way.
TEST(XmlText, EscapesTheFiveSpecialsOnceAndKeepsTheRest) {
    struct Row {
        std::string_view in, out;
    } rows[] = {
        {"a<b & c", "a&lt;b &amp; c"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {R"(a&b<c>d"e'f)", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"&amp;", "&amp;amp;"},
        {"x>y", "x&gt;y"},
        {"\u263d Moon \u2026", "\u263d Moon \u2026"},
        {"plain\ttext", "plain\ttext"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(core::escape_xml(row.in), row.out) << row.in;
}
