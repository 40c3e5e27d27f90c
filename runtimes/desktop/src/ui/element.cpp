#include "ui/element.hpp"

#include "ui/image.hpp"
#include "ui/measuring_threads.hpp"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ui {

namespace detail {
namespace {

// Lists of up to this many elements are kept, by their exact length (doublings and lists sized
// from a count both repeat from one build to the next); longer ones are rare and go to the heap.
constexpr std::size_t kKeptLengths = 33;
// About what a 2,000-element frame's lists take: enough for the frames the window rebuilds
// whole, without holding a large page's storage after it closed.
constexpr std::size_t kKeptBytesLimit = std::size_t(2) << 20;

struct KeptBlock {
    KeptBlock* next;
};

// Trivially destructible, so elements freed late in a thread's exit (after the release below)
// still find it, closed, and go to the heap.
struct KeptStorage {
    KeptBlock* lists[kKeptLengths] = {};
    std::size_t bytes = 0;
    bool release_registered = false;
    bool closed = false;
};
thread_local constinit KeptStorage kept;

// Lists of this many bytes or more stand in pages of their own size, aligned to the kernel's large
// pages and asked to be mapped in them: a long column's 100,000 boxes took some 14,000 faults of
// small pages, each zeroing and charging one page, in the frame that built them.
constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;
constexpr std::size_t kLargeListBytes = 2 * kLargePageBytes;

std::size_t large_list_bytes(std::size_t bytes) {
    return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
}

void* take_large_list(std::size_t bytes) {
    void* p = ::operator new(large_list_bytes(bytes), std::align_val_t(kLargePageBytes));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Refused where the kernel has no large pages: the list is then mapped page by page.
    (void)::madvise(p, large_list_bytes(bytes), MADV_HUGEPAGE);
#endif
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Memory a process has not touched yet is slow to map the first time (zeroed, charged, and on
    // a virtual machine often backed by the host only then), and the list is written whole at
    // once: its pages are mapped on the measuring threads beside this one, a large page each.
    const std::size_t pages = large_list_bytes(bytes) / kLargePageBytes;
    measuring_threads().run(pages, [p](std::size_t i) {
        (void)::madvise(static_cast<char*>(p) + i * kLargePageBytes, kLargePageBytes,
                        MADV_POPULATE_WRITE);
    });
#endif
    return p;
}

void give_large_list(void* p, std::size_t bytes) noexcept {
    ::operator delete(p, large_list_bytes(bytes), std::align_val_t(kLargePageBytes));
}

void release_kept() noexcept {
    for (std::size_t count = 1; count < kKeptLengths; ++count) {
        while (KeptBlock* block = kept.lists[count]) {
            kept.lists[count] = block->next;
            ::operator delete(block, count * sizeof(Element));
        }
    }
    kept.bytes = 0;
}

struct KeptStorageRelease {
    ~KeptStorageRelease() {
        release_kept();
        kept.closed = true;
    }
};

}  // namespace

Element* take_children_storage(std::size_t count) {
    if (count < kKeptLengths) {
        if (KeptBlock* block = kept.lists[count]) {
            kept.lists[count] = block->next;
            kept.bytes -= count * sizeof(Element);
            return reinterpret_cast<Element*>(block);
        }
    }
    if (count > (std::size_t(-1) - kLargePageBytes) / sizeof(Element)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(Element);
    if (bytes >= kLargeListBytes) return static_cast<Element*>(take_large_list(bytes));
    return static_cast<Element*>(::operator new(bytes));
}

void give_children_storage(Element* storage, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(Element);
    if (bytes >= kLargeListBytes) {
        give_large_list(storage, bytes);
        return;
    }
    if (count >= kKeptLengths || kept.closed || kept.bytes + bytes > kKeptBytesLimit) {
        ::operator delete(storage, bytes);
        return;
    }
    if (!kept.release_registered) {
        // Built on first use in each thread; its destructor frees what the thread kept.
        thread_local KeptStorageRelease release;
        (void)release;
        kept.release_registered = true;
    }
    auto* block = ::new (static_cast<void*>(storage)) KeptBlock{kept.lists[count]};
    kept.lists[count] = block;
    kept.bytes += bytes;
}

}  // namespace detail

std::size_t kept_children_bytes() noexcept { return detail::kept.bytes; }

void drop_kept_children() noexcept { detail::release_kept(); }

// Two trees of some thousands of elements live through each frame, both beyond the second-level
// cache: every byte an element grows by is read or written again by each walk, move and free.
static_assert(sizeof(Element) <= 576, "an element outgrew its budget: put what few carry in its rare block");

Element::Element() = default;
Element::Element(const Element&) = default;
Element::Element(Element&&) noexcept = default;
Element& Element::operator=(const Element&) = default;
Element& Element::operator=(Element&&) noexcept = default;
Element::~Element() = default;

PendingRows::PendingRows(std::size_t rows, Builder build)
    : build_(std::move(build)), built_(rows, false), left_(rows) {}

void PendingRows::build(Element& column, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < std::min(end, built_.size()); ++i) build(column, i);
}

void PendingRows::build_now(Element& column, std::size_t i) {
    Element& row = column.children[i];
    // The place an estimate gave the stand-in stays until the row is laid out.
    const LayoutBox box = row.layout;
    row = build_(i);
    row.layout = box;
    built_[i] = true;
    --left_;
}

std::string Element::text() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

std::size_t keep_characters(std::string& text, std::size_t& budget) {
    std::size_t count = 0, cut = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (count == budget && cut == std::string::npos) cut = i;
        ++count;
    }
    if (cut != std::string::npos) text.resize(cut);
    budget -= std::min(budget, count);
    return count;
}

std::optional<std::size_t> cap_paragraph(std::vector<TextRun>& runs) {
    std::size_t budget = kMaxParagraphCharacters, held = 0, kept_runs = runs.size();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const bool room = budget > 0;
        if (runs[r].image) {
            ++held;
            if (room) --budget;
        } else {
            held += keep_characters(runs[r].text, budget);
        }
        if (!room && kept_runs == runs.size()) kept_runs = r;
    }
    if (held <= kMaxParagraphCharacters) return std::nullopt;
    runs.resize(kept_runs);
    return held;
}

Element img(ImageRef image, ImageFit fit) {
    // Without a raster yet the element is still an image: it takes the placeholder's box and
    // draws nothing.
    static const ImageRef not_decoded = std::make_shared<const Image>(QImage());
    Element e;
    e.rare_mut().image = ImageLayer{image ? std::move(image) : not_decoded, fit};
    return e;
}

namespace {
BoxShadow black(float alpha, float x, float y, float blur, float spread) {
    return BoxShadow{Color::rgb(0).with_alpha(alpha), x, y, blur, spread};
}
}  // namespace

std::vector<BoxShadow> shadow_xs() { return {black(0.05f, 0, 1, 2, 0)}; }
std::vector<BoxShadow> shadow_sm() { return {black(0.1f, 0, 1, 3, 0), black(0.1f, 0, 1, 2, -1)}; }
std::vector<BoxShadow> shadow_md() { return {black(0.1f, 0, 4, 6, -1), black(0.1f, 0, 2, 4, -2)}; }
std::vector<BoxShadow> shadow_lg() { return {black(0.1f, 0, 10, 15, -3), black(0.1f, 0, 4, 6, -4)}; }
std::vector<BoxShadow> shadow_xl() { return {black(0.1f, 0, 20, 25, -5), black(0.1f, 0, 8, 10, -6)}; }

}  // namespace ui
