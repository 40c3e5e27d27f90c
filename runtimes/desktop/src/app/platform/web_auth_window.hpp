#pragma once

// The Linux web-authentication session: a small window with a web view that opens the authorize
// URL and ends when a navigation reaches the callback scheme, when the user closes it, or on a
// load error.

#include <memory>
#include <mutex>

#include "net/sso/sso.hpp"

namespace platform {

// Must run before the application object exists: custom schemes are fixed at web engine start.
void register_web_auth_scheme();

class WebAuthWindowSession : public sso::WebAuthSession {
public:
    WebAuthWindowSession();
    ~WebAuthWindowSession() override;
    // Callable from any thread; the window lives on the UI thread.
    void start(const std::string& url, std::string_view callback_scheme, Done done) override;
    void cancel() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
