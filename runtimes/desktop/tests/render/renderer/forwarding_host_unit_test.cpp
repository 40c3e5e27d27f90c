// The forwarding host an overlay window's renderers report to: every operation reaches the other
// host as the same operation with the same arguments, the follow-up runs after it, and once the
// other host is gone nothing reaches it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "render_fixture.hpp"
#include "render/renderer/forwarding_host.hpp"
#include "render/session_header/user_menu_target.hpp"

namespace {

using render_tests::Call;
using render_tests::RecordingHost;

// Pairs one call on the host interface with the entry the recording host should log for it. The
// call takes a plain VopHost reference, so the same table can drive the forwarding host in both
// tests below, with the target alive and with it gone.
struct ForwardedCall {
    std::function<void(renderer::VopHost&)> call;
    Call reaches;
};

// Builds a list of one step in which only the target is set. Giving each list its own target name
// lets the checks tell which list arrived in which argument place, for example "result" from
// "before".
renderer::EventSteps steps_aimed_at(std::string target) {
    VopEventStep step;
    step.target = std::move(target);
    return {step};
}

// The result prints as a single pair, so one_text_field("a", "b") is expected back as {"a":"b"}.
core::JsonObject one_text_field(std::string key, std::string value) {
    core::JsonObject out;
    out.insert_or_assign(std::move(key), core::JsonValue(std::move(value)));
    return out;
}

// One row per operation of the host interface, each with arguments that tell it from its
// neighbours (files from folder, open from cancel, begin from update).
std::vector<ForwardedCall> every_host_operation() {
    using H = renderer::VopHost;
    using Menu = session_header::UserMenuTarget;
    // The three step lists hold 1, 0 and 1 entries, and the row for this drag expects those counts
    // in that order, between the key and the index. Leaving the middle list empty shows up a shift
    // between neighbouring lists.
    auto swipe = std::make_shared<SwipeDragState>(SwipeDragState{"deck", steps_aimed_at("r"), {},
                                                                 steps_aimed_at("s"), 3, 10.f, 12.f});
    // Each field gets a different value, so two swapped coordinates would change the recorded
    // arguments.
    auto globe = std::make_shared<GlobeDrag>();
    globe->key = "earth";
    globe->start_longitude = 20;
    globe->start_latitude = -10;
    globe->start_x = 5;
    globe->start_y = 6;
    globe->mode = 1;
    // The rows capture these pointers by value. That keeps the objects alive after this function
    // returns, which is before any of the lambdas has run.
    auto target = std::make_shared<renderer::VoiceTarget>(renderer::VoiceTarget::input("field"));
    auto action = std::make_shared<renderer::VoiceAction>(renderer::VoiceAction::retry_clip("c7"));
    // Plain floating-point arguments are expected in std::to_string form, which has six decimals:
    // 1.5f becomes "1.500000". JSON numbers are expected in their JSON form instead, such as
    // "4.0". Halves are exact in binary, so no rounding gets into the comparison.
    const std::string f1 = std::to_string(1.5f), f2 = std::to_string(2.5f);
    const std::string f3 = std::to_string(3.5f), f4 = std::to_string(4.5f);
    return {
        {[](H& h) { h.vop_open_href("/notes"); }, {"vop_open_href", {"/notes"}}},
        {[](H& h) { h.vop_switch_page("about"); }, {"vop_switch_page", {"about"}}},
        {[](H& h) { h.vop_navigate_back(); }, {"vop_navigate_back", {}}},
        {[](H& h) { h.vop_set_locale("zh"); }, {"vop_set_locale", {"zh"}}},
        {[](H& h) { h.vop_toggle_theme(); }, {"vop_toggle_theme", {}}},
        {[](H& h) { h.vop_open_login(); }, {"vop_open_login", {}}},
        {[](H& h) { h.vop_close_login(); }, {"vop_close_login", {}}},
        {[](H& h) { h.vop_start_browser_login("sso"); }, {"vop_start_browser_login", {"sso"}}},
        {[](H& h) { h.vop_logout(); }, {"vop_logout", {}}},
        {[](H& h) { h.vop_user_menu_item(std::make_shared<Menu>(Menu{Menu::NoAction{}})); },
         {"vop_user_menu_item", {}}},
        {[](H& h) { h.vop_open_daemon_page("/settings"); },
         {"vop_open_daemon_page", {"/settings"}}},
        {[](H& h) { h.vop_close_daemon_page(); }, {"vop_close_daemon_page", {}}},
        {[](H& h) { h.vop_set_node_state("n", "open", core::JsonValue(true)); },
         {"vop_set_node_state", {"n", "open", "true"}}},
        {[](H& h) { h.vop_set_node_prop("n", "lat", core::JsonValue(4.0)); },
         {"vop_set_node_prop", {"n", "lat", "4.0"}}},
        {[](H& h) {
             // The expected arguments hold the number of steps and the scope as JSON. What the
             // step contains is checked once, at the end of the first test.
             h.vop_dispatch_events("btn", steps_aimed_at("log"), one_text_field("a", "b"));
         },
         {"vop_dispatch_events", {"btn", "1", R"({"a":"b"})"}}},
        {[](H& h) { h.vop_focus_input("field", nullptr); }, {"vop_focus_input", {"field"}}},
        {[](H& h) { h.vop_select_tab("tabs", 2); }, {"vop_select_tab", {"tabs", "2"}}},
        {[](H& h) { h.vop_select_item("list", "/a", steps_aimed_at("x"), {}); },
         {"vop_select_item", {"list", "/a"}}},
        {[](H& h) { h.vop_toggle_select_template_item("list", "k", {}, {}, {}); },
         {"vop_toggle_select_template_item", {"list", "k"}}},
        {[](H& h) { h.vop_set_reader_pref("size", "lg"); },
         {"vop_set_reader_pref", {"size", "lg"}}},
        {[](H& h) { h.vop_set_ambient_preset("page", "dappled"); },
         {"vop_set_ambient_preset", {"page", "dappled"}}},
        {[](H& h) {
             // Only the path and the payload appear in this row's expected arguments. The result
             // steps, the two-entry list, the steps aimed at "before" and the context are checked
             // after the loop, through exec_result_steps and exec_extras.
             h.vop_exec_action("/run", core::JsonValue(1.0), steps_aimed_at("result"), {"l1", "l2"},
                               steps_aimed_at("before"), one_text_field("c", "d"));
         },
         {"vop_exec_action", {"/run", "1.0"}}},
        {[](H& h) {
             // The four trailing arguments are empty and do not appear in the expected entry,
             // which covers the node, the path and the payload.
             h.vop_arm_or_confirm_action("confirm", "/rm", core::JsonValue(2.0), {}, {}, {}, {});
         },
         {"vop_arm_or_confirm_action", {"confirm", "/rm", "2.0"}}},
        {[](H& h) { h.vop_run_service_call("svc"); }, {"vop_run_service_call", {"svc"}}},
        {[](H& h) { h.vop_navigate_list("list", "/docs", {}); },
         {"vop_navigate_list", {"list", "/docs"}}},
        {[](H& h) { h.vop_set_list_mode("list", "grid"); },
         {"vop_set_list_mode", {"list", "grid"}}},
        {[](H& h) { h.vop_retry_stat("/a"); }, {"vop_retry_stat", {"/a"}}},
        {[](H& h) { h.vop_retry_listing_page("/big"); }, {"vop_retry_listing_page", {"/big"}}},
        {[](H& h) { h.vop_retry_media("http://x/p.png"); },
         {"vop_retry_media", {"http://x/p.png"}}},
        {[](H& h) { h.vop_set_list_page("list", "k", 4); },
         {"vop_set_list_page", {"list", "k", "4"}}},
        {[](H& h) { h.vop_set_list_filter("list", "k", "place", "Lisbon"); },
         {"vop_set_list_filter", {"list", "k", "place", "Lisbon"}}},
        {[](H& h) { h.vop_clear_list_search("list", nullptr); },
         {"vop_clear_list_search", {"list"}}},
        {[](H& h) { h.vop_explorer_open_mkdir("ex", nullptr); },
         {"vop_explorer_open_mkdir", {"ex"}}},
        {[](H& h) { h.vop_explorer_cancel_mkdir("ex", nullptr); },
         {"vop_explorer_cancel_mkdir", {"ex"}}},
        {[](H& h) { h.vop_explorer_submit_mkdir("ex", "/new", nullptr); },
         {"vop_explorer_submit_mkdir", {"ex", "/new"}}},
        {[](H& h) { h.vop_explorer_upload_files("ex", "/up"); },
         {"vop_explorer_upload_files", {"ex", "/up"}}},
        {[](H& h) { h.vop_explorer_upload_folder("ex", "/up"); },
         {"vop_explorer_upload_folder", {"ex", "/up"}}},
        {[swipe](H& h) { h.vop_begin_swipe_drag(swipe); },
         {"vop_begin_swipe_drag",
          {"deck", "1", "0", "1", "3", std::to_string(10.f), std::to_string(12.f)}}},
        {[](H& h) { h.vop_end_swipe_drag(1.5f); }, {"vop_end_swipe_drag", {f1}}},
        {[](H& h) { h.vop_update_swipe_drag(true, 2.5f); },
         {"vop_update_swipe_drag", {"held", f2}}},
        {[](H& h) { h.vop_set_globe_mode("earth", 1, 2.0, 3.0); },
         {"vop_set_globe_mode", {"earth", "1", std::to_string(2.0), std::to_string(3.0)}}},
        {[](H& h) { h.vop_set_globe_shell("earth", "leo", 0, 4.0, 5.0); },
         {"vop_set_globe_shell", {"earth", "leo", "0", std::to_string(4.0), std::to_string(5.0)}}},
        {[globe](H& h) { h.vop_begin_globe_drag(globe); },
         {"vop_begin_globe_drag",
          {"earth", std::to_string(20.0), std::to_string(-10.0), std::to_string(5.f),
           std::to_string(6.f), "1"}}},
        {[](H& h) { h.vop_update_globe_drag(false, 1.5f, 2.5f); },
         {"vop_update_globe_drag", {"up", f1, f2}}},
        {[](H& h) { h.vop_submit_chat_composer("surface", "general", true, nullptr); },
         {"vop_submit_chat_composer", {"surface", "general", "dock"}}},
        {[](H& h) { h.vop_toggle_context_chat(); }, {"vop_toggle_context_chat", {}}},
        {[](H& h) { h.vop_select_context_chat_channel("ops"); },
         {"vop_select_context_chat_channel", {"ops"}}},
        {[](H& h) { h.vop_toggle_context_chat_pick_block(); },
         {"vop_toggle_context_chat_pick_block", {}}},
        {[](H& h) { h.vop_update_context_chat_drag(1.5f, 2.5f, 3.5f, 4.5f); },
         {"vop_update_context_chat_drag", {f1, f2, f3, f4}}},
        {[](H& h) { h.vop_end_context_chat_drag(); }, {"vop_end_context_chat_drag", {}}},
        {[](H& h) { h.vop_toggle_context_chat_channel_menu(); },
         {"vop_toggle_context_chat_channel_menu", {}}},
        {[](H& h) { h.vop_toggle_context_chat_mode_menu(); },
         {"vop_toggle_context_chat_mode_menu", {}}},
        {[](H& h) { h.vop_set_context_chat_mode(2); }, {"vop_set_context_chat_mode", {"2"}}},
        {[](H& h) { h.vop_toggle_context_chat_page_context(); },
         {"vop_toggle_context_chat_page_context", {}}},
        {[](H& h) { h.vop_begin_context_chat_drag(4, 1.5f, 2.5f, 3.5f, 4.5f); },
         {"vop_begin_context_chat_drag", {"4", f1, f2, f3, f4}}},
        {[target, action](H& h) { h.vop_voice(target, action, nullptr); },
         {"vop_voice", {"node:field", "7", "c7"}}},
    };
}

// One host and one target serve the whole table, so after row i both the call log and the
// follow-up log must hold exactly i + 1 entries.
TEST(ForwardingHost, EveryOperationReachesTheTargetAsItselfBeforeTheFollowUp) {
    auto target = std::make_shared<RecordingHost>();
    // How many calls the target had seen each time the follow-up ran.
    std::vector<std::size_t> seen_at_follow_up;
    // The follow-up captures by reference, so the target and the log are declared before the host
    // and outlive it.
    renderer::ForwardingHost host(target,
                                  [&] { seen_at_follow_up.push_back(target->calls.size()); });
    const std::vector<ForwardedCall> rows = every_host_operation();
    std::set<std::string> operations;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].call(host);
        // This has to stop the test on failure: with no recorded call, back() below would read
        // from an empty vector, and one missing or doubled call would put the count off for every
        // later row.
        ASSERT_EQ(target->calls.size(), i + 1) << rows[i].reaches.op;
        EXPECT_EQ(target->calls.back().op, rows[i].reaches.op);
        EXPECT_EQ(target->calls.back().args, rows[i].reaches.args) << rows[i].reaches.op;
        ASSERT_EQ(seen_at_follow_up.size(), i + 1) << rows[i].reaches.op;
        // This is the check on order. The follow-up stores how many calls the target had seen at
        // that moment, so the first row must store 1; a follow-up that ran before the forwarding
        // would store 0.
        EXPECT_EQ(seen_at_follow_up.back(), i + 1) << "follow-up after " << rows[i].reaches.op;
        operations.insert(rows[i].reaches.op);
    }
    // A set drops repeats, so a row copied without changing its operation makes this count smaller
    // than the table.
    EXPECT_EQ(operations.size(), rows.size()) << "each row names another operation";
    // The event lists and the call's context travel whole, each in its own place.
    EXPECT_EQ(target->dispatched_steps, std::vector<std::string>{R"([{"target":"log"}])"});
    EXPECT_EQ(target->exec_result_steps, std::vector<std::string>{R"([{"target":"result"}])"});
    // The 2 is the number of entries in {"l1", "l2"}; after it come the steps aimed at "before"
    // and the context. Comparing with a one-element vector also shows that just one row of the
    // table adds to this log.
    EXPECT_EQ(target->exec_extras,
              std::vector<std::string>{R"(2 [{"target":"before"}] {"c":"d"})"});
}

