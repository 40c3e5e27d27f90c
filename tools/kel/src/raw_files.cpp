/*
 * Answers a request for one file of a tree: the path is resolved, perhaps swapped for its
 * thumbnail, checked, read whole into memory and sent with headers that restrict what a browser
 * does with it. Each failed check sends its error reply and returns at once.
 */
#include "raw_files.hpp"

#include <fstream>
#include <sstream>

#include "http_reply.hpp"

namespace kel {

namespace fs = std::filesystem;

void serve_raw_file(const HoxTree& tree, const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("path")) return send_reply(res, error_reply(bad_request("path is missing")));
    const std::string hox_path = req.get_param_value("path");
    const std::string tinket = req.get_param_value("tinket");
    auto file = resolve_hox_path(tree, hox_path, tinket);
    if (!file) return send_reply(res, error_reply(file.error()));
    fs::path chosen = *file;
    if (req.get_param_value("thumb") == "1") {
        // "a/b.png" splits into "a/" and "b.png", giving "a/.thumbs/b.png". Without a slash, npos
        // + 1 wraps to 0, so the directory is empty and the name is the whole path.
        std::string dir = hox_path.substr(0, hox_path.rfind('/') + 1);
        std::string name = hox_path.substr(hox_path.rfind('/') + 1);
        if (!name.empty()) {
            auto thumb = resolve_hox_path(tree, dir + ".thumbs/" + name, tinket);
            std::error_code ec;
            // A thumbnail that is missing or not a regular file is no error: the original is
            // served instead.
            if (thumb && fs::is_regular_file(fs::symlink_status(*thumb, ec))) chosen = *thumb;
        }
    }
    std::error_code ec;
    // The status is that of the entry itself, so a symbolic link left as the last component is
    // refused as not a file.
    auto status = fs::symlink_status(chosen, ec);
    if (ec || !fs::exists(status)) return send_reply(res, error_reply(not_found("path " + hox_path + " not found")));
    if (!fs::is_regular_file(status)) return send_reply(res, error_reply(bad_request("path " + hox_path + " is not a file")));
    // The size is checked before reading because the whole content is then held in memory.
    if (fs::file_size(chosen, ec) > kMaxReadBytes) return send_reply(res, error_reply(bad_request("file is larger than 32 MiB")));
    std::ifstream in(chosen, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string type = mime_type_for(chosen);
    res.status = 200;
    res.set_content(buffer.str(), type.c_str());
    add_raw_file_guards(res, type);
}

// Matching "xml" anywhere covers types such as image/svg+xml, and the prefix test lets "text/html;
// charset=utf-8" through. The comparison is case-sensitive.
bool runs_as_document(std::string_view type) {
    return type.starts_with("text/html") || type.find("xml") != std::string_view::npos ||
           type.find("javascript") != std::string_view::npos ||
           type.find("ecmascript") != std::string_view::npos;
}

void add_raw_file_guards(httplib::Response& res, std::string_view type) {
    // Workspace files are not the daemon's own pages: the type stands as sent, and anything a
    // browser would run (HTML, SVG, XML, script) runs in an opaque origin, whose requests the
    // Origin check refuses.
    res.set_header("X-Content-Type-Options", "nosniff");
    // Scripts still run; it is the absence of allow-same-origin that makes the origin opaque.
    if (runs_as_document(type)) res.set_header("Content-Security-Policy", "sandbox allow-scripts");
}

}  // namespace kel
