#!/usr/bin/env bash
# make tidy: clang-tidy 16 (.clang-tidy) over every file of the tree that BUILD compiles,
# JOBS at a time; prints the findings alone and fails on any. Files of the build folders
# (generated sources) are left out. clang's -Wconversion takes sign changes in, gcc's
# (which builds the tree) leaves them out: they are not checked here either.
# usage: scripts/tidy.sh BUILD_DIR JOBS
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
run-clang-tidy-16 -p "$1" -j "$2" -quiet -extra-arg=-Wno-sign-conversion "^$src/(?!build)" 2>&1 |
  grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' \
    -e '^clang-tidy-16 ' -e '^Enabled checks:' -e '^ \+[a-z]' -e '^$'
exit "${PIPESTATUS[0]}"