TEST(ForwardingHost, OnceTheTargetsHandleIsGoneNothingReachesItAndTheFollowUpStillRuns) {
    // A page window's handle: the window itself with a no-op deleter, dropped when it goes.
    RecordingHost page;
    // The page lives on the stack, so the handle must not delete it. What the shared pointer adds
    // is a lifetime that can end while the page itself stays readable for the checks below.
    auto handle = std::shared_ptr<renderer::VopHost>(&page, [](renderer::VopHost*) {});
    int follow_ups = 0;
    renderer::ForwardingHost host(handle, [&] { ++follow_ups; });
    // One call goes through while the handle is alive. Without it, a host that never forwarded at
    // all would also pass the final count.
    host.vop_set_node_state("n", "open", core::JsonValue(false));
    ASSERT_EQ(page.calls.size(), 1u);
    // This must be the last strong reference. If the forwarding host held one of its own, the page
    // would still be reached and its count would climb past 1.
    handle.reset();
    const std::vector<ForwardedCall> rows = every_host_operation();
    for (const ForwardedCall& row : rows) row.call(host);
    EXPECT_EQ(page.calls.size(), 1u);
    // One follow-up comes from the call made before the reset and one from each row after it, so
    // losing the target does not silence the follow-up.
    EXPECT_EQ(follow_ups, 1 + int(rows.size())) << "the overlay still draws again";
}

}  // namespace
