// The yardstick of the start-up benchmarks: a bare Qt Widgets window, 1440×900, titled
// "Bare Window", filled with the colour named by its first argument. Nothing else is loaded.

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Window"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(argc > 1 ? argv[1] : "#3b6ea5"));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(1440, 900);
    window.show();
    return QApplication::exec();
}
