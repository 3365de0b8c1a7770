#!/usr/bin/env bash
# Starts the editor as the photo manager does, on a generated photo (1500 x 1000 unless -s) under Qt's
# offscreen platform; each start opens the photo, renders the view and P preset previews, then
# closes its window (MORVANTA_QUIT_AFTER_PREVIEWS, desk/start_probe.h). It prints:
#   cold start    one start over an empty data root, HOME, GPU program cache and driver cache:
#                 exec to the first view texels
#   warm start    W more starts over that root: exec to the first view texels, median and range
#   film look     with -f, W more starts after the editor's last state is set to the default film
#                 (one start first, unmeasured, fills the film's caches); a new edit has none
#   start loop    N starts over that root: deaths by abort, by another signal, starts that hung
#                 or failed, and the driver's assertion lines
#   first render  bench_process_render over that root (whole film look, every effect): its
#                 first render against the re-render in one process
#   bench/startup_bench.sh [-n N] [-w W] [-p P] [-s WIDTHxHEIGHT] [-r ROOT] [-f] [-g S] [-j] [BUILD]
#   (defaults 20, 5, 3, 1500x1000)
# -j starts on an 8-bit JPEG, as a camera writes it, instead of a 16-bit TIFF.
# -g waits S seconds before each warm start, as a photographer does between photos: on a VM whose
# balloon reports free pages, memory freed two seconds before is back with the hypervisor, and
# starts made back to back find the last one's pages still there.
# -r keeps the data root in ROOT, for the next run: the cold start is measured only over an empty
# one. Without it the root is temporary. With -f the film look stays in ROOT's last state, and the
# start loop runs on it. POCL_MAX_PTHREAD_COUNT defaults to 4.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

starts=20
warm=5
previews=3
size=1500x1000
data=""
film=0
gap=0
photo=photo.tif
while [[ $# -gt 0 ]]; do
    case "$1" in
    -n) starts="$2"; shift 2 ;;
    -w) warm="$2"; shift 2 ;;
    -p) previews="$2"; shift 2 ;;
    -s) size="$2"; shift 2 ;;
    -r) data="$(realpath -- "$2")"; shift 2 ;;
    -f) film=1; shift ;;
    -j) photo=photo.jpg; shift ;;
    -g) gap="$2"; shift 2 ;;
    *) break ;;
    esac
done
build="$(realpath -- "${1:-$root/build}")"
desk="$build/desk/MorvantaDesk"
for program in "$desk" "$build/bench/bench_render" "$build/bench/bench_process_render"; do
    [[ -x "$program" ]] || { echo "no $program: build it first" >&2; exit 2; }
done
export POCL_MAX_PTHREAD_COUNT="${POCL_MAX_PTHREAD_COUNT:-4}"

work="$(mktemp -d "${TMPDIR:-/tmp}/startup-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
[[ -n "$data" ]] || data="$work/root"
# An empty root is a cold start.
cold=0
[[ -n "$(ls -A "$data" 2> /dev/null)" ]] || cold=1
mkdir -p "$data/driver" "$work/home"
width="${size%x*}"
height="${size#*x}"
if [[ "$photo" == *.jpg ]]; then
    "$build/bench/bench_render" write-jpeg "$work/$photo" "$width" "$height" || exit 2
else
    "$build/bench/bench_render" write-tiff "$work/$photo" "$width" "$height" || exit 2
fi

# One start; prints "<status> <ms from exec to the first view texels, or -1>".
start() { # start LOG TIMEOUT_S
    local log="$1" began texels
    began="$(date +%s%N)"
    HOME="$work/home" MORVANTA_USER_LOCAL="$data" POCL_CACHE_DIR="$data/driver" \
        MORVANTA_PROFILES_ROOT="$build/demo-data" QT_QPA_PLATFORM=offscreen \
        MORVANTA_QUIT_AFTER_PREVIEWS="$previews" \
        timeout -k 10 "$2" "$desk" "$work/$photo" > /dev/null 2> "$log"
    local status=$?
    texels="$(awk '/^first view texels at/ { print $5; exit }' "$log")"
    if [[ -n "$texels" ]]; then
        echo "$status $(((texels - began) / 1000000))"
    else
        echo "$status -1"
    fi
}

# Median, smallest and largest of the arguments.
spread() {
    (($# > 0)) || { echo "none"; return; }
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %d ms (%d..%d, %d starts)\n", m, v[1], v[NR], NR }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), POCL_MAX_PTHREAD_COUNT=$POCL_MAX_PTHREAD_COUNT"
if [[ "$cold" == 1 ]]; then
    read -r status ms < <(start "$work/cold.log" 3600)
    echo "cold start (status $status): first view texels after $ms ms"
fi

# W starts; prints their spread.
warm_starts() {
    local times=() status ms i
    for ((i = 0; i < warm; ++i)); do
        sleep "$gap"
        read -r status ms < <(start "$work/warm.log" 300)
        [[ "$status" == 0 && "$ms" -ge 0 ]] && times+=("$ms")
    done
    spread "${times[@]}"
}

((warm == 0)) || echo "warm start to the first view texels: $(warm_starts)"
if [[ "$film" == 1 ]]; then
    "$build/bench/bench_process_render" write-film-look "$data" > /dev/null || exit 2
    start "$work/warm.log" 300 > /dev/null
    ((warm == 0)) || echo "warm start with the default film look: $(warm_starts)"
fi

aborts=0
signals=0
hangs=0
failures=0
assertions=0
for ((i = 1; i <= starts; ++i)); do
    read -r status ms < <(start "$work/loop.log" 300)
    assertions=$((assertions + $(grep -c "Assertion" "$work/loop.log")))
    case "$status" in
    0) ;;
    134) aborts=$((aborts + 1)) ;;
    124 | 137) hangs=$((hangs + 1)) ;;
    *)
        if ((status > 128)); then
            signals=$((signals + 1))
        else
            failures=$((failures + 1))
        fi
        ;;
    esac
    if [[ "$status" != 0 ]]; then
        echo "  start $i: status $status after $ms ms to the view; its last words:"
        tail -n 3 "$work/loop.log" | sed 's/^/    /'
    fi
done
echo "start loop: $starts starts, $aborts aborted, $signals died of another signal, $hangs hung," \
    "$failures failed; driver assertions printed: $assertions"

"$build/bench/bench_process_render" "$data" "$width" "$height" every warm-up |
    grep -E "render|GPU program" | sed 's/^/first render (bench_process_render): /'
[[ "$aborts" == 0 && "$signals" == 0 && "$hangs" == 0 && "$failures" == 0 ]]
