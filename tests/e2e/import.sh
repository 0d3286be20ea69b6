# glTF materials taken into the program's library as a user does it: corvane-import from the
# bundle into the library beside the program, the palette showing them, one found by a
# search and dragged onto "Drop Material", a color typed, "RENDER".
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
IMAGE=$BUNDLE/Tavrel.tga
printf '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE" >"$BUNDLE/Tavrel.ini"

# Two materials, names the sample library does not use: a smooth metal and a rough
# dielectric whose base color comes from an image beside the file.
SOURCE=$WORK/source
mkdir -p "$SOURCE"
convert -size 8x8 pattern:checkerboard -depth 8 "PNG24:$SOURCE/checks.png"
cat >"$SOURCE/pair.gltf" <<'EOF'
{"asset": {"version": "2.0"},
 "images": [{"uri": "checks.png"}],
 "textures": [{"source": 0}],
 "materials": [
  {"name": "Polished Zinc", "pbrMetallicRoughness": {"baseColorFactor": [0.66, 0.7, 0.72, 1], "metallicFactor": 1, "roughnessFactor": 0.2}},
  {"name": "Checked Felt", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0, "roughnessFactor": 0.9}}]}
EOF

step "corvane-import into the library beside the program"
require "the import succeeds" "$BUNDLE/corvane-import" "$SOURCE/pair.gltf" --into "$BUNDLE/library" \
    >"$WORK/import.log" 2>&1
cat "$WORK/import.log"
for name in "Polished Zinc" "Checked Felt"; do
    check "$name.cvmat and its preview are in the library" \
        test -s "$BUNDLE/library/$name.cvmat" -a -s "$BUNDLE/library/previews/$name.png"
done
check "the image went with them, named after its material and map" \
    test -s "$BUNDLE/library/textures/Checked Felt-base.png"
check "the output names where the files end up" grep -qF "as $BUNDLE/library/Polished Zinc.cvmat" "$WORK/import.log"
check "nothing temporary is left" eval '[[ -z "$(ls -A "$BUNDLE/library" | grep "^\.")" ]]'
# The palette's layout again, with the imported materials in it.
driver_layout

program_start "$WORK/tavrel.log"
require "the main window shows the palette" wait_for_palette

step "a search for \"zinc\", and its one match dragged onto \"Drop Material\""
click_at $(centre_of "${PALETTE_SEARCH[@]}")
xdotool type --delay 20 zinc
# The sample materials' thumbnails stand there until the search has run.
require "the imported material shows with its thumbnail, alone" wait_until 5 "the one thumbnail" \
    eval 'thumbnail_shown 0 && cell_empty 1'
screenshot "$WORK/found.png"
drag $(palette_item 0) $(centre_of "${DROP_PANEL[@]}")
require "the drop panel shows the material's file name" \
    wait_until "$DRIVER_TIMEOUT" "the caption Polished Zinc.cvmat" drop_caption_is "Polished Zinc.cvmat"
check "its color controls are on" wait_until 5 "the color controls" color_controls_on

step "red and blue 0.1 typed, then \"RENDER\""
type_into_edit "${EDIT_R[@]}" 0.1
type_into_edit "${EDIT_B[@]}" 0.1
check "the swatch follows" wait_until 5 "the swatch" swatch_is "26 255 26"
stamp=$(file_stamp "$IMAGE")
click_at $(centre_of "${RENDER_BUTTON[@]}")
require "\"RENDER\" writes Tavrel.tga" wait_until "$DRIVER_TIMEOUT" "Tavrel.tga" image_written "$IMAGE" "$stamp"
check "no error box" no_box
convert "$IMAGE" "$WORK/render.png"
read -r r g b < <(mean_rgb "$WORK/render.png" 60 60 80 80)
echo "   the sphere's color: $r $g $b"
check "the metal is tinted green as typed" eval '(( g > 40 && g > 2 * r && g > 2 * b ))'

require "closing the window ends the program cleanly" close_program
