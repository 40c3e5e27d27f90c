/*
 * Turns the picture behind a page's URL, or bytes already in hand, into an image with its pixel
 * size. Bytes are sorted by content: SVG text first, then PNG, JPEG, WebP and GIF, then TIFF and
 * HEIF, which go through a smaller JPEG. Site media URLs, where allowed, are read from disk inside
 * the site's directory and end in the same decoder, apart from files named .svg. The decoders
 * return nothing on failure, and the fetch functions turn that into a reason and a source to
 * blame.
 */
#include "ui/decode/media_decode.hpp"

#include <libheif/heif.h>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <fstream>
#include <limits>

#include "net/hox/media_fetch.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_document.hpp"
#include "ui/svg/svg_raster.hpp"
#include "core/system_library.hpp"
#include "runtime/image_format.hpp"
#include "runtime/path_confinement.hpp"
#include "runtime/site_media.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

std::uint32_t round_dimension(double v) {
    if (!(v > 0)) return 0;
    double r = std::round(v);
    if (r >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// The SVG text inside the bytes: from the start for "<svg", from the first "<svg" after an XML
// prolog or comment (so a document type's entity definitions never reach the parser); nothing
// otherwise.
std::optional<std::string_view> svg_text(std::string_view bytes) {
    // The whole input has to be UTF-8, which already rules out binary formats such as JPEG, whose
    // first byte is 0xFF.
    if (!is_valid_utf8(bytes)) return std::nullopt;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // `at` moves past the character being read, and `pos` follows only when that character is
        // a byte order mark or white space, so `pos` ends on the first character that counts.
        std::size_t at = pos;
        auto c = decode_utf8_at(bytes, at);
        if (!c || (*c != 0xFEFF && !is_unicode_whitespace(*c))) break;
        pos = at;
    }
    std::string_view text = bytes.substr(pos);
    if (text.size() >= 4 && text.starts_with("<svg")) return text;
    if (text.starts_with("<?xml") || text.starts_with("<!--")) {
        // For `<?xml version="1.0"?><svg>` the search finds offset 21 and the text starts there.
        // Text that opens with a document type, with no prolog or comment before it, is not taken
        // as SVG.
        auto svg = text.find("<svg");
        if (svg != std::string_view::npos) return text.substr(svg);
    }
    return std::nullopt;
}

// The document fitted into the whole of a transparent raster of `pixels`; null when it fails.
QImage draw_fitted(const ui::SvgDocument& document, QSize pixels) {
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    img.fill(Qt::transparent);
    return document.draw_fitted(img) ? img : QImage();
}

// Draws at the document's own size, rounded, and reports that size: 24.5 by 16 becomes 25 by 16.
// The limits are tested before the raster is made, so a document claiming a huge size costs no
// pixels. Unlike `ui::rasterize_svg`, nothing is cached here.
std::optional<DecodedMedia> render_svg(std::string_view svg) {
    auto document = ui::SvgDocument::parse(svg);
    if (!document) return std::nullopt;
    const ui::Size natural = document->intrinsic_size();
    PixelSize size{round_dimension(natural.width), round_dimension(natural.height)};
    constexpr std::uint32_t kMaxSide = 8192;
    if (size.first == 0 || size.second == 0 || size.first > kMaxSide || size.second > kMaxSide)
        return std::nullopt;
    QImage img = draw_fitted(*document, QSize(int(size.first), int(size.second)));
    if (img.isNull()) return std::nullopt;
    // The copy of the text is needed because `svg` views the bytes of the caller, which are freed
    // once decoding returns, while the image may redraw much later.
    auto redraw = [text = std::string(svg)](QSize pixels) -> QImage {
        auto again = ui::SvgDocument::parse(text);
        return again ? draw_fitted(*again, pixels) : QImage();
    };
    return DecodedMedia{std::make_shared<const ui::Image>(std::move(img), std::move(redraw)), size};
}

}  // namespace

std::optional<PixelSize> encoded_image_size(std::string_view bytes) {
    const char* format = ui::qt_image_format(bytes);
    if (!format) return std::nullopt;
    // Wraps the caller's bytes without copying them, which works because the buffer and reader are
    // gone before this returns.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);  // else every plugin is still asked first
    const QSize size = reader.size();
    // Also catches the invalid size of -1 by -1 that Qt gives when the header cannot be read.
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return PixelSize{std::uint32_t(size.width()), std::uint32_t(size.height())};
}

