/*
 * Performs one HTTP request and reports the result in an HttpExchange instead of throwing. Targets
 * that loopback_target recognises go to the loopback client; the rest go through libcurl, whose
 * callbacks gather headers and body by way of a Collector. Redirects are not followed and an HTTP
 * error status is still a success here. Failures are split into Send, where no complete answer
 * head arrived, and Read, where the body broke off or grew too large.
 */
#include "net/auth/http_client.hpp"

#include "net/auth/text.hpp"

#include "net/auth/curl_library.hpp"
#include "net/auth/loopback_http.hpp"

#include <atomic>
#include <memory>

namespace auth {

namespace {

// State shared by the two curl callbacks during one transfer. The flags let http_exchange tell
// afterwards why curl stopped.
struct Collector {
    HttpExchange* out = nullptr;
    std::size_t limit = 0;
    bool headers_done = false;
    bool over_limit = false;
};

// Called by curl once per header line. It returns the full size even for lines it ignores, because
// any other count would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: interim (1xx) answers leave headers that must not count.
        c->out->headers.clear();
        // After a 100 followed by a 200, only the end of the second header block may mark the
        // answer as started.
        c->headers_done = false;
        return size * count;
    }
    if (line.empty()) {
        c->headers_done = true;
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string_view value = line.substr(colon + 1);
    // Blanks around the value are not part of it: "Location:  /a " is stored as "/a".
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    c->out->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    std::size_t n = size * count;
    // A body of exactly the limit passes. With a limit of 10 and 8 bytes held, a chunk of 3 is
    // dropped whole and the transfer ends.
    if (c->out->body.size() + n > c->limit) {
        c->over_limit = true;
        return 0;  // makes curl stop with a write error
    }
    c->out->body.append(data, n);
    return n;
}

// A lone number that guards no other data, so relaxed loads and stores are enough.
std::atomic<long> g_daemon_client_timeout_ms{kHttpTimeoutMs};

bool is_connect_failure(CURLcode code, long os_errno) {
    if (code == CURLE_COULDNT_CONNECT) return true;
    return os_errno == ECONNREFUSED || os_errno == EHOSTUNREACH || os_errno == ENETUNREACH ||
           os_errno == EADDRNOTAVAIL;
}

}  // namespace

long daemon_client_timeout_ms() {
    return g_daemon_client_timeout_ms.load(std::memory_order_relaxed);
}

void set_daemon_client_timeout_ms(long timeout_ms) {
    g_daemon_client_timeout_ms.store(timeout_ms, std::memory_order_relaxed);
}

HttpExchange http_exchange(const HttpRequest& request) {
    if (auto target = loopback_target(request.url, request.ipv4_only))
        return loopback_exchange(request, *target);
    HttpExchange out;
    const CurlLibrary* lib = curl_library();
    if (lib == nullptr) {
        out.failure = HttpExchange::Failure::Send;
        out.error = kNoHttpClient;
        return out;
    }
    // The handle is released on every return path through the cleanup function from the loaded
    // table.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easy_init(), lib->easy_cleanup);
    if (!curl) {
        out.failure = HttpExchange::Failure::Send;
        out.error = "could not create an HTTP handle";
        return out;
    }
    CURL* h = curl.get();
    Collector collector{&out, request.body_limit};
    char errbuf[CURL_ERROR_SIZE] = {};

    lib->easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
    lib->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     request.timeout_ms.value_or(daemon_client_timeout_ms()));
    lib->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The wildcard turns proxies off for all hosts, including any set through environment
    // variables.
    lib->easy_setopt(h, CURLOPT_NOPROXY, "*");
    lib->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    lib->easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    lib->easy_setopt(h, CURLOPT_HEADERDATA, &collector);
    lib->easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    lib->easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    if (request.ipv4_only) lib->easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        list = lib->slist_append(list, fill("{}: {}", name, value).c_str());
    }
    // Keep curl from adding headers of its own that the daemon contract does not know.
    list = lib->slist_append(list, "Expect:");
    // curl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, lib->slist_free_all);
    lib->easy_setopt(h, CURLOPT_HTTPHEADER, list);

    if (request.post) {
        lib->easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets a body contain zero bytes, and an empty one is sent with length
        // 0.
        lib->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // curl keeps only the pointer; the request must stay unchanged until easy_perform returns.
        lib->easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        lib->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    CURLcode code = lib->easy_perform(h);
    long status = 0;
    // Stays 0 when no status line was received, which the failure branches below rely on.
    lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<std::uint16_t>(status);
    if (code == CURLE_OK) return out;

    std::string text = errbuf[0] ? std::string(errbuf) : std::string(lib->easy_strerror(code));
    // Checked first, because curl itself reports only a write error here and the headers are
    // complete too.
    if (collector.over_limit) {
        out.failure = HttpExchange::Failure::Read;
        out.error = fill("answer body exceeds {} bytes", request.body_limit);
    } else if (collector.headers_done && status != 0) {
        // The status and headers are kept, so send_with can still capture cookies from an answer
        // whose body failed.
        out.failure = HttpExchange::Failure::Read;
        out.error = text;
    } else {
        long os_errno = 0;
        lib->easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        out.failure = HttpExchange::Failure::Send;
        out.connect_failed = is_connect_failure(code, os_errno);
        out.error = text;
        // Drops headers of an incomplete answer, so a failed send carries none.
        out.headers.clear();
    }
    return out;
}

}  // namespace auth
