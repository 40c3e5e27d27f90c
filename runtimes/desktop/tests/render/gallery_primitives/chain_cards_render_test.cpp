// The chain entity in its densities, the transaction card and the guard rule card.

#include <gtest/gtest.h>

#include "gallery_card_fixture.hpp"
#include "render/gallery_primitives/gallery.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_text;
using render_tests::find_element;
using render_tests::find_text;
using render_tests::rgb;

// A well-formed did for the cases that need an avatar, since an identity the card refuses draws
// none.
constexpr const char* kDid = "did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";

// The cards are drawn through typed(), which pastes the props text unescaped into a node with the
// id "x". Every props string built here must therefore be valid JSON once its pieces are joined.
class ChainCards : public GalleryCard {};

// The first image in the tree (the avatar).
const ui::Element* first_image(const ui::Element& e) {
    // An element without an image yields a false value here and is passed over; the result is null
    // when the whole tree has none.
    return find_element(e, [](const ui::Element& x) { return bool(x.image().image); });
}

enum class Layout { Chip, Row, Card };

// The layout is read from the root element's style alone. The pill radius is tested before the
// direction, so a chip is recognised whichever way its children flow.
Layout layout_of(const ui::Element& e) {
    if (e.style.radius.top_left == 999) return Layout::Chip;
    return e.style.direction == ui::FlexDirection::Row ? Layout::Row : Layout::Card;
}

TEST_F(ChainCards, DensityChoosesLayoutAndAvatarSize) {
    struct Case {
        const char* density;
        Layout layout;
        float avatar;
    } cases[] = {
        {"CHIP", Layout::Chip, 20},    {" chip", Layout::Card, 38},    {"Row", Layout::Row, 28},
        {"compact", Layout::Card, 38}, {"advanced", Layout::Card, 38}, {"", Layout::Card, 38},
    };
    // Density is matched without regard to case but is not trimmed: "CHIP" and "Row" are
    // recognised, while " chip" with its leading space becomes a card. Unknown words and the empty
    // string become cards too, with the 38 px avatar.
    for (const auto& c : cases) {
        const auto e = typed("chain-entity", std::string(R"({"density":")") + c.density +
                                                 R"(","did":")" + kDid + R"("})");
        EXPECT_EQ(layout_of(e), c.layout) << c.density;
        const auto* avatar = first_image(e);
        // A missing avatar must end the test here, because the next lines dereference the pointer.
        ASSERT_TRUE(avatar) << c.density;
        EXPECT_EQ(avatar->style.width, ui::Length::px(c.avatar)) << c.density;
        // With no shrink, a long name beside the avatar cannot squeeze it below its set width.
        EXPECT_EQ(avatar->style.shrink, 0);
    }
    // No props: the card with its defaults and nothing else.
    const auto bare = typed("chain-entity");
    EXPECT_EQ(layout_of(bare), Layout::Card);
    EXPECT_EQ(all_text(bare), "ENTITY|Chain Entity");
    EXPECT_FALSE(first_image(bare));
    // A refused identity leaves the avatar out.
    EXPECT_FALSE(first_image(typed("chain-entity", R"({"did":"not a did at all!"})")));
}

