#pragma once

// Native child widgets a window owns and places at their element's bounds after each layout.

#include <QPointer>
#include <QWidget>
#include <string>

#include "ui/element.hpp"

class QLineEdit;
class QPlainTextEdit;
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
