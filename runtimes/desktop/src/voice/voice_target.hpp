#pragma once

// What a voice control names: the surface that receives voice text, and what the press asks of
// the voice controller. The voice UI builds them; the page window's voice controller acts on them.
// They are named in `renderer` because the host interface forward-declares them there; the voice
// modules use them as `voice::VoiceTarget` and `voice::VoiceAction`.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/state_keys.hpp"

namespace renderer {

struct VoiceTarget {
    enum class Kind : std::uint8_t { Input, Chat };
    Kind kind = Kind::Input;
    // Input targets.
    std::string node_id;
    // Chat targets: the composer's surface key, the channel slug, and the docked context chat.
    std::string surface;
    std::string channel;
    bool dock = false;

    static VoiceTarget input(std::string node_id);
    static VoiceTarget chat(std::string surface, std::string channel, bool dock);

    bool is_chat() const { return kind == Kind::Chat; }
    // The docked context chat: the dock flag, or the dock's surface key.
    bool is_dock() const {
        return is_chat() && (dock || surface == runtime::state_key::kContextChatDock);
    }
    // "node:{id}" or "chat:{surface}:{channel}"; the dock flag is not part of it.
    std::string key() const;

    friend bool operator==(const VoiceTarget&, const VoiceTarget&) = default;
};

struct VoiceAction {
    // The codes are fixed: the voice controls are built with them.
    enum class Code : std::uint8_t {
        Mic = 0,
        Live = 1,
        Cancel = 2,
        Confirm = 3,
        Send = 4,
        SubmitNow = 5,
        ToggleVault = 6,
        RetryClip = 7,
        ClearClips = 8,
    };
    Code code = Code::Mic;
    // RetryClip only.
    std::string clip_id;

    static VoiceAction retry_clip(std::string clip_id) {
        return VoiceAction{Code::RetryClip, std::move(clip_id)};
    }

    friend bool operator==(const VoiceAction&, const VoiceAction&) = default;
};

}  // namespace renderer

namespace voice {
using renderer::VoiceAction;
using renderer::VoiceTarget;
}  // namespace voice
