#pragma once

// Where links that leave the application go: the system's default browser. Tests install a
// recording opener instead.

#include <string>

namespace page_window {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open_url(const std::string& url) = 0;
};

// The installed opener, else the default browser.
UrlOpener& url_opener();
// Installs an opener (nullptr restores the default browser); the caller keeps it alive.
void install_url_opener(UrlOpener* opener);

}  // namespace page_window
