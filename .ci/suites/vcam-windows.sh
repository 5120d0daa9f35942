#!/usr/bin/env bash
# The Windows cross build: OmviaCamera.dll, the Windows platform files that need
# no Qt, and their test programs, built with mingw-w64 and run under Wine in a
# fresh prefix. A build without tests must configure and build too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OMVIA_WINDOWS_BUILD_DIR:-${OMVIA_BUILD_DIR:-$root/build}-windows}
wine_loader=/usr/lib/wine/wine64

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" \
  -DOMVIA_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

cmake -S "$root" -B "$build-no-tests" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMVIA_BUILD_TESTS=OFF -DOMVIA_BUILD_BENCH=OFF
cmake --build "$build-no-tests" --parallel "$(nproc)"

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

# Bringing the first receiver's window to the front needs a display driver,
# which Wine only has with an X server: that test runs again under Xvfb in a
# prefix of its own, whose wine server starts with the display (under ctest,
# without a display, it is skipped; here a missing display fails it).
if command -v xvfb-run >/dev/null; then
  display_prefix="$build/wineprefix-display"
  rm -rf "$display_prefix"
  mkdir -p "$display_prefix"
  (cd "$build/bin" && WINEPREFIX="$display_prefix" OMVIA_WINDOWS_DISPLAY=1 xvfb-run -a sh -c \
    '"$0" wineboot --init >/dev/null 2>&1; status=0; "$0" windows_platform_test.exe --gtest_filter="ActivateWindow.*" || status=$?; wineserver -k || true; exit $status' \
    "$wine_loader")
else
  echo "xvfb-run missing: window activation under Wine not tested" >&2
fi
