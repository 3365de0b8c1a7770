#!/usr/bin/env bash
# Times the full film chain (bench_render full: every effect on, full frame) against darktable's
# CPU pipeline with a comparable chain (lut3d, sigmoid, bloom, grain, vignette:
# bench/darktable_chain.xmp) on one generated 6000 x 4000 16-bit TIFF, interleaved N times, and
# prints each side's median and spread and the ratio ours / darktable: the median of the ratios of
# the runs made side by side, with their smallest and largest. Two ratios: the pipelines alone
# (darktable's "pixel pipeline processing" against our chain's second render in one process)
# and the whole processes with one render each (start, read, render, write a JPEG, exit). Each
# side keeps its own data (darktable's configuration, our data root) from one run to the next,
# as a user's stays from one photo to the next. Then the medians of our process's stages (read,
# first render, write, the rest) and of darktable's image load.
#   bench/darktable_compare.sh [-n N] [-l every|film] [BUILD]
# (BUILD: a build folder, default build; -l film times our film look alone, the film and print
# profiles, instead of every effect.)
# darktable-cli comes from Debian's package: as root, `apt-get install darktable`. It runs with
# OpenCL off and, like the PoCL device (POCL_MAX_PTHREAD_COUNT), 4 threads (OMP_NUM_THREADS),
# unless the environment sets them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs=5
look=every
while [[ "${1:-}" == -* ]]; do
    case "$1" in
        -n) runs="$2"; shift 2 ;;
        -l) look="$2"; shift 2 ;;
        *) echo "usage: $0 [-n N] [-l every|film] [BUILD]" >&2; exit 2 ;;
    esac
done
[[ "$look" == every || "$look" == film ]] || { echo "-l takes every or film" >&2; exit 2; }
build="$(realpath -- "${1:-$root/build}")"
bench="$build/bench/bench_render"
[[ -x "$bench" ]] || { echo "no $bench: build the bench_render target" >&2; exit 2; }
if ! command -v darktable-cli > /dev/null; then
    echo "darktable-cli is missing: install Debian's package (as root: apt-get install darktable)" >&2
    exit 2
fi
export POCL_MAX_PTHREAD_COUNT="${POCL_MAX_PTHREAD_COUNT:-4}"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-4}"

work="$(mktemp -d "${TMPDIR:-/tmp}/darktable-compare.XXXXXX")"
trap 'rm -rf "$work/frame.tif" "$work/out.jpg" "$work/ours.jpg" "$work/config" "$work/root"' EXIT
"$bench" write-tiff "$work/frame.tif"
# An identity 33-cube for lut3d, read from the folder the XMP's relative path is under.
awk 'BEGIN { n = 33; print "LUT_3D_SIZE " n;
             for (b = 0; b < n; ++b) for (g = 0; g < n; ++g) for (r = 0; r < n; ++r)
                 printf "%.6f %.6f %.6f\n", r / (n - 1), g / (n - 1), b / (n - 1) }' \
    > "$work/identity.cube"
cp "$root/bench/darktable_chain.xmp" "$work/frame.tif.xmp"

now() { date +%s.%N; }
darktable_run() { # I: darktable-cli once; its log and its wall time
    rm -f "$work/out.jpg"
    local start
    start="$(now)"
    darktable-cli "$work/frame.tif" "$work/frame.tif.xmp" "$work/out.jpg" --core \
        --configdir "$work/config" --disable-opencl \
        --conf "plugins/darkroom/lut3d/def_path=$work" -d perf > "$work/dt.$1.txt" 2>&1
    echo "wall $(echo "$(now) - $start" | bc)" >> "$work/dt.$1.txt"
    grep -q "processed \`grain'" "$work/dt.$1.txt" || {
        echo "darktable did not run the chain; its log: $work/dt.$1.txt" >&2
        exit 1
    }
}
ours_run() { # I: bench_render full once (a first and one timed run); its output and wall time
    rm -f "$work/ours.jpg"
    local start
    start="$(now)"
    "$bench" full "$work/frame.tif" 1 "$work/root" "$work/ours.jpg" \
        "$([[ "$look" == film ]] && echo film || echo every)" > "$work/ours.$1.txt"
    echo "wall $(echo "$(now) - $start" | bc)" >> "$work/ours.$1.txt"
}
for ((i = 1; i <= runs; ++i)); do
    echo "run $i/$runs, load average $(cut -d' ' -f1 /proc/loadavg)" >&2
    echo "load $(cut -d' ' -f1 /proc/loadavg)" > "$work/load.$i.txt"
    # Which goes first alternates, so neither always meets the other's after-effects.
    if ((i % 2)); then
        darktable_run "$i"
        ours_run "$i"
    else
        ours_run "$i"
        darktable_run "$i"
    fi
