// The instances app as shipped, in a real window against the development daemon serving its sample
// data: a card clicked once, or twice as a double click, shows its instance in the detail panel,
// and nothing the daemon does not serve is asked for on the way.

#include <QMouseEvent>

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

class InstancesAppWindow : public ShippedAppsSuite {
protected:
    static constexpr std::string_view kStudio =
        "hox-tpl-sel-instances-1-instance-card-online-studio-mac";
    static constexpr std::string_view kGarage =
        "hox-tpl-sel-instances-2-instance-card-offline-garage-nas";

    // What the detail panel's facts say, once they are drawn.
    static std::string facts(const ShippedApp& app) {
        const auto shown = drawn(app, "view-instance-facts");
        return shown ? drawn_text_of(*shown->element) : std::string();
    }
    // A double click as the window gets it: press, release, the second press as a double, release.
    static void double_click(const ShippedApp& app, std::string_view id) {
        const auto found = drawn(app, id);
        ASSERT_TRUE(found) << id;
        const QPointF at(found->bounds.x + found->bounds.width / 2,
                         found->bounds.y + found->bounds.height / 2);
        for (const auto& [type, held] :
             {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
              std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)},
              std::pair{QEvent::MouseButtonDblClick, Qt::MouseButtons(Qt::LeftButton)},
              std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
            QMouseEvent event(type, at, app.window->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(app.window, &event);
        }
    }
    // Paths under the instances list whose fetch failed.
    static std::vector<std::string> failed_instance_paths(const ShippedApp& app) {
        std::vector<std::string> failed;
        const VopRuntimeStore& store = *app.page->store();
        for (const auto& [path, reason] : store.file_cache().list_failure_reasons())
            if (path.starts_with("/dev/instances/")) failed.push_back(path);
        for (const auto& [path, reason] : store.file_cache().stat_failure_reasons())
            if (path.starts_with("/dev/instances/")) failed.push_back("stat " + path);
        return failed;
    }
};

TEST_F(InstancesAppWindow, ACardClickedOnceOrTwiceShowsItsInstance) {
    ShippedApp& app = open_shipped("instances", "vop-ir:instances-card", 20);
    ASSERT_TRUE(drawn_soon(app, kStudio));
    EXPECT_EQ(facts(app), "");

    click(app, kStudio);
    ASSERT_TRUE(pump_until(executor, [&] {
        return facts(app).find("Studio Mac") != std::string::npos;
    })) << facts(app);
    EXPECT_NE(facts(app).find("192.168.1.24:4900"), std::string::npos) << facts(app);
    EXPECT_NE(facts(app).find("/dev/instances/studio-mac"), std::string::npos) << facts(app);
    const auto shown = drawn(app, "view-instance-facts");
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(app), shown->bounds) > 100; }));

    double_click(app, kGarage);
    ASSERT_TRUE(pump_until(executor, [&] {
        return facts(app).find("Garage NAS") != std::string::npos;
    })) << facts(app);
    EXPECT_NE(facts(app).find("offline"), std::string::npos) << facts(app);
    // Whatever the selection fetched afterwards has come back by now.
    executor.run_pending();
    QApplication::processEvents();
    EXPECT_EQ(failed_instance_paths(app), std::vector<std::string>{});
    EXPECT_FALSE(app.page->load_error());
}

}  // namespace
}  // namespace page_window_tests
