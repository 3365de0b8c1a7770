#!/usr/bin/env bash
# Builds the editor and opens IMAGE in it:   ./run.sh IMAGE
# Without film profiles in the user's data folder the program reads the demo profiles of
# build/demo-data (a few synthetic demo looks); its settings, presets, logs and GPU cache stay in
# the user's data folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ $# -ne 1 ]]; then
    echo "usage: ./run.sh IMAGE" >&2
    exit 2
fi
# A relative IMAGE is relative to the folder run.sh was called from.
image="$(realpath -- "$1")"
cd "$root"

"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_NOHASHDIR=1
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target MorvantaDesk demo_profiles_data

# The data root the program would use, as it finds it.
data_root="${MORVANTA_USER_LOCAL:-}"
[[ -n "$data_root" ]] || data_root="${XDG_DATA_HOME:-$HOME/.local/share}"
if [[ -z "${MORVANTA_PROFILES_ROOT:-}" &&
      ! -f "$data_root/morvanta/com.morvanta.desk.v1/film_profiles_1_4.db" ]]; then
    export MORVANTA_PROFILES_ROOT="$build/demo-data"
    echo "run.sh: no film profiles in $data_root; using the demo profiles in $MORVANTA_PROFILES_ROOT"
fi

# The GPU program for this machine, built into the user's cache once, so that the editor's first
# start does not wait for it; a failure here leaves the build to the editor.
"$build/desk/MorvantaDesk" --prepare-gpu-program ||
    echo "run.sh: the GPU program was not prepared; the editor builds it on its first start" >&2

exec "$build/desk/MorvantaDesk" "$image"
