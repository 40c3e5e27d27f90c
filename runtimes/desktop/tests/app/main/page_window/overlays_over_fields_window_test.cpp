// Layers the page draws above itself (the header's user menu, a toast, the save question) over the
// notes page's text fields, in real windows: the fields are native widgets placed over the painted
// page, and where a layer lies over one, the screen shows the layer, not the field. Closed again,
// the layer leaves the whole field showing. A translucent backdrop dims the fields under it, words
// and all. (Dialogs and the lightbox open windows of their own, above the page and its fields.)

#include <QApplication>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "net/auth/credentials.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/secret_backend.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "render/app_modules/app_modules.hpp"
#include "ui/surface/window.hpp"

namespace page_window_tests {
namespace {

enum class LayerKind { UserMenu, Toast, SaveQuestion };

struct OverlayCase {
    const char* name;
    LayerKind layer;
    const char* field;  // the text field's key
    bool area;          // a multi-line editor
    int width;          // of the window: in a narrow one the editor lies under the list
};

const OverlayCase kOverlayCases[] = {
    {"UserMenuOverTheSubject", LayerKind::UserMenu, "notes-subject", false, 900},
    {"ToastOverTheSubject", LayerKind::Toast, "notes-subject", false, 640},
    {"ToastOverTheNote", LayerKind::Toast, "notes-body", true, 640},
    {"SaveQuestionOverTheSubject", LayerKind::SaveQuestion, "notes-subject", false, 640},
    {"SaveQuestionOverTheNote", LayerKind::SaveQuestion, "notes-body", true, 640},
};

// The element each layer is checked by: its box, whose background it paints.
const char* layer_element_id(LayerKind layer) {
    switch (layer) {
    case LayerKind::UserMenu: return "account-user-menu-panel-0";
    case LayerKind::Toast: return "vop-toast";
    case LayerKind::SaveQuestion: return "vop-save-question";
    }
    return "";
}

QRect whole_pixels(const ui::Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

bool close_to(QRgb pixel, ui::Color c) {
    return std::abs(qRed(pixel) - c.r) <= 3 && std::abs(qGreen(pixel) - c.g) <= 3 &&
           std::abs(qBlue(pixel) - c.b) <= 3;
}

// Of the points on a 3 px grid inside `area` (kept 4 px from its edges, clear of both borders),
// how many show `colour`.
struct ColourShare {
    int points = 0, matching = 0;
};
ColourShare colour_share(const QImage& picture, const QRect& area, ui::Color colour) {
    ColourShare s;
    for (int y = area.top() + 4; y <= area.bottom() - 4; y += 3)
        for (int x = area.left() + 4; x <= area.right() - 4; x += 3) {
            ++s.points;
            if (close_to(picture.pixel(x, y), colour)) ++s.matching;
        }
    return s;
}

// The colour most points of `area` show (on the same grid): a field's own background.
ui::Color commonest_colour(const QImage& picture, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top() + 4; y <= area.bottom() - 4; y += 3)
        for (int x = area.left() + 4; x <= area.right() - 4; x += 3) ++counts[picture.pixel(x, y)];
    const auto top = std::ranges::max_element(counts, {}, [](const auto& kv) { return kv.second; });
    return top == counts.end() ? ui::Color{}
                               : ui::Color{std::uint8_t(qRed(top->first)), std::uint8_t(qGreen(top->first)),
                                           std::uint8_t(qBlue(top->first)), 255};
}

class OverlaysOverFields : public ShippedAppsSuite, public ::testing::WithParamInterface<OverlayCase> {
protected:
    test_support::TempDir state;  // typed text is kept as drafts here, as the program keeps it

    // Signed in, so the header shows the owner's user menu rather than a Login button.
    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon({}, Access::SignedIn, true);
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        ShippedAppsSuite::SetUp();
        page_window::drafts().set_dir(state.path() / "drafts");
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        control("/_standin/script", R"({"identity":{"displayName":"Test Owner"}})");
        ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
                  std::nullopt);
    }
    void TearDown() override {
        ShippedAppsSuite::TearDown();
        page_window::drafts().set_dir(std::nullopt);
        fs::remove(daemon->root() / "Notes" / "Overlay test.md");
    }

