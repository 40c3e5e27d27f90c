// The verifiable-credential card: trust badge and its colours, the stamp frame, sections, row and
// chip limits, and the template picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "gallery_card_fixture.hpp"
#include "ui/image.hpp"
#include "render/gallery_primitives/gallery.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_text;
using render_tests::find_text;
using render_tests::rgb;

// Draws credential cards from JSON props and checks which parts appear, in what order and in which
// colours. The props decide between two forms: a usable SVG template replaces the whole card with
// a single picture, and otherwise the card is built from header, optional sections and footer. The
// number of top-level children therefore tells which form was drawn, with one for a picture and
// three for the bare built card. Parts without an id are found by their position or by a style
// they carry.
class VcCard : public GalleryCard {
protected:
    ui::Element card(std::string_view props = "{}") { return typed("vc-card", props); }
    // The receipt panel: the subtle box whose rows are 4 px apart.
    const ui::Element* receipt_panel(const ui::Element& card) const {
        // The panel is recognised by its look alone, so changing its row gap or background in the
        // renderer makes this search come back empty. Callers check the pointer before using it.
        return render_tests::find_element(card, [&](const ui::Element& e) {
            return e.style.row_gap == ui::Length::px(4) &&
                   e.style.background == rgb(theme.surface_muted);
        });
    }
    // The badge chip: the last child of the header row.
    static const ui::Element& badge(const ui::Element& card) {
        // The reference points into the card passed in, so a caller that keeps it must also keep
        // the card in a variable.
        const auto& header = card.children.at(0);
        return header.children.back();
    }
};

// The amber text is the same in light and dark mode. Only the background behind it changes.
constexpr std::uint32_t kAmberText = 0xd97706;

TEST_F(VcCard, WithoutPropsNothingClaimsVerification) {
    const auto c = card();
    EXPECT_EQ(c.style.background, rgb(theme.surface));
    EXPECT_EQ(c.style.border_color.top, rgb(theme.border));
    // Without a stamp the corners follow the theme. The stamp frame uses a fixed 4 px instead.
    EXPECT_EQ(c.style.radius.top_left, theme.radius_md);
    // Header, title, footer.
    ASSERT_EQ(c.children.size(), 3u);
    EXPECT_EQ(all_text(c.children.at(0)), "Credential|UNVERIFIED");
    EXPECT_EQ(badge(c).style.text.color, rgb(kAmberText));
    EXPECT_EQ(badge(c).style.background, rgb(w.store->page_chrome().dark() ? 0x3a2e14 : 0xfef3c7));
    EXPECT_EQ(all_text(c.children.at(1)), "Verifiable Credential");
    EXPECT_EQ(c.children.at(1).style.text.family, std::string(theme.font_heading));
    const auto& footer = c.children.at(2);
    // The footer and its top line are drawn even when there is nothing to put in it, so the last
    // child is the footer in the built card.
    EXPECT_TRUE(footer.children.empty());
    EXPECT_EQ(footer.style.border_width.top, 1);
    EXPECT_EQ(footer.style.border_color.top, rgb(theme.border));
}

TEST_F(VcCard, TrustTextAndBadgeColours) {
    const bool dark = w.store->page_chrome().dark();
    const std::uint32_t red = dark ? 0x3b181e : 0xfee2e2;
    const std::uint32_t amber = dark ? 0x3a2e14 : 0xfef3c7;
    // A credentialStatus of revoked, pending or unverified, in either case, beats the trust level,
    // while active leaves the choice to it. A status that is not an object is ignored. Trust
    // levels with no colour of their own get the accent pair, as the one with ß shows; that row
    // also needs full Unicode upper-casing, where one letter becomes two. Cancelled must be a real
    // boolean.
    struct Case {
        const char* props;
        const char* label;
        std::uint32_t background, text;
    } cases[] = {
        {R"({"credentialStatus":{"status":"Revoked"},"trustLevel":"verified"})", "REVOKED", red,
         theme.danger},
        {R"({"credentialStatus":{"status":"pending"},"trustLevel":"verified"})", "PENDING", amber,
         kAmberText},
        {R"({"credentialStatus":{"status":"UNVERIFIED"},"trustLevel":"verified"})", "UNVERIFIED",
         amber, kAmberText},
        {R"({"credentialStatus":{"status":"active"},"trustLevel":"verified"})", "VERIFIED",
         theme.accent_bg, theme.accent},
        {R"({"credentialStatus":{"status":"pending"}})", "PENDING", amber, kAmberText},
        {R"({"credentialStatus":"revoked","trustLevel":"verified"})", "VERIFIED", theme.accent_bg,
         theme.accent},
        {R"({"trustLevel":"verified"})", "VERIFIED", theme.accent_bg, theme.accent},
        {R"({"trustLevel":"Pending"})", "PENDING", amber, kAmberText},
        {R"({"trustLevel":"straße"})", "STRASSE", theme.accent_bg, theme.accent},
        // Cancelled colours the badge without changing its text.
        {R"({"cancelled":true,"trustLevel":"verified"})", "VERIFIED", red, theme.danger},
        {R"({"cancelled":true})", "UNVERIFIED", red, theme.danger},
        {R"({"cancelled":"true","trustLevel":"verified"})", "VERIFIED", theme.accent_bg,
         theme.accent},
        // A badge label takes the badge's text, not its colours.
        {R"({"membershipTier":"Gold","trustLevel":"revoked"})", "Gold", red, theme.danger},
    };
    for (const auto& c : cases) {
        const auto vc = card(c.props);
        // The badge lives inside vc, which is why the card is stored first and not passed as a
        // temporary.
        const auto& pill = badge(vc);
        EXPECT_EQ(all_text(pill), c.label) << c.props;
        EXPECT_EQ(pill.style.background, rgb(c.background)) << c.props;
        EXPECT_EQ(pill.style.text.color, rgb(c.text)) << c.props;
    }
}

