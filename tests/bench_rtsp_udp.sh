#!/usr/bin/env bash
# RTP over UDP against TCP on loopback: packets lost by a receiver with the
# kernel's default socket buffer at an 8 Mbit/s main stream (a noisy picture
# from ffplay fills the bit rate), and what each viewer costs on each
# transport. A viewer's cost is the run time (schedstat, nanoseconds) of the
# connection threads the viewers brought, so the encoder, which both share,
# stays out of it; rounds alternate TCP and UDP and the medians are compared.
# Not part of the test suite; run it by hand:
#   LCX_BUILD_DIR=build tests/bench_rtsp_udp.sh
# LCX_BENCH_WINDOW_S (10), LCX_BENCH_VIEWERS (8), LCX_BENCH_ROUNDS (3);
# LCX_BENCH_PERF=PREFIX writes where the viewers' threads spend their time in
# the first round to PREFIX.tcp.txt and PREFIX.udp.txt (perf, cpu-clock).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/rtsp_common.sh"
rtsp_need python3 ffplay
[[ -z ${LCX_BENCH_PERF:-} ]] || command -v perf >/dev/null || fail "LCX_BENCH_PERF needs perf (Debian's linux-perf)"

window_s=${LCX_BENCH_WINDOW_S:-10}
viewers=${LCX_BENCH_VIEWERS:-8}
rounds=${LCX_BENCH_ROUNDS:-3}
lcx_start_display 1280x720x24
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ffplay -v error -an -noborder -left 0 -top 0 -x 1280 -y 720 \
  -f lavfi -i "testsrc2=size=1280x720:rate=15,noise=alls=${LCX_BENCH_NOISE:-40}:allf=t+u" >/dev/null 2>&1 &
noise=$!
lcx_on_exit "kill $noise 2>/dev/null || true"
rtsp_start_engine engine "fps = 15" "bitrate = 8000" "substream = 0"
url=rtsp://127.0.0.1:$RTSP_PORT/screenlive
pid=$LCX_PID
hz=$(getconf CLK_TCK)

tids() { ls "/proc/$pid/task"; }
# Run time in ns of the threads named on standard input (gone ones count 0).
run_ns() {
  local t sum=0 v
  while read -r t; do
    v=$(cut -d' ' -f1 "/proc/$pid/task/$t/schedstat" 2>/dev/null) || v=0
    sum=$((sum + v))
  done
  echo "$sum"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

echo "loss over UDP (one viewer, ${window_s} s):"
python3 "$RTSP_PROBE" udp "$url" --seconds "$window_s"

results=$LCX_HOME/rounds.txt
: >"$results"
printf '%6s %10s %8s %22s %16s\n' round transport viewers "per viewer % of core" "process % core"
for ((round = 1; round <= rounds; round++)); do
  for transport in tcp udp; do
    flag=()
    [[ $transport == udp ]] && flag=(--udp)
    tids | sort >"$LCX_HOME/before"
    python3 "$RTSP_PROBE" drain "$url" "${flag[@]}" --clients "$viewers" --seconds $((window_s + 6)) \
      >"$LCX_HOME/drain.out" &
    drain=$!
    sleep 4  # all playing, the first key frames past
    tids | sort | comm -13 "$LCX_HOME/before" - >"$LCX_HOME/viewers"
    n0=$(run_ns <"$LCX_HOME/viewers"); t0=$(cpu_ticks); w0=$(date +%s%N)
    if [[ -n ${LCX_BENCH_PERF:-} && $round == 1 ]]; then
      perf record -q -e cpu-clock -g -o "$LCX_HOME/perf.data" -t "$(paste -sd, "$LCX_HOME/viewers")" \
        -- sleep "$window_s" 2>/dev/null
      perf report -q -i "$LCX_HOME/perf.data" --no-children --percent-limit 1 --stdio -g none \
        >"$LCX_BENCH_PERF.$transport.txt" 2>&1 || true
    else
      sleep "$window_s"
    fi
    n1=$(run_ns <"$LCX_HOME/viewers"); t1=$(cpu_ticks); w1=$(date +%s%N)
    wait $drain || fail "drain clients failed: $(cat "$LCX_HOME/drain.out")"
    awk -v r="$round" -v t="$transport" -v n="$viewers" -v dn=$((n1 - n0)) -v dt=$((t1 - t0)) -v hz="$hz" \
      -v ns=$((w1 - w0)) 'BEGIN { printf "%6d %10s %8d %22.2f %16.1f\n", r, t, n, 100 * dn / n / ns,
        100 * dt / hz / (ns / 1e9) }' | tee -a "$results"
    sleep 2
  done
done
python3 - "$results" <<'PY'
import statistics, sys
per = {}
for line in open(sys.argv[1]):
    f = line.split()
    per.setdefault(f[1], []).append(float(f[3]))
tcp, udp = statistics.median(per["tcp"]), statistics.median(per["udp"])
print(f"median per viewer: tcp {tcp:.2f} %, udp {udp:.2f} % of a core; udp - tcp {udp - tcp:+.2f} %")
PY