    QWidget* field_widget(const ShippedApp& app, const OverlayCase& c) {
        const VopRuntimeStore& store = *app.page->store();
        const ui::NativeEditorRef editor =
            c.area ? store.text_fields().field_input(c.field) : store.text_fields().line_input(c.field);
        return editor ? editor->widget() : nullptr;
    }

    // Opens the layer as a person would.
    void open_layer(ShippedApp& app, LayerKind layer) {
        switch (layer) {
        case LayerKind::UserMenu:
            ASSERT_TRUE(pump_until(executor, [&] {
                const auto avatar = drawn(app, "account-user-menu-0");
                return avatar && drawn_text_of(*avatar->element).starts_with("TO");
            })) << "the owner's initials";
            click(app, "account-user-menu-0");
            break;
        case LayerKind::Toast:
            // A new note saved: "Saved …" stays, since this test's clock does not move.
            click(app, "vop-action-notes-clear");
            type_into(app, "notes-subject", false, "Overlay test");
            type_into(app, "notes-body", true, "a few words");
            ASSERT_TRUE(pump_until(executor, [&] { return editor_text(app, "notes-body", true) == "a few words"; }));
            click(app, "vop-action-notes-save");
            ASSERT_TRUE(pump_until(executor, [&] { return toast(app) == "Saved Overlay test.md"; }))
                << toast(app).value_or("(no toast)");
            break;
        case LayerKind::SaveQuestion:
            // A new note under the sample note's name is asked about before anything is written.
            click(app, "vop-action-notes-clear");
            type_into(app, "notes-subject", false, "Welcome");
            type_into(app, "notes-body", true, "my own words");
            ASSERT_TRUE(pump_until(executor, [&] { return editor_text(app, "notes-body", true) == "my own words"; }));
            click(app, "vop-action-notes-save");
            break;
        }
        ASSERT_TRUE(drawn_soon(app, layer_element_id(layer))) << layer_element_id(layer);
    }
};

