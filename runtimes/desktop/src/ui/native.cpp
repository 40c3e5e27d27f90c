#include "ui/native.hpp"

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>

namespace ui {

NativeEditor::NativeEditor(NativeKind kind, QWidget* parent) : kind_(kind) {
    if (kind == NativeKind::TextArea) {
        auto* area = new QPlainTextEdit(parent);
        // Tab walks the window's controls, as it does out of a line, rather than typing a tab.
        area->setTabChangesFocus(true);
        widget_ = area;
    } else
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

void NativeEditor::set_masked(bool masked) {
    if (auto* l = line()) l->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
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

// What a view that never got a widget also needs: kept with the editors, so tests drawing pages
// with detached views link without the web engine.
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

QWidget* WebView::widget() const {
    return widget_;
}

}  // namespace ui
