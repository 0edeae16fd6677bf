#!/usr/bin/env bash
# make docs: builds the API reference of the public headers with Doxygen (docs/Doxyfile)
# in BUILD/docs/html and fails on any warning, a public member without a comment among
# them, but for the members of the headers listed in docs/undocumented_headers.txt,
# which are still to be documented: a header leaves the list once it is.
# usage: scripts/docs.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1/docs" && cd "$1/docs" && pwd)
rm -rf "$out/html" "$out/warnings.log"
QV_SOURCE=$src QV_OUTPUT=$out doxygen "$src/docs/Doxyfile"

allowed=$(sed -e '/^#/d' -e '/^$/d' -e 's|.*|/include/qvsharedevents/&:[0-9]+: warning: .* is not documented|' \
  "$src/docs/undocumented_headers.txt" | paste -sd '|')
if grep -v -E "${allowed:-^$}" "$out/warnings.log" | grep .; then
  echo "make docs: Doxygen's warnings above" >&2
  exit 1
fi
echo "API reference: $out/html/index.html"
