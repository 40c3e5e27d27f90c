/*
 * Turns an image address from a page into encoded picture bytes by testing its form in a fixed
 * order and passing it to the matching source: the local daemon, a public web server, the address
 * text itself, or folders beside an app. Daemon answers go through one helper, which passes on 2xx
 * bodies and turns the rest into a LoadFailure with the port. For a peer, the address is first
 * rewritten into a request path and then sent through the peer client. Nothing is kept between
 * calls.
 */
#include "net/hox/text_concat.hpp"
#include "net/hox/media_fetch.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>

#include "net/auth/daemon_request.hpp"
#include "net/auth/origin.hpp"
#include "net/hox/public_image_fetch.hpp"
#include "net/peer_app/peer_requests.hpp"
#include "runtime/base64.hpp"
#include "runtime/daemon_media.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/path_confinement.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"

namespace runtime {

namespace {

// Applies to files read from the app's folders; a larger file is skipped, not cut short.
constexpr std::uint64_t kMaxImageBytes = 25ull * 1024 * 1024;

// Tries the folders beside the app in order and returns the first file that yields bytes. Any
// problem only moves on to the next folder, so an empty result lets the caller ask the daemon
// instead.
std::optional<std::string> read_app_media(const std::filesystem::path& app_path, std::string_view rest) {
    namespace fs = std::filesystem;
    fs::path parent = app_path.parent_path();
    // A bare file name has no parent; going on would make the lookup depend on the working
    // directory.
    if (parent.empty()) return std::nullopt;
    for (const char* folder : {"content/media", "media", "public/media", ".web/public/media"}) {
        std::error_code ec;
        fs::path base = fs::canonical(parent / folder, ec);
        if (ec) continue;
        // Resolving links and ".." first lets the check below judge the real location: "../../x"
        // lands outside the base and is skipped, as does an absolute path, which replaces the base
        // when joined.
        fs::path file = fs::canonical(base / fs::path(std::string(rest)), ec);
        if (ec) continue;
        if (!is_same_or_below(file, base) || !fs::is_regular_file(file, ec)) continue;
        if (fs::file_size(file, ec) > kMaxImageBytes || ec) continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad() || bytes.empty()) continue;
        return bytes;
    }
    return std::nullopt;
}

// Why an address gave no picture when no answer says more, and who is to say so.
std::unexpected<LoadFailure> failed(std::string why, LoadFailure::Source source = LoadFailure::Source::Daemon) {
    return std::unexpected(LoadFailure{LoadFailure::Kind::Failed, std::move(why), 0, 0, source});
}

// The bytes a "data:" URL carries in Base64; a data URL not in Base64 carries no picture.
MediaBytes data_url_bytes(std::string_view url) {
    // Only the part before the first comma is searched for ";base64", so the same text inside the
    // payload does not count.
    auto comma = url.find(',');
    if (comma != std::string_view::npos && url.substr(0, comma).find(";base64") != std::string_view::npos) {
        if (auto bytes = base64_decode_lenient(url.substr(comma + 1)); bytes && !bytes->empty()) return std::move(*bytes);
    }
    return std::unexpected(LoadFailure{LoadFailure::Kind::NotAPicture, {}, 0, 0, LoadFailure::Source::DataUrl});
}

// The port is filled in here because the two failure builders see only the error text or the
// status and body.
MediaBytes answer_bytes(std::uint16_t port, const std::expected<auth::DaemonResponse, std::string>& answer) {
    if (!answer) {
        LoadFailure failure = load_failure_from_transport(answer.error());
        failure.port = port;
        return std::unexpected(std::move(failure));
    }
    if (answer->status < 200 || answer->status > 299) {
        LoadFailure failure = load_failure_from_http(answer->status, answer->body);
        failure.port = port;
        return std::unexpected(std::move(failure));
    }
    return answer->body;
}

// Sends at most four requests, so three redirects are followed and a fourth ends in failure. Each
// hop is sent the same way, as the package's page or as a plain request, and its target must again
// be a media path or a raw URL.
MediaBytes fetch_daemon_media(std::uint16_t port, std::optional<std::string_view> package, std::string path) {
    constexpr int kMaxRequests = 4;
    std::string origin = auth::login_origin(port);
    for (int request = 0; request < kMaxRequests; ++request) {
        auto answer = package ? auth::daemon_request_as_tinket_page(port, *package, auth::Method::Get, path,
                                                                    std::nullopt)
                              : auth::daemon_request_inner(port, auth::Method::Get, path, std::nullopt);
        // A 3xx without a Location also leaves here, and becomes a failure because it is not 2xx.
        if (!answer || answer->status < 300 || answer->status > 399 || !answer->location)
            return answer_bytes(port, answer);
        std::string_view next = trim_unicode_whitespace(*answer->location);
        // An absolute Location on this daemon is cut down to its path, the form the request calls
        // above take.
        if (next.starts_with(origin)) next.remove_prefix(origin.size());
        std::string_view bare = next.substr(0, next.find_first_of("?#"));
        if (!is_daemon_media_path(bare) && !is_safe_hox_raw_url(next))
            return failed("redirected to an address the program does not follow");
        // The copy is needed because the view points into the answer, which is gone by the next
        // round.
        path = std::string(next);
    }
    return failed("redirected too many times");
}

// Whether a query ("a=1&b") holds one of the keys (a piece's text before its "=").
bool query_has_key(std::string_view query, std::initializer_list<std::string_view> keys) {
    // Keys are compared whole and as written: in "path=x&sig=1" the keys are "path" and "sig", and
    // a piece without "=" is a key in full. An empty query gives one empty key.
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        std::string_view key = piece.substr(0, piece.find('='));
        if (std::ranges::find(keys, key) != keys.end()) return true;
        if (amp == std::string_view::npos) return false;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

// Sends one request; unlike fetch_daemon_media, a 3xx answer is a failure here.
MediaBytes fetch_daemon_bytes(std::uint16_t port, std::string_view path_with_query) {
    return answer_bytes(port, auth::daemon_request_inner(port, auth::Method::Get, path_with_query, std::nullopt));
}

MediaBytes fetch_media_image_bytes(std::uint16_t port, std::string_view raw_url,
                                   const std::optional<std::filesystem::path>& app_path) {
    std::string_view url = trim_unicode_whitespace(raw_url);
    if (url.empty()) return failed("", LoadFailure::Source::Address);
    if (is_safe_hox_raw_url(url)) return fetch_daemon_bytes(port, url);
    if (is_safe_public_https_url(url)) {
        // The public fetch gives no reason when it fails, so only the source is named.
        if (auto bytes = fetch_public_image_bytes(url)) return std::move(*bytes);
        return failed("", LoadFailure::Source::WebServer);
    }
    if (url.starts_with("data:image/")) return data_url_bytes(url);
    // Parsed without a port first, to recognise the form and give the app's folders their turn;
    // the second parse ties the address to this daemon's port.
    if (parse_local_tinket_daemon_media(url, std::nullopt)) {
        if (url.starts_with("/media/") && app_path) {
            // Drops the seven characters of "/media/" and any query or fragment:
            // "/media/a/b.png?v=2" leaves "a/b.png".
            std::string_view rest = url.substr(7);
            rest = rest.substr(0, rest.find_first_of("?#"));
            if (auto bytes = read_app_media(*app_path, rest)) return std::move(*bytes);
        }
        auto media = parse_local_tinket_daemon_media(url, port);
        if (!media) return failed("a media address of another daemon", LoadFailure::Source::Address);
        return fetch_daemon_media(port, media->tinket, std::string(media->path));
    }
    if (is_safe_hox_path(url)) {
        // Encoding keeps a "&" or "?" in a file name from splitting the query.
        return fetch_daemon_bytes(port, concat("/api/hox/raw?path=", photos::encode_uri_component(url), "&thumb=1"));
    }
    return failed("", LoadFailure::Source::Address);
}

std::optional<std::string> peer_media_request_path(const PeerTarget& peer, std::string_view raw_url) {
    std::string_view url = trim_unicode_whitespace(raw_url);
    // The fragment goes first, since a parameter appended after "#" would become part of it.
    url = url.substr(0, url.find('#'));
    std::string package = photos::encode_uri_component(peer.tinket);
    if (is_safe_hox_raw_url(url)) {
        std::string_view query = url.substr(std::string_view("/api/hox/raw?").size());
        // A URL that already carries one of these keys is sent unchanged, so no second scope is
        // added.
        if (query_has_key(query, {"signature", "tinket", "sig", "exp"})) return std::string(url);
        if (url.size() == std::string_view("/api/hox/raw?").size()) return concat("/api/hox/raw?tinket=", package);
        return concat(url, "&tinket=", package);
    }
    if (auto media = parse_local_tinket_daemon_media(url, std::nullopt)) {
        auto q = media->path.find('?');
        bool scoped = q != std::string_view::npos && query_has_key(media->path.substr(q + 1), {"tinket"});
        if (!media->tinket || scoped) return std::string(media->path);
        char joiner = q == std::string_view::npos ? '?' : '&';
        // The scope added here is the package named by the media address, not the peer's own.
        return concat(media->path, joiner, "tinket=", photos::encode_uri_component(*media->tinket));
    }
    // Refuses ".." anywhere in the path, even inside a name such as "a..b.png".
    if (is_safe_hox_path(url) && url.find("..") == std::string_view::npos) {
        return concat("/api/hox/raw?path=", photos::encode_uri_component(url), "&thumb=1&tinket=", package);
    }
    return std::nullopt;
}

MediaBytes fetch_peer_media_image_bytes(const PeerTarget& peer, std::string_view url) {
    std::string_view trimmed = trim_unicode_whitespace(url);
    auto path = peer_media_request_path(peer, trimmed);
    // A public https address is fetched directly from this machine, even if a peer path was also
    // found. An address that fits neither case yields nothing and is reported below as a failure
    // of the peer.
    auto bytes = is_safe_public_https_url(trimmed) ? fetch_public_image_bytes(trimmed)
                 : path                            ? peer_app::peer_get_bytes(peer, *path)
                                                   : std::nullopt;
    if (bytes) return std::move(*bytes);
    return failed("", is_safe_public_https_url(trimmed) ? LoadFailure::Source::WebServer : LoadFailure::Source::Peer);
}

}  // namespace runtime
