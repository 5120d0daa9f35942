#!/bin/sh
# Installs onnxruntime-node (the segmentation benchmark's yardstick, never part
# of the product) into the folder given, once. Exits non-zero with a message
# when npm is missing or the registry cannot be reached.
set -eu
dir=$1
version=1.31.1
if [ -f "$dir/node_modules/onnxruntime-node/package.json" ] &&
   grep -q "\"version\": \"$version\"" "$dir/node_modules/onnxruntime-node/package.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed" >&2
  exit 1
fi
mkdir -p "$dir"
cd "$dir"
# The package ships its processor binaries; its install script only fetches
# GPU ones, which the benchmark does not use.
npm install --ignore-scripts --no-audit --no-fund --loglevel=error "onnxruntime-node@$version" >&2
