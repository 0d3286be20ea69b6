# What the end-to-end scenarios share: the driver, checks that count failures and go on,
# requirements that end the scenario, and the way out (the program ended, a last screenshot
# and the program's output kept on failure). Needs TAVREL_BUNDLE (the built bundle),
# TAVREL_E2E_TOOL (e2e_tool) and TAVREL_E2E_WORK (a folder of the test's own).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/driver.sh"

WORK=${TAVREL_E2E_WORK:?}
rm -rf "$WORK"
mkdir -p "$WORK"
driver_setup "$WORK" "${TAVREL_E2E_TOOL:?}"
# The palette's index goes to a cache folder of the test's own, not the user's.
export XDG_CACHE_HOME=$WORK/.cache
FAILED=0

step() { echo "-- $*"; }

# check WHAT COMMAND...: a failure is counted and reported; the scenario goes on.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "   ok: $what"
    else
        echo "FAIL: $what"
        FAILED=$(( FAILED + 1 ))
    fi
}

# require WHAT COMMAND...: a failure ends the scenario (what follows depends on it).
require() {
    local what=$1
    shift
    "$@" && { echo "   ok: $what"; return 0; }
    echo "FAIL: $what"
    FAILED=$(( FAILED + 1 ))
    exit 1
}

# same TEXT1 TEXT2: the texts are equal (shown both when not).
same() {
    [[ "$1" == "$2" ]] && return 0
    printf '   expected: %q\n   actual:   %q\n' "$2" "$1"
    return 1
}

# file_holds FILE TEXT: the file's bytes are exactly TEXT.
file_holds() {
    local actual
    actual=$(cat "$1" 2>/dev/null; echo .)
    same "${actual%.}" "$2"
}

finish() {
    local status=$?
    if (( FAILED > 0 || status != 0 )); then
        screenshot "$WORK/failure.png" 2>/dev/null
        echo "screen at the failure: $WORK/failure.png"
        if [[ -n "${PROGRAM_LOG:-}" && -s "$PROGRAM_LOG" ]]; then
            echo "program output ($PROGRAM_LOG), last lines:"
            tail -n 20 "$PROGRAM_LOG" | sed 's/^/   | /'
        fi
    fi
    program_stop
    if (( FAILED > 0 || status != 0 )); then
        echo "$FAILED check(s) failed"
        exit 1
    fi
    rm -rf "$WORK/bundle"
    exit 0
}
trap finish EXIT

# close_program: closes the main window as a user would and waits for a clean end.
close_program() {
    find_main_window && close_window "$MAIN_WINDOW" && program_wait_exit 10 &&
        same "exit status $PROGRAM_STATUS" "exit status 0"
}
