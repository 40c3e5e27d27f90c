#include "ui/surface/window.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <xcb/xcb.h>

#include "runtime/startup_trace.hpp"
#include "ui/surface/accessible.hpp"
#include "ui/executor.hpp"
#include "ui/focus.hpp"
#include "ui/native.hpp"
#include "ui/paint/paint.hpp"
#include "ui/paint/x_shared_picture.hpp"

namespace ui {

void Cx::notify() { window_.notify(); }
ScrollHandleRef Cx::scroll_handle(std::string_view id) { return window_.surface().scroll_handle(id); }
Executor& Cx::executor() { return Executor::current(); }

namespace {

using FrameClock = std::chrono::steady_clock;

// Maps every page of [bytes, bytes + size) writable, as a write to each would, without changing
// what they hold: the kernel does it, and a range no longer mapped is refused, not touched.
void populate_pages(const uchar* bytes, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = std::uintptr_t(bytes) & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(start), std::uintptr_t(bytes) + size - start,
                    MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)size;
#endif
}

Qt::WindowFlags flags_for(WindowKind kind) {
    switch (kind) {
    case WindowKind::Dialog: return Qt::Dialog;
    case WindowKind::Floating: return Qt::Tool | Qt::WindowStaysOnTopHint;
    case WindowKind::Normal: break;
    }
    return Qt::Window;
}

MouseButton button_of(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::Left;
}

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::MetaModifier)};
}

Qt::CursorShape shape_of(Cursor c) {
    switch (c) {
    case Cursor::Pointer: return Qt::PointingHandCursor;
    case Cursor::Text: return Qt::IBeamCursor;
    case Cursor::Grab: return Qt::OpenHandCursor;
    case Cursor::Grabbing: return Qt::ClosedHandCursor;
    case Cursor::Move: return Qt::SizeAllCursor;
    case Cursor::NotAllowed: return Qt::ForbiddenCursor;
    case Cursor::ResizeEW: return Qt::SizeHorCursor;
    case Cursor::ResizeNS: return Qt::SizeVerCursor;
    case Cursor::ResizeNWSE: return Qt::SizeFDiagCursor;
    case Cursor::Crosshair: return Qt::CrossCursor;
    case Cursor::Default: break;
    }
    return Qt::ArrowCursor;
}

// The first few rebuilds and paints of the process are start-up steps; later ones are not.
void trace_early(std::string_view step) {
    static int traced = 0;
    if (traced >= 6) return;
    ++traced;
    runtime::trace_startup_step(step);
}

// The process's first frame is the longest step of its start: its build, layout and drawing are
// traced apart, once each. UI thread.
bool g_first_frame_built = false, g_first_frame_drawn = false;

using Layer = Surface::LayerPlace;

// Whether layer `above` is painted after what layer `below` (-1: the page itself) holds, as the
// painter orders them: every layer is above the page; a layer nested in another is above it and
// never below; otherwise the higher priority, and at equal priorities the later in the tree.
bool paints_over(const std::vector<Layer>& layers, int above, int below) {
    if (below < 0) return true;
    for (int l = below; l >= 0; l = layers[std::size_t(l)].outer)
        if (l == above) return false;
    for (int l = layers[std::size_t(above)].outer; l >= 0; l = layers[std::size_t(l)].outer)
        if (l == below) return true;
    const int a = layers[std::size_t(above)].priority, b = layers[std::size_t(below)].priority;
    return a != b ? a > b : above > below;
}

// The whole pixels a widget is placed at for an element's bounds.
QRect placed_pixels(const Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

// Whole pixels that take in all of `r`, so no edge of a widget peeks past a layer's ink.
QRect covering_pixels(const Rect& r) {
    const int left = int(std::floor(r.x)), top = int(std::floor(r.y));
    return QRect(left, top, int(std::ceil(r.right())) - left, int(std::ceil(r.bottom())) - top);
}

}  // namespace