namespace {

// The pixels come from the shared cache when these bytes were decoded before, but the header is
// read again on each call. The size can be missing even though there is an image.
std::optional<DecodedMedia> decode_raster(std::string_view bytes) {
    if (!photos::sniff_image_format(bytes)) return std::nullopt;
    auto image = ui::decode_image(bytes);
    if (!image) return std::nullopt;
    return DecodedMedia{std::move(*image), encoded_image_size(bytes)};
}

// The length of 4 is spelled out because both marks contain a zero byte. Built from the bare
// literal, the view would stop there and never equal four bytes.
bool is_tiff(std::string_view b) {
    return b.size() >= 4 && (b.substr(0, 4) == std::string_view("II*\0", 4) ||
                             b.substr(0, 4) == std::string_view("MM\0*", 4));
}

// Looks at the "ftyp" mark in bytes 4 to 7 and the main brand in bytes 8 to 11. Compatible brands
// listed later in the box are not considered, so a file whose main brand is not in the list is not
// recognised.
bool is_heif_family(std::string_view b) {
    if (b.size() < 12 || b.substr(4, 4) != "ftyp") return false;
    std::string_view brand = b.substr(8, 4);
    for (std::string_view known :
         {"mif1", "msf1", "heic", "heix", "hevc", "hevx", "avif", "avis"}) {
        if (brand == known) return true;
    }
    return false;
}

// libheif and its codecs (a dozen libraries, about 2 MB resident) load with the first HEIF-family
// photo rather than with the program: most starts never show one.
struct HeifLibrary {
    // `decltype` takes each signature from the libheif header without calling or linking to the
    // function, so the program can start without the library.
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) read_from_memory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primary_image_handle = nullptr;
    decltype(&heif_decode_image) decode_image = nullptr;
    decltype(&heif_image_get_plane_readonly) plane_readonly = nullptr;
    decltype(&heif_image_get_width) image_width = nullptr;
    decltype(&heif_image_get_height) image_height = nullptr;
    decltype(&heif_image_release) image_release = nullptr;
    decltype(&heif_image_handle_release) handle_release = nullptr;
};

// None when the library (the one the headers describe, by its soname) cannot be loaded whole.
const HeifLibrary* heif_library() {
    return core::load_system_library<HeifLibrary>(
        "libheif.so.1", "HEIF photos cannot be decoded", [](HeifLibrary& lib, auto resolve) {
            // Each string must name the same function as its field: a mix-up would compile and
            // then call through the wrong signature.
            resolve(lib.context_alloc, "heif_context_alloc");
            resolve(lib.context_free, "heif_context_free");
            resolve(lib.read_from_memory, "heif_context_read_from_memory_without_copy");
            resolve(lib.primary_image_handle, "heif_context_get_primary_image_handle");
            resolve(lib.decode_image, "heif_decode_image");
            resolve(lib.plane_readonly, "heif_image_get_plane_readonly");
            resolve(lib.image_width, "heif_image_get_width");
            resolve(lib.image_height, "heif_image_get_height");
            resolve(lib.image_release, "heif_image_release");
            resolve(lib.handle_release, "heif_image_handle_release");
        });
}

// Returns a null image on every failure, whether the library is absent, the data is broken or the
// picture is empty.
QImage decode_heif(std::string_view bytes) {
    QImage out;
    const HeifLibrary* heif = heif_library();
    if (heif == nullptr) return out;
    heif_context* ctx = heif->context_alloc();
    if (!ctx) return out;
    // Both start as null so the cleanup below can tell which of them were obtained, wherever the
    // chain of calls stopped.
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // The context reads straight from `bytes` without a copy, so it must be freed before the
    // caller's data goes away. Each step runs only if the one before it succeeded.
    if (heif->read_from_memory(ctx, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
        heif->primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif->decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                           nullptr)
                .code == heif_error_Ok) {
        int stride = 0;
        const std::uint8_t* data = heif->plane_readonly(image, heif_channel_interleaved, &stride);
        int w = heif->image_width(image, heif_channel_interleaved);
        int h = heif->image_height(image, heif_channel_interleaved);
        // The QImage only wraps libheif's memory, so `copy()` is needed before the image is
        // released below. The stride is passed on because a row may be longer than its width times
        // 4 bytes.
        if (data && w > 0 && h > 0)
            out = QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
    }
    if (image) heif->image_release(image);
    if (handle) heif->handle_release(handle);
    heif->context_free(ctx);
    return out;
}

