#include "ui/text/font_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace ui {

namespace {

// A file by its device, inode and size: a font replaced on disk, or rewritten to another size, is
// a file of its own, mapped anew.
using FontFileId = std::tuple<dev_t, ino_t, off_t>;

struct FontFileMapping {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t faces = 0;
    std::size_t holds = 0;
};

// Never destroyed: faces are closed at threads' ends and the process's, after static objects go.
struct FontFileMappings {
    std::mutex mutex;
    std::map<FontFileId, FontFileMapping> files;
};

FontFileMappings& font_file_mappings() {
    static auto* mappings = new FontFileMappings;
    return *mappings;
}

// A face's own stream (FreeType keeps its read position in it) over the file's shared bytes.
struct SharedFontStream {
    FT_StreamRec stream{};
    FontFileId file;
};

// A face or a hold done with the file's mapping, under the lock; the last lets it go.
void release_mapping(FontFileMappings& mappings, const FontFileId& file, bool face) {
    const auto it = mappings.files.find(file);
    if (it == mappings.files.end()) return;
    --(face ? it->second.faces : it->second.holds);
    if (it->second.faces == 0 && it->second.holds == 0) {
        ::munmap(it->second.bytes, it->second.size);
        mappings.files.erase(it);
    }
}

// FreeType closes a face's stream as the face is done, or as an open fails.
void close_shared_font_stream(FT_Stream stream) {
    auto* own = static_cast<SharedFontStream*>(stream->descriptor.pointer);
    {
        FontFileMappings& mappings = font_file_mappings();
        std::lock_guard lock(mappings.mutex);
        release_mapping(mappings, own->file, true);
    }
    delete own;
}

// A stream over the file's one mapping, made when no face reads the file yet; null where the file
// cannot be opened or mapped, for FreeType to open (and fail on) itself.
FT_Stream shared_font_stream(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const FontFileId id{st.st_dev, st.st_ino, st.st_size};
    FontFileMappings& mappings = font_file_mappings();
    std::lock_guard lock(mappings.mutex);
    auto it = mappings.files.find(id);
    if (it == mappings.files.end()) {
        void* bytes = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        it = mappings.files
                 .emplace(id, FontFileMapping{static_cast<unsigned char*>(bytes),
                                              std::size_t(st.st_size), 0})
                 .first;
    }
    ::close(fd);
    auto* own = new (std::nothrow) SharedFontStream;
    if (!own) {
        if (it->second.faces == 0) {
            ::munmap(it->second.bytes, it->second.size);
            mappings.files.erase(it);
        }
        return nullptr;
    }
    ++it->second.faces;
    own->file = id;
    // No read function: FreeType reads a stream with a base as memory, as it reads its own
    // mapping of a file.
    own->stream.base = it->second.bytes;
    own->stream.size = static_cast<unsigned long>(it->second.size);
    own->stream.descriptor.pointer = own;
    own->stream.close = close_shared_font_stream;
    return &own->stream;
}

}  // namespace

FT_Error open_font_face(FT_Library library, const char* path, FT_Long face_index, FT_Face* face) {
    FT_Open_Args args{};
    // FreeType refuses a call without a library or a face to fill before it takes a stream, which
    // would be left open.
    if (library != nullptr && path != nullptr && face != nullptr) {
        if (FT_Stream stream = shared_font_stream(path)) {
            args.flags = FT_OPEN_STREAM;
            args.stream = stream;
            // A file no driver reads fails again below, with the error FreeType gives for a path
            // (it looks for other forks of the file by its name), not the one it gives a stream.
            if (FT_Open_Face(library, &args, face_index, face) == 0) return 0;
            args = {};
        }
    }
    args.flags = FT_OPEN_PATHNAME;
    args.pathname = const_cast<char*>(path);
    return FT_Open_Face(library, &args, face_index, face);
}

MappedFontFiles mapped_font_files() {
    FontFileMappings& mappings = font_file_mappings();
    std::lock_guard lock(mappings.mutex);
    MappedFontFiles out{.files = mappings.files.size()};
    for (const auto& [id, file] : mappings.files) {
        out.faces += file.faces;
        out.holds += file.holds;
    }
    return out;
}

std::shared_ptr<const std::span<const unsigned char>> held_font_file(FT_Face face) {
    if (face == nullptr || face->stream == nullptr ||
        face->stream->close != close_shared_font_stream)
        return nullptr;
    const FontFileId file = static_cast<SharedFontStream*>(face->stream->descriptor.pointer)->file;
    // Made before the lock is taken, as the hold's end takes it: empty until the hold counts.
    auto* bytes = new std::span<const unsigned char>;
    std::shared_ptr<const std::span<const unsigned char>> held(
        bytes, [file](const std::span<const unsigned char>* bytes) {
            if (!bytes->empty()) {
                FontFileMappings& mappings = font_file_mappings();
                std::lock_guard lock(mappings.mutex);
                release_mapping(mappings, file, false);
            }
            delete bytes;
        });
    FontFileMappings& mappings = font_file_mappings();
    std::lock_guard lock(mappings.mutex);
    // The face is open, so its file is mapped.
    FontFileMapping& mapping = mappings.files.at(file);
    ++mapping.holds;
    *bytes = {mapping.bytes, mapping.size};
    return held;
}

std::size_t let_go_of_font_file_pages() {
    FontFileMappings& mappings = font_file_mappings();
    std::lock_guard lock(mappings.mutex);
    std::size_t bytes = 0;
    // The mappings are read-only copies of their files, never written, so their pages are only
    // dropped, not lost; a face reading one meanwhile reads it again from the file.
    for (const auto& [id, file] : mappings.files)
        if (::madvise(file.bytes, file.size, MADV_DONTNEED) == 0) bytes += file.size;
    return bytes;
}

}  // namespace ui

// AD-HOC: the program's own FT_New_Face stands in for FreeType's (an executable's definition
// comes before a library's for every caller, Qt's font engines included), so that every face
// opened from a file reads the file's one mapping.
FT_Error FT_New_Face(FT_Library library, const char* filepathname, FT_Long face_index,
                     FT_Face* aface) {
    return ui::open_font_face(library, filepathname, face_index, aface);
}
