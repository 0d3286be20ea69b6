# A material's details as a user works them: opened from the palette with a double-click, a
# roughness changed and seen in the preview, saved to the file (its comment kept), the
# change undone and redone, and closing with an unsaved change answered; then the material
# renamed, duplicated, and the copy moved to the trash and put back from it; last a glTF
# file dragged in from a file manager.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
LIBRARY=$BUNDLE/library
printf '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE" >"$BUNDLE/Tavrel.ini"
# First in the palette's order: a metal whose roughness is a parameter of its own.
MATERIAL=$LIBRARY/aaa-satin.cvmat
cat >"$MATERIAL" <<'CVMAT'
# Kept by hand: this comment stays through every save.
corvane-material 1
name: Aaa Satin
rough-color: grey metal

parameter Roughness
  type: @flt
  value: 0.1
  range: 0 1

render metallic-roughness
  color: 0.8 0.8 0.8
  metallic: 1
  roughness: =Roughness
CVMAT
ORIGINAL=$(cat "$MATERIAL")
export XDG_DATA_HOME=$WORK/data

find_details() { DETAILS=$(windows_named ' - material details$' | head -n1); [[ -n "$DETAILS" ]]; }
details_title() { xdotool getwindowname "$DETAILS" 2>/dev/null; }
# The preview's square in the details window, as a PNG of its own.
preview_shot() {
    window_geometry "$DETAILS"
    import -window root -crop "256x256+$(( WX + WW - 256 - 11 ))+$(( WY + 11 ))" +repage "$1"
}
differs() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1) -gt 200 ]]; }
preview_changed_from() { preview_shot "$WORK/now.png" && differs "$1" "$WORK/now.png"; }

program_start "$WORK/tavrel.log"
require "the main window shows the palette" wait_for_palette
require "the material's thumbnail shows" wait_until "$DRIVER_TIMEOUT" "the thumbnail" thumbnail_shown 0

step "a double-click on the material opens its details"
read -r x y < <(palette_item 0)
pointer_to $(client_point "$x" "$y")
xdotool click --repeat 2 --delay 80 1
require "the details window shows" wait_until "$DRIVER_TIMEOUT" "the details window" find_details
check "it is titled by the material's name" same "$(details_title)" "Aaa Satin - material details"
wait_focus "$DETAILS" "the details window"
# Rendered: the square is no longer one plain color (it is until the first render is in).
preview_rendered() {
    preview_shot "$WORK/preview-first.png" &&
        [[ $(convert "$WORK/preview-first.png" -format '%[fx:standard_deviation > 0.02]' info:) == 1 ]]
}
check "the preview shows the material" wait_until "$DRIVER_TIMEOUT" "a rendered preview" preview_rendered
screenshot "$WORK/details.png"

step "the roughness typed into its spin box"
# From the name field: the rough texts, then the roughness's spin box (its slider takes the
# keys only when clicked).
xdotool key --delay 30 Tab Tab Tab ctrl+a
xdotool type --delay 30 0.9
xdotool key Return
check "the preview changes" wait_until "$DRIVER_TIMEOUT" "a new preview" preview_changed_from "$WORK/preview-first.png"
cp "$WORK/now.png" "$WORK/preview-rough.png"
check "the title marks the change" wait_until 5 "the mark" eval '[[ $(details_title) == "Aaa Satin * - material details" ]]'
check "the file is not written yet" file_holds "$MATERIAL" "$ORIGINAL"$'\n'
screenshot "$WORK/details-changed.png"

step "Ctrl+S saves"
xdotool key ctrl+s
check "the file holds the new roughness" wait_until 5 "the saved file" grep -qx '  value: 0.9' "$MATERIAL"
expected=${ORIGINAL/value: 0.1/value: 0.9}
expected=${expected/rough-color: grey metal/rough-color: grey metal$'\n'preview: previews/aaa-satin.png}
check "its comment and its lines stay, the preview named" same "$(cat "$MATERIAL")" "$expected"
check "the preview is saved" test -s "$LIBRARY/previews/aaa-satin.png"
check "the title drops its mark" wait_until 5 "no mark" eval '[[ $(details_title) == "Aaa Satin - material details" ]]'
check "the palette shows the saved preview" wait_until "$DRIVER_TIMEOUT" "the new thumbnail" \
    eval 'screenshot "$WORK/palette.png" && thumbnail_shown 0'

step "Ctrl+Z undoes the change, Ctrl+Shift+Z does it again"
xdotool key ctrl+z
check "the preview goes back" wait_until "$DRIVER_TIMEOUT" "the first preview" \
    eval '! preview_changed_from "$WORK/preview-first.png"'
check "the title marks the change from the file" wait_until 5 "the mark" \
    eval '[[ $(details_title) == "Aaa Satin * - material details" ]]'
xdotool key ctrl+shift+z
check "the preview shows the roughness again" wait_until "$DRIVER_TIMEOUT" "the rough preview" \
    eval '! preview_changed_from "$WORK/preview-rough.png"'
check "the title drops its mark again" wait_until 5 "no mark" eval '[[ $(details_title) == "Aaa Satin - material details" ]]'

