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
            ./usr/share/man/man1/kel-desktop.1.gz ./usr/share/doc/kel-desktop/copyright \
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
head -n 1 "$scratch/root/usr/share/doc/kel-desktop/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the Debian copyright format"
for binary in usr/bin/kel-desktop usr/lib/kel-desktop/kel-desktop-web.so \
              usr/lib/kel-desktop/kel-desktop-mic.so usr/lib/kel-desktop/kel-linux-x64; do
  missing=$(ldd "$scratch/root/$binary" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$binary links what the system lacks: $missing"
done
"$scratch/root/usr/bin/kel-desktop" --version >/dev/null || fail "the extracted program does not start"

lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
if grep -q '^E: ' "$scratch/lintian"; then
  cat "$scratch/lintian" >&2
  fail "lintian reports errors"
fi
echo "package: ok ($(grep -c '^W: ' "$scratch/lintian") lintian warnings)"