Window::Window(View view, WindowKind kind, QWidget* parent)
    : QWidget(parent, flags_for(kind)), view_(std::move(view)), kind_(kind), accessible_(std::make_unique<AccessibleTree>(*this)) {
    install_accessibility();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The window holds the keyboard until a click, Tab or the page moves it. Without a focus
    // widget, activation hands it to the first native editor, so whether a page's first text
    // field took the keys would depend on whether its editor existed when the window came up.
    setFocus(Qt::OtherFocusReason);
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.on_repaint = [this] {
        apply_cursor();
        if (frame_trace_on()) frame_.asked();
        update();
    };
    surface_.on_notify = [this] { notify(); };
    surface_.on_focus_changed = [this] {
        // Native children are placed after the tree is set; focus follows once they are.
        if (rebuilding_) focus_sync_pending_ = true;
        else sync_keyboard_focus();
    };
    frame_timer_.setSingleShot(true);
    frame_timer_.setTimerType(Qt::PreciseTimer);
    surface_.on_frame_due = [this](ScrollClock::duration wait) {
        // A frame at most every 16 ms; an earlier request moves a later one forward.
        const int ms = std::max(16, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (!frame_timer_.isActive() || frame_timer_.remainingTime() > ms) frame_timer_.start(ms);
    };
    connect(&frame_timer_, &QTimer::timeout, this, [this] {
        CauseScope cause(CauseKind::Timer, "animation");
        auto next = surface_.advance_animations();
        place_native_children();
        if (next) surface_.on_frame_due(*next);
    });
    surface_.on_paint_under_layers = [this](QPainter& p) { paint_under_layers(p); };
    // A new tree's pictures are drawn beside the rest of its frame's work, not one after the
    // other inside its paint.
    surface_.draw_pictures_ahead(true);
    surface_.on_clipboard = [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); };
    notify();
}

Window::~Window() {
    // Native widgets are children of this widget; let their handles forget them first.
    editors_.clear();
    web_views_.clear();
}

void notify_every_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(w)) window->notify();
}

void Window::notify() {
    if (frame_trace_on()) frame_.asked();
    if (rebuild_pending_) return;
    rebuild_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuild_pending_) rebuild_now();
    });
}

void Window::rebuild_now() {
    rebuild_pending_ = false;
    ++rebuilds_;
    Cx cx(*this);
    surface_.set_viewport_for_rebuild({float(width()), float(height())});
    rebuilding_ = true;
    const bool tracing = frame_trace_on();
    const auto started = tracing ? FrameClock::now() : FrameClock::time_point{};
    const bool first_frame = !std::exchange(g_first_frame_built, true);
    Element root = view_(cx);
    const auto built = tracing ? FrameClock::now() : FrameClock::time_point{};
    if (first_frame) runtime::trace_startup_step("first frame built");
    surface_.set_root(std::move(root));
    if (first_frame) runtime::trace_startup_step("first frame laid out");
    const auto laid_out = tracing ? FrameClock::now() : FrameClock::time_point{};
    place_native_children();
    if (tracing) {
        frame_.add_rebuild(built - started + (FrameClock::now() - laid_out));
        frame_.add_layout(laid_out - built);
    }
    rebuilding_ = false;
    if (std::exchange(focus_sync_pending_, false)) sync_keyboard_focus();
    accessible_->after_rebuild();
    apply_cursor();
    update();
    trace_early("window rebuilt");
}

NativeEditorRef Window::editor(const std::string& key, NativeKind kind) {
    auto& slot = editors_[key];
    if (!slot || slot->kind() != kind) {
        // Before the first frame an editor waits to be made where a picture of it may stand in.
        const bool deferred = !painted_once_ && !stand_ins_over_ && editor_pictures().any_ahead();
        slot = std::make_shared<NativeEditor>(kind, this, deferred);
        if (slot->made()) {
            if (slot->widget()) slot->widget()->installEventFilter(this);
        } else {
            slot->on_made = [this](QWidget* widget) {
                if (widget) widget->installEventFilter(this);
                // Made by a caller outside the placing (a focus, the accessibility tree): placed
                // and shown now, as the placing would have.
                if (!placing_ && !rebuilding_) place_native_children();
            };
        }
    }
    return slot;
}

WebViewRef Window::web_view(const std::string& key) {
    auto& slot = web_views_[key];
    if (!slot) slot = std::make_shared<WebView>(this);
    return slot;
}

QWidget* Window::native_widget(const std::string& key) const {
    if (auto it = editors_.find(key); it != editors_.end() && it->second) return it->second->widget();
    if (auto it = web_views_.find(key); it != web_views_.end() && it->second) return it->second->widget();
    return nullptr;
}

void Window::set_web_view(const std::string& key, WebViewRef view) {
    auto it = web_views_.find(key);
    if (it != web_views_.end() && it->second && it->second != view) it->second->hide();
    if (view)
        web_views_[key] = std::move(view);
    else if (it != web_views_.end())
        web_views_.erase(it);
}

namespace {
// Set on a web view's widget once the window has shown it.
constexpr const char* kShownOnce = "kel_shown_once";
}  // namespace

