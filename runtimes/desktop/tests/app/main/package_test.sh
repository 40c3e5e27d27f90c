#!/bin/sh
# Makes the Debian package from the build and checks it as apt and a user would meet it: its name,
# its control fields and the dependencies computed from the binaries, the files it holds, a manual
# page made from --help, a copyright file, lintian without an error, and the program, extracted,
# finding every library it links.
# usage: package_test.sh CMAKE BUILD_DIR; exits 77 (skipped) without the Debian tools.
set -eu
cmake=$1
build=$2
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package: $tool is not installed (scripts/install-deps.sh installs it); skipped"
    exit 77
  fi
done
fail() { echo "package: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$("$build/runtimes/desktop/bin/kel-desktop" --version | sed -n 's/^kel-desktop //p')
[ -n "$version" ] || fail "the program prints no version"
deb="$build/kel-desktop_${version}_amd64.deb"
rm -f "$deb"
"$cmake" --build "$build" --target package >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "the package target failed"; }
[ -f "$deb" ] || fail "no $(basename "$deb") was made"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kel-desktop ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
# From dpkg-shlibdeps (what the program, its libraries and the daemon's tool link) and from what
# the program runs or loads by name.
for needed in 'libc6 (>=' 'libqt6core6 (>=' 'libqt6webenginewidgets6 (>=' 'libqt6multimedia6 (>=' \
              'libssl3 (>=' 'libpocketsphinx3 (>=' nodejs libqt6webenginecore6-bin libcurl4 \
              librsvg2-2 libsecret-1-0 bubblewrap; do
  case ", $depends," in
    *", $needed"*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done

dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/files"
for file in ./usr/bin/kel-desktop ./usr/lib/kel-desktop/kel-desktop-web.so \
            ./usr/lib/kel-desktop/kel-desktop-mic.so ./usr/lib/kel-desktop/kel-linux-x64 \
            ./usr/share/kel-desktop/tinkets/my-kel-computer/.vop/app.vop \
            ./usr/share/kel-desktop/vop/index.mjs ./usr/share/applications/kel-desktop.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kel-desktop.svg \
            ./usr/share/icons/hicolor/symbolic/apps/kel-desktop-symbolic.svg \
            ./usr/share/man/man1/kel-desktop.1.gz ./usr/share/man/man1/kel-linux-x64.1.gz \
            ./usr/share/doc/kel-desktop/copyright \
            ./usr/share/doc/kel-desktop/changelog.gz; do
  grep -qxF "$file" "$scratch/files" || fail "the package lacks $file"
done
! grep -q 'showcase-dsl' "$scratch/files" || fail "the package holds the development showcase"

dpkg-deb -x "$deb" "$scratch/root"
# The manual page is the program's --help as roff.
man=$(gzip -dc "$scratch/root/usr/share/man/man1/kel-desktop.1.gz")
case "$man" in *'.TH KEL-DESKTOP "1"'*) ;; *) fail "kel-desktop.1 has no man header" ;; esac
for flag in vaultrin settings KEL_JS_RUNTIME; do
  printf '%s' "$man" | grep -q -- "$flag" || fail "kel-desktop.1 does not list $flag from --help"
done
for flag in 'showcase' 'vop\\-site'; do
  ! printf '%s' "$man" | grep -q -- "$flag" || fail "kel-desktop.1 offers $flag, which is not installed"
done
# A manual, not only the help: each page has the sections a reader looks for, and every KEL_*
# setting the program reads is explained in its ENVIRONMENT.
tool_man=$(gzip -dc "$scratch/root/usr/share/man/man1/kel-linux-x64.1.gz")
for section in NAME DESCRIPTION OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
  printf '%s' "$man" | grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" || fail "kel-desktop.1 has no $section"
  printf '%s' "$tool_man" | grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" || fail "kel-linux-x64.1 has no $section"
done
for command in 'service start' 'service stop' 'service status' serve 'channel connect'; do
  printf '%s' "$tool_man" | grep -q "$command" || fail "kel-linux-x64.1 does not describe $command"
done
for setting in KEL_PORT KEL_CHAT_PORT KEL_WEB_PORT KEL_JS_RUNTIME KEL_DESKTOP_SETTINGS \
               KEL_DESKTOP_FAKE_MIC KEL_DESKTOP_NO_DAEMON_AUTOSTART KEL_MAP_TILES_BASEMAP \
               KEL_DESKTOP_SITE_UNCONFINED; do
  printf '%s' "$man" | sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' | grep -q "$setting" ||
    fail "kel-desktop.1 does not explain $setting under ENVIRONMENT"
done
head -n 1 "$scratch/root/usr/share/doc/kel-desktop/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the Debian copyright format"
for binary in usr/bin/kel-desktop usr/lib/kel-desktop/kel-desktop-web.so \
              usr/lib/kel-desktop/kel-desktop-mic.so usr/lib/kel-desktop/kel-linux-x64; do
  missing=$(ldd "$scratch/root/$binary" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$binary links what the system lacks: $missing"
done
"$scratch/root/usr/bin/kel-desktop" --version >/dev/null || fail "the extracted program does not start"

# Removal stops the daemons started from the package's tool: its prerm, pointed at a copy of the
# tool, stops a daemon serving from that copy.
dpkg-deb -e "$deb" "$scratch/control"
grep -q 'ldconfig' "$scratch/control/postinst" "$scratch/control/postrm" &&
  fail "a maintainer script calls ldconfig for libraries the linker never looks up"
mkdir -p "$scratch/tool" "$scratch/daemon-home"
cp "$scratch/root/usr/lib/kel-desktop/kel-linux-x64" "$scratch/tool/kel-linux-x64"
sed "s|^tool=/usr/lib/kel-desktop/kel-linux-x64\$|tool=$scratch/tool/kel-linux-x64|" \
  "$scratch/control/prerm" >"$scratch/prerm"
grep -q "^tool=$scratch/tool/kel-linux-x64\$" "$scratch/prerm" || fail "prerm does not name the packaged tool"
HOME="$scratch/daemon-home" KEL_HOME= "$scratch/tool/kel-linux-x64" serve --port 0 \
  --home "$scratch/daemon-home/.kel" --no-web >"$scratch/daemon.log" 2>&1 &
daemon=$!
sleep 1
kill -0 "$daemon" 2>/dev/null || { cat "$scratch/daemon.log" >&2; fail "the copied tool's daemon did not start"; }
sh "$scratch/prerm" remove
# Reaped by this shell once gone; a daemon left running is still there after the tool's grace.
tries=0
while kill -0 "$daemon" 2>/dev/null && [ "$tries" -lt 150 ]; do sleep 0.1; tries=$((tries + 1)); done
! kill -0 "$daemon" 2>/dev/null || { kill -KILL "$daemon"; fail "prerm remove left the daemon serving"; }
said=$(sh "$scratch/control/postrm" remove)
case "$said" in *'~/.kel'*'~/.local/state/kel-desktop'*) ;; *) fail "postrm does not say where the data stays: $said" ;; esac

lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
if grep -q '^[EW]: ' "$scratch/lintian"; then
  cat "$scratch/lintian" >&2
  fail "lintian reports errors or warnings"
fi
echo "package: ok"
