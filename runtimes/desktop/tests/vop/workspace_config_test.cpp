/*
 * Checks which workspace configurations are accepted, how they are filtered, and what is used in
 * their place. The table test gives status and body straight to the parser, so it needs no server;
 * the fetch tests send a real request to a loopback server and look at both the request and the
 * result. Items that point outside are removed, then groups left without items, and an answer with
 * no group left counts as unusable. A failed fetch gives the built-in configuration, marked as not
 * live.
 */
#include "vop/workspace_config.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"

using vop::WorkspaceConfig;

namespace {

// Wraps a groups array in an otherwise valid answer. The extra text goes after the config object
// but inside the outer one, so it has to begin with a comma. No item in these tests has the id
// "gone".
std::string answer(const std::string& groups, const std::string& extra = "") {
    return R"({"ok":true,"config":{"version":7,"activeItemId":"gone","groups":)" + groups + "}" +
           extra + "}";
}

constexpr const char* kLocalItem = R"({"id":"a","label":"A","url":"http://localhost:1/"})";
constexpr const char* kOutsideItem = R"({"id":"o","label":"O","url":"https://example.com/"})";

}  // namespace

// Filtering and rejection are different things. An outside address costs only its item, and its
// group if nothing else is in it, while a malformed field makes the whole answer unusable: an icon
// of the wrong type is not simply dropped. Unknown keys do no harm, but a repeated key or text
// after the JSON does.
TEST(WorkspaceConfig, AnswersAndWhatTheyYield) {
    struct Row {
        std::string name;
        std::string body;
        std::uint16_t status;
        std::optional<std::size_t> groups;  // none: not usable
    };
    const std::string local = kLocalItem;
    const std::string outside = kOutsideItem;
    // The version has to fit 32 unsigned bits: 4294967296 is 2^32, one more than the largest
    // value, and -1 is below the range. Both rows hold a good local item, so the version alone
    // causes the rejection.
    const std::vector<Row> rows = {
        {"one local item", answer("[{\"id\":\"g\",\"label\":\"G\",\"items\":[" + local + "]}]"),
         200, 1},
        {"root-relative url kept",
         answer(R"([{"id":"g","label":"G","items":[{"id":"r","label":"R","url":"/explorer"}]}])"),
         200, 1},
        {"outside-only group dropped",
         answer("[{\"id\":\"g\",\"label\":\"G\",\"items\":[" + outside +
                "]},{\"id\":\"h\",\"label\":\"H\",\"items\":[" + local + "]}]"),
         200, 1},
        {"nothing left", answer("[{\"id\":\"g\",\"label\":\"G\",\"items\":[" + outside + "]}]"),
         200, std::nullopt},
        {"group without items", answer(R"([{"id":"g","label":"G"}])"), 200, std::nullopt},
        {"item without url", answer(R"([{"id":"g","label":"G","items":[{"id":"a","label":"A"}]}])"),
         200, std::nullopt},
        {"ok false",
         R"({"ok":false,"config":{"version":1,"groups":[{"id":"g","label":"G","items":[)" + local +
             "]}]}}",
         200, std::nullopt},
        {"config null", R"({"ok":true,"config":null})", 200, std::nullopt},
        {"no ok", R"({"config":{"version":1,"groups":[]}})", 200, std::nullopt},
        {"version too big",
         R"({"ok":true,"config":{"version":4294967296,"groups":[{"id":"g","label":"G","items":[)" +
             local + "]}]}}",
         200, std::nullopt},
        {"version negative",
         R"({"ok":true,"config":{"version":-1,"groups":[{"id":"g","label":"G","items":[)" + local +
             "]}]}}",
         200, std::nullopt},
        {"duplicate key",
         R"({"ok":true,"ok":true,"config":{"version":1,"groups":[{"id":"g","label":"G","items":[)" +
             local + "]}]}}",
         200, std::nullopt},
        {"trailing text",
         answer("[{\"id\":\"g\",\"label\":\"G\",\"items\":[" + local + "]}]") + "x", 200,
         std::nullopt},
        {"error status", answer("[{\"id\":\"g\",\"label\":\"G\",\"items\":[" + local + "]}]"), 500,
         std::nullopt},
        {"icon of wrong type",
         answer(R"([{"id":"g","label":"G","items":[{"id":"a","label":"A","url":"/","icon":1}]}])"),
         200, std::nullopt},
        {"extra keys ignored",
         answer("[{\"id\":\"g\",\"label\":\"G\",\"x\":1,\"items\":[" + local + "]}]",
                ",\"more\":[]"),
         200, 1},
    };
    for (const auto& row : rows) {
        auto config = vop::usable_workspace_config(row.status, row.body);
        // This must stop the test on a mismatch, because the checks below read row.groups, which
        // has no value for unusable answers.
        ASSERT_EQ(config.has_value(), row.groups.has_value()) << row.name;
        if (config) {
            EXPECT_EQ(config->groups.size(), *row.groups) << row.name;
            EXPECT_EQ(config->version, 7u) << row.name;
            // The active id is passed on unchanged even though it matches no item, so users of the
            // configuration cannot rely on finding it among the groups.
            EXPECT_EQ(config->active_item_id, "gone") << row.name;
        }
    }
}

