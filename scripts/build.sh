#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); arguments go to cmake's
# configure step. BUILD_TARGETS names targets to build instead of all.
# The code is optimised as released, with line tables only for debug
# information: stack traces still give file and line, and compiling and
# linking take far less time than with full debug information. Give
# -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=... (and the C twin) to have more.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Ninja, when installed, for a new build directory: it starts fewer processes
# than make to bring the tree up to date. A directory keeps its generator.
gen=()
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
  gen=(-G Ninja)
fi
cmake "${gen[@]}" -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$jobs" "${targets[@]}"
