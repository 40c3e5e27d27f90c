#pragma once

// libcurl, loaded with the first exchange that is not plain http to this machine (public images,
// TLS origins) rather than linked: it brings some thirty libraries (TLS, Kerberos, LDAP, SSH…)
// whose loading and symbol binding would otherwise be paid on the path to the first frame. The
// daemon's exchanges go over net/auth/loopback_http.hpp and never load it.

#include <curl/curl.h>

namespace auth {

// The functions of libcurl this program calls.
struct CurlLibrary {
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

inline constexpr const char* kCurlSoname = "libcurl.so.4";
// What an exchange fails with when libcurl cannot be loaded.
inline constexpr const char* kNoHttpClient =
    "HTTP requests cannot be sent: libcurl.so.4 could not be loaded";

// libcurl, loaded and globally initialised by the first call (thread-safe); null when it is
// missing or lacks a function, after one standard-error line saying so.
const CurlLibrary* curl_library();

}  // namespace auth