TEST_F(VcCard, StampFrameAndBadgeLabel) {
    // Any one of three props gives the stamp frame. The archetype must be exactly stamp, and the
    // vcType is sensitive to case as well. A denomination counts only as text: the number 50 gives
    // neither frame nor label. When both are present, the postmark text wins over the denomination
    // on the badge.
    struct Case {
        const char* props;
        bool stamp;
        const char* label;
    } cases[] = {
        {R"({"archetype":"stamp"})", true, "UNVERIFIED"},
        {R"({"archetype":"Stamp"})", false, "UNVERIFIED"},
        {R"({"vcType":"PostalStampCredential"})", true, "UNVERIFIED"},
        {R"({"vcType":"stamp"})", false, "UNVERIFIED"},
        {R"({"denomination":"50c"})", true, "50c"},
        {R"({"denomination":50})", false, "UNVERIFIED"},
        {R"({"denomination":"50c","postmarkText":"PARIS"})", true, "PARIS"},
    };
    for (const auto& c : cases) {
        const auto vc = card(c.props);
        EXPECT_EQ(vc.style.radius.top_left, c.stamp ? 4 : theme.radius_md) << c.props;
        EXPECT_EQ(vc.style.border_color.top, rgb(c.stamp ? theme.accent : theme.border)) << c.props;
        EXPECT_EQ(all_text(badge(vc)), c.label) << c.props;
    }
    // Stamp paper in light mode; the surface in dark mode.
    w.store->page_chrome().set_dark(false);
    // The mode is read from the page chrome when the card is drawn, so switching it between two
    // draws is enough to change the paper.
    EXPECT_EQ(card(R"({"archetype":"stamp"})").style.background, rgb(0xfbf7ee));
    w.store->page_chrome().set_dark(true);
    EXPECT_EQ(card(R"({"archetype":"stamp"})").style.background, rgb(theme.surface));
}

TEST_F(VcCard, SectionsAppearWithTheirProps) {
    // The series takes the place of the default heading Credential, and the vcType Ticket appears
    // nowhere. The vcId is set too, but the holder takes its place in the footer.
    const auto vc = card(R"({"title":"Pass","vcType":"Ticket","stampSeries":"S-1",
        "honorsOrGrade":"Honours","summary":"Entry pass","venue":"Hall A","gate":"G2","seat":"14",
        "guardDsl":"allow if holder","holderMoniker":"ada","issuerName":"Org","issuedAt":"2026-01-02",
        "vcId":"urn:uuid:0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(all_text(vc),
              "S-1|UNVERIFIED|Pass|Honours|Entry pass|Hall A|G2 · 14|"
              "allow if holder|Holder: ada|Org · 2026-01-02");
    const auto* accent = find_text(vc, "Honours");
    EXPECT_EQ(accent->style.text.color, rgb(theme.accent));
    const auto* panel = holder_of(vc, "Hall A");
    EXPECT_EQ(panel->style.background, rgb(theme.surface_muted));
    EXPECT_EQ(find_text(vc, "G2 · 14")->style.text.family, std::string(theme.font_mono));

    // Without a holder the footer shows the shortened identifier; the issuer without a date.
    const auto plain =
        card(R"({"vcId":"urn:uuid:0123456789abcdef0123456789abcdef","issuer":"Org"})");
    // The identifier is cut to its first six and last four characters, giving urn:uu…cdef.
    EXPECT_EQ(all_text(plain.children.back()), "urn:uu…cdef|Org");
    // A venue panel keeps its (empty) details line.
    EXPECT_EQ(holder_of(card(R"({"venue":"Hall"})"), "Hall")->children.size(), 2u);
}

