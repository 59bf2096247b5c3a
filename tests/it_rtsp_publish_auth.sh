#!/usr/bin/env bash
# Publishing into a media server that asks for credentials: GStreamer's RTSP
# server in record mode (tests/rtsp_record_server.py) receives the main
# stream from push_url and decodes 20 frames, with Basic and with Digest; a
# wrong password is logged once, never with the password, and retried with a
# growing delay (the gaps between the connections the server saw).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
source "$here/rtsp_common.sh"
/usr/bin/python3 -c 'import gi; gi.require_version("GstRtspServer", "1.0")' 2>/dev/null ||
  lcx_skip "GStreamer's RTSP server for Python (python3-gi, gir1.2-gst-rtsp-server-1.0) is not installed"
rtsp_need gst-inspect-1.0

lcx_start_display 1280x720x24
push_port=$(lcx_free_port)
rig_home=$(mktemp -d)
lcx_on_exit "rm -rf '$rig_home'"

# NAME METHOD PASSWORD ARGS...: the server in the background, up once it says so.
start_server() {
  local name=$1 method=$2 password=$3 i
  shift 3
  /usr/bin/python3 "$here/rtsp_record_server.py" "$push_port" /live pub "$password" "$method" "$@" \
    >"$rig_home/$name.out" 2>"$rig_home/$name.err" &
  server_pid=$!
  lcx_on_exit "kill $server_pid 2>/dev/null || true"
  for ((i = 0; i < 100; i++)); do
    grep -qx ready "$rig_home/$name.out" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "the $name server ended: $(cat "$rig_home/$name.err")"
    sleep 0.1
  done
  fail "the $name server did not come up: $(cat "$rig_home/$name.err")"
}

for method in basic digest; do
  start_server "$method" "$method" 'Pub-s3cret' --frames 20 --seconds 60
  rtsp_start_engine "$method" "push_url = rtsp://pub:Pub-s3cret@127.0.0.1:$push_port/live"
  wait "$server_pid" || fail "the $method server failed: $(cat "$rig_home/$method.err")"
  result=$(tail -1 "$rig_home/$method.out")
  python3 -c 'import json, sys; r = json.loads(sys.argv[1]); assert r["frames"] >= 20, r' "$result" ||
    fail "with $method the server decoded too few frames: $result; $(grep 'RTSP push' "$LCX_HOME/$method.log")"
  grep -q "^RTSP push: publishing to rtsp://127.0.0.1:$push_port/live" "$LCX_HOME/$method.log" ||
    fail "no publishing line with $method"
  lcx_engine_kill_all
done

# A wrong password: over 20 s the server must see a few connections, further
# and further apart, and the log says so once.
window_s=20
start_server wrong digest 'Pub-s3cret' --frames 1 --seconds "$window_s"
rtsp_start_engine wrong "push_url = rtsp://pub:Wr0ng-pw@127.0.0.1:$push_port/live"
wait "$server_pid" || fail "the server failed: $(cat "$rig_home/wrong.err")"
result=$(tail -1 "$rig_home/wrong.out")
echo "wrong password, connections seen over $window_s s: $result"
python3 - "$result" <<'PY' || fail "the wrong password was not retried with a growing delay: $result"
import json, sys
r = json.loads(sys.argv[1])
assert r["frames"] == 0, r
t = r["connects"]
assert len(t) >= 3, t  # it does retry
gaps = [b - a for a, b in zip(t, t[1:])]
assert all(g >= 0.9 for g in gaps), gaps
assert all(b > a + 0.5 for a, b in zip(gaps, gaps[1:])), gaps
PY
log=$LCX_HOME/wrong.log
refusals=$(grep -c "RTSP push: .*refused the credentials" "$log" || true)
[[ $refusals -eq 1 ]] || fail "the refused password was logged $refusals times: $(grep 'RTSP push' "$log")"
grep -q "Wr0ng-pw" "$log" && fail "the password reached the log: $(grep -F 'Wr0ng-pw' "$log")"
echo "it_rtsp_publish_auth: all checks passed"
