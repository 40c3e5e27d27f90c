// The photos app through the real window, on its own and embedded in the default app's Photos
// page, where the embed renames the app's shell and prefixes its other ids: an "Explore →" button
// of the places studio opens the library filtered to the place under its way-back banner, and the
// way back returns to the places; a double click on a photo opens it in the app's lightbox, whose
// close button returns to the library; opened from a drilled library it counts and steps through
// the drilled photos only.

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

// The element is tested before its children, so the match nearest the root on the earliest branch
// wins. The result points into the drawn tree and holds only until the next redraw, so callers
// copy the id or use it at once.
const ui::Element* first_drawn(const ui::Element& e, std::string_view prefix) {
    if (e.id.starts_with(prefix)) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = first_drawn(c, prefix)) return found;
    return nullptr;
}

// Pixels of the rectangle much lighter than the lightbox's near-black: its photo and its words.
int light_in(const QImage& image, const ui::Rect& r) {
    // The rectangle is read as picture pixels and has to begin inside the picture. Where it runs
    // past the right or bottom edge, only the part inside is counted.
    int count = 0;
    for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 120) ++count;
    return count;
}

// A match does not end the descent, so a matching element inside another one counts as well: the
// prefix has to be one that only the outermost element of each tile carries.
int count_drawn(const ui::Element& e, std::string_view prefix) {
    int n = e.id.starts_with(prefix) ? 1 : 0;
    for (const auto& c : e.children) n += count_drawn(c, prefix);
    return n;
}

// Each test runs once per placement. The placement's `ids` goes into the middle of most ids, after
// the part that names the kind of element, while the drill's back button has the same id in every
// placement.
class PhotosDrillWindow : public ShippedAppsSuite,
                          public ::testing::WithParamInterface<PhotosPlacement> {
protected:
    ShippedApp& open_library(const PhotosPlacement& p) {
        return open_photos(p, std::string("vop-ir:drill-") + p.name,
                           WindowBounds{20, 40, 1400, 1000});
    }
    // A double click as the X server sends it, at the element's centre.
    void double_click(ShippedApp& app, std::string_view id) {
        // A failed assertion here leaves only this helper. The test goes on and then fails where
        // it waits for the lightbox.
        const auto found = drawn(app, id);
        ASSERT_TRUE(found) << id;
        // The window has to be on top before the pointer moves, because X gives a click to
        // whichever window lies under the pointer.
        app.window->raise();
        app.window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(app.window->winId())});
        // Bounds are relative to the window and xdotool wants screen coordinates. An element at x
        // 100, 50 wide, has its centre at 125, which is screen x 145 when the window begins at 20.
        const QPoint centre =
            app.window->mapToGlobal(QPoint(int(found->bounds.x + found->bounds.width / 2),
                                           int(found->bounds.y + found->bounds.height / 2)));
        // The two presses come 60 ms apart, which has to stay below the toolkit's double-click
        // interval or they count as two single clicks.
        xdotool(executor, {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                           "click", "--repeat", "2", "--delay", "60", "1"});
    }
    // Places → the first "Explore →": the library under its way-back banner, fewer photos than
    // `all` shown; the names of those it shows.
    std::vector<std::string> drill_to_first_place(ShippedApp& app, const std::string& ids,
                                                  int all) {
        const std::string tiles = "hox-tpl-sel-" + ids + "library-";
        click(app, "vop-action-" + ids + "nav-places");
        const std::string explore = "places-exp-" + ids + "places-hero-0";
        EXPECT_TRUE(drawn_soon(app, explore));
        click(app, explore);
        std::vector<std::string> names;
        // The list is emptied on every poll, so what is returned comes from one drawing. An empty
        // list has to be ruled out by itself, since 0 is also less than `all`. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(pump_until(executor,
                               [&] {
                                   names.clear();
                                   shown_photos(app.window->surface().root(), tiles, names);
                                   return drawn(app, "ostrivel-drill-back-btn") && !names.empty() &&
                                          int(names.size()) < all;
                               }))
            << names.size() << " of " << all << " photos shown";
        return names;
    }
    // The window of the page's open overlay, once it is shown; null when none opens.
    ui::Window* overlay_window(const ShippedApp& app, const std::string& id) {
        ui::Window* shown = nullptr;
        pump_until(executor, [&] {
            auto it = app.page->overlay_windows().find(id);
            // The overlay is looked up again on each poll, as it is added some time after the
            // click. An entry whose window is gone casts to null and keeps the wait going.
            shown = it == app.page->overlay_windows().end()
                        ? nullptr
                        : qobject_cast<ui::Window*>(it->second.data());
            return shown && shown->isVisible();
        });
        return shown;
    }
};

