#include "vop/mesh_bootstrap.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vop {

namespace {

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

}  // namespace

void trigger_loopback_primary_mesh_bootstrap(std::uint16_t port) {
    if (port == 0) return;
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    const std::string url = "http://" + authority + "/api/desktop-workspace/ensure-primary-mesh";
    const std::string origin = "Origin: http://" + authority;
    static constexpr char kBody[] = "{}";

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return;
    CURL* h = curl.get();
    curl_slist* list = curl_slist_append(nullptr, origin.c_str());
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kMeshBootstrapTimeout.count()));
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard_body);
    curl_easy_perform(h);
}

}  // namespace vop
