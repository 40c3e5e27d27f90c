#pragma once

#include <httplib.h>

#include "daemon_context.hpp"
#include "hox_rpc.hpp"

namespace kel {

// `POST /api/hox/upload`: multipart fields sessionId, sessionToken?, targetDir, then file/relPath
// pairs, read from `body` part by part: each file goes to a temporary file as it arrives, so an
// upload never sits in memory. Files never overwrite: a taken name becomes `<stem>-<n><ext>`.
// `own_app`: the app of the request's package Host, whose own code the upload may change.
Reply handle_upload(DaemonContext& daemon, const httplib::Request& req, const httplib::ContentReader& body,
                    const std::string& own_app = "");

// Segments of 1–255 bytes, not "." or "..", no backslash or control character.
bool is_valid_rel_path(std::string_view rel_path);

}  // namespace kel
