#!/usr/bin/env bash
# Installs what is missing, builds (optimised, assertions on) and runs every test.
#   SANITIZE=address,undefined ./test.sh   builds and tests with those sanitizers.
#   JOBS=4 ./test.sh   builds and tests with 4 jobs (default: every core).
#   TESTS="tests/gpu/opencl tests/gpu/framework" ./test.sh   builds and runs those test folders only.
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

jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANTA_SANITIZE="$sanitize"
# Test folders, relative to the root; all of them when none are named.
read -r -a folders <<< "${TESTS:-}"
targets=()
for folder in "${folders[@]}"; do
    targets+=(--target "$folder/all")
done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
if [[ -n "$sanitize" ]]; then
    # The suppressions name third-party libraries only (see the files).
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp}"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1}"
fi
for folder in "${folders[@]:-.}"; do
    ctest --test-dir "$build/$folder" --output-on-failure --parallel "$jobs" --timeout 600
    # The device tests again with textures in images, the storage of devices with image
    # hardware (the CPU device keeps them in buffers).
    MVNT_TEXTURE_STORAGE=images ctest --test-dir "$build/$folder" --output-on-failure \
        --parallel "$jobs" --timeout 600 -L gpu
done
