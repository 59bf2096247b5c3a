#!/usr/bin/env bash
# Stream protection on: ffmpeg with the right credentials in the URL plays
# (Digest) and so does GStreamer, a wrong password is refused, OPTIONS stays
# open; a raw client checks the challenge, Digest and a nonce bound to its
# connection.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/rtsp_common.sh"
rtsp_need ffmpeg gst-launch-1.0 python3

lcx_start_display 1280x720x24
rtsp_start_engine engine "stream_auth = 1" "admin_user = viewer" "admin_pass = Secr3t-pw"
grep -qF "  Auth      : ON (RTSP Digest + ONVIF WS-Sec) (user=viewer)" "$LCX_HOME/engine.log" ||
  fail "protection is not on: $(cat "$LCX_HOME/engine.log")"

for path in screenlive screensub; do
  n=$(rtsp_frames "rtsp://viewer:Secr3t-pw@127.0.0.1:$RTSP_PORT/$path" -rtsp_transport tcp)
  [[ $n -ge 30 ]] || fail "ffmpeg with the right password decoded $n frames of $path: $(cat "$LCX_HOME/ffmpeg.err")"
done
out=$(timeout 60 gst-launch-1.0 -q rtspsrc "location=rtsp://127.0.0.1:$RTSP_PORT/screenlive" user-id=viewer \
  user-pw=Secr3t-pw protocols=tcp ! rtph264depay ! h264parse ! avdec_h264 ! fakesink num-buffers=30 2>&1) ||
  fail "GStreamer with the right password did not reach EOS: $out; the engine's last lines: $(tail -8 "$LCX_HOME/engine.log")"
n=$(rtsp_frames "rtsp://viewer:wrong@127.0.0.1:$RTSP_PORT/screenlive" -rtsp_transport tcp)
[[ $n -eq 0 ]] || fail "ffmpeg with a wrong password decoded $n frames"
grep -q "401" "$LCX_HOME/ffmpeg.err" || fail "ffmpeg with a wrong password was not refused with 401: $(cat "$LCX_HOME/ffmpeg.err")"
n=$(rtsp_frames "rtsp://127.0.0.1:$RTSP_PORT/screenlive" -rtsp_transport tcp)
[[ $n -eq 0 ]] || fail "ffmpeg without credentials decoded $n frames"

python3 "$RTSP_PROBE" auth "rtsp://127.0.0.1:$RTSP_PORT/screenlive" viewer "Secr3t-pw" >/dev/null ||
  fail "raw authentication check failed"
echo "it_rtsp_auth: all checks passed"
