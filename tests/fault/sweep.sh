#!/usr/bin/env bash
# sweep.sh [--full] SCENARIO...: runs each scenario's write once per fault point under the
# fault injector (FaultInject.c) and checks what every fault leaves.
#
# A scenario makes a folder in its old state and runs one command that changes it. A first
# run without faults counts the points (the file operations under the folder) and gives the
# new state. Then, for each mode and each point, a fresh copy of the old state, one run with
# that point failed (or the process killed there), and the checks:
#   - a short write is no failure: status 0 and the new state;
#   - a failed point: status 0 and the new state (a fault the program may ride out), or a
#     status other than 0 with a message on standard error, and the old state for a
#     scenario whose change is all or nothing, or otherwise only files of the old or the
#     new state; then a run without faults gives the new state;
#   - a kill: no file that is neither old nor new among the visible ones, and a run
#     without faults after it gives the new state.
# The bounded sweep (make test) takes a spread of points and modes; --full takes every
# point in every mode, and kills at random moments besides (the run's own length as bound,
# any moment being as good as any other for the checks). Prints the counts at the end.
#
# Needs FAULT_LIBRARY (the injector), FAULT_PROBE (fault_probe), FAULT_BUNDLE (the bundle's
# bin folder) and FAULT_WORK (a folder of the sweep's own).
set -u
FULL=0
if [[ "${1:-}" == "--full" ]]; then
    FULL=1
    shift
fi
LIBRARY=${FAULT_LIBRARY:?}
PROBE=${FAULT_PROBE:?}
BUNDLE=${FAULT_BUNDLE:?}
WORK=${FAULT_WORK:?}
SERVICE=$BUNDLE/CorvaneLF/CorvaneLib.dll
rm -rf "$WORK"
mkdir -p "$WORK"

INJECTED=0 KILLED=0 CHECKED=0 LOST=0 RUNS=0

# ---- states -------------------------------------------------------------------------------

# Every entry under a folder with its kind, and every file with its digest; the import's
# lock file, which only says that an import ran, left out.
snapshot() {
    (cd "$1" && find . -mindepth 1 ! -name .corvane-import.lock -printf '%y %P\n' | sort &&
        find . -type f ! -name .corvane-import.lock -print0 | sort -z | xargs -0 -r sha256sum)
}

# The lines of a snapshot that name no hidden entry.
visible() { grep -v -E '(^| |/)\.[^/ ]' <<<"$1" || true; }

# Whether every line of a snapshot is a line of one of two others.
within() {
    local line
    while IFS= read -r line; do
        [[ -z "$line" ]] && continue
        grep -qxF -- "$line" <<<"$2" || grep -qxF -- "$line" <<<"$3" || return 1
    done <<<"$1"
}

files_in() { grep -c -E '^[0-9a-f]{64} ' <<<"$1" || true; }

# ---- scenarios ----------------------------------------------------------------------------
# <name>_setup FOLDER makes the old state in FOLDER/state (the folder watched);
# <name>_run FOLDER runs the change; <name>_whole says whether it is all or nothing.

ini_setup() {
    mkdir -p "$1/state"
    printf '; kept\r\n[Tavrel]\r\nCorvanePath=/old/folder/\r\n[Other]\r\nkey=value\r\n' >"$1/state/Tavrel.ini"
}
ini_run() { "$PROBE" ini "$1/state/Tavrel.ini" /new/folder/; }
ini_whole=1

# The folder read-only and the file writable: the file is rewritten in place.
ini_in_place_setup() {
    ini_setup "$1"
    chmod 0666 "$1/state/Tavrel.ini"
    chmod 0555 "$1/state"
    chmod 0755 "$1"
}
ini_in_place_run() { "$PROBE" ini "$1/state/Tavrel.ini" /new/folder/ --as-nobody; }
ini_in_place_whole=1
# Written in place, a file under a lasting write error cannot be put back either: the
# modes are single faults.
ini_in_place_modes="enospc eio short kill"

material_text() {
    printf '# a material\ncorvane-material 1\nname: %s\npreview: previews/%s.png\n\n' "$1" "$2"
    printf 'parameter Color\n  type: @vc3\n  value: 0.8 0.1 0.1\n  range: 0 1\n\n'
    printf 'render plastic\n  color: =Color\n  specular: 0.5\n'
}

save_setup() {
    mkdir -p "$1/state/previews"
    material_text "Fault Plastic" fault >"$1/state/fault.cvmat"
    convert -size 4x4 xc:red "PNG24:$1/state/previews/fault.png"
}
save_run() { "$PROBE" save "$SERVICE" "$1/state/fault.cvmat"; }
save_whole=1

