// The entry stat card and the entry preview, drawn from the store's stat, list and image caches.

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "support/ink_words.hpp"
#include "ui/image.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_element;
using render_tests::find_text;
using render_tests::json;
using render_tests::node;
using render_tests::StoreWorld;

// Collects text depth first, an element's own before its children's, so the result reads in drawn
// order and tests can compare it as a whole. Elements without text add nothing, not even an empty
// string.
std::vector<std::string> texts(const ui::Element& e) {
    std::vector<std::string> out;
    // Held in a named std::function so that the lambda can call itself for the children.
    std::function<void(const ui::Element&)> walk = [&](const ui::Element& x) {
        if (x.has_text()) out.push_back(std::string(x.text()));
        for (const auto& c : x.children) walk(c);
    };
    walk(e);
    return out;
}

// Each test gets its own store, so caches, node state and locale never carry over between tests.
// The theme is read from the store, which is why w has to be declared before theme.
class EntryViews : public ::testing::Test {
protected:
    StoreWorld w{render_tests::kOneViewApp};
    VopTheme theme = renderer::page_theme(*w.store);

    void SetUp() override { app_modules::register_all_renderers(); }

    // Goes through the dispatch by node type, so the node's "type" decides which renderer runs.
    // The parsed node is a local and is gone once the element has been returned.
    ui::Element draw(std::string_view json_node) {
        auto n = node(json_node);
        return renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx());
    }
    // Empty meta_json leaves the metadata absent, which is not the same as an empty object. The
    // last argument to receive_stat is the file's text, left out here; the markdown test, which
    // needs it, calls receive_stat itself.
    void stat(const std::string& path, std::string_view meta_json) {
        HoxStatInfo info{"s", path, std::nullopt};
        if (!meta_json.empty()) info.meta = json(meta_json).as_object();
        w.store->file_cache().receive_stat(path, std::move(info), std::nullopt);
    }
    // Every entry gets a path under /x/ whatever the key is, and no metadata, so tests using this
    // helper can compare titles and counts but not entry paths.
    void listing(const std::string& key, const std::vector<std::string>& titles) {
        std::vector<HoxEntry> entries;
        for (const auto& t : titles) entries.push_back({t, "/x/" + t, std::nullopt, std::nullopt});
        w.store->file_cache().receive_listing(key, std::move(entries));
    }
    // The QImage pixels are never filled in, so only the presence of the picture can be checked,
    // not its look. A second call with the same key replaces the picture.
    void put_image(const std::string& key) {
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(key, ref); });
    }
    // Returns the first element that holds a picture, or null when there is none. The pointer
    // leads into root, so root has to outlive its use.
    static const ui::Element* image_of(const ui::Element& root) {
        return find_element(root, [](const ui::Element& e) { return e.image().image != nullptr; });
    }
};

