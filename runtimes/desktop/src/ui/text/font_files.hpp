#pragma once

// Every FreeType face in the process reads its font file through one read-only mapping of it,
// however many opened it: Qt's font engines (one set per thread that draws or shapes), the
// advance code's faces, and what fontconfig, cairo or a library loaded later open. FreeType maps
// the whole file once per face it opens, so a face Qt draws with and the same face opened for its
// advances held the tables both read (a CJK face's character map and metrics, a megabyte) twice
// in memory, and once more for each measuring thread.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <span>

namespace ui {

// FT_New_Face over the file's shared mapping; FreeType's own opening for a file that cannot be
// mapped or read as a face. FT_New_Face itself comes here, whoever calls it.
FT_Error open_font_face(FT_Library library, const char* path, FT_Long face_index, FT_Face* face);

struct MappedFontFiles {
    std::size_t files = 0;  // files mapped now
    std::size_t faces = 0;  // faces reading them
    std::size_t holds = 0;  // held_font_file's answers held
};
// The font files mapped for FreeType's faces now; a file's mapping goes with its last face or
// hold.
MappedFontFiles mapped_font_files();

// The whole file `face` reads through its shared mapping, which stays while the answer is held,
// the face's closing notwithstanding: what is read once from a face's tables for every thread
// reads them there, where a copy of its own took as much memory again. Null for a face that reads
// its file otherwise (FreeType's own opening, a face from memory or a compressed file).
std::shared_ptr<const std::span<const unsigned char>> held_font_file(FT_Face face);

// Lets the pages of every font file read so far go from this process's memory, for a window that
// has settled: what the pages left touched (a CJK file's character map and metrics, megabytes over
// a few files) is read again only as text not drawn yet is shaped or drawn, and a page then comes
// back from the system's file cache on its first read, as a page not read yet would. Returns
// the bytes of the mappings so let go.
std::size_t let_go_of_font_file_pages();

}  // namespace ui
