#!/usr/bin/env bash
# CPU per frame of the real program with one RTSP viewer, next to the
# GStreamer (ximagesrc + openh264enc) and ffmpeg (x11grab + libx264
# ultrafast) pipelines, in one run on one 1920x1080 Xvfb screen at 10 fps:
#   video   ffmpeg's testsrc2 played by ffplay over the whole screen
#   window  the same video in a 480x270 window over the still desktop
#   moving  the test scene redrawing 20 times a second
#   still   the same scene stopped (kill -STOP)
#   clock   the stopped scene with a small clock ticking once a second
# Usage: bench/still_screen.sh [SECONDS per measurement, default 10]
# Environment: ROUNDS (default 1) repeats every pipeline that many times, so
# the spread shows; PIPELINES picks among ours, ours_main, gst_matched,
# gst_defaults, ffmpeg (default all); LCX_BEFORE_BUILD_DIR adds the program
# built there as "before" (a build of an earlier commit) to the same run.
# Runs in a private network namespace (loopback only); needs root for it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export LCX_BUILD_DIR=${LCX_BUILD_DIR:-$here/build}
source "$here/tests/lib/display.sh"
source "$here/tests/lib/engine.sh"
lcx_private_network "$@"
source "$here/tests/rtsp_common.sh"
rtsp_need ffmpeg ffplay gst-launch-1.0 python3
[[ -x $LCX_BUILD_DIR/lcx_clock ]] || fail "$LCX_BUILD_DIR/lcx_clock is not built"

seconds=${1:-10}
rounds=${ROUNDS:-1}
pipelines=${PIPELINES:-"ours ours_main gst_matched gst_defaults ffmpeg"}
fps=10
modes="video window moving still clock"
lcx_start_display 1920x1080x24
scene=$(pgrep -P $$ -x lcx_scene)
helper=""

# The video: 20 pictures a second, so every captured frame differs.
play() {  # WIDTHxHEIGHT LEFT TOP
  SDL_AUDIODRIVER=dummy ffplay -loglevel error -an -noborder -left "$2" -top "$3" \
    -f lavfi -i "testsrc2=size=$1:rate=20" &
  helper=$!
}

screen() {  # one of $modes
  if [[ -n $helper ]]; then kill "$helper"; wait "$helper" 2>/dev/null || true; helper=""; fi
  case $1 in
    moving) kill -CONT "$scene" ;;
    still) kill -STOP "$scene" ;;
    clock)
      kill -STOP "$scene"
      "$LCX_BUILD_DIR/lcx_clock" &
      helper=$!
      ;;
    video) kill -STOP "$scene"; play 1920x1080 0 0 ;;
    window) kill -STOP "$scene"; play 480x270 720 405 ;;
  esac
  sleep 3
}

# CPU of a process (all its threads) over the measurement, in ms per frame.
per_frame() {
  local pid=$1 a b
  a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  if ! b=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null); then
    tail -n 20 "$LCX_HOME"/*.log >&2 || true
    fail "process $pid ended during the measurement"
  fi
  python3 -c "print(f'{($b - $a) * 1000 / $(getconf CLK_TCK) / ($seconds * $fps):.2f}')"
}

results=()
measure() {  # name pid
  local row=$1 mode
  for mode in $modes; do
    screen "$mode"
    row+=" $(per_frame "$2")"
  done
  results+=("$row")
}

run_engine() {  # name substream [bin dir]
  local saved=$LCX_BIN
  LCX_BIN=${3:-$LCX_BIN}
  rtsp_start_engine "$1" "fps = $fps" "substream = $2" "sub_width = 640"
  LCX_BIN=$saved
  timeout 900 ffmpeg -nostdin -v error -rtsp_transport tcp -i "rtsp://127.0.0.1:$RTSP_PORT/screenlive" \
    -c copy -f null - &
  local viewer=$!
  sleep 3
  measure "$1" "$LCX_PID"
  kill "$viewer" "$LCX_PID"
  wait "$viewer" "$LCX_PID" 2>/dev/null || true
}

run_pipeline() {  # name command...
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 3
  kill -0 "$pid" || fail "$name did not start: $*"
  measure "$name" "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

screen moving
for ((round = 1; round <= rounds; ++round)); do
  for p in $pipelines; do
    case $p in
      ours)
        run_engine "lumicast_main+sub" 1
        if [[ -n ${LCX_BEFORE_BUILD_DIR:-} ]]; then run_engine "before_main+sub" 1 "$LCX_BEFORE_BUILD_DIR"; fi
        ;;
      ours_main) run_engine "lumicast_main_only" 0 ;;
      gst_matched)
        run_pipeline "gstreamer_matched" gst-launch-1.0 -q ximagesrc use-damage=false show-pointer=false \
          ! "video/x-raw,framerate=$fps/1" ! videoconvert ! openh264enc usage-type=screen rate-control=bitrate \
          bitrate=2000000 gop-size=$fps enable-frame-skip=false ! fakesink
        ;;
      gst_defaults)
        run_pipeline "gstreamer_defaults" gst-launch-1.0 -q ximagesrc ! "video/x-raw,framerate=$fps/1" \
          ! videoconvert ! openh264enc ! fakesink
        ;;
      ffmpeg)
        run_pipeline "ffmpeg_x264_ultrafast" ffmpeg -nostdin -v error -f x11grab -framerate $fps \
          -video_size 1920x1080 -i "$DISPLAY" -c:v libx264 -preset ultrafast -f null -
        ;;
    esac
  done
done
screen moving

printf '\nCPU per frame (ms), 1920x1080 at %d fps, %d s per figure, %d round(s)\n' "$fps" "$seconds" "$rounds"
# shellcheck disable=SC2086
printf '%-24s %8s %8s %8s %8s %8s\n' "" $modes
for row in "${results[@]}"; do
  # shellcheck disable=SC2086
  printf '%-24s %8s %8s %8s %8s %8s\n' $row
done

# Per pipeline and scene the median of the rounds (min..max), and the ratios
# the targets are stated in, from the medians.
printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
modes = sys.argv[1].split()
rows = {}
for line in sys.stdin:
    name, *values = line.split()
    rows.setdefault(name, []).append([float(v) for v in values])
med = {}
print("\nmedian (min..max) over the rounds")
for name, runs in rows.items():
    cols = list(zip(*runs))
    med[name] = [statistics.median(c) for c in cols]
    print(f"{name:24s} " + "  ".join(f"{statistics.median(c):.2f} ({min(c):.2f}..{max(c):.2f})" for c in cols))
def ratio(a, am, b, bm):
    if a in med and b in med and med[b][modes.index(bm)] > 0:
        print(f"{a} {am} / {b} {bm}: {med[a][modes.index(am)] / med[b][modes.index(bm)]:.2f}")
for ours in ("lumicast_main+sub", "before_main+sub"):
    ratio(ours, "video", "ffmpeg_x264_ultrafast", "video")
    ratio(ours, "window", "ffmpeg_x264_ultrafast", "window")
    ratio(ours, "window", ours, "video")
' "$modes"