// TIFF and HEIF-family photos become a JPEG of quality 85, at most 960 pixels on the longer side.
std::optional<DecodedMedia> convert_to_jpeg(std::string_view bytes) {
    // Expects bytes already recognised as TIFF or HEIF: whatever is not HEIF is handed to the TIFF
    // reader.
    QImage img;
    if (is_heif_family(bytes)) {
        img = decode_heif(bytes);
    } else {
        QByteArray data(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "tiff");
        reader.setAutoDetectImageFormat(false);
        img = reader.read();
    }
    if (img.isNull()) return std::nullopt;
    // Only shrinks: 4000 by 3000 becomes 960 by 720, while 800 by 600 stays as it is.
    if (std::max(img.width(), img.height()) > kConvertedLongSide) {
        img = img.scaled(kConvertedLongSide, kConvertedLongSide, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(85);
    if (!writer.write(img.convertToFormat(QImage::Format_RGB888))) return std::nullopt;
    // Decoding the new JPEG like any other raster makes the reported size that of the converted
    // picture, not of the original. The cache entry is keyed by the JPEG's bytes, so the
    // conversion itself runs again on each call.
    return decode_raster(std::string_view(jpeg.constData(), std::size_t(jpeg.size())));
}

}  // namespace

std::optional<DecodedMedia> decode_image_bytes_with_dims(std::string bytes) {
    if (bytes.empty() || bytes.size() > kMaxMediaImageBytes) return std::nullopt;
    // The SVG text is a view into `bytes`, which this function owns, so it stays valid until
    // rendering is done.
    if (auto svg = svg_text(bytes)) return render_svg(*svg);
    if (photos::sniff_image_format(bytes)) return decode_raster(bytes);
    if (is_tiff(bytes) || is_heif_family(bytes)) return convert_to_jpeg(bytes);
    return std::nullopt;
}

namespace {

// Bytes that arrived but are no picture to show are blamed on where they came from.
FetchedMedia decoded(MediaBytes bytes, LoadFailure::Source from) {
    using Kind = LoadFailure::Kind;
    // A failed fetch keeps its own reason and source; `from` is used just for bytes that did
    // arrive.
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    static_assert(kMaxMediaImageBytes == 25u << 20, "the too-large text names 25 MB");
    // Checked here as well as in the decoder, which returns nothing for oversized bytes; without
    // this test they would be reported as not a picture.
    if (bytes->size() > kMaxMediaImageBytes) return std::unexpected(LoadFailure{Kind::TooLarge, {}, 0, 0, from});
    if (auto media = decode_image_bytes_with_dims(std::move(*bytes))) return std::move(*media);
    return std::unexpected(LoadFailure{Kind::NotAPicture, {}, 0, 0, from});
}

// Picks the source by the URL's scheme. Anything else, such as a relative path, is put down to
// `otherwise`, the side that was asked: the daemon or the peer.
LoadFailure::Source source_of(std::string_view url, LoadFailure::Source otherwise) {
    if (url.starts_with("https://") || url.starts_with("http://")) return LoadFailure::Source::WebServer;
    if (url.starts_with("data:")) return LoadFailure::Source::DataUrl;
    return otherwise;
}

}  // namespace

FetchedMedia fetch_media_image_with_dims(std::uint16_t port, std::string_view url,
                                         const std::optional<std::filesystem::path>& app_path,
                                         bool allow_site_media) {
    std::string_view trimmed = trim_unicode_whitespace(url);
    // Once allowed, a site media URL is settled in this branch and never reaches the fetch below,
    // not even when there is no app path, which counts as not found.
    if (allow_site_media && site_reader::is_safe_site_media_url(trimmed)) {
        // The site's files are read here: none that decodes is a picture not found.
        if (auto media = app_path ? site_reader::load_confined_site_media_image(*app_path, trimmed)
                                  : std::nullopt)
            return std::move(*media);
        return std::unexpected(LoadFailure{LoadFailure::Kind::NotFound, {}, 0, 0, LoadFailure::Source::File});
    }
    auto media = decoded(fetch_media_image_bytes(port, trimmed, app_path),
                         source_of(trimmed, LoadFailure::Source::Daemon));
    // The port is added to every failure of this path, including those blamed on a web server or a
    // data URL.
    if (!media) media.error().port = port;
    return media;
}

FetchedMedia fetch_peer_media_image_with_dims(const PeerTarget& peer, std::string_view url) {
    return decoded(fetch_peer_media_image_bytes(peer, url),
                   source_of(trim_unicode_whitespace(url), LoadFailure::Source::Peer));
}

}  // namespace runtime

