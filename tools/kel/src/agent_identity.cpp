/*
 * Creates or keeps the local agent's record for the channel chat and reports the result on the
 * command line. run_channel_command parses the options, and connect_agent then reads the whole
 * identity file, changes at most one agent's record in memory and writes the whole document back.
 * Reading comes first because an unreadable or foreign file must stop the command before anything
 * is replaced. Errors travel up as strings and become an exit status just in run_channel_command.
 */
#include "agent_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli.hpp"
#include "encoding.hpp"
#include "hox_rpc.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConnectUsage = "usage: kel-linux-x64 channel connect [--port N] [--agent NAME] [--json]\n";
constexpr uint16_t kDefaultChatPort = 4995;

bool is_agent_name(std::string_view name) {
    return !name.empty() && name.size() <= 64 &&
           std::ranges::all_of(name, [](char c) { return std::isalnum(uint8_t(c)) || c == '-' || c == '_'; });
}

struct ConnectOptions {
    uint16_t port = kDefaultChatPort;
    std::string agent = "zududoduzur-desktop";
    bool json = false;
};

// Later sources win: built-in defaults, then the environment, then the options from left to right.
// A port in the environment that is 0 or does not parse is passed over, but the same value after
// --port is an error.
std::expected<ConnectOptions, std::string> parse_connect(const std::vector<std::string>& args) {
    ConnectOptions o;
    if (auto port = parse_port(env_or("KEL_CHAT_PORT", "")); port && *port != 0) o.port = *port;
    o.agent = env_or("KEL_CHANNEL_AGENT_ID", o.agent);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last fails the i + 1 test below and is reported
        // as unknown.
        if (a == "--json") {
            o.json = true;
        } else if ((a == "--port" || a == "--agent") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--agent") {
                o.agent = v;
            } else if (auto port = parse_port(v); port && *port != 0) {
                o.port = *port;
            } else {
                return std::unexpected("option --port needs a port from 1 to 65535, got \"" + v + "\"");
            }
        } else {
            return std::unexpected("unknown option \"" + a + "\"");
        }
    }
    // Checked once at the end, so a name from the environment meets the same rule as one from
    // --agent.
    if (!is_agent_name(o.agent)) return std::unexpected("agent name \"" + o.agent + "\" is not 1 to 64 of [A-Za-z0-9_-]");
    return o;
}

// The file as it stands: nothing when absent, an error when it cannot be read as a JSON object
// (it is then left alone, so no one's records are lost).
std::expected<std::optional<Json>, std::string> read_identity_file(const fs::path& file) {
    struct stat st{};
    // lstat looks at the link itself, so a symbolic link is refused below as not a regular file,
    // even if it leads to a good record.
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::optional<Json>();
        return std::unexpected("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(file.string() + " is not a regular file");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_json(text.str());
    // An object without "agents" passes, and connect_agent adds the member. An "agents" member of
    // another type is refused, because the code that follows indexes it by name.
    if (!parsed || !parsed->is_object() || (parsed->contains("agents") && !(*parsed)["agents"].is_object()))
        return std::unexpected(file.string() + " is not an agent identity record; move it away to connect afresh");
    return std::optional<Json>(std::move(*parsed));
}

// Written beside the old file and moved over it, owner-only, so a reader never sees half a file.
std::expected<void, std::string> write_identity_file(const fs::path& file, const Json& identity) {
    std::error_code ec;
    // The error code is not looked at here: if the directory is still absent, the open below fails
    // and gives the reason.
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
    // O_EXCL insists on a new file, so a leftover with the same process id in its name makes this
    // fail instead of being reused. Mode 0600 applies from creation, so the key is not readable by
    // other users even for a moment.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("cannot write " + temp.string() + ": " + std::strerror(errno));
    // The data is flushed before the rename, so that after a crash the final name does not point
    // to contents that never reached the disk.
    const bool written = write_all(fd, identity.dump(2) + "\n") && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        // Copied before unlink, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + file.string() + ": " + why);
    }
    return {};
}

}  // namespace

fs::path agent_identity_file() { return fs::path(env_or("HOME", "/nonexistent")) / ".kel" / "agent-identity.json"; }

std::expected<ConnectOutcome, std::string> connect_agent(const fs::path& file, const std::string& agent, uint16_t port) {
    auto existing = read_identity_file(file);
    if (!existing) return std::unexpected(existing.error());
    Json identity = existing->value_or(Json::object());
    if (!identity.contains("agents")) identity["agents"] = Json::object();
    const std::string hub = "http://127.0.0.1:" + std::to_string(port);
    // A reference into identity, so the edits below are part of the document that gets written.
    Json& agents = identity["agents"];
    // A record fits when its id, a non-empty key and the hub address all agree; then nothing is
    // written. A record made for port 4995 does not fit a call with port 5000, so it gets a new
    // key and address.
    if (agents.contains(agent)) {
        const Json& record = agents[agent];
        if (record.is_object() && record.value("id", Json()) == agent && record.value("agentKey", Json()).is_string() &&
            !record["agentKey"].get<std::string>().empty() && record.value("hubUrl", Json()) == hub)
            return ConnectOutcome{agent, hub, false};
    }
    // Starts from the agent's old record, so members not touched below survive.
    Json record = agents.contains(agent) && agents[agent].is_object() ? agents[agent] : Json::object();
    record["id"] = agent;
    record["agentKey"] = random_token();
    record["hubUrl"] = hub;
    record.erase("assignedId");
    record.erase("autoJoin");
    // An existing channel list is kept even when it is empty; the defaults are for records that
    // have none.
    if (!record.contains("channels")) record["channels"] = Json::array({"KelDesktop", "Kel", "factory", "kel-agent-research"});
    agents[agent] = std::move(record);
    if (auto written = write_identity_file(file, identity); !written) return std::unexpected(written.error());
    return ConnectOutcome{agent, hub, true};
}

// Returns 2 for a wrong command line, 1 when the record cannot be read or written, and 0
// otherwise.
int run_channel_command(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "connect") {
        std::cerr << kConnectUsage;
        return 2;
    }
    auto options = parse_connect(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!options) {
        std::cerr << "kel-linux-x64: " << options.error() << "\n" << kConnectUsage;
        return 2;
    }
    const fs::path file = agent_identity_file();
    auto outcome = connect_agent(file, options->agent, options->port);
    if (!outcome) {
        // With --json a failure is reported twice, as an object on stdout for programs and as text
        // on stderr. Usage errors return earlier and give text alone.
        if (options->json) std::cout << dump_json(Json{{"ok", false}, {"error", outcome.error()}}) << "\n";
        std::cerr << "kel-linux-x64: " << outcome.error() << "\n";
        return 1;
    }
    // The key stays in the file; it is a credential.
    if (options->json) {
        std::cout << dump_json(Json{{"ok", true},
                                    {"agentId", outcome->agent},
                                    {"hubUrl", outcome->hub},
                                    {"created", outcome->created},
                                    {"file", file.string()}})
                  << "\n";
    } else {
        std::cout << (outcome->created ? "Connected agent " : "Agent ") << outcome->agent
                  << (outcome->created ? " to channel chat at " : " was already connected to channel chat at ")
                  << outcome->hub << " (" << file.string() << ")\n";
    }
    return 0;
}

}  // namespace kel
