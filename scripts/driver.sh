# Drives the real program from outside, as a user would: windows found by their titles,
# controls at their designed places in the window, real mouse and keys through xdotool,
# screenshots through ImageMagick. Sourced by scripts/demo and the end-to-end tests; needs
# an X display in DISPLAY (scripts/with-display gives a private one) and no window manager,
# so that window geometry is client geometry and a new dialog takes the focus by itself.
#
# Every wait here polls for the state it needs (a window, a caption, a thumbnail) every 0.1 s
# up to a time limit. Keys are typed at a set pace, and a script may pause a moment before a
# screenshot of what it has typed (the demo, the start test); nothing else waits a fixed time.

# Seconds a single wait may take before it fails.
DRIVER_TIMEOUT=${DRIVER_TIMEOUT:-20}

# Where the controls are within the main window's client area comes from the program itself
# (see driver_layout): DROP_PANEL, EDIT_R, EDIT_G, EDIT_B, SLIDER_R, SLIDER_G, SLIDER_B,
# SWATCH, RENDER_BUTTON and PALETTE_PANEL as (left top width height); PALETTE_GRID, where the
# palette's grid begins in its panel, as (left top); PALETTE_SEARCH, the palette's search
# field, as (left top width height); PALETTE_ITEMS, the middle of each item
# of the palette's material tab, as x y after x y.

# ---- small helpers ----

# Prints a message on standard error and ends the script with status 1.
die() {
    echo "error: $*" >&2
    exit 1
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails with
# a message naming WHAT after SECONDS, or at once when the program has ended meanwhile.
wait_until() {
    local limit=$1 what=$2
    shift 2
    local deadline=$(( $(now_ms) + limit * 1000 ))
    until "$@"; do
        if [[ -n "${PROGRAM_PID:-}" ]] && ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
            echo "the program ended while waiting for $what" >&2
            return 1
        fi
        if (( $(now_ms) >= deadline )); then
            echo "waited ${limit}s for $what" >&2
            return 1
        fi
        sleep 0.1
    done
}

# driver_setup FOLDER TOOL: FOLDER receives the scratch files of the run (it must exist);
# TOOL is the e2e_tool program (built beside the tests).
driver_setup() {
    DRIVER_FOLDER=$1
    SHOT=$1/.screen.png # the scratch screenshot that the waits take
    E2E_TOOL=$2
    [[ -x "$E2E_TOOL" ]] || die "no helper at $E2E_TOOL: build it first"
    # Qt wants a private runtime folder and complains on every start without one.
    export XDG_RUNTIME_DIR=$1/.runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# ---- the bundle and the program ----

# bundle_copy FROM TO: copies the bundle (program, services, sample library) into a fresh
# folder, without the user's ini file or image, so that a run starts as a new user's would
# and leaves the user's own files alone. Sets BUNDLE to the copy's real path.
bundle_copy() {
    local from=$1 to=$2
    [[ -x "$from/Tavrel" ]] || die "no program at $from/Tavrel: build it first"
    rm -rf "$to"
    mkdir -p "$to"
    cp -a "$from/." "$to/"
    rm -f "$to/Tavrel.ini" "$to/Tavrel.tga"
    BUNDLE=$(cd "$to" && pwd -P)
    driver_layout
}

# driver_layout: sets the controls' places (see the top) from the window and the palette as
# the bundle's program and material service build them (e2e_tool layout). The palette's
# index of the library goes to a cache folder of its own, so that the run starts without one.
driver_layout() {
    local layout
    layout=$(XDG_CACHE_HOME="$DRIVER_FOLDER/.layout-cache" "$E2E_TOOL" layout "$BUNDLE") ||
        die "cannot read the window's layout from the program in $BUNDLE"
    eval "$layout"
}

# program_start LOG: starts the program of the bundle with its output going to LOG. The
# working folder is LOG's folder, not the bundle, so that files the program writes land
# where it means them to, not where it happens to run.
program_start() {
    local log=$1
    (cd "$(dirname "$log")" && exec "$BUNDLE/Tavrel") >"$log" 2>&1 &
    PROGRAM_PID=$!
    PROGRAM_LOG=$log
    MAIN_WINDOW=""
}

program_running() { [[ -n "${PROGRAM_PID:-}" ]] && kill -0 "$PROGRAM_PID" 2>/dev/null; }

# program_wait_exit SECONDS: waits for the program to end; sets PROGRAM_STATUS.
program_wait_exit() {
    local limit=$1
    local deadline=$(( $(now_ms) + limit * 1000 ))
    while program_running; do
        (( $(now_ms) < deadline )) || { echo "the program did not end within ${limit}s" >&2; return 1; }
        sleep 0.1
    done
    PROGRAM_STATUS=0
    wait "$PROGRAM_PID" || PROGRAM_STATUS=$?
    PROGRAM_PID=""
    return 0
}

# program_stop: ends a program still running (used on the way out of a failed run).
program_stop() {
    if program_running; then
        kill "$PROGRAM_PID" 2>/dev/null
        program_wait_exit 5 || kill -9 "$PROGRAM_PID" 2>/dev/null
    fi
    PROGRAM_PID=""
}

# ---- windows ----

# windows_named REGEX: the visible windows whose title matches, one id a line.
windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }

# window_geometry ID: sets WX, WY, WW, WH (the window's place and size on the screen).
window_geometry() {
    local X Y WIDTH HEIGHT WINDOW SCREEN shell
    # A window found a moment ago may be gone by now (a message box closing): no answer.
    shell=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) && [[ $shell == *WIDTH=* ]] ||
        return 1
    eval "$shell"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# The main window is the one titled "Tavrel" of the designed size; message and error boxes
# carry the same title but are smaller.
is_main_size() { (( WW >= 300 && WH >= 400 )); }

# find_main_window: succeeds when the main window is visible; sets MAIN_WINDOW and its
# client area's origin MX, MY.
find_main_window() {
    local id
    for id in $(windows_named '^Tavrel$'); do
        window_geometry "$id" || continue
        if is_main_size; then
            MAIN_WINDOW=$id MX=$WX MY=$WY
            return 0
        fi
    done
    return 1
}

# find_box: succeeds when a message or error box of the program is visible; sets BOX.
find_box() {
    local id
    for id in $(windows_named '^Tavrel$'); do
        window_geometry "$id" || continue
        is_main_size || { BOX=$id; return 0; }
    done
    return 1
}

no_box() { ! find_box; }

find_chooser() { CHOOSER=$(windows_named '^CorvaneLF installed folder$' | head -n1); [[ -n "$CHOOSER" ]]; }
no_chooser() { ! find_chooser; }

# close_window ID: asks the window to close, as a window manager's close button would.
close_window() { "$E2E_TOOL" close "$1"; }

# ---- mouse and keys ----

# pointer_to X Y: moves the pointer to a screen point and waits until it is there.
pointer_to() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    # A move to where the pointer already is would wait for a motion that never comes.
    [[ "$X" == "$1" && "$Y" == "$2" ]] && return 0
    xdotool mousemove --sync "$1" "$2"
}

