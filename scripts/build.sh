#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures and builds one tree.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
jobs=$(nproc)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DCMAKE_C_FLAGS_RELEASE=-O2 "$@" >/dev/null
cmake --build "$dir" -j"$jobs"
