/*
 * Answers the image routes from the fixture folder when a matching file exists, and otherwise with
 * an SVG drawn on the spot. Each handler turns its URL into a key, a relative path such as
 * `tinket/logo` or `user/avatar/owner.png`, and hands it to serve_media, which looks for a file
 * and falls back to the drawing. Free-form names from the URL are checked first, because the
 * lookup joins the key to a folder path as it stands. The handlers hold the daemon by reference,
 * so it must outlive the routes.
 */
#include "media.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "http_reply.hpp"

namespace kel {

namespace fs = std::filesystem;

bool is_media_name(std::string_view name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
    // With no separator in the set and the dot names refused above, an accepted name is a single
    // path component on POSIX.
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
               c == '_' || c == '-';
    });
}

namespace {

// A plain square with the key's initial, so every media URL draws something.
std::string generated_svg(const std::string& key) {
    char initial = 'K';
    // Walking back from the end to the last slash and overwriting each time leaves the first
    // letter or digit of the last part: `user/avatar/owner.png` gives O. With none, as in `--`,
    // the K stays. Either way the character needs no escaping in the SVG.
    for (auto it = key.rbegin(); it != key.rend() && *it != '/'; ++it)
        if (std::isalnum(uint8_t(*it))) initial = char(std::toupper(uint8_t(*it)));
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">") +
           "<rect width=\"64\" height=\"64\" rx=\"12\" fill=\"#4a6cf7\"/>" +
           "<text x=\"32\" y=\"42\" font-size=\"28\" text-anchor=\"middle\" fill=\"#fff\" font-family=\"sans-serif\">" +
           initial + "</text></svg>";
}

// `<fixtures>/media/<key>` exactly, else the first file whose stem is the key's last part.
std::optional<fs::path> media_file(const DaemonContext& daemon, const std::string& key) {
    fs::path wanted = daemon.fixtures / "media" / key;
    std::error_code ec;
    if (fs::is_regular_file(wanted, ec)) return wanted;
    std::vector<fs::path> matches;
    // Only the key's own folder is scanned, not those below it. `tinket/logo` finds
    // `tinket/logo.png`, whose stem is `logo`. A missing folder sets ec, which ends the loop with
    // no match.
    for (fs::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().stem() == wanted.filename()) matches.push_back(it->path());
    // Directory order is unspecified; sorting makes `logo.png` win over `logo.svg` on every run.
    std::ranges::sort(matches);
    if (matches.empty()) return std::nullopt;
    return matches.front();
}

void serve_media(DaemonContext& daemon, const std::string& key, httplib::Response& res) {
    if (auto file = media_file(daemon, key)) {
        std::ifstream in(*file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        res.set_content(buffer.str(), mime_type_for(*file).c_str());
        return;
    }
    res.set_content(generated_svg(key), "image/svg+xml");
}

bool has_media_extension(const std::string& name) {
    // A leading dot starts a file name, not an extension, so a bare `.png` is refused while
    // `a.PNG` passes.
    std::string ext = fs::path(name).extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".svg" || ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp" || ext == ".gif";
}

}  // namespace

// Media are the daemon's fixture images, or initials drawn for a name: the sign-in page shows them
// before anyone signs in, and none is of the owner's files.
constexpr Gate kMediaGate = public_because("fixture images and drawn initials, shown before sign-in; none of the owner's files");

void install_media_routes(RouteTable& routes, DaemonContext& daemon) {
    routes.get(R"(/media/([^/]+))", kMediaGate, [&daemon](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        if (!is_media_name(name) || !has_media_extension(name))
            return send_reply(res, plain_failure(404, "NOT_FOUND", "no such media"));
        serve_media(daemon, name, res);
    }).with_example("/media/logo.svg");
    routes.get(R"(/\.well-known/service/tinket/(og|logo|favicon|logo-rect))", kMediaGate,
               [&daemon](const httplib::Request& req, httplib::Response& res) {
                   const std::string kind = req.matches[1];
                   if (kind == "logo" && daemon.script.value({"media", "redirectLogo"}) == true) {
                       res.set_redirect("/media/logo.svg", 302);
                       return;
                   }
                   serve_media(daemon, "tinket/" + kind, res);
               })
        .with_example("/.well-known/service/tinket/logo");
    routes.get(R"(/\.well-known/service/(tinket/logo-preview|user/avatar)/([^/]+))", kMediaGate,
               [&daemon](const httplib::Request& req, httplib::Response& res) {
                   // The first group can only be one of the two literals in the pattern, so this
                   // second one is the part to check.
                   const std::string name = req.matches[2];
                   if (!is_media_name(name)) return send_reply(res, plain_failure(404, "NOT_FOUND", "no such media"));
                   serve_media(daemon, std::string(req.matches[1]) + "/" + name, res);
               })
        .with_example("/.well-known/service/user/avatar/owner.png");
}

}  // namespace kel
