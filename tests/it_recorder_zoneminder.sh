#!/usr/bin/env bash
# ZoneMinder records the camera from the same computer: its capture daemon
# zmc, with Ffmpeg monitors over RTP/UDP and over RTSP/TCP, takes main and
# sub-stream, first open, then with stream_auth on (credentials in the
# monitor's path); its ONVIF probe finds the camera with a probe sent from
# UDP port 3702 and lists both profiles, as its web view runs it.
# ZoneMinder gets a private MariaDB server (socket only) and a private
# /etc/zm (bind mount in a mount namespace of this test) that puts its logs,
# maps, sockets and events in the test's folder; no web server. Everything,
# discovery's multicast too, stays in the test's loopback-only namespace.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/display.sh"
source "$here/lib/engine.sh"
lcx_private_network "$@"
if [[ ${LCX_ZM_MOUNTS:-} != "$$" ]]; then
  unshare -m true 2>/dev/null || lcx_skip "no private mount namespace here (unshare -m failed)"
  export LCX_ZM_MOUNTS=$$
  exec unshare -m --propagation private -- bash "$0" "$@"
fi
source "$here/rtsp_common.sh"
rtsp_need zmc zmu zmonvif-probe.pl mariadbd mariadb-install-db mariadb identify
[[ ${LCX_PRIVATE_NETWORK:-} == "$$" ]] || lcx_skip "the probe's multicast needs the private namespace"

