#pragma once

#include <httplib.h>

#include "hox_rpc.hpp"

namespace kel {

inline void send_reply(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(dump_json(reply.body), "application/json");
}

// `{"ok":false,"error":{"message":M,"code":C}}` with a status.
inline Reply plain_failure(int status, const std::string& code, const std::string& message) {
    return Reply{status, Json{{"ok", false}, {"error", {{"message", message}, {"code", code}}}}};
}

}  // namespace kel