step "closing with an unsaved change asks"
xdotool key ctrl+z
wait_until 5 "the mark" eval '[[ $(details_title) == "Aaa Satin * - material details" ]]'
close_window "$DETAILS"
find_question() { QUESTION=$(windows_named '^Unsaved changes$' | head -n1); [[ -n "$QUESTION" ]]; }
require "the question shows" wait_until "$DRIVER_TIMEOUT" "the question" find_question
wait_focus "$QUESTION" "the question"
screenshot "$WORK/unsaved.png"
# Escape is Cancel: the window stays, its change too.
xdotool key Escape
check "Cancel keeps the window" wait_until 5 "no question" eval '! find_question && find_details'
close_window "$DETAILS"
require "the question shows again" wait_until "$DRIVER_TIMEOUT" "the question" find_question
wait_focus "$QUESTION" "the question"
# Save has the keys; Discard is next to it.
xdotool key --delay 50 Tab space
check "Discard closes the window" wait_until 5 "no details" eval '! find_details'
check "the file keeps what was saved" grep -qx '  value: 0.9' "$MATERIAL"

step "F2 renames the material: its name and its file"
click_at $(palette_item 0)
xdotool key F2
find_rename() { RENAME=$(windows_named '^Rename material$' | head -n1); [[ -n "$RENAME" ]]; }
require "the rename dialog shows" wait_until "$DRIVER_TIMEOUT" "the dialog" find_rename
wait_focus "$RENAME" "the rename dialog"
xdotool key ctrl+a
xdotool type --delay 20 "Aab Brushed"
xdotool key Return
RENAMED="$LIBRARY/Aab Brushed.cvmat"
check "the file has the new name" wait_until 5 "the renamed file" test -f "$RENAMED"
check "the old file is gone" test ! -e "$MATERIAL"
check "the name shown is the new one" grep -qx 'name: Aab Brushed' "$RENAMED"
check "the preview went with it" eval 'test -s "$LIBRARY/previews/Aab Brushed.png" && grep -qx "preview: previews/Aab Brushed.png" "$RENAMED"'
check "its comment stays" grep -qx '# Kept by hand: this comment stays through every save.' "$RENAMED"

step "Ctrl+D duplicates it"
xdotool key ctrl+d
COPY="$LIBRARY/Aab Brushed copy.cvmat"
check "the copy is written" wait_until 5 "the copy" test -f "$COPY"
check "the copy is named so" grep -qx 'name: Aab Brushed copy' "$COPY"
check "the copy has a preview of its own" test -s "$LIBRARY/previews/Aab Brushed copy.png"
screenshot "$WORK/duplicated.png"

step "Delete moves the copy to the trash, whence it can be put back"
TRASH=$XDG_DATA_HOME/Trash
click_at $(palette_item 1)
xdotool key Delete
check "the copy leaves the folder" wait_until 5 "the copy gone" test ! -e "$COPY"
check "it is in the trash" test -f "$TRASH/files/Aab Brushed copy.cvmat"
check "its preview went with it" eval 'test ! -e "$LIBRARY/previews/Aab Brushed copy.png" && test -f "$TRASH/files/Aab Brushed copy.png"'
check "the trash knows where it came from" grep -qx "Path=${COPY// /%20}" "$TRASH/info/Aab Brushed copy.cvmat.trashinfo"
for info in "$TRASH"/info/*.trashinfo; do
    name=$(basename "$info" .trashinfo)
    where=$(sed -n 's/^Path=//p' "$info")
    mv "$TRASH/files/$name" "${where//%20/ }"
    rm "$info"
done
check "the copy is back" eval 'test -f "$COPY" && test -f "$LIBRARY/previews/Aab Brushed copy.png"'
screenshot "$WORK/restored.png"

step "a glTF file dragged from a file manager onto the palette is imported"
mkdir -p "$WORK/outside"
sed -e 's/^name: .*/name: Dropped Gold/' "$LIBRARY/gold.cvmat" >"$WORK/outside/gold.cvmat"
require "the material exports to a GLB" "$BUNDLE/corvane-export" "$WORK/outside/gold.cvmat" \
    --to "$WORK/outside/gold.glb" >/dev/null
"$E2E_TOOL" drag-source "$WORK/outside/gold.glb" &
SOURCE_PID=$!
find_source() { SOURCE=$(windows_named '^e2e drag source$' | head -n1); [[ -n "$SOURCE" ]]; }
require "the file manager's window shows" wait_until "$DRIVER_TIMEOUT" "the drag source" find_source
window_geometry "$SOURCE"
from=($(( WX + WW / 2 )) $(( WY + WH / 2 )))
find_main_window
read -r gx gy < <(centre_of "${PALETTE_PANEL[@]}")
to=($(( MX + gx )) $(( MY + gy )))
pointer_to "${from[@]}"
xdotool mousedown 1
for (( i = 1; i <= 16; i++ )); do
    pointer_to $(( from[0] + (to[0] - from[0]) * i / 16 )) $(( from[1] + (to[1] - from[1]) * i / 16 ))
done
xdotool mouseup 1
source_status=0
wait "$SOURCE_PID" || source_status=$?
check "the palette takes the drop" same "drop taken: $source_status" "drop taken: 0"
check "the material is imported into the library" wait_until "$DRIVER_TIMEOUT" "the imported file" \
    test -f "$LIBRARY/Dropped Gold.cvmat"
check "with its preview" wait_until "$DRIVER_TIMEOUT" "its preview" test -s "$LIBRARY/previews/Dropped Gold.png"
screenshot "$WORK/dropped.png"

require "closing the window ends the program cleanly" close_program
