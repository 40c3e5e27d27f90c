#pragma once

#include <httplib.h>

#include "hox_paths.hpp"

namespace kel {

// `GET /api/hox/raw?path=P[&thumb=1][&tinket=T]`: the file's bytes with a type by extension;
// `thumb=1` prefers `<dir>/.thumbs/<name>` when it exists.
void serve_raw_file(const HoxTree& tree, const httplib::Request& req, httplib::Response& res);

}  // namespace kel
