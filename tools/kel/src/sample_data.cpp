/*
 * Fills a served root with demo content: text files, generated PNG pictures and JSON views that
 * describe them. Files go through write_missing, which leaves existing paths alone, so seeding
 * again adds just what is absent. Each picture is computed from two colours and packed into PNG by
 * hand with stored zlib blocks and both checksums. Views and the instance list are written only
 * when the fixtures directory resolves to .daemon inside the root. The first failure ends the
 * seeding and its message goes back to the caller.
 */
#include "sample_data.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "encoding.hpp"
#include "hox_rpc.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

// Table-driven CRC-32 with the reflected polynomial, as PNG requires; the table is built once, on
// the first call. The value is inverted on entry and on exit, so passing an earlier result as crc
// continues that checksum over further bytes, while 0 starts a new one.
uint32_t crc32(std::string_view bytes, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends the most significant byte first, the order PNG uses for its numbers and zlib for its
// checksum: 160 becomes 00 00 00 A0.
void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// The length counts the data alone, whereas the CRC covers the type and the data, which is why the
// two are joined before the checksum is taken.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, uint32_t(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put_u32(out, crc32(body));
}

// One row of the photo table: the facts listed in the views and the two colours the picture is
// drawn from. captured_at is sorted as text, so it must keep the same fixed-width UTC form in
// every row. file is the name on disk and its stem becomes the entry's id, so both must be unique.
struct SamplePhoto {
    const char* file;
    const char* captured_at;
    const char* city;
    const char* country;
    const char* place_label;
    const char* airport;
    double lat;
    double lng;
    const char* camera;
    const char* lens;
    std::array<uint8_t, 3> sky;
    std::array<uint8_t, 3> ground;
};

// The pictures, photos.json and the counted views all derive from these rows. Since existing files
// are kept, a root seeded earlier keeps its old views after a row is added.
constexpr std::array kPhotos{
    SamplePhoto{"lisbon-tram.png",
                "2024-05-03T09:12:00Z",
                "Lisbon",
                "Portugal",
                "Alfama",
                "LIS",
                38.7139,
                -9.1300,
                "Fujifilm X100V",
                "23mm f/2",
                {120, 180, 235},
                {214, 160, 96}},
    SamplePhoto{"lisbon-sunset.png",
                "2024-05-04T19:40:00Z",
                "Lisbon",
                "Portugal",
                "Miradouro",
                "LIS",
                38.7118,
                -9.1296,
                "Fujifilm X100V",
                "23mm f/2",
                {246, 150, 92},
                {70, 60, 90}},
    SamplePhoto{"kyoto-temple.png",
                "2024-11-12T02:30:00Z",
                "Kyoto",
                "Japan",
                "Kiyomizu-dera",
                "KIX",
                34.9949,
                135.7850,
                "Sony A7 IV",
                "24-70mm f/2.8",
                {170, 205, 240},
                {150, 60, 50}},
    SamplePhoto{"kyoto-garden.png",
                "2024-11-13T05:05:00Z",
                "Kyoto",
                "Japan",
                "Ryoan-ji",
                "KIX",
                35.0345,
                135.7182,
                "Sony A7 IV",
                "35mm f/1.8",
                {200, 220, 200},
                {70, 120, 70}},
    SamplePhoto{"reykjavik-harbour.png",
                "2023-08-20T14:10:00Z",
                "Reykjavik",
                "Iceland",
                "Old Harbour",
                "KEF",
                64.1503,
                -21.9406,
                "iPhone 15 Pro",
                "24mm f/1.78",
                {180, 200, 215},
                {60, 80, 110}},
    SamplePhoto{"reykjavik-falls.png",
                "2023-08-22T11:45:00Z",
                "Selfoss",
                "Iceland",
                "Seljalandsfoss",
                "KEF",
                63.6156,
                -19.9886,
                "iPhone 15 Pro",
                "13mm f/2.2",
                {150, 170, 190},
                {90, 120, 80}},
    SamplePhoto{"paris-cafe.png",
                "2025-02-14T10:20:00Z",
                "Paris",
                "France",
                "Le Marais",
                "CDG",
                48.8590,
                2.3620,
                "Leica Q2",
                "28mm f/1.7",
                {205, 195, 185},
                {120, 80, 60}},
    SamplePhoto{"paris-river.png",
                "2025-02-15T16:55:00Z",
                "Paris",
                "France",
                "Pont Neuf",
                "CDG",
                48.8570,
                2.3410,
                "Leica Q2",
                "28mm f/1.7",
                {150, 175, 210},
                {80, 100, 120}},
};

