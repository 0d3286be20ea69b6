#!/usr/bin/env bash
# tools.sh: the preview tool keeps every byte of a material file it adds a preview line to,
# takes a folder whose name begins with "-" after "--", waits on no pipe, and leaves no
# scratch folder, its own or one a killed run left. An import run again with --replace
# renders its previews with the textures it finds in the library already.
#
# Needs FAULT_BUNDLE, FAULT_PREVIEWS and FAULT_WORK (see sweep.sh).
set -u
PREVIEWS=${FAULT_PREVIEWS:?}
SERVICE=${FAULT_BUNDLE:?}/CorvaneLF/CorvaneLib.dll
WORK=${FAULT_WORK:?}
rm -rf "$WORK"
mkdir -p "$WORK/-library" "$WORK/tmp"
FAILED=0
check() {
    local what=$1
    shift
    if "$@"; then echo "   ok: $what"; else echo "FAIL: $what"; FAILED=$((FAILED + 1)); fi
}

# Comments before and after the header, CR LF line ends, no preview line.
printf '# made by hand\r\n\r\ncorvane-material 1\r\n# the name follows\r\nname: Hand Made\r\n\r\nparameter Color\r\n  type: @vc3\r\n  value: 0.2 0.4 0.6\r\n\r\nrender plastic\r\n  color: =Color\r\n' \
    >"$WORK/-library/hand.cvmat"
printf '# made by hand\r\n\r\ncorvane-material 1\r\npreview: previews/hand.png\r\n# the name follows\r\nname: Hand Made\r\n\r\nparameter Color\r\n  type: @vc3\r\n  value: 0.2 0.4 0.6\r\n\r\nrender plastic\r\n  color: =Color\r\n' \
    >"$WORK/expected.cvmat"
mkfifo "$WORK/-library/pipe.cvmat"
# The scratch folder of a run that was killed: its lock held by no one.
mkdir -p "$WORK/tmp/corvane-previews-Ab12Cd"
: >"$WORK/tmp/corvane-previews-Ab12Cd/lock"
: >"$WORK/tmp/corvane-previews-Ab12Cd/preview.tga"

cd "$WORK" || exit 1
TMPDIR=$WORK/tmp timeout 60 "$PREVIEWS" --placeholder --size 16 --service "$SERVICE" -- -library \
    >"$WORK/out.txt" 2>&1
status=$?
check "the run ends, failing for the pipe alone (status $status)" test "$status" -eq 1
check "the pipe is named as the failure" grep -q 'FAILED pipe.cvmat' "$WORK/out.txt"
check "every byte of the material file kept beside its new preview line" \
    cmp -s "$WORK/-library/hand.cvmat" "$WORK/expected.cvmat"
check "the preview is written" test -s "$WORK/-library/previews/hand.png"
check "no hidden file left in the library" test -z "$(find "$WORK/-library" -name '.*')"
check "no scratch folder left" test -z "$(ls -A "$WORK/tmp")"
TMPDIR=$WORK/tmp "$PREVIEWS" --placeholder --service "$SERVICE" -library >/dev/null 2>&1
check "a folder that begins with \"-\" without \"--\" is a wrong command line" test $? -eq 2

mkdir -p "$WORK/source" "$WORK/imported"
convert -size 8x8 pattern:checkerboard -depth 8 "PNG24:$WORK/source/checks.png"
printf '%s\n' '{"asset": {"version": "2.0"}, "images": [{"uri": "checks.png"}], "textures": [{"source": 0}],' \
    ' "materials": [{"name": "Checked", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]}' \
    >"$WORK/source/checked.gltf"
"$FAULT_BUNDLE/corvane-import" "$WORK/source/checked.gltf" --into "$WORK/imported" --size 16 >/dev/null 2>&1
first=$(sha256sum <"$WORK/imported/previews/Checked.png")
"$FAULT_BUNDLE/corvane-import" "$WORK/source/checked.gltf" --into "$WORK/imported" --replace --size 16 \
    >/dev/null 2>"$WORK/again.err"
check "an import again with --replace renders the same preview" \
    test "$(sha256sum <"$WORK/imported/previews/Checked.png")" == "$first"
check "and finds its texture" test ! -s "$WORK/again.err"
(( FAILED == 0 ))
