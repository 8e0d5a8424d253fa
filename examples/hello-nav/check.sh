#!/usr/bin/env bash
# The library as another game takes it: installs a build's package into a scratch prefix, builds
# hello-nav against that prefix alone, and runs it against a gm-server of the same build; passes when
# the panel opened, the backend made a player and the popup showed it.
#   check.sh BUILD_DIR EXAMPLE_DIR GM_SERVER SERVER_CONFIG BUILD_TYPE [CXX_FLAGS]
set -euo pipefail
build=$1 example=$2 server=$3 server_config=$4 build_type=$5 flags=${6:-}
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
# Only the package: a header or library reached from the source or build tree would hide a gap in it.
cmake -S "$example" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
repo=$(cd "$example/../.." && pwd)
if grep -qE -- "-I$repo( |/build)" "$work/build/compile_commands.json"; then
  echo "check: hello-nav was built with the source tree on its include path" >&2
  exit 1
fi

# The development backend on a free loopback port, with a key of this run's own.
key=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s' "$key" >"$work/gm-secret.key"
chmod 600 "$work/gm-secret.key"
"$server" --port 0 --port-file "$work/port" --db "$work/gm.sqlite" --config "$server_config" \
  --secret-key-file "$work/gm-secret.key" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "check: gm-server did not start" >&2; cat "$work/server.log"; exit 1; }

status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" VARNHOLD_GM_URL="http://127.0.0.1:$(cat "$work/port")/tracker" \
  VARNHOLD_GM_GAME_ID=1 VARNHOLD_GM_SECRET_KEY="$key" \
  "$work/build/hello-nav" --seconds 60 --until-shown >"$work/run.log" 2>&1 || status=$?
cat "$work/run.log"
[ "$status" -eq 0 ] || { echo "check: hello-nav exited with $status" >&2; cat "$work/server.log"; exit 1; }
for line in "panel HelloPanel open" "backend player [1-9]" "popup HelloPopup open"; do
  grep -q "hello-nav: $line" "$work/run.log" || { echo "check: no line 'hello-nav: $line'" >&2; exit 1; }
done
echo "check: hello-nav built from the installed package and reached the backend"
