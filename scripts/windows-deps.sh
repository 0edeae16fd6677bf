#!/usr/bin/env bash
# Builds the libraries that the Windows build links, once, into BUILD/deps: pugixml,
# Google Benchmark, fmt and nlohmann-json from Debian's source packages, GoogleTest and
# GoogleMock from the sources that libgtest-dev ships. The source packages come through a
# sources list of this script's own (the system's archives, as deb-src), so the system's
# apt configuration stays as it is.
set -euo pipefail
build=$(realpath -m "${1:?usage: windows-deps.sh BUILD}")
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$build/deps
# Bumped whenever the set of libraries or their options change.
stamp=$prefix/.built-1
[ -f "$stamp" ] && exit 0

work=$build/deps-src
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/apt/sources.list.d"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources.list.d/$(basename "$f")"
done
{ [ -f /etc/apt/sources.list ] && sed -nE 's/^deb(\s)/deb-src\1/p' /etc/apt/sources.list; } >"$work/apt/sources.list" || true
apt_private=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives"
             -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
echo "Fetching the source packages of the Windows build's dependencies"
apt-get "${apt_private[@]}" -qq update
(cd "$work" && apt-get "${apt_private[@]}" -qq source pugixml benchmark fmtlib nlohmann-json3 >/dev/null)

jobs=${JOBS:-$(nproc)}
cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_RULE_MESSAGES=OFF)
install_package() {  # source folder, options...
  local src=$1 name
  shift
  name=$(basename "$src")
  echo "Building $name for Windows"
  cmake -S "$src" -B "$work/build-$name" "${cross[@]}" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
    { tail -30 "$work/$name.log" >&2; exit 1; }
}
source_of() { find "$work" -maxdepth 1 -type d -name "$1-*" | head -1; }
install_package "$(source_of pugixml)" -DPUGIXML_BUILD_TESTS=OFF
install_package "$(source_of fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF
install_package "$(source_of nlohmann-json3)" -DJSON_BuildTests=OFF
# Debian's benchmark leaves out reading its version from git; GIT_VERSION 0.0.0 makes it take the project's.
install_package "$(source_of benchmark)" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_WERROR=OFF -DGIT_VERSION=0.0.0
install_package /usr/src/googletest -DINSTALL_GTEST=ON -DINSTALL_GMOCK=ON -Dgtest_disable_pthreads=OFF
rm -rf "$work"
touch "$stamp"