void Window::place_native_children() {
    const bool outer_placing = std::exchange(placing_, true);
    struct Placed {
        bool& placing;
        bool outer;
        ~Placed() { placing = outer; }
    } placed{placing_, outer_placing};
    // Found once per tree: a frame of scrolling enters no subtree that holds no widget.
    const std::vector<Layer>& layers = surface_.deferred_layers();
    // What each layer draws on, read only when some widget lies under a layer.
    std::vector<std::optional<QRegion>> inks(layers.size());
    auto ink = [&](int l) -> const QRegion& {
        auto& region = inks[std::size_t(l)];
        if (!region) {
            region.emplace();
            surface_.settle_layer(layers[std::size_t(l)]);
            for (const Rect& r : layer_ink(*layers[std::size_t(l)].element)) *region += covering_pixels(r);
        }
        return *region;
    };
    std::map<std::string, const Element*> wanted;
    std::map<std::string, Rect> visible;
    std::map<std::string, int> in_layer;
    for (const Surface::NativePlace& slot : surface_.native_places()) {
        const std::string& key = slot.element->native()->key;
        wanted[key] = slot.element;
        visible[key] = surface_.visible_part(slot);
        in_layer[key] = slot.layer;
    }
    under_layers_.clear();
    bool held_back = false;
    auto place = [&](QWidget* w, const Element* e, bool drawn_under, bool web_view) {
        if (!w) return;
        if (!e) {
            w->hide();
            return;
        }
        // A web view's first show starts its first GL frame (a tenth of a second and more with a
        // software GL driver), which the event loop runs before the window's own paint: a view
        // never shown before is placed and shown once the window's frame is out. (Sized while
        // hidden, the view's page would keep the size it had before.)
        if (web_view && !w->isVisible() && !w->property(kShownOnce).toBool() && isVisible() &&
            !showing_new_web_views_) {
            held_back = true;
            return;
        }
        const QRect geometry = placed_pixels(e->layout.bounds);
        // Scrolled out of its box, or partly: only the part inside shows, the widget's own
        // layout unchanged (a field keeps its text where it was). A widget scrolled out entirely
        // stays shown under a mask beside it, so a field being typed into keeps the keyboard.
        const QRect shown = placed_pixels(visible[e->native()->key]).intersected(geometry);
        // A widget sits above everything the window paints, so the layers painted above its
        // element (a menu, a toast, a dialog) are cut out of it, and the window draws the part
        // they cover under them itself. With no layer open nothing is read or cut.
        std::optional<QRegion> uncovered;
        if (!layers.empty() && !shown.isEmpty()) {
            const int own = in_layer[e->native()->key];
            for (int l = 0; l < int(layers.size()); ++l) {
                if (l == own || !paints_over(layers, l, own)) continue;
                const QRegion& over = ink(l);
                if (!over.intersects(shown)) continue;
                if (!uncovered) uncovered.emplace(shown);
                *uncovered -= over;
            }
        }
        w->setGeometry(geometry);
        if (!uncovered && shown == geometry) {
            if (!w->mask().isEmpty()) w->clearMask();
        } else {
            const QRegion region = uncovered ? *uncovered : QRegion(shown);
            const QRegion mask =
                region.isEmpty() ? QRegion(-1, -1, 1, 1) : region.translated(-geometry.topLeft());
            if (w->mask() != mask) w->setMask(mask);
            if (uncovered && drawn_under) under_layers_.push_back({w, QRegion(shown) - region});
        }
        if (web_view) w->setProperty(kShownOnce, true);
        w->show();
    };
    for (const auto& [key, e] : wanted) {
        if (e->native()->kind == NativeKind::WebView) web_view(key);
        else editor(key, e->native()->kind);
    }
    // Widgets whose element left the tree are hidden; dropped once only this window holds them.
    stand_ins_.clear();
    for (auto it = editors_.begin(); it != editors_.end();) {
        auto found = wanted.find(it->first);
        const Element* e = found == wanted.end() || found->second->native()->kind == NativeKind::WebView ? nullptr : found->second;
        if (!it->second->made()) {
            // An editor not made stays so while its picture stands in, or while nothing shows it.
            const bool waits = !e || (layers.empty() && placed_pixels(visible[it->first]).contains(placed_pixels(e->layout.bounds)) &&
                                      stand_in(it->first, *it->second, *e));
            if (waits) {
                if (!e && it->second.use_count() == 1) it = editors_.erase(it);
                else ++it;
                continue;
            }
        }
        place(it->second->widget(), e, true, false);
        // The editor is read out by its element's name, as Qt's own interface gives it.
        if (e && it->second->widget()) {
            const QString name = QString::fromStdString(accessible_name(*e));
            if (it->second->widget()->accessibleName() != name) it->second->widget()->setAccessibleName(name);
        }
        if (!e && it->second.use_count() == 1) it = editors_.erase(it);
        else ++it;
    }
    // A web view draws through the GPU and is not drawn again under a layer: its covered part
    // shows the layer over the island's own place.
    for (auto it = web_views_.begin(); it != web_views_.end();) {
        auto found = wanted.find(it->first);
        const Element* e = found == wanted.end() || found->second->native()->kind != NativeKind::WebView ? nullptr : found->second;
        place(it->second->widget(), e, false, true);
        if (!e && it->second.use_count() == 1) it = web_views_.erase(it);
        else ++it;
    }
    if (held_back && !std::exchange(new_web_views_due_, true))
        after_next_frame([this] {
            new_web_views_due_ = false;
            showing_new_web_views_ = true;
            place_native_children();
            showing_new_web_views_ = false;
        });
}

