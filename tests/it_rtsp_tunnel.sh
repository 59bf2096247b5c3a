#!/usr/bin/env bash
# RTSP tunnelled in HTTP on the RTSP port: ffmpeg (-rtsp_transport http),
# GStreamer (rtsph://) and mpv (--rtsp-transport=http) play main and
# sub-stream, with and without stream protection; a wrong password is refused
# inside the tunnel as on RTSP.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/rtsp_common.sh"
rtsp_need ffmpeg gst-launch-1.0 mpv

lcx_start_display 1280x720x24

play_tunnelled() {  # USERINFO@ or "" , GST_AUTH...
  local userinfo=$1 path n out
  shift
  for path in screenlive screensub; do
    n=$(rtsp_frames "rtsp://${userinfo}127.0.0.1:$RTSP_PORT/$path" -rtsp_transport http)
    [[ $n -ge 20 ]] || fail "ffmpeg through the tunnel decoded $n frames of $path: $(cat "$LCX_HOME/ffmpeg.err")"
    out=$(timeout 60 gst-launch-1.0 -q rtspsrc "location=rtsph://127.0.0.1:$RTSP_PORT/$path" "$@" latency=0 ! \
      rtph264depay ! h264parse ! avdec_h264 ! fakesink num-buffers=20 2>&1) ||
      fail "GStreamer through the tunnel did not reach EOS on $path: $out; $(tail -5 "$LCX_HOME/$engine.log")"
    out=$(timeout 60 mpv --no-config --really-quiet=no --msg-level=all=v --vo=null --ao=null --frames=20 \
      --rtsp-transport=http "rtsp://${userinfo}127.0.0.1:$RTSP_PORT/$path" 2>&1) ||
      fail "mpv through the tunnel failed on $path: $(tail -20 <<<"$out")"
    grep -q 'first video frame after restart shown' <<<"$out" || fail "mpv through the tunnel showed no frame of $path"
  done
  grep -q "^RTSP: tunnelled in HTTP" "$LCX_HOME/$engine.log" || fail "no tunnel line"
}

engine=engine
rtsp_start_engine "$engine" "substream = 1" "sub_width = 640"
play_tunnelled ""

lcx_engine_kill_all
engine=protected
rtsp_start_engine "$engine" "stream_auth = 1" "admin_user = viewer" "admin_pass = Secr3t-pw" \
  "substream = 1" "sub_width = 640"
play_tunnelled "viewer:Secr3t-pw@" user-id=viewer user-pw=Secr3t-pw
n=$(rtsp_frames "rtsp://viewer:wrong@127.0.0.1:$RTSP_PORT/screenlive" -rtsp_transport http)
[[ $n -eq 0 ]] || fail "ffmpeg through the tunnel with a wrong password decoded $n frames"
echo "it_rtsp_tunnel: all checks passed"
