// Web views in the program: the GL context the web engine shares, the loading of the engine's
// library with the first view, and the views the toolkit places. Nothing here includes the web
// engine's headers.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <mutex>
#include <utility>
#include <vector>

#include "core/system_library.hpp"
#include "ui/native.hpp"
#include "ui/program_library.hpp"
#include "runtime/diagnostics.hpp"

// Qt's setter of the shared context, exported but declared only in its private headers; the web
// engine names its own context the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace ui {

namespace {

constexpr const char* kWebEngineLibraryName = "kel-desktop-web.so";

QOpenGLContext* deferred_share_context = nullptr;
// Held while the deferred context is made, which may be on a thread other than the GUI's.
std::mutex share_context_mutex;
// A context made at the engine's load when none was named before the application object.
QOpenGLContext* late_share_context = nullptr;

struct EngineState {
    std::mutex mutex;
    // The stepped start: begun, finished, and who waits for it (GUI thread only).
    bool preparing = false;
    bool prepared = false;
    std::vector<std::function<void()>> waiting;
    std::vector<std::string> schemes;
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> profile_folders;
    RequestAuthorization authorization;
    bool tried = false;
    WebEngine* engine = nullptr;
    // How many libraries the windows had loaded at their first frame before the engine loaded,
    // and how many views the engine had made when it was last found with none alive.
    std::optional<std::size_t> window_libraries;
    std::size_t idle_at_views_made = 0;
};

EngineState& engine_state() {
    // Never destroyed: views may outlive static teardown's order.
    static auto* state = new EngineState;
    return *state;
}

// Runs while the application object goes, before the window system does.
void release_share_context() {
    for (QOpenGLContext** context : {&deferred_share_context, &late_share_context}) {
        if (*context == nullptr) continue;
        if (QOpenGLContext::globalShareContext() == *context) qt_gl_set_global_share_context(nullptr);
        delete *context;
        *context = nullptr;
    }
}

// Any thread; the caller holds share_context_mutex.
void create_deferred_share_context() {
    // Named before there was a screen to name.
    deferred_share_context->setScreen(QGuiApplication::primaryScreen());
    deferred_share_context->setFormat(QSurfaceFormat::defaultFormat());
    if (!deferred_share_context->create())
        qWarning("kel-desktop: no OpenGL context for web views; they may stay blank");
}

WebEngine* load_engine(EngineState& state) {
    start_web_engine();
    const auto entry = program_library_entry(kWebEngineLibraryName, kWebEngineEntry);
    WebEngine* engine = entry ? reinterpret_cast<WebEngine* (*)()>(*entry)() : nullptr;
    if (engine == nullptr) {
        runtime::report_diagnostic("web views unavailable: " +
                                   (entry ? std::string("the library made no engine") : entry.error()));
        return nullptr;
    }
    for (const auto& scheme : state.schemes) engine->register_scheme(scheme);
    if (state.profile_folders)
        engine->set_profile_folders(state.profile_folders->first, state.profile_folders->second);
    if (state.authorization) engine->set_request_authorization(state.authorization);
    return engine;
}

// A step of the stepped start, in a turn of the event loop of its own: posted, it runs after the
// input already queued.
void next_step(std::function<void()> step) {
    QTimer::singleShot(0, qApp, std::move(step));
}

void finish_preparing() {
    auto& state = engine_state();
    state.prepared = true;
    for (const auto& ready : std::exchange(state.waiting, {})) ready();
}

}  // namespace

void prepare_web_engine(std::function<void()> ready) {
    auto& state = engine_state();
    if (state.prepared) {
        if (ready) ready();
        return;
    }
    if (ready) state.waiting.push_back(std::move(ready));
    if (std::exchange(state.preparing, true)) return;
    // Together the steps were a third of a second or more in which no click or key was answered;
    // the profile's start (within the library's step when a request rule is set) is the longest.
    next_step([] {
        start_web_engine();
        next_step([] {
            WebEngine* engine = web_engine();
            if (engine == nullptr) return finish_preparing();
            next_step([engine] {
                engine->warm();
                finish_preparing();
            });
        });
    });
}

