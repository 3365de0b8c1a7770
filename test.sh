#!/usr/bin/env bash
# Installs what is missing, builds (optimised, assertions on) and runs every test.
#   SANITIZE=address,undefined ./test.sh   builds and tests with those sanitizers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"

sanitize="${SANITIZE:-}"
build="$root/build"
[[ -n "$sanitize" ]] && build="$root/build-${sanitize//,/-}"

# One cache for every clone on this machine: paths inside the tree are hashed relative to it.
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_NOHASHDIR=1

jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANTA_SANITIZE="$sanitize"
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
if [[ -n "$sanitize" ]]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
# The device tests again with textures in images, the storage of devices with image hardware
# (the CPU device keeps them in buffers).
MVNT_TEXTURE_STORAGE=images ctest --test-dir "$build" --output-on-failure --parallel "$jobs" \
    --timeout 600 -L gpu
