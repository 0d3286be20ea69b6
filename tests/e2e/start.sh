# Start-up as a user meets it: the first start without an ini file (the message, the folder
# chooser, a wrong folder and then the right one), the ini file it leaves, a second start
# that goes straight to the palette, and a cancelled first start.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bundle_copy "$TAVREL_BUNDLE" "$WORK/bundle"
INI=$BUNDLE/Tavrel.ini

step "first start, no ini file"
program_start "$WORK/first.log"
require "the start-up message shows" message_shown
check "the message comes before the main window" eval '! find_main_window'
require "the message closes on Enter" dismiss_message

step "a folder without the service, then the service's file"
# Names relative to where the chooser opens: beside the program at first, then in the folder
# tried last. The service's file is listed, and choosing it chooses its folder.
require "the folder chooser opens beside the program" answer_chooser "library"
require "the message comes again" answer_message
require "the folder chooser opens in the folder tried" chooser_type "../CorvaneLF/"
screenshot "$WORK/chooser-in-folder-tried.png"
require "the service's file is typed after it" chooser_type_more "CorvaneLib.dll"
require "choosing the service's file chooses its folder" chooser_accept
require "the main window shows the palette" wait_for_palette
check "no further message" no_box
printf -v expected '[Tavrel]\nCorvanePath=%s/CorvaneLF/\n' "$BUNDLE"
check "the ini file holds the service's folder with a trailing separator" \
    file_holds "$INI" "$expected"
check "the drop panel reads \"Drop Material\"" drop_caption_is "Drop Material"
check "the color controls are off" color_controls_off
require "closing the window ends the program cleanly" close_program

step "second start with that ini file"
program_start "$WORK/second.log"
# Nothing is answered here: a prompt would keep the palette from ever showing.
require "the main window shows the palette without a question" wait_for_palette
check "no message and no folder chooser" eval 'no_box && no_chooser'
check "the ini file keeps the same value" file_holds "$INI" "$expected"
require "closing the window ends the program cleanly" close_program

step "first start cancelled at the folder chooser"
rm -f "$INI"
program_start "$WORK/cancelled.log"
require "the start-up message shows" answer_message
require "the folder chooser closes on Escape" cancel_chooser
require "the program ends by itself" program_wait_exit "$DRIVER_TIMEOUT"
check "it ends with status 0" same "$PROGRAM_STATUS" 0
check "the ini file holds an empty folder" file_holds "$INI" $'[Tavrel]\nCorvanePath=\n'

step "a stored folder on a drive that is not mounted, the chooser cancelled"
printf -v stored '[Tavrel]\nCorvanePath=%s/unmounted-drive/CorvaneLF/\n' "$WORK"
printf '%s' "$stored" >"$INI"
program_start "$WORK/unmounted.log"
require "the start-up message shows" answer_message
require "the folder chooser closes on Escape" cancel_chooser
require "the program ends by itself" program_wait_exit "$DRIVER_TIMEOUT"
check "it ends with status 0" same "$PROGRAM_STATUS" 0
check "the ini file keeps the stored folder" file_holds "$INI" "$stored"
