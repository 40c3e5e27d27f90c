#!/usr/bin/env bash
# Fetches the yardstick flex engine's core (C++ sources of the 1.9.3 release, shipped in its npm
# package) into a build tree, for the side-by-side flex benchmark (bench/yoga/). Never run by the
# default build or the test run: only by whoever runs that benchmark.
#   bench/yoga/fetch-yoga.sh BUILD_DIR
# The sources land in BUILD_DIR/third_party/yoga-1.9.3/yoga/; configure BUILD_DIR again afterwards.
set -euo pipefail

build_dir=${1:?usage: bench/yoga/fetch-yoga.sh BUILD_DIR}
version=1.9.3
# The release's tarball, pinned: code built into a benchmark and run is checked first.
sha256=8c0d71fdf694b61ea355a4d018fd43af4605cb63abdee95f296017bd3d3e0c27
dest="$build_dir/third_party/yoga-$version"
if [[ -f "$dest/yoga/Yoga.cpp" ]]; then
  echo "yoga $version already in $dest"
  exit 0
fi
command -v npm >/dev/null || { echo "npm is needed to fetch the package" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "yoga-layout@$version" >/dev/null)
tarball="$work/yoga-layout-$version.tgz"
[[ -f "$tarball" ]] || { echo "npm pack gave no $tarball" >&2; exit 1; }
echo "$sha256  $tarball" | sha256sum --check --quiet - ||
  { echo "yoga-layout $version: the tarball is not the release pinned here" >&2; exit 1; }
# Only the core's sources are taken; nothing from the package is run.
tar -xzf "$tarball" -C "$work" package/sources/yoga
mkdir -p "$dest"
rm -rf "$dest/yoga"
cp -r "$work/package/sources/yoga" "$dest/yoga"
echo "yoga $version sources in $dest/yoga"
