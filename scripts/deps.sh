#!/usr/bin/env bash
# Installs the Debian packages Velmora needs: `deps.sh app` to build and run it,
# `deps.sh package` to make its Debian package as well (scripts/package.sh), `deps.sh test` to
# build and run the tests and benchmarks too.
set -euo pipefail

app_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n
  libvterm-dev
  fonts-noto-cjk fonts-dejavu-core
  fonts-noto-color-emoji
  # Control pictures (U+2400 block): how the sheets show a control character in a path.
  fonts-symbola
)
# CPack's Debian generator: dpkg-shlibdeps computes the runtime dependencies.
package_packages=(
  dpkg-dev file
)
test_packages=(
  lintian desktop-file-utils appstream
  xvfb xauth xdotool x11-utils imagemagick
  libbenchmark-dev
  clang libclang-rt-14-dev
  dbus dbus-x11 fcitx5 fcitx5-anthy fcitx5-frontend-qt6
  xterm
  # The memory cases run under valgrind too (tests/emulator/memory.cmake).
  valgrind
  # The shell-choice test takes /bin/zsh when it is there, as the app does.
  zsh
  x11-xkb-utils xkb-data openbox
  # bench/key_latency: Xlib to read the window back, the XTEST library to press keys.
  libx11-dev libxtst6
)

packages=("${app_packages[@]}")
case "${1:-app}" in
  package) packages+=("${package_packages[@]}") ;;
  test) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
