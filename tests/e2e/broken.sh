# A material file that cannot be read, dropped after a good one: "RENDER" then leaves the
# image of the good one as it was, and the console says why; no error box comes up.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
IMAGE=$BUNDLE/Tavrel.tga
printf '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE" >"$BUNDLE/Tavrel.ini"
# Named to come first in the palette, before the sample materials.
BROKEN=0-broken.cvmat
printf 'this is not a material\n' >"$BUNDLE/library/$BROKEN"
good=$(cd "$BUNDLE/library" && ls -- *.cvmat | grep -v -x -- "$BROKEN" | LC_ALL=C sort -f | head -n1)

program_start "$WORK/tavrel.log"
require "the main window shows the palette" wait_for_palette

step "drag $good onto \"Drop Material\" and \"RENDER\""
drag $(palette_item 1) $(centre_of "${DROP_PANEL[@]}")
require "the drop panel shows $good" wait_until "$DRIVER_TIMEOUT" "the caption $good" drop_caption_is "$good"
click_at $(centre_of "${RENDER_BUTTON[@]}")
require "\"RENDER\" writes Tavrel.tga" wait_until "$DRIVER_TIMEOUT" "Tavrel.tga" image_written "$IMAGE" none
cp "$IMAGE" "$WORK/good.tga"
stamp=$(file_stamp "$IMAGE")

step "drag $BROKEN onto \"Drop Material\" and \"RENDER\""
drag $(palette_item 0) $(centre_of "${DROP_PANEL[@]}")
require "the drop panel shows $BROKEN" wait_until "$DRIVER_TIMEOUT" "the caption $BROKEN" drop_caption_is "$BROKEN"
screenshot "$WORK/broken-dropped.png"
click_at $(centre_of "${RENDER_BUTTON[@]}")
# The render's line ends once the renderer has refused the scene.
refused() { [[ "$(grep -c '^Rendering .*Tavrel\.tga": .*failed: ' "$PROGRAM_LOG")" == 1 ]]; }
require "the console tells of the refused render" wait_until "$DRIVER_TIMEOUT" "the console line" refused
screenshot "$WORK/broken-rendered.png"
check "no error box" no_box
check "Tavrel.tga is the good material's image, untouched" cmp -s "$IMAGE" "$WORK/good.tga"
check "Tavrel.tga was not written anew" same "$(file_stamp "$IMAGE")" "$stamp"
check "no temporary file is left beside it" same "$(cd "$BUNDLE" && ls -A | grep -c '\.saving$')" 0
check "the console line says why, with the file's path" same \
    "$(grep '^Rendering .*failed' "$PROGRAM_LOG" | head -n1)" \
    "Rendering 200x200 to \"$IMAGE\": failed: the material does not exist (a material block names no material); nothing was rendered and \"$IMAGE\" is left as it was"

require "closing the window ends the program cleanly" close_program
