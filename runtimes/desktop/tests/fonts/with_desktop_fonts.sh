#!/bin/sh
# with_desktop_fonts.sh CONF ROOT -- COMMAND [ARGS...]
# Runs COMMAND with fontconfig reading CONF, the contributor's desktop of desktop-fonts.conf.in, once
# the extra fonts it prefers are found under ROOT (/ once scripts/install-deps.sh installed them).
# Without them the test is skipped (exit 77), not failed: a checkout older than the install script
# that installs them still runs the rest of its suite.
conf=$1 root=$2
shift 2
[ "${1:-}" = "--" ] && shift
missing=
for font in truetype/noto/NotoSansMono-Regular.ttf truetype/liberation2/LiberationSans-Regular.ttf \
    truetype/droid/DroidSansFallbackFull.ttf; do
  [ -f "${root%/}/usr/share/fonts/$font" ] || missing="$missing ${root%/}/usr/share/fonts/$font"
done
if [ -n "$missing" ]; then
  echo "skipped: the desktop-fonts check needs fonts-noto-mono, fonts-liberation2 and fonts-droid-fallback" \
    "(scripts/install-deps.sh installs them); missing:$missing"
  exit 77
fi
FONTCONFIG_FILE=$conf exec "$@"
