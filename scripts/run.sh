#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, starts a local channel archive with the
# real catalogue and a few local test channels, and starts the program
# pointed at it in a data folder of its own (build/demo-data, or
# $TELVORAN_DEMO_DATA).
#
# With TELVORAN_ARCHIVE_HOST already set, no local archive is started and the
# program talks to that archive instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --demo
bash scripts/build.sh

if [ -z "${TELVORAN_ARCHIVE_HOST:-}" ]; then
    port="${TELVORAN_DEMO_PORT:-8080}"
    mkdir -p build/demo-archive
    bash scripts/demo-server.sh build/demo-archive "$port" >build/demo-archive/server.log 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null || true' EXIT
    echo "Starting the local channel archive on 127.0.0.1:$port (log: build/demo-archive/server.log)"
    for _ in $(seq 1 600); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        kill -0 "$server" 2>/dev/null || { cat build/demo-archive/server.log; exit 1; }
        sleep 0.5
    done
    export TELVORAN_ARCHIVE_HOST="127.0.0.1:$port" TELVORAN_MAKER_SITE="http://127.0.0.1:$port"
fi

# The browser pane's sandbox cannot run as root; as any other user it stays on.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
# TELVORAN_DEMO_DATA names another data folder, for a second program beside the first.
data="${TELVORAN_DEMO_DATA:-build/demo-data}"
program="$PWD/build/bin/telvoran"
mkdir -p "$data"
cd "$data"
"$program" /portable "$@"
