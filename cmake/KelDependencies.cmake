# Every outside library, found once here so module CMake files only link targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(date REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui DBus Widgets WebEngineWidgets Quick QuickWidgets Multimedia Test)

pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Glyph advances, at a variable face's coordinates, come from the FreeType Qt draws with.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Flowcharts are laid out by Graphviz's dot.
pkg_check_modules(GVC REQUIRED IMPORTED_TARGET libgvc)
# Kept sessions go to the Secret Service.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The start-up benchmark watches windows and reads pixels on its own X connection.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# A window's first frame is handed to the X server in memory the two share.
pkg_check_modules(XCB_SHM REQUIRED IMPORTED_TARGET xcb-shm)

# Debian builds cpp-httplib as a shared library whose classes depend on the TLS and compression
# switches it was built with: code that includes its header must compile with the same switches, which
# its pkg-config file carries, or its objects disagree with the library on the classes' layout.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)

include(GoogleTest)
