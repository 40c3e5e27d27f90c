/*
 * Writes content folders to temporary directories, lets the site reader build pages from them, and
 * checks the node tree, the English and Chinese text tables and the manifest entry. Some tests ask
 * the builder for a page directly, while others go through the store, which adds the page to its
 * bundle. Node ids and text keys both start with the key made from the route, and the helpers use
 * that to find nodes and texts. The link tests cover image targets in Markdown, reference links
 * and the cards for neighbouring pages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "render/site_reader/reader_links.hpp"
#include "render/site_reader/reader_page.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"
#include "runtime/store_outside.hpp"
#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// The parent folders must exist before the stream opens, since it would otherwise fail without any
// message here.
void write_site_file(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The store adds the pages the site reader builds, through the link the program installs.
bool materialize(VopRuntimeStore& store, std::string_view page_id) {
    // Setting the link on each call lets a test run alone or in any order, without relying on
    // another one having installed it.
    runtime::outside_links().site_page = site_reader::site_content_page;
    return runtime::ensure_site_page_materialized(store, page_id);
}

// A file that cannot be opened reads as an empty string, so a missing golden shows up as text that
// does not parse.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A site bundle over a folder, with an index page whose last child is `last`.
struct SiteStore {
    // The order of these members matters: `root` is computed from `dir`, and the store is
    // destroyed before the folder under it is removed.
    test_support::TempDir dir;
    fs::path root = dir.path() / "site";
    store_tests::FakeWorld world;
    std::optional<VopRuntimeStore> store;

    explicit SiteStore(bool site = true, std::string_view last =
                                             R"({"id":"site-footer-wrap","type":"view",
                                                 "children":[{"type":"text","props":{"content":"© Field Notes"}}]})") {
        fs::create_directories(root / "content");
        // `last` is spliced in as raw text, so it must be exactly one complete JSON node. The
        // closing "]}}}" ends the children, the index page, the page list and the bundle.
        auto bundle = store_tests::bundle_from_text(
            std::string(R"({"appName":"site","manifest":{"defaultPage":"index","palette":"sand"},
                "pages":{"index":{"id":"index","type":"view","children":[{"type":"text"},)") +
            std::string(last) + "]}}}");
        bundle.app_dir = root;
        bundle.is_site = site;
        store.emplace(std::move(bundle), std::nullopt, world.env());
    }
    // An empty argument means that the file for that language is not written, so this helper
    // cannot create an empty content file.
    void content(const std::string& route, std::string_view en, std::string_view zh = {}) const {
        if (!en.empty()) write_site_file(root / "content" / route / "content.md", en);
        if (!zh.empty()) write_site_file(root / "content" / route / "content.zh.md", zh);
    }
    // Going to the builder directly means that files added between two calls are seen by the
    // second, which the sibling card test depends on.
    std::optional<site_reader::ReaderPage> page(std::string_view route) const {
        return site_reader::synthesize_site_content_reader_page(*store, route);
    }
    std::string text(const site_reader::ReaderPage& page, std::string_view locale,
                     std::string_view route, std::string_view name) const {
        const auto& table = page.texts.at(std::string(locale));
        auto it = table.find(site_reader::reader_key(route) + "." + std::string(name));
        return it == table.end() ? "<none>" : it->second;
    }
};

// Searches depth first, parent before children, and returns the first match. The pointer refers
// into the given tree, so the page must outlive it.
const VopJsonNode* find_id(const VopJsonNode& node, std::string_view id) {
    if (node.id == id) return &node;
    if (node.children)
        for (const auto& child : *node.children)
            if (auto* hit = find_id(child, id)) return hit;
    return nullptr;
}

// The node writer spells absent fields as null; the golden leaves them out.
core::JsonValue without_nulls(const core::JsonValue& value) {
    // Null members are dropped at every depth of nested objects, but a null inside an array stays,
    // because removing it would shift the items after it.
    if (const auto* object = value.if_object()) {
        core::JsonObject out;
        for (const auto& [key, member] : *object)
            if (!member.is_null()) out.insert_or_assign(key, without_nulls(member));
        return out;
    }
    if (const auto* array = value.if_array()) {
        core::JsonArray out;
        for (const auto& item : *array) out.push_back(without_nulls(item));
        return out;
    }
    return value;
}

core::JsonValue page_json(const site_reader::ReaderPage& page, const VopPageRef& ref) {
    core::JsonObject texts;
    for (std::string_view locale : {"en", "zh"}) {
        // Copying through an ordered map makes the output independent of the order in which the
        // text table is iterated.
        std::map<std::string, std::string> sorted(page.texts.at(std::string(locale)).begin(),
                                                  page.texts.at(std::string(locale)).end());
        core::JsonObject table;
        for (auto& [key, text] : sorted) table.insert_or_assign(key, text);
        texts.insert_or_assign(std::string(locale), std::move(table));
    }
    core::JsonObject out;
    out.insert_or_assign("tree", without_nulls(page.tree.to_value()));
    out.insert_or_assign("texts", std::move(texts));
    // Absent fields are written as "-", so the golden records that they are missing. An absent
    // `wrapper`, however, looks the same as false.
    core::JsonObject page_ref{{"tree", ref.tree},
                              {"title", ref.title.value_or("-")},
                              {"tone", ref.tone.value_or("-")},
                              {"palette", ref.palette.value_or("-")},
                              {"fontPair", ref.font_pair.value_or("-")},
                              {"wrapper", ref.wrapper.value_or(false)}};
    out.insert_or_assign("pageRef", std::move(page_ref));
    return out;
}

TEST(ReaderPage, TheFixtureIntroMatchesItsGolden) {
    SiteStore site;
    // The constructor has already created the content folder, so the fixture is copied into an
    // existing directory.
    fs::copy(fs::path(KEL_TEST_FIXTURES_DIR) / "sites/field-notes/content", site.root / "content",
             fs::copy_options::recursive);
    ASSERT_TRUE(materialize(*site.store, "docs/intro"));
    const auto& bundle = site.store->bundle();
    // The page is put together again from what the store kept: the tree from the bundle's pages,
    // and the texts from its locale tables. Filtering by the key prefix, with its dot, leaves out
    // texts that belong to other pages.
    site_reader::ReaderPage page{bundle.pages.at("docs/intro"), {}};
    for (std::string_view locale : {"en", "zh"})
        for (const auto& [key, text] : bundle.locales.at(std::string(locale)))
            if (key.starts_with("__rdr_docs_intro.")) page.texts[std::string(locale)][key] = text;
    const std::string got = page_json(page, bundle.manifest.pages.at("docs/intro")).to_string();
    const fs::path golden =
        fs::path(KEL_TEST_FIXTURES_DIR) / "site_reader/page-__rdr_docs_intro.json";
    // Parsing the golden and writing it out again gives both sides the same layout, so its
    // whitespace does not matter.
    const auto want = core::JsonValue::parse(read(golden));
    ASSERT_TRUE(want) << golden;
    EXPECT_EQ(got, want->to_string()) << got;
}

TEST(ReaderPage, DateDisplay) {
    // The date must start with four, two and two digits joined by hyphens, and what follows is
    // ignored, so a timestamp shows just its day. Month 13 has no name and stays a number, day 00
    // is shown as 1, and other forms such as "2024-3-7" come back unchanged.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"2024-03-07", "Mar 7, 2024"},
        {"2024-03-07T10:00:00Z", "Mar 7, 2024"},
        {"2024-13-07", "13 7, 2024"},
        {"2024-03-00", "Mar 1, 2024"},
        {"2024-12-31", "Dec 31, 2024"},
        {" 2024-01-10 ", "Jan 10, 2024"},
        {"2024-3-7", "2024-3-7"},
        {"March 2024", "March 2024"},
        {"", ""},
        {"2024/03/07", "2024/03/07"},
    };
    for (const auto& [date, shown] : table)
        EXPECT_EQ(site_reader::reader_date_display(date), shown) << date;
}

TEST(ReaderPage, MetaLinesTitlesAndDescriptions) {
    SiteStore site;
    // The Chinese file sets the author alone, so the other parts of its meta line have to come
    // from the English one.
    site.content(
        "articles/full",
        "---\ncategory: guide\ndatePublished: 2024-03-07\nauthor: Ann\nreadingTime: 4 min\n---\nx",
        "---\nauthor: 安\n---\ny");
    site.content("articles/bare", "just text");
    site.content("learn/getting-started", "---\nsummary: Start\n---\nx");
    site.content("articles/zh-only", {}, "---\ntitle: 中文\nstatus: draft\n---\n正文");
    site.content("articles/strasse", "---\nkind: straße\n---\nx");

    auto full = site.page("articles/full");
    ASSERT_TRUE(full);
    EXPECT_EQ(site.text(*full, "en", "articles/full", "meta"),
              "GUIDE  ·  Mar 7, 2024  ·  Ann  ·  4 min");
    // The category is put in capitals in the English line only. The Chinese line keeps "guide" as
    // written and replaces "Ann" with its own author.
    EXPECT_EQ(site.text(*full, "zh", "articles/full", "meta"),
              "guide  ·  Mar 7, 2024  ·  安  ·  4 min");
    EXPECT_EQ(site.text(*full, "en", "articles/full", "back"), "← All Articles");
    EXPECT_EQ(site.text(*full, "zh", "articles/full", "back"), "← 返回全部文章");

    auto bare = site.page("articles/bare");
    ASSERT_TRUE(bare);
    const auto* header = find_id(bare->tree, site_reader::reader_key("articles/bare") + "-hdr");
    ASSERT_TRUE(header);
    ASSERT_EQ(header->children->size(), 1u) << "no meta line and no description";
    // With no title in the front matter, the last segment of the route is used in both languages.
    EXPECT_EQ(site.text(*bare, "en", "articles/bare", "title"), "bare");
    EXPECT_EQ(site.text(*bare, "zh", "articles/bare", "title"), "bare");

    auto learn = site.page("learn/getting-started");
    // The hyphen stays in a page's own title, unlike in the sibling cards, where a title taken
    // from the folder name gets spaces.
    EXPECT_EQ(site.text(*learn, "en", "learn/getting-started", "title"), "getting-started");
    // There is no Chinese file here, so the description is taken from the English `summary`.
    EXPECT_EQ(site.text(*learn, "zh", "learn/getting-started", "desc"), "Start");
    EXPECT_EQ(runtime::PropReader(learn->tree.children->at(0)).raw_text("backHref"), "/learn");

    auto zh_only = site.page("articles/zh-only");
    ASSERT_TRUE(zh_only);
    // The fallback works in the other direction too: with just a Chinese file, the English title,
    // status and body come from it.
    EXPECT_EQ(site.text(*zh_only, "en", "articles/zh-only", "title"), "中文");
    EXPECT_EQ(site.text(*zh_only, "en", "articles/zh-only", "meta"), "DRAFT");
    EXPECT_EQ(find_id(zh_only->tree, site_reader::reader_key("articles/zh-only") + "-md")
                  ->props->find("content")
                  ->as_string(),
              "正文");

    // Capitalising can lengthen the text: the single letter "ß" becomes "SS", which a mapping of
    // one character to one character could not give.
    EXPECT_EQ(site.text(*site.page("articles/strasse"), "en", "articles/strasse", "meta"),
              "STRASSE");
}

TEST(ReaderPage, BackLinksBySection) {
    SiteStore site;
    site.content("docs", "# Docs");
    site.content("blog/first-post", "# Post");
    site.content("Docs/x", "# Case");
    // Section names are compared with their letter case, so "Docs" is treated like the unlisted
    // "blog" and links to the home page. The section page "docs" has a back link to its own route.
    const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>
        table[] = {
            {"docs", "/docs", "← Documentation", "← 返回文档中心"},
            {"blog/first-post", "/", "← Home", "← 返回首页"},
            {"Docs/x", "/", "← Home", "← 返回首页"},
        };
    for (const auto& [route, href, en, zh] : table) {
        auto page = site.page(route);
        ASSERT_TRUE(page) << route;
        EXPECT_EQ(runtime::PropReader(page->tree.children->at(0)).raw_text("backHref"), href)
            << route;
        EXPECT_EQ(site.text(*page, "en", route, "back"), en);
        EXPECT_EQ(site.text(*page, "zh", route, "back"), zh);
    }
}

TEST(ReaderPage, Covers) {
    SiteStore site;
    // An SVG cover is left out when the body opens with an image. Text before that image, as in
    // the next page, is enough to keep it, and a PNG cover is kept either way.
    site.content("a/svg-first", "---\ncover: cover.svg\n---\n![x](y.png)");
    site.content("a/svg-text", "---\ncover: cover.svg\n---\nText ![x](y.png)");
    site.content("a/png-first", "---\ncoverImage: /en/img/c.png\ntitle: T\n---\n![x](y.png)");
    site.content("a/remote", "---\ncover: https://x/y.png\n---\nx");
    site.content("a/data", "---\nimage: data:image/png;base64,AAA\n---\nx");
    site.content("a/scheme", "---\npreviewImage: vop-site-media://a/b.png\n---\nx");
    // The source is returned as a copy, because the node belongs to a page that ends with this
    // call.
    auto cover = [&](std::string_view route) -> std::optional<std::string> {
        auto page = site.page(route);
        const auto* node = find_id(page->tree, site_reader::reader_key(route) + "-cover");
        if (!node) return std::nullopt;
        EXPECT_EQ(node->type, "media");
        return node->src;
    };
    EXPECT_EQ(cover("a/svg-first"), std::nullopt);
    EXPECT_EQ(cover("a/svg-text"), "vop-site-media://a/svg-text/cover.svg");
    // A path from the root loses its locale segment and is not placed under the route, while the
    // relative "cover.svg" above gains "a/svg-text/".
    EXPECT_EQ(cover("a/png-first"), "vop-site-media://img/c.png");
    EXPECT_EQ(cover("a/remote"), std::nullopt);
    EXPECT_EQ(cover("a/data"), std::nullopt);
    EXPECT_EQ(cover("a/scheme"), std::nullopt);
}

TEST(ReaderPage, FooterBorrowedFromTheIndexPage) {
    // Either the node type or the id marks a footer. The last row has neither, so the page keeps a
    // single child.
    const std::pair<std::string_view, bool> table[] = {
        {R"({"type":"app-footer","props":{"links":[]}})", true},
        {R"({"id":"site-footer","type":"view"})", true},
        {R"({"id":"closing","type":"view"})", false},
    };
    for (const auto& [last, borrowed] : table) {
        SiteStore site(true, last);
        site.content("docs/a", "x");
        auto page = site.page("docs/a");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->tree.children->size(), borrowed ? 2u : 1u) << last;
        if (borrowed) {
            // The whole node is compared, so a footer with a changed property or a missing child
            // would fail as well.
            EXPECT_EQ(page->tree.children->back(), VopJsonNode::deserialize(last).value());
        }
    }
}

TEST(ReaderPage, MaterialisationBuildsOnceAndOnlyInSiteBundles) {
    SiteStore app(false);
    app.content("docs/a", "x");
    // The content file exists, so the refusal is due to the bundle not being a site.
    EXPECT_FALSE(materialize(*app.store, "docs/a"));
    // The index page is already in the bundle, so there is nothing to build and the site flag does
    // not matter.
    EXPECT_TRUE(materialize(*app.store, "index"));

    SiteStore site;
    site.content("docs/a", "---\ntitle: A\n---\nx");
    site.content("docs/b", "---\ntitle: B\n---\ny");
    EXPECT_FALSE(materialize(*site.store, "docs/missing"));
    // A failed attempt must not leave an entry behind, or the next navigation would take the route
    // for an existing page.
    EXPECT_FALSE(site.store->bundle().pages.contains("docs/missing"));
    ASSERT_TRUE(materialize(*site.store, "docs/a"));
    ASSERT_TRUE(materialize(*site.store, "docs/b"));
    // This has to be a copy: a reference would compare the stored page with itself after the
    // second call.
    const auto tree = site.store->bundle().pages.at("docs/a");
    // The page now lives in the bundle: a second navigation reads no file.
    fs::remove_all(site.root / "content");
    EXPECT_TRUE(materialize(*site.store, "docs/a"));
    EXPECT_EQ(site.store->bundle().pages.at("docs/a"), tree);
    const auto& en = site.store->bundle().locales.at("en");
    // Both titles are present, so adding the second page kept the texts of the first.
    EXPECT_EQ(en.at("__rdr_docs_a.title"), "A");
    EXPECT_EQ(en.at("__rdr_docs_b.title"), "B");
    const VopPageRef& ref = site.store->bundle().manifest.pages.at("docs/b");
    EXPECT_EQ(ref.tree, "content/docs/b/content.md");
    // The manifest title is the route, not the "B" from the front matter, which goes into the text
    // table. The palette is the one set in the bundle's manifest.
    EXPECT_EQ(ref.title, "docs/b");
    EXPECT_EQ(ref.tone, "reading");
    EXPECT_EQ(ref.palette, "sand");
    EXPECT_EQ(ref.font_pair, std::nullopt);
    // Comparing with false also requires the field to be set, since an empty optional is not equal
    // to false.
    EXPECT_EQ(ref.wrapper, false);
    EXPECT_EQ(ref.access, std::nullopt);
}

TEST(ReaderPage, RoutesThatDifferOnlyByUnderscoreKeepTheirOwnTexts) {
    // Slashes become underscores, so "a/b_c" and "a_b/c" would both turn into "__rdr_a_b_c". A
    // route that contains an underscore therefore gets a hyphen and eight more characters, while
    // this one has none and stays plain.
    EXPECT_EQ(site_reader::reader_key("docs/getting-started"), "__rdr_docs_getting-started");
    EXPECT_NE(site_reader::reader_key("a/b_c"), site_reader::reader_key("a_b/c"));
    EXPECT_TRUE(site_reader::reader_key("a/b_c").starts_with("__rdr_a_b_c-"));
    EXPECT_EQ(site_reader::reader_key("a/b_c").size(), std::string("__rdr_a_b_c-").size() + 8);

    SiteStore site;
    site.content("a/b_c", "---\ntitle: First\n---\nx");
    site.content("a_b/c", "---\ntitle: Second\n---\ny");
    ASSERT_TRUE(materialize(*site.store, "a/b_c"));
    ASSERT_TRUE(materialize(*site.store, "a_b/c"));
    const auto& en = site.store->bundle().locales.at("en");
    // With a shared key, the second page would have replaced the first one's title.
    EXPECT_EQ(en.at(site_reader::reader_key("a/b_c") + ".title"), "First");
    EXPECT_EQ(en.at(site_reader::reader_key("a_b/c") + ".title"), "Second");
}

TEST(ReaderLinks, MarkdownImages) {
    // Unfinished image syntax is copied through unchanged. Angle brackets and a quoted title are
    // dropped even when the target itself stays, as with the remote image and "../up.png". Images
    // inside a code fence are rewritten too, and in "![![a](b.png)" the inner image is the one
    // that matches.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"no images here", "no images here"},
        {"wow![ no close", "wow![ no close"},
        {"![a](b", "![a](b"},
        {"![alt](<pic.png> \"Title\") after", "![alt](vop-site-media://docs/intro/pic.png) after"},
        {"![a]( ./x.png )", "![a](vop-site-media://docs/intro/x.png)"},
        {"![a](/en/img/x.png)", "![a](vop-site-media://img/x.png)"},
        {"![a](https://x/y.png 'remote')", "![a](https://x/y.png)"},
        {"![a](<../up.png>)", "![a](../up.png)"},
        {"![a](data:x)", "![a](data:x)"},
        {"![a](vop-site-media://q/r.png)", "![a](vop-site-media://q/r.png)"},
        {"![a]()", "![a]()"},
        {"[text](page) and ![i](i.png)",
         "[text](page) and ![i](vop-site-media://docs/intro/i.png)"},
        {"```\n![c](c.png)\n```", "```\n![c](vop-site-media://docs/intro/c.png)\n```"},
        {"![![a](b.png)", "![![a](vop-site-media://docs/intro/b.png)"},
    };
    for (const auto& [body, want] : table)
        EXPECT_EQ(site_reader::rewrite_relative_markdown_media(body, "docs/intro"), want) << body;
}

TEST(ReaderLinks, ReferenceLinks) {
    // Flattens each link to "id href label", so that one string comparison covers all three.
    auto links = [](std::string_view refs) {
        std::unordered_map<std::string, core::JsonValue> meta;
        meta.emplace("refs", core::JsonValue::parse(refs).value());
        std::vector<std::string> out;
        for (const auto& link : site_reader::reference_links(meta, "K"))
            out.push_back(link.find("id")->as_string() + " " +
                          link.find("props")->find("href")->as_string() + " " +
                          link.find("props")->find("label")->as_string());
        return out;
    };
    EXPECT_EQ(links(R"({"products":["a","b","c","d","e","f","g","h"]})").size(), 6u);
    // The limit of six is applied before unusable items are dropped: 1, b, c, d, e and f are
    // taken, and the number then falls out, leaving five.
    EXPECT_EQ(links(R"({"products":[1,"b","c","d","e","f","g","h"]})").size(), 5u);
    // A plain string is not accepted in place of a list, so the glossary gives nothing. Names are
    // trimmed, those that are not valid relative routes are skipped, and "kit/tent" keeps its
    // slash in the id as well.
    EXPECT_EQ(links(R"({"glossary":" weir ","products":[" lamp ","x/../y","/abs","kit/tent"]})"),
              (std::vector<std::string>{"K-ref-products-lamp /products/lamp lamp →",
                                        "K-ref-products-kit/tent /products/kit/tent kit/tent →"}));
    // Products come first even though the glossary is written first, so the order does not follow
    // the input.
    EXPECT_EQ(links(R"({"glossary":["weir"],"products":["lamp"]})"),
              (std::vector<std::string>{"K-ref-products-lamp /products/lamp lamp →",
                                        "K-ref-glossary-weir /glossary/weir weir →"}));
    // Valid JSON that is not an object gives no links, whether it is a string or a list.
    EXPECT_TRUE(links(R"("products")").empty());
    EXPECT_TRUE(links(R"(["products"])").empty());
}

TEST(ReaderLinks, SiblingCards) {
    SiteStore site;
    site.content("docs/intro", "---\ntitle: Intro\n---\nx");
    site.content("docs/advanced", "---\nname: Advanced\n---\nx", "---\ntitle: 进阶\n---\nx");
    site.content("docs/2-setup", "x");
    // This page has no title in either language, so its card shows the folder name in both.
    site.content("docs/getting-started", {}, "---\nsummary: 无标题\n---\nx");
    // None of these three entries may become a neighbour. ".hidden" would sort before "2-setup",
    // and "empty" would fall between "advanced" and "getting-started".
    write_site_file(site.root / "content/docs/notes.txt", "a plain file");
    fs::create_directories(site.root / "content/docs/.hidden");
    fs::create_directories(site.root / "content/docs/empty");
    auto cards = [&](std::string_view route, std::vector<std::string>* titles = nullptr) {
        auto page = site.page(route);
        std::vector<std::string> out;
        const auto* row = find_id(page->tree, site_reader::reader_key(route) + "-siblings");
        // Without a neighbour there is no row at all, and `titles` is then left untouched.
        if (!row) return out;
        for (const auto& card : *row->children)
            out.push_back(std::string(*runtime::PropReader(card).raw_text("href")));
        if (titles)
            for (std::string_view kind : {"prev", "next"}) {
                const std::string name = "sibTitle_" + std::string(kind);
                titles->push_back(site.text(*page, "en", route, name) + "/" +
                                  site.text(*page, "zh", route, name));
            }
        return out;
    };
    std::vector<std::string> titles;
    // Sorted by name: 2-setup, advanced, getting-started, intro.
    EXPECT_EQ(cards("docs/advanced", &titles),
              (std::vector<std::string>{"/docs/2-setup", "/docs/getting-started"}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"2 setup/2 setup", "getting started/getting started"}));
    titles.clear();
    // The last page in the order has a previous neighbour only; the order does not wrap round to
    // the first.
    EXPECT_EQ(cards("docs/intro", &titles), (std::vector<std::string>{"/docs/getting-started"}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"getting started/getting started", "<none>/<none>"}));
    titles.clear();
    EXPECT_EQ(cards("docs/2-setup", &titles), (std::vector<std::string>{"/docs/advanced"}));
    // Each language uses its own file's title, here `name` in the English one and `title` in the
    // Chinese one.
    EXPECT_EQ(titles, (std::vector<std::string>{"<none>/<none>", "Advanced/进阶"}));

    // A one-segment route lists the content folder but looks for its names inside "docs".
    site.content("docs", "top");
    EXPECT_TRUE(cards("docs").empty());
    site.content("docs/docs", "nested");
    site.content("docs/aa", "first");
    EXPECT_TRUE(cards("docs").empty()) << "no folder \"aa\" beside \"docs\" yet";
    // The card needs both parts: a folder "aa" directly under content so that the name is listed,
    // and "docs/aa" with a content file behind it. The link points to the second.
    fs::create_directories(site.root / "content/aa");
    EXPECT_EQ(cards("docs"), (std::vector<std::string>{"/docs/aa"}));
}

}  // namespace