render_setup() {
    mkdir -p "$1/state"
    cat >"$1/scene.lfs" <<'EOF'
lfscene 1
new light 1 "point" "position" v4,-3.5,4.5 "color" v100,100,100
light-on 1
new material 2 "plastic" "color" v1,0.5,0.2
material-begin 2
new object 3 "sphere" "radius" f2
new object 4 "surface-engine" "surfaces" #3
add-object 4
material-end
new camera 6 "pinhole" "eye" v4,0,3 "aim" v0,0,0
EOF
    convert -size 8x8 xc:blue "$1/state/out.tga"
}
render_run() { "$BUNDLE/lfrender" "$1/scene.lfs" "$1/state/out.tga" 96x64 >/dev/null; }
render_whole=1

# Two materials without previews and one with: lines added, images written.
previews_setup() {
    mkdir -p "$1/state/previews"
    for name in red blue; do
        material_text "Fault $name" "$name" | grep -v '^preview:' >"$1/state/$name.cvmat"
    done
    material_text "Fault green" green >"$1/state/green.cvmat"
}
previews_run() {
    "${FAULT_PREVIEWS:?}" --placeholder --size 16 --service "$SERVICE" -- "$1/state" >/dev/null
}
previews_whole=0

import_setup() {
    mkdir -p "$1/state/textures" "$1/state/previews" "$1/source"
    convert -size 8x8 pattern:checkerboard -depth 8 "PNG24:$1/source/checks.png"
    cat >"$1/source/pair.gltf" <<'EOF'
{"asset": {"version": "2.0"},
 "images": [{"uri": "checks.png"}],
 "textures": [{"source": 0}],
 "materials": [
  {"name": "Fault Zinc", "pbrMetallicRoughness": {"baseColorFactor": [0.66, 0.7, 0.72, 1], "metallicFactor": 1, "roughnessFactor": 0.2}},
  {"name": "Fault Checks", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0}}
 ]}
EOF
    material_text "Old Zinc" fault-zinc >"$1/state/fault-zinc.cvmat"
}
import_run() {
    "$BUNDLE/corvane-import" "$1/source/pair.gltf" --into "$1/state" --size 16 --jobs 1 >/dev/null
}
# A material whose files cannot be made is refused and the others of its source go in:
# the change is not all or nothing, but every file in place is whole.
import_whole=0

import_replace_setup() { import_setup "$1"; }
import_replace_run() {
    "$BUNDLE/corvane-import" "$1/source/pair.gltf" --into "$1/state" --replace --size 16 --jobs 1 >/dev/null
}
import_replace_whole=0

# ---- the sweep ----------------------------------------------------------------------------

fail() {
    echo "LOST: $*"
    LOST=$((LOST + 1))
}

# run_faulted NAME CASE AT MODE: one run under the injector; sets STATUS and REPORT.
run_faulted() {
    local name=$1 case=$2
    REPORT=$case.report
    rm -f "$REPORT" "$REPORT.counter"
    # Written by a process that may have given up root.
    : >"$REPORT" && chmod 0666 "$REPORT"
    : >"$REPORT.counter" && chmod 0666 "$REPORT.counter"
    TAVREL_FAULT_UNDER=$case/state TAVREL_FAULT_AT=$3 TAVREL_FAULT_MODE=$4 \
        TAVREL_FAULT_REPORT=$REPORT LD_PRELOAD=$LIBRARY "${name}_run" "$case" 2>"$case.err"
    STATUS=$?
    RUNS=$((RUNS + 1))
}

# A copy of the scenario's old state, made once (the tools that make it stamp their files
# with the time) and copied for each run.
fresh() {
    local name=$1 case=$2
    [[ -e "$case" ]] && chmod -R u+w "$case" 2>/dev/null
    rm -rf "$case" "$case.report" "$case.err"
    if [[ ! -d "$case.template" ]]; then
        mkdir -p "$case.template"
        "${name}_setup" "$case.template"
    fi
    cp -a "$case.template" "$case"
}

# The points to try out of 1..COUNT: all of them, or a spread of at most LIMIT.
points() {
    local count=$1 limit=$2 i
    if (( FULL || count <= limit )); then
        seq 1 "$count"
    else
        for ((i = 0; i < limit; i++)); do echo $((1 + i * (count - 1) / (limit - 1))); done | uniq
    fi
}

# After a failure or a kill: a run without faults gives the new state.
converges() {
    local name=$1 case=$2 what=$3
    run_faulted "$name" "$case" 0 enospc
    if (( STATUS != 0 )); then
        fail "$name, $what: the run after it failed ($(head -c 300 "$case.err"))"
    elif [[ "$(snapshot "$case/state")" != "$NEW" ]]; then
        fail "$name, $what: the run after it did not give the new state"
        diff <(echo "$NEW") <(snapshot "$case/state") | head -10
    fi
}

# After a kill: no visible file that is neither old nor new; then either the change is
# complete (an all-or-nothing change killed after its last step may leave an old file
# beside the new ones, which its next run replaces), or a run without faults completes it.
after_kill() {
    local name=$1 case=$2 what=$3 state=$4 whole=$5
    if ! within "$(visible "$state")" "$OLD" "$NEW"; then
        fail "$name, $what: a file neither old nor new after the kill"
        return
    fi
    if (( whole )) && within "$NEW" "$state" "$state"; then
        return
    fi
    converges "$name" "$case" "$what"
}

