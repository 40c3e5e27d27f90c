#pragma once

// The native channel-chat window of a twin pair: a sidebar of channels, the last 30 messages of the
// active channel and a composer that posts to it, through the channel-chat client under the local
// agent identity, which is loaded once when the window is built.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"
#include "net/chat_client/channel_chat.hpp"

struct VopTheme;

namespace app {

class NativeChatWindow final : public ui::Window {
    Q_OBJECT
public:
    using CloseHook = std::function<void(const std::string& key)>;

    // Loads the identity and starts the first fetch.
    NativeChatWindow(std::string key, std::uint16_t port, bool dark, CloseHook close_hook);
    // Runs the close hook once with the key.
    ~NativeChatWindow() override;

    // Reads the active channel in the background; nothing without an identity.
    void refresh_active_channel();
    // Posts the composer's text to the active channel; the text stays until the daemon took it,
    // and a refusal is said under the composer.
    void send_composer();
    ui::Element render();

    const std::string& key() const { return key_; }
    const std::vector<std::string>& channels() const { return channels_; }
    const std::string& active_channel() const { return active_; }
    bool has_identity() const { return identity_.has_value(); }
    bool loading() const { return loading_; }
    bool sending() const { return sending_; }
    const std::string& send_error() const { return send_error_; }
    bool dark() const { return dark_; }
    // The window's name in the language it speaks: its title and its sidebar's heading.
    std::string title() const;
    const std::map<std::string, std::vector<chat::ChatMessage>>& messages() const {
        return messages_;
    }

private:
    ui::Element composer_row(const QPointer<NativeChatWindow>& weak, const VopTheme& theme) const;

    std::string key_;
    std::uint16_t port_;
    bool dark_;
    core::Language language_ = core::Language::en;
    CloseHook close_hook_;
    std::optional<chat::LocalChatIdentity> identity_;
    // The language the person chose last in any window, else the desktop's: what a message's
    // markdown leaves out is said in it.
    std::string locale_;
    std::vector<std::string> channels_;
    std::string active_;
    std::map<std::string, std::vector<chat::ChatMessage>> messages_;
    bool loading_ = false;
    ui::NativeEditorRef composer_;
    std::unique_ptr<ui::EditorSubscription> composer_subscription_;
    bool sending_ = false;
    std::string send_error_;
};

}  // namespace app
