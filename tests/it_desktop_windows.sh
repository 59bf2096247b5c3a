#!/usr/bin/env bash
# The desktop as a user meets it, on Xvfb with openbox and a trayer tray:
# the first-run agreement (declined, then accepted), the tray icon and its
# menu, a second start bringing up the login window, a wrong and a right
# login, the language switch, "Apply & restart", recovery with a code signed
# by a key made here, the tray icon coming back
# after the tray restarts, one that waits for a tray started after it,
# "Exit" and SIGTERM. The desktop library runs in
# lcx_desktop_harness, whose relaunch and browser print a line instead.
# it_desktop_program.sh drives the real program through most of these; this
# one keeps what only the harness shows: the relaunch and "Open web panel"
# seen as lines, recovery with a code signed by a key made here (the program
# holds the maker's key), SIGTERM during the agreement, and the tray
# restarting under a running program.
# Screenshots of every window go to $LCX_DESKTOP_SHOTS when it is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/lib/desktop_session.sh"

harness=$LCX_BIN/desktop/lcx_desktop_harness
[[ -x $harness ]] || { echo "FAIL: $harness is not built" >&2; exit 1; }
lcx_start_display 1280x800x24
lcx_start_desktop_session
lcx_engine_home
shots=${LCX_DESKTOP_SHOTS:-$LCX_HOME/shots}
mkdir -p "$shots" "$LCX_HOME/tmp"
export ProgramData=$LCX_HOME XDG_RUNTIME_DIR=$LCX_HOME/run XDG_CONFIG_HOME=$LCX_HOME/cfg TMPDIR=$LCX_HOME/tmp
cfg=$LCX_HOME/Halvorix/lcx.cfg

cat >"$LCX_HOME/eula.html" <<'EOF'
<html><body>
<article id="ar" lang="ar"><h2>اتفاقية الترخيص</h2><p>Lumicast برنامج مجاني يُقدَّم «كما هو».</p></article>
<article id="en" lang="en"><h2>License agreement</h2><p>Lumicast is free software provided "as is".</p></article>
</body></html>
EOF

