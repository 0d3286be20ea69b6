# The material drop and the preview render as a user does them: "RENDER" before any drop, a
# real drag from the palette onto "Drop Material", "RENDER", a red typed into its edit,
# "RENDER" again, the green slider dragged, "RENDER" once more, a red too small to hold
# typed, "RENDER" a last time. The image is read back with
# ImageMagick each time.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
IMAGE=$BUNDLE/Tavrel.tga
# The service's folder is stored already, as after a first start.
printf '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE" >"$BUNDLE/Tavrel.ini"
# The palette lists the library's materials by file name.
first=$(cd "$BUNDLE/library" && ls -- *.cvmat 2>/dev/null | LC_ALL=C sort -f | head -n1)
require "the bundle has sample materials" test -n "$first"

# The image as ImageMagick reads it: "WIDTH HEIGHT FORMAT".
image_format() { identify -format '%w %h %m' "$1" 2>&1; }

# gray_line PNG GEOMETRY: the gray levels (0 to 255) of a line of pixels, one a line.
gray_line() {
    convert "$1" -crop "$2" +repage -colorspace Gray -depth 8 gray:- | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d'
}

# extent LEVELS...: how many levels differ by more than 24 from the first (the background at
# the image's edge).
extent() {
    local first=$1 count=0 level
    for level in "$@"; do (( level - first > 24 || first - level > 24 )) && count=$(( count + 1 ))
    done
    echo "$count"
}

# sphere_shown PNG: a lit disc in the middle of a plain background: the middle is brighter
# than the corners, the disc spans the same part of the middle row and column, and no more
# than a highlight is burnt out to white.
sphere_shown() {
    local middle corners across down white
    read -r middle < <(convert "$1" -crop 40x40+80+80 +repage -colorspace Gray -format '%[fx:int(255*mean)]\n' info:)
    read -r corners < <(convert "$1" \( -clone 0 -crop 16x16+0+0 \) \( -clone 0 -crop 16x16+184+0 \) \
        \( -clone 0 -crop 16x16+0+184 \) \( -clone 0 -crop 16x16+184+184 \) -delete 0 +repage -append \
        -colorspace Gray -format '%[fx:int(255*mean)]\n' info:)
    across=$(extent $(gray_line "$1" 200x1+0+100))
    down=$(extent $(gray_line "$1" 1x200+100+0))
    white=$(convert "$1" -colorspace Gray -threshold 99% -format '%[fx:int(1000*mean)]' info:)
    echo "   middle $middle, corners $corners, disc ${across} pixels across and ${down} down," \
         "$(( white / 10 )).$(( white % 10 ))% white"
    (( middle - corners >= 40 && across >= 60 && across <= 190 && down >= 60 && down <= 190 &&
       across - down <= 12 && down - across <= 12 && white <= 30 ))
}

# render_and_read N: clicks "RENDER", waits for the image to be written anew, and reads it
# into render-N.png; sets RGB to the mean color of a part of the sphere that the highlight
# leaves alone (below and right of the middle, away from the light).
render_and_read() {
    local before
    before=$(file_stamp "$IMAGE")
    click_at $(centre_of "${RENDER_BUTTON[@]}")
    wait_until "$DRIVER_TIMEOUT" "Tavrel.tga to be written" \
        eval 'image_written "$IMAGE" "$before" || find_box'
    require "no error box" no_box
    require "\"RENDER\" writes Tavrel.tga beside the program" image_written "$IMAGE" "$before"
    check "the image is a 200x200 TGA" same "$(image_format "$IMAGE")" "200 200 TGA"
    convert "$IMAGE" "$WORK/render-$1.png"
    check "the image shows the sphere" sphere_shown "$WORK/render-$1.png"
    RGB=$(mean_rgb "$WORK/render-$1.png" 110 100 40 40)
    echo "   the sphere's color: $RGB"
}

