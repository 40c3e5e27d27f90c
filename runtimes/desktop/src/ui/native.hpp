#pragma once

// Native child widgets a window owns and places at their element's bounds after each layout.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/element.hpp"
#include "ui/web_engine.hpp"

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
    NativeEditor(NativeKind kind, QWidget* parent);
    ~NativeEditor();
    NativeKind kind() const { return kind_; }
    QWidget* widget() const { return widget_; }
    QLineEdit* line() const;
    QPlainTextEdit* area() const;
    std::string text() const;
    void set_text(std::string_view t);
    void set_placeholder(std::string_view text);
    // A one-line editor that shows dots for what is typed (a password field).
    void set_masked(bool masked);
    // Visible rows of a text area (its height is the element's; this only hints its size).
    void set_rows(std::uint64_t rows);
    void set_style(const EditorStyle& style);
    // Takes the keyboard focus, which also restarts the caret.
    void focus();
    std::unique_ptr<EditorSubscription> subscribe(std::function<void(const EditorEvent&)> handler);

private:
    NativeKind kind_;
    QPointer<QWidget> widget_;
    std::optional<EditorStyle> style_;
    std::string placeholder_;
    std::uint64_t rows_ = 0;
    // Set while the program writes the text, so the change is not reported as typing.
    bool programmatic_ = false;
};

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
