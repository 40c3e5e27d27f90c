#pragma once

// The web engine's view behind a toolkit or window web view, for tests that look into the page.

#include <QWebEngineView>
#include <QWidget>

namespace test_support {

inline QWebEngineView* engine_view(QWidget* widget) {
    return qobject_cast<QWebEngineView*>(widget);
}

}  // namespace test_support
