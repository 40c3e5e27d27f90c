/*
 * Checks which pair of windows is requested for comparing a native view with its web counterpart,
 * and where the two are placed. Each workspace item goes through the request builder, and the
 * result is turned into one line of text per window, native side first, so kind, key, target and
 * position are compared together. No window is opened.
 */
#include <gtest/gtest.h>

#include "app/main/open_request_text.hpp"
#include "app/main/open_requests.hpp"

namespace {

using vop::WorkspaceNavItem;
using Lines = std::vector<std::string>;

// The daemon port is fixed at 4900. The chat port and the dark flag matter only where the native
// side is the chat window.
Lines twin(const std::optional<WorkspaceNavItem>& item, std::uint16_t chat_port = 4995,
           bool dark = false) {
    return test_support::requests_text(app::twin_window_requests(item, 4900, chat_port, dark));
}

// The label is the same for every item because it does not appear in the expected lines. Without a
// `tinket`, an item can match only by its id or its URL.
WorkspaceNavItem twin_item(std::string id, std::string url, std::optional<std::string> tinket = {}) {
    return {std::move(id), "Label", std::move(url), std::nullopt, std::move(tinket)};
}

TEST(TwinWindows, FirstMatchingRowDecidesBothSides) {
    // The left window spans x 24 to 984 (24 + 960) and the right one starts at 1000, which leaves
    // a gap of 16.
    const std::string native_at = " at 24,72 960x760";
    const std::string web_at = " at 1000,72 960x760";
    const Lines instances = {"native twin:native:instances instances instances" + native_at,
                             "web twin:web:instances http://instances.localhost:4900/" + web_at};
    struct Row {
        WorkspaceNavItem item;
        Lines want;
    };
    // The first three rows reach the same pair by id, by tinket and by host in turn, and the
    // item's own URL is replaced by the instances address. "/a/ostrivel?x=1" matches by the end of
    // its path, with the query left aside. An item that no row matches gets the chat window on the
    // left and its own id and URL on the right.
    const Row rows[] = {
        {twin_item("vur-instances", "http://localhost:4900/x"), instances},
        {twin_item("x", "http://localhost:4900/x", "instances"), instances},
        {twin_item("x", "http://instances.localhost:4900/peers"), instances},
        // The instances row is tested before the workspace-service row.
        {twin_item("vur-instances", "http://localhost:4900/ostrivel"), instances},
        {twin_item("vur-ostrivel", "http://localhost:4900/elsewhere"),
         {"native twin:native:ostrivel vaultrin:ostrivel vaultrin" + native_at,
          "web twin:web:ostrivel http://localhost:4900/ostrivel" + web_at}},
        {twin_item("y", "http://localhost:4900/a/ostrivel?x=1"),
         {"native twin:native:ostrivel vaultrin:ostrivel vaultrin" + native_at,
          "web twin:web:ostrivel http://localhost:4900/ostrivel" + web_at}},
        {twin_item("vur-my-kel-computer", "http://localhost:4900/?tinket=my-kel-computer"),
         {"native twin:native:my-kel-computer my-kel-computer my-kel-computer" + native_at,
          "web twin:web:my-kel-computer http://localhost:4900/?tinket=my-kel-computer" + web_at}},
        // Matched by tinket only: the web side keeps the item's own URL.
        {twin_item("photos-2", "http://localhost:4900/gallery", "kel-photos"),
         {"native twin:native:kel-photos kel-photos kel-photos" + native_at,
          "web twin:web:kel-photos http://localhost:4900/gallery" + web_at}},
        // Comparisons are case-sensitive.
        {twin_item("VUR-INSTANCES", "http://localhost:4900/q"),
         {"chat twin:native:chat 4995 light" + native_at,
          "web twin:web:VUR-INSTANCES http://localhost:4900/q" + web_at}},
    };
    for (const auto& row : rows) EXPECT_EQ(twin(row.item), row.want) << row.item.id;
}

// Without an item both sides show the chat, and the web side goes straight to the chat port
// instead of port 4900. Changing the port alters both lines, while the dark flag shows only in the
// native one.
TEST(TwinWindows, ChannelChatTwinWithoutAnItem) {
    EXPECT_EQ(twin(std::nullopt),
              (Lines{"chat twin:native:chat 4995 light at 24,72 960x760",
                     "web twin:web:chat http://127.0.0.1:4995/ at 1000,72 960x760"}));
    EXPECT_EQ(twin(std::nullopt, 5001, true),
              (Lines{"chat twin:native:chat 5001 dark at 24,72 960x760",
                     "web twin:web:chat http://127.0.0.1:5001/ at 1000,72 960x760"}));
}

// The left window ends at 1204 (24 + 1180) and the right one starts at 1224, so neither covers the
// other.
TEST(CompareWorkbench, NativeLeftWebRight) {
    EXPECT_EQ(
        test_support::requests_text(app::compare_workbench_requests("http://localhost:1/w")),
        (Lines{
            "native compare:native:vaultrin-ostrivel vaultrin:ostrivel vaultrin at 24,64 1180x780",
            "web compare:web:vaultrin-ostrivel http://localhost:1/w at 1224,64 1180x780"}));
}

}  // namespace
