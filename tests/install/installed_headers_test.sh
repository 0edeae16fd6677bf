#!/usr/bin/env bash
# Installs the build into a temporary prefix: what lands under include/ must be exactly
# the public headers that installed_headers.txt lists, no internal one beside them.
# usage: installed_headers_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
source "$(dirname "$0")/test_lib.sh"

quietly cmake --install "$build" --prefix "$work/prefix"
check_installed_headers "$work/prefix" "$src"
echo "installed headers as listed: passed"
