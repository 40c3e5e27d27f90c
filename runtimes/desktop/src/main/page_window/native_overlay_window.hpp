#pragma once

// The window of one overlay node of a page window. It keeps no page data: every frame it draws
// the node from its parent page window's store, it draws again whenever the parent changes, and
// it hands every interaction of its content to the parent, which carries it out as if it had
// happened there (its renderers report to a renderer::ForwardingHost onto the parent's host). It
// holds the parent only weakly: once the parent is gone it draws nothing and drops what its
// content reports.

#include <QObject>
#include <QPointer>

#include <string>

#include "ui/element.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class NativeVopIrWindow;

namespace ui {
class Window;
}

class NativeOverlayWindow final : public QObject {
    Q_OBJECT
public:
    // Lives inside `window` (its QObject child): focuses the window's root, answers its close
    // request and watches the parent for changes.
    NativeOverlayWindow(NativeVopIrWindow& parent, std::string overlay_id, std::string kind,
                        ui::Window& window);
    ~NativeOverlayWindow() override;

    ui::Element render();
    // Escape: the overlay's node is closed in the parent; the parent's next frame closes this
    // window.
    void dismiss();
    renderer::UiCx ui_cx() const { return renderer::UiCx{host_}; }
    const std::string& overlay_id() const { return overlay_id_; }
    // "native-overlay-win-{kind}-{overlay id}".
    std::string root_id() const;

private:
    void redraw();

    std::string overlay_id_;
    std::string kind_;
    QPointer<NativeVopIrWindow> parent_;
    QPointer<ui::Window> window_;
    // The renderers' handle: hands every operation to the parent's host, then redraws this
    // window; dropped first at teardown.
    std::shared_ptr<renderer::VopHost> host_;
};
