#pragma once

// The channel-chat client: reading and posting the messages of a channel through the "post" and
// "read-messages" exec actions of the channel-chat app, on the local daemon (with the local agent
// identity when there is one) or on a mesh peer (never with an identity). Plain blocking calls
// without state; callers run them on background tasks.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/peer_target.hpp"

namespace core {
class JsonValue;
}

namespace chat {

struct ChatMessage {
    std::uint64_t seq = 0;
    std::string author;
    std::optional<std::string> actor_type;
    std::string text;
    std::optional<std::uint64_t> reply_to_seq;

    bool operator==(const ChatMessage&) const = default;
};

// The agent the application acts as on the local daemon. The key is a credential: it goes only
// into exec arguments, never into a diagnostic.
struct LocalChatIdentity {
    std::string id;
    std::string agent_key;
    std::vector<std::string> channels;

    bool operator==(const LocalChatIdentity&) const = default;
};

// Deadlines of one local request, connection to the last byte of the reply.
inline constexpr long kPostDeadlineMs = 2500;
inline constexpr long kReadDeadlineMs = 2200;
inline constexpr std::size_t kReplyLimit = 10 * 1024 * 1024;

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_channel_slug(std::string_view slug);

// The reference cleaned to at most 128 characters of [A-Za-z0-9#-./:_]; none unless it begins
// with "/", is longer than "/" and holds no "..".
std::optional<std::string> sanitize_context_ref(std::string_view ref);

// What a post sends: the trimmed text, behind a "[context: `R`]" line when the reference is kept.
std::string text_with_context(std::string_view trimmed,
                              const std::optional<std::string>& context_ref);

// Whether a post reply counts as accepted: an object whose `ok` or `success` is literally true.
bool post_succeeded(const core::JsonValue& reply);

// The messages of a read reply that succeeded; none for a refused or unreadable reply.
std::optional<std::vector<ChatMessage>> read_messages_reply(std::string_view text);
std::optional<std::vector<ChatMessage>> read_messages_reply(const core::JsonValue& reply);

// Success, or why the message did not reach the channel, in words a person reads beside it: the
// service's own error text when it gave one, else what the transport saw.
std::expected<void, std::string> post_channel_message(
    std::uint16_t port, std::string_view slug, const LocalChatIdentity* identity,
    std::string_view text, const std::optional<std::string>& context_ref);

std::optional<std::vector<ChatMessage>> fetch_channel_messages_optional_auth(
    std::uint16_t port, std::string_view slug, const LocalChatIdentity* identity,
    std::uint64_t limit);

std::expected<void, std::string> post_peer_channel_message(
    const PeerTarget& peer, std::string_view slug, std::string_view text,
    const std::optional<std::string>& context_ref);

std::optional<std::vector<ChatMessage>> fetch_peer_channel_messages(const PeerTarget& peer,
                                                                    std::string_view slug,
                                                                    std::uint64_t limit);

}  // namespace chat