TEST_F(ChainCards, PillsPerDensity) {
    // A run of props without the outer braces, so that it can follow a density or stand alone
    // between braces.
    const char* common =
        R"("kind":"vault","symbol":"VLT","primaryMetric":"1.2M","feeWaived":true,"entrySequence":"1042")";
    struct Case {
        const char* density;
        const char* text;
    } cases[] = {
        {"chip", "VAULT|VLT|1.2M"},
        {"row", "VAULT|VLT|GAS WAIVED|1.2M"},
        {"card", "VAULT|VLT|GAS WAIVED · 免邮|SETTLED · #1042|VLT|1.2M"},
    };
    // all_text joins the text leaves with "|", so one string fixes both the pills and their order.
    // The chip leaves out the fee, the row adds it in short form, and the card adds the bilingual
    // fee and the settled line and shows the symbol twice.
    for (const auto& c : cases) {
        const auto e = typed("chain-entity",
                             std::string(R"({"density":")") + c.density + R"(",)" + common + "}");
        EXPECT_EQ(all_text(e), c.text) << c.density;
    }
    const auto card = typed("chain-entity", std::string("{") + common + "}");
    // holder_of returns the parent of the text leaf, which is the pill that carries the background
    // and text colour.
    const auto* fee = holder_of(card, "GAS WAIVED · 免邮");
    EXPECT_EQ(fee->style.background, rgb(0x143322));
    EXPECT_EQ(fee->style.text.color, rgb(theme.success));
    const auto* kind = holder_of(card, "VAULT");
    EXPECT_EQ(kind->style.background, rgb(theme.accent_bg));
    // Only a JSON text sequence and a JSON true fee count.
    const auto typed_wrong =
        typed("chain-entity", R"({"entrySequence":1042,"feeWaived":"true","kind":"straße"})");
    // The number 1042 and the text "true" draw no pill. The kind shows that upper-casing covers
    // more than ASCII: "ß" becomes "SS", so the label is one letter longer than the prop.
    EXPECT_EQ(all_text(typed_wrong), "STRASSE|Chain Entity");
}

TEST_F(ChainCards, DidLineShortensByPlace) {
    const std::string did23 = "did:web:example.org:ab";  // 22 characters
    const std::string did = did23 + "c";
    ASSERT_EQ(did.size(), 23u);
    const auto row = typed("chain-entity", R"({"density":"row","did":")" + did + R"("})");
    // The row keeps the first six and last four characters around an ellipsis: "did:we" and
    // ":abc". The card shows the same 23 characters whole.
    EXPECT_TRUE(find_text(row, "did:we…:abc"));
    const auto card = typed("chain-entity", R"({"did":")" + did + R"("})");
    EXPECT_TRUE(find_text(card, did));
    // Advanced shows the did as a key row instead of the line.
    const auto advanced =
        typed("chain-entity", R"({"density":"advanced","did":")" + did +
                                  R"(","stateCommitHash":"0x)" + std::string(64, 'f') + R"("})");
    // The 66-character commit is shortened to 6 + 4 characters, while the 23-character did in the
    // key row stays whole.
    EXPECT_EQ(all_text(advanced),
              "ENTITY|Chain Entity|ENTITY DID|" + did + "|STATE COMMIT|0xffff…ffff");
    // With no key prop the box is still drawn, empty.
    const auto empty_box = typed("chain-entity", R"({"density":"advanced"})");
    // A card without a box has two children, as the empty permission list in the next test shows,
    // so the third child is the box.
    EXPECT_EQ(empty_box.children.size(), 3u);
    EXPECT_TRUE(empty_box.children.back().children.empty());
    EXPECT_EQ(empty_box.children.back().style.background, rgb(theme.surface_muted));
}

TEST_F(ChainCards, PermissionsShowSixRows) {
    // The first rule has a number as its label, so the label falls back to "Rule". With the seven
    // added below the list holds eight rules, two more than are drawn.
    std::string items = R"([{"label":7,"typeUrl":"/x.Send","spendLimit":"100","spentAmount":"40"})";
    for (int i = 0; i < 7; ++i) items += R"(,{"label":"P)" + std::to_string(i) + R"("})";
    items += "]";
    const auto e = typed("chain-entity", R"({"permissions":)" + items + "}");
    // The box has no id, so it is found by its hidden horizontal overflow; asking for children
    // skips empty elements with the same style.
    const auto* box = find_element(e, [](const ui::Element& x) {
        return x.style.overflow_x == ui::Overflow::Hidden && !x.children.empty();
    });
    ASSERT_TRUE(box);
    ASSERT_EQ(box->children.size(), 6u);
    EXPECT_EQ(all_text(box->children.at(0)), "Rule|/x.Send|40 / 100");
    // Absent fields still produce their text leaves: an empty type and a spend line of only the
    // separator.
    EXPECT_EQ(all_text(box->children.at(1)), "P0|| / ");
    EXPECT_EQ(box->children.at(0).style.border_width.bottom, 1);
    // An empty list draws no box.
    EXPECT_EQ(typed("chain-entity", R"({"permissions":[]})").children.size(), 2u);
}

