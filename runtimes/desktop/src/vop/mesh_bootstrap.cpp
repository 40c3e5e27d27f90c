#include "vop/mesh_bootstrap.hpp"

#include "auth/curl_library.hpp"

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

    const auth::CurlLibrary* lib = auth::curl_library();
    if (lib == nullptr) return;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easy_init(), lib->easy_cleanup);
    if (!curl) return;
    CURL* h = curl.get();
    curl_slist* list = lib->slist_append(nullptr, origin.c_str());
    list = lib->slist_append(list, "Content-Type: application/json");
    list = lib->slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, lib->slist_free_all);

    lib->easy_setopt(h, CURLOPT_URL, url.c_str());
    lib->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kMeshBootstrapTimeout.count()));
    lib->easy_setopt(h, CURLOPT_NOPROXY, "*");
    lib->easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    lib->easy_setopt(h, CURLOPT_HTTPHEADER, list);
    lib->easy_setopt(h, CURLOPT_POST, 1L);
    lib->easy_setopt(h, CURLOPT_POSTFIELDS, kBody);
    lib->easy_setopt(h, CURLOPT_POSTFIELDSIZE, 2L);
    lib->easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard_body);
    lib->easy_perform(h);
}

}  // namespace vop
