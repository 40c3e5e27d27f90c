#pragma once

// Overlay nodes that open in windows of their own: each open "dialog", "lightbox" or "spotlight"
// overlay of the page (then of the wrapper) gets one window, opened after the frame that found it
// open and closed after the frame that found it gone. Windows are opened through an opener, so
// tests record them.

#include <QPointer>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/main/page_window/native_overlay_window.hpp"

class QWidget;
class VopRuntimeStore;

namespace page_window {

struct OverlayEntry {
    std::string key;  // the overlay node's id
    std::string kind;
    std::string title;

    bool operator==(const OverlayEntry&) const = default;
};

// The open overlays that get windows, the page's first, then the wrapper's.
std::vector<OverlayEntry> open_overlay_entries(const VopRuntimeStore& store);

struct OverlayGeometry {
    int width = 500;
    int height = 360;
    bool title_bar = true;
    bool resizable = false;
    bool blurred = false;

    bool operator==(const OverlayGeometry&) const = default;
};
// Every kind but "lightbox" and "spotlight" opens as a dialog.
OverlayGeometry overlay_geometry(std::string_view kind);

class OverlayWindowOpener {
public:
    virtual ~OverlayWindowOpener() = default;
    // Opens the window of one open overlay, centred on the main display, shown and focused; null
    // when it could not be opened. The page window owns the result and deletes it to close it.
    virtual QWidget* open_overlay_window(const OverlayPage& page, const OverlayEntry& entry,
                                         const OverlayGeometry& geometry) = 0;
};

// A page window's part that holds the windows of its open overlay nodes, by node id, and whether
// an update of them waits for the end of the frame. The page window closes them when it goes.
class OverlayWindowTable {
public:
    using Windows = std::unordered_map<std::string, QPointer<QWidget>>;
    // `page.closed` is the table's own: it fills it in.
    explicit OverlayWindowTable(OverlayPage page);
    OverlayWindowTable(const OverlayWindowTable&) = delete;
    OverlayWindowTable& operator=(const OverlayWindowTable&) = delete;

    const Windows& windows() const { return windows_; }
    // Per frame: when the open overlays of the store (none without one) and the windows differ,
    // updates the windows after the frame, never while it is drawn.
    void sync(const VopRuntimeStore* store);
    // The open overlays ask for other windows than the table holds.
    bool differs_from(const std::vector<OverlayEntry>& entries) const;
    // Deletes the windows no entry names, then opens one through the opener for each entry
    // without one (a window that fails to open is asked for again at the next update).
    void apply(const std::vector<OverlayEntry>& entries);
    // The user closed an overlay's window: it leaves the table, and the node is closed so the
    // next frame does not open it again.
    void closed_by_user(const std::string& overlay_id);
    void close_all();

private:
    OverlayPage page_;
    Windows windows_;
    bool update_queued_ = false;
};

// The opener page windows use: the overlay's own window (NativeOverlayWindow in a toolkit window
// of its kind). Tests install a recording one (and restore null afterwards).
OverlayWindowOpener& overlay_window_opener();
void set_overlay_window_opener(OverlayWindowOpener* opener);

}  // namespace page_window
