#!/bin/sh
# Installs the build into a fresh prefix and checks what a desktop finds there: the program, its web
# views' and microphone's libraries and the daemon's tool in its own library folder, the built-in
# apps, their compiled records and the compiler module in its data folder, a desktop entry
# desktop-file-validate passes without a word, and the icons the entry and the tray name, as SVGs
# in the hicolor theme.
# usage: install_tree_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install tree: $*" >&2; exit 1; }

[ -x "$prefix/bin/kel-desktop" ] || fail "bin/kel-desktop missing or not executable"
libs="$prefix/lib/kel-desktop"
data="$prefix/share/kel-desktop"
# Only the program is on PATH's folder: its parts are private to it.
extra=$(ls "$prefix/bin" | grep -vx kel-desktop || true)
[ -z "$extra" ] || fail "bin/ holds more than the program: $extra"
[ -x "$libs/kel-linux-x64" ] || fail "lib/kel-desktop/kel-linux-x64 (the daemon's tool) missing"
for app in my-kel-computer kel-photos vaultrin instances; do
  [ -f "$data/tinkets/$app/.vop/app.vop" ] || [ -f "$data/tinkets/$app/.vop/app.json" ] ||
    fail "the built-in app $app is not installed"
done
[ ! -e "$data/tinkets/showcase-dsl" ] || fail "the development showcase is installed"
[ -f "$data/vop/index.mjs" ] || fail "share/kel-desktop/vop/index.mjs (the compiler module) missing"
# The built-in apps come compiled for the installed module, one record each; the records for the
# checkout's TypeScript sources stay in the build tree.
records=$(ls "$data/compiled" 2>/dev/null | grep -c '^[0-9a-f]\{64\}\.json$' || true)
[ "$records" -eq 4 ] || fail "share/kel-desktop/compiled holds $records app records, not 4"
[ ! -e "$data/compiled/source" ] || fail "the records for the compiler's sources are installed"
# Web views come from their library, which the program loads; the program links no web engine.
[ -f "$libs/kel-desktop-web.so" ] || fail "lib/kel-desktop/kel-desktop-web.so missing"
linked=$(readelf -d "$prefix/bin/kel-desktop" | grep -E 'NEEDED.*(WebEngine|Quick|Qml)' || true)
[ -z "$linked" ] || fail "the program links the web engine: $linked"
readelf -d "$libs/kel-desktop-web.so" | grep -q 'NEEDED.*libQt6WebEngineWidgets' ||
  fail "kel-desktop-web.so does not link the web engine"
# The microphone's sound stack, the same way.
[ -f "$libs/kel-desktop-mic.so" ] || fail "lib/kel-desktop/kel-desktop-mic.so missing"
linked=$(readelf -d "$prefix/bin/kel-desktop" | grep -E 'NEEDED.*(Multimedia|sndfile|gvc|cgraph)' || true)
[ -z "$linked" ] || fail "the program links what it loads on first use: $linked"
readelf -d "$libs/kel-desktop-mic.so" | grep -q 'NEEDED.*libQt6Multimedia' ||
  fail "kel-desktop-mic.so does not link Qt Multimedia"
entry="$prefix/share/applications/kel-desktop.desktop"
[ -f "$entry" ] || fail "share/applications/kel-desktop.desktop missing"
said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed: $said"
[ -z "$said" ] || fail "desktop-file-validate warns: $said"

# The entry starts the installed program and names the installed icon.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not the installed program"
icon=$(sed -n 's/^Icon=//p' "$entry")
for svg in "scalable/apps/$icon.svg" "symbolic/apps/$icon-symbolic.svg"; do
  file="$prefix/share/icons/hicolor/$svg"
  [ -f "$file" ] || fail "icon $svg missing"
  grep -q '<svg' "$file" || fail "icon $svg is not an SVG"
done
"$prefix/bin/kel-desktop" --version >/dev/null || fail "the installed program does not start"
# What is not installed is not offered: the showcase and the site compiler stay in the checkout,
# so the installed help leaves their flags out and each flag says why instead of opening a window
# with a load error.
help=$(HOME="$prefix" "$prefix/bin/kel-desktop" --help)
case "$help" in *--kel-photos*) ;; *) fail "the installed --help lists no window flags" ;; esac
for flag in --showcase-dsl --vop-site; do
  case "$help" in *"$flag"*) fail "the installed --help offers $flag, which is not installed" ;; esac
  status=0
  said=$(HOME="$prefix" QT_QPA_PLATFORM=offscreen "$prefix/bin/kel-desktop" "$flag" "$prefix" 2>&1) ||
    status=$?
  [ "$status" -eq 2 ] || fail "$flag in the installed copy exits $status, not 2: $said"
  case "$said" in *"not installed"*) ;; *) fail "$flag does not say what is not installed: $said" ;; esac
done
echo "install tree: ok"