TEST_F(VcCard, ReceiptClaimsAndChipsAreCapped) {
    std::string eight = "[";
    for (int i = 1; i <= 8; ++i)
        eight += std::string(i > 1 ? "," : "") + R"({"label":"L)" + std::to_string(i) +
                 R"(","amount":"A)" + std::to_string(i) + R"("})";
    eight += "]";
    const auto receipt = card(R"({"lineItems":)" + eight + R"(,"totalAmount":"$9"})");
    const auto* rows = receipt_panel(receipt);
    ASSERT_TRUE(rows);
    // Eight items are cut to six and the total is added after the cut, so it does not use up one
    // of the six places.
    ASSERT_EQ(rows->children.size(), 7u);  // six rows and the total
    EXPECT_EQ(all_text(rows->children.at(5)), "L6|A6");
    EXPECT_EQ(all_text(rows->children.at(6)), "Total|$9");
    EXPECT_EQ(rows->children.at(6).style.border_width.top, 1);

    // An empty list still draws its panel and total; no list, no total.
    EXPECT_TRUE(find_text(card(R"({"lineItems":[],"totalAmount":"$0"})"), "Total"));
    EXPECT_FALSE(find_text(card(R"({"lineItems":{},"totalAmount":"$0"})"), "Total"));
    // Missing members show as empty texts; a non-object is an empty row.
    const auto odd = card(R"({"lineItems":[{"label":3},"x"]})");
    const auto* odd_rows = receipt_panel(odd);
    ASSERT_TRUE(odd_rows);
    // Two items give two rows and nothing more, because without a totalAmount there is no total
    // row.
    ASSERT_EQ(odd_rows->children.size(), 2u);
    EXPECT_EQ(all_text(odd_rows->children.at(0)), "|");
    EXPECT_TRUE(odd_rows->children.at(1).children.empty());

    const auto claims = card(R"({"claims":[{"label":"Age","value":"21+"},{},1,2,3,4,5,6]})");
    // The list is found by the text of its first row. The size check comes first so that front()
    // is not called on an element without children.
    const auto* claim_rows = render_tests::find_element(claims, [](const ui::Element& e) {
        return e.children.size() > 1 && all_text(e.children.front()) == "Age|21+";
    });
    ASSERT_TRUE(claim_rows);
    // Eight claims are cut to six. The plain numbers take up places like any other item: if they
    // were skipped, only two rows would remain.
    ASSERT_EQ(claim_rows->children.size(), 6u);
    EXPECT_EQ(all_text(claim_rows->children.at(1)), "|");
    EXPECT_EQ(find_text(claims, "21+")->style.text.color, rgb(theme.text));

    // Eight entries give five chips: the number 2 makes none, and burn and lend fall past the
    // limit.
    const auto chips =
        card(R"({"capabilities":["read",2,"write","sign","vote","mint","burn","lend"]})");
    const auto* chip_row = render_tests::find_element(chips, [](const ui::Element& e) {
        return e.style.wrap == ui::FlexWrap::Wrap && e.style.column_gap == ui::Length::px(5);
    });
    ASSERT_TRUE(chip_row);
    EXPECT_EQ(all_text(*chip_row), "read|write|sign|vote|mint");
    EXPECT_EQ(chip_row->children.at(0).style.background, rgb(theme.surface_muted));
    // Capabilities of the wrong type hide the benefits too.
    EXPECT_FALSE(find_text(card(R"({"capabilities":"all","benefits":["x"]})"), "x"));
    // Benefits stand in when capabilities is absent, as opposed to present with the wrong type.
    EXPECT_TRUE(find_text(card(R"({"benefits":["x"]})"), "x"));
}

// Only the width and height matter to the tests. The small rectangle just gives the picture some
// content.
std::string sized_svg(int w, int h) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" +
           std::to_string(h) + "'><rect width='10' height='10' fill='red'/></svg>";
}

std::string template_props(std::string_view svg, std::string_view extra = "") {
    // The template goes through the JSON writer, so quotes in the SVG cannot end the string early.
    // The extra props are appended as raw JSON and must begin with a comma.
    core::JsonObject method{{"svgTemplate", core::JsonValue(std::string(svg))}};
    std::string out = R"({"renderMethod":)" + core::JsonValue(std::move(method)).to_string();
    return out + std::string(extra) + "}";
}