TEST_P(PhotosDrillWindow, ExploreOpensTheLibraryFilteredToThePlaceUnderItsBanner) {
    const PhotosPlacement& p = GetParam();
    ShippedApp& app = open_library(p);
    const std::string ids = p.ids;
    const std::string tiles = "hox-tpl-sel-" + ids + "library-";
    int all_photos = 0;
    // The unfiltered count has to be taken before the drill, as it is the measure the filtered
    // library is compared with below.
    ASSERT_TRUE(pump_until(executor, [&] {
        all_photos = count_drawn(app.window->surface().root(), tiles);
        return all_photos > 0;
    })) << "the library shows its photos";

    click(app, "vop-action-" + ids + "nav-places");
    const std::string explore = "places-exp-" + ids + "places-hero-0";
    ASSERT_TRUE(drawn_soon(app, explore));
    // The click goes to a place in the window, so a button laid out below the bottom edge would
    // not be reached.
    const auto button = drawn(app, explore);
    ASSERT_LT(button->bounds.y + button->bounds.height, float(app.window->height()))
        << "the button is inside the window";
    click(app, explore);

    std::optional<ui::Found> banner;
    ASSERT_TRUE(pump_until(executor, [&] {
        banner = drawn(app, "ostrivel-drill-back-btn");
        return banner.has_value();
    })) << "the drill shows the library with its way back";
    EXPECT_TRUE(drawn_text_of(*banner->element).starts_with("← Map & Places"))
        << drawn_text_of(*banner->element);
    EXPECT_GT(ink_in(picture(app), banner->bounds), 20)
        << "the way back is drawn, not only laid out";
    // Both limits matter while the views change over: with 12 photos in all, 0 means no tile is
    // drawn yet and 12 means the filter has not taken effect, so the wait ends only on 1 to 11.
    int shown = 0;
    ASSERT_TRUE(pump_until(executor,
                           [&] {
                               shown = count_drawn(app.window->surface().root(), tiles);
                               return shown > 0 && shown < all_photos;
                           }))
        << shown << " of " << all_photos << " photos shown";
    EXPECT_FALSE(drawn(app, explore)) << "the places view gave way to the library";

    // Back returns to the places the drill came from.
    click(app, "ostrivel-drill-back-btn");
    EXPECT_TRUE(drawn_soon(app, explore));
}

TEST_P(PhotosDrillWindow, ADoubleClickedPhotoOpensInTheAppsLightboxAndCloseReturns) {
    const PhotosPlacement& p = GetParam();
    ShippedApp& app = open_library(p);
    const std::string ids = p.ids;
    const std::string tiles = "hox-tpl-sel-" + ids + "library-0-";
    std::string tile;
    // The wait is for the tile's image, not just the tile. The id is kept as a copy because the
    // element may be replaced by a redraw, and the id is needed again after the lightbox closes.
    ASSERT_TRUE(pump_until(executor, [&] {
        const ui::Element* first = first_drawn(app.window->surface().root(), tiles);
        tile = first ? first->id : "";
        return first && first_image(*first);
    })) << "the library shows its first photo";
    // The photo's name is what follows the last "photo-tile-" in the id, and 11 is the length of
    // that text: an id ending in "photo-tile-harbour" gives "harbour". The id must contain it.
    const std::string photo = tile.substr(tile.rfind("photo-tile-") + 11);

    double_click(app, tile);
    // This one id is the key of the overlay's window, the id of its node in the store, and the
    // ending of the ids of its stage and buttons.
    const std::string lightbox = ids + "ostrivel-lightbox";
    ui::Window* viewer = overlay_window(app, lightbox);
    ASSERT_NE(viewer, nullptr) << "the double click opens the app's own lightbox";
    // Looked up afresh each time: the viewer draws again as the photo arrives.
    const auto photo_on_stage = [&]() -> const ui::Element* {
        const auto stage = ui::find(viewer->surface().root(), "lb-stage-" + lightbox);
        return stage ? first_image(*stage->element) : nullptr;
    };
    ASSERT_TRUE(pump_until(executor, [&] { return photo_on_stage() != nullptr; }))
        << "the stage shows the photo";
    const std::string words = drawn_text_of(viewer->surface().root());
    EXPECT_NE(words.find(photo), std::string::npos)
        << "the lightbox names " << photo << ": " << words;
    EXPECT_NE(words.find("1 / "), std::string::npos) << "the double-clicked photo comes first";
    ASSERT_NE(element_with_text(viewer->surface().root(), photo + ".png"), nullptr) << words;
    // The picture is grabbed from the screen, and both elements are looked up anew on each poll so
    // that their bounds fit the current drawing.
    ASSERT_TRUE(pump_until(executor, [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(viewer->winId()).toImage();
        const ui::Element* shown = photo_on_stage();
        const ui::Element* name = element_with_text(viewer->surface().root(), photo + ".png");
        if (!shown || !name) return false;
        const ui::Rect& r = shown->layout.bounds;
        // More than a quarter of the photo's area has to be light: a photo drawn 400 by 300 needs
        // over 30,000 such pixels. The test photos must therefore be bright ones.
        return light_in(shot, r) > int(r.width * r.height / 4) &&
               light_in(shot, name->layout.bounds) > 20;
    })) << "the photo and its name are on screen, not only laid out";

    click_element(executor, *viewer, "lb-close-" + lightbox);
    EXPECT_TRUE(pump_until(executor, [&] {
        return !app.page->overlay_windows().contains(lightbox);
    })) << "close takes the lightbox away";
    // Closing removes the window but not the node, which stays in the store with its `open` state
    // set to false.
    const VopJsonNode* node = app.page->store()->find_node_by_id(lightbox);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(*app.page->store()->effective_state(*node).find("open"), core::JsonValue(false));
    EXPECT_TRUE(drawn(app, tile)) << "the library is still there";
    EXPECT_GT(ink_in(picture(app), drawn(app, tile)->bounds), 0) << "and drawn";
}