namespace site_reader {

namespace {

namespace fs = std::filesystem;


// Resolving the path first follows links and removes "..", so the test is made on where the file
// really lies: a link inside the site that points outside is refused. `root` must be canonical
// already, or files inside it would fail the comparison.
std::optional<fs::path> canonical_file_below(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    auto file = fs::canonical(path, ec);
    if (ec || !runtime::is_same_or_below(file, root) || !fs::is_regular_file(file, ec))
        return std::nullopt;
    return file;
}

// A large photo's web-sized sibling ("hero.jpg" -> "hero-960.webp") when the site ships one.
fs::path web_variant_or_self(const fs::path& file, const fs::path& root) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A file of 1,500,000 bytes is served as it is; one byte more and the sibling is looked for.
    if (ec || size < kWebVariantFromBytes || !file.has_parent_path()) return file;
    const std::string stem = file.stem().string();
    if (!runtime::is_valid_utf8(stem)) return file;
    // The sibling passes the same confinement test as the original, so a "-960.webp" link leading
    // out of the site is ignored and the original is used.
    auto variant = canonical_file_below(file.parent_path() / (stem + "-960.webp"), root);
    return variant ? *variant : file;
}

std::optional<std::string> read_bounded(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxSiteMediaBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The file may change between the size check and the read: read one byte past the bound.
    std::string bytes;
    // The reservation stops at 4 MiB; a larger file grows the string as its bytes arrive.
    bytes.reserve(std::min<std::uint64_t>(size, 4ull * 1024 * 1024));
    char chunk[64 * 1024];
    while (bytes.size() <= kMaxSiteMediaBytes && in) {
        // For a file of exactly 12 MiB, 192 full chunks reach the bound and the next read asks for
        // 1 byte. Getting none ends the loop with the file accepted; getting one puts the size
        // over the bound, and the file is refused below.
        const auto want =
            std::min<std::uint64_t>(sizeof chunk, kMaxSiteMediaBytes + 1 - bytes.size());
        in.read(chunk, std::streamsize(want));
        bytes.append(chunk, std::size_t(in.gcount()));
        if (in.gcount() == 0) break;
    }
    // `bad()` is tested and not `fail()`, because reaching the end of the file in the middle of a
    // chunk sets the fail bit on a normal read too.
    if (in.bad() || bytes.empty() || bytes.size() > kMaxSiteMediaBytes) return std::nullopt;
    return bytes;
}

std::uint32_t round_half_away(double v) {
    if (!(v > 0)) return 0;  // negative and NaN
    const double r = std::round(v);
    // Clamped before the cast, as a double beyond the range of 32 bits has no defined conversion.
    if (r >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// The extension, in any letter case, decides only for SVG. Other files go by their content, so SVG
// text under another name is still drawn, by the general decoder.
std::optional<runtime::DecodedMedia> decode_site_file(const fs::path& file, std::string bytes) {
    if (runtime::ascii_lower(file.extension().string()) == ".svg") {
        if (!runtime::is_valid_utf8(bytes)) return std::nullopt;
        auto raster = ui::render_svg_raw(bytes);
        if (!raster) return std::nullopt;
        return runtime::DecodedMedia{
            raster->image,
            runtime::PixelSize{round_half_away(raster->width), round_half_away(raster->height)}};
    }
    return runtime::decode_image_bytes_with_dims(std::move(bytes));
}

}  // namespace

std::optional<runtime::DecodedMedia> load_confined_site_media_image(const fs::path& app_path,
                                                                    std::string_view url) {
    if (!is_safe_site_media_url(url)) return std::nullopt;
    // Trimmed before the cut, since the scheme's length is counted from the first character that
    // is not white space. The check above has to come first, as it vouches for the form of the
    // URL.
    const std::string rest(runtime::trim_unicode_whitespace(url).substr(kSiteMediaScheme.size()));
    std::error_code ec;
    // `app_path` may be the site's folder or a file in it, in which case the file's folder is the
    // site.
    const fs::path site = fs::is_directory(app_path, ec) ? app_path : app_path.parent_path();
    const fs::path root = fs::canonical(site, ec);
    if (ec) return std::nullopt;
    // The order is the priority: a picture in "content" wins over one of the same name in
    // ".web/public" or the site's root. A candidate that is missing, unreadable or not decodable
    // passes the turn to the next folder.
    for (const fs::path& base : {root / "content", root / ".web" / "public", root}) {
        // Joining an absolute path would discard `base`, so the confinement is tested on the
        // joined result and against `root`, not against the folder being tried.
        auto file = canonical_file_below(base / fs::path(rest), root);
        if (!file) continue;
        const fs::path chosen = web_variant_or_self(*file, root);
        auto bytes = read_bounded(chosen);
        if (!bytes) continue;
        if (auto media = decode_site_file(chosen, std::move(*bytes))) return media;
    }
    return std::nullopt;
}

}  // namespace site_reader
