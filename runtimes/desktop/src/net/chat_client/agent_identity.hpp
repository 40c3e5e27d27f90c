#pragma once

// The local agent identity: the record of the per-user agent identity file ("~/.kel/
// agent-identity.json") that fits the daemon in use. The application only reads the file; it is
// read afresh on every call.

#include <cstdint>
#include <optional>

#include "net/chat_client/channel_chat.hpp"

namespace core {
class JsonObject;
}

namespace chat {

// The first fitting record by preference (`KEL_CHANNEL_AGENT_ID`, else "zududoduzur-desktop",
// then "zududoduzur-inspector", then the rest by name); none when it lacks an id or a key, or
// when nothing fits. Every problem gives none, silently.
std::optional<LocalChatIdentity> load_local_chat_identity_for_port(std::uint16_t port);

// Whether an agent record may be used with the daemon on `port`.
bool is_destination_compatible_record(const core::JsonObject& record, std::uint16_t port);

}  // namespace chat
