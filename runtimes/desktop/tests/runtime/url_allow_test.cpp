/*
 * Pins down which URLs, hosts and origins the loopback, mesh, LAN and frame checks accept, mostly
 * as tables of input and verdict. A LAN host goes through two stages: format_safe_hud_lan_origin
 * turns an accepted host and port into one canonical origin, and is_safe_hud_frame_url then looks
 * for a URL's origin in a set of such strings given by the caller. The last test covers how an
 * authority is cut into host and port.
 */
#include "runtime/url_allow.hpp"
#include "runtime/url_parts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

struct UrlCase {
    std::string input;
    bool accepted;
};

// The part before ".localhost" ends in sixteen hex digits. The refused row that ends in "g" breaks
// just that rule.
const std::string kMeshHost = "0m-box-0123456789abcdef.localhost";

// A rooted path may have only one leading slash, since "//example" names a host. The scheme must
// be lower case, but the host may be in any case. Blanks around the URL are trimmed, U+00A0
// included, while blanks or control characters inside it refuse it.
TEST(LoopbackUrl, AcceptsRootPathsAndLoopbackHostsOnly) {
    const std::vector<UrlCase> cases = {
        {"/", true},
        {"/tinkets/app?x=1", true},
        {"//example", false},
        {"/a\\b", false},
        {"", false},
        {"   ", false},
        {" http://localhost:3000/ ", true},
        {"\u00A0http://localhost:3000/\u3000", true},
        {"http://localhost", true},
        {"https://localhost/x", true},
        {"HTTP://localhost", false},
        {"Http://localhost", false},
        {"ftp://localhost", false},
        {"localhost", false},
        {"http://LOCALHOST:8080", true},
        {"http://user@localhost/", false},
        {"http://user:pw@localhost/", false},
        {"http://localhost/a\tb", false},
        {"http://localhost/a\u00A0b", false},
        {"http://localhost/a b", false},
        {"http://localhost/\u0085x", false},
        {"http://localhost/a\\b", false},
        {"http://localhost/?q=\\", false},
        {"http://localhost/#\\", false},
        {"http://localhost/a@b", true},
        {"http://127.0.0.1:9", true},
        {"http://127.0.0.2", false},
        {"http://127.1", false},
        {"http://[::1]/", false},
        {"http://[::1]:80/", false},
        {"http://foo.localhost", true},
        {"http://FOO.localhost/x", true},
        {"http://a.b.localhost", false},
        {"http://-foo.localhost", false},
        {"http://foo-.localhost", false},
        {"http://foo_bar.localhost", false},
        {"http://localhost.", false},
        {"http://.localhost", false},
        {"http://localhost.evil.com", false},
        {"http://evillocalhost", false},
        {"http://local", false},
        {"http://", false},
        {"http:///x", false},
        {"http://?x", false},
        {"http://" + kMeshHost + ":4321/", true},
        {"http://0M-BOX-0123456789ABCDEF.localhost/", true},
        {"http://0m-box.localhost", false},
        {"http://0m-box-0123456789abcdeg.localhost", false},
    };
    expect_rows(cases, vop::is_safe_loopback_url);
}

// Leading zeros are allowed, so "08080" counts as 8080, but a written colon needs a port after it.
// The twenty-digit value does not fit in 64 bits and must be refused, not wrapped into range.
TEST(LoopbackUrl, PortMustBeOneTo65535) {
    const std::vector<UrlCase> cases = {
        {"http://localhost:1", true},         {"http://localhost:65535", true},
        {"http://localhost:08080/", true},    {"http://localhost:/", false},
        {"http://localhost:0", false},        {"http://localhost:00000", false},
        {"http://localhost:65536", false},    {"http://localhost:99999999999999999999", false},
        {"http://localhost:80a", false},      {"http://localhost:80:90", false},
        {"http://localhost:+80", false},      {"http://localhost:-1", false},
    };
    expect_rows(cases, vop::is_safe_loopback_url);
}

