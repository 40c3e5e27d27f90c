#!/usr/bin/env bash
# Builds one libFuzzer target of fuzz/ with clang (ASan and UBSan) and runs it on its seeds.
# Not part of CI, which replays the seeds and kept crash inputs in the sanitizer build: run by hand.
#   scripts/fuzz.sh TARGET [seconds] [more libFuzzer options]   (default 180 seconds)
#   scripts/fuzz.sh --list
# A crash input lands in build-fuzz/artifacts/TARGET/; once the fault is mended, keep it in
# fuzz/crashes/TARGET/ so that CI replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

targets=$(sed -n 's/^kel_fuzz_target(\([a-z_0-9]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
if [ "${1:-}" = "--list" ] || [ -z "${1:-}" ]; then
  echo "$targets"
  exit 0
fi
target=$1
seconds=${2:-180}
shift 2 || shift
if ! grep -qx "$target" <<<"$targets"; then
  echo "fuzz.sh: no target $target (scripts/fuzz.sh --list)" >&2
  exit 2
fi

"$root/scripts/install-deps.sh" --fuzz >/dev/null

out="$root/build-fuzz"
if [ ! -f "$out/build.ninja" ]; then
  # clang does not yet announce the concepts level the standard library asks before it offers
  # std::expected, though clang 16 implements what that library needs.
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_CXX_FLAGS="-Wno-macro-redefined -D__cpp_concepts=202002L" \
    -DKEL_SANITIZE=address,undefined -DKEL_SANITIZER_SUITES=ON -DKEL_FUZZ_ENGINE=libfuzzer >/dev/null
fi
cmake --build "$out" -j "${KEL_FUZZ_JOBS:-3}" --target "${target}_fuzz"

case "$target" in
  markdown_blocks) dict=markdown.dict ;;
  tex_parser) dict=tex.dict ;;
  svg_raster) dict=svg.dict ;;
  upload_multipart|daemon_request) dict=http.dict ;;
  url_allow) dict= ;;
  *) dict=json.dict ;;
esac
dict_option=()
if [ -n "$dict" ]; then dict_option=(-dict="$root/fuzz/$dict"); fi

# librsvg reaches fontconfig, whose caches live as long as the process.
if [ "$target" = svg_raster ]; then export LSAN_OPTIONS="suppressions=$root/fuzz/fontconfig.supp"; fi

mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
cd "$out"
exec "./fuzz/${target}_fuzz" "corpus/$target" "$root/fuzz/seeds/$target" "${dict_option[@]}" \
  -artifact_prefix="$out/artifacts/$target/" -max_len=8192 -max_total_time="$seconds" \
  -print_final_stats=1 "$@"
