// Target keys, clip scopes, mirror-target checks, audio redaction, exec hooks and the near-limit
// warning: the controller's pure helpers.

#include <gtest/gtest.h>

#include "voice/voice_target.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "net/peer_app/bundle_codec.hpp"
#include "runtime/store_fixture.hpp"

namespace {

using namespace voice_controller;
using voice::VoiceTarget;

// Parts are joined with plain colons, so a key cannot be split back into its parts with certainty:
// "y:z" looks just like two parts. Use keys for lookup and comparison, not for parsing.
TEST(VoiceTargets, KeysJoinTheirPartsWithoutEscaping) {
    EXPECT_EQ(VoiceTarget::input("a:b").key(), "node:a:b");
    EXPECT_EQ(VoiceTarget::chat("x", "y:z", false).key(), "chat:x:y:z");
    EXPECT_EQ(VoiceTarget::chat("x", "y", true).key(), VoiceTarget::chat("x", "y", false).key())
        << "the dock flag is not part of the key";
    // The dock is recognised by its surface name alone: the flag passed here is false and the
    // answer is still true.
    EXPECT_TRUE(VoiceTarget::chat("__context_chat_dock__", "y", false).is_dock());
    EXPECT_FALSE(VoiceTarget::chat("page::chat::c::p.0", "y", false).is_dock());
}

TEST(VoiceTargets, ChatNodeIdComesOutOfASurfaceKey) {
    // The id is what lies between the ::chat:: marker and the last "::" after it.
    // "a::chat::b::c::d" leaves "b::c::d", which is cut at its last "::" to "b::c". With no later
    // "::" the whole rest counts, as in "box". An empty id or a missing marker gives nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"home::chat::box::w.0", "box"}, {"home::chat::box", "box"},
        {"a::chat::b::c::d", "b::c"},    {"home::chat::::w", std::nullopt},
        {"home::chat::", std::nullopt},  {"plain", std::nullopt},
    };
    for (const auto& [key, id] : cases) {
        auto got = chat_node_id(key);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, id) << key;
    }
}

// The key decides which clips a page shares. The cases fix the order of the rules: a peer view or
// port 0 has no key, even when isolated; next, isolation gives a key without address or port;
// otherwise the key is the local address and port, prefixed by daemon or app.
TEST(VoiceTargets, ClipScopeOriginKeys) {
    struct Case {
        std::uint16_t port;
        bool peer, daemon_page, isolated;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases = {
        {0, false, false, false, std::nullopt},
        {4100, false, false, false, "app:127.0.0.1:4100"},
        {4100, false, true, false, "daemon:127.0.0.1:4100"},
        {4100, false, true, true, "isolated:daemon"},
        {4100, false, false, true, "isolated:local"},
        {4100, true, false, true, std::nullopt},
        {0, false, false, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clip_cache_origin_key(c.port, c.peer, c.daemon_page, c.isolated), c.key)
            << c.port << c.peer << c.daemon_page << c.isolated;
}

// A mirror target must be an editable text-like node other than the source. Values are read
// strictly: disabled counts only as boolean true and editable only as boolean false, so "true" and
// 0 leave the node valid. Disabled may come from props or from state.
TEST(VoiceTargets, MirrorTargetNodeRules) {
    auto store = store_tests::make_store(store_tests::one_page(R"({"id":"r","children":[
      {"id":"src","type":"voice-input"},
      {"id":"plain","type":"input"},
      {"id":"pick","type":"select"},
      {"id":"state-off","type":"input","state":{"disabled":true}},
      {"id":"hidden","type":"input","props":{"type":"hidden"}},
      {"id":"hidden-kind","type":"input","props":{"kind":"hidden"}},
      {"id":"string-off","type":"input","props":{"disabled":"true"}},
      {"id":"prop-off","type":"input","props":{"disabled":true}},
      {"id":"locked","type":"input","props":{"editable":false}},
      {"id":"zero","type":"input","props":{"editable":0}},
      {"id":"check","type":"input","props":{"inputType":"checkbox"}},
      {"id":"area","type":"textarea","props":{"type":"hidden"}}]})"));
    // Both type and kind can mark an input as hidden, but a textarea's type is ignored, so "area"
    // passes. An empty id and an id not on the page are refused rather than treated as errors.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"plain", true},        {"src", false},       {"", false},
        {"pick", false},        {"state-off", false}, {"hidden", false},
        {"hidden-kind", false}, {"string-off", true}, {"prop-off", false},
        {"locked", false},      {"zero", true},       {"check", true},
        {"area", true},         {"missing", false},
    };
    for (const auto& [id, ok] : cases)
        EXPECT_EQ(is_valid_target_input_node(store, "src", id), ok) << id;
    // The full check asks for more than the node rules: "plain" passes above and fails here. Use
    // the node version where no editor exists yet.
    EXPECT_FALSE(is_valid_target_input(store, "src", "plain")) << "no live native editor";
}

