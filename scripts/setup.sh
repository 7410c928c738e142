#!/usr/bin/env bash
# First command of the README: installs the dependencies, builds the library
# and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build/release
echo "Built: $(pwd)/build/release/libjni_marvostelquinar.so"
bash scripts/example.sh build/release