// Stricter than the loopback check, which takes "0M-BOX-..." as well: here letters must be lower
// case, and a port or a trailing dot is refused. The middle name may hold inner hyphens, as in
// "my-box", but may not begin or end with one.
TEST(MeshVhost, AcceptsExactShapeOnly) {
    const std::string tag = "-0123456789abcdef.localhost";
    // "0m-" and one letter make 4 characters and the tag has 27, so the shortest name has 31. With
    // the longest middle part of 40 it is 3 + 40 + 27 = 70.
    const std::string shortest = "0m-a" + tag;
    const std::string longest = "0m-" + std::string(40, 'b') + tag;
    ASSERT_EQ(shortest.size(), 31u);
    ASSERT_EQ(longest.size(), 70u);
    const std::vector<UrlCase> cases = {
        {shortest, true},
        {longest, true},
        {"0m-" + std::string(41, 'b') + tag, false},
        {"0m-my-box-0123456789abcdef.localhost", true},
        {"0m-box-0123456789abcde.localhost", false},
        {"0m-box-0123456789abcdef0.localhost", false},
        {"0m-box-0123456789ABCDEF.localhost", false},
        {"0m-Box-0123456789abcdef.localhost", false},
        {"0M-box-0123456789abcdef.localhost", false},
        {"0m-my_box-0123456789abcdef.localhost", false},
        {"0m--box-0123456789abcdef.localhost", false},
        {"0m-box--0123456789abcdef.localhost", false},
        {"0m-" + tag.substr(1), false},
        {"0m-box-0123456789abcdef.localhost:4321", false},
        {"0m-box-0123456789abcdef.localhost.", false},
        {"0m-.localhost", false},
        {"", false},
    };
    expect_rows(cases, vop::is_valid_mesh_vhost);
}

// The ".local" ending counts in all lower or all upper case, so "Printer.LOCAL" passes and
// "Printer.Local" does not. Exactly one label of up to 63 characters may stand before it, and
// blanks are not trimmed here.
TEST(LanHost, AcceptsLocalNamesPrivateIpv4AndUniqueLocalIpv6) {
    // The IPv4 rows sit on both sides of each range: 100.64 to 100.127 and 172.16 to 172.31 pass,
    // and their neighbours fail. IPv6 must lie in fc00::/7, with or without a matching pair of
    // brackets; a zone suffix or an IPv4-mapped form is refused.
    const std::vector<UrlCase> cases = {
        {"printer.local", true},
        {"PRINTER.LOCAL", true},
        {"Printer.LOCAL", true},
        {"Printer.Local", false},
        {"printer.Local", false},
        {std::string(63, 'a') + ".local", true},
        {std::string(64, 'a') + ".local", false},
        {".local", false},
        {"a.b.local", false},
        {"-a.local", false},
        {"a_b.local", false},
        {" printer.local", false},
        {"printer.local ", false},
        {"", false},
        {"10.1.2.3", true},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.1", false},
        {"100.63.0.1", false},
        {"172.16.0.1", true},
        {"172.31.0.1", true},
        {"172.32.0.1", false},
        {"172.15.0.1", false},
        {"192.168.1.10", true},
        {"192.169.1.10", false},
        {"169.254.1.1", false},
        {"127.0.0.1", false},
        {"8.8.8.8", false},
        {"010.0.0.1", false},
        {"10.0.0.256", false},
        {"10.0.0", false},
        {"10.0.0.1.", false},
        {"10.0.0.+1", false},
        {"[fd00::1]", true},
        {"fd12:3456::1", true},
        {"FD12:3456::1", true},
        {"[fc00::]", true},
        {"fe80::1", false},
        {"[fe80::1%en0]", false},
        {"fd00::1%en0", false},
        {"::1", false},
        {"::ffff:10.0.0.1", false},
        {"[fd00::1", false},
        {"[]", false},
        {"[10.0.0.1]", false},
        {"fd00::1::2", false},
        {std::string(254, 'a'), false},
    };
    expect_rows(cases, vop::is_safe_hud_lan_host);
}