// The card's first text is the title, the last piece of the path, and its second is the subtitle,
// built from the type and then a size or an item count.
TEST_F(EntryViews, StatTitleAndSubtitle) {
    struct Case {
        std::string src;
        std::string meta;  // stat meta JSON; "-" for no stat, "" for a stat without meta
        std::optional<std::vector<std::string>> listing;
        std::string props;
        std::string title, subtitle;
    };
    // Sizes step at 1024: 1023 stays in bytes, 1536 / 1024 gives 1.5 KB, and 1048576 is 1024 *
    // 1024, so 1.00 MB. A negative or fractional size is dropped and the type stands alone. Counts
    // skip hidden names, so .git, a and b make 2 items, or 3 with showHidden. An empty listing
    // makes a directory only together with a stat that says so: /d shows 0 items, while /e, which
    // has no stat, is a File.
    const std::vector<Case> cases = {
        {"", "-", {}, "{}", "/", "Directory"},
        {"/docs/readme.md", "", {}, "{}", "readme.md", "File"},
        {"/photos/", R"({"kind":"dir"})", {}, "{}", "photos", "Directory"},
        {"/a.png",
         R"({"mimeType":"image/png","size":1536})",
         {},
         "{}",
         "a.png",
         "image/png · 1.5 KB"},
        {"/a.png",
         R"({"mimeType":"image/png","size":1023})",
         {},
         "{}",
         "a.png",
         "image/png · 1023 B"},
        {"/a.png",
         R"({"mimeType":"image/png","size":1048576})",
         {},
         "{}",
         "a.png",
         "image/png · 1.00 MB"},
        {"/a.png", R"({"mimeType":"image/png","size":-5})", {}, "{}", "a.png", "image/png"},
        {"/a.png", R"({"mimeType":"image/png","size":2.5})", {}, "{}", "a.png", "image/png"},
        {"/n", R"({"size":12})", {}, "{}", "n", "File · 12 B"},
        {"/d", "-", std::vector<std::string>{".git", "a", "b"}, "{}", "d", "Directory · 2 items"},
        {"/d", "-", std::vector<std::string>{".git", "a", "b"}, R"({"showHidden":true})", "d",
         "Directory · 3 items"},
        {"/d", "-", std::vector<std::string>{".git", "a", "b"},
         R"({"listOptions":{"showHidden":true}})", "d", "Directory · 3 items"},
        {"/d", "-", std::vector<std::string>{".git", "a"}, "{}", "d", "Directory · 1 item"},
        {"/d", R"({"kind":"dir"})", std::vector<std::string>{}, "{}", "d", "Directory · 0 items"},
        {"/d", R"({"kind":"folder","childrenCount":4})", {}, "{}", "d", "Directory · 4 items"},
        {"/e", "-", std::vector<std::string>{}, "{}", "e", "File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src + " " + c.meta);
        // Cases reuse /a.png and /d. Without this reset the /d case that counts by childrenCount
        // would still find the listing an earlier case left there.
        w.store->forget_fetched_data();
        if (c.meta != "-") stat(c.src.empty() ? "/" : c.src, c.meta);
        if (c.listing) listing(c.src, *c.listing);
        // An empty src is left out of the node altogether, so the first case tests a missing
        // source and not an empty string.
        std::string src = c.src.empty() ? "" : R"(,"src":")" + c.src + "\"";
        auto e = draw(R"({"id":"st","type":"hox-stat")" + src + R"(,"props":)" + c.props + "}");
        auto all = texts(e);
        // An assertion and not an expectation, because the next two lines index the first two
        // texts.
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[0], c.title);
        EXPECT_EQ(all[1], c.subtitle);
    }
}

// A section's body is drawn only when its flag in the node's state is open. The readOnly property
// outranks the stat: the metadata says readwrite, yet the Access row reads readonly.
TEST_F(EntryViews, StatSectionsShowTheirRowsAndToggle) {
    stat("/f", R"({"kind":"file","accessMode":"readwrite","mimeType":"text/plain",
                   "providerKind":"local","storageMode":"disk"})");
    // State is looked up by node id, so this id must match the one in the drawn node.
    store_tests::replace_state(*w.store, "files-stat",
                               json(R"({"__details_open":true,"__about_open":true})").as_object());
    auto e = draw(R"({"id":"files-stat","type":"hox-stat","src":"/f","props":{"readOnly":true}})");
    EXPECT_EQ(texts(e),
              (std::vector<std::string>{"f", "text/plain", "DETAILS", "Path", "/f", "Kind", "file",
                                        "Access", "readonly", "MIME", "text/plain", "ABOUT",
                                        "Provider", "local", "Storage", "disk"}));
    EXPECT_EQ(find_text(e, "/f")->style.text.family, std::string(theme.font_mono));

    // Without meta the DETAILS body holds the path alone.
    stat("/f", "");
    // Both flags are still open from above. ABOUT keeps its heading with no rows under it, and
    // readOnly alone does not bring an Access row.
    EXPECT_EQ(texts(draw(
                  R"({"id":"files-stat","type":"hox-stat","src":"/f","props":{"readOnly":true}})")),
              (std::vector<std::string>{"f", "File", "DETAILS", "Path", "/f", "ABOUT"}));

    // Only a boolean true counts as open. With "yes" the section is closed, so the click asks for
    // "true"; with true it asks for "false".
    for (bool open : {false, true}) {
        store_tests::replace_state(
            *w.store, "files-stat",
            json(open ? R"({"__details_open":true})" : R"({"__details_open":"yes"})").as_object());
        auto surface =
            render_tests::lay_out(draw(R"({"id":"files-stat","type":"hox-stat","src":"/f"})"));
        // The ABOUT heading has to be there even though neither round opens that section.
        ASSERT_TRUE(ui::find(surface->root(), "stat-sec-files-stat-about"));
        w.host->calls.clear();
        ASSERT_TRUE(ui::dispatch_click(*surface, "stat-sec-files-stat-details"));
        // The host gets the new value as text, along with the node id and the flag's name.
        // Comparing the whole list also shows that one click makes one call.
        EXPECT_EQ(w.host->calls,
                  (std::vector<Call>{{"vop_set_node_state",
                                      {"files-stat", "__details_open", open ? "false" : "true"}}}));
    }
}