TEST_F(VcCard, TemplatePictureHeightFollowsItsShape) {
    // The heights fit 520 times height over width, held between 160 and 320. For 600x300 that is
    // 260; 400x300 would be 390 and is cut to 320; 1000x100 would be 52 and is raised to 160.
    struct Case {
        int w, h;
        float height;
    } cases[] = {{1000, 100, 160}, {100, 1000, 320}, {400, 300, 320}, {600, 300, 260}};
    for (const auto& c : cases) {
        const auto vc = card(template_props(sized_svg(c.w, c.h)));
        // One child means that the picture has replaced header, title and footer together.
        ASSERT_EQ(vc.children.size(), 1u) << c.w << "x" << c.h;
        EXPECT_TRUE(vc.children.at(0).image().image);
        EXPECT_EQ(vc.children.at(0).style.height, ui::Length::px(c.height)) << c.w << "x" << c.h;
        EXPECT_EQ(vc.style.overflow_x, ui::Overflow::Hidden);
    }
    // Text that is no SVG falls back to the built card.
    EXPECT_TRUE(find_text(card(template_props("<div>{{title}}</div>")), "Verifiable Credential"));
}

TEST_F(VcCard, TemplateValuesAreEscapedAndFilledInOrder) {
    // The title lands in the text of the picture, so a title that breaks the markup would make
    // the SVG unreadable and the card fall back; escaped, the picture draws.
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
        "<text x='5' y='20'>{{title}}</text></svg>";
    const auto vc = card(template_props(svg, R"(,"title":"A & <B>")"));
    // The fallback card would have three children, so this count is what shows that the filled
    // markup could still be read.
    ASSERT_EQ(vc.children.size(), 1u);
    EXPECT_TRUE(vc.children.at(0).image().image);
    // A title holding a later placeholder is filled by that later step: the picture is the one
    // of the fully filled text.
    const auto nested = card(template_props(svg, R"(,"title":"{{issuedAt}}","issuedAt":"2026")"));
    // The same SVG with the date already in place, as the reference for the two-step filling
    // above.
    const auto direct =
        card(template_props("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                            "<text x='5' y='20'>2026</text></svg>"));
    EXPECT_EQ(nested.children.at(0).image().image, direct.children.at(0).image().image);
}

TEST_F(VcCard, TemplateNeverReadsAReferencedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file really exists and is solid red, so an empty result below cannot come from a missing
    // file.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath("red.png");
    ASSERT_TRUE(red.save(path));
    // The file is named in both attributes, once as a file address and once as a plain path, so
    // that neither spelling goes untested.
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='40' height='40'><image x='0' y='0' width='40' height='40' href='file://" +
        path.toStdString() + "' xlink:href='" + path.toStdString() + "'/></svg>";
    const auto vc = card(template_props(svg));
    // The picture has to be drawn even though its reference is not followed. If the card fell back
    // instead, the pixel check would have nothing to look at.
    ASSERT_EQ(vc.children.size(), 1u);
    const auto& image = vc.children.at(0).image().image;
    ASSERT_TRUE(image);
    const QImage& pixels = image->qimage();
    // The referenced image would cover the whole 40x40 area, so loading it would make the centre
    // opaque red. Zero alpha means nothing was painted there.
    EXPECT_EQ(qAlpha(pixels.pixel(pixels.width() / 2, pixels.height() / 2)), 0);
}

TEST_F(VcCard, AvatarAndArtworkComeFromTheirIdentities) {
    const char* did = "did:key:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";
    const auto with = card(std::string(R"({"vcId":")") + did + R"("})");
    const auto& left = with.children.at(0).children.at(0);
    // The avatar and the heading. Without a usable identity the heading stands alone, as the
    // numeric issuerDid shows below.
    ASSERT_EQ(left.children.size(), 2u);
    EXPECT_TRUE(left.children.at(0).image().image);
    EXPECT_EQ(left.children.at(0).style.width, ui::Length::px(30));
    // Keeps a long heading from squeezing the avatar below its 30 px.
    EXPECT_EQ(left.children.at(0).style.shrink, 0);
    const auto from_issuer = card(std::string(R"({"issuerDid":")") + did + R"("})");
    EXPECT_EQ(from_issuer.children.at(0).children.at(0).children.size(), 2u);
    EXPECT_EQ(card(R"({"issuerDid":7})").children.at(0).children.at(0).children.size(), 1u);

    // The artwork is carried inside the prop as a data address, so no lookup or download is needed
    // to draw it.
    const auto art = card(
        R"({"artworkSrc":"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/%3E"})");
    EXPECT_TRUE(art.children.at(0).image().image);
    EXPECT_EQ(art.children.at(0).style.height, ui::Length::px(140));
    // A web address for the artwork adds no picture here: the count stays at header, title and
    // footer.
    EXPECT_EQ(card(R"({"artworkSrc":"https://example.com/a.svg"})").children.size(), 3u);
}

}  // namespace
}  // namespace gallery_tests
