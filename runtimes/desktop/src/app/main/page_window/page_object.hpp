#pragma once

// A page window as the parts beside it see it through Qt: an object whose lifetime guards their
// late results, the daemon it asks, and the signal of its redraws. Background work and overlay
// windows need no more of it, so they do not include the window's class.

#include <QObject>

#include <cstdint>

namespace page_window {

class PageObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The daemon this window asks; 0 for a window that asks none (a peer's app).
    virtual std::uint16_t daemon_port() const = 0;

signals:
    // Every redraw request of this window: its overlay windows draw again with it.
    void changed();
};

}  // namespace page_window