# client_point X Y: prints the screen point of a point of the main window's client area.
client_point() { echo $(( MX + $1 )) $(( MY + $2 )); }

# centre_of LEFT TOP WIDTH HEIGHT: prints the centre of a control, in client coordinates.
centre_of() { echo $(( $1 + $3 / 2 )) $(( $2 + $4 / 2 )); }

# click_at X Y: a left click at a point of the client area.
click_at() {
    pointer_to $(client_point "$1" "$2")
    xdotool click 1
}

# drag X1 Y1 X2 Y2: a real drag with the left button between two client points: press,
# a move in steps (each waited for, so that every one arrives), release. drag_begin stops
# before the release, for a look at the drag under way; drag_end releases.
drag_begin() {
    local x1=$1 y1=$2 x2=$3 y2=$4 steps=16 i
    pointer_to $(client_point "$x1" "$y1")
    xdotool mousedown 1
    for (( i = 1; i <= steps; i++ )); do
        pointer_to $(client_point $(( x1 + (x2 - x1) * i / steps )) $(( y1 + (y2 - y1) * i / steps )))
    done
}

drag_end() { xdotool mouseup 1; }

drag() { drag_begin "$@" && drag_end; }

# type_into_edit LEFT TOP WIDTH HEIGHT TEXT: clicks into an edit, replaces its text with
# TEXT and presses Enter.
type_into_edit() {
    click_at $(centre_of "$1" "$2" "$3" "$4")
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$5"
    xdotool key Return
}

# ---- the palette ----

