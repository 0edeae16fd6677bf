#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/ from a clean build folder
# against that prefix alone, and runs the example listener and producer as two
# processes: the event must arrive and its send must be acknowledged.
# usage: install_examples_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 src=$2 cxx=$3 sanitize=${4:-}
source "$(dirname "$0")/test_lib.sh"

install_into_prefix "$build" "$sanitize"
quietly cmake -S "$src/examples" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" "${flags[@]}"
found=$(sed -n 's/^QvSharedEvents_DIR:PATH=//p' "$work/build/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/QvSharedEvents" ] || fail "the examples found the package in $found"
quietly cmake --build "$work/build" -j 4

ns=qv-examples-test/$(cat /proc/sys/kernel/random/uuid)
"$work/build/example_listener" "$ns" Greeting >"$work/listener.out" 2>&1 &
listener=$!
wait_until 10 grep -qx ready "$work/listener.out" || fail "the listener did not get ready: $(cat "$work/listener.out")"

producer_out=$("$work/build/example_producer" "$ns" Greeting 'hello "examples"' 2>&1) ||
  fail "the producer failed: $producer_out"
[[ $producer_out =~ ^acknowledged\ send\ [1-9][0-9]*$ ]] || fail "the producer said: $producer_out"
wait "$listener" || fail "the listener failed: $(cat "$work/listener.out")"
grep -qx 'received Greeting from Example producer: hello "examples"' "$work/listener.out" ||
  fail "the listener said: $(cat "$work/listener.out")"
# The Python module lands where the prefix's python3 looks, a version folder under lib.
python_dir=$(echo "$prefix"/lib/python3.*/dist-packages)
[ -f "$python_dir/qvsharedevents/__init__.py" ] || fail "no Python module under $prefix/lib/python3.*/dist-packages"
# A sanitized extension loads only into a python3 started with the sanitizer's runtime.
if [ -z "$sanitize" ]; then
  quietly env -C "$work" PYTHONPATH="$python_dir" /usr/bin/python3 -c 'import qvsharedevents'
fi
echo "install, find_package, build and round trip: passed"
