/*
 * Gives the daemon tests short calls for files and HTTP. A request helper makes a client for the
 * daemon's port, sends, and turns the result into an Answer, which the header, cookie and boot
 * record helpers then read. Failures come back as plain values, such as status -1 or a null body,
 * so a test can compare them directly.
 */
#pragma once

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "encoding.hpp"
#include "support/dev_daemon.hpp"

namespace kel::testing {

// Replaces the content of an existing file. The stream is a temporary that closes at the end of
// the statement, so the bytes can be read back as soon as this returns.
inline void put(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Answer {
    // Stays -1 when no response arrived, which equals no HTTP status.
    int status = -1;
    Json body;
    std::string raw;
    httplib::Headers headers;
};

inline Answer to_answer(const httplib::Result& result) {
    Answer a;
    if (!result) return a;
    a.status = result->status;
    a.raw = result->body;
    a.headers = result->headers;
    // A body that is not JSON leaves the parsed one null; the raw text is kept either way.
    auto parsed = parse_json(result->body);
    if (parsed) a.body = std::move(*parsed);
    return a;
}

// The boot record a served page carries for its app; null when the page has none or it does not
// parse.
inline Json boot_payload(const std::string& html) {
    const std::string open = "<script id=\"__vop_boot__\" type=\"application/json\">";
    auto start = html.find(open);
    if (start == std::string::npos) return nullptr;
    start += open.size();
    auto end = html.find("</script>", start);
    return parse_json(html.substr(start, end - start)).value_or(Json());
}

// An absent header and an empty one both give an empty string.
inline std::string header_of(const Answer& a, const std::string& name) {
    auto it = a.headers.find(name);
    return it == a.headers.end() ? "" : it->second;
}

// Every value of a header, in order (Set-Cookie comes once per cookie).
inline std::vector<std::string> header_values(const Answer& a, const std::string& name) {
    std::vector<std::string> out;
    auto [begin, end] = a.headers.equal_range(name);
    for (auto it = begin; it != end; ++it) out.push_back(it->second);
    return out;
}

// The value the answer's Set-Cookie gives `name` (the text up to ";"), or none.
inline std::optional<std::string> set_cookie_value(const Answer& a, const std::string& name) {
    for (const auto& cookie : header_values(a, "Set-Cookie")) {
        // The equals sign is part of the match, so a cookie whose name merely begins with this one
        // is passed over.
        if (!cookie.starts_with(name + "=")) continue;
        // For the name "login" and the cookie "login=ab; Path=/" this takes 8 - 5 - 1 = 2
        // characters from position 6, "ab". Without a semicolon the count is huge and substr stops
        // at the end.
        return cookie.substr(name.size() + 1, cookie.find(';') - name.size() - 1);
    }
    return std::nullopt;
}

// Made anew for each request, so no connection or header carries over between calls. The read
// timeout makes a silent daemon end as status -1.
inline httplib::Client client_for(const test_support::DevDaemon& daemon) {
    httplib::Client client("127.0.0.1", daemon.port());
    client.set_read_timeout(std::chrono::seconds(20));
    return client;
}

// POST /api/hox/rpc with the given Host (default 127.0.0.1:port).
inline Answer rpc(const test_support::DevDaemon& daemon, const Json& body, httplib::Headers headers = {}) {
    auto client = client_for(daemon);
    return to_answer(client.Post("/api/hox/rpc", headers, dump_json(body), "application/json"));
}

inline Answer post(const test_support::DevDaemon& daemon, const std::string& path, const Json& body,
                   httplib::Headers headers = {}) {
    auto client = client_for(daemon);
    return to_answer(client.Post(path.c_str(), headers, dump_json(body), "application/json"));
}

inline httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

inline Answer get(const test_support::DevDaemon& daemon, const std::string& target, httplib::Headers headers = {}) {
    auto client = client_for(daemon);
    return to_answer(client.Get(target.c_str(), headers));
}

// The arguments the voice field sends the decide action when `text` has been dictated so far.
inline Json decide_args(const std::string& text = "send the report") {
    // Only the accumulated text varies. The keys under criteria are the answers the choice
    // question offers.
    return {{"state",
             {{"modality", "live-voice-dictation"},
              {"accumulatedText", text},
              {"language", "auto"},
              {"silenceMs", 900}}},
            {"questions",
             {{"utteranceAction",
               {{"type", "choice"},
                {"instructions", "Decide"},
                {"criteria", {{"send", "done"}, {"wait_more", "more"}, {"ignore", "noise"}}}}}}},
            {"fallback", "any"},
            {"domain", "ui.voice-live-listen"},
            {"recordTrace", false}};
}

}  // namespace kel::testing
