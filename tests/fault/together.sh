#!/usr/bin/env bash
# together.sh: two imports into one library at once, with and without --replace. The first
# is stopped (by the fault injector) as it begins to move its files into place; the second
# is started then and must wait for it. The library must end as the same two imports run
# one after the other leave it: every material with its own import's textures, no file
# left over.
#
# Needs FAULT_LIBRARY, FAULT_BUNDLE and FAULT_WORK (see sweep.sh).
set -u
LIBRARY=${FAULT_LIBRARY:?}
IMPORT=${FAULT_BUNDLE:?}/corvane-import
WORK=${FAULT_WORK:?}
rm -rf "$WORK"
mkdir -p "$WORK"
FAILED=0
fail() {
    echo "FAIL: $*"
    FAILED=$((FAILED + 1))
}

# Two sources whose materials and image take the same names, told apart by their colors.
for source in first second; do
    mkdir -p "$WORK/$source"
    color=$([[ $source == first ]] && echo red || echo blue)
    convert -size 8x8 "xc:$color" -depth 8 "PNG24:$WORK/$source/look.png"
    factor=$([[ $source == first ]] && echo '0.9, 0.1, 0.1' || echo '0.1, 0.1, 0.9')
    cat >"$WORK/$source/set.gltf" <<EOF
{"asset": {"version": "2.0"},
 "images": [{"uri": "look.png"}],
 "textures": [{"source": 0}],
 "materials": [
  {"name": "Twin Plain", "pbrMetallicRoughness": {"baseColorFactor": [$factor, 1], "metallicFactor": 0}},
  {"name": "Twin Mapped", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0}}
 ]}
EOF
done

snapshot() {
    (cd "$1" && find . -mindepth 1 ! -name .corvane-import.lock -printf '%y %P\n' | sort &&
        find . -type f ! -name .corvane-import.lock -print0 | sort -z | xargs -0 -r sha256sum)
}

# wait_for WHAT COMMAND...: polls for a state, 30 s at most.
wait_for() {
    local what=$1 i
    shift
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    fail "never: $what"
    return 1
}
stopped() { [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" == T ]]; }
says_waiting() { grep -q "waiting for it to end" "$1"; }

for replace in "" --replace; do
    echo "-- two imports at once ${replace:-without --replace}"
    # One after the other, for the state to compare with.
    expected=$WORK/expected$replace
    mkdir -p "$expected"
    "$IMPORT" "$WORK/first/set.gltf" --into "$expected" $replace --size 16 >/dev/null &&
        "$IMPORT" "$WORK/second/set.gltf" --into "$expected" $replace --size 16 >/dev/null ||
        fail "the imports one after the other"

    library=$WORK/library$replace
    mkdir -p "$library"
    TAVREL_FAULT_UNDER=$library TAVREL_FAULT_CALL=renameat2 TAVREL_FAULT_AT=1 TAVREL_FAULT_MODE=stop \
        LD_PRELOAD=$LIBRARY "$IMPORT" "$WORK/first/set.gltf" --into "$library" $replace --size 16 \
        >/dev/null 2>"$WORK/first$replace.err" &
    first=$!
    wait_for "the first import stops at its first move" stopped "$first" || { kill -KILL "$first"; continue; }
    "$IMPORT" "$WORK/second/set.gltf" --into "$library" $replace --size 16 >/dev/null \
        2>"$WORK/second$replace.err" &
    second=$!
    wait_for "the second import says it waits" says_waiting "$WORK/second$replace.err"
    kill -CONT "$first"
    wait "$first" || fail "the first import failed: $(cat "$WORK/first$replace.err")"
    wait "$second" || fail "the second import failed: $(cat "$WORK/second$replace.err")"
    if [[ "$(snapshot "$library")" != "$(snapshot "$expected")" ]]; then
        fail "the library is not as the two imports one after the other leave it"
        diff <(snapshot "$expected") <(snapshot "$library") | head -20
    else
        echo "   ok: as one import after the other ($(ls "$library" | wc -l) entries)"
    fi
done
(( FAILED == 0 ))