void Window::paint_under_layers(QPainter& p) {
    // The editors' own pictures of what the layers cover, so a translucent layer (a shadow, a
    // backdrop) shows the field through it as it would over anything the window paints.
    for (const auto& [widget, region] : under_layers_) {
        if (!widget || !widget->isVisible()) continue;
        // Rendering puts the top left of the region asked for at the offset given.
        widget->render(&p, region.boundingRect().topLeft(), region.translated(-widget->pos()),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    }
}

bool Window::stand_in(const std::string& key, NativeEditor& editor, const Element& element) {
    if (stand_ins_over_ || editor.kind() != NativeKind::LineEditor) return false;
    const QRect geometry = placed_pixels(element.layout.bounds);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(geometry.size()) * ratio).toSize();
    std::shared_ptr<const EditorPicture> picture =
        editor_pictures().ahead(EditorPictures::key(editor, pixels, ratio));
    if (picture == nullptr || picture->width != pixels.width() ||
        picture->height != pixels.height())
        return false;
    stand_ins_.push_back({editors_[key], geometry, std::move(picture)});
    // Input reaches the window's handle before any widget: an editor it may be for is made first.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    return true;
}

void Window::draw_stand_ins(QPainter& p, const QRegion& region) {
    if (stand_ins_.empty()) return;
    // The raster painter draws straight into its image, whose pixels are read and written here.
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    const QImage* image = device != nullptr && device->devType() == QInternal::Image
                              ? static_cast<const QImage*>(device)
                              : nullptr;
    const QTransform to_device = p.deviceTransform();
    for (StandIn& s : stand_ins_) {
        const std::shared_ptr<NativeEditor> editor = s.editor.lock();
        if (!editor || editor->made() || !region.intersects(s.geometry)) continue;
        const QRect at = to_device.mapRect(QRectF(s.geometry)).toAlignedRect();
        // Only over the very page it was drawn on, all of it painted now.
        const bool same_page =
            image != nullptr && to_device.type() <= QTransform::TxScale &&
            (image->format() == QImage::Format_RGB32 ||
             image->format() == QImage::Format_ARGB32_Premultiplied) &&
            (QRegion(s.geometry) - region).isEmpty() && image->rect().contains(at) &&
            at.width() == s.picture->width && at.height() == s.picture->height &&
            EditorPictures::under(*image, at) == s.picture->under;
        if (!same_page) {
            stand_in_missed_ = true;
            continue;
        }
        for (int y = 0; y < at.height(); ++y) {
            // Written in place: the painter holds the image itself, not a copy of it.
            auto* row = const_cast<uchar*>(image->constScanLine(at.top() + y)) +
                        std::size_t(at.left()) * 4;
            std::memcpy(row, s.picture->pixels.data() + std::size_t(y) * std::size_t(at.width()),
                        std::size_t(at.width()) * 4);
        }
        s.drawn = true;
    }
    if (stand_in_missed_ && !painting_ahead_) {
        // What it drew there was the page alone: the editor draws itself once made.
        stand_in_missed_ = false;
        QTimer::singleShot(0, this, [this] { make_stand_ins(); });
    }
}

void Window::make_stand_ins() {
    stand_ins_over_ = true;
    if (stand_ins_.empty()) return;
    for (const StandIn& s : std::exchange(stand_ins_, {}))
        if (const std::shared_ptr<NativeEditor> editor = s.editor.lock()) {
            for (const auto& [key, held] : editors_)
                if (held == editor && s.drawn) stood_in_[key] = s.picture;
            (void)editor->widget();
        }
    static bool traced = false;
    if (!std::exchange(traced, true)) runtime::trace_startup_step("editors drawn ahead made");
}

