/*
 * Serves the post and read-messages actions of chat channels, each channel being a file of one
 * JSON object per line. run_chat_action picks the channel and action from the path; posting
 * appends to the file and reading returns its tail. On channels named "agent-…" a post also stores
 * a scripted or default answer straight away, and readers see it only once its due time has
 * passed. File access runs under the daemon's `chat_mutex`, which keeps sequence numbers in step
 * with file order.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include "exec_actions.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxMessageBytes = 64 * 1024;
constexpr int64_t kDefaultReadLimit = 50;
constexpr int64_t kMaxReadLimit = 1000;

// The slug becomes a file name, so '/' and '.' must stay out of the accepted set; otherwise a path
// could name a file outside the chat directory.
bool is_slug(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    return std::ranges::all_of(s, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

struct ChatTarget {
    std::string slug;
    std::string action;  // "post" or "read-messages"
};

// "/tinkets/channel-chat/io/main/{slug}/.actions/<a>" or "/channels/{slug}/.actions/<a>".
std::optional<ChatTarget> chat_target(std::string_view path) {
    for (std::string_view prefix : {"/tinkets/channel-chat/io/main/", "/channels/"}) {
        if (!path.starts_with(prefix)) continue;
        auto rest = path.substr(prefix.size());
        for (std::string_view action : {"post", "read-messages"}) {
            std::string suffix = "/.actions/" + std::string(action);
            // For "/channels/general/.actions/post" the rest is "general/.actions/post", 21
            // characters; taking off the 14 of the suffix leaves "general". A slug that fails the
            // check makes the path no chat path at all.
            if (rest.ends_with(suffix) && is_slug(rest.substr(0, rest.size() - suffix.size())))
                return ChatTarget{std::string(rest.substr(0, rest.size() - suffix.size())), std::string(action)};
        }
    }
    return std::nullopt;
}

fs::path channel_file(const fs::path& chat_dir, const std::string& slug) {
    return chat_dir / (slug + ".jsonl");
}

// A channel without a file reads as empty. Lines that are not JSON objects are skipped and so do
// not count towards the next sequence number.
std::vector<Json> load_messages(const fs::path& file) {
    std::vector<Json> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto parsed = parse_json(line);
        if (parsed && parsed->is_object()) out.push_back(std::move(*parsed));
    }
    return out;
}

// The agent's key from the user's agent identity file, then from the script's `chat.agents`
// (an id → key object, or records with `id` and `agentKey`).
bool agent_key_matches(DaemonContext& daemon, const std::string& agent_id, const std::string& key) {
    // In the short form the member name is the agent id and its value the key; in the record form
    // the member name is ignored and `id` decides. Anything but an object, including the null used
    // when a setting is absent, matches nothing.
    auto record_matches = [&](const Json& records) {
        if (!records.is_object()) return false;
        for (const auto& [name, record] : records.items()) {
            if (record.is_string() && name == agent_id && constant_time_equal(record.get<std::string>(), key))
                return true;
            if (record.is_object() && record.value("id", Json()) == agent_id && record.value("agentKey", Json()).is_string() &&
                constant_time_equal(record["agentKey"].get<std::string>(), key))
                return true;
        }
        return false;
    };
    if (auto identity = read_json_file(fs::path(env_or("HOME", "/nonexistent")) / ".kel" / "agent-identity.json");
        identity && identity->is_object() && record_matches(identity->value("agents", Json())))
        return true;
    return record_matches(daemon.script.value({"chat", "agents"}));
}

// Wall clock rather than a steady one, because due times are stored in the file and must still
// mean the same after a restart.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the stand-in agent says to a question when no script tells it: the same sentence for every
// question, so tests and people can tell what to expect.
std::string default_agent_answer(std::string_view question) {
    // A question asked from a page starts with its "[context: …]" line.
    if (question.starts_with("[context: ")) {
        auto end = question.find('\n');
        // A context line with no newline after it leaves an empty question.
        question = end == std::string_view::npos ? std::string_view() : question.substr(end + 1);
    }
    return "This is the development daemon's stand-in agent, which answers every question alike. "
           "You asked: \u201c" + std::string(question) + "\u201d";
}

// The answer the agent of an agent channel ("agent-{id}") gives to the question just stored as
// `seq`, by the script's `ai.agent` ({reply, delayMs, drop}, one `sequence` element per question
// over them, a text standing for `reply`); none when the script drops it.
std::optional<Json> agent_answer(DaemonContext& daemon, const std::string& slug, uint64_t seq,
                                 std::string_view question) {
    Json step = daemon.script.value({"ai", "agent"});
    if (!step.is_object()) step = Json::object();
    if (auto next = daemon.script.next_in_sequence({"ai", "agent", "sequence"})) {
        // An object overrides only the members it names, and a null in it removes one, so
        // `delayMs` set beside the sequence still applies to elements that do not mention it.
        if (next->is_object())
            step.merge_patch(*next);
        else
            step["reply"] = *next;
    }
    if (step.value("drop", false) == true) return std::nullopt;
    // A negative, fractional or non-numeric delay counts as none, and longer ones are cut to
    // 600,000 ms, ten minutes.
    const int64_t delay = step.contains("delayMs") && step["delayMs"].is_number_unsigned()
                              ? int64_t(std::min<uint64_t>(step["delayMs"].get<uint64_t>(), 600'000))
                              : 0;
    const std::string text = step.contains("reply") && step["reply"].is_string() ? step["reply"].get<std::string>()
                                                                                 : default_agent_answer(question);
    // Kept from the start, shown to readers once it is due.
    return Json{{"seq", seq + 1},     {"author", slug.substr(6)}, {"actorType", "agent"}, {"text", text},
                {"replyToSeq", seq}, {"createdAt", iso_time_ms(now_ms())}, {"dueAt", now_ms() + delay}};
}

Json failure(const char* code, const std::string& message) {
    return Json{{"ok", false}, {"code", code}, {"error", {{"message", message}, {"code", code}}}};
}

Reply post_message(DaemonContext& daemon, const fs::path& chat_dir, const std::string& slug,
                   const Json& args) {
    if (!args.is_object() || !args.contains("text") || !args["text"].is_string())
        return error_reply(bad_request("text must be a string"));
    const std::string& text = args["text"].get_ref<const std::string&>();
    if (text.empty() || text.size() > kMaxMessageBytes) return error_reply(bad_request("text must hold 1 to 65536 bytes"));
    std::string author = "owner";
    Json actor_type = "human";
    if (args.contains("agentId")) {
        if (!args["agentId"].is_string() || !args.value("agentKey", Json()).is_string() ||
            !agent_key_matches(daemon, args["agentId"].get<std::string>(), args["agentKey"].get<std::string>()))
            return Reply{403, failure("FORBIDDEN", "agent key is not valid")};
        author = args["agentId"].get<std::string>();
        actor_type = "agent";
    }
    Json reply_to = nullptr;
    if (auto it = args.find("replyToSeq"); it != args.end() && !it->is_null()) {
        if (!it->is_number_unsigned()) return error_reply(bad_request("replyToSeq must be a non-negative integer"));
        reply_to = *it;
    }
    // Held until the return, so that counting, the question and its answer form one step; two
    // posts at once would otherwise get the same number.
    std::lock_guard lock(daemon.chat_mutex);
    fs::path file = channel_file(chat_dir, slug);
    std::error_code ec;
    // The error is not looked at here: if the directory is missing, opening the file fails and the
    // check after the flush reports it.
    fs::create_directories(file.parent_path(), ec);
    // Answers that are not due yet count too. With three messages stored `seq` is 4, and a reply
    // may name 1 to 3.
    uint64_t seq = load_messages(file).size() + 1;
    // A reply names a message the channel already holds.
    if (!reply_to.is_null() && (reply_to.get<uint64_t>() == 0 || reply_to.get<uint64_t>() >= seq))
        return error_reply(bad_request("replyToSeq must name an earlier message"));
    Json message = {{"seq", seq}, {"author", author}, {"actorType", actor_type}, {"text", text}, {"replyToSeq", reply_to},
                    {"createdAt", iso_time_ms(now_ms())}};
    std::ofstream out(file, std::ios::app);
    out << dump_json(message) << "\n";
    // A question on an agent channel gets its answer, unless the agent itself posted.
    if (slug.size() > 6 && slug.starts_with("agent-") && author != slug.substr(6))
        if (auto answer = agent_answer(daemon, slug, seq, text)) out << dump_json(*answer) << "\n";
    // Flushing before the test brings out write errors that would otherwise stay hidden in the
    // buffer until the stream closes.
    out.flush();
    if (!out) return error_reply(HoxError{500, "HOX_IO_ERROR", "message could not be stored"});
    return ok_reply(Json{{"seq", seq}});
}

Reply read_messages(DaemonContext& daemon, const fs::path& chat_dir, const std::string& slug,
                    const Json& args) {
    int64_t limit = kDefaultReadLimit;
    if (args.is_object() && args.contains("limit")) {
        if (!args["limit"].is_number_integer() || args["limit"].get<int64_t>() < 0)
            return error_reply(bad_request("limit must be a non-negative integer"));
        limit = std::min(args["limit"].get<int64_t>(), kMaxReadLimit);
    }
    if (args.is_object() && args.contains("agentId")) {
        if (!args["agentId"].is_string() || !args.value("agentKey", Json()).is_string() ||
            !agent_key_matches(daemon, args["agentId"].get<std::string>(), args["agentKey"].get<std::string>()))
            return Reply{403, failure("FORBIDDEN", "agent key is not valid")};
    }
    std::vector<Json> all;
    {
        // Only the load needs the lock; filtering works on the copy, so posts are not held up.
        std::lock_guard lock(daemon.chat_mutex);
        all = load_messages(channel_file(chat_dir, slug));
    }
    // An agent's answer that is not due yet is not there for readers.
    const int64_t now = now_ms();
    // Messages without `dueAt` count as due at 0 and stay. Filtering before the limit keeps
    // pending answers from using up places, and a reader may see a gap, such as 1 and 3 while 2 is
    // pending.
    std::erase_if(all, [&](const Json& m) { return m.value("dueAt", int64_t(0)) > now; });
    // With 120 messages and a limit of 50 this starts at index 70; a limit of 0 gives an empty
    // list.
    size_t first = all.size() > size_t(limit) ? all.size() - size_t(limit) : 0;
    Json messages = Json::array();
    for (size_t i = first; i < all.size(); ++i) {
        Json m = all[i];
        m.erase("createdAt");
        m.erase("dueAt");
        messages.push_back(std::move(m));
    }
    return ok_reply(Json{{"messages", std::move(messages)}});
}

}  // namespace

std::optional<Reply> run_chat_action(DaemonContext& daemon, const std::string& path, const Json& args,
                                     const fs::path& chat_dir) {
    auto target = chat_target(path);
    // No value means the path is not a chat action, which differs from an error reply to one that
    // is.
    if (!target) return std::nullopt;
    if (target->action == "post") return post_message(daemon, chat_dir, target->slug, args);
    return read_messages(daemon, chat_dir, target->slug, args);
}

}  // namespace kel
