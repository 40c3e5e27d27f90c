/*
 * Table-driven checks of two loopback helpers: one turns optional port text into a port or a
 * fallback, the other turns a path or URL into a full loopback URL, or nullopt when it is refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/loopback/loopback.hpp"

namespace {

TEST(PortRule, ParsesDecimalWithOptionalPlusElseDefault) {
    struct Row {
        std::optional<std::string> text;
        std::uint16_t want;
    };
    // Parsing is all or nothing: "00080" gives 80, but "80 " and "8o" fall back to 4900 instead of
    // keeping their leading digits. 65536 must fall back too, not wrap to 0.
    const Row rows[] = {
        {"+4901", 4901}, {"-1", 4900},  {"70000", 4900},      {"", 4900},
        {"0", 0},        {"+", 4900},   {std::nullopt, 4900}, {"65535", 65535},
        {"65536", 4900}, {"00080", 80}, {" 80", 4900},        {"80 ", 4900},
        {"8o", 4900},    {"+-1", 4900}, {"\xff", 4900},       {"99999999999999999999", 4900},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(app::port_from_text(row.text, 4900), row.want)
            << (row.text ? *row.text : "(unset)");
    }
}

TEST(ResolveItemUrl, TrimsChecksAndJoinsPaths) {
    struct Row {
        std::string url;
        std::optional<std::string> want;
    };
    // Port 4900 is joined to bare paths, while full loopback URLs keep their own port, such as
    // 4995. "//evil.example/x" starts with a slash yet names another host, so it must give
    // nullopt.
    const Row rows[] = {
        {"  /explorer  ", "http://localhost:4900/explorer"},
        {"/", "http://localhost:4900/"},
        {"http://instances.localhost:4900/", "http://instances.localhost:4900/"},
        {"\thttp://127.0.0.1:4995/\n", "http://127.0.0.1:4995/"},
        {"//evil.example/x", std::nullopt},
        {"/a\\b", std::nullopt},
        {"http://example.com/", std::nullopt},
        {"https://10.0.0.1/", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(app::resolve_item_url(4900, row.url), row.want) << row.url;
}

}  // namespace
