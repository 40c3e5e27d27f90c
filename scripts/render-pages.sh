#!/usr/bin/env bash
# Renders every page of every built-in app, in English and Chinese, with the offscreen renderer:
#   scripts/render-pages.sh OUT_DIR             writes OUT_DIR/{app}.{page}.{locale}.png and .txt
#   scripts/render-pages.sh --compare OLD NEW   lists the pictures that differ (exit 1 when any does)
# Used before and after a change to the toolkit, a renderer or a built-in app, so the pictures that
# moved can be looked at. The fonts are the tests' own, so two machines draw the same pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--compare" ]; then
  old=${2:?old folder}; new=${3:?new folder}
  status=0
  for f in "$old"/*.png "$new"/*.png; do
    name=$(basename "$f")
    [ -e "$old/$name" ] && [ -e "$new/$name" ] || { echo "only in one: $name"; status=1; continue; }
    [ "$f" = "$new/$name" ] && continue
    cmp -s "$old/$name" "$new/$name" || { echo "differs: $name"; status=1; }
  done
  exit $status
fi

out=${1:?usage: render-pages.sh OUT_DIR | --compare OLD NEW}
render=${KEL_RENDER:-$root/build/tools/kel-render/kel-render}
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
fonts=${KEL_RENDER_FONTS:-$root/build/test-fonts/fonts.conf}
[ -f "$fonts" ] || { echo "render-pages: no fonts configuration at $fonts (build first)" >&2; exit 2; }
export FONTCONFIG_FILE=$fonts
failed=0
for app_dir in "$root"/tinkets/*/; do
  app=$(basename "$app_dir")
  for page_file in "$app_dir".vop/pages/*.vop; do
    page=$(basename "$page_file" .vop)
    for locale in en zh; do
      base="$out/$app.$page.$locale"
      if ! "$render" "$app_dir.vop" --page "$page" --locale "$locale" --out "$base.png" >"$base.txt" 2>"$base.err"; then
        echo "render-pages: $app $page $locale failed: $(head -c 300 "$base.err")" >&2
        failed=1
      fi
    done
  done
done
exit $failed
