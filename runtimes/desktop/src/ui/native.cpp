#include "ui/native.hpp"

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace ui {

NativeEditor::NativeEditor(NativeKind kind, QWidget* parent) : kind_(kind) {
    if (kind == NativeKind::TextArea)
        widget_ = new QPlainTextEdit(parent);
    else
        widget_ = new QLineEdit(parent);
    widget_->hide();
}

NativeEditor::~NativeEditor() {
    delete widget_.data();
}

QLineEdit* NativeEditor::line() const {
    return qobject_cast<QLineEdit*>(widget_.data());
}
QPlainTextEdit* NativeEditor::area() const {
    return qobject_cast<QPlainTextEdit*>(widget_.data());
}

std::string NativeEditor::text() const {
    if (auto* l = line()) return l->text().toStdString();
    if (auto* a = area()) return a->toPlainText().toStdString();
    return {};
}

void NativeEditor::set_text(std::string_view t) {
    QString s = QString::fromUtf8(t.data(), qsizetype(t.size()));
    programmatic_ = true;
    if (auto* l = line())
        l->setText(s);
    else if (auto* a = area())
        a->setPlainText(s);
    programmatic_ = false;
}

void NativeEditor::set_placeholder(std::string_view text) {
    if (text == placeholder_) return;
    placeholder_ = std::string(text);
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (auto* l = line())
        l->setPlaceholderText(s);
    else if (auto* a = area())
        a->setPlaceholderText(s);
}

void NativeEditor::set_rows(std::uint64_t rows) {
    if (rows == rows_) return;
    rows_ = rows;
    if (auto* a = area()) {
        const int line = a->fontMetrics().lineSpacing();
        a->setMinimumHeight(0);
        a->resize(a->width(), int(rows) * line + 12);
    }
}

namespace {

QString css(Color c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a);
}

}  // namespace

void NativeEditor::set_style(const EditorStyle& style) {
    if (style_ == style || !widget_) return;
    style_ = style;
    const QString type = kind_ == NativeKind::TextArea ? QStringLiteral("QPlainTextEdit")
                                                       : QStringLiteral("QLineEdit");
    widget_->setStyleSheet(QStringLiteral("%1 { color: %2; background: %3; border: 1px solid %4; "
                                          "border-radius: 6px; selection-background-color: %5; }")
                               .arg(type, css(style.text), css(style.background), css(style.border),
                                    css(style.selection)));
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(style.placeholder.r, style.placeholder.g,
                                                       style.placeholder.b, style.placeholder.a));
    widget_->setPalette(palette);
}

void NativeEditor::focus() {
    if (!widget_) return;
    widget_->setFocus(Qt::OtherFocusReason);
    if (auto* l = line()) l->setCursorPosition(int(l->text().size()));
}

namespace {

// Sits on the editor's widget: turns its keys and focus changes into editor events. Deleted
// with its subscription, or with the widget.
class EditorEventFilter final : public QObject {
public:
    EditorEventFilter(QWidget* widget, bool consume_enter, const bool* programmatic,
                      std::function<void(const EditorEvent&)> handler)
        : QObject(widget),
          consume_enter_(consume_enter),
          programmatic_(programmatic),
          handler_(std::move(handler)) {}

    void text_changed() {
        if (!stopped_ && !*programmatic_) handler_(EditorEvent{EditorEvent::Kind::TextChanged});
    }
    void stop() { stopped_ = true; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (stopped_) return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
                const auto mods = key->modifiers();
                // Handlers may drop this filter; keep the answer first.
                const bool consume = consume_enter_;
                handler_(EditorEvent{EditorEvent::Kind::Enter,
                                     bool(mods & (Qt::ControlModifier | Qt::MetaModifier)),
                                     bool(mods & Qt::ShiftModifier)});
                return consume;
            }
            case QEvent::FocusIn:
                handler_(EditorEvent{EditorEvent::Kind::FocusIn});
                return false;
            case QEvent::FocusOut:
                handler_(EditorEvent{EditorEvent::Kind::FocusOut});
                return false;
            default:
                return false;
        }
    }

private:
    bool consume_enter_;
    bool stopped_ = false;
    const bool* programmatic_;
    std::function<void(const EditorEvent&)> handler_;
};

}  // namespace

