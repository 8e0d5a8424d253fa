#!/usr/bin/env bash
# Copies the dashboard's chart library (uPlot, from the npm registry) and its licence into this
# folder. The copies are committed, so a build needs no network: run this only to move to another
# version, then commit the three files.
#   tools/gm-server/web/update-chart-library.sh [VERSION]
set -euo pipefail
version="${1:-1.6.32}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "uplot@$version" >/dev/null && tar xzf "uplot-$version.tgz")
cp "$work/package/dist/uPlot.iife.min.js" "$here/uPlot.iife.min.js"
cp "$work/package/dist/uPlot.min.css" "$here/uPlot.min.css"
cp "$work/package/LICENSE" "$here/uPlot.LICENSE.txt"
echo "uPlot $version copied into $here"
