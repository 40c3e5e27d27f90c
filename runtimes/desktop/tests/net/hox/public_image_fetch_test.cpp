// Public image downloads: the address connected must be public, whatever the URL text says, and
// redirects are bounded and guarded. The resolver and the transport are injected, so nothing
// leaves this machine.

#include "net/hox/public_image_fetch.hpp"
#include "runtime/ip_address.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

// A URL with no registered page gets this answer, so it looks like a transport failure rather than
// an HTTP status.
runtime::PublicGetAnswer failed_answer() {
    runtime::PublicGetAnswer a;
    a.failed = true;
    return a;
}

// Stands in for both DNS and the web. A test fills dns and pages, calls fetch, then reads sent to
// see which requests got past the checks. The lambdas from resolver and getter capture this, so
// the object must stay in place while they are in use.
struct FakeNet {
    // Keyed by the host exactly as the fetcher passes it to the resolver. A host without an entry
    // resolves to an empty list.
    std::map<std::string, std::vector<std::string>> dns;
    std::map<std::string, runtime::PublicGetAnswer> pages;
    // Filled before the page lookup, so failed requests count too. It keeps growing across fetches
    // until a test clears it.
    std::vector<runtime::PublicGetRequest> sent;

    runtime::HostResolver resolver() {
        return [this](std::string_view host) {
            auto it = dns.find(std::string(host));
            return it == dns.end() ? std::vector<std::string>{} : it->second;
        };
    }
    runtime::PublicGetter getter() {
        return [this](const runtime::PublicGetRequest& r) {
            sent.push_back(r);
            auto it = pages.find(r.url);
            return it == pages.end() ? failed_answer() : it->second;
        };
    }
    std::optional<std::string> fetch(std::string_view url) {
        return runtime::fetch_public_image_bytes(url, resolver(), getter());
    }
};

runtime::PublicGetAnswer status_only(std::uint16_t status) {
    runtime::PublicGetAnswer a;
    a.status = status;
    return a;
}
runtime::PublicGetAnswer redirect(std::string to) {
    auto a = status_only(302);
    a.location = std::move(to);
    return a;
}
runtime::PublicGetAnswer image(std::string body) {
    auto a = status_only(200);
    a.body = std::move(body);
    return a;
}

