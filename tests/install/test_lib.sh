# What the install tests share: a scratch folder removed on exit (with every process the
# test started in the background), quiet commands that show their output when they fail.
work=$(mktemp -d)
cleanup() {
  local pids
  pids=$(jobs -p)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Runs the command with its output kept aside; prints it if the command fails.
quietly() {
  if ! "$@" >"$work/last.log" 2>&1; then
    cat "$work/last.log" >&2
    fail "$*"
  fi
}

# wait_until SECONDS COMMAND...: polls the command until it succeeds or the time is up.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# check_installed_headers ROOT SOURCE_DIR: the files under ROOT/include are exactly those
# that tests/install/installed_headers.txt lists, and so are those of the tree's include/.
check_installed_headers() {
  local root=$1 list=$2/tests/install/installed_headers.txt
  grep -v '^#' "$list" | sort >"$work/headers.listed"
  (cd "$root" && find include ! -type d | sort) >"$work/headers.installed"
  diff "$work/headers.listed" "$work/headers.installed" >"$work/headers.diff" ||
    fail "the installed headers differ from $list (< listed only, > installed only):
$(cat "$work/headers.diff")"
  (cd "$2" && find include ! -type d | sort) >"$work/headers.tree"
  diff "$work/headers.listed" "$work/headers.tree" >"$work/headers.diff" ||
    fail "the tree's include/ differs from $list (< listed only, > in the tree only):
$(cat "$work/headers.diff")"
}

# install_into_prefix BUILD_DIR SANITIZERS: installs the build under $work/prefix and sets
# flags to what a consumer built against it needs: libraries built with sanitizers link
# only into programs built with them.
install_into_prefix() {
  prefix=$work/prefix
  quietly cmake --install "$1" --prefix "$prefix"
  flags=()
  if [ -n "$2" ]; then
    flags=(-DCMAKE_CXX_FLAGS=-fsanitize=$2 -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$2)
  fi
}
