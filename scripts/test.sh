#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the native build with ctest,
# then every extra suite in .ci/suites/ (the Windows cross build, for example).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMVIA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DOMVIA_BUILD_TESTS=ON -DOMVIA_BUILD_BENCH=ON
for service in "$root"/.ci/services/*.sh; do
  [[ -e "$service" ]] && bash "$service"
done
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900
for suite in "$root"/.ci/suites/*.sh; do
  [[ -e "$suite" ]] && bash "$suite"
done
