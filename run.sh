#!/usr/bin/env bash
# Builds and starts the game. Without a display it runs headless autoplay. Arguments go to the game.
# The development backend (gm-server) runs beside it on loopback, port 8787 unless that is taken,
# with its database in the game's data folder and a random per-install secret key there (mode
# 0600) that both share; it stops when the game exits.
set -euo pipefail
cd "$(dirname "$0")"

# Help builds, starts and writes nothing. The game's part is app/varnhold/help.txt, which a test
# holds equal to the executable's own --help.
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      cat <<'EOF'
./run.sh [OPTIONS]: builds the game and starts it, with the development backend beside it.

It installs missing Debian packages (scripts/install-deps.sh), builds the release preset into
build/release (the first build takes a few minutes) and starts tools/gm-server on 127.0.0.1, port
8787 unless that is taken, with its database (gm-server.sqlite), log (gm-server.log) and a random
key (gm-secret.key, mode 0600) in the game's data folder. The game reaches it through
VARNHOLD_GM_URL; it stops when the game exits. Its dashboard (what the game sent) is at
http://127.0.0.1:PORT/dashboard, behind the admin token in gm-admin.token in the same folder;
run.sh prints both.

Without options it opens a window where there is a display (DISPLAY or WAYLAND_DISPLAY). Without
one it plays three levels by itself on the simulated clock (--headless --fast --levels 3
--max-seconds 600): a line per finished level on standard output, a progress line every 5 s of
game time on standard error.

The options go to the game:

EOF
      cat app/varnhold/help.txt
      exit 0
      ;;
  esac
done

scripts/install-deps.sh
scripts/build.sh release --target varnhold gm-server

# The game's data folder: --data-dir when given, else the XDG rule the game itself follows.
data_dir=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --data-dir) data_dir="${args[i + 1]:-}" ;;
    --data-dir=*) data_dir="${args[i]#--data-dir=}" ;;
  esac
done
if [ -z "$data_dir" ]; then
  case "${XDG_DATA_HOME:-}" in
    /*) data_dir="$XDG_DATA_HOME/varnhold" ;;
    *) data_dir="$HOME/.local/share/varnhold" ;;
  esac
fi
mkdir -p "$data_dir"

key="$data_dir/gm-secret.key"
if [ ! -s "$key" ]; then
  (umask 077 && head -c 32 /dev/urandom | base64 | tr -d '\n=+/' > "$key.new" && mv "$key.new" "$key")
fi
chmod 600 "$key"

port_file="$data_dir/gm-server.port"
rm -f "$port_file"
build/release/tools/gm-server/gm-server --port 8787 --any-port-if-busy --port-file "$port_file" \
  --db "$data_dir/gm-server.sqlite" --config tools/gm-server/gm-server.json --secret-key-file "$key" \
  > "$data_dir/gm-server.log" 2>&1 &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
for _ in $(seq 50); do
  [ -s "$port_file" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$port_file" ]; then
  export VARNHOLD_GM_URL="http://127.0.0.1:$(cat "$port_file")/tracker"
  echo "run.sh: gm-server's dashboard is at http://127.0.0.1:$(cat "$port_file")/dashboard" \
    "(admin token in $data_dir/gm-admin.token)" >&2
else
  echo "run.sh: gm-server did not start (see $data_dir/gm-server.log); the game plays offline" >&2
fi

# Without a display and without arguments: the game plays a few levels by itself on the simulated
# clock and prints a line per finished level (capped in game time in case a level cannot end).
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  set -- --headless --fast --levels 3 --max-seconds 600
fi

set +e
build/release/app/varnhold/varnhold "$@"
status=$?
exit "$status"
