#pragma once

// Native child widgets a window owns and places at their element's bounds after each layout.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/element.hpp"

class QLineEdit;
class QPlainTextEdit;
class QWebEngineProfile;
class QWebEngineView;

namespace ui {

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

private:
    NativeKind kind_;
    QPointer<QWidget> widget_;
};

// The profile new web views are built in: the application's persistent profile when start-up has
// named a maker for it (made on first use, so a program without web views never starts the web
// engine), else Qt's default profile.
void set_web_profile_maker(std::function<QWebEngineProfile*()> maker);
QWebEngineProfile* web_profile();

class WebView {
public:
    explicit WebView(QWidget* parent);
    ~WebView();
    QWebEngineView* view() const;
    QWidget* widget() const;
    void load(std::string_view url);
    void set_html(std::string_view html);

private:
    QPointer<QWidget> widget_;
};

}  // namespace ui
