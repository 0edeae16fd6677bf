#!/usr/bin/env bash
# Runs the Windows build's suite under Wine, leaving out the tests listed in
# tests/windows-pending.txt, and says which those are and why.
set -euo pipefail
build=${1:?usage: test-windows.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}
pending=$(dirname "$0")/../tests/windows-pending.txt
echo "Left out under Wine (tests/windows-pending.txt):"
grep -v '^#' "$pending" | sed -E 's/^(\S+)\s+#\s*(.*)$/  \1: \2/'
exclude=$(grep -v '^#' "$pending" | awk '{print $1}' | paste -sd'|')
cd "$build"
# Wine's scheduling on a busy machine is less even than Linux's: a test that fails gets
# one more run, and its first failure is still printed.
ctest --output-on-failure -j "$jobs" --timeout 120 --repeat until-pass:2 -E "$exclude"
