#pragma once

// The window of one overlay node of a page window. It keeps no page data: every frame it draws
// the node from its parent page window's store, it draws again whenever the parent changes, and
// it hands every interaction of its content to the parent, which carries it out as if it had
// happened there (its renderers report to a renderer::ForwardingHost onto the parent's host). It
// holds the parent only weakly: once the parent is gone it draws nothing and drops what its
// content reports.

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "ui/element.hpp"
#include "render/renderer/vop_host.hpp"

class VopRuntimeStore;

namespace ui {
class Window;
}

namespace page_window {

// What an overlay's window reaches of its page window.
struct OverlayPage {
    // Whether the page window is still there, its redraws, and the toolkit window it is drawn in.
    PageObject& page;
    // The page window's host, made after the window itself.
    std::function<renderer::UiCx()> cx;
    std::function<const VopRuntimeStore*()> store;
    // Set once the page window has begun to go: its overlay windows close without writing into it.
    std::function<bool()> tearing_down;
    // The user closed the overlay's window.
    std::function<void(const std::string& overlay_id)> closed;
};

}  // namespace page_window

class NativeOverlayWindow final : public QObject {
    Q_OBJECT
public:
    // Lives inside `window` (its QObject child): focuses the window's root, answers its close
    // request and watches the parent for changes.
    NativeOverlayWindow(const page_window::OverlayPage& parent, std::string overlay_id,
                        std::string kind, ui::Window& window);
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
    QPointer<page_window::PageObject> parent_;
    std::function<const VopRuntimeStore*()> parent_store_;
    // The parent's own host, which the Escape key's close goes to.
    renderer::UiCx parent_cx_;
    QPointer<ui::Window> window_;
    // The renderers' handle: hands every operation to the parent's host, then redraws this
    // window; dropped first at teardown.
    std::shared_ptr<renderer::VopHost> host_;
};
