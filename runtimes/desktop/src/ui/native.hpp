#pragma once

// Native child widgets a window owns and places at their element's bounds after each layout.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/web_engine.hpp"

class QImage;
class QLineEdit;
class QPlainTextEdit;

namespace ui {

// The colours an editor is drawn in (the rest keeps the platform's look).
struct EditorStyle {
    Color text, placeholder, background, border, selection, caret;
    bool operator==(const EditorStyle&) const = default;
};

// What the user does in an editor. Enter carries its modifiers: `command` is Control here, where
// there is no Command key. Text set by the program is no change.
struct EditorEvent {
    enum class Kind : std::uint8_t { TextChanged, Enter, FocusIn, FocusOut };
    Kind kind = Kind::TextChanged;
    bool command = false;
    bool shift = false;
};

// Deliveries of one editor's events to one handler; they stop when this is dropped.
class EditorSubscription {
public:
    EditorSubscription(QObject* filter) : filter_(filter) {}
    ~EditorSubscription();
    EditorSubscription(const EditorSubscription&) = delete;
    EditorSubscription& operator=(const EditorSubscription&) = delete;

private:
    QPointer<QObject> filter_;
};

class NativeEditor {
public:
    // A deferred editor makes its widget only when something asks for it (`widget()`, `focus()`),
    // keeping until then what it is told; its window draws a picture of it meanwhile.
    NativeEditor(NativeKind kind, QWidget* parent, bool deferred = false);
    ~NativeEditor();
    NativeKind kind() const { return kind_; }
    // The widget, made now if it was deferred.
    QWidget* widget();
    QLineEdit* line();
    QPlainTextEdit* area();
    bool made() const { return made_; }
    // Called once with the widget a deferred editor has just made.
    std::function<void(QWidget*)> on_made;
    // What the widget shows when it is not focused, the picture's key with its size: equal
    // states draw equal pictures.
    std::string look() const;
    std::string text() const;
    void set_text(std::string_view t);
    void set_placeholder(std::string_view text);
    // A one-line editor that shows dots for what is typed (a password field).
    void set_masked(bool masked);
    bool masked() const { return masked_; }
    // Visible rows of a text area (its height is the element's; this only hints its size).
    void set_rows(std::uint64_t rows);
    void set_style(const EditorStyle& style);
    // Takes the keyboard focus, which also restarts the caret.
    void focus();
    std::unique_ptr<EditorSubscription> subscribe(std::function<void(const EditorEvent&)> handler);

private:
    void make();
    void apply_rows();
    QLineEdit* made_line() const;
    QPlainTextEdit* made_area() const;

    NativeKind kind_;
    QPointer<QWidget> parent_;
    // An editor made without a parent makes a widget of its own; one whose parent went makes none.
    bool parented_ = false;
    QPointer<QWidget> widget_;
    bool made_ = false;
    std::optional<EditorStyle> style_;
    std::string placeholder_;
    std::uint64_t rows_ = 0;
    // What a deferred editor was told before its widget was made.
    std::string text_;
    bool masked_ = false;
    std::vector<QPointer<QObject>> waiting_filters_;
    // Set while the program writes the text, so the change is not reported as typing.
    bool programmatic_ = false;
};

// AD-HOC: pictures of editors as a window last drew them, kept from one start to the next so that
// a first frame can show its editors before their widgets are made (a line editor's first making
// lays out its text with the application's font, whose engine the first frame would otherwise
// wait for). A picture stands in only where the page drawn under it is the same as it was, pixel
// for pixel, so the frame is the one the widgets would have drawn.
struct EditorPicture {
    std::string look;     // the editor's look and size (`EditorPictures::key`)
    std::uint64_t under;  // a hash of the page's pixels under it (`EditorPictures::under`)
    // The page with the editor drawn over it, in the window's device pixels (opaque RGB32 words).
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
};

class EditorPictures {
public:
    // The key of a picture of `editor` at `size` device pixels in a window of this ratio.
    static std::string key(const NativeEditor& editor, QSize size, qreal device_ratio);
    // The hash of the pixels of `image` in `rect` (device pixels), as pictures keep it.
    static std::uint64_t under(const QImage& image, const QRect& rect);

    // The pictures kept from the last start, for first frames to draw.
    void set_ahead(std::vector<EditorPicture> pictures);
    bool any_ahead() const { return !ahead_.empty(); }
    std::shared_ptr<const EditorPicture> ahead(std::string_view key) const;
    // A window drew its editors: the pictures for the next start, each replacing one of the same
    // key, while fewer than kKept are kept.
    void keep(std::vector<EditorPicture> pictures);
    const std::vector<EditorPicture>& kept() const { return kept_; }
    static constexpr std::size_t kKept = 8;
    // Called once after a keep that kept any, so a window's editors are written out together.
    std::function<void()> on_kept;

private:
    std::vector<std::shared_ptr<const EditorPicture>> ahead_;
    std::vector<EditorPicture> kept_;
};

// The process's pictures. UI thread.
EditorPictures& editor_pictures();

// The web engine draws through OpenGL in a context shared with the application's, which Qt wants
// named before the application object exists; creating it loads the GL driver (with its compiler,
// tens of megabytes), which windows without web views never use. Called before the application
// object, this names a context that is created only by start_web_engine, which loading the web
// engine calls first. Without the deferral start_web_engine makes a shared context itself when
// there is none.
void defer_gl_share_context();
void start_web_engine();
// Makes the deferred context on the calling thread, which need not be the GUI thread: its making
// (a GL context on a window of its own, tens of milliseconds) then keeps off the GUI thread, and
// start_web_engine finds it made. Does nothing without the deferral.
void start_web_engine_off_thread();

class WebView {
public:
    explicit WebView(QWidget* parent);
    WebView(QWidget* parent, WebViewOptions options);
    // A view with no widget (builds that must not start the web engine, such as tests).
    static std::shared_ptr<WebView> detached();
    ~WebView();
    // None when the web engine could not be loaded.
    QWidget* widget() const;
    void load(std::string_view url);
    void set_html(std::string_view html);
    // Hides the widget at once, before its owner lets it go.
    void hide();

private:
    WebView() = default;
    WebView(QWidget* parent, std::optional<WebViewOptions> options);
    QPointer<QWidget> widget_;
    // A private view's own profile (a QWebEngineProfile), held as its base so that views are
    // destroyed without the web engine's headers.
    QPointer<QObject> own_profile_;
};

}  // namespace ui