// The locale is read while drawing: both caches and the section state are filled before it is set,
// and the same data still comes out in Chinese. The tag zh-CN is enough to choose it, region
// included.
TEST_F(EntryViews, TheCardsOwnWordsFollowThePageLanguage) {
    // There is no accessMode here and the node sets no readOnly, so the expected rows have no
    // Access line.
    stat("/f", R"({"kind":"file","mimeType":"text/plain","providerKind":"local"})");
    listing("/d", {"a", "b"});
    store_tests::replace_state(*w.store, "s",
                               json(R"({"__details_open":true,"__about_open":true})").as_object());
    w.store->page_session().set_locale("zh-CN");
    // Labels and counts change; the path, kind, type and provider are the entry's own.
    EXPECT_EQ(texts(draw(R"({"id":"s","type":"hox-stat","src":"/f"})")),
              (std::vector<std::string>{"f", "text/plain", "详细信息", "路径", "/f", "类型", "file",
                                        "MIME", "text/plain", "关于", "提供方", "local"}));
    // Index 1 is the subtitle. The node id is the same as above, so the sections are open here too
    // and more texts may follow it.
    EXPECT_EQ(texts(draw(R"({"id":"s","type":"hox-stat","src":"/d"})"))[1], "文件夹 · 2 项");
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/d"})")).front(),
              "文件夹 · 2 项");
}

// A markdown file's preview says what it leaves out of a table too wide in the page's language,
// under the table and inside the preview.
TEST_F(EntryViews, AMarkdownPreviewSaysWhatItLeavesOutInThePageLanguage) {
    std::string wide = "|", rule = "|", row = "|";
    // Builds 65 columns, c0 to c64, one more than the 64 that are drawn. That is the smallest
    // table that needs the note.
    for (int c = 0; c < 65; ++c) {
        wide += " c" + std::to_string(c) + " |";
        rule += "---|";
        row += " v |";
    }
    // The third argument is the file's text, so the preview has its table without a fetch.
    w.store->file_cache().receive_stat(
        "/notes/wide.md", {"s", "/notes/wide.md", json(R"({"kind":"file"})").as_object()},
        wide + "\n" + rule + "\n" + row + "\n");
    w.store->page_session().set_locale("zh-CN");
    // Positions are compared below, so the preview has to be laid out and not just built.
    auto surface = render_tests::lay_out(
        draw(R"({"id":"p","type":"hox-preview","src":"/notes/wide.md"})"), {900, 600});
    const auto box = ui::find(surface->root(), "hox-preview-text-p");
    ASSERT_TRUE(box);
    EXPECT_FALSE(find_text(surface->root(), "Showing the first 64 of 65 columns."));
    const ui::Element* note = find_text(surface->root(), "仅显示前 64 列，共 65 列。");
    ASSERT_TRUE(note);
    // Columns count from zero, so c63 heads the 64th column, the last one drawn.
    const ui::Element* last_head = find_text(surface->root(), "c63");
    ASSERT_TRUE(last_head);
    const ui::Rect& b = note->layout.bounds;
    // The note starts below the bottom edge of the header cell, and its own bottom edge stays
    // inside the preview's box, so it is neither over the table nor cut off.
    EXPECT_GT(b.y, last_head->layout.bounds.y + last_head->layout.bounds.height);
    EXPECT_LE(b.y + b.height, box->bounds.y + box->bounds.height);
    // An element can have bounds and still paint nothing, so the surface is rendered and the
    // note's own area is checked for ink.
    EXPECT_GT(test_support::ink_words(ui::render_offscreen(*surface), *note), 2);
}

