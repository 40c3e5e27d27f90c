#pragma once

// Every file-service call is one JSON object posted to "/api/hox/rpc"; the scope decides under
// which identity it goes: as a package's page, as a joined daemon page's session, or to a peer.

#include "core/json.hpp"
#include "runtime/rpc_scope.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace daemon_page {

std::expected<core::JsonValue, std::string> scoped_hox_rpc(std::uint16_t port, const RpcScope& scope,
                                                           core::JsonValue body);

}  // namespace daemon_page
