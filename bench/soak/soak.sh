#!/bin/bash
# Soak run: the client joined to the loopback test server with bots, on each
# bundled map in turn, for a set number of minutes per map, under Xvfb (its
# own, unless KX_SOAK_DISPLAY names one). Not part of the test command.
#
#   bench/soak/soak.sh [MINUTES]        (default 10, per map)
#
# KX_SOAK_MAPS (default: every map staged in build/bin/map), KX_SOAK_BOTS
# (default 7), KX_SOAK_SAMPLE (seconds between samples, default 10) and
# KX_SOAK_SIZE ("width height" of the window, default "640 480").
#
# For each map it reports the client's resident memory over time, the
# server's view of the client's input (sequence gaps, stamps that went back,
# the longest pause between two inputs), the states acknowledged, the lines
# the client wrote to its standard error and standard output, and its exit
# status. The aims: after the first minute memory grows by less than 1 MB,
# no pause over 50 ms, exit status 0. The script's own status is 0 when every
# map met them. Logs stay in build/soak/MAP/.
#
# The client takes no input from outside, so its connected script ends the
# run: at its first state it starts a second join, to a server that holds it
# unanswered until the time is up; once that join is let through, the script
# quits the client, which says goodbye to the first server on the way.
set -euo pipefail
cd "$(dirname "$0")/../.."

