#pragma once

// Vector text to cached pictures: SVG source and SVG data URIs, and the cache and drawing that
// pictures made from generated SVG (diagrams) share. Every result, failures included, is cached by
// its input text, so a picture is parsed and rasterised once per process. Safe to call from any
// thread; nothing outside the document is ever loaded.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/ui_handles.hpp"

class QPainter;

namespace ui {

class Image;
// As in ui/image.hpp: told when a picture keeps or lets go of a size.
using KeptChanged = std::function<void(const Image&)>;

// One rasterised SVG picture; copies share the image.
struct SvgRaster {
    ImageRef image;
    float width = 0;  // the document's own size, in SVG user units (not the raster's pixels)
    float height = 0;
};

// Results by input text, a failure as an empty value, bounded both by count and by the decoded
// pixels it holds: storing past either bound drops the least recently used entries first (a full
// count drops exactly one). A large picture that no window holds any more and nothing has asked
// for in kIdleLifetime goes too, so pages left long ago do not keep the cache at its budget for
// the rest of the session. The lock is never held while a picture is made.
class SvgRasterCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 768;
    // Decoded bytes (4 per pixel) the cached pictures may hold together, the other sizes they
    // keep for the boxes they are drawn in included: a few window-sized pictures at twice the
    // pixels (a globe, a map, a sky) besides a page's icons. Windows hold what they draw
    // themselves, so a picture dropped here costs only a redraw when a page shows it again.
    static constexpr std::size_t kByteBudget = 64u * 1024 * 1024;
    // Long enough that going back to a page a minute later finds its pictures drawn; icons and
    // other small pictures stay until the bounds push them out, since drawing a page's icons again
    // would cost its next visit more than they hold.
    static constexpr Clock::duration kIdleLifetime = std::chrono::minutes(2);
    static constexpr std::size_t kIdleDropBytes = 256u * 1024;
    // Pictures of this many bytes and up are packed once no window holds them, large or not: an
    // icon drawn big (an avatar, a page's mark) held a page left's pixels, a hundred kilobytes and
    // more each, and unpacking one as its page comes back costs far less than drawing it again.
    static constexpr std::size_t kPackBytes = 64u * 1024;

    // `now` is the clock the idle lifetime is read from (tests hand in their own).
    explicit SvgRasterCache(std::function<Clock::time_point()> now = Clock::now)
        : now_(std::move(now)) {}

    // A hit counts as a use.
    std::optional<std::optional<SvgRaster>> find(std::string_view key);
    void store(std::string_view key, std::optional<SvgRaster> value);
    // `image`, kept under `key`, now holds another size: the entry counts its bytes anew and
    // as just used, and the least recently used go while the whole is over the budget.
    void recount(std::string_view key, const Image& image);
    std::size_t size();
    bool contains(std::string_view key);
    // Decoded bytes of the pictures held now.
    std::size_t bytes();
    // Packs the rasters of the pictures of kPackBytes and up only the cache holds, their first one
    // and the other sizes they keep (Image::pack_kept_sizes), so the pages a window left keep their
    // pictures at a fraction of their pixels without drawing them again when shown once more;
    // their place in the use order stays.
    void pack_unheld();
    // How many results were stored since the process started (one per picture made).
    std::size_t stores() const { return stores_.load(); }
    // The SVG texts of the pictures held that were drawn when made (render_svg_raw's), most
    // recently used first, as many as fit in `max_bytes` of text: what drawing them again ahead
    // of a window, on any thread, leaves ready for it.
    std::vector<std::string> drawn_texts(std::size_t max_bytes);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    struct Entry {
        std::optional<SvgRaster> value;
        std::size_t bytes = 0;
        std::list<std::string>::iterator use;  // place in the use order
        Clock::time_point used;
        // Held kIdleDropBytes or more unpacked: the idle lifetime applies to it packed too.
        bool large = false;
    };
    void drop_oldest();
    // Marks the entry as just used (first in the use order).
    void touch(Entry& entry, Clock::time_point now);
    // Drops the idle large pictures only the cache holds, at most once a second.
    void drop_idle(Clock::time_point now);
    std::function<Clock::time_point()> now_;
    Clock::time_point last_idle_check_{};
    std::mutex mu_;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> map_;
    std::list<std::string> uses_;  // most recent first
    std::size_t bytes_ = 0;
    std::atomic<std::size_t> stores_{0};
};

// Shared by the two SVG entries (their keys cannot collide: "<svg…" and "data:image/svg+xml…").
SvgRasterCache& svg_data_cache();

// SVG text of 4 to 65,536 bytes after trimming that starts with "<svg". Display-p3 stop colours
// are dropped first. The raster is the intrinsic size scaled by min(2, 1600 / w, 1600 / h) on a
// transparent background.
std::optional<SvgRaster> render_svg_raw(std::string_view svg);

// SVG text this program writes itself (globes, maps): as render_svg_raw, in the same cache, but
// up to 1 MiB, since a full globe or flat map with its shells, links and pins outgrows the page
// limit, and parsed only: the picture is drawn when a screen first shows it, at the pixels its box
// covers there (Image::draws_on_demand). Never hand it SVG that came with a page.
std::optional<SvgRaster> render_svg_trusted(std::string_view svg);

// How many times a picture of the SVG entries or of rasterise_svg_picture was drawn into pixels
// since the process started.
std::size_t svg_rasterisations();

// A "data:image/svg+xml" URI of 18 to 65,536 bytes after trimming, Base64 when the header holds
// ";base64", else percent-encoded; same scale and cap as SVG text.
std::optional<SvgRaster> render_svg_data_uri(std::string_view uri);

// What a picture draws over its shapes (a diagram's labels), in the document's own units; shared
// by every raster of the picture.
using SvgOverlay = std::shared_ptr<const std::function<void(QPainter&)>>;

// How a picture of generated SVG is drawn: the largest side of its first raster, its background
// and what goes over its shapes.
struct SvgPictureLook {
    float cap = 1600;
    bool opaque_white = false;
    SvgOverlay overlay;
};

// Parses `svg` and draws its first raster now (scaled by min(2, cap / w, cap / h)), as the SVG
// entries draw theirs; `kept_changed` hears when the picture keeps another size.
std::optional<SvgRaster> rasterise_svg_picture(std::string_view svg, const SvgPictureLook& look,
                                               KeptChanged kept_changed);

// The picture cached under `key` in `cache`, else the one `make` gives (nothing for a failure),
// stored there; `make` is handed what its picture tells when it keeps another size, so the cache
// counts it.
std::optional<SvgRaster> cached_svg_raster(
    SvgRasterCache& cache, std::string_view key,
    const std::function<std::optional<SvgRaster>(KeptChanged)>& make);

// The text the SVG entry caches and parses: stop colours written as "color(display-p3 …)" in
// style declarations removed.
std::string drop_display_p3_stops(std::string_view svg);

// Decoded payload of an SVG data URI; nothing without a comma, for bad Base64 or Base64 that is
// not UTF-8.
std::optional<std::string> decode_svg_data_uri(std::string_view uri);

}  // namespace ui