void Window::keep_editor_pictures() {
    if (std::exchange(pictures_kept_, true) || !isVisible() || !surface_.deferred_layers().empty())
        return;
    const qreal ratio = devicePixelRatioF();
    std::vector<EditorPicture> pictures;
    for (const Surface::NativePlace& slot : surface_.native_places()) {
        if (slot.element->native()->kind != NativeKind::LineEditor) continue;
        const auto it = editors_.find(slot.element->native()->key);
        if (it == editors_.end() || !it->second || !it->second->made()) continue;
        // A masked field's picture would keep its text in the key, in the clear, in a file.
        if (it->second->masked() && !it->second->text().empty()) continue;
        QWidget* widget = it->second->widget();
        // As a first frame shows it: not focused, all of it shown.
        if (widget == nullptr || !widget->isVisible() || widget->hasFocus() ||
            !widget->mask().isEmpty())
            continue;
        const QRect geometry = widget->geometry();
        const QSize pixels = (QSizeF(geometry.size()) * ratio).toSize();
        if (pixels.isEmpty()) continue;
        // A picture drawn in this window's first frame, of the look the editor still has, was
        // found true of the page under it: kept as it was read, not drawn again.
        std::string look = EditorPictures::key(*it->second, pixels, ratio);
        if (const auto stood = stood_in_.find(it->first);
            stood != stood_in_.end() && stood->second->look == look) {
            pictures.push_back(*stood->second);
            continue;
        }
        // In the format the first frame is drawn in, as that frame draws them.
        QImage under(pixels, QImage::Format_ARGB32_Premultiplied);
        QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
        under.setDevicePixelRatio(ratio);
        drawn.setDevicePixelRatio(ratio);
        painting_ahead_ = true;
        render(&under, QPoint(), QRegion(geometry), RenderFlags());
        render(&drawn, QPoint(), QRegion(geometry), DrawChildren);
        painting_ahead_ = false;
        EditorPicture picture{std::move(look), EditorPictures::under(under, under.rect()),
                              {},
                              pixels.width(),
                              pixels.height()};
        picture.pixels.reserve(std::size_t(pixels.width()) * std::size_t(pixels.height()));
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(drawn.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) picture.pixels.push_back(row[x] | 0xff000000u);
        }
        pictures.push_back(std::move(picture));
    }
    editor_pictures().keep(std::move(pictures));
}

void Window::apply_cursor() {
    const Qt::CursorShape shape = shape_of(surface_.cursor());
    // Until its first frame is painted the window shows the server's own cursor, as a window
    // with none set does: the themed arrow is read from the cursor theme's files and asks the X
    // server for its settings, milliseconds the first frame would wait for.
    if (!painted_once_ && shape == Qt::ArrowCursor && !testAttribute(Qt::WA_SetCursor)) return;
    setCursor(shape);
}

// Qt maps its X windows without a background, and the server shows the window as it maps it,
// before the program hears of the map and paints: whatever the window's background is fills that
// first frame. So the first frame is made before the map, the page built, laid out and drawn, and
// given to the server as the window's background, which the server shows as it maps the window;
// the first paint then puts back the window's own colour for later exposes. Where the picture
// cannot be handed over, the background is at least that colour, not the black most servers show.
void Window::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr && isWindow() ? x11->connection() : nullptr;
    // Asked for now, so the server's answers are in by the time the frame is drawn.
    std::unique_ptr<XSharedPicture> shared;
    if (connection != nullptr && !painted_once_)
        shared = XSharedPicture::begin(connection, first_frame_pixels());
    if (isWindow() && !painted_once_ && !backing_pages_.joinable())
        populate_backing_store(shared.get());
    // The window system's exposes paint and flush inside the window's own handler.
    if (frame_trace_on() && windowHandle() && isWindow()) windowHandle()->installEventFilter(this);
    if (connection == nullptr) return;
    if (!painted_once_) {
        if (rebuild_pending_) rebuild_now();
        const bool given = give_first_frame_as_background(connection, shared.get());
        // The thread mapping the shared memory's pages is done with them before they go.
        if (shared != nullptr && backing_pages_.joinable()) backing_pages_.join();
        if (given) {
            first_frame_memory_ = std::move(shared);
            return;
        }
    }
    set_background_colour(connection);
}

void Window::set_background_colour(xcb_connection_t* connection) {
    const QColor c = palette().window().color();
    // A true-colour visual's pixel, as Qt's windows use.
    const std::uint32_t pixel =
        std::uint32_t(c.red()) << 16 | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue());
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(winId()), XCB_CW_BACK_PIXEL,
                                 &pixel);
}

QSize Window::first_frame_pixels() const {
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // X11 sizes are 16-bit.
    if (pixels.isEmpty() || pixels.width() > 32767 || pixels.height() > 32767) return {};
    return pixels;
}