constexpr int kPhotoWidth = 160;
constexpr int kPhotoHeight = 120;

// A landscape in the photo's two colours: the sky fading toward the horizon, a sun, the ground.
std::string photo_pixels(const SamplePhoto& photo) {
    std::string rgb;
    rgb.reserve(size_t(kPhotoWidth) * kPhotoHeight * 3);
    // This gives row 72. The multiplication must come first, because 3 / 5 in integers is 0.
    const int horizon = kPhotoHeight * 3 / 5;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            const bool sun = std::hypot(x - 118.0, y - 30.0) < 14.0;
            for (int c = 0; c < 3; ++c) {
                double v;
                // The sun is tested first so that it covers the sky. The sky moves up to halfway
                // toward white: a channel of 120 is 120 in row 0 and 120 + 135 * 0.5 * 0.5 =
                // 153.75 in row 36, stored as 153. The ground darkens by up to 40 percent toward
                // the bottom: a channel of 214 is 214 in row 72 and 214 * 0.8 = 171.2 in row 96,
                // stored as 171.
                if (sun)
                    v = 250;
                else if (y < horizon)
                    v = photo.sky[c] + (255 - photo.sky[c]) * (double(y) / horizon) * 0.5;
                else
                    v = photo.ground[c] *
                        (1.0 - 0.4 * double(y - horizon) / (kPhotoHeight - horizon));
                rgb += char(uint8_t(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    return rgb;
}

// Writes the file unless something is already there; a folder on the way is created.
std::expected<void, std::string> write_missing(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link also counts as present and is
    // not replaced.
    if (fs::exists(fs::symlink_status(file, ec))) return {};
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return std::unexpected("cannot create " + file.parent_path().string() + ": " +
                               ec.message());
    return write_file_atomically(file, bytes);
}

// The id is the file name without its extension, so lisbon-tram.png becomes lisbon-tram. Thumbnail
// and raw picture share one path because a single size is written.
Json photo_entry(const SamplePhoto& p) {
    const std::string path = "/Photos/" + std::string(p.file);
    return Json{{"id", fs::path(p.file).stem().string()},
                {"fileName", p.file},
                {"relPath", path},
                {"thumbUrl", path},
                {"rawUrl", path},
                {"capturedAt", p.captured_at},
                {"city", p.city},
                {"country", p.country},
                {"placeLabel", p.place_label},
                {"airportIata", p.airport},
                {"gpsLat", p.lat},
                {"gpsLng", p.lng},
                {"cameraModel", p.camera},
                {"lensSummary", p.lens},
                {"mediaKind", "photo"}};
}

// The space's overview numbers and its countries, counted from the photos above so the studios'
// totals agree with the library.
Json overview_view(std::span<const SamplePhoto> photos) {
    // The sets drop duplicates: the eight sample photos give 4 countries, 4 airports and 5 cities,
    // as one of the two Iceland photos is in Selfoss. An empty span gives zeros.
    std::set<std::string_view> countries, cities, airports;
    for (const auto& p : photos) {
        countries.insert(p.country);
        cities.insert(p.city);
        airports.insert(p.airport);
    }
    return Json{{"entries", Json::array({Json{{"id", "overview"},
                                              {"totalPhotos", photos.size()},
                                              {"countriesCount", countries.size()},
                                              {"citiesCount", cities.size()},
                                              {"airportsCount", airports.size()}}})}};
}

// One entry per value of a photo field with its photo count, most photos first and equal counts
// in name order: the collections the library's covers are drawn for.
Json collection_view(std::span<const SamplePhoto> photos, const char* SamplePhoto::*field,
                     const char* name_key) {
    std::map<std::string, int> counts;
    for (const auto& p : photos) ++counts[p.*field];
    std::vector<std::pair<std::string, int>> ranked(counts.begin(), counts.end());
    // The map hands over the names in byte order and the stable sort keeps that order among equal
    // counts. Each sample camera has two photos, so the result is Fujifilm X100V, Leica Q2, Sony
    // A7 IV, iPhone 15 Pro, with capitals before lower case.
    std::ranges::stable_sort(ranked, std::greater<>{}, &std::pair<std::string, int>::second);
    Json out = Json::array();
    for (const auto& [name, count] : ranked) {
        std::string id;
        // Sony A7 IV becomes sony-a7-iv. The byte is taken as unsigned because isalnum and tolower
        // do not accept negative character values.
        for (unsigned char c : name) id += std::isalnum(c) ? char(std::tolower(c)) : '-';
        out.push_back(Json{{"id", id}, {name_key, name}, {"count", count}});
    }
    return out;
}

// Whether the fixtures are the root's own: fixtures given elsewhere belong to whoever gave them.
bool own_fixtures(const fs::path& root, const fs::path& fixtures) {
    std::error_code ec;
    // weakly_canonical resolves links and dots even when the end of the path does not exist yet,
    // so the comparison works before .daemon is created and for different spellings of one
    // directory.
    return fs::weakly_canonical(fixtures, ec) == fs::weakly_canonical(root / ".daemon", ec);
}

// The default space's views the photo apps read, for `photos` (listed as `entries`, newest first).
std::expected<void, std::string> write_missing_views(const fs::path& root, const Json& entries,
                                                     std::span<const SamplePhoto> photos) {
    const fs::path views = root / ".daemon" / "views" / "default";
    // Each view is checked separately, so a deleted one comes back at the next seeding while the
    // others stay as they are. The braced list needs pairs of one type, which is why every builder
    // returns Json.
    for (const auto& [name, view] :
         {std::pair{"photos.json", entries}, std::pair{"overview.json", overview_view(photos)},
          std::pair{"countries.json", collection_view(photos, &SamplePhoto::country, "name")},
          std::pair{"cameras.json", collection_view(photos, &SamplePhoto::camera, "model")}})
        if (auto written = write_missing(views / name, view.dump(2) + "\n"); !written)
            return written;
    return {};
}

// Port 0 and an empty host stand for absent values and are left out of the meta. Without a host
// the address is a dash even if a port is given, as for the mesh peer.
Json instance_entry(std::string id, std::string name, std::string scope, std::string host, int port,
                    std::string status, std::string updated) {
    Json meta = {{"kind", "instance"}, {"name", name}, {"scope", scope}, {"status", status}};
    if (port > 0) meta["port"] = port;
    if (!host.empty()) meta["lanHost"] = host;
    // The list's cards read their fields from the content; origin checks read the meta.
    Json content = {
        {"name", name},
        {"scope", scope},
        {"status", status},
        {"address", host.empty() ? std::string("—") : host + ":" + std::to_string(port)}};
    return Json{{"id", id},
                {"path", "/dev/instances/" + id},
                {"updatedAt", updated},
                {"meta", meta},
                {"content", content}};
}

}  // namespace

// rgb must hold width * height * 3 bytes, row by row from the top and without padding. Each row
// gets a filter byte in front, so a 160 by 120 picture has 120 * 481 = 57720 raw bytes.
std::string encode_png(int width, int height, const std::string& rgb) {
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        raw.append(rgb, size_t(y) * width * 3, size_t(width) * 3);
    }
    // zlib stream of stored blocks (at most 65535 bytes each) and the Adler-32 of the raw rows.
    std::string zlib = "\x78\x01";
    // Each block starts with a flag byte, 1 for the last block, then its length and the complement
    // of that length, both low byte first. 57720 bytes fit in one block; 70000 would take one of
    // 65535 and a last one of 4465. The at == 0 test lets empty input still produce the final
    // block a stream must have.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib += char(at + n >= raw.size() ? 1 : 0);
        zlib += char(n & 0xFF);
        zlib += char(n >> 8);
        zlib += char(~n & 0xFF);
        zlib += char((~n >> 8) & 0xFF);
        zlib.append(raw, at, n);
        if (raw.empty()) break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        // Reducing after every byte keeps both sums below 65521, so 32 bits cannot overflow. b
        // adds up the successive values of a, which makes the checksum depend on byte order.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(zlib, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, uint32_t(width));
    put_u32(header, uint32_t(height));
    // The explicit length is needed because the literal contains zero bytes, where a plain
    // conversion would stop.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    // The format wants IHDR first and IEND, which has no data, last.
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", "");
    return png;
}

std::expected<void, std::string> seed_sample_data(const fs::path& root, const fs::path& fixtures) {
    struct TextFile {
        const char* path;
        const char* text;
    };
    static constexpr std::array kFiles{
        TextFile{"Documents/readme.md",
                 "# Welcome\n\nThis folder is served by the development daemon. Upload files, make "
                 "folders and "
                 "preview them from the storage app.\n"},
        TextFile{"Documents/notes.txt",
                 "Buy milk\nCall the garage about the brakes\nBook the Kyoto train\n"},
        TextFile{"Documents/budget.csv",
                 "month,rent,food,travel\n2024-05,1200,410,860\n2024-06,1200,380,120\n"},
        TextFile{"Documents/Projects/garden-plan.md",
                 "# Garden plan\n\n- Tomatoes by the south wall\n- Herbs in the window boxes\n"},
        TextFile{"Documents/Projects/trip-checklist.md",
                 "# Trip checklist\n\n- [x] Passport\n- [ ] Adapter\n"},
        TextFile{"Downloads/welcome.txt", "Files you download land here.\n"},
        TextFile{"Notes/Welcome.md",
                 "Notes are markdown files in this folder.\n\nWrite one, give it a subject and "
                 "save it.\n"},
        TextFile{"Shared/team-roster.csv", "name,role\nAda,owner\nLin,editor\n"},
    };
    // Files written before a failure stay, and the next run skips them and carries on with the
    // rest.
    for (const auto& f : kFiles)
        if (auto written = write_missing(root / f.path, f.text); !written) return written;

    // The pictures go to disk before photos.json, so a failure here cannot leave a new view naming
    // pictures that were not written. Each picture is encoded before write_missing looks for the
    // file, hence also when it already exists.
    for (const auto& p : kPhotos)
        if (auto written = write_missing(root / "Photos" / p.file,
                                         encode_png(kPhotoWidth, kPhotoHeight, photo_pixels(p)));
            !written)
            return written;
    // The view lists the newest photo first, as the library shows it.
    std::vector<const SamplePhoto*> newest_first;
    for (const auto& p : kPhotos) newest_first.push_back(&p);
    // Text order equals time order for these timestamps, so paris-river comes first and
    // reykjavik-harbour last. The string_view makes the sort compare characters instead of pointer
    // values.
    std::ranges::sort(newest_first, std::greater<>{},
                      [](const SamplePhoto* p) { return std::string_view(p->captured_at); });
    Json photos = Json::array();
    for (const auto* p : newest_first) photos.push_back(photo_entry(*p));

    // With fixtures kept elsewhere, the documents and photos above are still written, but no views
    // or instances.
    if (!own_fixtures(root, fixtures)) return {};
    if (auto written = write_missing_views(root, photos, kPhotos); !written) return written;
    const fs::path own = root / ".daemon";
    Json instances = Json::array({
        instance_entry("local", "This computer", "local", "", 0, "online",
                       "2026-12-01T09:00:00.000Z"),
        instance_entry("studio-mac", "Studio Mac", "lan", "192.168.1.24", 4900, "online",
                       "2026-12-01T08:55:00.000Z"),
        instance_entry("garage-nas", "Garage NAS", "lan", "192.168.1.40", 4900, "offline",
                       "2026-11-28T21:10:00.000Z"),
        instance_entry("lisbon-peer", "Lisbon peer", "mesh", "", 4900, "online",
                       "2026-12-01T07:30:00.000Z"),
    });
    return write_missing(own / "instances.json", instances.dump(2) + "\n");
}

std::expected<void, std::string> seed_first_start(const fs::path& root, const fs::path& fixtures) {
    for (const char* folder : kAppFolders) {
        std::error_code ec;
        const fs::path dir = root / folder;
        if (fs::exists(fs::symlink_status(dir, ec))) continue;
        // create_directory returns false without an error if the directory has appeared since the
        // check, so a failure needs ec as well. It makes one level only, so root itself must
        // already exist.
        if (!fs::create_directory(dir, ec) && ec)
            return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
    }
    if (!own_fixtures(root, fixtures)) return {};
    // Without photos the counts are 0 and the lists are empty arrays. Views written here are not
    // replaced by a later seed_sample_data, so whichever of the two functions runs first on a root
    // decides their content.
    return write_missing_views(root, Json::array(), {});
}

}  // namespace kel