TEST(WorkspaceConfig, BuiltInConfigurationForThePort) {
    const WorkspaceConfig config = vop::default_workspace_config(4900);
    EXPECT_EQ(config.version, 1u);
    EXPECT_EQ(config.active_item_id, "tkx-channel-chat");
    ASSERT_EQ(config.groups.size(), 2u);
    EXPECT_EQ(config.groups[0].id, "grp-collab");
    EXPECT_EQ(config.groups[0].label, "Communication & Agents");
    EXPECT_EQ(config.groups[1].id, "grp-system");
    EXPECT_EQ(config.groups[1].label, "System & Apps");
    // Each item becomes one line of text, with "-" for a missing icon or tinket, so a single
    // comparison covers the order, the number and every listed field of the items across both
    // groups.
    std::vector<std::string> rows;
    for (const auto& group : config.groups) {
        for (const auto& item : group.items) {
            rows.push_back(item.id + "|" + item.label + "|" + item.url + "|" +
                           item.icon.value_or("-") + "|" + item.tinket.value_or("-"));
        }
    }
    const std::vector<std::string> expected = {
        "tkx-channel-chat|Channel Chat|http://channel-chat.localhost:4900/|chat|channel-chat",
        "tkx-code-agents|KEL Factory|http://code-agents.localhost:4900/|bot|code-agents",
        "tkx-manager|Tinket Manager|http://localhost:4900/|grid|tinket-manager",
        "tkx-instances|Peers & Instances|http://instances.localhost:4900/|server|instances",
        "tkx-explorer|HOX Explorer|http://localhost:4900/explorer|folder|explorer",
    };
    EXPECT_EQ(rows, expected);
    // The built-in configuration passes its own filter.
    EXPECT_EQ(vop::filter_workspace_config(config), config);
}

TEST(WorkspaceConfig, FetchSendsAPlainGetAndFiltersTheAnswer) {
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    server.on("GET", "/api/desktop-workspace/config",
              [](const httplib::Request&, httplib::Response& res) {
                  // One group holds an outside and a local item, so filtering has to remove the
                  // first and still keep the group.
                  res.set_content(answer(std::string("[{\"id\":\"g\",\"label\":\"G\",\"items\":[") +
                                         kOutsideItem + "," + kLocalItem + "]}]"),
                                  "application/json");
              });
    auto fetched = vop::fetch_live_workspace_config(server.port());
    EXPECT_TRUE(fetched.live);
    ASSERT_EQ(fetched.config.groups.size(), 1u);
    ASSERT_EQ(fetched.config.groups[0].items.size(), 1u);
    EXPECT_EQ(fetched.config.groups[0].items[0].id, "a");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Reading the configuration needs no session, so the request must carry neither credentials
    // nor an Origin header.
    EXPECT_FALSE(requests[0].has("Authorization"));
    EXPECT_FALSE(requests[0].has("Cookie"));
    EXPECT_FALSE(requests[0].has("Origin"));
}

TEST(WorkspaceConfig, FetchFallsBackWhenNothingUsableAnswers) {
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    // Unknown paths answer 404 there.
    auto refused = vop::fetch_live_workspace_config(server.port());
    EXPECT_FALSE(refused.live);
    EXPECT_EQ(refused.config, vop::default_workspace_config(server.port()));

    // Port 0 cannot be connected to, and it too must end in the built-in configuration, here built
    // for port 0.
    auto port_zero = vop::fetch_live_workspace_config(0);
    EXPECT_FALSE(port_zero.live);
    EXPECT_EQ(port_zero.config, vop::default_workspace_config(0));
}
