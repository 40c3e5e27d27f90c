/*
 * Picks up to three thumbnail URLs for one entry of a photo library list. The list's corpus object
 * names the field to match, the entry's content gives the wanted value, and a Matcher tests each
 * photo record in the cached "photos" list against it. Matching photos are split by poor_cover:
 * good ones are taken at once, poor ones are held in reserve and only fill places left over. The
 * photos are read from the list cache alone, so an entry has no covers while that list is not
 * cached.
 */
#include "render/ostrivel_studios/covers.hpp"

#include <algorithm>

#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/unicode_text.hpp"

namespace ostrivel_studios {
namespace {

const std::string* string_at(const core::JsonObject& record, std::string_view key) {
    const auto* value = record.find(key);
    return value ? value->if_string() : nullptr;
}

// A key's text trimmed; a missing key or one that holds no text reads as empty.
std::string_view trimmed(const core::JsonObject& record, std::string_view key) {
    const auto* text = string_at(record, key);
    return text ? runtime::trim_unicode_whitespace(*text) : std::string_view();
}

std::string lowered(const core::JsonObject& record, std::string_view key) {
    return runtime::unicode_lower(trimmed(record, key));
}

// Only a JSON number counts as a size; a number written as text reads as absent.
std::optional<double> size_of(const core::JsonObject& record, std::string_view key) {
    const auto* value = record.find(key);
    return value && value->is_number() ? std::optional(value->as_f64()) : std::nullopt;
}

bool has_part(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The entry's value: the first key, or the second only when the first is absent.
std::string_view collection_value(const core::JsonObject& content, std::string_view first,
                                  std::string_view second) {
    return trimmed(content, content.contains(first) ? first : second);
}

// Tests whether a photo record belongs to the entry. For the fields other than "volume", wanted
// must already be trimmed and lower-cased, because only the photo's side is lowered here.
struct Matcher {
    std::string_view field;
    std::string wanted;
    std::string entry_city;  // "place": the entry's own city, trimmed and lower-cased

    bool operator()(const core::JsonObject& photo) const {
        if (field == "volume") {
            // A volume entry with the id "primary", or with no id, takes in every photo. Other ids
            // are compared with their case kept, first with the photo's volume id and then as a
            // part of its relative path.
            if (wanted == "primary" || wanted.empty()) return true;
            const auto* volume = string_at(photo, "volumeId");
            if (volume && *volume == wanted) return true;
            const auto* rel = string_at(photo, "relPath");
            return rel && has_part(*rel, wanted);
        }
        // Has to come before the containment tests: an empty text is found in any text, so an
        // entry without a value would match every photo.
        if (wanted.empty()) return false;
        if (field == "country") return lowered(photo, "country") == wanted;
        if (field == "city")
            return lowered(photo, "city") == wanted ||
                   has_part(lowered(photo, "placeLabel"), wanted);
        if (field == "camera") {
            const std::string model = lowered(photo, "cameraModel");
            return !model.empty() && has_part(model, wanted);
        }
        // "place"
        for (std::string_view key : {"placeLabel", "city", "venue", "country", "airportIata"})
            if (has_part(lowered(photo, key), wanted)) return true;
        // Lets a place whose name appears in none of the photo's fields still match through its
        // city. The city must be equal here, not just contained, and an empty one is skipped so
        // that it does not match photos without a city.
        return !entry_city.empty() && lowered(photo, "city") == entry_city;
    }
};

// Tells which photos should serve as covers only when better ones run out: screenshots, files with
// certain name prefixes (matched with case), and small or very narrow or wide images.
bool poor_cover(const core::JsonObject& photo) {
    if (runtime::ascii_lower(trimmed(photo, "mediaKind")) == "screenshot") return true;
    const std::string_view name = trimmed(photo, "fileName");
    for (std::string_view prefix : {"SCROLL_", "BADGE_", "ICON_"})
        if (name.starts_with(prefix)) return true;
    const auto w = size_of(photo, "width");
    const auto h = size_of(photo, "height");
    // Unknown or non-positive sizes do not count against a photo; the check also keeps the
    // division below from dividing by zero.
    if (!w || !h || *w <= 0 || *h <= 0) return false;
    const double ratio = *w / *h;
    // A 4000 by 3000 photo has a ratio of 1.33 and passes; a 1500 by 500 one has a ratio of 3.0
    // and is poor despite its size. Exactly 400 by 300 still passes.
    return *w < 400 || *h < 300 || ratio < 0.45 || ratio > 2.6;
}

}  // namespace

const core::JsonObject* cover_corpus_of(const VopJsonNode& list, runtime::PageView store) {
    const auto* value = runtime::PropReader(list, store).json("coverCorpus");
    return value ? value->if_object() : nullptr;
}

std::vector<std::string> collection_entry_cover_urls(const VopJsonNode& list, const HoxEntry& entry,
                                                     runtime::PageView store) {
    std::vector<std::string> covers;
    const auto* corpus_spec = cover_corpus_of(list, store);
    if (!corpus_spec || !entry.content) return covers;
    auto cached = store.file_cache().list_cache().find(space_view_key(store, "photos"));
    if (cached == store.file_cache().list_cache().end()) return covers;

    const core::JsonObject& content = *entry.content;
    const auto* field_text = string_at(*corpus_spec, "matchField");
    const std::string_view field = field_text ? std::string_view(*field_text) : std::string_view();
    Matcher match{field, {}, {}};
    if (field == "country") {
        match.wanted = runtime::unicode_lower(collection_value(content, "name", "country"));
    } else if (field == "city") {
        match.wanted = runtime::unicode_lower(collection_value(content, "city", "name"));
    } else if (field == "place") {
        match.wanted = runtime::unicode_lower(collection_value(content, "name", "city"));
        match.entry_city = lowered(content, "city");
    } else if (field == "camera") {
        match.wanted = runtime::unicode_lower(collection_value(content, "model", "cameraModel"));
    } else if (field == "volume") {
        // Not lower-cased, unlike the other fields, since the matcher compares volume ids and
        // paths with their case kept.
        match.wanted = collection_value(content, "id", "mountId");
    } else {
        return covers;
    }

    std::vector<std::string> reserve;
    for (const HoxEntry& photo : cached->second) {
        if (!photo.content) continue;
        const std::string_view thumb = trimmed(*photo.content, "thumbUrl");
        if (thumb.empty() || !match(*photo.content)) continue;
        if (!poor_cover(*photo.content)) {
            covers.emplace_back(thumb);
            // Three good covers end the scan early, so the reserve is used only when the whole
            // list held fewer.
            if (covers.size() == 3) return covers;
        } else if (reserve.size() < 3) {
            reserve.emplace_back(thumb);
        }
    }
    // With one good cover and three in reserve, the first two of the reserve are added, in list
    // order, after the good one.
    for (auto& url : reserve) {
        if (covers.size() == 3) break;
        covers.push_back(std::move(url));
    }
    // A volume with no cover from its matching photos borrows from the first three records of the
    // list, whatever their volume. Records without content or thumbnail are skipped and not
    // replaced, so this can yield fewer than three.
    if (field == "volume" && covers.empty()) {
        const auto& photos = cached->second;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, photos.size()); ++i) {
            if (!photos[i].content) continue;
            const std::string_view thumb = trimmed(*photos[i].content, "thumbUrl");
            if (!thumb.empty()) covers.emplace_back(thumb);
        }
    }
    return covers;
}

}  // namespace ostrivel_studios