bool Window::give_first_frame_as_background(xcb_connection_t* connection, XSharedPicture* shared) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = first_frame_pixels();
    if (pixels.isEmpty()) return false;
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr) return false;
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    // The image is 32-bit pixels, as a true-colour window's pixmaps hold them.
    bool whole_words = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth) whole_words = f.data->bits_per_pixel == 32;
    if ((depth != 24 && depth != 32) || !whole_words) return false;

    // Drawn into memory shared with the server, or the backing store's image (the first paint
    // draws over it), both of whose pages are already being mapped, or else into an image of its
    // own.
    QImage own;
    QImage* image = nullptr;
    if (shared != nullptr && shared->size() == pixels) {
        // The format Qt's X11 store has, so the frame's pixels are those its first paint makes.
        own = QImage(shared->bits(), pixels.width(), pixels.height(), shared->bytes_per_line(),
                     QImage::Format_ARGB32_Premultiplied);
        own.setDevicePixelRatio(ratio);
        image = &own;
    } else if (QBackingStore* store = backingStore();
               store != nullptr && store->paintDevice() != nullptr &&
               store->paintDevice()->devType() == QInternal::Image) {
        auto* held = static_cast<QImage*>(store->paintDevice());
        // Qt's X11 store is premultiplied; the page is opaque, so its words are the window's.
        const bool words = held->format() == QImage::Format_RGB32 ||
                           held->format() == QImage::Format_ARGB32_Premultiplied;
        if (held->size() == pixels && words && held->devicePixelRatio() == ratio)
            image = held;
    }
    if (image == nullptr) {
        own = QImage(pixels, QImage::Format_RGB32);
        own.setDevicePixelRatio(ratio);
        image = &own;
    }
    if (backing_pages_.joinable()) backing_pages_.join();
    // Drawn as Qt would draw the frame, with the native editors over the page; the page fills
    // its own background.
    painting_ahead_ = true;
    render(image, QPoint(), QRegion(), DrawChildren);
    if (std::exchange(stand_in_missed_, false)) {
        // A picture that could not stand in: its editor is made and the frame drawn again.
        make_stand_ins();
        render(image, QPoint(), QRegion(), DrawChildren);
    }
    painting_ahead_ = false;
    if (!std::exchange(g_first_frame_drawn, true)) runtime::trace_startup_step("first frame drawn");

    const bool drawn_shared = shared != nullptr && image->constBits() == shared->bits();
    xcb_pixmap_t pixmap = drawn_shared ? shared->make_pixmap(window, depth) : 0;
    if (pixmap == 0) {
        pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, depth, pixmap, window, std::uint16_t(pixels.width()),
                          std::uint16_t(pixels.height()));
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, pixmap, 0, nullptr);
        // In bands of rows that each fit one request.
        const std::size_t stride = std::size_t(image->bytesPerLine());
        const std::size_t room = std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 64;
        const int band = int(std::max<std::size_t>(1, room / stride));
        for (int y = 0; y < pixels.height(); y += band) {
            const int rows = std::min(band, pixels.height() - y);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          std::uint16_t(pixels.width()), std::uint16_t(rows), 0, std::int16_t(y), 0,
                          depth, std::uint32_t(std::size_t(rows) * stride),
                          image->constScanLine(y));
        }
        xcb_free_gc(connection, gc);
    }
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window holds the pixmap while it is its background.
    xcb_free_pixmap(connection, pixmap);
    background_is_frame_ = true;
    return true;
}

// The first frame's fill would fault in every page of the backing store (a 1440 by 900 window's
// takes about 1,300), on the thread that paints. The store is sized now, as Qt would size it for
// that frame, and its pages are mapped on a thread of their own while the frame is built.
void Window::populate_backing_store(const XSharedPicture* shared) {
    // Only where sizing the store makes its image (X11, offscreen); a Wayland store makes its
    // buffer as painting begins.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("offscreen")) return;
    QBackingStore* store = backingStore();
    if (store == nullptr) return;
    if (store->size() != size()) store->resize(size());
    const uchar* bytes = nullptr;
    std::size_t size = 0;
    QPaintDevice* device = store->paintDevice();
    if (device != nullptr && device->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(device);
        if (!image->isNull()) {
            bytes = image->constBits();
            size = std::size_t(image->sizeInBytes());
        }
    }
    const uchar* first = shared != nullptr ? shared->bits() : nullptr;
    const std::size_t first_size = shared != nullptr ? shared->byte_count() : 0;
    if (bytes == nullptr && first == nullptr) return;
    try {
        backing_pages_ = std::jthread([first, first_size, bytes, size] {
            if (first != nullptr) populate_pages(first, first_size);
            if (bytes != nullptr) populate_pages(bytes, size);
        });
    } catch (const std::system_error&) {
    }
}

