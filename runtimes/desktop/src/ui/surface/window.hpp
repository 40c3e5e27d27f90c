#pragma once

// A top-level window drawing an element tree. notify() schedules one rebuild: the view function
// runs, the tree is laid out and painted, and native child widgets are placed at their elements.

#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/frame_trace.hpp"
#include "ui/surface/surface.hpp"

class QPainter;

struct xcb_connection_t;

namespace ui {

class Window;
class Executor;
class AccessibleTree;
class XSharedPicture;
struct EditorPicture;

enum class WindowKind { Normal, Dialog, Floating };

// What a view sees while it builds: its window and the toolkit's services.
class Cx {
public:
    explicit Cx(Window& w) : window_(w) {}
    Window& window() { return window_; }
    void notify();
    ScrollHandleRef scroll_handle(std::string_view id);
    Executor& executor();

private:
    Window& window_;
};

// Asks every window for a rebuild: for a result any page may show that was made off the UI thread
// and that no window asked for by name (a diagram's picture). UI thread.
void notify_every_window();

class Window : public QWidget {
    Q_OBJECT
public:
    using View = std::function<Element(Cx&)>;

    explicit Window(View view, WindowKind kind = WindowKind::Normal, QWidget* parent = nullptr);
    ~Window() override;

    // Schedules one rebuild; several calls before it runs coalesce.
    void notify();
    // Rebuilds, lays out and places native children now.
    void rebuild_now();
    Surface& surface() { return surface_; }
    WindowKind kind() const { return kind_; }
    int rebuild_count() const { return rebuilds_; }
    // A rebuild was asked for and has not run yet: what was drawn is older than what changed.
    bool rebuild_pending() const { return rebuild_pending_; }

    // Native children by key; created on first use, kept while anyone holds them.
    NativeEditorRef editor(const std::string& key, NativeKind kind = NativeKind::LineEditor);
    WebViewRef web_view(const std::string& key);
    // The widget of the native editor under the key, if any.
    QWidget* native_widget(const std::string& key) const;
    // The accessibility interfaces of the drawn elements.
    AccessibleTree& accessible() { return *accessible_; }

    // Puts a web view built elsewhere under the key, in place of the one there (hidden now);
    // null only removes it.
    void set_web_view(const std::string& key, WebViewRef view);

    // Runs `fn` once the next frame has been handed to the window system (soon, when the window
    // is not shown): work that would hold a frame back waits until the frame is on screen.
    void after_next_frame(std::function<void()> fn);

    // Asked when the user or the system asks the window to close; false keeps it open.
    std::function<bool()> on_close_request;

protected:
    bool event(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void leaveEvent(QEvent*) override;
    void closeEvent(QCloseEvent*) override;
    // Tab and Shift+Tab, from the window or from a native editor inside it, walk the surface's
    // focus order instead of Qt's widget chain.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_native_children();
    // Whether the editor under `key`, not made yet, can stand in as its picture at `element`,
    // which it then does until the stand-ins are made.
    bool stand_in(const std::string& key, NativeEditor& editor, const Element& element);
    // Draws the pictures standing in for editors over what `p` drew in `region`; one that cannot
    // be drawn has its editor made.
    void draw_stand_ins(QPainter& p, const QRegion& region);
    // Makes the editors standing in as pictures, which then draw themselves.
    void make_stand_ins();
    // Keeps pictures of the window's editors as it draws them, for the next start's first frame.
    void keep_editor_pictures();
    // Draws, under the deferred layers, the parts of editors those layers cover.
    void paint_under_layers(QPainter& p);
    // Gives Qt's keyboard focus to the native editor holding the surface's focus, or to the
    // window itself when a drawn element holds it.
    void sync_keyboard_focus();
    void apply_cursor();
    // `shared`, when given, is mapped first: the first frame is drawn there.
    void populate_backing_store(const XSharedPicture* shared);
    void set_background_colour(xcb_connection_t* connection);
    // The first frame's size in device pixels, when it can be an X pixmap; empty when not.
    QSize first_frame_pixels() const;
    // Draws the first frame and makes it the X window's background, before the window is mapped;
    // false where it cannot be handed over. Drawn into `shared` when the server takes it.
    bool give_first_frame_as_background(xcb_connection_t* connection, XSharedPicture* shared);
    // Delivers what paints and flushes a frame (an update request, an expose), and traces the
    // frame once it is handed over.
    template <class Deliver>
    bool present_traced(Deliver&& deliver);
    void run_after_frame();

    View view_;
    WindowKind kind_;
    Surface surface_;
    QTimer frame_timer_;  // frames of scrolling: glides, scroll bars fading
    bool rebuild_pending_ = false;
    // Qt marks only the second press of a double click; its release ends the same double.
    bool double_press_ = false;
    bool rebuilding_ = false, focus_sync_pending_ = false;
    int rebuilds_ = 0;
    // The frame being made, for the frame trace; `presenting_` while Qt paints and flushes it.
    FrameRecord frame_;
    std::vector<std::function<void()>> after_frame_;
    bool presenting_ = false;
    bool painted_once_ = false;
    // While the first frame is drawn ahead of the map, into a picture of its own.
    bool painting_ahead_ = false;
    // The X window's background is that picture, until the first paint.
    bool background_is_frame_ = false;
    // The memory that picture was drawn into, let go with the first paint rather than ahead of
    // the map: unmapping megabytes takes a while.
    std::unique_ptr<XSharedPicture> first_frame_memory_;
    std::chrono::steady_clock::time_point paint_end_{};
    std::map<std::string, NativeEditorRef> editors_;
    // Editors not made yet whose pictures stand in for them, at their places as last placed;
    // only in a window's first frames (`stand_ins_over_` once they are made).
    struct StandIn {
        std::weak_ptr<NativeEditor> editor;
        QRect geometry;
        std::shared_ptr<const EditorPicture> picture;
        bool drawn = false;
    };
    std::vector<StandIn> stand_ins_;
    bool stand_ins_over_ = false, placing_ = false;
    // The pictures that stood in for editors, by key: still true of them, they are kept as read.
    std::map<std::string, std::shared_ptr<const EditorPicture>> stood_in_;
    // A picture found a page other than its own under it while the frame was drawn.
    bool stand_in_missed_ = false;
    // Its editors' pictures were kept, once, after its first paint.
    bool pictures_kept_ = false;
    // The editors a layer covers, with the covered part (window coordinates), as last placed.
    std::vector<std::pair<QPointer<QWidget>, QRegion>> under_layers_;
    std::map<std::string, WebViewRef> web_views_;
    // Web views never shown yet wait for the frame to be out (`new_web_views_due_`), then are
    // placed and shown in one more placing (`showing_new_web_views_`).
    bool new_web_views_due_ = false, showing_new_web_views_ = false;
    std::unique_ptr<AccessibleTree> accessible_;
    // Maps the backing store's pages while the first frame is built; joined before that frame
    // paints and with the window.
    std::jthread backing_pages_;
};

// The key name the toolkit uses for a Qt key ("enter", "escape", "a", "left", "f5").
std::string key_name(int qt_key, const QString& text);

}  // namespace ui
