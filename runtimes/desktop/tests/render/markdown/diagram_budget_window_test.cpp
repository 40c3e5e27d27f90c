// A diagram is made off the UI thread: a window showing one whose layout outlasts its budget keeps
// answering while the page shows a placeholder, then the too-large text in its place.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <string>

#include "render/markdown/markdown_render.hpp"
#include "render/markdown/mermaid.hpp"
#include "render/renderer/render_fixture.hpp"
#include "ui/surface/window.hpp"

namespace {

using namespace std::chrono_literals;
using render_tests::find_text;

// 50 nodes and 150 links between pseudo-random pairs: within the bounds, but a layout of some
// hundreds of milliseconds, far past the budget the test gives it.
std::string tangled_chart() {
    std::string s = "flowchart TD\n";
    std::uint32_t seed = 11;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return std::to_string((seed >> 8) % 50u);
    };
    for (int e = 0; e < 150; ++e) s += "n" + next() + " --> n" + next() + "\n";
    return s;
}

TEST(DiagramBudget, APastBudgetLayoutShowsAPlaceholderThenTheTooLargeTextWithoutAStall) {
    const auto kept = markdown::diagram_layout_budget();
    markdown::set_diagram_layout_budget(30ms);
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    const std::string page = "Before the chart.\n\n```mermaid\n" + tangled_chart() + "```\n";
    bool with_chart = false;
    ui::Window window([&](ui::Cx&) {
        return markdown::render_markdown(with_chart ? page : "Before the chart.", theme);
    });
    window.resize(760, 600);
    window.show();
    window.rebuild_now();  // fonts and the first frame before the stall is timed
    QCoreApplication::processEvents();

    // The longest gap between ticks of a 5 ms timer: how long the UI thread was held.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(5);

    with_chart = true;
    window.notify();
    bool saw_placeholder = false, saw_too_large = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!saw_too_large && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const ui::Element& root = window.surface().root();
        if (find_text(root, "Drawing the diagram\u2026")) saw_placeholder = true;
        if (const ui::Element* note = find_text(root, markdown::kDiagramTooLarge)) {
            saw_too_large = true;
            // Laid out where the chart stands, below the paragraph before it.
            EXPECT_GT(note->layout.bounds.width, 100);
            EXPECT_GT(note->layout.bounds.y, 20);
        }
    }
    tick.stop();
    markdown::set_diagram_layout_budget(kept);
    EXPECT_TRUE(saw_placeholder);
    EXPECT_TRUE(saw_too_large) << "the page was built again with the diagram's answer";
    EXPECT_LT(longest, 100) << "the UI thread was held for " << longest << " ms";
}

}  // namespace
