#!/usr/bin/env bash
# RTP over UDP against the real engine on Xvfb: ffprobe and ffmpeg with
# -rtsp_transport udp and with default options (UDP first), GStreamer's
# rtspsrc protocols=udp, mpv, for main and sub-stream, with and without
# stream protection; a raw client measures loss at 8 Mbit/s, checks the SETUP
# answer (no reflection to another host), a UDP viewer beside a TCP one, and
# the ends of a session: TEARDOWN, RTCP BYE, and silence past the time-out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/rtsp_common.sh"
rtsp_need ffmpeg ffprobe gst-launch-1.0 mpv python3

lcx_start_display 1280x720x24

play_all() {  # PREFIX (rtsp://[user:pass@]127.0.0.1:port) [GST_AUTH...]
  local prefix=$1
  shift
  local pair url got n out
  for pair in "screenlive h264,1280,720" "screensub h264,640,360"; do
    url=$prefix/${pair% *}
    got=$(timeout 60 ffprobe -v error -rtsp_transport udp -select_streams v:0 \
      -show_entries stream=codec_name,width,height -of csv=p=0 "$url") || fail "ffprobe over UDP failed on $url"
    [[ $got == "${pair#* }" ]] || fail "ffprobe over UDP on $url reports '$got', expected '${pair#* }'"
    for opts in "-rtsp_transport udp" ""; do
      # shellcheck disable=SC2086
      n=$(rtsp_frames "$url" $opts)
      [[ $n -ge 20 ]] || fail "ffmpeg ($opts) decoded $n frames of $url: $(cat "$LCX_HOME/ffmpeg.err")"
    done
    out=$(timeout 60 gst-launch-1.0 -q rtspsrc "location=rtsp://127.0.0.1:$RTSP_PORT/${pair% *}" "$@" \
      protocols=udp latency=0 ! rtph264depay ! h264parse ! avdec_h264 ! fakesink num-buffers=20 2>&1) ||
      fail "GStreamer over UDP did not reach EOS on $url: $out"
    out=$(timeout 60 mpv --no-config --really-quiet=no --msg-level=all=v --vo=null --ao=null --frames=20 \
      --rtsp-transport=udp "$url" 2>&1) || fail "mpv over UDP failed on $url: $(tail -20 <<<"$out")"
    grep -q 'first video frame after restart shown' <<<"$out" || fail "mpv showed no frame of $url"
  done
}

rtsp_start_engine engine "fps = 15" "bitrate = 8000" "substream = 1" "sub_width = 640"
main=rtsp://127.0.0.1:$RTSP_PORT/screenlive
python3 "$RTSP_PROBE" transport "$main" >/dev/null || fail "transport check failed"
play_all "rtsp://127.0.0.1:$RTSP_PORT"
grep -q "^RTSP: SETUP UDP -> ports " "$LCX_HOME/engine.log" || fail "no UDP SETUP line"
grep -qE -- "-> 461|answering 461" "$LCX_HOME/engine.log" && fail "a SETUP was refused: $(grep -E -- "-> 461|answering 461" "$LCX_HOME/engine.log")"

# Loss at 8 Mbit/s into a receiver with the kernel's default socket buffer.
out=$(python3 "$RTSP_PROBE" udp "$main" --seconds 8 --end teardown) || fail "UDP probe failed"
echo "UDP main stream, TEARDOWN: $out"
python3 "$RTSP_PROBE" udp "$main" --seconds 2 --end bye >/dev/null || fail "RTCP BYE did not end the session"
grep -q "^RTSP: UDP viewer sent RTCP BYE, ending its session" "$LCX_HOME/engine.log" || fail "no BYE line"

# A UDP viewer beside a TCP one: both keep the rate.
python3 "$RTSP_PROBE" udp "$main" --seconds 8 >"$LCX_HOME/udp.json" &
udp_pid=$!
tcp=$(python3 "$RTSP_PROBE" rate "$main" --seconds 8) || fail "TCP viewer beside UDP failed"
wait "$udp_pid" || fail "UDP viewer beside TCP failed"
udp=$(cat "$LCX_HOME/udp.json")
echo "beside each other: UDP $udp; TCP $tcp"
python3 - "$udp" "$tcp" <<'PY' || fail "a viewer lost its rate beside the other"
import json, sys
udp, tcp = json.loads(sys.argv[1]), json.loads(sys.argv[2])
tcp_fps = tcp["fps"]
assert udp["fps"] >= 12, udp
assert tcp_fps >= 12, tcp
PY

# Silent: neither RTCP nor a keep-alive, the RTSP connection left open.
out=$(python3 "$RTSP_PROBE" udp "$main" --seconds 2 --end silent) || fail "a silent UDP viewer was kept"
echo "silent UDP viewer: $out"
grep -q "^RTSP: UDP viewer silent for 60 s, ending its session" "$LCX_HOME/engine.log" || fail "no time-out line"

lcx_engine_kill_all
rtsp_start_engine protected "stream_auth = 1" "admin_user = viewer" "admin_pass = Secr3t-pw" \
  "substream = 1" "sub_width = 640"
play_all "rtsp://viewer:Secr3t-pw@127.0.0.1:$RTSP_PORT" user-id=viewer user-pw=Secr3t-pw
n=$(rtsp_frames "rtsp://viewer:wrong@127.0.0.1:$RTSP_PORT/screenlive" -rtsp_transport udp)
[[ $n -eq 0 ]] || fail "ffmpeg over UDP with a wrong password decoded $n frames"
echo "it_rtsp_udp: all checks passed"
