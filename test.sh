#!/usr/bin/env bash
# Installs what is missing, builds (optimised, assertions on) and runs every test.
#   SANITIZE=address,undefined ./test.sh   builds and tests with those sanitizers.
#   JOBS=4 ./test.sh   builds and tests with 4 jobs (default: every core).
#   TESTS="tests/gpu/opencl tests/gpu/framework" ./test.sh   builds and runs those test folders only.
# Every pass runs even when an earlier one failed; the failed ones are listed at the end and the
# exit status is non-zero.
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
# The build-time tools (the cursor pictures) scale images on Qt's own thread pool, whose
# synchronisation a sanitizer cannot see in the uninstrumented library; only the tests report.
TSAN_OPTIONS="report_bugs=0" cmake --build "$build" --parallel "$jobs" "${targets[@]}"

failed=()
# pass NAME COMMAND...: runs the command and notes NAME when it fails.
pass() {
    local name="$1" start="$SECONDS"
    shift
    echo "=== test.sh: $name"
    local marker
    marker="$(mktemp)"
    if ! "$@"; then
        failed+=("$name")
        # The failed tests themselves, so that the end of a long log still names them.
        local test
        while read -r test; do
            failed+=("    $test")
        done < <(find "$build" -path '*/Testing/Temporary/LastTestsFailed.log' -newer "$marker" \
            -exec cat {} + 2>/dev/null)
    fi
    rm -f "$marker"
    echo "=== test.sh: $name: $((SECONDS - start)) s"
}

export QT_QPA_PLATFORM=offscreen
if [[ -n "$sanitize" ]]; then
    # The driver compiles kernels with its own LLVM, whose stack use does not fit AddressSanitizer's
    # alternate signal stack; and it unloads the kernel libraries it loaded, whose thread-local
    # blocks the leak check would then still walk if the sanitizer tracked them. The suppressions
    # name third-party libraries only (see the files).
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:use_sigaltstack=0:intercept_tls_get_addr=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp}"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1}"
fi

# The CPU device's instruction-set variants besides the host's own: the baseline every x86-64
# runs, and on a host with AVX-512 the AVX2 one most other machines run. The device tests run on
# each with the one build. The driver takes its kernel library by the suffix of the installed file
# (kernel-<target>-<suffix>.bc) and silently keeps the host's for a name it does not know, so
# the file is looked for first.
variants=("baseline x86-64:x86-64:sse2")
if grep -qw avx512f /proc/cpuinfo; then
    variants+=("AVX2:haswell:avx2")
fi
# variant_tests CPU LIBRARY CTEST...: the device tests on that variant.
variant_tests() {
    local cpu="$1" library="$2"
    shift 2
    if ! compgen -G "/usr/share/pocl/kernel-*-$library.bc" >/dev/null; then
        echo "test.sh: the driver has no kernel library $library (/usr/share/pocl)" >&2
        return 1
    fi
    POCL_LLVM_CPU_NAME="$cpu" POCL_KERNELLIB_NAME="$library" "$@" -L gpu
}

for folder in "${folders[@]:-.}"; do
    tests=(ctest --test-dir "$build/$folder" --output-on-failure --parallel "$jobs" --timeout 600)
    pass "tests in $folder" "${tests[@]}"
    # Textures in images, the storage of devices with image hardware (the CPU device keeps them
    # in buffers).
    pass "device tests in $folder, textures in images" \
        env MVNT_TEXTURE_STORAGE=images "${tests[@]}" -L gpu
    for variant in "${variants[@]}"; do
        IFS=: read -r name cpu library <<< "$variant"
        pass "device tests in $folder, $name variant" variant_tests "$cpu" "$library" "${tests[@]}"
    done
done

# The product as a packager builds it, assertions off (NDEBUG): compiled only, in a folder of its
# own, after the tests; at -O0, which compiles fastest and sees the same code. The tests hold no
# assertions of their own, so only the product, its tools and benchmarks differ and are built.
ndebug_build() {
    cmake -S "$root" -B "$root/build-ndebug" -G Ninja -DCMAKE_BUILD_TYPE= -DMORVANTA_TESTS=OFF \
        -DCMAKE_C_FLAGS="-O0 -DNDEBUG" -DCMAKE_CXX_FLAGS="-O0 -DNDEBUG" >/dev/null &&
        cmake --build "$root/build-ndebug" --parallel "$jobs"
}
if [[ -z "$sanitize" && -z "${TESTS:-}" ]]; then
    pass "NDEBUG build" ndebug_build
fi

if ((${#failed[@]})); then
    echo "test.sh: failed:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "test.sh: every pass passed"