check_point() {
    local name=$1 case=$2 mode=$3 point=$4 whole=$5
    local what="$mode at point $point"
    if ! grep -q '^injected' "$REPORT" 2>/dev/null; then
        fail "$name, $what: the point was never reached (the run is not the same each time)"
        return
    fi
    INJECTED=$((INJECTED + 1))
    local state
    state=$(snapshot "$case/state")
    CHECKED=$((CHECKED + $(files_in "$state")))
    local at
    at=$(grep '^injected' "$REPORT" | head -1 | cut -d' ' -f3-)
    case $mode in
    short)
        (( STATUS == 0 )) || fail "$name, $what ($at): a short write failed the run"
        [[ "$state" == "$NEW" ]] || fail "$name, $what ($at): a short write changed the result"
        ;;
    kill)
        KILLED=$((KILLED + 1))
        after_kill "$name" "$case" "$what ($at)" "$state" "$whole"
        ;;
    *)
        if (( STATUS == 0 )); then
            [[ "$state" == "$NEW" ]] || fail "$name, $what ($at): status 0 without the new state"
            return
        fi
        [[ -s "$case.err" ]] || fail "$name, $what ($at): a failure with no message"
        if (( whole )); then
            [[ "$state" == "$OLD" ]] || {
                fail "$name, $what ($at): a failed run changed the old state"
                diff <(echo "$OLD") <(echo "$state") | head -10
            }
        else
            within "$state" "$OLD" "$NEW" || fail "$name, $what ($at): a file neither old nor new"
        fi
        converges "$name" "$case" "$what ($at)"
        ;;
    esac
}

sweep() {
    local name=$1 case=$WORK/$1
    local whole_var=${name}_whole
    local whole=${!whole_var}
    fresh "$name" "$case"
    OLD=$(snapshot "$case/state")
    run_faulted "$name" "$case" 0 enospc
    if (( STATUS != 0 )); then
        fail "$name: the run without faults failed ($(head -c 300 "$case.err"))"
        return
    fi
    NEW=$(snapshot "$case/state")
    local count writes
    # Each process of the run gives the counts of all of them when it ends: the largest.
    count=$(awk '$1 == "points" && $2 > n { n = $2 } END { print n + 0 }' "$REPORT")
    writes=$(awk '$1 == "points" && $4 > n { n = $4 } END { print n + 0 }' "$REPORT")
    echo "-- $name: $count points, $writes of them writes"
    (( count > 0 )) || { fail "$name: no point counted"; return; }
    local modes=(enospc kill short full)
    (( FULL )) && modes=(enospc eio short full kill)
    local own=${name}_modes
    [[ -n "${!own:-}" ]] && read -r -a modes <<<"${!own}"
    local mode point
    for mode in "${modes[@]}"; do
        local of=$count
        [[ $mode == short || $mode == full ]] && of=$writes
        for point in $(points "$of" 8); do
            fresh "$name" "$case"
            run_faulted "$name" "$case" "$point" "$mode"
            check_point "$name" "$case" "$mode" "$point" "$whole"
        done
    done
    (( FULL )) && random_kills "$name" "$case"
}

# Kills at random moments of a run, within the length of a run without faults.
random_kills() {
    local name=$1 case=$2 i
    fresh "$name" "$case"
    local start end
    start=$(date +%s%N)
    "${name}_run" "$case" >/dev/null 2>&1
    end=$(date +%s%N)
    local length=$(( (end - start) / 1000 + 1 )) # microseconds
    for ((i = 0; i < 20; i++)); do
        fresh "$name" "$case"
        "${name}_run" "$case" >/dev/null 2>"$case.err" &
        local pid=$!
        local wait_us=$(( (RANDOM * 32768 + RANDOM) % length ))
        sleep "$(printf '0.%06d' "$wait_us")"
        # The program is the child of the background shell that runs the scenario.
        pkill -KILL -P "$pid" 2>/dev/null && KILLED=$((KILLED + 1))
        wait "$pid" 2>/dev/null
        local state whole_var=${name}_whole
        state=$(snapshot "$case/state")
        CHECKED=$((CHECKED + $(files_in "$state")))
        after_kill "$name" "$case" "a kill after ${wait_us} us" "$state" "${!whole_var}"
    done
}

for scenario in "$@"; do
    declare -F "${scenario}_run" >/dev/null || { echo "sweep.sh: no scenario $scenario" >&2; exit 2; }
    sweep "$scenario"
done
echo "faults injected: $INJECTED, processes killed: $KILLED, files checked: $CHECKED, runs: $RUNS, lost or wrong: $LOST"
(( LOST == 0 )) && echo "nothing lost"
(( LOST == 0 ))
