// What the program's link brings before main, which every start pays for on its way to the first
// frame: none of the libraries it takes on first use.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/process_maps.hpp"

namespace {

// Loaded by their first use: the daemon's clients (HTTP and the Secret Service, with the TLS,
// Kerberos and LDAP stacks under libcurl and GIO with its mount libraries under libsecret), the
// SVG renderer with its text stack, web views, the microphone's sound stack, flowcharts, HEIF
// photos, QR codes, markdown's named character references and the resampling of recordings.
// libcrypto comes only with libcurl's TLS: the program hashes with libgcrypt, which the
// session libraries Qt links bring in anyway.
constexpr const char* kTakenOnFirstUse[] = {
    "libcurl.so",         "libgnutls.so",           "libgssapi_krb5.so", "libldap-2.5.so",
    "libssh2.so",         "libnghttp2.so",          "librtmp.so",        "libssl.so",
    "libsecret-1.so",     "libgio-2.0.so",          "libmount.so",       "libblkid.so",
    "librsvg-2.so",       "libcairo.so",            "libpango-1.0.so",   "libxml2.so",
    "kel-desktop-web.so", "libQt6WebEngineCore.so", "libQt6Quick.so",    "libQt6Qml.so",
    "kel-desktop-mic.so", "libQt6Multimedia.so",    "libpulse.so",       "libsndfile.so",
    "libgvc.so",          "libcgraph.so",           "libheif.so",        "libcrypto.so",
    "libqrencode.so",     "libmd4c-html.so",        "libsoxr.so"};

TEST(ProgramLibraries, NoneTakenOnFirstUseIsLoadedBeforeMain) {
    const auto loaded = test_support::libraries_before_main(KEL_DESKTOP_BINARY);
    // The listing itself works: the program's toolkit is there.
    ASSERT_TRUE(loaded.contains("libQt6Widgets.so.6")) << loaded.size() << " libraries listed";
    std::string early;
    for (const auto& name : loaded) {
        if (std::ranges::any_of(kTakenOnFirstUse,
                                [&](const char* lib) { return name.starts_with(lib); }))
            early += name + "\n";
    }
    EXPECT_EQ(early, "");
}

}  // namespace