template <class Deliver>
bool Window::present_traced(Deliver&& deliver) {
    const bool outer = std::exchange(presenting_, true);
    const bool done = deliver();
    presenting_ = outer;
    if (!outer && frame_.painted()) frame_.presented(winId(), FrameClock::now() - paint_end_);
    return done;
}

void Window::after_next_frame(std::function<void()> fn) {
    after_frame_.push_back(std::move(fn));
    if (!isVisible()) {
        QTimer::singleShot(0, this, [this] { run_after_frame(); });
        return;
    }
    update();
}

void Window::run_after_frame() {
    // Posted, so the work starts after the frame's delivery has returned to the event loop.
    if (after_frame_.empty()) return;
    QTimer::singleShot(0, this, [this, due = std::exchange(after_frame_, {})] {
        for (const auto& fn : due) fn();
    });
}

namespace {

// Qt's X connection sends what it has buffered only when the event loop is about to wait: a
// frame followed at once by long work would reach the server only after that work.
void flush_to_x_server() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
}

}  // namespace

bool Window::event(QEvent* e) {
    if (e->type() != QEvent::UpdateRequest) return QWidget::event(e);
    // Qt paints a widget window's dirty region and copies it to the window system in one go,
    // from the update request that update() posted; the frame is handed over once it is sent.
    const bool tracing = frame_trace_on();
    const bool waiting = !after_frame_.empty();
    const bool done = tracing ? present_traced([&] {
        const bool delivered = QWidget::event(e);
        flush_to_x_server();
        return delivered;
    })
                              : QWidget::event(e);
    if (waiting && !tracing) flush_to_x_server();
    run_after_frame();
    return done;
}

void Window::paintEvent(QPaintEvent* e) {
    if (painting_ahead_) {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        surface_.paint(p);
        draw_stand_ins(p, e->region());
        return;
    }
    const bool tracing = frame_trace_on();
    const auto started = tracing ? FrameClock::now() : FrameClock::time_point{};
    if (backing_pages_.joinable()) backing_pages_.join();
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        surface_.paint(p);
        draw_stand_ins(p, e->region());
    }
    // A later expose or a larger size shows the window's colour, not the old first frame.
    if (std::exchange(background_is_frame_, false)) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->connection() != nullptr) set_background_colour(x11->connection());
    }
    first_frame_memory_.reset();
    trace_early("window painted");
    // Posted, so the cursor is loaded after this frame has been sent.
    if (!std::exchange(painted_once_, true)) {
        QTimer::singleShot(0, this, [this] {
            apply_cursor();
            // The window is on screen: its editors are made now, and then drawn for the next start.
            make_stand_ins();
            keep_editor_pictures();
        });
    }
    if (!tracing) return;
    paint_end_ = FrameClock::now();
    frame_.add_paint(paint_end_ - started);
    // Painted outside the paths above (a repaint from elsewhere): handed over once control is
    // back in the event loop.
    if (!presenting_)
        QTimer::singleShot(0, this, [this] {
            if (frame_.painted()) frame_.presented(winId(), FrameClock::now() - paint_end_);
        });
}

void Window::resizeEvent(QResizeEvent*) {
    CauseScope cause(CauseKind::Other, "resize");
    const bool tracing = frame_trace_on();
    const auto started = tracing ? FrameClock::now() : FrameClock::time_point{};
    surface_.set_viewport({float(width()), float(height())});
    if (tracing) {
        frame_.asked();
        frame_.add_layout(FrameClock::now() - started);
    }
    place_native_children();
    update();
}

void Window::mousePressEvent(QMouseEvent* e) {
    CauseScope cause(CauseKind::Input, "press");
    double_press_ = false;
    surface_.mouse_down({{float(e->position().x()), float(e->position().y())}, button_of(e->button()), 1, modifiers_of(e->modifiers())});
}

void Window::mouseDoubleClickEvent(QMouseEvent* e) {
    CauseScope cause(CauseKind::Input, "double");
    double_press_ = true;
    surface_.mouse_down({{float(e->position().x()), float(e->position().y())}, button_of(e->button()), 2, modifiers_of(e->modifiers())});
}

void Window::mouseReleaseEvent(QMouseEvent* e) {
    CauseScope cause(CauseKind::Input, "release");
    const int count = std::exchange(double_press_, false) ? 2 : 1;
    surface_.mouse_up({{float(e->position().x()), float(e->position().y())}, button_of(e->button()), count, modifiers_of(e->modifiers())});
}

