#!/usr/bin/env bash
# Fuzzes the readers with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in
# its own build folder (build-fuzz), all the given targets at once for the given time.
#   scripts/fuzz.sh [seconds (60)] [target ...]    (no target: every one)
# Targets: state_json preset_lists profile_record_json profile_record_msgpack profile_database
# image_loader lut_payload preset_file settings_file.
# An input that breaks a reader is saved to fuzz/crashes/<target>/: commit it with the fix, and
# ./test.sh replays it from then on. New coverage goes to build-fuzz/fuzz/corpus/<target>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(state_json preset_lists profile_record_json profile_record_msgpack profile_database
             image_loader lut_payload preset_file settings_file)
fi

# Only this script needs clang: clang-15 brings libFuzzer and the sanitizer run-times.
"$root/scripts/install-deps.sh"
if ! command -v clang++-15 >/dev/null; then
    sudo_cmd=()
    [[ "$(id -u)" -ne 0 ]] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends clang-15
fi

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_NOHASHDIR=1

build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-15 -DCMAKE_CXX_COMPILER=clang++-15 \
    -DMORVANTA_FUZZ=ON -DMORVANTA_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}" \
    --target fuzz_seed_files "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
pids=()
for target in "${targets[@]}"; do
    corpus="$build/fuzz/corpus/$target"
    crashes="$root/fuzz/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    # A single input may take 10 s at most: longer is a hang worth keeping.
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "$build/fuzz/data/seeds/$target" \
        >"$build/fuzz/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
        status=1
        echo "fuzz: ${targets[$i]} found something, see $build/fuzz/${targets[$i]}.log"
    fi
done
for target in "${targets[@]}"; do
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz/$target.log" |
        grep -o '[0-9]*$' || echo "?")"
    echo "fuzz: $target: $runs executions in ${seconds} s"
done
# The crash folders stay only where something was found.
[[ -d "$root/fuzz/crashes" ]] && find "$root/fuzz/crashes" -type d -empty -delete
exit "$status"
