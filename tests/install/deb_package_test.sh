#!/usr/bin/env bash
# Builds the Debian package of the build, unpacks it into a scratch root and checks that
# it depends on the run-time packages of the libraries its programs load, that its headers
# are the public ones listed in installed_headers.txt, and that the files its CMake and
# pkg-config packages name are where they say.
# usage: deb_package_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 src=$2 cxx=$3 sanitize=${4:-}
source "$(dirname "$0")/test_lib.sh"

quietly cpack --config "$build/CPackConfig.cmake" -B "$work/package"
debs=("$work"/package/qvsharedevents_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libfmt libpugixml libQt6Widgets; do
  loaded=$(ldd "$root/usr/bin/testQvSharedEvents" | awk -v l="$library.so" 'index($1, l) == 1 { print $3 }')
  [ -n "$loaded" ] || fail "testQvSharedEvents does not load $library"
  owner=$(dpkg -S "$(readlink -f "$loaded")" | cut -d: -f1)
  [[ ", $depends," =~ ,\ $owner[\ ,] ]] || fail "Depends lacks $owner (for $library): $depends"
done

for program in qvse testQvSharedEvents; do
  [ -x "$root/usr/bin/$program" ] || fail "no program usr/bin/$program"
done
quietly "$root/usr/bin/qvse" --help
[ -f "$root/usr/share/man/man1/qvse.1" ] || fail "no manual page usr/share/man/man1/qvse.1"
for file in share/applications/testQvSharedEvents.desktop share/icons/hicolor/48x48/apps/testQvSharedEvents.png; do
  [ -f "$root/usr/$file" ] || fail "no desktop file usr/$file"
done
# Where Debian's python3 finds the system's packages; the module is built for that python3.
[[ ", $(dpkg-deb -f "$deb" Recommends)," =~ ,\ python3\ \(\>=\ 3\.[0-9]+\) ]] || fail "Recommends lacks python3"
# A sanitized extension loads only into a python3 started with the sanitizer's runtime,
# as the module's own tests start it.
if [ -z "$sanitize" ]; then
  quietly env -C "$work" PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    "import qvsharedevents, sys; sys.exit(not qvsharedevents.__file__.startswith('$root/usr/lib/python3/dist-packages/'))"
fi
[ -f "$root/usr/lib/python3/dist-packages/qvsharedevents/py.typed" ] || fail "the Python module lacks py.typed"

check_installed_headers "$root/usr" "$src"

quietly cmake -S "$src/tests/install/package_check" -B "$work/check" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$root/usr" -DQV_PACKAGE_ROOT="$root"

export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
flags=$(pkg-config --cflags --libs qvsharedevents-forms) || fail "pkg-config cannot read qvsharedevents-forms.pc"
libdir=$(pkg-config --variable=libdir qvsharedevents)
[[ $(realpath "$libdir") == "$root"/* ]] || fail "pkg-config's libdir $libdir is outside the package"
for flag in $flags; do
  case $flag in
    -I"$root"/*) [ -f "${flag#-I}/qvsharedevents/QvSharedEvents.h" ] || fail "pkg-config's $flag has no headers" ;;
    -lqv_*) [ -f "$libdir/lib${flag#-l}.a" ] || fail "pkg-config's $flag is not in $libdir" ;;
  esac
done
echo "Debian package, its dependencies and its files: passed"
