#!/usr/bin/env bash
# One entry for a newcomer and for CI:
#   scripts/dev.sh run    install what is missing, build optimised, start the program
#   scripts/dev.sh test   install what is missing, build with ASan+UBSan, run every test
#   scripts/dev.sh bench  install what is missing, build optimised, run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  mapfile -t wanted < <(grep -v -e '^#' -e '^$' scripts/packages.txt)
  missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$jobs"
}

cmd=${1:-}
case "$cmd" in
  run)
    install_packages
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF
    exec build/release/src/Norvane.Desktop/norvane "${@:2}"
    ;;
  test)
    install_packages
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DNORVANE_SANITIZE=ON -DNORVANE_BUILD_BENCH=OFF
    bash tests/servers/start-all.sh build/asan/servers
    trap 'bash tests/servers/stop-all.sh build/asan/servers' EXIT
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The servers were installed and started above: one that is missing is a failure here.
    export NORVANE_REQUIRE_SERVERS=1
    export NORVANE_SERVERS_ENV="$root/build/asan/servers/servers.env"
    ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --timeout 600
    ;;
  bench)
    install_packages
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF
    for b in build/release/bench/*; do
      if [ -x "$b" ] && [ -f "$b" ]; then echo "== $(basename "$b")"; "$b" "${@:2}"; fi
    done
    ;;
  *)
    echo "usage: scripts/dev.sh run|test|bench" >&2
    exit 2
    ;;
esac
