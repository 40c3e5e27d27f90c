#pragma once

// Recognising media that the local daemon serves: package logos and previews, user avatars
// and a package's "/media/" images.

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// Whether the path (the text before any "?" or "#") is one of the daemon's media shapes:
// "/.well-known/service/tinket/" followed by "og", "logo", "favicon", "logo-rect" or
// "logo-preview/" and a name; "/.well-known/service/user/avatar/" and a name; "/media/" and an
// image name (.svg, .png, .jpg, .jpeg, .webp, .gif, any case). A name is 1 to 200 characters of
// ASCII letters, digits, "-", ".", ":" and "_", and neither "." nor "..".
bool is_daemon_media_path(std::string_view path);

// Local package media: the package named by the URL's host (none for a bare path) and the
// daemon media path with its query. Both are views into the URL passed in.
struct LocalDaemonMedia {
    std::optional<std::string_view> tinket;
    std::string_view path;
};

// Recognises a bare daemon media path, or "http://{package}.localhost[:port]/{media path}"
// where the package is a lower-case DNS label beginning with a letter. With an expected port
// other than 0, a URL that names another port is not recognised. Mesh peer hosts never count.
std::optional<LocalDaemonMedia> parse_local_tinket_daemon_media(
    std::string_view url, std::optional<std::uint16_t> expected_port);

}  // namespace runtime
