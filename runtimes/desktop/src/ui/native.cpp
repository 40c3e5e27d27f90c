#include "ui/native.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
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
    if (auto* l = line())
        l->setText(s);
    else if (auto* a = area())
        a->setPlainText(s);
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

WebView::WebView(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    if (profile_maker) view->setPage(new QWebEnginePage(web_profile(), view));
    widget_ = view;
    widget_->hide();
}

WebView::~WebView() {
    delete widget_.data();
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
    if (auto* v = view()) v->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
}

}  // namespace ui
