// A two-step confirmation on the screen with the real timers: the armed button asks "Confirm …?"
// for 6 s and goes back to its label on its own when the time is up, so a click after that arms
// again instead of running the exec.

#include <QPointer>
#include <QTest>

#include <chrono>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

constexpr const char* kConfirmPage = R"({"id":"home","type":"view","children":[
    {"id":"rm","type":"action","props":{"label":"Remove","confirm":{"confirmLabel":"remove"}},
     "events":{"click":{"exec":"/dev/x/.actions/remove"}}}]})";

class ConfirmOnScreen : public PageWindowFixture {
protected:
    QPointer<ui::Window> window;
    QPointer<NativeVopIrWindow> page;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", kConfirmPage}});
        std::tie(window, page) =
            open_real_window("vop-ir:vop-app:confirm", 0, WindowBounds{100, 100, 600, 400});
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                executor.run_pending();
                return page->store() && button();
            },
            10000));
        // From here on the Qt timers and clock run the window, as in the program.
        ui::Executor::install(nullptr);
    }
    void TearDown() override {
        delete window.data();
        ui::Executor::install(&executor);
        PageWindowFixture::TearDown();
    }

    std::optional<ui::Found> button() const {
        return window ? ui::find(window->surface().root(), "vop-action-rm") : std::nullopt;
    }
    // The button's text as drawn at the last frame (its runs are in its children).
    std::string label() const {
        auto found = button();
        return found ? text_within(*found->element) : std::string();
    }
    static std::string text_within(const ui::Element& e) {
        std::string out = e.text();
        for (const auto& c : e.children) out += text_within(c);
        return out;
    }
};

TEST_F(ConfirmOnScreen, TheArmedButtonGoesBackToItsLabelAfterSixSeconds) {
    ASSERT_EQ(label(), "Remove");
    ASSERT_TRUE(ui::dispatch_click(window->surface(), "vop-action-rm"));
    const auto armed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "Confirm remove?"; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "Remove"; }, 8000));
    const auto shown_for = std::chrono::steady_clock::now() - armed_at;
    EXPECT_GE(shown_for, 6000ms);
    EXPECT_LT(shown_for, 6300ms) << "the expiry re-renders at once";
    EXPECT_TRUE(page->store()->action_states().armed_confirms().empty());

    ASSERT_TRUE(ui::dispatch_click(window->surface(), "vop-action-rm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "Confirm remove?"; }, 2000))
        << "a click after the expiry arms again";
    EXPECT_TRUE(page->store()->action_states().exec_states().empty()) << "nothing ran";
}

}  // namespace
}  // namespace page_window_tests
