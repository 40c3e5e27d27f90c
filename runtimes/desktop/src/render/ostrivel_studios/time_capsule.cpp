/*
 * Turns a photo corpus into up to four memory cards and draws them as one wrapping row in a titled
 * panel. The render function loads the corpus, hands it to the card builder and draws what comes
 * back; with no photos it returns a bare div. The builder walks the photos once, grouping pointers
 * by month and day, month, full date and place, then picks a winner from each grouping and copies
 * what its card needs into strings. The cards therefore hold no pointers into the corpus. Clicking
 * a card runs drill steps built from its kind and value.
 */
#include "render/ostrivel_studios/time_capsule.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string_view>

#include "core/language.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/life_story.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/studio_texts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/page_view.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"

namespace ostrivel_studios {
namespace {

using Photos = std::vector<const KelPhotoItem*>;

constexpr std::size_t kMaxCards = 4;
constexpr float kStripHeight = 104;
// Four cards and their three gaps of 10 need 4 × 150 + 3 × 10 = 630 across before they fit on one
// line.
constexpr float kMinCardWidth = 150;

// The English names double as lookup keys for the translated month, so a changed spelling here
// changes which text is looked up.
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

struct DateGroup {
    std::map<std::string, std::uint64_t> cameras;
    Photos photos;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first ten characters when the text starts with a YYYY-MM-DD date that ends on a character
// boundary.
std::optional<std::string_view> calendar_date(std::string_view raw) {
    // The check is on shape, not on the calendar: "2021-05-17T08:30" gives "2021-05-17", and
    // "2021-13-45" passes too, which is why month_index has to clamp.
    const std::string_view text = runtime::trim_unicode_whitespace(raw);
    if (text.size() < 10) return std::nullopt;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would split
    // that character.
    if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80)
        return std::nullopt;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !is_digit(text[i])) return std::nullopt;
    }
    return text.substr(0, 10);
}

// The entry with the greatest measure; equal measures go to the greatest key.
template <class Value, class Measure>
const std::pair<const std::string, Value>* winner(const std::map<std::string, Value>& groups,
                                                  Measure measure) {
    // std::map walks its keys in ascending order, so `>=` lets a later key replace an equal one:
    // with "05-17" and "08-02" at three photos each, "08-02" wins. The result points into
    // `groups`, which must outlive it, and is null for an empty map.
    const std::pair<const std::string, Value>* best = nullptr;
    for (const auto& entry : groups)
        if (!best || measure(entry.second) >= measure(best->second)) best = &entry;
    return best;
}

std::size_t photo_count(const Photos& photos) {
    return photos.size();
}

// Photos with a thumbnail in corpus order, real photographs first once there are two to order.
Photos with_thumbs(const Photos& photos) {
    Photos out;
    for (const KelPhotoItem* p : photos)
        if (!p->thumb_url.empty()) out.push_back(p);
    // The stable sort keeps corpus order within the photographs and within the rest, which
    // then_and_now_thumbs relies on when it reads both ends of the photograph run.
    if (out.size() >= 2)
        std::ranges::stable_sort(out, [](const KelPhotoItem* a, const KelPhotoItem* b) {
            return a->is_photo && !b->is_photo;
        });
    return out;
}

std::vector<std::string> first_two_thumbs(const Photos& photos) {
    std::vector<std::string> out;
    for (const KelPhotoItem* p : with_thumbs(photos)) {
        if (out.size() == 2) break;
        out.push_back(p->thumb_url);
    }
    return out;
}

// The latest real photograph of the head run (else the last photo) beside the earliest one.
std::vector<std::string> then_and_now_thumbs(const Photos& photos) {
    const Photos sorted = with_thumbs(photos);
    if (sorted.size() < 2) return first_two_thumbs(photos);
    // The photographs (P) come ahead of other images (N), so k ends as the length of the P run. P1
    // P2 P3 N1 gives k = 3 and the pair P3, P1. P1 N1 N2 gives k = 1, too short for a pair, so the
    // whole list is used and the pair is N2, P1.
    std::size_t k = 0;
    while (k < sorted.size() && sorted[k]->is_photo) ++k;
    if (k < 2) k = sorted.size();
    return {sorted[k - 1]->thumb_url, sorted.front()->thumb_url};
}