minutes=${1:-10}
if ! [[ $minutes =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "usage: bench/soak/soak.sh [MINUTES]  (a whole number of minutes per map)" >&2
  exit 2
fi
bots=${KX_SOAK_BOTS:-7}
sample=${KX_SOAK_SAMPLE:-10}
read -r width height <<<"${KX_SOAK_SIZE:-640 480}"

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kx_play >/dev/null
bin=$PWD/build/bin
soak=$PWD/build/soak
maps=${KX_SOAK_MAPS:-$(ls "$bin/map")}
run_s=$((minutes * 60))

pids=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${KX_SOAK_DISPLAY:-}" ]; then
  export DISPLAY=$KX_SOAK_DISPLAY
else
  mkdir -p "$soak"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$soak/.displayfd" >"$soak/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ -s "$soak/.displayfd" ] && break
    sleep 0.1
  done
  [ -s "$soak/.displayfd" ] || { echo "Xvfb did not start:" >&2; cat "$soak/xvfb.log" >&2; exit 1; }
  DISPLAY=:$(head -n 1 "$soak/.displayfd")
  export DISPLAY
fi
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null

# Starts a test server (play) with the given extra options; sets server_pid
# and server_port. Its standard output goes to $1.
start_server() {
  local log=$1
  shift
  "$bin/kx_testserver" play --port 0 --data "$bin" "$@" >"$log" 2>"$log.err" &
  server_pid=$!
  pids+=("$server_pid")
  server_port=""
  for _ in $(seq 1 200); do
    server_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log" | head -n 1)
    [ -n "$server_port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the test server did not start:" >&2
  cat "$log" "$log.err" >&2
  return 1
}

# Resident kB, then its anonymous part (heap and the GL driver's buffers,
# without the mapped program and libraries).
rss_kb() {
  awk '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } END { if (r) print r, a }' "/proc/$1/status" 2>/dev/null
}

failed=0
summary=()
for map in $maps; do
  dir=$soak/$map
  rm -rf "$dir"
  mkdir -p "$dir/run"
  for d in sounds fonts map tex demo; do
    [ -e "$bin/$d" ] && ln -s "$bin/$d" "$dir/run/$d"
  done
  limit=$((run_s + 120))
  start_server "$dir/server.log" --time-limit "$limit" --map "$map" --bots "$bots" --report "$sample"
  game_pid=$server_pid game_port=$server_port
  start_server "$dir/end.log" --time-limit "$limit" --map "$map" --hold-joins-after 0
  end_pid=$server_pid end_port=$server_port

  {
    cat "$bin/autoexec.cfg"
    echo
    echo "set net_connect_timeout $(((run_s + 60) * 1000))"
    echo "set step \"set step quit; connect 127.0.0.1:$end_port\""
    echo "connect 127.0.0.1:$game_port"
  } >"$dir/run/autoexec.cfg"

  echo "== $map: $minutes min, $bots bots, server 127.0.0.1:$game_port"
  (cd "$dir/run" && KX_CLIENT_CONNECTED_SCRIPT="do step" exec "$bin/korvex" "$width" "$height") \
    >"$dir/client.out" 2>"$dir/client.err" &
  client_pid=$!
  pids+=("$client_pid")

  : >"$dir/memory.txt"
  start=$(date +%s)
  while kill -0 "$client_pid" 2>/dev/null; do
    now=$(($(date +%s) - start))
    [ "$now" -ge "$run_s" ] && break
    kb=$(rss_kb "$client_pid")
    [ -n "$kb" ] && echo "$now $kb" >>"$dir/memory.txt"
    sleep "$sample"
  done
  kb=$(rss_kb "$client_pid")
  [ -n "$kb" ] && echo "$(($(date +%s) - start)) $kb" >>"$dir/memory.txt"

  # Time is up: the held join goes through and the client quits.
  kill -USR1 "$end_pid" 2>/dev/null || true
  status=timeout
  for _ in $(seq 1 300); do
    if ! kill -0 "$client_pid" 2>/dev/null; then
      status=0
      wait "$client_pid" || status=$?
      break
    fi
    sleep 0.1
  done
  if [ "$status" = timeout ]; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  kill "$game_pid" "$end_pid" 2>/dev/null || true
  wait "$game_pid" "$end_pid" 2>/dev/null || true

  echo "memory (s, resident kB, of it anonymous kB):"
  awk '{ printf "  %5d %8d %8d\n", $1, $2, $3 }' "$dir/memory.txt"
  growth=$(awk '$1 >= 60 && !base { base = $2 } base { last = $2; if ($2 > max) max = $2 }
                END { if (base) printf "%+d %+d\n", last - base, max - base; else print "n/a n/a" }' "$dir/memory.txt")
  read -r grown peak <<<"$growth"
  # Reports of the first minute count towards the totals, not to the aim.
  pauses=$(awk '/^report at / { ms = $3; p = $(NF - 1); if (p > all) all = p; if (ms > 60000 && p > late) late = p }
                END { print all + 0, late + 0 }' "$dir/server.log")
  read -r pause_all pause_late <<<"$pauses"
  echo "server reports (every ${sample} s):"
  sed -n 's/^report at /  /p' "$dir/server.log"
  left=$(grep -m 1 '^client .* left:' "$dir/server.log" || echo "no goodbye seen")
  echo "server at the end: $left"
  breaks=$(echo "$left" | sed -n 's/.*gaps \([0-9]*\), stamps back \([0-9]*\), acknowledged \(-\{0,1\}[0-9]*\),.*/gaps \1, stamps back \2, acknowledged \3/p')
  errors=$(cat "$dir/client.err" "$dir/client.out" | grep -c . || true)
  echo "client stderr/stdout lines: $errors"
  cat "$dir/client.err" "$dir/client.out" | head -n 20 | sed 's/^/  /'
  echo "client exit status: $status"

  verdict=ok
  if [ "$grown" = n/a ] || [ "$peak" -ge 1024 ]; then verdict=FAIL; fi
  if [ "$pause_late" -gt 50 ]; then verdict=FAIL; fi
  if [ "$status" != 0 ]; then verdict=FAIL; fi
  [ "$verdict" = ok ] || failed=1
  summary+=("$(printf '%-8s memory after 1 min %s kB (peak %s kB); longest pause %s ms (after 1 min %s ms); %s; exit %s: %s' \
    "$map" "$grown" "$peak" "$pause_all" "$pause_late" "${breaks:-no goodbye seen}" "$status" "$verdict")")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