fail() { echo "FAIL: $*" >&2; exit 1; }
out=$LCX_HOME/harness.log
start_harness() {
  : >"$out"
  "$harness" --eula-html "$LCX_HOME/eula.html" --web-port 8099 "$@" >"$out" 2>&1 &
  HARNESS_PID=$!
  lcx_on_exit "kill $HARNESS_PID 2>/dev/null"
}
# Waits for the harness to end; its exit code in HARNESS_RC.
wait_harness() {
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$HARNESS_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$HARNESS_PID" 2>/dev/null && fail "the harness did not end; it printed: $(cat "$out")"
  HARNESS_RC=0
  wait "$HARNESS_PID" || HARNESS_RC=$?
}
# After a sign-in with the factory admin / admin the same window asks for a
# new password; once saved the harness ends for its relaunch, is started
# again and the new password opens the admin window.
#   replace_factory_password TITLE SHOT NEW_PASSWORD SAVED_MESSAGE LOGIN_TITLE
replace_factory_password() {
  local win
  win=$(lcx_wait_window "$1")
  lcx_shot "$shots/$2" "$win"
  xdotool windowactivate --sync "$win"
  xdotool type --delay 10 "$3"
  xdotool key Tab
  xdotool type --delay 10 "$3"
  xdotool key Return
  lcx_wait_line "$out" "HARNESS message [OK] $4"
  xdotool windowactivate --sync "$(lcx_wait_window "OK")"
  xdotool key Return
  lcx_wait_line "$out" "HARNESS relaunch"
  wait_harness
  grep -q '^admin_pass = enc:' "$cfg" || fail "the new password is not stored protected: $(cat "$cfg")"
  start_harness
  lcx_wait_line "$out" "HARNESS desktop running"
  "$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
  win=$(lcx_wait_window "$5")
  xdotool windowactivate --sync "$win"
  xdotool key ctrl+a
  xdotool type --delay 10 admin
  xdotool key Tab ctrl+a
  xdotool type --delay 10 "$3"
  xdotool key Return
}
# Right-click the tray icon and pick the menu item `n` steps from the top
# (negative: from the bottom).
tray_menu() {
  local n=$1 xy key=Down count i
  xy=$(lcx_tray_icon_xy) || fail "no icon in the tray"
  xdotool mousemove ${xy% *} ${xy#* } click 3
  sleep 0.5
  [[ -z ${2:-} ]] || lcx_shot "$shots/$2"
  if ((n < 0)); then key=Up; count=$((-n)); else count=$n; fi
  for ((i = 0; i < count; i++)); do xdotool key "$key"; done
  xdotool key Return
}

echo "--- the agreement, declined: nothing saved, exit 0"
start_harness --eula
eula=$(lcx_wait_window "اتفاقية الترخيص — التشغيل الأول")
lcx_shot "$shots/eula_ar.png" "$eula"
lcx_close_window "$eula"
wait_harness
[[ $HARNESS_RC -eq 0 ]] || fail "declining must exit 0, got $HARNESS_RC"
grep -qF "EULA declined — exiting." "$out" || fail "no decline line: $(cat "$out")"
grep -q "desktop running" "$out" && fail "the desktop started after a decline"
[[ ! -e $cfg ]] || fail "declining wrote the configuration"

echo "--- the agreement in English, accepted"
printf 'lang = en\r\n' >"$cfg"
start_harness --eula
eula=$(lcx_wait_window "License Agreement — First Run")
lcx_shot "$shots/eula_en.png" "$eula"
xdotool windowactivate --sync "$eula"
xdotool key Return  # "Agree" has the focus
lcx_wait_line "$out" "HARNESS desktop running"
grep -qx 'eula_accepted = 1' <(tr -d '\r' <"$cfg") || fail "eula_accepted not saved: $(cat "$cfg")"
kill -TERM "$HARNESS_PID"
wait_harness
grep -qx "HARNESS stop signal TERM/INT" "$out" || fail "SIGTERM did not reach the loop: $(cat "$out")"
[[ $HARNESS_RC -eq 0 ]] || fail "SIGTERM must end with 0, got $HARNESS_RC"

echo "--- tray icon and menu (Arabic)"
printf 'eula_accepted = 1\r\n' >"$cfg"
start_harness
lcx_wait_line "$out" "HARNESS desktop running"
for ((i = 0; i < 50; i++)); do lcx_tray_icon_xy >/dev/null && break; sleep 0.1; done
lcx_tray_icon_xy >/dev/null || fail "the icon did not dock in the tray"
xy=$(lcx_tray_icon_xy)
import -window root -crop 60x40+$((${xy% *} - 40))+0 "$shots/tray_icon.png" 2>/dev/null

echo "--- a second start brings up the login window when nobody signed in"
"$harness" --show-admin || fail "--show-admin found no running desktop"
login=$(lcx_wait_window "تسجيل الدخول — لوحة التحكّم")
lcx_shot "$shots/login_ar.png" "$login"

echo "--- a wrong login"
xdotool windowactivate --sync "$login"
xdotool type --delay 10 admin
xdotool key Tab
xdotool type --delay 10 nope
xdotool key Return
lcx_wait_line "$out" "HARNESS message [!] بيانات الدخول غير صحيحة."
box=$(lcx_wait_window "!")
lcx_shot "$shots/login_wrong_ar.png" "$box"
xdotool windowactivate --sync "$box"
xdotool key Return
lcx_wait_no_window "!"

echo "--- the language button switches the open window to English and saves lang"
lcx_click_in "$login" 43 35
login=$(lcx_wait_window "Login — Control Panel")
grep -qx 'lang = en' <(tr -d '\r' <"$cfg") || fail "lang not saved: $(cat "$cfg")"
lcx_shot "$shots/login_en.png" "$login"

echo "--- admin/admin asks for a new password, which opens the admin window"
xdotool windowactivate --sync "$login"
xdotool key ctrl+a
xdotool type --delay 10 admin
xdotool key Tab ctrl+a
xdotool type --delay 10 admin
xdotool key Return
replace_factory_password "New password — Control Panel" factory_password_en.png "Desk-pass8" \
  "Saved. Restarting to apply the new credentials." "Login — Control Panel"
admin=$(lcx_wait_window "Lumicast — Control Panel | Halvorix")
lcx_wait_no_window "Login — Control Panel"
for tab in status video network users; do
  lcx_shot "$shots/admin_en_$tab.png" "$admin"
  [[ $tab == status ]] && lcx_click_in "$admin" 45 74  # focus the tab row
  xdotool key ctrl+Page_Down
done

echo "--- closed, the admin window comes back directly on a second start"
lcx_close_window "$admin"
lcx_wait_no_window "Lumicast — Control Panel | Halvorix"
"$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
admin=$(lcx_wait_window "Lumicast — Control Panel | Halvorix")

echo "--- About from the tray"
tray_menu 3 tray_menu_en.png
about=$(lcx_wait_window "About Lumicast")
lcx_shot "$shots/about_en.png" "$about"
lcx_close_window "$about"

echo "--- Open web panel from the tray"
tray_menu 2
lcx_wait_line "$out" "HARNESS open_url http://127.0.0.1:8099/"

echo "--- Apply & restart refuses a push URL the table's rule refuses, and saves nothing"
printf 'eula_accepted = 1\r\nlang = en\r\npush_url = rtsp://relay/my cam\r\n' >"$cfg"
lcx_close_window "$admin"
lcx_wait_no_window "Lumicast — Control Panel | Halvorix"
"$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
admin=$(lcx_wait_window "Lumicast — Control Panel | Halvorix")
lcx_click_in "$admin" 660 571
lcx_wait_line "$out" "HARNESS message [!] Publish URL: rtsp://[user:pass@]host[:port]/path, up to 255 characters, no blanks."
box=$(lcx_wait_window "!")
xdotool windowactivate --sync "$box"
xdotool key Return
lcx_wait_no_window "!"
grep -q '^fps' "$cfg" && fail "a refused Apply wrote the file: $(cat "$cfg")"

echo "--- Apply & restart asks, saves the clamped settings and relaunches"
printf 'eula_accepted = 1\r\nlang = en\r\nfps = 99\r\nbitrate = 5\r\nmonitor = HDMI-1\r\nmotion_sensitivity = 250\r\npush_url = rtsp://pub:s3cret@relay.lan:8554/live\r\n' >"$cfg"
lcx_close_window "$admin"
lcx_wait_no_window "Lumicast — Control Panel | Halvorix"
"$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
admin=$(lcx_wait_window "Lumicast — Control Panel | Halvorix")
for tab in status video network; do
  lcx_shot "$shots/admin_en_${tab}_filled.png" "$admin"
  [[ $tab == status ]] && lcx_click_in "$admin" 45 74
  xdotool key ctrl+Page_Down
done
lcx_click_in "$admin" 660 571
lcx_wait_line "$out" "HARNESS message [OK] Save settings and restart the engine now?"
box=$(lcx_wait_window "OK")
lcx_shot "$shots/apply_question_en.png" "$box"
xdotool windowactivate --sync "$box"
xdotool key Return
lcx_wait_line "$out" "HARNESS relaunch"
wait_harness
saved=$(tr -d '\r' <"$cfg")
for line in 'fps = 60' 'bitrate = 256' 'rtsp_port = 8554' 'sub_width = 640' 'web_admin = 1' 'device_name = Lumicast' \
  'monitor = HDMI-1' 'motion_sensitivity = 100' 'motion_hold_s = 5' 'push_url = rtsp://pub:s3cret@relay.lan:8554/live'; do
  grep -qxF "$line" <<<"$saved" || fail "'$line' not saved; the file: $saved"
done
grep -q s3cret "$out" && fail "the push password reached the log: $(cat "$out")"

echo "--- recovery from the login window: a wrong code is refused, this machine's code resets the login"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$LCX_HOME/key.pem" 2>/dev/null
modulus=$(openssl rsa -in "$LCX_HOME/key.pem" -noout -modulus | cut -d= -f2)
python3 -c 'import struct, sys
sys.stdout.buffer.write(b"RSA1" + struct.pack("<5I", 2048, 3, 256, 0, 0) + bytes.fromhex("010001") + bytes.fromhex(sys.argv[1]))' \
  "$modulus" >"$LCX_HOME/public.key"
code=$(printf 'LCXRESET:%s' "$("$harness" --machine-id)" | openssl dgst -sha256 -sign "$LCX_HOME/key.pem" | base64 -w0)
printf 'eula_accepted = 1\r\nlang = en\r\nadmin_user = boss\r\nadmin_pass = enc:AAAA\r\n' >"$cfg"
mkdir -p "$LCX_HOME/cfg/Halvorix/LCX"
printf 1 >"$LCX_HOME/cfg/Halvorix/LCX/pwenc"  # a protected password had been set
start_harness --key "$LCX_HOME/public.key"
lcx_wait_line "$out" "HARNESS desktop running"
"$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
login=$(lcx_wait_window "Login — Control Panel")
lcx_click_in "$login" 85 206  # "Forgot password?"
sleep 0.5
lcx_shot "$shots/login_en_recovery.png" "$login"
lcx_click_in "$login" 380 388  # the code field
xdotool type --delay 5 "bm90IGEgY29kZQ=="
lcx_click_in "$login" 693 388  # "Recover"
lcx_wait_line "$out" "HARNESS message [!] Invalid code for this device."
xdotool windowactivate --sync "$(lcx_wait_window "!")"
xdotool key Return
lcx_wait_no_window "!"
lcx_click_in "$login" 380 388
xdotool key ctrl+a
xdotool type --delay 2 "$code"
lcx_click_in "$login" 693 388
lcx_wait_line "$out" "HARNESS message [OK] Login reset to admin/admin. Restarting."
xdotool windowactivate --sync "$(lcx_wait_window "OK")"
xdotool key Return
lcx_wait_line "$out" "HARNESS relaunch"
wait_harness
saved=$(tr -d '\r' <"$cfg")
grep -qx 'admin_user = admin' <<<"$saved" && grep -qx 'admin_pass = admin' <<<"$saved" ||
  fail "recovery did not reset the login: $saved"
[[ $(cat "$LCX_HOME/cfg/Halvorix/LCX/pwenc") == 0 ]] || fail "the protected-password flag was not cleared"

echo "--- the icon comes back when the tray restarts; a hidden one does not"
start_harness
lcx_wait_line "$out" "HARNESS desktop running"
for ((i = 0; i < 50; i++)); do lcx_tray_icon_xy >/dev/null && break; sleep 0.1; done
lcx_stop_tray
lcx_start_tray
for ((i = 0; i < 50; i++)); do lcx_tray_icon_xy >/dev/null && break; sleep 0.1; done
lcx_tray_icon_xy >/dev/null || fail "the icon did not come back after the tray restarted"
tray_menu 4  # "Show icon": hides it and saves show_icon
for ((i = 0; i < 30; i++)); do grep -qx 'show_icon = 0' <(tr -d '\r' <"$cfg") && break; sleep 0.1; done
grep -qx 'show_icon = 0' <(tr -d '\r' <"$cfg") || fail "show_icon = 0 not saved"
lcx_stop_tray
lcx_start_tray
sleep 1.5
lcx_tray_icon_xy >/dev/null && fail "a hidden icon came back with the tray"

echo "--- a second start still reaches the hidden program; Exit ends it with 0"
"$harness" --show-admin || fail "--show-admin found no running desktop: $(cat "$out")"
lcx_wait_window "Login — Control Panel" >/dev/null
kill -TERM "$HARNESS_PID"
wait_harness
[[ $HARNESS_RC -eq 0 ]] || fail "SIGTERM with windows open must end with 0"
printf 'eula_accepted = 1\r\n' >"$cfg"

echo "--- with no tray yet nothing is drawn (no font loaded); the icon docks once a tray starts"
lcx_stop_tray
start_harness
lcx_wait_line "$out" "HARNESS desktop running"
! grep -E '/fonts/|/fontconfig/' "/proc/$HARNESS_PID/maps" || fail "fonts were loaded with nothing to show"
lcx_start_tray
for ((i = 0; i < 50; i++)); do lcx_tray_icon_xy >/dev/null && break; sleep 0.1; done
tray_menu 1 tray_menu_ar.png  # "Open control panel": the login window first
login=$(lcx_wait_window "تسجيل الدخول — لوحة التحكّم")
xdotool windowactivate --sync "$login"
xdotool type --delay 10 admin
xdotool key Tab
xdotool type --delay 10 admin
xdotool key Return
replace_factory_password "كلمة مرور جديدة — لوحة التحكّم" factory_password_ar.png "Desk-pass9" \
  "تم الحفظ. جارٍ إعادة التشغيل لتطبيق بيانات الدخول الجديدة." "تسجيل الدخول — لوحة التحكّم"
admin=$(lcx_wait_window "Lumicast — لوحة التحكّم | Halvorix")
for tab in status video network users; do
  lcx_shot "$shots/admin_ar_$tab.png" "$admin"
  [[ $tab == status ]] && lcx_click_in "$admin" 680 74
  xdotool key ctrl+Page_Down
done
tray_menu 3
about=$(lcx_wait_window "عن Lumicast")
lcx_shot "$shots/about_ar.png" "$about"
tray_menu -1
wait_harness
grep -qx "HARNESS exit 0" "$out" || fail "Exit did not end the loop: $(cat "$out")"
[[ $HARNESS_RC -eq 0 ]] || fail "Exit must end with 0, got $HARNESS_RC"
echo "PASS"
