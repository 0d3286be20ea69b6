# The palette as a user meets it: a search for a render kind, a search that finds nothing,
# Escape in the search field, and a material file that appears in the library folder while
# the program runs (and goes again).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
LIBRARY=$BUNDLE/library
printf '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE" >"$BUNDLE/Tavrel.ini"
metals=$(grep -l '^render metal' "$LIBRARY"/*.cvmat | wc -l)
require "the sample library has metals" test "$metals" -ge 1 -a "$metals" -lt 8

# The search field lies between the palette's tabs and its grid.
SEARCH_FIELD=($(centre_of "${PALETTE_SEARCH[@]}"))
# A band across the top of the grid, where a line of text stands when nothing matches.
NO_MATCH_BAND=(60 $(( PALETTE_PANEL[1] + PALETTE_GRID[1] + 10 )) 208 24)

# shown_count: how many thumbnails the grid's first two rows show, from the first on.
shown_count() {
    local n=0
    while (( n < 8 )) && thumbnail_shown "$n"; do n=$(( n + 1 )); done
    echo "$n"
}

# no_match_line: the grid shows no thumbnail and a line of text across its top.
no_match_line() {
    cell_empty 0 && ! area_plain "$SHOT" $(( MX + NO_MATCH_BAND[0] )) $(( MY + NO_MATCH_BAND[1] )) \
        "${NO_MATCH_BAND[2]}" "${NO_MATCH_BAND[3]}"
}

search_for() {
    click_at "${SEARCH_FIELD[@]}"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
}

program_start "$WORK/tavrel.log"
require "the main window shows the palette" wait_for_palette

step "a search for the render kind \"metal\""
search_for metal
check "the grid shows the $metals metals" wait_until 5 "$metals thumbnails" \
    eval '[[ $(shown_count) == "$metals" ]] && cell_empty "$metals"'
screenshot "$WORK/metal.png"

step "a search for \"xyz\", which no material matches"
search_for xyz
check "the grid says that no material matches" wait_until 5 "the line" no_match_line
screenshot "$WORK/no-match.png"

step "Escape in the search field"
xdotool key Escape
check "every material shows again" wait_until 5 "the first thumbnail" thumbnail_shown 0
check "the line is gone" eval '! no_match_line'

step "a material added to the library folder while the program runs"
search_for aardvark
require "nothing matches \"aardvark\" yet" wait_until 5 "the line" no_match_line
sed 's/^name: .*/name: Aardvark Gold/' "$LIBRARY/gold.cvmat" >"$LIBRARY/.aardvark.tmp"
mv "$LIBRARY/.aardvark.tmp" "$LIBRARY/aardvark.cvmat"
added=$(now_ms)
check "the new material shows with its thumbnail" wait_until "$DRIVER_TIMEOUT" "the new material" \
    thumbnail_shown 0
echo "   shown $(( $(now_ms) - added )) ms after the file was written"
check "it is the only match" cell_empty 1
screenshot "$WORK/added.png"

step "the material file removed again"
rm "$LIBRARY/aardvark.cvmat"
check "the grid says that no material matches again" wait_until "$DRIVER_TIMEOUT" "the line" \
    no_match_line

require "closing the window ends the program cleanly" close_program