TEST_P(OverlaysOverFields, TheLayerIsDrawnOverTheFieldWhereItLiesOnIt) {
    const OverlayCase& c = GetParam();
    ShippedApp& app = open_shipped("my-kel-computer", std::string("vop-ir:overlay-") + c.name, 20);
    app.window->resize(c.width, 700);
    click(app, "vop-action-nav-notes");
    ASSERT_TRUE(pump_until(executor, [&] { return listed(app, "notes-list", "Welcome.md"); }));
    QWidget* field = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        field = field_widget(app, c);
        return field && field->isVisible() && field->width() > 0;
    })) << c.field;

    // The field's own background, as it shows before anything lies over it.
    const ui::Color own = commonest_colour(picture(app), field->geometry());
    ASSERT_NO_FATAL_FAILURE(open_layer(app, c.layer));
    // A layer held to the window's bottom is brought over the field by the window's height: the
    // page above keeps its place, and the layer's middle comes to the field's.
    if (c.layer != LayerKind::UserMenu) {
        const ui::Rect at = drawn(app, layer_element_id(c.layer))->bounds;
        const int shift = int(std::lround(field->geometry().center().y() - (at.y + at.height / 2)));
        app.window->resize(c.width, app.window->height() + shift);
        ASSERT_TRUE(pump_until(executor, [&] {
            const auto moved = drawn(app, layer_element_id(c.layer));
            return moved && std::abs(moved->bounds.y - (at.y + float(shift))) < 1;
        })) << "the layer moved with the window's bottom";
    }

    const auto layer = drawn(app, layer_element_id(c.layer));
    ASSERT_TRUE(layer);
    const ui::Color background = layer->element->style.background;
    const QRect over = whole_pixels(layer->bounds).intersected(field->geometry());
    ASSERT_GE(over.width(), 24) << "the layer does not lie over the field";
    ASSERT_GE(over.height(), 16) << "the layer does not lie over the field";

    ASSERT_FALSE(close_to(qRgb(own.r, own.g, own.b), background))
        << "the field and the layer share a background: the pixels tell nothing";
    // Inside the field, the layer shows: its background mostly (the rest its words), and nowhere
    // the field's own background.
    QImage shown;
    ColourShare layer_share, field_share;
    const auto settled = [&] {
        return layer_share.matching * 2 >= layer_share.points &&
               field_share.matching * 20 <= field_share.points;
    };
    // The screen settles a frame or two after the last layout.
    pump_until(executor, [&] {
        shown = picture(app);
        layer_share = colour_share(shown, over, background);
        field_share = colour_share(shown, over, own);
        return settled();
    });
    EXPECT_TRUE(settled()) << layer_share.matching << " of " << layer_share.points
                           << " points inside the field show the layer's background and "
                           << field_share.matching << " the field's own: the field is drawn over it";
    if (!settled()) shown.save(QString("overlay-%1.png").arg(c.name));
    // Well beside the layer and its shadow, the field still shows: only what lies under it is cut.
    const QRegion beside =
        QRegion(field->geometry()) - QRegion(whole_pixels(layer->bounds).adjusted(-60, -60, 60, 60));
    if (!beside.isEmpty()) {
        const QRegion mask = field->mask().isEmpty() ? QRegion(field->rect()) : field->mask();
        EXPECT_FALSE((mask.translated(field->pos()) & beside).isEmpty())
            << "the field is hidden beside the layer too";
    }

    // A press on the menu where it lies over the field (its padding, beside its rows) is the
    // menu's: the field under it does not take the keyboard.
    if (c.layer == LayerKind::UserMenu) {
        ASSERT_FALSE(field->hasFocus());
        const QPoint on_menu = app.window->mapToGlobal(QPoint(int(layer->bounds.x) + 3, over.center().y()));
        xdotool(executor, {"mousemove", QString::number(on_menu.x()), QString::number(on_menu.y()),
                           "click", "1"});
        // The press is delivered within a few rounds of the event loop (counted, not timed).
        for (int round = 0; round < 50 && !field->hasFocus(); ++round) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            executor.run_pending();
        }
        EXPECT_FALSE(field->hasFocus()) << "the press went through the menu to the field";
        EXPECT_TRUE(drawn(app, layer_element_id(c.layer))) << "the menu closed";
    }

    // Closed, the layer leaves the whole field showing.
    if (c.layer == LayerKind::UserMenu) click(app, "account-user-menu-0");
    else if (c.layer == LayerKind::SaveQuestion) click(app, "vop-save-cancel");
    else executor.advance(std::chrono::seconds(4));  // a toast goes by itself
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn(app, layer_element_id(c.layer)); }));
    EXPECT_TRUE(pump_until(executor, [&] {
        const QRegion mask = field->mask().isEmpty() ? QRegion(field->rect()) : field->mask();
        return (QRegion(over) - mask.translated(field->pos())).isEmpty();
    })) << "the field stays cut where its layer was";
}

// A page whose sheet lies over its fields behind a translucent backdrop.
constexpr const char* kVeiledFieldsPage = R"({"id":"home","type":"view","props":{"direction":"column"},
    "children":[
      {"id":"veiled-line","type":"input","state":{"value":"words under the veil"}},
      {"id":"veiled-area","type":"textarea","props":{"rows":4},
       "state":{"value":"more words\nunder the veil"}},
      {"id":"veil-open","type":"action","props":{"label":"Open"},
       "events":{"click":{"target":"veil","set":{"state":{"open":true}}}}},
      {"id":"veil","type":"overlay","props":{"mode":"sheet","title":"Sheet"},"state":{"open":false},
       "children":[{"id":"veil-text","type":"text","props":{"content":"On the sheet"}}]}]})";

