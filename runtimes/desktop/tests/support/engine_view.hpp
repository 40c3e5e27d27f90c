#pragma once

// The web engine's view behind a toolkit or window web view, for tests that look into the page.

#include <QWebEngineView>
#include <QWidget>

namespace test_support {

inline QWebEngineView* engine_view(QWidget* widget) {
    // A view in a window of its own sits inside the widget the program placed.
    if (auto* view = qobject_cast<QWebEngineView*>(widget)) return view;
    if (!widget) return nullptr;
    if (auto* held = qobject_cast<QWebEngineView*>(widget->property("kel_engine_view").value<QObject*>()))
        return held;
    return widget->findChild<QWebEngineView*>();
}

}  // namespace test_support
