/*
 * Questions a ui::Window through Qt's accessibility interfaces, as a screen reader would, and
 * checks the answers against the element tree. The window builds its tree from a lambda that reads
 * captured variables, so changing a variable and calling rebuild_now() gives a different tree. The
 * first test follows roles, states, actions and interface identity through such rebuilds; the
 * second asks for rows of a long list that the window has not built yet.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <memory>
#include <string>

#include "ui/surface/window.hpp"

namespace {

// Finds the interface whose name is `name` below `at`, depth first.
QAccessibleInterface* named(QAccessibleInterface* at, const QString& name) {
    if (!at) return nullptr;
    // The name is compared before the children are searched, so `at` itself can be the result and
    // a parent wins over a descendant with the same name.
    if (at->text(QAccessible::Name) == name) return at;
    for (int i = 0; i < at->childCount(); ++i)
        if (auto* found = named(at->child(i), name)) return found;
    return nullptr;
}

TEST(Accessible, ElementsAnswerWithRoleNameStateAndActionsAndKeepTheirInterfaceAcrossRebuilds) {
    int saved = 0;
    int volume = 3;
    bool with_save = true;
    ui::Window window([&](ui::Cx&) {
        auto root = ui::div().flex_col().child(ui::text("Settings").heading(1));
        if (with_save)
            root.child(ui::div().with_id("save").w(80).h(24).label("Save").on_click(
                [&](const ui::MouseEvent&, ui::EventContext&) { ++saved; }));
        return std::move(root)
            .child(ui::div()
                       .with_id("mute")
                       .w(40)
                       .h(20)
                       .role(ui::Role::Switch)
                       .checked(true)
                       .on_click([](const ui::MouseEvent&, ui::EventContext&) {})
                       .child(ui::text("Mute")))
            .child(ui::div().with_id("volume").w(100).h(10).label("Volume").value_range(volume, 0, 10).on_step(
                [&](int by, ui::EventContext&) { volume += by; }))
            .child(ui::div().w(10).h(10).swallow_clicks());
    });
    window.resize(400, 300);
    window.rebuild_now();
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(top);
    // The builder adds five children, but the last one, a bare box that only swallows clicks, has
    // nothing to tell a reader and is left out of the count.
    ASSERT_EQ(top->childCount(), 4) << "the heading, the button, the switch and the slider";

    QAccessibleInterface* heading = named(top, "Settings");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->parent(), top);

    QAccessibleInterface* save = named(top, "Save");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->role(), QAccessible::Button);
    EXPECT_TRUE(save->state().focusable);
    EXPECT_EQ(save->childCount(), 0) << "controls are leaves";
    EXPECT_EQ(save->rect().size(), QSize(80, 24));
    // The action runs the element's on_click handler before it returns, so `saved` can be checked
    // at once.
    save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(saved, 1);
    save->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(window.surface().focused(), "save");
    EXPECT_TRUE(save->state().focused);
    EXPECT_EQ(top->focusChild(), save);

    QAccessibleInterface* mute = named(top, "Mute");
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->role(), QAccessible::CheckBox);
    EXPECT_TRUE(mute->state().checkable && mute->state().checked);
    EXPECT_TRUE(mute->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    QAccessibleInterface* slider = named(top, "Volume");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 3);
    // One increase reaches on_step as 1, so `volume` goes from 3 to 4; the builder passes the new
    // value to value_range on the next rebuild.
    slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(volume, 4);

    // A rebuild keeps each element's interface; one whose element went is no longer valid.
    window.rebuild_now();
    EXPECT_EQ(named(top, "Save"), save);
    EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), 4);
    // The id is taken while the element still exists, because `save` must not be used once the
    // rebuild has dropped it. Looking up the id may then give null or an interface that calls
    // itself invalid, and either is accepted.
    const QAccessible::Id save_id = QAccessible::uniqueId(save);
    with_save = false;
    window.rebuild_now();
    QAccessibleInterface* gone = QAccessible::accessibleInterface(save_id);
    EXPECT_TRUE(!gone || !gone->isValid());
    EXPECT_EQ(top->childCount(), 3);
}

// A long column whose rows are built as they are laid out: a reader asking for the rows far past
// the first screens hears each one's text, not an empty box standing for it.
TEST(Accessible, RowsOfALongColumnLeftToBuildAreReadWithTheirText) {
    constexpr std::size_t kRows = 5000;
    auto built = std::make_shared<std::size_t>(0);
    ui::Window window([&](ui::Cx& cx) {
        auto list = ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll().track_scroll(
            cx.scroll_handle("rows"));
        list.children.resize(kRows);
        // The list holds 5000 empty children, and this callback makes the real row for an index
        // when it is wanted. The counter shows how many were made: fewer than 500 after the first
        // layout.
        list.rare_mut().pending_rows.emplace(kRows, [built](std::size_t i) {
            ++*built;
            return ui::text("Row " + std::to_string(i));
        });
        return ui::div().size_full().flex_col().child(std::move(list));
    });
    window.resize(400, 300);
    window.rebuild_now();
    ASSERT_LT(*built, kRows / 10) << "the window builds the rows it shows";
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(top);
    // The outer box and the list add no level of their own here: the rows are direct children of
    // the window's interface.
    ASSERT_EQ(top->childCount(), int(kRows));
    // The middle and last rows lie far below the 300 pixel window, so their text can only be there
    // if asking for them builds them.
    for (int i : {0, 2500, int(kRows) - 1}) {
        QAccessibleInterface* row = top->child(i);
        ASSERT_TRUE(row) << "row " << i;
        EXPECT_EQ(row->text(QAccessible::Name), QString("Row %1").arg(i));
    }
}

}  // namespace
