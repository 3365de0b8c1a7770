#!/usr/bin/env bash
# Runs one benchmark from two build folders, interleaved (A B A B ...), N times each, and prints
# for every row the benchmark prints (a "label: 12.3 ms" line or a "| name | 12.3 | ..." table
# row) the median and spread of each build and the ratio B / A: the median of the ratios of the
# runs made side by side, with their smallest and largest. Interleaving keeps a load that comes
# and goes on a shared machine from favouring one build.
#   bench/compare_builds.sh [-n N] BUILD_A BUILD_B BENCHMARK [ARGUMENTS...]
#   bench/compare_builds.sh -n 3 build-ee22925 build bench_film_colour
# With BUILD_B "-" only BUILD_A runs: its medians and spread, the form of a baseline.
# The device is held to 4 threads (POCL_MAX_PTHREAD_COUNT, unless already set); the raw output
# of each run stays in a scratch folder, named at the end.
set -euo pipefail

runs=5
if [[ "${1:-}" == "-n" ]]; then
    runs="$2"
    shift 2
fi
if [[ $# -lt 3 ]]; then
    sed -n '2,12p' "$0" >&2
    exit 2
fi
build_a="$1"
build_b="$2"
bench="$3"
shift 3
export POCL_MAX_PTHREAD_COUNT="${POCL_MAX_PTHREAD_COUNT:-4}"

binary() { # BUILD: the benchmark's path in it
    local path="$1/bench/$bench"
    [[ -x "$path" ]] || { echo "no $path" >&2; exit 2; }
    echo "$path"
}
bin_a="$(binary "$build_a")"
builds=(a)
if [[ "$build_b" != "-" ]]; then
    bin_b="$(binary "$build_b")"
    builds=(a b)
fi

out="$(mktemp -d "${TMPDIR:-/tmp}/compare-builds.XXXXXX")"
for ((i = 1; i <= runs; ++i)); do
    for which in "${builds[@]}"; do
        path="$bin_a"
        [[ "$which" == b ]] && path="$bin_b"
        load="$(cut -d' ' -f1 /proc/loadavg)"
        echo "run $i/$runs, build $which, load average $load" >&2
        echo "load average before the run: $load" > "$out/$which.$i.txt"
        "$path" "$@" >> "$out/$which.$i.txt"
    done
done

python3 - "$out" "$runs" "${builds[@]}" <<'EOF'
import re, statistics, sys
from pathlib import Path

out, runs, builds = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]

def rows(path):
    """The rows of one run in order: (label, ms); a label seen again gets "#2", "#3" ..."""
    seen, result = {}, []
    for line in path.read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        label = value = None
        if line.startswith("|") and len(cells) >= 2:
            try:
                label, value = cells[0], float(cells[1])
            except ValueError:
                continue
        else:
            m = re.search(r"(-?\d+(?:\.\d+)?) ms\b", line)
            if not m:
                continue
            label, value = line[: m.start()].strip().rstrip(":").strip(), float(m.group(1))
        seen[label] = seen.get(label, 0) + 1
        if seen[label] > 1:
            label = f"{label} #{seen[label]}"
        result.append((label, value))
    return result

def loads(which):
    return [float((out / f"{which}.{i}.txt").read_text().split(": ", 1)[1].split()[0])
            for i in range(1, runs + 1)]

data = {w: [dict(rows(out / f"{w}.{i}.txt")) for i in range(1, runs + 1)] for w in builds}
order = [label for label, _ in rows(out / "a.1.txt")]
def spread(values):
    return f"{statistics.median(values):9.1f} ({min(values):.1f}-{max(values):.1f})"

print(f"{runs} runs per build; load average before the runs: " +
      ", ".join(f"{w}: {min(loads(w)):.1f}-{max(loads(w)):.1f}" for w in builds))
if len(builds) == 1:
    print(f"{'row':58} {'median ms (min-max)':>24}")
    for label in order:
        values = [run[label] for run in data["a"] if label in run]
        print(f"{label[:58]:58} {spread(values):>24}")
else:
    print(f"{'row':50} {'A median (min-max)':>22} {'B median (min-max)':>22} "
          f"{'B/A median (min-max)':>22}")
    for label in order:
        pairs = [(a[label], b[label]) for a, b in zip(data["a"], data["b"])
                 if label in a and label in b]
        if not pairs:
            continue
        ratios = [b / a for a, b in pairs if a > 0]
        ratio = (f"{statistics.median(ratios):6.3f} ({min(ratios):.3f}-{max(ratios):.3f})"
                 if ratios else "")
        print(f"{label[:50]:50} {spread([a for a, _ in pairs]):>22} "
              f"{spread([b for _, b in pairs]):>22} {ratio:>22}")
print(f"raw output: {out}")
EOF
