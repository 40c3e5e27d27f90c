#pragma once

#include <string_view>

#include <httplib.h>

#include "hox_paths.hpp"

namespace kel {

// `GET /api/hox/raw?path=P[&thumb=1][&tinket=T]`: the file's bytes with a type by extension;
// `thumb=1` prefers `<dir>/.thumbs/<name>` when it exists.
// Every answer carries `X-Content-Type-Options: nosniff`; types a browser runs as a document or
// script also carry `Content-Security-Policy: sandbox allow-scripts`.
void serve_raw_file(const HoxTree& tree, const httplib::Request& req, httplib::Response& res);

bool runs_as_document(std::string_view type);
void add_raw_file_guards(httplib::Response& res, std::string_view type);

}  // namespace kel
