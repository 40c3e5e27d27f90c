#pragma once

#include <httplib.h>

#include "hox_rpc.hpp"

namespace kel {

// Headers go out, then the connection closes without a body: the client sees a failed read.
inline void drop_connection(httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
}

inline void send_reply(httplib::Response& res, const Reply& reply) {
    if (reply.drop) return drop_connection(res);
    res.status = reply.status;
    res.set_content(dump_json(reply.body), "application/json");
}

// `{"ok":false,"error":{"message":M,"code":C}}` with a status.
inline Reply plain_failure(int status, const std::string& code, const std::string& message) {
    return Reply{status, Json{{"ok", false}, {"error", {{"message", message}, {"code", code}}}}};
}

}  // namespace kel
