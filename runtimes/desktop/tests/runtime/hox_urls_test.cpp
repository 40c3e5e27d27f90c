/*
 * Pins two URL checks: one for the local raw-file address with its query, and one for public https
 * addresses. The first splits and decodes the query before judging keys and values. The second
 * isolates the host and judges it either as a name or as the IP address it encodes, with separate
 * tables for ordinary hosts, odd numeric spellings and backslashes. Each table runs through the
 * same helper and shares nothing with the others.
 */
#include "runtime/hox_urls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

struct HoxUrlCase {
    std::string input;
    bool accepted;
};

TEST(HoxRawUrl, DecodesQueryValuesAndGuardsThePath) {
    // The prefix must match exactly, with its case and the "?", though outer blanks are trimmed.
    // path may be missing, but if present it must start with "/" once decoded. Other values are
    // checked too, so "x=.." is refused. Keys are case-sensitive, which makes "Path=a" an
    // unrelated key, and the fragment is not examined, so "#%zz" does no harm.
    const std::vector<HoxUrlCase> cases = {
        {"/api/hox/raw?path=%2Fa%2Fb.jpg&thumb=1", true},
        {"/api/hox/raw?path=/a/b+c.jpg", true},
        {"/api/hox/raw?thumb=1", true},
        {"/api/hox/raw?", true},
        {"/api/hox/raw?&&path=/a&&", true},
        {"  /api/hox/raw?path=/a  ", true},
        {"/api/hox/raw?path=/a#frag", true},
        {"/api/hox/raw?path=/a#%zz", true},
        {"/api/hox/raw?path=%2fa%2e%2Eb", true},
        {"/api/hox/raw?Path=a", true},
        {"/api/hox/raw?path=%2Fa%2F%2E%2E%2Fb", false},
        {"/api/hox/raw?path=%2E%2E", false},
        {"/api/hox/raw?path=/a/../b", false},
        {"/api/hox/raw?x=..", false},
        {"/api/hox/raw?path=a", false},
        {"/api/hox/raw?path", false},
        {"/api/hox/raw?path=", false},
        {"/api/hox/raw?path=/a%zz", false},
        {"/api/hox/raw?path=/a%", false},
        {"/api/hox/raw?path=/a%2", false},
        {"/api/hox/raw?x=%zz", false},
        {"/api/hox/raw?path=/a%00", false},
        {"/api/hox/raw?x=%0A", false},
        {"/api/hox/raw?x=%C2%85", false},
        {"/api/hox/raw?x=%FF", false},
        {"/api/hox/raw?path=%5Ca", false},
        {"/api/hox/raw?path=/a\\b", false},
        {"/api/hox/raw?path=/a\tb", false},
        {"/API/hox/raw?path=/a", false},
        {"/api/hox/raw", false},
        {"http://localhost/api/hox/raw?path=/a", false},
        // Keys are read decoded, as the daemon reads them: an escaped or repeated `path` is
        // refused.
        {"/api/hox/raw?pa%74h=/%2e%2e/x", false},
        {"/api/hox/raw?pa%74h=/a", false},
        {"/api/hox/raw?%70ath=/a&x=1", false},
        {"/api/hox/raw?path=/a&path=/b", false},
        {"/api/hox/raw?path=/a&pa%74h=/b", false},
        {"/api/hox/raw?p%zzath=/a", false},
        {"/api/hox/raw?%0Apath=/a", false},
        {"/api/hox/raw?p%61ge=1&path=/a", true},
    };
    // Order matters: values are decoded before they are checked. "%2Fa%2F%2E%2E%2Fb" becomes
    // "/a/../b" and is refused, while "%2fa%2e%2Eb" becomes "/a..b", a single name, and passes.
    // "%C2%85" decodes to the control character U+0085, and "%FF" is not valid UTF-8.
    expect_rows(cases, runtime::is_safe_hox_raw_url);
}