// Props set at run time decide as the node's own do, on a node without props of its own too.
TEST(VoiceTargets, MirrorTargetRulesReadThePropsSetAtRunTime) {
    auto store = store_tests::make_store(store_tests::one_page(R"({"id":"r","children":[
      {"id":"src","type":"voice-input"},
      {"id":"bare","type":"input"},
      {"id":"shown","type":"input"},
      {"id":"locked","type":"input","props":{"editable":false}}]})"));
    // Both starting answers are fixed first, so that the opposite results below can come only from
    // the overrides.
    ASSERT_TRUE(is_valid_target_input_node(store, "src", "bare"));
    ASSERT_FALSE(is_valid_target_input_node(store, "src", "locked"));
    // This node has no props object at all, so the override must be found without one to merge
    // into. The text parses to boolean true, the one value that disables.
    store.node_states().override_prop("bare", "disabled", store_tests::json("true"));
    store.node_states().override_prop("shown", "type", store_tests::json(R"("hidden")"));
    // The other direction: an override must replace the node's own false and make a refused node
    // valid, not merely add restrictions.
    store.node_states().override_prop("locked", "editable", store_tests::json("true"));
    EXPECT_FALSE(is_valid_target_input_node(store, "src", "bare"));
    EXPECT_FALSE(is_valid_target_input_node(store, "src", "shown"));
    EXPECT_TRUE(is_valid_target_input_node(store, "src", "locked"));
}

// The result keeps enough to recognise a recording, its length and the start of its hash, without
// the audio itself.
TEST(VoiceTargets, RedactAudioShortensOnlyAnObjectsAudioString) {
    const std::string audio(1000, 'A');
    auto payload = store_tests::json(R"({"audio":")" + audio + R"(","mimeType":"audio/wav"})");
    // The count and the hash are both taken from the base64 text as it stands, not from decoded
    // bytes: 1000 characters, then the first 16 hex digits of the SHA-256.
    EXPECT_EQ(redact_audio(payload), R"({"audio":"<1000 base64 chars, sha256:)" +
                                         peer_app::sha256_hex(audio).substr(0, 16) +
                                         R"(>","mimeType":"audio/wav"})");
    // Output is compact JSON, so spacing in the input is lost even when there is nothing to
    // shorten.
    EXPECT_EQ(redact_audio(store_tests::json(R"({ "mimeType" : "x" })")), R"({"mimeType":"x"})");
    // An audio value that is not a string stays as it is, and so does a payload that is not an
    // object.
    EXPECT_EQ(redact_audio(store_tests::json(R"({"audio":5})")), R"({"audio":5})");
    EXPECT_EQ(redact_audio(store_tests::json(R"([ "audio" ])")), R"(["audio"])");
}

TEST(VoiceTargets, ExecHooksPutTheNodesFirstAndSkipRepeatsOfTheStep) {
    // The node's applyResult is a single object while the step's is a list; both forms are
    // accepted. The 3 among the paths is there to be dropped, as it is not a string.
    auto props =
        store_tests::object(R"({"applyResult":{"set":{"a":1}},"reloadOnSuccess":["/a",3,"/a"]})");
    auto step = VopEventStep::deserialize(store_tests::json(
        R"({"exec":"/x","applyResult":[{"set":{"b":2}}],"reloadOnSuccess":["/a","/b"]})"));
    ASSERT_TRUE(step);
    auto [apply, reload] = extract_voice_exec_hooks(*step, &props);
    ASSERT_EQ(apply.size(), 2u);
    EXPECT_TRUE(apply[0].set->contains("a"));
    EXPECT_TRUE(apply[1].set->contains("b"));
    // The node's paths come first: "/a", then 3 is dropped, then "/a" again, since repeats within
    // the node's own list stay. From the step, "/a" is already present and is skipped, and "/b" is
    // added.
    EXPECT_EQ(reload, (std::vector<std::string>{"/a", "/a", "/b"}));

    auto bad = store_tests::object(R"({"applyResult":"nope"})");
    // The one binding left is the step's own: a bad value on the node must not cost the step its
    // hooks.
    EXPECT_EQ(extract_voice_exec_hooks(*step, &bad).first.size(), 1u)
        << "an unreadable binding adds nothing";
}

// The warning comes on at the exact boundary, for the current segment or for the whole recording,
// whichever is reached first.
TEST(VoiceTargets, NearLimitWarningWindows) {
    auto chat = [](std::uint32_t chunk, std::uint32_t total) {
        voice::VadParams p;
        p.chat = true;
        p.chunk_max_ms = chunk;
        p.max_total_ms = total;
        return p;
    };
    struct Case {
        voice::VadParams vad;
        std::uint64_t captured, segment;
        bool on;
    };
    // For a 6000 ms chunk the warning covers the last 1080 ms, 18 percent; for 12000 ms that would
    // be 2160, but it covers 2000. For the total, 60000 gives the last 20 percent, from 48000;
    // 180000 gives the last 25000 ms instead of 36000; 500 gives 120 instead of 100, so from 380.
    // A total of 0 sets no limit, or the first case would be on at once. Past the limit the
    // warning stays on.
    const std::vector<Case> cases = {
        {chat(6000, 0), 0, 4919, false},
        {chat(6000, 0), 0, 4920, true},
        {chat(12000, 0), 0, 9999, false},
        {chat(12000, 0), 0, 10000, true},
        {chat(900, 0), 0, 899, false},
        {chat(6000, 180000), 154999, 0, false},
        {chat(6000, 180000), 155000, 0, true},
        {chat(6000, 180000), 200000, 0, true},
        {chat(6000, 500), 379, 0, false},
        {chat(6000, 500), 380, 0, true},
        {chat(6000, 60000), 48000, 0, true},
        {chat(6000, 60000), 47999, 0, false},
        {voice::VadParams::primitive_preset({}), 200000, 5999, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(near_limit_warning(c.vad, c.captured, c.segment), c.on)
            << c.vad.chunk_max_ms << "/" << c.vad.max_total_ms << " at " << c.captured << ", "
            << c.segment;
}

}  // namespace