// The preview tries its forms in order: a picture for the path, then a directory summary with
// rows, then one line for a file. That line starts with the MIME type, or else the kind, followed
// by the path.
TEST_F(EntryViews, PreviewChoosesImageDirectoryOrFileLine) {
    // Nothing cached, no source: "/" as an empty directory.
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview"})")),
              (std::vector<std::string>{"Directory · 0 items"}));

    // Thirteen entries are one more than the preview lists. The summary still counts all 13, while
    // 12 rows follow it, so 13 texts in total.
    std::vector<std::string> thirteen;
    for (int i = 0; i < 13; ++i) thirteen.push_back("n" + std::to_string(i));
    listing("/many", thirteen);
    auto many = draw(R"({"id":"p","type":"hox-preview","src":"/many"})");
    auto all = texts(many);
    EXPECT_EQ(all.front(), "Directory · 13 items");
    EXPECT_EQ(all.size(), 13u) << "the summary and 12 rows";

    listing("/h", {".git", "notes"});
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/h"})")),
              (std::vector<std::string>{"Directory · 1 item", "notes"}));
    // When the two settings disagree, listOptions wins: showHidden is false on the node itself,
    // yet .git is listed and counted.
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/h",
                  "props":{"showHidden":false,"listOptions":{"showHidden":true}}})")),
              (std::vector<std::string>{"Directory · 2 items", ".git", "notes"}));

    // A directory stat with an image under the path shows the image.
    stat("/img", R"({"kind":"dir"})");
    // Pictures are found by the same path as stats and listings, so no other link between the two
    // is needed.
    put_image("/img");
    auto image = draw(R"({"id":"p","type":"hox-preview","src":"/img"})");
    ASSERT_TRUE(image_of(image));
    EXPECT_TRUE(texts(image).empty());

    stat("/f.png", R"({"mimeType":"image/png"})");
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/f.png"})")),
              (std::vector<std::string>{"image/png · /f.png"}));
    // A MIME type that is not text does not fall back to the kind: the line says Entry, although
    // the kind is "file".
    stat("/num", R"({"mimeType":5,"kind":"file"})");
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/num"})")),
              (std::vector<std::string>{"Entry · /num"}));
    stat("/k", R"({"kind":"file"})");
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/k"})")),
              (std::vector<std::string>{"file · /k"}));

    // No stat, an empty listing, no image: the file line's rule, and without a stat nothing.
    listing("/empty", {});
    EXPECT_TRUE(texts(draw(R"({"id":"p","type":"hox-preview","src":"/empty"})")).empty());
    // A stat that cannot tell and a non-empty listing: the directory summary.
    stat("/u", "");
    listing("/u", {"a"});
    EXPECT_EQ(texts(draw(R"({"id":"p","type":"hox-preview","src":"/u"})")).front(),
              "Directory · 1 item");
}