# palette_item N: prints the client point at the middle of the palette's item N (0 is the
# first) as the palette lays out the sample library at start.
palette_item() {
    local n=$1
    (( 2 * n + 1 < ${#PALETTE_ITEMS[@]} )) || die "the palette has no item $n"
    echo "${PALETTE_ITEMS[2 * n]}" "${PALETTE_ITEMS[2 * n + 1]}"
}

# ---- screenshots and pixels ----

# screenshot FILE: the whole screen.
screenshot() { import -window root "$1"; }

# mean_rgb FILE LEFT TOP WIDTH HEIGHT: the mean red, green and blue (0 to 255) of an area.
mean_rgb() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage \
        -format '%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]\n' info:
}

# client_rgb FILE X Y: the color of one pixel of the main window's client area.
client_rgb() { mean_rgb "$1" $(( MX + $2 )) $(( MY + $3 )) 1 1; }


# thumbnail_shown N: the palette shows item N's thumbnail (a picture; an empty cell or one
# still loading is plain or nearly so).
thumbnail_shown() {
    screenshot "$SHOT" || return 1
    local x y spread
    read -r x y < <(palette_item "$1")
    spread=$(convert "$SHOT" -crop "48x48+$(( MX + x - 24 ))+$(( MY + y - 24 ))" +repage \
        -colorspace Gray -format '%[fx:int(1000*standard_deviation)]' info:) || return 1
    (( spread >= 100 ))
}

# drop_caption_is TEXT: the drop panel shows TEXT.
drop_caption_is() {
    screenshot "$SHOT" || return 1
    "$E2E_TOOL" caption "$SHOT" $(( MX + DROP_PANEL[0] )) $(( MY + DROP_PANEL[1] )) \
        "${DROP_PANEL[2]}" "${DROP_PANEL[3]}" "$1" >/dev/null
}

# ---- the steps of a first start ----

# The start-up message: wait for it, then answer it with Enter (its OK button).
message_shown() { wait_until "$DRIVER_TIMEOUT" "the start-up message" find_box; }
dismiss_message() {
    xdotool key Return
    wait_until "$DRIVER_TIMEOUT" "the message to close" no_box
}
answer_message() { message_shown && dismiss_message; }

# The folder chooser: wait for it and type FOLDER into its folder field, as a user would;
# then accept it with Enter, or cancel it with Escape.
chooser_type() {
    wait_until "$DRIVER_TIMEOUT" "the folder chooser" find_chooser || return 1
    xdotool type --delay 5 "$1"
}
chooser_accept() {
    xdotool key Return
    # A completion list may take the first Enter.
    wait_until 2 "the folder chooser to close" no_chooser 2>/dev/null && return 0
    find_chooser && xdotool key Return
    wait_until "$DRIVER_TIMEOUT" "the folder chooser to close" no_chooser
}
answer_chooser() { chooser_type "$1" && chooser_accept; }
cancel_chooser() {
    wait_until "$DRIVER_TIMEOUT" "the folder chooser" find_chooser || return 1
    xdotool key Escape
    wait_until "$DRIVER_TIMEOUT" "the folder chooser to close" no_chooser
}

# wait_for_palette: the main window is up and the palette shows its first thumbnail.
wait_for_palette() {
    wait_until "$DRIVER_TIMEOUT" "the main window" find_main_window || return 1
    wait_until "$DRIVER_TIMEOUT" "the palette's first thumbnail" thumbnail_shown 0
}

# ---- the rendered image ----

# file_stamp FILE: prints what changes when the file is written anew (or "none").
file_stamp() { stat -c '%i %Y.%y %s' "$1" 2>/dev/null || echo none; }

# image_written FILE OLD_STAMP: the file was written anew since OLD_STAMP, reads as an
# image, and did not change while it was read (so it was not caught half-written).
image_written() {
    local stamp
    stamp=$(file_stamp "$1")
    [[ "$stamp" != "$2" && "$stamp" != none ]] && identify "$1" >/dev/null 2>&1 &&
        [[ "$(file_stamp "$1")" == "$stamp" ]]
}

# ---- what the window shows ----

# color_controls_on: the red edit is white and enabled, and its slider is shown (the area of
# a hidden slider is plain button face).
edit_white() {
    screenshot "$SHOT" || return 1
    [[ "$(client_rgb "$SHOT" $(( EDIT_R[0] + EDIT_R[2] - 6 )) $(( EDIT_R[1] + EDIT_R[3] / 2 )))" == "255 255 255" ]]
}
slider_shown() {
    screenshot "$SHOT" || return 1
    ! area_plain "$SHOT" $(( MX + SLIDER_R[0] )) $(( MY + SLIDER_R[1] )) "${SLIDER_R[2]}" "${SLIDER_R[3]}"
}
color_controls_on() { edit_white && slider_shown; }
color_controls_off() { ! edit_white && ! slider_shown; }

# area_plain FILE LEFT TOP WIDTH HEIGHT: the area is one flat color.
area_plain() {
    local spread
    spread=$(convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray \
        -format '%[fx:int(1000*standard_deviation)]' info:) || return 1
    (( spread <= 5 ))
}

# read_swatch: sets SWATCH_RGB to the fill of the color swatch as the screen shows it.
read_swatch() {
    screenshot "$SHOT" || return 1
    SWATCH_RGB=$(client_rgb "$SHOT" $(( SWATCH[0] + SWATCH[2] / 2 )) $(( SWATCH[1] + SWATCH[3] / 2 )))
}

# swatch_is "R G B": the swatch shows this fill.
swatch_is() { read_swatch && [[ "$SWATCH_RGB" == "$1" ]]; }
