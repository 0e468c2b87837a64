#!/usr/bin/env bash
# One entry for a newcomer and for CI:
#   scripts/dev.sh run    install what is missing, build optimised, start the program
#   scripts/dev.sh test   install what is missing, build with ASan+UBSan, run every test
#   scripts/dev.sh bench  install what is missing, build optimised, run the benchmarks
#   scripts/dev.sh tsan   build with ThreadSanitizer, run the Core and App tests (not in CI)
#   scripts/dev.sh format clang-format the C++ files changed since scripts/format-base
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

# One compiler cache for every clone on the machine: paths under the clone's root are hashed
# relative to it, the build folder's own path is left out of the hash (-g would put it in),
# and a fresh clone's new file times do not turn the direct hits off.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=include_file_ctime,include_file_mtime,pch_defines,time_macros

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

# The C++ files changed since the commit named in scripts/format-base, and new ones. A clone
# without that commit (a shallow one) has nothing to compare with and checks nothing.
changed_sources() {
  local base
  base=$(grep -v '^#' scripts/format-base | tr -d '[:space:]')
  if git cat-file -e "$base^{commit}" 2>/dev/null; then
    git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'
  else
    echo "scripts/format-base: commit $base is not in this clone; no format check" >&2
  fi
}

check_format() {
  mapfile -t files < <(changed_sources | sort -u)
  if [ ${#files[@]} -gt 0 ]; then
    echo "Checking the format of ${#files[@]} changed file(s)"
    clang-format --dry-run -Werror "${files[@]}" || {
      echo "Not formatted; 'scripts/dev.sh format' mends it." >&2
      exit 1
    }
  fi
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
    check_format
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DNORVANE_SANITIZE=ON -DNORVANE_BUILD_BENCH=OFF \
      -DNORVANE_WARNINGS_AS_ERRORS=ON
    bash tests/servers/start-all.sh build/asan/servers
    trap 'bash tests/servers/stop-all.sh build/asan/servers' EXIT
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The servers were installed and started above: one that is missing is a failure here.
    export NORVANE_REQUIRE_SERVERS=1
    export NORVANE_SERVERS_ENV="$root/build/asan/servers/servers.env"
    ctest --test-dir build/asan --output-on-failure --parallel "$jobs" --timeout 600
    ;;
  tsan)
    install_packages
    # One process per test: QProcess starts its child with clone() sharing our memory, and the
    # child's calls into intercepted libc functions corrupt ThreadSanitizer's view of the parent,
    # so in a shard every test after one that starts a process reports races that are not there.
    configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DNORVANE_TSAN=ON -DNORVANE_BUILD_BENCH=OFF \
      -DNORVANE_BUILD_DESKTOP=OFF -DNORVANE_TEST_SHARDS=0
    # Qt's own atomics are not instrumented: its known false reports are in the suppressions.
    export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/scripts/tsan.supp"
    ctest --test-dir build/tsan --output-on-failure --parallel "$jobs" --timeout 600 "${@:2}"
    ;;
  format)
    mapfile -t files < <(changed_sources | sort -u)
    if [ ${#files[@]} -gt 0 ]; then clang-format -i "${files[@]}"; fi
    ;;
  bench)
    install_packages
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF
    for b in build/release/bench/*; do
      if [ -x "$b" ] && [ -f "$b" ]; then echo "== $(basename "$b")"; "$b" "${@:2}"; fi
    done
    ;;
  *)
    echo "usage: scripts/dev.sh run|test|bench|tsan|format" >&2
    exit 2
    ;;
esac