TEST(PublicImageGuard, AddressClasses) {
    struct Case {
        const char* address;
        bool public_;
    } cases[] = {
        {"8.8.8.8", true},          {"2001:db8::1", true},        {"100.63.255.255", true},
        {"127.0.0.1", false},       {"10.1.2.3", false},          {"172.20.0.1", false},
        {"192.168.0.1", false},     {"169.254.1.1", false},       {"100.64.0.1", false},
        {"100.127.255.254", false}, {"0.0.0.0", false},           {"255.255.255.255", false},
        {"224.0.0.1", false},       {"240.0.0.1", false},         {"198.18.0.1", false},
        {"::1", false},             {"::", false},                {"fd00::1", false},
        {"fe80::1", false},         {"ff02::1", false},           {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},   {"64:ff9b::7f00:1", false},   {"::127.0.0.1", false},
        {"not an address", false},  {"127.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::is_public_ip_address(c.address), c.public_) << c.address;
}

TEST(PublicImageGuard, NamesResolvingToPrivateAddressesAreNeverFetched) {
    const char* private_answers[] = {"127.0.0.1", "10.0.0.7", "192.168.1.1", "169.254.169.254",
                                     "100.64.0.1", "::1",      "fd12::1",     "::ffff:127.0.0.1"};
    for (const char* address : private_answers) {
        FakeNet net;
        net.dns["img.example"] = {address};
        // The page is registered, so a request that slipped through would return an image; the
        // empty sent list shows the refusal came before any connection.
        net.pages["https://img.example/a.png"] = image("PNG");
        EXPECT_FALSE(net.fetch("https://img.example/a.png")) << address;
        EXPECT_TRUE(net.sent.empty()) << address;
    }
    // One private answer among public ones is enough to refuse: the connection could pick it.
    FakeNet mixed;
    mixed.dns["img.example"] = {"8.8.8.8", "127.0.0.1"};
    mixed.pages["https://img.example/a.png"] = image("PNG");
    EXPECT_FALSE(mixed.fetch("https://img.example/a.png"));
    EXPECT_TRUE(mixed.sent.empty());
}

TEST(PublicImageGuard, NumericHostFormsAndSharedAddressesAreRefused) {
    for (const char* url : {"https://127.1/a.png", "https://2130706433/a.png", "https://0x7f000001/a.png",
                            "https://100.64.0.1/a.png", "https://[::ffff:127.0.0.1]/a.png",
                            "http://img.example/a.png"}) {
        FakeNet net;
        net.pages[url] = image("PNG");
        EXPECT_FALSE(net.fetch(url)) << url;
        EXPECT_TRUE(net.sent.empty()) << url;
    }
}

TEST(PublicImageGuard, APublicNameIsFetchedPinnedToItsCheckedAddress) {
    FakeNet net;
    net.dns["img.example"] = {"93.184.216.34"};
    // The key keeps the capitals, the trailing dot and the port, so the request URL must be the
    // given text with just the outer spaces removed. The DNS entry is img.example, so the name
    // must be lowercased and lose its dot before it is resolved.
    net.pages["https://IMG.example.:8443/a.png"] = image("PNGDATA");
    EXPECT_EQ(net.fetch("  https://IMG.example.:8443/a.png "), "PNGDATA");
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].host, "img.example");
    EXPECT_EQ(net.sent[0].port, 8443);
    // The request carries the address that was checked, so the transport has no need to resolve
    // the name a second time and perhaps get another answer.
    EXPECT_EQ(net.sent[0].address, "93.184.216.34");

    // With no DNS entry there is no address to check, and nothing is sent.
    FakeNet unresolved;
    EXPECT_FALSE(unresolved.fetch("https://nowhere.example/a.png"));
    EXPECT_TRUE(unresolved.sent.empty());
}

TEST(PublicImageGuard, RedirectsAreBoundedAndGuarded) {
    FakeNet net;
    net.dns["a.example"] = {"93.184.216.34"};
    net.dns["inside.example"] = {"10.0.0.1"};
    net.pages["https://a.example/0"] = redirect("https://a.example/1");
    // Spaces around a Location value are trimmed; otherwise the lookup of page 2 would fail.
    net.pages["https://a.example/1"] = redirect(" https://a.example/2 ");
    net.pages["https://a.example/2"] = redirect("https://a.example/3");
    net.pages["https://a.example/3"] = image("three redirects");
    EXPECT_EQ(net.fetch("https://a.example/0"), "three redirects");

    // Turns the end of the chain into a fourth redirect. Pages 0 to 3 are requested, which makes
    // four sends, and page 4 is not, although it holds an image.
    net.pages["https://a.example/3"] = redirect("https://a.example/4");
    net.pages["https://a.example/4"] = image("too far");
    net.sent.clear();
    EXPECT_FALSE(net.fetch("https://a.example/0"));
    EXPECT_EQ(net.sent.size(), 4u);

    net.pages["https://a.example/in"] = redirect("https://inside.example/x");
    net.pages["https://inside.example/x"] = image("private");
    EXPECT_FALSE(net.fetch("https://a.example/in"));
    // A redirect may not step down from https to http.
    net.pages["https://a.example/down"] = redirect("http://a.example/x");
    EXPECT_FALSE(net.fetch("https://a.example/down"));
    // A redirect status without a location leaves nowhere to go, so the fetch yields no image.
    net.pages["https://a.example/none"] = status_only(301);
    EXPECT_FALSE(net.fetch("https://a.example/none"));
    // A control character in the target makes the fetch fail.
    net.pages["https://a.example/ctl"] = redirect("https://a.example/\x01");
    EXPECT_FALSE(net.fetch("https://a.example/ctl"));
}

}  // namespace
