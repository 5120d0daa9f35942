#!/usr/bin/env bash
# The Windows virtual camera library: cross-builds OmviaCamera.dll and its test
# programs with mingw-w64 and runs them under Wine in a fresh prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OMVIA_WINDOWS_BUILD_DIR:-${OMVIA_BUILD_DIR:-$root/build}-windows}
wine_loader=/usr/lib/wine/wine64

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" \
  -DOMVIA_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One warm wine server for every test program; always stopped at the end.
wineserver -p
trap 'wineserver -k || true' EXIT
"$wine_loader" wineboot --init

ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600
