#!/usr/bin/env bash
# Builds everything and runs every test (offscreen; no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DVARNICK_WERROR=$werror
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