# Component ratios of two colors "R G B": less NEW OLD INDEX means component INDEX fell to at
# most 90 % of what it was; kept NEW OLD INDEX means it stayed within 5 %.
component() { local c=($1); echo "${c[$2]}"; }
less() { (( $(component "$1" "$3") * 100 <= $(component "$2" "$3") * 90 )); }
kept() {
    local new old
    new=$(component "$1" "$3") old=$(component "$2" "$3")
    (( (new - old) * 100 <= old * 5 && (old - new) * 100 <= old * 5 ))
}

program_start "$WORK/tavrel.log"
require "the main window shows the palette" wait_for_palette

step "\"RENDER\" before any drop"
click_at $(centre_of "${RENDER_BUTTON[@]}")

step "drag $first from the palette onto \"Drop Material\""
drag $(palette_item 0) $(centre_of "${DROP_PANEL[@]}")
require "the drop panel shows the material's file name" \
    wait_until "$DRIVER_TIMEOUT" "the caption $first" drop_caption_is "$first"
# The click came before the drop, so it has been handled by now.
check "the click before the drop wrote no image" eval '[[ ! -e "$IMAGE" && ! -e "$WORK/Tavrel.tga" ]]'
check "the material's color controls are on" wait_until 5 "the color controls" color_controls_on
check "the swatch is white" swatch_is "255 255 255"

step "\"RENDER\" with the color as it starts, 1.0 1.0 1.0"
render_and_read 1
white=$RGB

step "red 0.5 typed into its edit, then \"RENDER\""
type_into_edit "${EDIT_R[@]}" 0.5
check "the swatch follows (red 128)" wait_until 5 "the swatch" swatch_is "128 255 255"
render_and_read 2
half_red=$RGB
check "the second render replaced the image" eval '! cmp -s "$WORK/render-1.png" "$WORK/render-2.png"'
check "the sphere is less red" less "$half_red" "$white" 0
check "its green is the same" kept "$half_red" "$white" 1

step "the green slider dragged to the middle, then \"RENDER\""
# The slider's handle stands at its right end (1000).
drag $(( SLIDER_G[0] + SLIDER_G[2] - 7 )) $(( SLIDER_G[1] + SLIDER_G[3] / 2 )) \
     $(( SLIDER_G[0] + SLIDER_G[2] / 2 )) $(( SLIDER_G[1] + SLIDER_G[3] / 2 ))
check "the swatch follows (green about half)" wait_until 5 "the swatch" \
    eval 'read_swatch && [[ "$SWATCH_RGB" =~ ^128\ ([0-9]+)\ 255$ ]] && (( BASH_REMATCH[1] > 90 && BASH_REMATCH[1] < 170 ))'
render_and_read 3
half_green=$RGB
check "the sphere is less green" less "$RGB" "$half_red" 1
check "its red is the same" kept "$RGB" "$half_red" 0

step "red 1e-400, a number too small to hold, typed into its edit, then \"RENDER\""
# The edit reads it as 0; the material service must take it as 0 too, not keep the
# material's own color. Typed twice: the first time the slider moves to 0 and writes its
# own text into the edit, the second time the slider stays and the text is sent as typed.
type_into_edit "${EDIT_R[@]}" 1e-400
type_into_edit "${EDIT_R[@]}" 1e-400
check "the swatch follows (red 0)" wait_until 5 "the swatch" \
    eval 'read_swatch && [[ "$SWATCH_RGB" =~ ^0\ [0-9]+\ 255$ ]]'
render_and_read 4
check "the sphere is less red" less "$RGB" "$half_green" 0
check "its green is the same" kept "$RGB" "$half_green" 1
check "its blue is the same" kept "$RGB" "$half_green" 2

require "closing the window ends the program cleanly" close_program
# The renderer reports each render on the console (standard output): four renders, and
# nothing for the click before the drop.
check "the console shows four renders" same "$(grep -c 'Tavrel\.tga' "$PROGRAM_LOG")" 4
