#!/usr/bin/env bash
# example.sh [build-dir]: runs the example program against a built tree:
# an English model, noisy taps, a gesture, a learned word and a prediction.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# shellcheck disable=SC1091
source "$build/java/example.env"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$JAVA" -Xcheck:jni -Djava.library.path="$LIBDIR" -cp "$CLASSES" \
  com.vornix.android.keyboard.decoder.Example "$MODEL" "$scratch"
