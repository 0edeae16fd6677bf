#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds curses_consumer/ against it: every
# public header after <curses.h>, and a program that includes curses first, links both
# and publishes an event in a namespace of its own.
# usage: curses_consumer_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 src=$2 cxx=$3 sanitize=${4:-}
source "$(dirname "$0")/test_lib.sh"

install_into_prefix "$build" "$sanitize"
quietly cmake -S "$src/tests/install/curses_consumer" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DQV_HEADER_LIST="$src/tests/install/installed_headers.txt" "${flags[@]}"
quietly cmake --build "$work/build" -j 4

out=$("$work/build/curses_consumer" "qv-curses-test/$(cat /proc/sys/kernel/random/uuid)" 2>&1) ||
  fail "the consumer failed: $out"
[[ $out =~ ^ncurses\ .*:\ published\ Drawn$ ]] || fail "the consumer said: $out"
echo "public headers after <curses.h>, built and run against the install: passed"