// An entry the file service says cannot be opened as its kind says is told why, whether its stat or
// its folder's listing says it, in both languages, and nothing fetched for the path (nor for the
// file shown before) stands beside the reason.
TEST_F(EntryViews, APreviewSaysWhyAnEntryCannotBeOpened) {
    struct Case {
        std::string path;
        std::function<void()> known;  // how the store learned of it
        const char* en;
        const char* zh;
    };
    // Records the problem on the entry inside its parent's listing. /d/loop is split at the last
    // slash into the listing /d and the name loop; a path directly under the root leaves an empty
    // parent, which becomes "/".
    auto listed = [&](const std::string& path, const char* problem) {
        const std::string parent = path.substr(0, path.rfind('/'));
        HoxEntry entry{path.substr(path.rfind('/') + 1), path, std::nullopt,
                       json(std::string(R"({"kind":"fs:symlink","size":0,"problem":")") + problem + R"("})").as_object()};
        w.store->file_cache().receive_listing(parent.empty() ? "/" : parent, {std::move(entry)});
    };
    // The first and third cases learn the problem from a listing, the second from a stat, and the
    // last from the path alone. The three escaped bytes are the UTF-8 form of U+FFFD, the
    // replacement character.
    const std::vector<Case> cases{
        {"/d/loop", [&] { listed("/d/loop", "link-loop"); }, "This is a link that points to itself",
         "这是一个指向自身的链接"},
        {"/d/pipe", [&] { stat("/d/pipe", R"({"kind":"fs:file","size":0,"problem":"not-regular"})"); },
         "This is not a regular file", "这不是普通文件"},
        {"/e/bad-\xef\xbf\xbd", [&] { listed("/e/bad-\xef\xbf\xbd", "bad-name"); }, "This name cannot be opened here",
         "此名称无法在这里打开"},
        // A name the program would not even send: nothing is fetched for it, and it says why.
        {"/d/two\nlines", [] {}, "This name cannot be opened here", "此名称无法在这里打开"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // What an earlier fetch for the path left behind, then what tells why it cannot be opened.
        w.store->file_cache().record_stat_failure(c.path, {runtime::LoadFailure::Kind::NotFound, "not found", 4911});
        // Together with the recorded failure, this picture would give the preview something else
        // to show. Neither may appear once the reason is known.
        put_image(c.path);
        c.known();
        for (const auto& [locale, said] : {std::pair{"en", c.en}, std::pair{"zh", c.zh}}) {
            w.store->page_session().set_locale(locale);
            // The path is written out by the JSON library because one case holds a line break,
            // which has to be escaped inside a JSON string.
            const auto drawn =
                draw(R"({"id":"p","type":"hox-preview","src":)" + core::JsonValue(c.path).to_string() + "}");
            // Comparing the whole list proves that the reason is the only text, with no failure
            // headline or file line next to it.
            EXPECT_EQ(texts(drawn), (std::vector<std::string>{said})) << locale;
            EXPECT_FALSE(image_of(drawn)) << "no picture beside the reason";
        }
        w.store->page_session().set_locale("en");
    }
}

// Both card types turn a failed stat into the same failure card, with a retry button and, for a
// missing sign-in alone, a second button that opens the login.
TEST_F(EntryViews, AFailedStatSaysWhyAndRetries) {
    using Kind = runtime::LoadFailure::Kind;
    struct Case {
        runtime::LoadFailure failure;
        const char* headline;
        bool sign_in;
    };
    // The headline comes from the failure's kind, not from its message. It names the path in each
    // case but DaemonNotRunning, which names the port instead.
    const Case cases[] = {
        {{Kind::NotSignedIn, "authentication required", 4911}, "Not signed in: sign in to see /docs/a.md", true},
        {{Kind::DaemonNotRunning, "Couldn't connect", 4911}, "The daemon is not running on port 4911", false},
        {{Kind::NotFound, "path /docs/a.md not found", 4911}, "/docs/a.md was not found", false},
        {{Kind::Forbidden, "outside the root", 4911}, "You may not open /docs/a.md", false},
        {{Kind::TimedOut, "timed out", 4911}, "The daemon did not answer in time for /docs/a.md", false},
        {{Kind::Unreadable, "Invalid HOX RPC JSON", 4911}, "The daemon's answer for /docs/a.md could not be read", false},
    };
    for (const auto& c : cases) {
        // Recording again for the same path replaces the failure of the case before.
        w.store->file_cache().record_stat_failure("/docs/a.md", c.failure);
        for (const char* type : {"hox-stat", "hox-preview"}) {
            auto surface = render_tests::lay_out(
                draw(std::string(R"({"id":"card","type":")") + type + R"(","src":"/docs/a.md"})"));
            const auto headline = ui::find(surface->root(), "hox-failure-card");
            ASSERT_TRUE(headline) << type << ": " << c.headline;
            EXPECT_EQ(std::string(headline->element->text()), c.headline) << type;
            EXPECT_GT(headline->bounds.width, 40.f) << "the reason takes room on the page";
            EXPECT_EQ(ui::find(surface->root(), "hox-sign-in-card").has_value(), c.sign_in) << type;
            w.host->calls.clear();
            ASSERT_TRUE(ui::dispatch_click(*surface, "hox-retry-card"));
            EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_retry_stat", {"/docs/a.md"}}})) << type;
            // Clicks are only recorded, so the surface is still the same after the retry click and
            // the second button can be pressed on it.
            if (c.sign_in) {
                w.host->calls.clear();
                ASSERT_TRUE(ui::dispatch_click(*surface, "hox-sign-in-card"));
                EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_open_login", {}}}));
            }
        }
    }
    // What is known about the path otherwise wins: its listing, or for a preview its picture.
    listing("/docs/a.md", {"x"});
    EXPECT_FALSE(ui::find(render_tests::lay_out(draw(R"({"id":"card","type":"hox-stat","src":"/docs/a.md"})"))->root(),
                          "hox-failure-card"));
    // The failure from the last case is still recorded. With the listing gone, the picture is what
    // makes the preview leave the failure card out.
    w.store->file_cache().forget_list("/docs/a.md");
    put_image("/docs/a.md");
    EXPECT_TRUE(image_of(draw(R"({"id":"card","type":"hox-preview","src":"/docs/a.md"})")));
}

}  // namespace
