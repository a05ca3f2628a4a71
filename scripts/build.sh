#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides). Extra arguments go
# to CMake's configure step. BUILD_TARGETS (targets separated by blanks)
# builds those alone instead of everything.
#
# Compiles through ccache when it is installed, unless a compiler launcher
# was chosen already (CMAKE_<LANG>_COMPILER_LAUNCHER in the environment, an
# argument or the build folder's cache). Paths are hashed relative to the
# checkout, so every clone of it shares the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build_dir/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
launcher=()
if command -v ccache >/dev/null 2>&1 &&
  [ -z "${CMAKE_C_COMPILER_LAUNCHER+set}${CMAKE_CXX_COMPILER_LAUNCHER+set}" ] &&
  [[ " $* " != *_COMPILER_LAUNCHER* ]] &&
  ! grep -qs '^CMAKE_[A-Z]*_COMPILER_LAUNCHER' "$build_dir/CMakeCache.txt"; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$build_dir" "${generator[@]}" "${launcher[@]}" "$@" >/dev/null
targets=()
if [ -n "${BUILD_TARGETS:-}" ]; then
  read -ra names <<<"$BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
