/*
 * Posts and reads the messages of one channel, either through the daemon on this machine or
 * through a peer. Every action is wrapped in an exec request and has two possible paths, tried in
 * order. A post moves on to the second path only after a 404 or a failed connection, while a read
 * moves on after any failure. Read replies pass through a strict record reader that works on raw
 * text and on parsed values alike; post replies are only searched for a success flag or an error
 * text. No state is kept between calls.
 */
#include "net/chat_client/channel_chat.hpp"

#include <algorithm>
#include <array>

#include "net/auth/http_client.hpp"
#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "net/peer_app/peer_requests.hpp"
#include "runtime/unicode_text.hpp"

namespace chat {
namespace {

using core::JsonToken;

constexpr std::string_view kPeerError = "peer refused channel post";
constexpr std::size_t kMaxContextRef = 128;

// The slug goes into the paths unescaped, so callers check it with is_channel_slug first. Slug Kel
// with action post gives /tinkets/channel-chat/io/main/Kel/.actions/post, then
// /channels/Kel/.actions/post.
std::array<std::string, 2> action_paths(std::string_view slug, std::string_view action) {
    const std::string s(slug);
    return {"/tinkets/channel-chat/io/main/" + s + "/.actions/" + std::string(action),
            "/channels/" + s + "/.actions/" + std::string(action)};
}

// Backticks, brackets and whitespace are left out on purpose of the format: text_with_context puts
// the reference between backticks, and a kept character must not be able to end that span.
bool is_context_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
           c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

// {"type":"exec"[,"tinket":"channel-chat"],"path":…,"args":…} in that key order.
core::JsonValue exec_request(bool local, const std::string& path, core::JsonObject args) {
    core::JsonObject request;
    request.insert_or_assign("type", "exec");
    if (local) request.insert_or_assign("tinket", "channel-chat");
    request.insert_or_assign("path", path);
    request.insert_or_assign("args", std::move(args));
    return request;
}

// The error text a reply carries: `error` as a text, or the `message` of an `error` object.
std::optional<std::string> reply_error_text(const core::JsonValue& reply) {
    const auto* object = reply.if_object();
    const auto* e = object ? object->find("error") : nullptr;
    if (!e) return std::nullopt;
    // An empty text counts as no reason, so the callers fall back to their own wording.
    if (e->if_string() && !e->if_string()->empty()) return *e->if_string();
    const auto* inner = e->if_object();
    const auto* message = inner ? inner->find("message") : nullptr;
    if (message && message->if_string() && !message->if_string()->empty())
        return *message->if_string();
    return std::nullopt;
}

// How one local exec ended: the reply body of a success status, or none with the reason; and
// whether the second action path may still be tried for a post (the first path is unknown there,
// or nothing reached the daemon), which no other failure allows: the daemon may have stored the
// message.
struct LocalExec {
    std::optional<std::string> body;
    bool try_next = false;
    std::string failure;
};

// The order of the tests matters: a failed connection is named first, and a read failure is
// reported as an unreadable answer even when its error text mentions a timeout.
std::string transport_failure(const auth::HttpExchange& answer, std::uint16_t port) {
    const std::string where = "the chat service on port " + std::to_string(port);
    if (answer.connect_failed) return "no chat service answers on port " + std::to_string(port);
    if (answer.failure == auth::HttpExchange::Failure::Read)
        return "the answer of " + where + " could not be read: " + answer.error;
    if (answer.error.find("timed out") != std::string::npos)
        return where + " did not answer in time";
    return "could not reach " + where + ": " + answer.error;
}

LocalExec local_exec_answer(std::uint16_t port, const core::JsonValue& request, long deadline_ms) {
    auth::HttpRequest http;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    http.url = origin + "/api/hox/rpc";
    http.post = true;
    http.headers = {{"Origin", origin}, {"Content-Type", "application/json"}};
    http.body = request.to_string();
    http.body_limit = kReplyLimit;
    http.timeout_ms = deadline_ms;
    // Posts may carry the agent's key.
    http.listener_check = auth::ListenerCheck::Verified;
    auth::HttpExchange answer = auth::http_exchange(http);
    // Only a failed connection allows the second path here. After a timeout or a broken read the
    // daemon may already hold the message, and another attempt could post it twice.
    if (answer.failure != auth::HttpExchange::Failure::None)
        return {{}, answer.connect_failed, transport_failure(answer, port)};
    // Any status outside 400 to 599 passes as an answer; the caller then judges it by its body.
    if (answer.status >= 400 && answer.status <= 599) {
        // The error body is read only for its words.
        std::string why = "the chat service refused it (HTTP " + std::to_string(answer.status) + ")";
        auto reply = core::JsonValue::parse(answer.body);
        if (auto said = reply ? reply_error_text(*reply) : std::nullopt) why += ": " + *said;
        return {{}, answer.status == 404, std::move(why)};
    }
    return {std::move(answer.body), false, {}};
}

// One local exec: the reply body, or none when the request failed or the daemon answered with
// an error status (whose body is not read).
std::optional<std::string> local_exec(std::uint16_t port, const core::JsonValue& request,
                                      long deadline_ms) {
    // The failure text and try_next are dropped because the reading caller goes on to its next
    // path after any failure.
    return local_exec_answer(port, request, deadline_ms).body;
}

// ---- reply records: keys exact, unknown keys skipped, a key twice or a wrong type rejects the
// record, and the array form takes the fields in table order ----

template <class R>
std::optional<std::uint64_t> take_u64(R& r, std::string_view expected) {
    core::JsonValue v = r.take_value();
    if (const auto* n = v.if_u64()) return *n;
    r.fail(core::invalid_type_message(core::describe_json_value(v), expected));
}

// A null is consumed and gives none, the same result as a field left out; anything else has to be
// an unsigned number.
template <class R>
std::optional<std::uint64_t> take_optional_u64(R& r, std::string_view expected) {
    if (r.peek() == JsonToken::Null) {
        r.take_value();
        return std::nullopt;
    }
    return take_u64(r, expected);
}

template <class R>
std::optional<std::string> take_optional_string(R& r, std::string_view expected) {
    if (r.peek() == JsonToken::Null) {
        r.take_value();
        return std::nullopt;
    }
    return r.take_string(expected);
}

// Walks a record given as an object (known keys only, each at most once) or as an array of its
// fields in order (at most `count` of them); `field(i)` reads field i. Returns the fields seen.
template <class R, class Field>
std::uint32_t take_record(R& r, std::string_view expected,
                          std::initializer_list<std::string_view> keys, Field&& field) {
    // Bit i stands for the key at position i, so a message with only seq and text gives 1 + 8 = 9.
    // The mask has 32 bits, which limits a record to 32 keys.
    std::uint32_t seen = 0;
    if (r.peek() == JsonToken::Array) {
        // Position takes the place of the key here. A shorter array leaves the later bits clear,
        // and the caller decides whether that is acceptable: two entries give a mask of 3.
        r.take_array(
            expected, keys.size(),
            [&](std::size_t i) {
                seen |= 1u << i;
                field(static_cast<int>(i));
            },
            [](std::size_t) {});
        return seen;
    }
    r.take_object(expected, [&](std::string_view key) {
        auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            // The value of an unknown key must still be consumed, or the reader would not stand at
            // the next key.
            r.skip_value();
            return;
        }
        const int i = static_cast<int>(it - keys.begin());
        // The test comes before the bit is set and before the field is read, so a repeated key
        // cannot replace the earlier value.
        if (seen & (1u << i)) r.fail_duplicate_field(key);
        seen |= 1u << i;
        field(i);
    });
    return seen;
}

// Only seq is mandatory. The other fields keep the defaults of ChatMessage when they are absent.
// The case numbers follow the order of the key list, so the two must be changed together.
template <class R>
ChatMessage read_message(R& r) {
    constexpr std::string_view kExpected = "struct ChatMessage";
    ChatMessage m;
    std::uint32_t seen =
        take_record(r, kExpected, {"seq", "author", "actorType", "text", "replyToSeq"}, [&](int i) {
            switch (i) {
                case 0:
                    m.seq = *take_u64(r, "u64");
                    break;
                case 1:
                    m.author = r.take_string("a string");
                    break;
                case 2:
                    m.actor_type = take_optional_string(r, "a string");
                    break;
                case 3:
                    m.text = r.take_string("a string");
                    break;
                default:
                    m.reply_to_seq = take_optional_u64(r, "u64");
            }
        });
    if (!(seen & 1u)) r.fail_missing_field("seq");
    return m;
}

// A record without messages gives an empty list, which accepted() treats as a valid answer, unlike
// data that is null or absent.
template <class R>
std::vector<ChatMessage> read_data(R& r) {
    std::vector<ChatMessage> messages;
    take_record(r, "struct ReadMessagesData", {"messages"}, [&](int) {
        r.take_array("a sequence", [&](std::size_t) { messages.push_back(read_message(r)); });
    });
    return messages;
}

// The two flags are alternatives: one of them being true is enough, and a flag that is absent
// stays false.
struct ReadReply {
    bool ok = false;
    bool success = false;
    std::optional<std::vector<ChatMessage>> data;
};

template <class R>
ReadReply read_reply(R& r) {
    ReadReply reply;
    // The form has to be noted before take_record consumes the value, since afterwards the reader
    // no longer stands at its opening token.
    const bool array_form = r.peek() == JsonToken::Array;
    std::uint32_t seen =
        take_record(r, "struct ReadMessagesRpcResp", {"ok", "success", "data"}, [&](int i) {
            switch (i) {
                case 0:
                    reply.ok = r.take_bool("a boolean");
                    break;
                case 1:
                    reply.success = r.take_bool("a boolean");
                    break;
                default:
                    if (r.peek() == JsonToken::Null) {
                        r.take_value();
                    } else {
                        reply.data = read_data(r);
                    }
            }
        });
    // In the array form `data` may not be left off.
    if (array_form && !(seen & 4u)) r.fail_missing_field("data");
    return reply;
}

// Folds a parse error, absent data and a reply without a true flag into none. With success true,
// ok false and an empty message list, the result is an empty list and not none.
std::optional<std::vector<ChatMessage>> accepted(std::expected<ReadReply, std::string> reply) {
    if (!reply || !reply->data || !(reply->ok || reply->success)) return std::nullopt;
    return std::move(*reply->data);
}

}  // namespace

