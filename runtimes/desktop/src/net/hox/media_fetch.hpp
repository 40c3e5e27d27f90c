#pragma once

// The encoded bytes of an image named by a page: daemon raw URLs, bare HOX paths, a package's
// daemon media (or the app's own media files), public https images, and the same kinds on a
// mesh peer. Decoding lives with the UI toolkit; a failure says why, as a page shows it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/load_failure.hpp"
#include "runtime/peer_target.hpp"

namespace runtime {

// The bytes of a picture, or why there are none.
using MediaBytes = std::expected<std::string, LoadFailure>;

// A GET through the daemon client; the body for a 2xx answer only.
MediaBytes fetch_daemon_bytes(std::uint16_t port, std::string_view path_with_query);

// Every rule of a local page's image URL but site-reader media, in order: daemon raw URL,
// public image, a Base64 "data:image/" URL, local package media (app media folders first for a
// bare "/media/" path), bare HOX path. A failure names its source.
MediaBytes fetch_media_image_bytes(std::uint16_t port, std::string_view url,
                                  const std::optional<std::filesystem::path>& app_path);

// The same kinds of URL as a mesh peer serves them: the request path sent to the peer (with the
// peer's package added where the URL does not sign or scope itself), or nothing.
std::optional<std::string> peer_media_request_path(const PeerTarget& peer, std::string_view url);
MediaBytes fetch_peer_media_image_bytes(const PeerTarget& peer, std::string_view url);

}  // namespace runtime
