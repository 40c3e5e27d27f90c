#include "ui/native.hpp"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>

#include <utility>

#include "core/fnv.hpp"

namespace ui {

namespace {
// Puts a subscription's filter on the editor's widget.
void attach_editor_filter(QWidget* widget, QObject* filter);
}  // namespace

NativeEditor::NativeEditor(NativeKind kind, QWidget* parent, bool deferred)
    : kind_(kind), parent_(parent), parented_(parent != nullptr) {
    // Only a line stands in: a text area's widget keeps its text in a form of its own.
    if (!deferred || kind != NativeKind::LineEditor) make();
}

NativeEditor::~NativeEditor() {
    delete widget_.data();
}

void NativeEditor::make() {
    // A window gone before its deferred editor was asked for leaves none to make.
    if (std::exchange(made_, true) || (parented_ && !parent_)) return;
    if (kind_ == NativeKind::TextArea) {
        auto* area = new QPlainTextEdit(parent_);
        // Tab walks the window's controls, as it does out of a line, rather than typing a tab.
        area->setTabChangesFocus(true);
        widget_ = area;
    } else
        widget_ = new QLineEdit(parent_);
    widget_->hide();
    // What a deferred editor was told, in the order an editor made at once would have been told it.
    const std::string text = std::exchange(text_, {});
    if (!text.empty()) set_text(text);
    if (!placeholder_.empty()) set_placeholder(std::exchange(placeholder_, {}));
    if (auto style = std::exchange(style_, std::nullopt)) set_style(*style);
    if (masked_) set_masked(true);
    apply_rows();
    for (const QPointer<QObject>& filter : std::exchange(waiting_filters_, {}))
        if (filter) attach_editor_filter(widget_, filter);
    if (on_made) on_made(widget_);
}

QWidget* NativeEditor::widget() {
    make();
    return widget_;
}
QLineEdit* NativeEditor::line() {
    make();
    return made_line();
}
QPlainTextEdit* NativeEditor::area() {
    make();
    return made_area();
}
QLineEdit* NativeEditor::made_line() const {
    return qobject_cast<QLineEdit*>(widget_.data());
}
QPlainTextEdit* NativeEditor::made_area() const {
    return qobject_cast<QPlainTextEdit*>(widget_.data());
}

std::string NativeEditor::text() const {
    if (!made_) return text_;
    if (auto* l = made_line()) return l->text().toStdString();
    if (auto* a = made_area()) return a->toPlainText().toStdString();
    return {};
}

void NativeEditor::set_text(std::string_view t) {
    if (!made_) {
        text_ = std::string(t);
        return;
    }
    QString s = QString::fromUtf8(t.data(), qsizetype(t.size()));
    programmatic_ = true;
    if (auto* l = made_line())
        l->setText(s);
    else if (auto* a = made_area())
        a->setPlainText(s);
    programmatic_ = false;
}

void NativeEditor::set_placeholder(std::string_view text) {
    if (text == placeholder_) return;
    placeholder_ = std::string(text);
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (auto* l = made_line())
        l->setPlaceholderText(s);
    else if (auto* a = made_area())
        a->setPlaceholderText(s);
}

void NativeEditor::set_masked(bool masked) {
    masked_ = masked;
    if (auto* l = made_line()) l->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void NativeEditor::set_rows(std::uint64_t rows) {
    if (rows == rows_) return;
    rows_ = rows;
    apply_rows();
}

void NativeEditor::apply_rows() {
    if (rows_ == 0) return;
    if (auto* a = made_area()) {
        const int line = a->fontMetrics().lineSpacing();
        a->setMinimumHeight(0);
        a->resize(a->width(), int(rows_) * line + 12);
    }
}

namespace {

QString css(Color c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a);
}

}  // namespace

void NativeEditor::set_style(const EditorStyle& style) {
    if (style_ == style) return;
    style_ = style;
    if (!widget_) return;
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
    make();
    if (!widget_) return;
    widget_->setFocus(Qt::OtherFocusReason);
    if (auto* l = made_line()) l->setCursorPosition(int(l->text().size()));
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

namespace {

void attach_editor_filter(QWidget* widget, QObject* object) {
    auto* filter = static_cast<EditorEventFilter*>(object);
    filter->setParent(widget);
    widget->installEventFilter(filter);
    if (auto* l = qobject_cast<QLineEdit*>(widget))
        QObject::connect(l, &QLineEdit::textChanged, filter, [filter] { filter->text_changed(); });
    else if (auto* a = qobject_cast<QPlainTextEdit*>(widget))
        QObject::connect(a, &QPlainTextEdit::textChanged, filter,
                         [filter] { filter->text_changed(); });
}

}  // namespace

std::unique_ptr<EditorSubscription> NativeEditor::subscribe(
    std::function<void(const EditorEvent&)> handler) {
    if (made_ && !widget_) return std::make_unique<EditorSubscription>(nullptr);
    // A line editor has no use for Enter; a text area still breaks the line.
    auto* filter = new EditorEventFilter(nullptr, kind_ != NativeKind::TextArea, &programmatic_,
                                         std::move(handler));
    if (widget_)
        attach_editor_filter(widget_, filter);
    else
        waiting_filters_.emplace_back(filter);
    return std::make_unique<EditorSubscription>(filter);
}

// The filter may be delivering the very event whose handler drops it: it goes quiet now and is
// deleted once control is back in the event loop (or with its widget).
EditorSubscription::~EditorSubscription() {
    if (!filter_) return;
    static_cast<EditorEventFilter*>(filter_.data())->stop();
    filter_->deleteLater();
}

std::string NativeEditor::look() const {
    std::string out = kind_ == NativeKind::TextArea ? "area" : "line";
    out += masked_ ? " masked" : "";
    auto colour = [&](Color c) {
        for (int v : {int(c.r), int(c.g), int(c.b), int(c.a)}) out += " " + std::to_string(v);
    };
    if (style_) {
        for (Color c : {style_->text, style_->placeholder, style_->background, style_->border,
                        style_->selection, style_->caret})
            colour(c);
    }
    // Sized, so no text can pass for another's end.
    const std::string shown = text();
    for (const std::string* part : {&shown, &placeholder_}) {
        out += "\n" + std::to_string(part->size()) + "\n";
        out += *part;
    }
    return out;
}

std::string EditorPictures::key(const NativeEditor& editor, QSize size, qreal device_ratio) {
    // The application's font and Qt's own drawing decide the rest of the picture.
    return editor.look() + "\n" + std::to_string(size.width()) + "x" +
           std::to_string(size.height()) + " @" + std::to_string(device_ratio) + " " +
           QApplication::font("QLineEdit").toString().toStdString() + " Qt " + qVersion();
}

std::uint64_t EditorPictures::under(const QImage& image, const QRect& rect) {
    core::Fnv1a64 hash;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        // The alpha byte of an opaque page says nothing.
        for (int x = rect.left(); x <= rect.right(); ++x) hash.mix(row[x] & 0xffffffu);
    }
    return hash.value();
}

void EditorPictures::set_ahead(std::vector<EditorPicture> pictures) {
    ahead_.clear();
    for (EditorPicture& p : pictures)
        ahead_.push_back(std::make_shared<const EditorPicture>(std::move(p)));
}

std::shared_ptr<const EditorPicture> EditorPictures::ahead(std::string_view key) const {
    for (const auto& p : ahead_)
        if (p->look == key) return p;
    return nullptr;
}

void EditorPictures::keep(std::vector<EditorPicture> pictures) {
    bool any = false;
    for (EditorPicture& picture : pictures) {
        std::erase_if(kept_, [&](const EditorPicture& p) { return p.look == picture.look; });
        // The first windows' editors are the next start's: later windows' are not kept.
        if (kept_.size() >= kKept) continue;
        kept_.push_back(std::move(picture));
        any = true;
    }
    if (any && on_kept) on_kept();
}

EditorPictures& editor_pictures() {
    static EditorPictures pictures;
    return pictures;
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