TEST(PublicHttpsUrl, AcceptsPublicHostsOnly) {
    const std::vector<HoxUrlCase> cases = {
        {"https://example.org/img.png", true},
        {" https://example.org ", true},
        {"https://example.org:99999/", true},
        {"https://EXAMPLE.org./x", true},
        {"https://localhost.example.org/", true},
        {"http://example.org", false},
        {"HTTPS://example.org", false},
        {"https://", false},
        {"https:///x", false},
        {"https://user@example.org/", false},
        {"https://user:pw@example.org/", false},
        {"https://example.org/a b", false},
        {"https://example.org/\u00A0x", false},
        {"https://example.org/\x7f", false},
        {"https://localhost", false},
        {"https://LOCALHOST.", false},
        {"https://localhost:8443/", false},
        {"https://a.localhost", false},
        {"https://printer.local", false},
        {"https://svc.internal", false},
        {"https://internal", false},
        {"https://.", false},
        {"https://10.1.2.3", false},
        {"https://172.20.0.1", false},
        {"https://172.32.0.1", true},
        {"https://192.168.0.1", false},
        {"https://169.254.1.1", false},
        {"https://127.0.0.1", false},
        {"https://0.0.0.0", false},
        {"https://255.255.255.255", false},
        {"https://224.0.0.1", false},
        {"https://239.255.255.250", false},
        {"https://100.64.0.1", false},
        {"https://100.127.255.254", false},
        {"https://100.128.0.1", true},
        {"https://198.18.0.1", false},
        {"https://198.19.255.255", false},
        {"https://198.20.0.1", true},
        {"https://[64:ff9b::7f00:1]", false},
        {"https://[64:ff9b::808:808]", true},
        {"https://[::127.0.0.1]", false},
        {"https://[::8.8.8.8]", false},
        {"https://8.8.8.8", true},
        {"https://8.8.8.8.", true},
        {"https://[::1]", false},
        {"https://[::]", false},
        {"https://[fd00::1]", false},
        {"https://[fe80::1]", false},
        {"https://[ff02::1]", false},
        {"https://[::ffff:10.0.0.1]", false},
        {"https://[::ffff:a00:1]", false},
        {"https://[::ffff:8.8.8.8]", true},
        {"https://[2001:db8::1]", true},
        {"https://[2001:db8::1]:8443/x", true},
        {"https://[::1", false},
    };
    // Local names are recognised by their last label, without regard to case or a final dot, so
    // "LOCALHOST." is refused and "localhost.example.org" passes.
    expect_rows(cases, runtime::is_safe_public_https_url);
}

// Resolvers and URL parsers read these spellings as the addresses they encode, so they must
// not slip past the address rules as if they were names.
TEST(PublicHttpsUrl, JudgesNumericHostsAsTheAddressTheyEncode) {
    const std::vector<HoxUrlCase> cases = {
        {"https://127.1/", false},         {"https://2130706433/", false},
        {"https://0x7f000001/", false},    {"https://0x7F.0.0.1/", false},
        {"https://0177.0.0.1/", false},    {"https://10.1/", false},
        {"https://010.0.0.1/", true},      {"https://134744072/", true},
        {"https://1.2.3.4.5/", false},     {"https://1.2.3.256/", false},
        {"https://1..2/", false},          {"https://0x/", false},
        {"https://[::1%25lo]/", false},    {"https://[fe80::1%25eth0]/", false},
        {"https://[example.org]/", false}, {"https://host1.example/", true},
        {"https://1host.example/", true},
    };
    expect_rows(cases, runtime::is_safe_public_https_url);
}

// Browsers end the host at a backslash as at "/": what stands before it is the host they open.
TEST(PublicHttpsUrl, RefusesABackslashInTheHost) {
    // A backslash before the first "/" refuses the URL even when the text before it is a public
    // host, as in the third row. Once the path or query has begun it is ordinary text.
    const std::vector<HoxUrlCase> cases = {
        {"https://127.0.0.1\\x.example.com/", false},
        {"https://10.0.0.1\\@example.com/", false},
        {"https://example.com\\", false},
        {"https://example.com/a\\b", true},
        {"https://example.com/?q=\\", true},
    };
    expect_rows(cases, runtime::is_safe_public_https_url);
}

}  // namespace
