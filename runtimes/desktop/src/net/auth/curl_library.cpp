/*
 * Loads libcurl at run time on the first call and hands out one shared table of its functions. The
 * lambda resolves the symbols, runs libcurl's global set-up, and only then lets the table be seen.
 */
#include "net/auth/curl_library.hpp"

#include "core/system_library.hpp"

#include <cstdio>
#include <optional>

namespace auth {

const CurlLibrary* curl_library() {
    // The outcome is kept either way: after a failed load or set-up, later calls return null
    // without trying again.
    static const std::optional<CurlLibrary> loaded = []() -> std::optional<CurlLibrary> {
        CurlLibrary curl;
        CURLcode (*global_init)(long) = nullptr;
        auto look_up = [&](auto resolve) {
            resolve(global_init, "curl_global_init");
            resolve(curl.easy_init, "curl_easy_init");
            resolve(curl.easy_cleanup, "curl_easy_cleanup");
            resolve(curl.easy_setopt, "curl_easy_setopt");
            resolve(curl.easy_perform, "curl_easy_perform");
            resolve(curl.easy_getinfo, "curl_easy_getinfo");
            resolve(curl.easy_strerror, "curl_easy_strerror");
            resolve(curl.slist_append, "curl_slist_append");
            resolve(curl.slist_free_all, "curl_slist_free_all");
        };
        if (!core::open_system_library(kCurlSoname, "HTTP requests cannot be sent", look_up))
            return std::nullopt;
        // Not thread-safe in libcurl itself: the static's initialisation runs it once.
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fprintf(stderr,
                         "kel-desktop: HTTP requests cannot be sent: libcurl's set-up failed\n");
            return std::nullopt;
        }
        return curl;
    }();
    // Points into the static, so callers may keep the pointer and must not free it.
    return loaded ? &*loaded : nullptr;
}

}  // namespace auth
