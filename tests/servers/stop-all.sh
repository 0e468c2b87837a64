#!/usr/bin/env bash
# Stops what start-all.sh started (every server writes its pid file into the state folder).
state=${1:?state folder}
for pidfile in "$state"/*.pid; do
  [ -f "$pidfile" ] || continue
  kill "$(cat "$pidfile")" 2>/dev/null || true
  rm -f "$pidfile"
done
# Test users made for one run (start-sshd.sh as root).
for userfile in "$state"/*.user; do
  [ -f "$userfile" ] || continue
  userdel "$(cat "$userfile")" 2>/dev/null || true
  rm -f "$userfile"
done
exit 0