// The month index 0..11 of a two-digit key: 00 reads as January, 13 and above as December.
std::size_t month_index(std::string_view key) {
    if (key.starts_with('+')) key.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size() || key.empty()) return 0;
    // Zero returns before the subtraction and larger values are clamped to 12 first, so the
    // unsigned result neither wraps nor passes the end of kMonths: "08" gives 7 and "13" gives 11.
    if (value == 0) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(value, 12) - 1);
}

// Reads the photos' `year` field, not their date text, and skips photos without one. Years 2021,
// 2019, 2021 give "2019 → 2021"; a single distinct year stands alone.
std::string year_span(const Photos& photos, std::string_view locale) {
    std::vector<std::int32_t> years;
    for (const KelPhotoItem* p : photos)
        if (p->year) years.push_back(*p->year);
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::ranges::sort(years);
    years.erase(std::unique(years.begin(), years.end()), years.end());
    if (years.empty()) return std::string(renderer::ui_text("Chronicle", locale));
    if (years.size() == 1) return std::to_string(years.front());
    return std::to_string(years.front()) + " → " + std::to_string(years.back());
}

// Changes only the bytes a to z; the bytes of multi-byte UTF-8 letters lie outside that range, so
// a translated month name stays valid text.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Basis 0 with grow 1 gives the cards on a line equal widths, and the minimum width is what makes
// the row wrap. `index` keeps the element ids of one node's cards apart.
ui::Element card_view(const VopJsonNode& node, const TimeCapsuleCard& card, std::size_t index,
                      runtime::PageView store, const VopTheme& theme, const renderer::UiCx& cx) {
    // The strip keeps its height even with no thumbnails, so the text of neighbouring cards stays
    // level.
    ui::Element strip = ui::div().flex_row().w_full().h(kStripHeight).gap(2).overflow_hidden();
    for (const auto& url : card.thumb_urls)
        strip.children.push_back(render_cached_thumb(
            url, store.view_tables().images(), store.view_tables().image_sizes(),
            theme.surface_muted, kStripHeight, theme.text_muted, false));
    const ui::Color accent = rgb(theme.accent);
    return ui::div()
        .with_id("tc-card-" + node.id + "-" + std::to_string(index))
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(ui::Length::pct(0))
        .min_w(kMinCardWidth)
        .rounded(theme.radius_sm)
        .overflow_hidden()
        .cursor_pointer()
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .hover([accent](ui::Style& s) {
            s.border_color = {accent, accent, accent, accent};
        })
        .child(std::move(strip))
        .child(
            ui::div()
                .flex_col()
                .p(10)
                .gap(3)
                .child(ui::div()
                           .font_family(theme.font_mono)
                           .text_size(9.5f)
                           .font_weight(600)
                           .text_color(accent)
                           .run(card.tag))
                .child(ui::div()
                           .text_size(13)
                           .font_weight(600)
                           .text_color(rgb(theme.text))
                           .run(card.title))
                .child(ui::div().text_size(11).text_color(rgb(theme.text_muted)).run(card.detail)))
        .on_click(drill_click(
            cx, node.id,
            make_drill_steps(renderer::enclosing_shell_id(store, node.id), "memories",
                             renderer::ui_text("Memories & Trips", store.page_session().locale()),
                             card.title, card.detail, card.drill_kind, card.drill_value,
                             std::nullopt, std::nullopt)));
}

}  // namespace

