/*
 * Builds the two kinds of voice target and derives their string keys. Each factory fills only its
 * own kind's fields, and the key reads the fields matching that kind.
 */
#include "voice/voice_target.hpp"

namespace renderer {

VoiceTarget VoiceTarget::input(std::string node_id) {
    VoiceTarget t;
    t.kind = Kind::Input;
    t.node_id = std::move(node_id);
    return t;
}

VoiceTarget VoiceTarget::chat(std::string surface, std::string channel, bool dock) {
    VoiceTarget t;
    t.kind = Kind::Chat;
    t.surface = std::move(surface);
    t.channel = std::move(channel);
    t.dock = dock;
    return t;
}

std::string VoiceTarget::key() const {
    if (kind == Kind::Input) return "node:" + node_id;
    return "chat:" + surface + ":" + channel;
}

}  // namespace renderer
