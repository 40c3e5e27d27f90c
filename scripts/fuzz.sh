#!/usr/bin/env bash
# Builds the libFuzzer target for the page JSON readers and the expression language, then runs it.
# Not part of the CMake build or CI: run by hand.
#   scripts/fuzz.sh [seconds]      (default 180)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}

"$root/scripts/install-deps.sh" --fuzz >/dev/null

out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/obj"
# clang does not yet announce the concepts level the standard library asks before it offers
# std::expected, though clang 16 implements what that library needs.
flags=(-std=c++2b -O1 -g -Wno-macro-redefined -D__cpp_concepts=202002L
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I "$root/runtimes/desktop/src")
objs=()
for src in "$root"/runtimes/desktop/src/vop_engine/core/*.cpp "$root/fuzz/json_reader_fuzz.cpp"; do
  obj="$out/obj/$(basename "$src" .cpp).o"
  clang++-16 "${flags[@]}" -c "$src" -o "$obj"
  objs+=("$obj")
done
clang++-16 -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/json_reader_fuzz"

cd "$out"
exec ./json_reader_fuzz corpus "$root/fuzz/seeds" -dict="$root/fuzz/json.dict" \
  -max_len=4096 -max_total_time="$seconds" -print_final_stats=1
