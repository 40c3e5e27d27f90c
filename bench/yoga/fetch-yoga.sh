#!/usr/bin/env bash
# Fetches the yardstick flex engine's core (C++ sources of the 1.9.3 release, shipped in its npm
# package) into a build tree, for the side-by-side flex benchmark (bench/yoga/). Never run by the
# default build or the test run: only by whoever runs that benchmark.
#   bench/yoga/fetch-yoga.sh BUILD_DIR
# The sources land in BUILD_DIR/third_party/yoga-1.9.3/yoga/; configure BUILD_DIR again afterwards.
set -euo pipefail

build_dir=${1:?usage: bench/yoga/fetch-yoga.sh BUILD_DIR}
version=1.9.3
dest="$build_dir/third_party/yoga-$version"
if [[ -f "$dest/yoga/Yoga.cpp" ]]; then
  echo "yoga $version already in $dest"
  exit 0
fi
command -v npm >/dev/null || { echo "npm is needed to fetch the package" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# npm checks the tarball against the registry's integrity record.
(cd "$work" && npm pack --silent "yoga-layout@$version" >/dev/null)
tarball="$work/yoga-layout-$version.tgz"
[[ -f "$tarball" ]] || { echo "npm pack gave no $tarball" >&2; exit 1; }
# Only the core's sources are taken; nothing from the package is run.
tar -xzf "$tarball" -C "$work" package/sources/yoga
mkdir -p "$dest"
rm -rf "$dest/yoga"
cp -r "$work/package/sources/yoga" "$dest/yoga"
echo "yoga $version sources in $dest/yoga"
