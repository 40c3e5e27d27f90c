/*
 * Covers how a context chat setting is read from JSON and how channels are then chosen from it.
 * Parsing gives an error, no chat, or a VopContextChatConfig; that config picks one channel for a
 * page or lists candidates for a chooser. Both depend on channel references being reduced to plain
 * names, and the last test fixes the rules for that.
 */
#include <gtest/gtest.h>

#include "core/context_chat.hpp"
#include "core/json.hpp"

using core::JsonValue;

namespace {

constexpr const char* kMismatch = "data did not match any variant of untagged enum RawContextChat";

// The outer layer of the result reports a value of the wrong shape, the inner one a chat that is
// switched off. Text that is not JSON records a test failure and goes on as a default JsonValue.
std::expected<std::optional<VopContextChatConfig>, std::string> chat(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return core::deserialize_context_chat(v ? *v : JsonValue());
}

const std::vector<std::string> kBuiltIn = {"feedback", "KelDesktop", "general"};

}  // namespace

TEST(VopContextChat, ReadsFlagsAndObjects) {
    for (const char* none : {"null", "false"}) {
        auto c = chat(none);
        ASSERT_TRUE(c) << none;
        EXPECT_FALSE(c->has_value()) << none;
    }
    // Null for enabled or label counts as not given, so these three forms yield the same default
    // config.
    for (const char* defaults : {"true", "{}", R"({"enabled":null,"label":null})"}) {
        auto c = chat(defaults);
        ASSERT_TRUE(c && c->has_value()) << defaults;
        EXPECT_EQ(**c, VopContextChatConfig{}) << defaults;
    }
    // The unknown key "other" is accepted and ignored.
    auto full = chat(
        R"({"enabled":true,"defaultChannel":"d","pageChannels":{"a":"x"},"scopeChannels":{"s":"y"},)"
        R"("allowCreateChannel":false,"dockId":"dock","label":"Chat","excludePages":["p1","p2"],"other":1})");
    ASSERT_TRUE(full && full->has_value());
    const VopContextChatConfig& c = **full;
    EXPECT_EQ(c.enabled, true);
    EXPECT_EQ(c.default_channel, "d");
    EXPECT_EQ(c.page_channels.at("a"), "x");
    EXPECT_EQ(c.scope_channels.at("s"), "y");
    EXPECT_EQ(c.allow_create_channel, false);
    EXPECT_EQ(c.dock_id, "dock");
    EXPECT_EQ(c.label, "Chat");
    EXPECT_EQ(c.exclude_pages, (std::vector<std::string>{"p1", "p2"}));
}

TEST(VopContextChat, RejectsOtherValuesWithOneMessage) {
    // Null is refused for pageChannels and excludePages, though enabled and label allow it, and a
    // wrong element type inside a map or list rejects the whole value.
    for (const char* bad : {"\"yes\"", "1", R"({"pageChannels":null})", R"({"excludePages":null})",
                            R"({"enabled":"true"})", R"({"pageChannels":{"a":1}})",
                            R"({"excludePages":[1]})"}) {
        auto c = chat(bad);
        ASSERT_FALSE(c) << bad;
        EXPECT_EQ(c.error(), kMismatch) << bad;
    }
}

TEST(VopContextChat, ResolvesThePageChannelWithFallbacks) {
    VopContextChatConfig c;
    EXPECT_EQ(c.resolve_channel_slug("home"), "feedback");
    c.page_channels = {{"home", "#Home Team"}, {"docs", "/channels/docs"}};
    // "#Home Team" contains a space and does not normalize, so the page entry is passed over. With
    // no default channel set, the answer is the built-in "feedback"; once a default exists, the
    // same page gets that.
    EXPECT_EQ(c.resolve_channel_slug("home"), "feedback");
    EXPECT_EQ(c.resolve_channel_slug("docs"), "docs");
    c.default_channel = "##main";
    EXPECT_EQ(c.resolve_channel_slug("home"), "main");
    EXPECT_EQ(c.resolve_channel_slug("other"), "main");
}

TEST(VopContextChat, OffersChannelsInOrderWithoutRepeats) {
    VopContextChatConfig c;
    EXPECT_EQ(c.candidate_channels("any", "not valid"), kBuiltIn);
    c.page_channels = {{"b", "beta"}, {"a", "alpha"}};
    // The requested channel comes first, then the current page's, then those of other pages, then
    // the built-in ones.
    EXPECT_EQ(c.candidate_channels("b", "#ops"),
              (std::vector<std::string>{"ops", "beta", "alpha", "feedback", "KelDesktop", "general"}));
    c.scope_channels = {{"z", "zed"}, {"m", "general"}};
    c.default_channel = "dflt";
    // Scope channels follow the page channels in key order, so "m" gives "general" before "z"
    // gives "zed". The default comes next, and "general" is not repeated among the built-ins.
    EXPECT_EQ(c.candidate_channels("a", ""),
              (std::vector<std::string>{"alpha", "beta", "general", "zed", "dflt", "feedback", "KelDesktop"}));
}

TEST(VopContextChat, NormalizesChannelReferences) {
    const std::string name64(64, 'a');
    struct Row {
        std::string reference;
        std::optional<std::string> name;
    };
    // Outer whitespace is trimmed, including the Unicode em space and no-break space, as are
    // leading hashes and a closing slash. Of the paths, /channels/ and certain /tinkets/ forms are
    // understood; the latter need a segment between "tinkets" and "channels". Whitespace, a hash
    // or a non-ASCII letter inside the name rejects it, and 64 characters is the longest name
    // allowed.
    const Row rows[] = {
        {"  general  ", "general"},
        {"#general", "general"},
        {"##general", "general"},
        {"general/", "general"},
        {"/channels/general", "general"},
        {"/channels/general/", "general"},
        {"/tinkets/channel-chat/io/main/general", "general"},
        {"/tinkets/channel-chat/channels/general", "general"},
        {"/tinkets/a/b_c/channels/Gen-1", "Gen-1"},
        {"\xE2\x80\x83general\xC2\xA0", "general"},
        {"/tinkets/channels/general", std::nullopt},
        {"/tinkets/a b/channels/general", std::nullopt},
        {"/tinkets/a/chans/general", std::nullopt},
        {"/other/general", std::nullopt},
        {"/", std::nullopt},
        {"a://b/channels/general", std::nullopt},
        {"a..b", std::nullopt},
        {"a\\b", std::nullopt},
        {"gen eral", std::nullopt},
        {"gen\teral", std::nullopt},
        {"gen\xC2\x85" "eral", std::nullopt},
        {"g\xC3\xA9n\xC3\xA9ral", std::nullopt},
        {"general#2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"#", std::nullopt},
        {name64, name64},
        {name64 + "a", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(core::normalize_channel_slug(row.reference), row.name) << row.reference;
    }
}