void Window::mouseMoveEvent(QMouseEvent* e) {
    CauseScope cause(CauseKind::Input, "move");
    surface_.mouse_move({float(e->position().x()), float(e->position().y())}, bool(e->buttons() & Qt::LeftButton));
}

void Window::wheelEvent(QWheelEvent* e) {
    CauseScope cause(CauseKind::Input, "wheel");
    // A touchpad reports pixels, which follow the fingers at once; a wheel reports notches of
    // 120, which glide 48 px each. Shift turns a wheel sideways.
    const bool notches = e->pixelDelta().isNull();
    QPointF d = notches ? QPointF(e->angleDelta()) / 120.0 * 48.0 : QPointF(e->pixelDelta());
    if (notches && e->modifiers().testFlag(Qt::ShiftModifier) && d.x() == 0) d = {d.y(), 0};
    // Wheel deltas point the other way from scroll offsets.
    surface_.wheel({float(e->position().x()), float(e->position().y())}, float(-d.x()), float(-d.y()),
                   notches);
    place_native_children();
}

void Window::keyPressEvent(QKeyEvent* e) {
    CauseScope cause(CauseKind::Input, "key");
    // Keys an editor leaves alone (Escape, Up and Down in a line) arrive here too, from its
    // element's place in the tree.
    if (!surface_.key_down({key_name(e->key(), e->text()), e->text().toStdString(), modifiers_of(e->modifiers())}))
        e->ignore();
}

bool Window::focusNextPrevChild(bool next) { return surface_.focus_next(next); }

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && !stand_ins_.empty()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            // Input may be for an editor: it is made before the input is delivered, which then
            // finds its widget where its picture was (a click places its caret, keys follow in
            // order).
            make_stand_ins();
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::Expose && watched == windowHandle() && frame_trace_on() &&
        !presenting_) {
        CauseScope cause(CauseKind::Other, "expose");
        frame_.asked();
        // The window's own handler runs here, inside the trace, and not again after the filter.
        present_traced([&] { return static_cast<QObject*>(watched)->event(event); });
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        for (const auto& [key, editor] : editors_) {
            if (!editor || !editor->made() || editor->widget() != watched) continue;
            // The editor's element takes the surface's focus, so keys it passes on bubble from
            // there and Tab goes on from it.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            for (const Surface::NativePlace& slot : surface_.native_places())
                if (const Element* e = slot.element; e->native()->key == key) {
                    std::string focus_key = e->id.empty() ? "native:" + key : e->id;
                    if (surface_.focused() != focus_key || keyboard) surface_.set_focus(focus_key, keyboard);
                    break;
                }
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Window::sync_keyboard_focus() {
    accessible_->focus_moved();
    const Element* el = surface_.focused_element();
    if (el && el->native() && el->native()->kind != NativeKind::WebView) {
        auto it = editors_.find(el->native()->key);
        if (it != editors_.end() && it->second && it->second->widget() && !it->second->widget()->hasFocus())
            it->second->focus();
        return;
    }
    QWidget* current = focusWidget();
    if (current && current != this && isAncestorOf(current)) setFocus(Qt::OtherFocusReason);
}

void Window::leaveEvent(QEvent*) {
    CauseScope cause(CauseKind::Input, "leave");
    surface_.mouse_leave();
}

void Window::closeEvent(QCloseEvent* e) {
    if (on_close_request && !on_close_request()) {
        e->ignore();
        return;
    }
    e->accept();
}

std::string key_name(int qt_key, const QString& text) {
    static const std::map<int, const char*> names = {
        {Qt::Key_Return, "enter"}, {Qt::Key_Enter, "enter"},   {Qt::Key_Escape, "escape"},    {Qt::Key_Tab, "tab"},
        {Qt::Key_Backspace, "backspace"}, {Qt::Key_Delete, "delete"}, {Qt::Key_Left, "left"}, {Qt::Key_Right, "right"},
        {Qt::Key_Up, "up"},         {Qt::Key_Down, "down"},     {Qt::Key_Home, "home"},        {Qt::Key_End, "end"},
        {Qt::Key_PageUp, "pageup"}, {Qt::Key_PageDown, "pagedown"}, {Qt::Key_Space, "space"},
    };
    if (auto it = names.find(qt_key); it != names.end()) return it->second;
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F35) {
        std::string name = "f";
        name += std::to_string(qt_key - Qt::Key_F1 + 1);
        return name;
    }
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return std::string(1, char('a' + (qt_key - Qt::Key_A)));
    return text.toLower().toStdString();
}

}  // namespace ui