TEST_F(ChainCards, TransactionCard) {
    EXPECT_EQ(all_text(typed("chain-tx")), "tx");
    // 2 + 60 + 4 characters make the usual length of a 0x-prefixed 32-byte hash, and the distinct
    // ending proves that the tail is kept.
    const std::string hash = "0x" + std::string(60, 'a') + "beef";
    ASSERT_EQ(hash.size(), 66u);
    const auto tx =
        typed("chain-tx", R"({"txType":"transfer","entrySequence":"7","statusNote":"Settled",
        "txHash":")" + hash + R"(","stateCommitHash":"0x12345678901234567890"})");
    // The 66-character hash is shortened, but the 22-character commit is short enough to be shown
    // whole.
    EXPECT_EQ(all_text(tx),
              "transfer|#7|Settled|txHash|0xaaaa…beef|stateCommit|0x12345678901234567890");
    EXPECT_EQ(tx.style.padding.top, ui::Length::px(14));
    // A numeric sequence is ignored, as on the entity card, which leaves only the default type.
    EXPECT_EQ(all_text(typed("chain-tx", R"({"entrySequence":7})")), "tx");
}

TEST_F(ChainCards, GuardDecisionStyles) {
    struct Case {
        const char* decision;
        const char* label;
        std::uint32_t background, text;
    } cases[] = {
        {"Deny", "DENY", 0x3b181e, theme.danger},
        {"reject", "REJECT", 0x3b181e, theme.danger},
        {"TimeLock", "TIMELOCK", 0x3a2e14, 0xf59e0b},
        {"review", "REVIEW", 0x3a2e14, 0xf59e0b},
        {"deny ", "DENY ", 0x143322, theme.success},
        {"approved", "APPROVED", 0x143322, theme.success},
    };
    // The decision is compared without regard to case and without trimming. "deny " with its
    // trailing space therefore matches no listed word, takes the same colours as "approved", and
    // keeps the space in its label.
    for (const auto& c : cases) {
        const auto g = typed("guard-dsl", std::string(R"({"decision":")") + c.decision + R"("})");
        // The first child is the header row, and its second child is the decision pill.
        const auto& pill = g.children.at(0).children.at(1);
        EXPECT_EQ(all_text(pill), c.label) << c.decision;
        EXPECT_EQ(pill.style.background, rgb(c.background)) << c.decision;
        EXPECT_EQ(pill.style.text.color, rgb(c.text)) << c.decision;
    }
    const auto bare = typed("guard-dsl");
    EXPECT_EQ(all_text(bare), "account.guard.v1|guard|ALLOW");
    // Without clauses or source the header is the only child, so the tests below can count boxes
    // from index 1.
    EXPECT_EQ(bare.children.size(), 1u);
}

TEST_F(ChainCards, GuardClausesAndSource) {
    const auto g = typed("guard-dsl", R"({"matchExpr":"tx.kind == 'send'","expandSpec":"leaf",
        "stateGuard":"   ","sourceCode":"  rule x { deny }  "})");
    // The header, two clauses and the source make four; the state guard of three spaces counts as
    // blank and gets no box.
    ASSERT_EQ(g.children.size(), 4u);
    EXPECT_EQ(all_text(g.children.at(1)), "MATCH|tx.kind == 'send'");
    EXPECT_EQ(all_text(g.children.at(2)), "LEAF EXPANSION (DEPTH=1)|leaf");
    const auto& source = g.children.at(3);
    EXPECT_EQ(source.style.border_width.top, 1);
    // Only one word is looked for, so the check does not depend on how the source is trimmed or
    // split into text leaves.
    EXPECT_NE(all_text(source).find("deny"), std::string::npos);
    // Blank source: no box.
    EXPECT_EQ(typed("guard-dsl", R"({"sourceCode":" \n "})").children.size(), 1u);
}

// A guard's source past what one paragraph lays out ends with the note in the page's language.
TEST_F(ChainCards, AGuardSourceCutSaysSoInThePagesLanguage) {
    // The locale has to be set before the card is drawn, because the note's text is part of the
    // drawn tree.
    w.store->page_session().set_locale("zh-CN");
    // 12000 characters exceed the 10000 named in the note, so the source is cut.
    const std::string source(12000, 'x');
    const auto g = typed("guard-dsl", R"({"sourceCode":")" + source + R"("})");
    const std::string text = all_text(g);
    EXPECT_NE(text.find("仅显示本段的前 10000 个字符。"), std::string::npos);
    EXPECT_EQ(text.find("Showing the first"), std::string::npos);
}

}  // namespace
}  // namespace gallery_tests