class TranslucentLayerOverFields : public PageWindowFixture {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", kVeiledFieldsPage}});
        // Light, so the backdrop's dimming is far more than the pixels' tolerance.
        std::ifstream in(app_dir() / "app.json");
        const std::string manifest{std::istreambuf_iterator<char>(in), {}};
        write_file(app_dir() / "app.json", R"({"mode":"light",)" + manifest.substr(1));
        std::tie(window, page) =
            open_real_window("vop-ir:veiled-fields", 0, WindowBounds{40, 40, 700, 500});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        delete window;
        PageWindowFixture::TearDown();
    }
    QWidget* editor(const std::string& key, bool area) {
        const VopRuntimeStore* store = page->store();
        if (!store) return nullptr;
        const ui::NativeEditorRef editor =
            area ? store->text_fields().field_input(key) : store->text_fields().line_input(key);
        QWidget* widget = editor ? editor->widget() : nullptr;
        return widget && widget->isVisible() && widget->width() > 0 ? widget : nullptr;
    }
};

// Of the pixels of `area` that `before` shows in the field's own background (or, with `words`,
// well apart from it: its words), how many `after` shows darkened by black at alpha 0x55.
ColourShare veiled_share(const QImage& before, const QImage& after, const QRect& area, bool words) {
    const ui::Color own = commonest_colour(before, area);
    ColourShare s;
    for (int y = area.top() + 3; y <= area.bottom() - 3; ++y)
        for (int x = area.left() + 3; x <= area.right() - 3; ++x) {
            const QRgb was = before.pixel(x, y);
            const bool word = std::abs(qGray(was) - qGray(qRgb(own.r, own.g, own.b))) > 60;
            if (words ? !word : !close_to(was, own)) continue;
            ++s.points;
            const auto dimmed = [](int c) { return std::uint8_t(c * (255 - 0x55) / 255); };
            if (close_to(after.pixel(x, y),
                         ui::Color{dimmed(qRed(was)), dimmed(qGreen(was)), dimmed(qBlue(was)), 255}))
                ++s.matching;
        }
    return s;
}

// The backdrop darkens the fields as it darkens the page: their background and their words show
// through it, not the fields undimmed above it, nor the page without their words.
TEST_F(TranslucentLayerOverFields, TheFieldsShowThroughTheBackdropDimmed) {
    QWidget* line = nullptr;
    QWidget* area = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        line = editor("veiled-line", false);
        area = editor("veiled-area", true);
        return line && area;
    }));
    QImage before;
    ASSERT_TRUE(pump_until(executor, [&] {
        before = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        return veiled_share(before, before, line->geometry(), true).points > 40;
    })) << "the line's words are drawn";
    click_element(executor, *window, "vop-action-veil-open");
    ASSERT_TRUE(pump_until(executor, [&] { return ui::find(window->surface().root(), "overlay-modal-veil").has_value(); }));

    for (QWidget* field : {line, area}) {
        SCOPED_TRACE(field == line ? "the line" : "the text area");
        ColourShare background, words;
        QImage after;
        const auto veiled = [&] {
            return background.points > 0 && words.points > 0 &&
                   background.matching * 10 >= background.points * 9 &&
                   words.matching * 10 >= words.points * 9;
        };
        pump_until(executor, [&] {
            after = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
            background = veiled_share(before, after, field->geometry(), false);
            words = veiled_share(before, after, field->geometry(), true);
            return veiled();
        });
        EXPECT_TRUE(veiled()) << background.matching << " of " << background.points
                              << " pixels of the field's background and " << words.matching
                              << " of " << words.points << " of its words show dimmed by the backdrop";
        if (!veiled()) after.save(field == line ? "veiled-line.png" : "veiled-area.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, OverlaysOverFields, ::testing::ValuesIn(kOverlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace page_window_tests