std::vector<TimeCapsuleCard> build_time_capsule_cards(std::span<const KelPhotoItem> photos,
                                                      std::string_view locale) {
    std::map<std::string, Photos> by_day;
    std::map<std::string, Photos> by_month;
    std::map<std::string, DateGroup> by_date;
    std::map<std::string, Photos> by_place;
    for (const KelPhotoItem& photo : photos) {
        if (const auto date = calendar_date(photo.date)) {
            // The day and month keys leave out the year, so photos of 2019-05-17 and 2022-05-17
            // meet under "05-17" and "05", yet stay apart in by_date.
            by_day[std::string(date->substr(5, 5))].push_back(&photo);
            by_month[std::string(date->substr(5, 2))].push_back(&photo);
            DateGroup& group = by_date[std::string(*date)];
            group.photos.push_back(&photo);
            if (!photo.camera_model.empty()) ++group.cameras[photo.camera_model];
        }
        // Place does not depend on the date, so an undated photo still counts here. The country
        // stands in only when the city is empty.
        const std::string& place = photo.city.empty() ? photo.country : photo.city;
        if (!place.empty()) by_place[place].push_back(&photo);
    }

    const auto text = [&](std::string_view english, std::initializer_list<std::string_view> args) {
        return renderer::ui_format(english, locale, args);
    };
    std::vector<TimeCapsuleCard> cards;
    if (const auto* day = winner(by_day, photo_count)) {
        const auto& [key, group] = *day;
        // The card takes its city and drill date from the group's first photo in corpus order, so
        // the drill value is a full date, not the month and day key. Only photos with a readable
        // date enter by_day, so the dereference of calendar_date below has a value.
        const KelPhotoItem& first = *group.front();
        cards.push_back({text("CALENDAR ANNIVERSARY · {0}", {key}),
                         first.city.empty() ? text("Peak Day · {0}", {key})
                                            : text("{0} Milestone", {first.city}),
                         text("{0} photos on {1}", {std::to_string(group.size()), key}),
                         first_two_thumbs(group), "date", std::string(*calendar_date(first.date))});
    }
    if (const auto* month = winner(by_month, photo_count)) {
        const auto& [key, group] = *month;
        // The index counts from 0 for kMonths while the drill value counts from 1: key "08" gives
        // index 7, August, and drill value "8".
        const std::size_t index = month_index(key);
        const std::string_view month_name = studio_texts()(kMonths[index], locale);
        cards.push_back({text("SEASONAL CAPSULE · {0}", {upper_ascii(month_name)}),
                         text("{0} Archive", {month_name}),
                         text("{0} seasonal frames", {std::to_string(group.size())}),
                         first_two_thumbs(group), "monthOfYear", std::to_string(index + 1)});
    }
    if (const auto* place = winner(by_place, photo_count)) {
        const auto& [key, group] = *place;
        cards.push_back({text("THEN & NOW · REVISIT CHRONICLE", {}),
                         key + " (" + year_span(group, locale) + ")",
                         text("{0} photos revisited", {std::to_string(group.size())}),
                         then_and_now_thumbs(group), "place", key});
    }
    // Pairs compare by their first member, then the second: a date with 2 cameras and 5 photos
    // beats one with 1 camera and 40 photos.
    const auto gear = [](const DateGroup& g) {
        return std::pair{g.cameras.size(), g.photos.size()};
    };
    if (const auto* date = winner(by_date, gear)) {
        const auto& [key, group] = *date;
        // When no photo of the winning date names a camera, the count is shown as 1 rather than 0.
        cards.push_back({text("MULTI-GEAR DAY · {0}", {key}),
                         text("{0} Cameras Active",
                              {std::to_string(std::max<std::size_t>(group.cameras.size(), 1))}),
                         text("{0} frames on {1}", {std::to_string(group.photos.size()), key}),
                         first_two_thumbs(group.photos), "date", key});
    }
    return cards;
}

ui::Element render_memories_time_capsule(const VopJsonNode& node, runtime::PageView store,
                                         VopTheme theme, const renderer::UiCx& cx) {
    const std::vector<KelPhotoItem> photos = load_photo_corpus(store);
    if (photos.empty()) return ui::div();
    // Photos with neither a readable date nor a place yield no cards, and the panel is then drawn
    // with an empty row.
    const std::vector<TimeCapsuleCard> cards =
        build_time_capsule_cards(photos, store.page_session().locale());
    // Four cards share one line while each keeps room for its words; a narrower panel wraps
    // them onto two lines instead of squeezing every line of text into a sliver.
    ui::Element row = ui::div().flex_row().flex_wrap().w_full().gap(10);
    for (std::size_t i = 0; i < cards.size() && i < kMaxCards; ++i)
        row.children.push_back(card_view(node, cards[i], i, store, theme, cx));
    return build_chart_panel_shell(
               renderer::ui_text("Time-Capsule & Nostalgia Chronicle",
                                 store.page_session().locale()),
               renderer::ui_text(
                   "On This Day · Seasonal Flashbacks · Multi-Year Revisits · Shared Moments",
                   store.page_session().locale()),
               theme)
        .rounded(theme.radius_md)
        .child(std::move(row));
}

}  // namespace ostrivel_studios
