/*
 * Checks the per-key state behind action buttons: two-click confirmation, cooldowns and the
 * execution state of the last run. No test sleeps or reads a clock; every call that depends on
 * time is given an instant built from kT0, so edges can be hit to the millisecond. Each test
 * starts from an empty ActionStates, and the order of its calls is the history under test.
 */
#include <gtest/gtest.h>

#include "runtime/store_action_states.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::ActionStates;

const runtime::Instant kT0 = runtime::Instant(std::chrono::hours(1000));

TEST(ActionStates, ASecondClickConfirmsOnlyWithinTheWindow) {
    struct Row {
        std::chrono::milliseconds second_click;
        bool confirms;
    };
    // The middle rows straddle the edge: the window excludes its end, so a click exactly 6000 ms
    // after the first is too late.
    const Row rows[] = {
        {0ms, true},
        {5999ms, true},
        {6000ms, false},  // the arm has lapsed: this click arms again
        {60000ms, false},
    };
    for (const Row& row : rows) {
        ActionStates states;
        ASSERT_FALSE(states.arm_or_confirm("del", kT0));
        EXPECT_EQ(states.arm_or_confirm("del", kT0 + row.second_click), row.confirms)
            << row.second_click.count();
        // A confirmation uses the arm up; a lapsed arm is replaced by a fresh one.
        EXPECT_EQ(states.armed_confirms().contains("del"), !row.confirms);
        if (!row.confirms) {
            // The full window is left as counted from the second click. Had the old arm been kept,
            // this would be 0ms.
            EXPECT_EQ(states.confirm_time_left("del", kT0 + row.second_click),
                      ActionStates::kConfirmWindow);
        }
    }
}

TEST(ActionStates, ConfirmTimeLeftCountsWholeMillisecondsDown) {
    ActionStates states;
    EXPECT_EQ(states.confirm_time_left("del", kT0), 0ms) << "never armed";
    states.arm_or_confirm("del", kT0);
    EXPECT_EQ(states.confirm_time_left("del", kT0), 6000ms);
    // Only 1 µs remains, but it is reported as 1ms, so zero means the window is really over.
    EXPECT_EQ(states.confirm_time_left("del", kT0 + 5999ms + 999us), 1ms);
    EXPECT_EQ(states.confirm_time_left("del", kT0 + 6000ms), 0ms);
    EXPECT_EQ(states.confirm_time_left("del", kT0 + 7000ms), 0ms);
    states.disarm_confirm("del");
    // Asked at kT0, where a live arm would still have 6000 ms left, so zero proves the arm was
    // removed.
    EXPECT_EQ(states.confirm_time_left("del", kT0), 0ms);
}

TEST(ActionStates, ArmingDropsOtherKeysLapsedArmsOnly) {
    ActionStates states;
    states.arm_or_confirm("old", kT0);
    states.arm_or_confirm("recent", kT0 + 1000ms);
    // At this instant "old" is 6000 ms old and has lapsed, while "recent" is 5000 ms old and
    // stays.
    states.arm_or_confirm("new", kT0 + 6000ms);
    EXPECT_FALSE(states.armed_confirms().contains("old"));
    EXPECT_TRUE(states.armed_confirms().contains("recent"));
    EXPECT_TRUE(states.armed_confirms().contains("new"));
}

TEST(ActionStates, FinishedCooldownsGoWhenTheirLastSecondIsOver) {
    ActionStates states;
    states.start_cooldown("send", 30, kT0);
    states.start_cooldown("now", 0, kT0);
    states.start_cooldown("later", 30, kT0 + 1s);
    states.drop_finished_cooldowns(kT0 + 29999ms);
    EXPECT_FALSE(states.cooldowns().contains("now")) << "a zero-second cooldown is over at once";
    EXPECT_TRUE(states.cooldowns().contains("send"));
    // One millisecond is left, and a started second counts as a whole one.
    EXPECT_EQ(states.cooldown_remaining("send", kT0 + 29999ms), 1u);
    states.drop_finished_cooldowns(kT0 + 30s);
    EXPECT_FALSE(states.cooldowns().contains("send"));
    EXPECT_EQ(states.cooldown_remaining("send", kT0 + 30s), 0u);
    EXPECT_TRUE(states.cooldowns().contains("later"));
    // A clock read before the start counts the whole cooldown, not more.
    EXPECT_EQ(states.cooldown_remaining("later", kT0), 30u);
}

TEST(ActionStates, AnOlderRunDoesNotClearANewerRunsState) {
    ActionStates states;
    const ActionExecState first = ActionExecState::done(kT0);
    const ActionExecState second = ActionExecState::failed(kT0 + 1s);
    states.set_exec_state("go", first);
    states.set_exec_state("go", second);
    // The caller passes the state it set itself; the entry goes only if it still equals that
    // state.
    states.clear_exec_state("go", first);
    ASSERT_TRUE(states.exec_states().contains("go"));
    EXPECT_EQ(states.exec_states().at("go"), second);
    states.clear_exec_state("go", ActionExecState::failed(kT0));
    EXPECT_TRUE(states.exec_states().contains("go")) << "same kind, another instant";
    states.clear_exec_state("go", second);
    EXPECT_FALSE(states.exec_states().contains("go"));
}

}  // namespace