// One host has many spellings, so the origin is normalized before it can be compared as text:
// lower case, IPv6 in brackets, and the port written even when it is 80.
TEST(LanOrigin, IsCanonicalHttpOriginOfLanHost) {
    struct OriginCase {
        std::string host;
        std::uint16_t port;
        std::optional<std::string> origin;
    };
    // The longest run of zero groups becomes "::", and the first one wins a tie:
    // fd00:0:0:0:1:0:0:0 has two runs of three and gives fd00::1:0:0:0. In fd00:0:1:0:0:1:0:1 the
    // pair in the middle is shortened and the single zeros stay. Port 0 and hosts outside the LAN
    // rules give nullopt.
    const std::vector<OriginCase> cases = {
        {"Printer.LOCAL", 8080, "http://printer.local:8080"},
        {"[FD00:0:0:0:0:0:0:1]", 80, "http://[fd00::1]:80"},
        {"fd00:0000:0:0:1:0:0:0", 65535, "http://[fd00::1:0:0:0]:65535"},
        {"fd00:0:1:0:0:1:0:1", 1, "http://[fd00:0:1::1:0:1]:1"},
        {"fd00:1:2:3:4:5:6:7", 9, "http://[fd00:1:2:3:4:5:6:7]:9"},
        {"10.0.0.1", 443, "http://10.0.0.1:443"},
        {"10.0.0.1", 0, std::nullopt},
        {"8.8.8.8", 80, std::nullopt},
        {"fe80::1", 80, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(vop::format_safe_hud_lan_origin(c.host, c.port), c.origin);
    }
}

// Narrower than the loopback check: a bare path such as "/hud" and https on localhost are both
// refused here.
TEST(FrameUrl, LoopbackHttpOrVerifiedLanOriginWithPort) {
    const std::set<std::string> none;
    const std::set<std::string> verified = {"http://192.168.1.10:8080", "http://192.168.1.10:80",
                                            "http://printer.local:8080", "http://[fd00::1]:8080"};
    // Each URL is tried with the verified set and with an empty one. Loopback URLs pass both ways,
    // LAN URLs only with the set.
    struct FrameCase {
        std::string url;
        bool with_origins;
        bool without_origins;
    };
    // The origin is normalized before the lookup, so ":08080" finds ":8080", "Printer.LOCAL" finds
    // "printer.local" and "[FD00:0::1]" finds "[fd00::1]".
    const std::vector<FrameCase> cases = {
        {"http://localhost:3000/hud", true, true},
        {" http://foo.localhost/x ", true, true},
        {"https://localhost/", false, false},
        {"/hud", false, false},
        {"http://192.168.1.10:8080/hud", true, false},
        {"http://192.168.1.10:08080/hud", true, false},
        {"http://192.168.1.10:8081/hud", false, false},
        {"http://192.168.1.10/hud", false, false},
        {"https://192.168.1.10:8080/hud", false, false},
        {"http://Printer.LOCAL:8080/x", true, false},
        {"http://[fd00::1]:8080/", true, false},
        {"http://[FD00:0::1]:8080/", true, false},
        {"http://[fd00::1]/", false, false},
        {"http://[fd00::1]8080/", false, false},
        {"http://[fd00::1:8080/", false, false},
        {"http://u@192.168.1.10:8080/", false, false},
        {"http://192.168.1.10:8080/a\\b", false, false},
        {"http://192.168.1.10:8080/a b", false, false},
        {"http://192.168.1.10:0/", false, false},
        {"http://8.8.8.8:8080/", false, false},
        {"http:/", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(vop::is_safe_hud_frame_url(c.url, verified), c.with_origins);
        EXPECT_EQ(vop::is_safe_hud_frame_url(c.url, none), c.without_origins);
    }
}

// Cutting an authority is where a bracket or a stray colon could smuggle a host past the checks
// that read the cut: each cut is exact, and a malformed bracket gives nothing.
TEST(SplitHostPort, CutsTheHostFromItsPort) {
    struct Case {
        std::string authority;
        // The third field tells "localhost" from "localhost:", which both have an empty port.
        // Nullopt means that the cut itself failed.
        std::optional<std::string> cut;  // "host|port|written"
    };
    // Brackets are removed from the host, and after the closing one only a colon or the end may
    // follow. Without brackets the first colon cuts, so "a:b:80" leaves the port text "b:80",
    // which is no number.
    const std::vector<Case> cases = {
        {"127.0.0.1:4900", "127.0.0.1|4900|1"},
        {"localhost", "localhost||0"},
        {"localhost:", "localhost||1"},
        {"[::1]:80", "::1|80|1"},
        {"[::1]", "::1||0"},
        {"[::1]:", "::1||1"},
        {"[::1]x", std::nullopt},
        {"[::1", std::nullopt},
        {"a:b:80", "a|b:80|1"},
        {"", "||0"},
    };
    for (const auto& c : cases) {
        const auto parts = runtime::split_host_port(c.authority);
        // Stays empty when the split fails, and so equals the nullopt rows in the comparison
        // below.
        std::optional<std::string> cut;
        if (parts)
            cut = std::string(parts->host) + "|" + std::string(parts->port) + "|" +
                  (parts->port_written ? "1" : "0");
        EXPECT_EQ(cut, c.cut) << c.authority;
    }
}

}  // namespace