bool web_engine_prepared() { return engine_state().prepared; }

void note_window_libraries() {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (state.tried || state.window_libraries) return;
    state.window_libraries = core::loaded_library_count();
}

std::optional<std::size_t> idle_web_engine_libraries() {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (state.engine == nullptr || !state.window_libraries) return std::nullopt;
    const WebViewCount views = state.engine->view_count();
    if (views.alive != 0 || views.made == state.idle_at_views_made) return std::nullopt;
    state.idle_at_views_made = views.made;
    return state.window_libraries;
}

void defer_gl_share_context() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    deferred_share_context = new QOpenGLContext();
    qt_gl_set_global_share_context(deferred_share_context);
    qAddPostRoutine(release_share_context);
}

void start_web_engine() {
    if (deferred_share_context == nullptr) {
        // The engine, loaded after the application object, no longer makes its context itself.
        if (QOpenGLContext::globalShareContext() != nullptr || qGuiApp == nullptr) return;
        late_share_context = new QOpenGLContext();
        late_share_context->setFormat(QSurfaceFormat::defaultFormat());
        if (!late_share_context->create())
            qWarning("kel-desktop: no OpenGL context for web views; they may stay blank");
        qt_gl_set_global_share_context(late_share_context);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qAddPostRoutine(release_share_context);
        return;
    }
    std::lock_guard lock(share_context_mutex);
    if (deferred_share_context->isValid()) return;
    create_deferred_share_context();
}

void start_web_engine_off_thread() {
    // Without the deferral the context is made on the GUI thread, as the engine's load asks.
    if (deferred_share_context == nullptr) return;
    std::lock_guard lock(share_context_mutex);
    if (deferred_share_context->isValid()) return;
    create_deferred_share_context();
    // The context stays the GUI thread's object; the group made with it would be this thread's,
    // which ends.
    if (QOpenGLContextGroup* group = deferred_share_context->shareGroup();
        group != nullptr && qApp != nullptr && group->thread() == QThread::currentThread())
        group->moveToThread(qApp->thread());
}

void register_web_scheme(std::string scheme) {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (state.engine) state.engine->register_scheme(scheme);
    state.schemes.push_back(std::move(scheme));
}

void set_web_profile_folders(std::filesystem::path storage, std::filesystem::path cache) {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (state.engine) state.engine->set_profile_folders(storage, cache);
    state.profile_folders.emplace(std::move(storage), std::move(cache));
}

void set_web_request_authorization(RequestAuthorization authorization) {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (state.engine) state.engine->set_request_authorization(authorization);
    state.authorization = std::move(authorization);
}

void load_web_engine_library() {
    (void)program_library_entry(kWebEngineLibraryName, kWebEngineEntry);
}

WebEngine* web_engine() {
    auto& state = engine_state();
    std::lock_guard lock(state.mutex);
    if (!state.tried) {
        state.tried = true;
        state.engine = load_engine(state);
    }
    return state.engine;
}

WebView::WebView(QWidget* parent) : WebView(parent, std::nullopt) {}

WebView::WebView(QWidget* parent, WebViewOptions options)
    : WebView(parent, std::optional<WebViewOptions>(std::move(options))) {}

WebView::WebView(QWidget* parent, std::optional<WebViewOptions> options) {
    WebEngine* engine = web_engine();
    if (engine == nullptr) return;
    const MadeWebView made = engine->make_view(parent, options ? &*options : nullptr);
    widget_ = made.view;
    own_profile_ = made.own_profile;
    if (widget_) widget_->hide();
}

void WebView::load(std::string_view url) {
    if (widget_) web_engine()->load(widget_, url);
}

void WebView::set_html(std::string_view html) {
    if (widget_) web_engine()->set_html(widget_, html);
}

}  // namespace ui
