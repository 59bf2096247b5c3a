#!/usr/bin/env bash
# How soon the live stream turns sharp once the screen stops moving: records
# the main stream with ffmpeg while the test scene moves and then stops,
# grabs the stopped screen with x11grab, and gives each recorded frame's
# luma PSNR and SSIM against it (ffmpeg's psnr and ssim filters). The stop
# is the first frame from which every frame shows the stopped screen
# (over 32 dB); the figure is the time from it to the first frame of at
# least 45 dB. Fails when that takes over 2 s or never comes.
# Usage: bench/sharp_after_motion.sh [scene|video [WxH, default 1920x1080]]
#   scene  the end-to-end tests' desktop (default)
#   video  ffmpeg's testsrc2 played by ffplay over the whole screen
# Runs in a private network namespace (loopback only); needs root for it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export LCX_BUILD_DIR=${LCX_BUILD_DIR:-$here/build}
source "$here/tests/lib/display.sh"
source "$here/tests/lib/engine.sh"
lcx_private_network "$@"
source "$here/tests/rtsp_common.sh"
rtsp_need ffmpeg ffplay python3

what=${1:-scene}
size=${2:-1920x1080}
fps=10
lcx_start_display "${size}x24"
scene=$(pgrep -P $$ -x lcx_scene)
lcx_on_exit "kill -CONT $scene"
moving=$scene
if [[ $what == video ]]; then
  kill -STOP "$scene"
  SDL_AUDIODRIVER=dummy ffplay -loglevel error -an -noborder -left 0 -top 0 -f lavfi \
    -i "testsrc2=size=$size:rate=20" &
  moving=$!
  lcx_on_exit "kill -CONT $moving; kill $moving"
  sleep 2
fi
rtsp_start_engine engine "fps = $fps" "substream = 1" "sub_width = 640"
out=$LCX_HOME

timeout -s INT 30 ffmpeg -nostdin -v error -rtsp_transport tcp -i "rtsp://127.0.0.1:$RTSP_PORT/screenlive" \
  -map 0:v:0 -c copy -t 9 -f mpegts "$out/stream.ts" &
recorder=$!
sleep 4
kill -STOP "$moving"
sleep 1
ffmpeg -nostdin -v error -f x11grab -draw_mouse 0 -video_size "$size" -i "$DISPLAY" -frames:v 1 "$out/screen.png"
wait "$recorder" || fail "the recording failed"

ffmpeg -nostdin -v error -i "$out/stream.ts" -loop 1 -i "$out/screen.png" -lavfi \
  "[0:v]format=yuv420p,split[d1][d2];[1:v]scale=flags=accurate_rnd+full_chroma_int,format=yuv420p,split[r1][r2];
   [d1][r1]psnr=stats_file=$out/psnr.log:shortest=1;[d2][r2]ssim=stats_file=$out/ssim.log:shortest=1" \
  -f null - || fail "the comparison failed"

python3 - "$out/psnr.log" "$out/ssim.log" "$fps" <<'EOF'
import re, sys
def column(path, key):
    return [float(re.search(key + r":(\S+)", line).group(1).replace("inf", "99")) for line in open(path)]
psnr, ssim, fps = column(sys.argv[1], "psnr_y"), column(sys.argv[2], "Y"), int(sys.argv[3])
stop = next((i for i in range(len(psnr)) if min(psnr[i:]) > 32), None)
if stop is None:
    sys.exit("FAIL: the recording never shows the stopped screen")
sharp = next((i for i in range(stop, len(psnr)) if psnr[i] >= 45), None)
print(f"frames recorded {len(psnr)}, still from frame {stop}: {psnr[stop]:.2f} dB, SSIM {ssim[stop]:.4f}")
if sharp is None:
    sys.exit(f"FAIL: never 45 dB after the stop (last frame {psnr[-1]:.2f} dB)")
delay = (sharp - stop) / fps
after = psnr[sharp:]
print(f"sharp from frame {sharp}: {psnr[sharp]:.2f} dB, SSIM {ssim[sharp]:.4f}, {delay:.1f} s after the stop"
      f" (+ at most one frame period); from then on {min(after):.2f}..{max(after):.2f} dB,"
      f" last frame {psnr[-1]:.2f} dB, SSIM {ssim[-1]:.4f}")
if delay > 2:
    sys.exit("FAIL: sharp later than 2 s after the stop")
if min(after) < 45:
    sys.exit("FAIL: the picture fell below 45 dB again while still")
EOF
