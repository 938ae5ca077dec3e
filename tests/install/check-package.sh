#!/usr/bin/env bash
# Usage: check-package.sh BUILD_DIR SOURCE_DIR VERSION
# The desktop entry and the AppStream metainfo validate; CPack makes the Debian package with
# everything a desktop needs, the runtime dependencies and no lintian error.
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0

desktop=$source/packaging/velmora.desktop
metainfo=$source/packaging/io.github.velmora.Velmora.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
passed=$((passed + 1))

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/velmora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work"; fail "no $(basename "$deb")"; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/velmora ./usr/bin/velmora-term \
            ./usr/share/applications/velmora.desktop \
            ./usr/share/metainfo/io.github.velmora.Velmora.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/velmora.svg \
            ./usr/share/icons/hicolor/48x48/apps/velmora.png \
            ./usr/share/icons/hicolor/128x128/apps/velmora.png \
            ./usr/share/icons/hicolor/256x256/apps/velmora.png \
            ./usr/share/man/man1/velmora.1.gz ./usr/share/man/man1/velmora-term.1.gz \
            ./usr/share/doc/velmora/copyright ./usr/share/doc/velmora/changelog.gz ./usr/share/velmora/; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
passed=$((passed + 1))

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libqt6widgets6 libqt6network6 libvterm0 qt6-qpa-plugins fonts-noto-cjk fonts-dejavu-core; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
passed=$((passed + 1))

# Errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
