#!/usr/bin/env bash
# Starts every loopback test server that the tests need and writes their ports and
# credentials to "$1/servers.env". Remote file systems add their servers here.
set -euo pipefail
state=${1:?state folder}
mkdir -p "$state"
: > "$state/servers.env"
for s in "$(dirname "$0")"/start-*.sh; do
  case "$(basename "$s")" in start-all.sh) continue ;; esac
  bash "$s" "$state"
done
