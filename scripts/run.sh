#!/bin/bash
# Installs what is missing, builds what the game needs (the client, the test
# server and the data, not the test suite), then starts a loopback game
# server with bots on a bundled map and the client joined to it. Extra
# arguments (width height) go to the client. The server stops when the
# client exits, and the script ends with the client's status (2 for a bad
# window size). A game the server refuses ends the script before the client
# starts, with the server's message and status (2 for a bad KX_BOTS, 1 for a
# KX_MAP that is not there). The player's settings (build/run/kxconfig.cfg)
# and every file the game writes in build/run are kept from one run to the
# next; only build/run/autoexec.cfg and build/run/server.log are remade at
# every start.
#
# KX_MAP (default kxmap1), KX_BOTS (default 3, at most 7: one of the game's
# eight slots is the player's) and KX_TIME_LIMIT (seconds, default 3600)
# choose the game.
set -euo pipefail
cd "$(dirname "$0")/.."

# The data folders are linked into the run directory. A file or directory of
# the player's where a link goes is never removed, but the game cannot use
# the run directory with it there (without sounds, fonts, map or tex the
# client starts from build/bin, without the game to join, and saves its
# settings there; without demo the bundled demos are missing): so nothing
# starts, and this is said before the build.
links="sounds fonts map tex demo"
in_the_way=0
for d in $links; do
  if [ -e "build/run/$d" ] && [ ! -L "build/run/$d" ]; then
    echo "build/run/$d is not a link into build/bin; move it out of the way and start again" >&2
    in_the_way=1
  fi
done
[ "$in_the_way" = 0 ] || exit 1

scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kx_play

map=${KX_MAP:-kxmap1}
bots=${KX_BOTS:-3}
limit=${KX_TIME_LIMIT:-3600}
bin=$PWD/build/bin
run=$PWD/build/run

# The client finds its data in the working directory first: a run directory
# whose autoexec.cfg is the staged one plus the connect line, and the rest of
# the data directory linked in. Only those and the server's log are remade:
# the run directory is also where the game writes the player's files (the
# settings saved at quit, writecfg, writemap, record), and they stay.
# Nothing of the player's is in a link's place: that was checked above.
mkdir -p "$run"
for d in $links; do
  # -n replaces the old link itself rather than making one inside the
  # directory it points to.
  ln -sfn "$bin/$d" "$run/$d"
done

server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Port 0: the server takes a free port and names it in its first line.
# The log is made before the server starts: the background job opens it only
# when it gets to run, and a read of a log not yet there would end the script.
: >"$run/server.log"
"$bin/kx_testserver" play --time-limit "$limit" --port 0 --map "$map" --data "$bin" --bots "$bots" \
  >"$run/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$run/server.log" | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    # It refused the game (a bot count with no slot left for the player, a
    # map that is not there): its words and its status are the script's,
    # and the client, with nothing to join, does not start.
    server_status=0
    wait "$server_pid" || server_status=$?
    echo "the test server did not start:" >&2
    cat "$run/server.log" >&2
    [ "$server_status" != 0 ] || server_status=1
    exit "$server_status"
  fi
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "the test server did not report its port:" >&2
  cat "$run/server.log" >&2
  exit 1
fi

# The saved settings come after the bundled ones, so the player's binds and
# values win. A quit from the menu or the console saves them open; they
# belong to that session and are closed again, since an open console would
# take the first keys of the game.
{
  cat "$bin/autoexec.cfg"
  echo
  if [ -f "$run/kxconfig.cfg" ]; then
    echo "exec kxconfig.cfg"
    echo "set ui_menudown 0"
    echo "set ui_condown 0"
  fi
  echo "connect 127.0.0.1:$port"
} >"$run/autoexec.cfg"

echo "game server: 127.0.0.1:$port, map $map, $bots bots (log: build/run/server.log)"
status=0
(cd "$run" && "$bin/korvex" "$@") || status=$?
exit "$status"