std::unique_ptr<EditorSubscription> NativeEditor::subscribe(
    std::function<void(const EditorEvent&)> handler) {
    if (!widget_) return std::make_unique<EditorSubscription>(nullptr);
    // A line editor has no use for Enter; a text area still breaks the line.
    auto* filter = new EditorEventFilter(widget_, kind_ != NativeKind::TextArea, &programmatic_,
                                         std::move(handler));
    widget_->installEventFilter(filter);
    if (auto* l = line())
        QObject::connect(l, &QLineEdit::textChanged, filter, [filter] { filter->text_changed(); });
    else if (auto* a = area())
        QObject::connect(a, &QPlainTextEdit::textChanged, filter,
                         [filter] { filter->text_changed(); });
    return std::make_unique<EditorSubscription>(filter);
}

// The filter may be delivering the very event whose handler drops it: it goes quiet now and is
// deleted once control is back in the event loop (or with its widget).
EditorSubscription::~EditorSubscription() {
    if (!filter_) return;
    static_cast<EditorEventFilter*>(filter_.data())->stop();
    filter_->deleteLater();
}

namespace {
std::function<QWebEngineProfile*()> profile_maker;
QPointer<QWebEngineProfile> made_profile;
}  // namespace

void set_web_profile_maker(std::function<QWebEngineProfile*()> maker) {
    profile_maker = std::move(maker);
    made_profile = nullptr;
}

QWebEngineProfile* web_profile() {
    if (!made_profile && profile_maker) made_profile = profile_maker();
    return made_profile ? made_profile.data() : QWebEngineProfile::defaultProfile();
}

namespace {

// A page that asks the view's rules. setHtml loads its document through a data: URL; that one
// load is the view's own and is not asked.
class RuledPage final : public QWebEnginePage {
public:
    RuledPage(QWebEngineProfile* profile, QObject* parent, WebViewOptions options)
        : QWebEnginePage(profile, parent), options_(std::move(options)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    const std::string url = request.requestedUrl().toString().toStdString();
                    // An allowed window loads in place; this view opens no others.
                    if (options_.allow_new_window && options_.allow_new_window(url))
                        load(request.requestedUrl());
                });
    }
    void expect_own_document() { own_document_pending_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
        if (own_document_pending_ && is_main_frame && url.scheme() == QLatin1String("data")) {
            own_document_pending_ = false;
            return true;
        }
        if (!options_.allow_navigation) return true;
        return options_.allow_navigation(url.toString().toStdString());
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebViewOptions options_;
    bool own_document_pending_ = false;
};

}  // namespace

WebView::WebView(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    if (profile_maker) view->setPage(new QWebEnginePage(web_profile(), view));
    widget_ = view;
    widget_->hide();
}

WebView::WebView(QWidget* parent, WebViewOptions options) {
    auto* view = new QWebEngineView(parent);
    QWebEngineProfile* profile = web_profile();
    if (options.private_data) {
        // No storage name: an off-the-record profile, dropped with the view.
        own_profile_ = new QWebEngineProfile();
        profile = own_profile_;
    }
    view->setPage(new RuledPage(profile, view, std::move(options)));
    widget_ = view;
    widget_->hide();
}

std::shared_ptr<WebView> WebView::detached() {
    return std::shared_ptr<WebView>(new WebView());
}

WebView::~WebView() {
    // The page (a child of the view) goes before the profile it was made in.
    delete widget_.data();
    delete own_profile_.data();
}

void WebView::hide() {
    if (widget_) widget_->hide();
}
QWebEngineView* WebView::view() const {
    return qobject_cast<QWebEngineView*>(widget_.data());
}
QWidget* WebView::widget() const {
    return widget_;
}

void WebView::load(std::string_view url) {
    if (auto* v = view()) v->load(QUrl(QString::fromUtf8(url.data(), qsizetype(url.size()))));
}

void WebView::set_html(std::string_view html) {
    auto* v = view();
    if (!v) return;
    if (auto* page = dynamic_cast<RuledPage*>(v->page())) page->expect_own_document();
    v->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
}

}  // namespace ui
