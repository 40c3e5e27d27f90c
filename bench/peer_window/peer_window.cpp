// The Qt Widgets peers kel-frame-timing measures the program against, each drawing what one of
// the program's generated pages shows, in a window of the same size:
//   kel_peer_window list N [--at X Y]       a QListWidget of N one-line rows
//   kel_peer_window markdown N [--at X Y]   a QTextBrowser of a markdown document of N elements
//   kel_peer_window pages [--at X Y]        a sidebar of five entries beside a QStackedWidget of
//                                           five pages of 30 cards each; a click on an entry
//                                           switches the page
//   kel_peer_window picture N FILE.png      the list's window drawn once to a PNG, then exit (on
//                                           the offscreen platform, as kel-render draws a page)
// Once its event loop runs it prints "window ID" (its X window) and, for pages, "button I X Y"
// (the centre of sidebar entry I in the window), then "shown", to standard output.

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peer_content.hpp"

namespace {

QWidget* list_peer(int n) {
    auto* list = new QListWidget;
    // A long list of one-line rows is what uniform sizes are for: the view lays out one row.
    list->setUniformItemSizes(true);
    QStringList rows;
    rows.reserve(n);
    for (int i = 1; i <= n; ++i) rows.push_back(QString::fromStdString(peer_content::row_text(i)));
    list->addItems(rows);
    return list;
}

QWidget* markdown_peer(int n) {
    auto* browser = new QTextBrowser;
    browser->setMarkdown(QString::fromStdString(peer_content::markdown_source(n)));
    return browser;
}

constexpr int kPages = 5;
constexpr int kCards = 30;

QWidget* card(int page, int index) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    auto* title = new QLabel(QStringLiteral("Card %1 of page %2").arg(index + 1).arg(page + 1));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* body = new QLabel(QStringLiteral("Two lines of text under the title,\nas a card of a page shows."));
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addStretch();
    return frame;
}

// The sidebar is a list, as the program's is: the entry a press selects is marked and its page
// shown in one paint, where a button would draw its pressed look first.
QWidget* pages_peer(QListWidget*& rail) {
    auto* root = new QWidget;
    auto* row = new QHBoxLayout(root);
    rail = new QListWidget;
    rail->setFixedWidth(160);
    auto* stack = new QStackedWidget;
    QObject::connect(rail, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    for (int p = 0; p < kPages; ++p) {
        rail->addItem(QStringLiteral("Page %1").arg(p + 1));
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        for (int c = 0; c < kCards; ++c) grid->addWidget(card(p, c), c / 5, c % 5);
        stack->addWidget(page);
    }
    rail->setCurrentRow(0);
    row->addWidget(rail);
    row->addWidget(stack, 1);
    return root;
}

int usage() {
    std::fputs("usage: kel_peer_window list N | markdown N | pages [--at X Y] | picture N FILE.png\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    int next = 2, n = 0;
    if (mode == "picture") {
        if (argc != 4 || (n = std::atoi(argv[2])) <= 0) return usage();
        QFont font = QApplication::font();
        font.setPixelSize(peer_content::kTextPixels);
        QApplication::setFont(font);
        QWidget* list = list_peer(n);
        list->resize(peer_content::kWindowWidth, peer_content::kWindowHeight);
        // Shown, so the view lays out its rows as it would on screen before it is drawn.
        list->show();
        QApplication::processEvents();
        return list->grab().save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    }
    if (mode == "list" || mode == "markdown") {
        if (argc < 3 || (n = std::atoi(argv[2])) <= 0) return usage();
        next = 3;
    } else if (mode != "pages") {
        return usage();
    }
    int x = 0, y = 0;
    if (next < argc) {
        if (std::strcmp(argv[next], "--at") != 0 || next + 2 >= argc) return usage();
        x = std::atoi(argv[next + 1]);
        y = std::atoi(argv[next + 2]);
    }

    QFont font = QApplication::font();
    font.setPixelSize(peer_content::kTextPixels);
    QApplication::setFont(font);

    QListWidget* rail = nullptr;
    QWidget* window = mode == "list"       ? list_peer(n)
                      : mode == "markdown" ? markdown_peer(n)
                                           : pages_peer(rail);
    window->setWindowTitle(QStringLiteral("Peer"));
    window->resize(peer_content::kWindowWidth, peer_content::kWindowHeight);
    window->move(x, y);
    window->show();
    // Once the event loop runs, the window the tool is to watch and where it is to click; the
    // tool waits for the screen itself to show the window.
    QTimer::singleShot(0, window, [window, rail] {
        std::printf("window %llu\n", static_cast<unsigned long long>(window->winId()));
        for (int i = 0; rail && i < rail->count(); ++i) {
            const QRect entry = rail->visualItemRect(rail->item(i));
            const QPoint centre = rail->viewport()->mapTo(window, entry.center());
            std::printf("button %d %d %d\n", i, centre.x(), centre.y());
        }
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
