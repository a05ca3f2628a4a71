#!/usr/bin/env bash
# Builds the programs and the Debian package varnick_<version>_amd64.deb in
# the build folder (BUILD_DIR overrides build/), and prints its path. Extra
# arguments go to CMake's configure step, as with scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
BUILD_TARGETS="varnick varnick-admin varnick-receiver-sim varnick_packaging_files" BUILD_DIR=$build_dir \
  scripts/build.sh "$@"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls -t "$build_dir"/varnick_*_*.deb | head -n 1
