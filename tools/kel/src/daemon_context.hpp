#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ai_actions.hpp"
#include "auth_gate.hpp"
#include "cli.hpp"
#include "hox_paths.hpp"
#include "login_state.hpp"
#include "owner_key_login.hpp"
#include "script.hpp"

namespace kel {

// What every handler shares: resolved locations, the script, sessions, logins, the chat lock and the
// transcription turns.
struct DaemonContext {
    DaemonOptions options;
    std::filesystem::path home;
    std::filesystem::path root;
    std::filesystem::path fixtures;
    std::vector<std::filesystem::path> package_dirs;
    std::map<std::string, std::filesystem::path> peers;
    std::atomic<uint16_t> port{0};
    bool open = false;
    // The channel-chat listener's port, 0 for none: there loopback callers post and read channel
    // chat without a login, as the program's chat client does, and nothing else.
    std::atomic<uint16_t> chat_port{0};
    ScriptStore script;
    SessionRegistry sessions;
    LoginSessions logins;
    OAuthState oauth;
    LoginServiceState login_service;
    OwnerKeyLogins owner_key;
    std::mutex chat_mutex;
    TranscriptionTurns transcriptions;

    explicit DaemonContext(std::filesystem::path script_file) : script(std::move(script_file)) {}

    // The served tree, writable except for app code; `own_app` names the app (of a package Host)
    // whose own code writes may change.
    HoxTree tree(std::string own_app = "") const {
        return HoxTree{root, package_dirs, fixtures, false, std::move(own_app)};
    }
};

}  // namespace kel