// Allows 1 to 64 ASCII characters. Slashes and dots are excluded, so a slug stays a single segment
// of the action path.
bool is_channel_slug(std::string_view slug) {
    if (slug.empty() || slug.size() > 64) return false;
    return std::ranges::all_of(slug, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Characters outside the set are dropped, not refused, and the shape is checked on what remains.
// The order matters because dropping can join characters: "/a. .b" becomes "/a..b" and is refused
// for its two dots.
std::optional<std::string> sanitize_context_ref(std::string_view ref) {
    std::string kept;
    for (char c : runtime::trim_unicode_whitespace(ref)) {
        // The limit counts kept characters, so a longer reference is cut at 128 and still used.
        if (kept.size() == kMaxContextRef) break;
        if (is_context_char(c)) kept.push_back(c);
    }
    if (!kept.starts_with('/') || kept.size() < 2 || kept.find("..") != std::string::npos)
        return std::nullopt;
    return kept;
}

// A reference that sanitize_context_ref refuses is left out silently, and the message goes out
// without the context line.
std::string text_with_context(std::string_view trimmed,
                              const std::optional<std::string>& context_ref) {
    auto ref = context_ref ? sanitize_context_ref(*context_ref) : std::nullopt;
    if (!ref) return std::string(trimmed);
    return "[context: `" + *ref + "`]\n" + std::string(trimmed);
}

// Only a boolean true counts, not a number or a text. One true flag suffices even when the other
// is false.
bool post_succeeded(const core::JsonValue& reply) {
    const auto* object = reply.if_object();
    if (!object) return false;
    for (std::string_view key : {"ok", "success"}) {
        const auto* v = object->find(key);
        if (v && v->if_bool() && *v->if_bool()) return true;
    }
    return false;
}

// The local calls use this overload on the raw body and the peer calls use the one for parsed
// values; both run the same read_reply template.
std::optional<std::vector<ChatMessage>> read_messages_reply(std::string_view text) {
    return accepted(
        core::read_json_text<ReadReply>(text, [](core::JsonReader& r) { return read_reply(r); }));
}

std::optional<std::vector<ChatMessage>> read_messages_reply(const core::JsonValue& reply) {
    return accepted(core::read_json_value<ReadReply>(
        reply, [](core::JsonValueReader& r) { return read_reply(r); }));
}

std::expected<void, std::string> post_channel_message(
    std::uint16_t port, std::string_view slug, const LocalChatIdentity* identity,
    std::string_view text, const std::optional<std::string>& context_ref) {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(text);
    if (!is_channel_slug(slug) || trimmed.empty())
        return std::unexpected("invalid channel or empty message");
    const std::string body = text_with_context(trimmed, context_ref);
    std::string failure;
    for (const std::string& path : action_paths(slug, "post")) {
        // The arguments are built anew for each path because exec_request takes them by move.
        core::JsonObject args;
        args.insert_or_assign("text", body);
        // Without an identity the post is still sent, only with no id or key. A post carries the
        // id under two names, while a read sends agentId alone.
        if (identity) {
            args.insert_or_assign("id", identity->id);
            args.insert_or_assign("agentId", identity->id);
            args.insert_or_assign("agentKey", identity->agent_key);
        }
        LocalExec answer =
            local_exec_answer(port, exec_request(true, path, std::move(args)), kPostDeadlineMs);
        if (!answer.body) {
            failure = std::move(answer.failure);
            // The reason is kept while the second path is tried, and is replaced if that one fails
            // too.
            if (answer.try_next) continue;
            return std::unexpected(std::move(failure));
        }
        auto value = core::JsonValue::parse(*answer.body);
        // From here on the daemon has answered without an error status, so the outcome is final:
        // neither an unreadable body nor a refusal leads to the second path.
        if (!value) return std::unexpected("the chat service's answer is not JSON");
        if (post_succeeded(*value)) return {};
        return std::unexpected(
            reply_error_text(*value).value_or("the chat service did not accept the message"));
    }
    // Reached only when both attempts allowed another try. The text is that of the second: a 404
    // followed by a failed connection reports the connection.
    return std::unexpected(std::move(failure));
}

// None means that neither path gave an acceptable reply; an empty list means that the channel
// returned no messages.
std::optional<std::vector<ChatMessage>> fetch_channel_messages_optional_auth(
    std::uint16_t port, std::string_view slug, const LocalChatIdentity* identity,
    std::uint64_t limit) {
    if (!is_channel_slug(slug)) return std::nullopt;
    for (const std::string& path : action_paths(slug, "read-messages")) {
        core::JsonObject args;
        args.insert_or_assign("limit", limit);
        if (identity) {
            args.insert_or_assign("agentId", identity->id);
            args.insert_or_assign("agentKey", identity->agent_key);
        }
        // Each path gets its own deadline, so one call can wait for two of them in turn.
        auto reply = local_exec(port, exec_request(true, path, std::move(args)), kReadDeadlineMs);
        if (!reply) continue;
        if (auto messages = read_messages_reply(std::string_view(*reply))) return messages;
    }
    return std::nullopt;
}

std::expected<void, std::string> post_peer_channel_message(
    const PeerTarget& peer, std::string_view slug, std::string_view text,
    const std::optional<std::string>& context_ref) {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(text);
    if (!is_channel_slug(slug) || trimmed.empty())
        return std::unexpected("invalid channel or empty message");
    const std::string body = text_with_context(trimmed, context_ref);
    // This text remains when a peer refuses without giving a reason, for example with a 404 on
    // both paths.
    std::string error(kPeerError);
    for (const std::string& path : action_paths(slug, "post")) {
        core::JsonObject args;
        args.insert_or_assign("text", body);
        auto answer =
            peer_app::peer_hox_rpc_answer(peer, exec_request(false, path, std::move(args)));
        if (!answer) {
            // Only the message is moved out of the error, so connect_failed can still be read on
            // the next line.
            error = std::move(answer.error().message);
            if (answer.error().connect_failed) continue;
            break;
        }
        // The body is judged before the status: a reply with a true flag ends the call as a
        // success, and only then does a 404 lead to the second path.
        auto reply = answer->json();
        if (reply && post_succeeded(*reply)) return {};
        // The peer does not know the first path: the second may carry the message.
        if (answer->status == 404) continue;
        if (auto said = reply ? reply_error_text(*reply) : std::nullopt) error = std::move(*said);
        break;
    }
    return std::unexpected(std::move(error));
}

// Follows the local read, but sends no identity and gets its reply already parsed. A reply that
// read_messages_reply rejects also leads on to the second path.
std::optional<std::vector<ChatMessage>> fetch_peer_channel_messages(const PeerTarget& peer,
                                                                    std::string_view slug,
                                                                    std::uint64_t limit) {
    if (!is_channel_slug(slug)) return std::nullopt;
    for (const std::string& path : action_paths(slug, "read-messages")) {
        core::JsonObject args;
        args.insert_or_assign("limit", limit);
        auto reply = peer_app::peer_hox_rpc(peer, exec_request(false, path, std::move(args)));
        if (!reply) continue;
        if (auto messages = read_messages_reply(*reply)) return messages;
    }
    return std::nullopt;
}

}  // namespace chat
