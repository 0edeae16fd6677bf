#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (the last line: the
# peers that bench/ measures itself against), and generates the locale de_DE.UTF-8 that
# the number-form tests also run under (they skip without it).
set -euo pipefail

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libpugixml-dev libfmt-dev nlohmann-json3-dev qt6-base-dev xvfb xauth xdotool locales
          libmosquitto-dev mosquitto mosquitto-clients iproute2 nftables openssl
          python3-dev python3-pybind11 python3-pytest python3-zmq
          jq desktop-file-utils libncurses-dev clang-tidy-16 doxygen
          libzmq3-dev libdbus-1-dev dbus-daemon)
# Only `make fuzz` (install-deps.sh --fuzz) builds with clang 16 and its fuzzing runtime.
fuzz_packages=(clang-16 libclang-rt-16-dev)
if [ "${1:-}" = "--fuzz" ]; then packages+=("${fuzz_packages[@]}"); fi
# Only `make windows` (install-deps.sh --windows) cross-compiles, with mingw-w64's posix
# thread model, runs the programs under Wine, and unpacks Debian source packages.
windows_packages=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev)
if [ "${1:-}" = "--windows" ]; then packages+=("${windows_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
locale_missing() { ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
[ ${#missing[@]} -eq 0 ] && ! locale_missing && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
elif [ ${#missing[@]} -eq 0 ]; then
  echo "The locale de_DE.UTF-8 is missing and there are no root rights to generate it;" \
       "the tests under a decimal-comma locale will be skipped." >&2
  exit 0
else
  echo "Missing packages and no root rights (run as root or with password-less sudo):" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y "${missing[@]}"
fi
if locale_missing; then
  echo "Generating the locale de_DE.UTF-8"
  "${as_root[@]}" sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen
fi
