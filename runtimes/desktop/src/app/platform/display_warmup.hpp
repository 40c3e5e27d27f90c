#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/native.hpp"

// Libraries the application object loads on the main thread, loaded ahead on a thread of their own
// while the daemon is checked: the font configuration and, for web views, the GL driver behind the shared context.
// A library loaded twice is loaded once, so the application finds them ready, or waits for a load
// already under way; nothing else about the start changes.

// Xlib's display, as Qt's X11 interface names it.
struct _XDisplay;

namespace app {

// Blocking: reads the font configuration and, when asked, loads the GL driver a display will use
// (only web views draw through GL).
void load_display_libraries(bool gl_driver);

// The same on a detached thread, which then lists every font for Qt's font database
// (`ui::list_fonts_ahead`) before any GL driver; a thread that cannot start only loses the head
// start.
void warm_display_libraries(bool gl_driver);

// Fills Qt's font database on a thread of its own while the first windows are made: Qt otherwise
// fills it for the first font a window asks for (reading every installed font's description), on
// the main thread before the first page can be laid out. Needs the application object; the
// handle joins the thread when it ends, so it must end before the application object does.
// Without an application object, or a thread, nothing is started.
[[nodiscard]] std::jthread fill_font_database_ahead();

// Connects to the session bus on a thread of its own while the first windows are made. A window's
// first show asks whether a screen reader listens, which connects to the bus on the main thread
// and waits for the connection's thread to start and the bus to answer (or, with no bus, for the
// attempt to fail), between the first frame and the map; it then finds the connection made, or
// waits only for the rest of it. Needs the application object; joined when the handle goes.
[[nodiscard]] std::jthread connect_session_bus_ahead();

// Asks the X server ahead, on the display `display` (Xlib's), what a first window's show would
// otherwise wait for on the main thread, each a round trip that Xlib then answers from what it
// keeps for the display: the atom a title outside Latin-1 is set with, and the cursor library's
// settings for the display (its render extension's version and formats), read when the window's
// arrow is set as it maps. Uses only libraries already loaded (Qt loads both with its X
// connection); without them, or elsewhere than Linux, it asks nothing. Blocking.
void warm_x_display(_XDisplay* display);

// The same for the application's own X display, on a thread of its own while the first windows
// are made; joined when the handle goes, so it must go before the application object does.
// Without an X display (another platform, offscreen) or a thread, nothing is started.
[[nodiscard]] std::jthread warm_x_display_ahead();

// The faces a first frame's text read glyph advances from, kept in the file `list` for the next
// start, one a line: the face's index in its file, a tab and the file's path. A list the same as
// the file's is left as it was; the file is owner-only, replaced whole by a rename.
void keep_first_faces(const std::filesystem::path& list);

// Opens the faces `list` names on a thread of its own from before the application object is
// made, for the first page's text to find open (`ui::open_faces_ahead`). A missing or damaged
// list opens nothing, or the faces before the damage; a face no text asks for is closed with the
// first frame (`ui::let_go_faces_ahead`).
[[nodiscard]] std::jthread open_first_faces_ahead(std::filesystem::path list);

// The questions the main thread asked fontconfig for its first frame's font engines (their
// rendering settings, fallback lists and patterns' substitutions), kept in the file `list` for the next start: each a
// line naming its kind, a line with its pattern's length in bytes, the pattern's text and a
// newline, up to kFirstFontMatchesBytes. A list the same as the file's is left as it was; the
// file is owner-only, replaced whole by a rename.
inline constexpr std::size_t kFirstFontMatchesBytes = 256 * 1024;
void keep_first_font_matches(const std::filesystem::path& list);

// Matches the questions `list` holds on a thread of its own, for the first frame's engines to
// find answered (`ui::match_fonts_ahead`). A missing or damaged list matches nothing, or the
// questions before the damage; the answers go with the first frame
// (`ui::let_go_font_matches_ahead`). Needs no application object; the handle joins the thread.
[[nodiscard]] std::jthread match_first_fonts_ahead(std::filesystem::path list);

// The pictures a first frame drew (a page's icons), kept in the file `list` for the next start:
// the SVG texts the shared picture cache holds drawn, the most recently used first, up to
// kFirstPicturesBytes of text. A list the same as `as_read`, the file's bytes read at this start,
// is left as it was (the same pictures as the last start's are the common start); a file that
// cannot be written is left as it was too. The file is owner-only, and replaced whole by a rename
// without waiting for the disk: a list lost in a crash costs the next start only its head start.
inline constexpr std::size_t kFirstPicturesBytes = 256 * 1024;
void keep_first_pictures(const std::filesystem::path& list, std::string_view as_read);

// The pictures of the editors the first window drew (`ui::editor_pictures().kept()`), kept in
// the file `list` for the next start's first frame to show until its editors are made: for each,
// its key, the hash of the page under it, its size ("WxH") and its pixels (4 bytes each), each a
// sized text as the other lists hold them, up to kFirstEditorsBytes. A list the same as the
// file's is left as it was; the file is owner-only, replaced whole by a rename.
inline constexpr std::size_t kFirstEditorsBytes = 4 * 1024 * 1024;
void keep_first_editors(const std::filesystem::path& list);

// The pictures `list` holds, up to its damage (a picture whose size and pixels disagree ends it);
// none for a missing list. Blocking (a few hundred kilobytes at most).
std::vector<ui::EditorPicture> read_first_editors(const std::filesystem::path& list);

// The drawing ahead of a list's pictures: its thread, and the list's bytes as it read them.
struct FirstPicturesAhead {
    // The list's bytes as read (empty for a missing list, or when no drawing started); waits for
    // the read, which the drawing does before it draws.
    std::string_view as_read() const;

    std::shared_future<std::string> read;
    // Declared last, so that it is joined before what it sets goes.
    std::jthread drawing;
};

// Draws the pictures `list` names into the shared picture cache on a thread of its own, while the
// first windows are made, so the first frame finds the icons it draws in the cache (a picture
// another start's page drew is drawn in vain). A missing or damaged list draws nothing, or the
// pictures before the damage. Needs the application object (a picture's text is laid out with
// its fonts); the thread is joined when the result goes, so it must go before that object does.
[[nodiscard]] FirstPicturesAhead draw_first_pictures_ahead(std::filesystem::path list);

}  // namespace app
