#pragma once

// `channel connect`: the local agent identity the program's channel chat acts under, kept in
// `$HOME/.kel/agent-identity.json` (owner-only) as `{"agents":{NAME:{"id","agentKey","hubUrl",
// "channels"}}}`; the daemon checks agent posts against the same file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kel {

struct ConnectOutcome {
    std::string agent;
    std::string hub;
    bool created = false;  // false: a fitting record was already there and is kept as it was
};

std::filesystem::path agent_identity_file();

// Makes sure the file holds a record for `agent` on the chat hub at `port`: a fitting record is
// kept, another agent's records are kept, and the agent's record for another hub gets a new key
// for this one. A file that is not such a record is refused and left as it is.
std::expected<ConnectOutcome, std::string> connect_agent(const std::filesystem::path& file, const std::string& agent,
                                                         uint16_t port);

// `channel connect [--port N] [--agent NAME] [--json]`; the port defaults to `KEL_CHAT_PORT`, else
// 4995, the agent to `KEL_CHANNEL_AGENT_ID`, else the desktop's own. Returns the exit status.
int run_channel_command(const std::vector<std::string>& args);

}  // namespace kel