done

python3 - "$work" "$runs" "$look" <<'EOF'
import re, statistics, sys
from pathlib import Path

work, runs, look = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def read(name, pattern):
    return float(re.search(pattern, (work / name).read_text()).group(1))
dt_pipe = [read(f"dt.{i}.txt", r"pixel pipeline processing took ([\d.]+) secs") * 1e3
           for i in range(1, runs + 1)]
dt_wall = [read(f"dt.{i}.txt", r"wall ([\d.]+)") * 1e3
           for i in range(1, runs + 1)]
ours_pipe = [read(f"ours.{i}.txt", r"full chain ms: ([\d.]+)") for i in range(1, runs + 1)]
# The process made two renders; without the second it would have ended that much earlier.
ours_wall = [read(f"ours.{i}.txt", r"wall ([\d.]+)") * 1e3 - p for i, p in
             zip(range(1, runs + 1), ours_pipe)]
loads = [read(f"load.{i}.txt", r"load ([\d.]+)") for i in range(1, runs + 1)]

def spread(values):
    return f"{statistics.median(values):8.0f} ms ({min(values):.0f}-{max(values):.0f})"
def ratio(ours, theirs):
    r = [a / b for a, b in zip(ours, theirs)]
    return f"{statistics.median(r):.2f}x ({min(r):.2f}-{max(r):.2f})"

print(f"6000 x 4000 16-bit TIFF, {runs} interleaved runs, load average "
      f"{min(loads):.1f}-{max(loads):.1f}, POCL_MAX_PTHREAD_COUNT / OMP_NUM_THREADS 4")
print(f"{'':26} {'ours':>26} {'darktable':>26} {'ours / darktable':>22}")
print(f"{'pipeline':26} {spread(ours_pipe):>26} {spread(dt_pipe):>26} "
      f"{ratio(ours_pipe, dt_pipe):>22}")
print(f"{'whole process':26} {spread(ours_wall):>26} {spread(dt_wall):>26} "
      f"{ratio(ours_wall, dt_wall):>22}")
# Our process's stages, where its log names them, and what is left of its wall time.
def stage(pattern, names, scale=1.0):
    values = [float(m.group(1)) * scale for m in
              (re.search(pattern, (work / name).read_text()) for name in names) if m]
    return f"{statistics.median(values):.0f} ms" if values else "-"
ours_logs = [f"ours.{i}.txt" for i in range(1, runs + 1)]
read_ms, first_ms, write_ms = (r"\bread ms: ([\d.]+)", r"first render ms: ([\d.]+)",
                               r"write ms: ([\d.]+)")
rest = [w - sum(read(name, pattern) for pattern in (read_ms, first_ms, write_ms))
        for name, w in zip(ours_logs, ours_wall)]
decode = stage(r"decode ms: ([\d.]+)", ours_logs)
to_float = stage(r"to float RGBA ms: ([\d.]+)", ours_logs)
dt_load = stage(r"took ([\d.]+) secs \([\d.]+ CPU\) to load the image",
                [f"dt.{i}.txt" for i in range(1, runs + 1)], 1e3)
print(f"ours, medians: read {stage(read_ms, ours_logs)} (file and decode {decode}, to float "
      f"RGBA {to_float}), first render {stage(first_ms, ours_logs)}, write "
      f"{stage(write_ms, ours_logs)}, the rest (start, set-up, exit) "
      f"{statistics.median(rest):.0f} ms")
print(f"darktable, median: load the image {dt_load}")
print(f"ours: {'the film look' if look == 'film' else 'every effect on'} (bench_render full): "
      "the pipeline is its second render in one")
print("process, the whole process its wall time less that second render, the JPEG written;")
print("darktable: lut3d, sigmoid, bloom, grain, vignette on the CPU, exported as JPEG")
print(f"logs: {work}")
EOF
