#!/usr/bin/env bash
# Installs the Debian packages Varnhold needs to build, test and run: scripts/install-deps.sh [--test]
# (--test: also what only the tests use). This list is the only place packages are named: every
# module adds its own here.
set -euo pipefail

PACKAGES=(
  # build and test tools
  cmake ninja-build g++ pkg-config lld ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (clang's libFuzzer runtime)
  clang-14 libclang-rt-14-dev
  # physics
  libbullet-dev
  # content, storage, network
  nlohmann-json3-dev rapidjson-dev libsqlite3-dev libcurl4-openssl-dev libcpp-httplib-dev openssl libssl-dev
  # the development backend's PostgreSQL store (the game's own run stays on SQLite)
  libpq-dev
  # window, input, rendering, UI text, options
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libstb-dev fonts-dejavu-core libcli11-dev
  # immediate-mode debug windows over the game (with its SDL2 and OpenGL 3 backends)
  libimgui-dev
  # headless desktop for the renderer and screenshot tests
  xvfb xauth
)

# Only for the tests: the development backend's suite also runs on a throwaway PostgreSQL cluster,
# and its dashboard is checked in headless chromium, driven from Node.js (npm brings the driver).
TEST_PACKAGES=(postgresql chromium)
if [ "${1:-}" = --test ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
  # Some Node.js builds bring their own npm, Debian's comes apart: only what is missing.
  command -v node >/dev/null || PACKAGES+=(nodejs)
  command -v npm >/dev/null || PACKAGES+=(npm)
fi

# The dashboard's browser test's driver, playwright-core at the version its package-lock.json pins,
# in that test's own folder (it never downloads a browser: the test uses Debian's chromium).
browser_test_deps() {
  [ "${1:-}" = --test ] || return 0
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tools/gm-server/browser-test"
  local want have
  want=$(node -p "require('$dir/package-lock.json').packages['node_modules/playwright-core'].version")
  have=$(node -p "try { require('$dir/node_modules/playwright-core/package.json').version } catch { '' }")
  [ "$want" = "$have" ] && return 0
  echo "install-deps: playwright-core $want into $dir" >&2
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  browser_test_deps "${1:-}"
  exit 0
fi

echo "install-deps: missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root:  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
browser_test_deps "${1:-}"