TEST_P(PhotosDrillWindow, TheLightboxOfADrilledLibraryCountsAndStepsThroughTheShownPhotosOnly) {
    const PhotosPlacement& p = GetParam();
    ShippedApp& app = open_library(p);
    const std::string ids = p.ids;
    const std::string tiles = "hox-tpl-sel-" + ids + "library-";
    std::vector<std::string> all;
    // These names serve twice: their number is the measure for the drill, and below they are the
    // names looked for in the lightbox, so a photo from outside the drilled place is recognised
    // too.
    ASSERT_TRUE(pump_until(executor, [&] {
        all.clear();
        shown_photos(app.window->surface().root(), tiles, all);
        return all.size() > 2;
    })) << "the library shows its photos";
    const std::vector<std::string> drilled = drill_to_first_place(app, ids, int(all.size()));
    ASSERT_FALSE(drilled.empty());
    const auto first = first_drawn(app.window->surface().root(), tiles + "0-");
    ASSERT_NE(first, nullptr);
    double_click(app, first->id);

    const std::string lightbox = ids + "ostrivel-lightbox";
    ui::Window* viewer = overlay_window(app, lightbox);
    ASSERT_NE(viewer, nullptr) << "the double click opens the lightbox";
    const std::string n = std::to_string(drilled.size());
    // Every step of next lands on another of the drilled photos, named and counted among them,
    // and as many steps as there are come back to the first.
    std::vector<std::string> seen;
    // One step more than there are photos: three drilled photos give the counters 1 / 3, 2 / 3, 3
    // / 3 and again 1 / 3, and that last step tests the wrap.
    for (std::size_t step = 0; step <= drilled.size(); ++step) {
        const std::string counter = std::to_string(step % drilled.size() + 1) + " / " + n;
        const ui::Element* shown = nullptr;
        std::string name;
        // Counter and name may not change in the same drawing, so the wait also asks for a name
        // other than the previous one. Step 0 is let through first, as `seen` is still empty and
        // has no last entry. The place has to hold at least two photos for the name to change at
        // every step.
        ASSERT_TRUE(
            pump_until(executor,
                       [&] {
                           shown = element_with_text(viewer->surface().root(), counter);
                           name.clear();
                           for (const auto& photo : all)
                               if (element_with_text(viewer->surface().root(), photo + ".png"))
                                   name = photo;
                           return shown && !name.empty() && (step == 0 || name != seen.back());
                       }))
            << "step " << step << " shows " << counter << ": "
            << drawn_text_of(viewer->surface().root());
        EXPECT_NE(std::ranges::find(drilled, name), drilled.end())
            << name << " is not among the drilled photos";
        // The closing step shows a photo already in `seen`, so it is compared with the first one
        // and kept out of the check for repeats.
        if (step == drilled.size()) {
            EXPECT_EQ(name, seen.front()) << "the steps wrap within the drilled photos";
        } else {
            EXPECT_EQ(std::ranges::find(seen, name), seen.end()) << name << " shown twice";
            seen.push_back(name);
        }
        // The counter has to be on screen before next is clicked, so that every step is seen drawn
        // and not passed over.
        ASSERT_TRUE(pump_until(
            executor,
            [&] {
                const QImage shot =
                    QGuiApplication::primaryScreen()->grabWindow(viewer->winId()).toImage();
                const ui::Element* on_screen = element_with_text(viewer->surface().root(), counter);
                return on_screen && light_in(shot, on_screen->layout.bounds) > 10;
            }))
            << counter << " is drawn, not only laid out";
        click_element(executor, *viewer, "lb-next-" + lightbox);
    }
}

// The placement's name becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Placements, PhotosDrillWindow, ::testing::ValuesIn(kPhotosPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace page_window_tests
