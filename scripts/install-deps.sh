#!/usr/bin/env bash
# Installs what the build, the tests and the running program need. Idempotent: a second run only
# checks, so it takes seconds.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Qt and the UI stack
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev qt6-image-formats-plugins
  libgl-dev libxkbcommon-dev libxcb1-dev libfontconfig-dev libfreetype-dev
  # the frame-timing tool sends its clicks and wheel notches through XTest
  libxcb-xtest0-dev
  # a window's first frame reaches the X server through shared memory
  libxcb-shm0-dev
  # libraries
  librsvg2-dev libcairo2-dev libcurl4-openssl-dev libmd4c-dev libmd4c-html0-dev libqrencode-dev libheif-dev
  # SHA-256 and HMAC: libgcrypt, which the desktop session libraries already load into the program
  libgcrypt20-dev
  # flowchart layout (dot through libgvc)
  libgraphviz-dev
  libhowardhinnant-date-dev tzdata libicu-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev
  # the peer the page-tree read benchmark is measured against
  rapidjson-dev
  # kept sessions go to the Secret Service through libsecret
  libsecret-1-dev
  # the WAV-file microphone
  libsndfile1-dev
  # band-limited resampling of microphone audio to the 16 kHz speech rate
  libsoxr-dev
  # the development daemon's speech recognizer and its US English model; espeak-ng speaks the
  # dictation tests' phrases
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us espeak-ng
  # platform layers and tools the program runs
  procps bubblewrap
  # the desktop entry test checks the installed entry
  desktop-file-utils
  # the Debian package: dependencies from the binaries, the man page from --help, and its check
  dpkg-dev help2man lintian
  # window and layout tests (trayer hosts the tray icon under Xvfb)
  xvfb xauth xdotool trayer chromium
  # kept-session tests run a private Secret Service on a private D-Bus session
  dbus-daemon gnome-keyring
  # microphone tests run against a private sound server
  pulseaudio
  # the accessibility test reads the windows over a private D-Bus session, as a screen reader does
  dbus at-spi2-core python3-pyatspi
  # the architecture document's check
  python3
  # fonts (the tests see only these, through their own fontconfig file)
  fonts-dejavu fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  # the extra fonts of a contributor's desktop, which the desktop-fonts run of the font-dependent
  # suites prefers, so a test reading the machine's fonts fails everywhere
  fonts-noto-mono fonts-liberation2 fonts-droid-fallback
)

# The fuzz build (scripts/fuzz.sh) needs a clang new enough for the C++23 library in use; it
# asks for it with --fuzz, so the everyday install stays as it is.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node: any working node will do (the machine may carry one from another source).
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# bun: the build bundles the compiler module with it, and a checkout's compiles run under it (on PATH).
if [ ! -x /usr/local/bin/bun ]; then
  echo "install-deps: installing bun"
  prefix=/usr/local/lib/kel-bun
  "${sudo_cmd[@]}" mkdir -p "$prefix"
  "${sudo_cmd[@]}" npm install --silent --no-audit --no-fund --prefix "$prefix" @oven/bun-linux-x64
  bin=$(find "$prefix/node_modules/@oven/bun-linux-x64" -type f -name bun | head -n 1)
  [ -n "$bin" ] || { echo "install-deps: bun binary not found in the npm package" >&2; exit 1; }
  "${sudo_cmd[@]}" chmod +x "$bin"
  "${sudo_cmd[@]}" ln -sf "$bin" /usr/local/bin/bun
fi

# The site compiler's pinned parsers, which the build bundles into the program: without them it
# cannot build, so a failed install stops here. A lockfile newer than the install installs again;
# packages already in npm's cache install without the network.
site_compile=$(cd "$(dirname "$0")/../runtimes/desktop/src/runtime/site_compile" && pwd)
if [ ! "$site_compile/node_modules/.package-lock.json" -nt "$site_compile/package-lock.json" ]; then
  echo "install-deps: installing the site compiler's packages"
  npm ci --silent --no-audit --no-fund --ignore-scripts --prefer-offline --prefix "$site_compile" || {
    echo "install-deps: the site compiler's packages did not install (is the npm registry reachable?)" >&2
    exit 1
  }
fi

# The coastline generator's pinned packages. Only its check needs them (the module is committed and
# the check skips without them), so a failed download warns rather than stopping the install.
coastline=$(cd "$(dirname "$0")/coastline" && pwd)
if [ ! -f "$coastline/node_modules/world-atlas/package.json" ]; then
  echo "install-deps: installing the coastline generator's packages"
  npm ci --silent --no-audit --no-fund --ignore-scripts --prefix "$coastline" ||
    echo "install-deps: the coastline generator's packages did not install; its check will skip" >&2
fi
