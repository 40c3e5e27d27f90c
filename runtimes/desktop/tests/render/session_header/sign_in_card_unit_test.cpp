/*
 * Checks the sign-in card as a node tree, before anything is drawn. Whole trees are compared with
 * JSON fixtures, and smaller tests then take apart what feeds them: the copy chosen by language,
 * the constants and text table read out of a TypeScript source, and the handling of titles and
 * locale lists. The parser tests pass in short altered sources, so they don't depend on the
 * shipped script. Several tests reach nodes by position, which ties them to the order of children
 * in the card.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "render/session_header/sign_in_card.hpp"
#include "runtime/prop_reader.hpp"

namespace {

using session_header::build_peer_page_sign_in_tree;
using session_header::SignInCopy;

// Reads a fixture from the directory set at build time. The stream is not checked, so a missing
// file shows up only when its empty text is deserialized.
VopJsonNode golden(const std::string& name) {
    std::ifstream in(std::string(KEL_TEST_FIXTURES_DIR) + "/sign_in_card/" + name + ".json");
    std::stringstream text;
    text << in.rdbuf();
    return VopJsonNode::deserialize(text.str()).value();
}

// Compared as nodes; the printed form shows where they differ.
void expect_golden(const VopJsonNode& built, const std::string& name) {
    auto want = golden(name);
    EXPECT_EQ(built, want) << name << "\n"
                           << built.to_json_string() << "\n"
                           << want.to_json_string();
}

// Lists node types, parents before children. Children are optional on a node, so they are tested
// before the loop.
void collect_types(const VopJsonNode& node, std::vector<std::string>& out) {
    out.push_back(node.type);
    if (node.children)
        for (const auto& child : *node.children) collect_types(child, out);
}

TEST(SignInCard, MatchesTheGoldenTrees) {
    const std::string title = "Field Notes";
    const std::string chinese = "  田野笔记 ";
    expect_golden(build_peer_page_sign_in_tree("en", &title, {"en", "zh"}, false), "en_unwrapped");
    expect_golden(build_peer_page_sign_in_tree("en", nullptr, {"en", "zh"}, true), "en_wrapped");
    // The title has blanks around it and the locale list holds an empty code, so this fixture also
    // fixes how both are tidied.
    expect_golden(build_peer_page_sign_in_tree("zh-CN", &chinese, {"en", "", "zh"}, false),
                  "zh-CN_unwrapped");
    expect_golden(build_peer_page_sign_in_tree("zh-CN", nullptr, {}, true), "zh-CN_wrapped");
}

// Chinese is chosen for "zh" itself or a "zh-" prefix, in lower case. "ZH" and "zh_CN" miss both
// forms and get English, as do languages without a text of their own.
TEST(SignInCard, CopyByLanguage) {
    const SignInCopy en{"Sign in required", "Sign in to view this page."};
    const SignInCopy zh{"需要登录", "登录后查看此页面。"};
    const std::pair<std::string_view, SignInCopy> table[] = {
        {"en", en}, {"", en},   {"zh", zh}, {"zh-CN", zh}, {"zh-TW", zh},
        {"ZH", en}, {"ja", en}, {"fr", en}, {"zh_CN", en},
    };
    for (const auto& [locale, copy] : table)
        EXPECT_EQ(session_header::page_sign_in_copy(locale), copy) << locale;
}

TEST(SignInCard, ShippedConstantsAndTable) {
    EXPECT_EQ(session_header::page_access_ts_const("PAGE_SIGN_IN_ROOT_ID"), "page-access-sign-in");
    EXPECT_EQ(session_header::page_access_ts_const("DEFAULT_TINKET_LOGO_PATH"),
              "/.well-known/service/tinket/logo");
    // An unknown constant gives empty text and not an error, which the bare ids further down rely
    // on.
    EXPECT_EQ(session_header::page_access_ts_const("MISSING"), "");
    const auto& table = session_header::page_access_sign_in_i18n();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("zh").at("action"), "登录");
    // The forbidden table follows the sign-in table and is never read.
    EXPECT_EQ(table.at("en").at("title"), "Sign in required");
}

// The line "};" ends the table, so "fr" in the next declaration is not taken in and two languages
// remain.
TEST(SignInCard, TableGrammarOverAlteredSources) {
    const char* source =
        "export const SIGN_IN_TEXT: Record<string, { title: string }> = {\n"
        "  en: {\n"
        "    title: \"T\",\n"
        "    body: \"B\",\n"
        "  },\n"
        "  de: {\n"
        "    title: \"Anmelden\",\n"
        "  },\n"
        "};\n"
        "export const FORBIDDEN_TEXT = {\n"
        "  fr: {\n"
        "    title: \"X\",\n";
    auto table = session_header::parse_page_access_sign_in_i18n(source);
    // The size is checked before table["de"] is used, because operator[] adds a missing key and
    // would hide its absence.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table["de"].at("title"), "Anmelden");
    EXPECT_FALSE(table["de"].contains("body"));
    EXPECT_TRUE(session_header::parse_page_access_sign_in_i18n("const SIGN_IN = {\n").empty());
    EXPECT_TRUE(session_header::parse_page_access_sign_in_i18n("const SIGN_IN_TEXT\n").empty());
}

TEST(SignInCard, ASourceWithoutItsDeclarationsGivesBareIdsAndEmptyTexts) {
    const std::string source = "export const OTHER = \"x\";\n";
    const auto table = session_header::parse_page_access_sign_in_i18n(source);
    // The source and the table are passed in directly, so both can lack everything the card needs.
    // The tree must still have its usual shape.
    auto tree =
        session_header::build_sign_in_tree_from(source, table, "zh", nullptr, {"en"}, false);
    EXPECT_EQ(tree.id, "");
    const auto& card_node = tree.children->at(0);
    // Child ids are the root id plus a suffix. With no root id declared, just the suffix is left.
    EXPECT_EQ(card_node.id, "-card");
    EXPECT_EQ(card_node.children->at(0).id, "-tools");
    const auto& brand = card_node.children->at(1);
    EXPECT_EQ(brand.id, "-brand");
    EXPECT_EQ(runtime::PropReader(brand.children->at(0)).raw_text("src"), "");
    EXPECT_EQ(runtime::PropReader(brand.children->at(0)).raw_text("alt"), "");
    EXPECT_EQ(runtime::PropReader(brand.children->at(1)).raw_text("content"), "");
    EXPECT_EQ(runtime::PropReader(brand.children->at(2)).raw_text("content"), "");
    // A language without `body` keeps its own title and borrows the English body.
    const auto partial = session_header::parse_page_access_sign_in_i18n(
        "const SIGN_IN_TEXT = {\n en: {\n  title: \"T\",\n  body: \"B\",\n },\n de: {\n  title: "
        "\"D\",\n },\n};\n");
    // "de-AT" finds no entry of its own and falls back to "de", which supplies "D". The missing
    // body comes from "en".
    EXPECT_EQ(session_header::sign_in_copy_from(partial, "de-AT"), (SignInCopy{"D", "B"}));
}

TEST(SignInCard, TitlesLocalesAndShape) {
    const std::string blanks = "   ";
    // A title of blanks counts as no title, and a list of empty codes counts as no list.
    auto blank = build_peer_page_sign_in_tree("en", &blanks, {"", ""}, false);
    const auto& card_node = blank.children->at(0);
    const auto& tools = card_node.children->at(0);
    EXPECT_EQ(tools.id, "page-access-sign-in-tools");
    EXPECT_TRUE(tools.children->at(0).props->empty()) << "only empty locales: no locales prop";
    const auto& brand = card_node.children->at(1);
    ASSERT_EQ(brand.children->size(), 3u) << "no app-title badge for a blank title";
    // Without an app title the logo's alt text falls back to the heading of the card.
    EXPECT_EQ(runtime::PropReader(brand.children->at(0)).raw_text("alt"), "Sign in required");

    // A code is dropped only when it is empty. A single blank is kept as given, unlike a blank
    // title.
    const std::vector<std::string> spaced = {" ", "en"};
    auto with_blank_code = build_peer_page_sign_in_tree("en", nullptr, spaced, false);
    EXPECT_EQ(
        core::JsonValue(*with_blank_code.children->at(0).children->at(0).children->at(0).props)
            .to_string(),
        R"({"locales":[" ","en"]})");

    auto wrapped = build_peer_page_sign_in_tree("en", nullptr, {"en"}, true);
    // The two forms differ in the root's style, five entries against nine. The wrapped root still
    // holds the card as its only child.
    EXPECT_EQ(wrapped.props->find("style")->as_object().size(), 5u);
    EXPECT_EQ(wrapped.children->at(0).children->size(), 1u);
    auto unwrapped = build_peer_page_sign_in_tree("en", nullptr, {"en"}, false);
    EXPECT_EQ(unwrapped.props->find("style")->as_object().size(), 9u);

    // The card informs only: it never holds an action, whatever the table says under `action`.
    std::vector<std::string> types;
    collect_types(build_peer_page_sign_in_tree("zh", &blanks, {"en"}, false), types);
    EXPECT_EQ(std::ranges::count(types, "action"), 0);
    // The eight are the root, the card, the tools row and its one child, the brand block and its
    // three children. An extra node of another type would therefore be noticed as well.
    EXPECT_EQ(types.size(), 8u);
}

}  // namespace