zm=$(mktemp -d)
lcx_on_exit "rm -rf '$zm'"
step="setup"
fail() {
  echo "FAIL ($step): $*" >&2
  local log logs=("$zm"/logs/*.log "$zm"/zmc_*.out)
  [[ $step != "private database" ]] || logs=("$zm"/mariadb*.log)
  for log in "${logs[@]}"; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -40 "$log" >&2; }
  done
  exit 1
}
wait_until() {  # SECS COMMAND...: poll COMMAND every 0.1 s until it succeeds
  local secs=$1 i
  shift
  for ((i = 0; i < secs * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The probe goes to the discovery group: route it through the loopback.
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo

step="private database"
mkdir -p "$zm/db" "$zm/etc" "$zm/logs" "$zm/map" "$zm/socks" "$zm/events" "$zm/tmp"
mariadb-install-db --no-defaults --user=root --datadir="$zm/db" --auth-root-authentication-method=normal \
  --skip-test-db --skip-name-resolve >"$zm/mariadb-install.log" 2>&1 || fail "mariadb-install-db failed"
mariadbd --no-defaults --user=root --datadir="$zm/db" --socket="$zm/db.sock" --pid-file="$zm/db.pid" \
  --skip-networking --skip-grant-tables --innodb-buffer-pool-size=16M --log-error="$zm/mariadb.log" 2>>"$zm/mariadb.log" &
db_pid=$!
lcx_on_exit "kill $db_pid; wait $db_pid"
sql() { mariadb --no-defaults -S "$zm/db.sock" "$@"; }
db_ready() { kill -0 "$db_pid" 2>/dev/null && sql -e "SELECT 1" >/dev/null 2>&1; }
wait_until 30 db_ready || fail "mariadbd did not accept connections"
sql </usr/share/zoneminder/db/zm_create.sql || fail "zm_create.sql did not load"
# Logs to the file only, nothing to the machine's syslog.
sql zm -e "UPDATE Config SET Value = '-5' WHERE Name IN ('ZM_LOG_LEVEL_SYSLOG', 'ZM_LOG_LEVEL_DATABASE');
  UPDATE Storage SET Path = '$zm/events'"

# The package's own values, but none of this machine's settings (nor its
# database password; the file is not readable to every account anyway).
cat >"$zm/etc/zm.conf" <<EOF
ZM_PATH_DATA=/usr/share/zoneminder
ZM_PATH_BIN=/usr/bin
ZM_PATH_LIB=/usr/lib/$(uname -m)-linux-gnu
ZM_PATH_CONF=/etc/zm
ZM_PATH_WEB=/usr/share/zoneminder/www
ZM_PATH_CGI=/usr/lib/zoneminder/cgi-bin
ZM_WEB_USER=$(id -un)
ZM_WEB_GROUP=$(id -gn)
ZM_DB_TYPE=mysql
ZM_DB_HOST=localhost:$zm/db.sock
ZM_DB_NAME=zm
ZM_DB_USER=zmuser
ZM_DB_PASS=zmpass
ZM_SERVER_HOST=
ZM_DIR_EVENTS=$zm/events
ZM_DIR_EXPORTS=$zm/tmp
ZM_PATH_MAP=$zm/map
ZM_PATH_SOCKS=$zm/socks
ZM_PATH_LOGS=$zm/logs
ZM_PATH_SWAP=$zm/tmp
EOF
mount --bind "$zm/etc" /etc/zm || fail "cannot bind the private configuration over /etc/zm"

lcx_start_display 1280x720x24

# Four monitors on the running engine, one zmc each: UDP and TCP, main and
# sub-stream. Each must capture 20 frames with no error in its log.
zmc_pids=()
record() {  # FIRST_ID USERINFO@ or ""
  local id=$1 userinfo=$2 method path width height name
  zmc_pids=()
  for method in rtpUni rtpRtsp; do
    for path in "screenlive 1280 720" "screensub 640 360"; do
      read -r path width height <<<"$path"
      name=$method-$path-$id
      sql zm -e "INSERT INTO Monitors SET Id = $id, Name = '$name', Type = 'Ffmpeg', \`Function\` = 'Monitor',
        Enabled = 1, DecodingEnabled = 1, Method = '$method', Colours = 4, Width = $width, Height = $height,
        FPSReportInterval = 10,
        Path = 'rtsp://${userinfo}127.0.0.1:$RTSP_PORT/$path'" || fail "cannot add monitor $name"
      # LOG_FLUSH: its log is read while it runs.
      LOG_FLUSH=1 zmc -m "$id" >"$zm/zmc_$id.out" 2>&1 &
      zmc_pids+=("$!")
      lcx_on_exit "kill $!; wait $!"
      id=$((id + 1))
    done
  done
}
frames() {  # ID: the last image count zmc reported
  sed -n 's/.*\[[^]]*: \([0-9]*\) - Capturing at .*/\1/p' "$zm/logs/zmc_m$1.log" 2>/dev/null | tail -1
}
captured() {  # FIRST_ID
  local id n
  for ((id = $1; id < $1 + 4; id++)); do
    n=$(frames "$id")
    [[ ${n:-0} -ge 20 ]] || return 1
  done
}
check_capture() {  # FIRST_ID ENGINE_LOG_NAME
  local id
  wait_until 60 captured "$1" || {
    for ((id = $1; id < $1 + 4; id++)); do echo "monitor $id: $(frames "$id") frames" >&2; done
    fail "a monitor did not capture 20 frames within 60 s"
  }
  # ffmpeg's complaints (lost packets, broken pictures) come as warnings.
  local size got
  for ((id = $1; id < $1 + 4; id++)); do
    ! grep -E '\.(WAR|ERR|FAT|PNC)-' "$zm/logs/zmc_m$id.log" || fail "monitor $id logged warnings or errors"
    # The last decoded picture, as zmu writes it from the shared memory.
    (cd "$zm/tmp" && zmu -m "$id" -i >/dev/null) || fail "zmu wrote no picture of monitor $id"
    size=$(sql -N zm -e "SELECT CONCAT(Width, 'x', Height) FROM Monitors WHERE Id = $id")
    got=$(identify -format '%wx%h %[fx:standard_deviation>0.02]' "$zm/tmp/Monitor$id.jpg") ||
      fail "monitor $id's picture is no image"
    [[ $got == "$size 1" ]] || fail "monitor $id's picture is '$got', expected $size with the scene in it"
    echo "monitor $id ($(sql -N zm -e "SELECT Name FROM Monitors WHERE Id = $id")): $(frames "$id") frames"
  done
  [[ $(grep -c "^RTSP: SETUP UDP -> ports " "$LCX_HOME/$2.log") -ge 2 ]] ||
    fail "the engine logged no UDP SETUP for both UDP monitors: $(grep "^RTSP: SETUP" "$LCX_HOME/$2.log")"
  ! grep -E -- "-> 461|answering 461" "$LCX_HOME/$2.log" || fail "a SETUP was refused"
  local pid
  for pid in "${zmc_pids[@]}"; do kill "$pid"; wait "$pid" || true; done
}

# The commands of ZoneMinder's web view (onvifprobe.php).
probe() {
  local out
  out=$(timeout 60 zmonvif-probe.pl probe 1.1,1.2 2>&1) || fail "zmonvif-probe.pl probe failed: $out"
  grep -q "^http://127.0.0.1:$onvif_port/onvif/device_service, 1\.[12], " <<<"$out" ||
    fail "the probe did not list the camera: $out"
}
profiles() {  # USER PASSWORD (none: as the view runs it without credentials)
  local out row
  out=$(timeout 60 zmonvif-probe.pl profiles "http://127.0.0.1:$onvif_port/onvif/device_service" 1.2 "$@" 2>&1) ||
    fail "zmonvif-probe.pl profiles failed: $out"
  for row in "MainProfile, H264, 1280, 720, [0-9]*, RTP-Unicast, rtsp://127.0.0.1:$RTSP_PORT/screenlive" \
    "SubProfile, H264, 640, 360, [0-9]*, RTP-Unicast, rtsp://127.0.0.1:$RTSP_PORT/screensub" \
    "MainProfile, H264, 1280, 720, [0-9]*, RTP-Multicast, rtsp://127.0.0.1:$RTSP_PORT/screenlive/multicast"; do
    grep -q "^[^,]*, $row\$" <<<"$out" || fail "profiles lack '$row': $out"
  done
}

onvif_port=$(lcx_free_port)
step="open camera"
rtsp_start_engine open "onvif_port = $onvif_port" "substream = 1" "sub_width = 640"
record 1 ""
step="open camera, ONVIF probe"
probe
profiles
step="open camera, capture"
check_capture 1 open

lcx_engine_kill_all
step="protected camera"
rtsp_start_engine protected "onvif_port = $onvif_port" "substream = 1" "sub_width = 640" \
  "stream_auth = 1" "admin_user = viewer" "admin_pass = Secr3t-pw"
record 5 "viewer:Secr3t-pw@"
step="protected camera, ONVIF probe"
probe
profiles viewer Secr3t-pw
out=$(timeout 60 zmonvif-probe.pl profiles "http://127.0.0.1:$onvif_port/onvif/device_service" 1.2 viewer wrong 2>&1) ||
  true
[[ $out == "No result from GetProfiles." ]] || fail "profiles with a wrong password got: $out"
step="protected camera, capture"
check_capture 5 protected
echo "it_recorder_zoneminder: all checks passed"
