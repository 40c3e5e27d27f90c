#pragma once

// A page window's part that opens a file-service file in the desktop's own application: the file
// is fetched into a folder of this account alone, and the desktop is handed that file.

#include <functional>
#include <optional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "runtime/peer_target.hpp"

namespace page_window {

class WindowTimers;

// What opening a file reaches of its window, handed at its construction.
struct OpenExternallyReach {
    // The background work's context and the daemon the file is read from.
    PageObject& page;
    StoreReach stores;
    // A peer's app shown in the window opens nothing on this desktop.
    std::function<const std::optional<PeerTarget>&()> peer;
    WindowTimers& timers;
    std::function<void()> redraw;
};

class OpenExternally {
public:
    explicit OpenExternally(OpenExternallyReach reach) : reach_(std::move(reach)) {}
    OpenExternally(const OpenExternally&) = delete;
    OpenExternally& operator=(const OpenExternally&) = delete;

    void open_file(std::string path);

private:
    OpenExternallyReach reach_;
};

}  // namespace page_window
