# The installed package as a new user meets it, run by scripts/package-test as that user on a
# private virtual display: tavrel from the PATH starts straight to its palette, a drag and
# "RENDER" write the image in the user's data folder, a material imported with
# corvane-import into the user's library shows in the palette beside the samples, and
# nothing is written beside the program. Needs TAVREL_BUNDLE (the program folder,
# /usr/lib/tavrel), TAVREL_E2E_TOOL and TAVREL_E2E_WORK as the end-to-end tests do.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/common.sh"
# The user's own folders as the base directory rules give them when nothing is set.
unset XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME
DATA=$HOME/.local/share/tavrel
IMAGE=$DATA/Tavrel.tga
LIBRARY=$DATA/library

step "the commands are on the PATH"
for command in tavrel corvane-import corvane-export lfrender; do
    check "$command is /usr/bin/$command" same "$(command -v "$command")" "/usr/bin/$command"
done
require "the user has no files of the program yet" \
    eval '[[ ! -e "$HOME/.config/tavrel" && ! -e "$DATA" ]]'
BUNDLE=$TAVREL_BUNDLE
driver_layout
first=$(cd "$BUNDLE/library" && ls -- *.cvmat | LC_ALL=C sort -f | head -n1)
touch "$WORK/started"

step "tavrel from the PATH, in the home folder"
(cd "$HOME" && exec tavrel) >"$WORK/tavrel.log" 2>&1 &
PROGRAM_PID=$!
PROGRAM_LOG=$WORK/tavrel.log
require "the main window shows the palette" wait_for_palette
check "no question was asked" no_box
screenshot "$WORK/1-palette.png"
check "the user's library was made, empty" eval '[[ -d "$LIBRARY/previews" && -d "$LIBRARY/textures" &&
    -z "$(ls -A "$LIBRARY" | grep -v -x -e previews -e textures)" ]]'

step "drag $first onto \"Drop Material\", then \"RENDER\""
drag $(palette_item 0) $(centre_of "${DROP_PANEL[@]}")
require "the drop panel shows $first" \
    wait_until "$DRIVER_TIMEOUT" "the caption $first" drop_caption_is "$first"
click_at $(centre_of "${RENDER_BUTTON[@]}")
require "\"RENDER\" writes Tavrel.tga in the user's data folder" \
    wait_until "$DRIVER_TIMEOUT" "$IMAGE" image_written "$IMAGE" none
check "no error box" no_box
check "the image is a 200x200 TGA" same "$(identify -format '%w %h %m' "$IMAGE" 2>&1)" "200 200 TGA"
convert "$IMAGE" "$WORK/2-render.png"
screenshot "$WORK/2-rendered.png"

# cell_picture N FILE: the palette's cell N as the screen shows it now.
cell_picture() {
    screenshot "$SHOT" || return 1
    local x y
    read -r x y < <(palette_item "$1")
    convert "$SHOT" -crop "48x48+$(( MX + x - 24 ))+$(( MY + y - 24 ))" +repage "$2"
}
# cell_changed N BEFORE: cell N shows a thumbnail other than the picture BEFORE.
cell_changed() {
    local differing
    cell_picture "$1" "$WORK/.cell.png" && thumbnail_shown "$1" || return 1
    differing=$(compare -metric AE -fuzz 10% "$2" "$WORK/.cell.png" null: 2>&1) || true
    (( ${differing%%.*} > 400 ))
}

step "corvane-import from the PATH into the user's library, while the palette is open"
cell_picture 0 "$WORK/first-cell.png"
SOURCE=$WORK/source
mkdir -p "$SOURCE"
cat >"$SOURCE/zinc.gltf" <<'GLTF'
{"asset": {"version": "2.0"},
 "materials": [{"name": "Polished Zinc",
   "pbrMetallicRoughness": {"baseColorFactor": [0.66, 0.7, 0.72, 1], "metallicFactor": 1, "roughnessFactor": 0.2}}]}
GLTF
require "the import succeeds" corvane-import "$SOURCE/zinc.gltf" --into "$LIBRARY"
check "the material and its preview are in the user's library" \
    test -s "$LIBRARY/Polished Zinc.cvmat" -a -s "$LIBRARY/previews/Polished Zinc.png"
# The user's library comes before the samples: the new material takes the first cell.
check "the palette shows it at once, in the first cell" \
    wait_until 10 "the first cell to show the imported material" cell_changed 0 "$WORK/first-cell.png"
screenshot "$WORK/3-imported.png"
click_at $(centre_of "${PALETTE_SEARCH[@]}")
xdotool type --delay 20 zinc
require "a search for \"zinc\" finds it alone" wait_until 5 "the one thumbnail" \
    eval 'thumbnail_shown 0 && cell_empty 1'
drag $(palette_item 0) $(centre_of "${DROP_PANEL[@]}")
require "it drops onto \"Drop Material\"" \
    wait_until "$DRIVER_TIMEOUT" "the caption Polished Zinc.cvmat" drop_caption_is "Polished Zinc.cvmat"
stamp=$(file_stamp "$IMAGE")
click_at $(centre_of "${RENDER_BUTTON[@]}")
require "\"RENDER\" writes the image anew" wait_until "$DRIVER_TIMEOUT" "$IMAGE" image_written "$IMAGE" "$stamp"
screenshot "$WORK/4-imported-rendered.png"
require "closing the window ends the program cleanly" close_program

step "what the run left"
check "the settings were not changed, so the user has no settings file" \
    eval '[[ ! -e "$HOME/.config/tavrel" ]]'
check "nothing beside the program or among the samples is new" \
    same "$(find -L /usr/lib/tavrel /usr/share/tavrel -newer "$WORK/started" 2>&1)" ""
check "nothing was refused a write" \
    same "$(grep -i -E 'unable to write|permission denied|read-only' "$PROGRAM_LOG")" ""

step "lfrender from the PATH"
printf '%s\n' 'lfscene 1' 'new light 1 "point" "position" v4,-3.5,4.5 "color" v100,100,100' \
    'light-on 1' 'new material 2 "plastic" "color" v0.9,0.3,0.1' 'material-begin 2' \
    'new object 3 "sphere" "radius" f2' 'add-object 3' 'material-end' \
    'new camera 4 "pinhole" "eye" v4,0,3 "aim" v0,0,0' >"$WORK/ball.lfscene"
check "it renders a scene text" lfrender "$WORK/ball.lfscene" "$WORK/ball.tga" 64x48
check "into a 64x48 TGA" same "$(identify -format '%w %h %m' "$WORK/ball.tga" 2>&1)" "64 48 TGA"
