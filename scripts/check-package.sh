#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what it carries:
# the three programs, launcher, icons, metainfo, manual page, postal-code table, and the
# runtime dependencies.
# Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/varunda_*.deb)"
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' | tee "$work/contents.txt"

for path in ./usr/bin/varunda ./usr/bin/varunda-cli ./usr/bin/varunda-sim \
            ./usr/share/applications/varunda.desktop \
            ./usr/share/icons/hicolor/scalable/apps/varunda.svg \
            ./usr/share/icons/hicolor/48x48/apps/varunda.png \
            ./usr/share/metainfo/io.github.varunda.Varunda.metainfo.xml \
            ./usr/share/man/man1/varunda-cli.1 \
            ./usr/share/varunda/postal_codes.txt; do
  grep -qxF "$path" "$work/contents.txt" || { echo "missing from the package: $path"; exit 1; }
done

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for dep in libqt6widgets6 libcurl4 libpcre2-16-0 fonts-ipafont-gothic qt6-translations-l10n; do
  grep -q "$dep" <<<"$depends" || { echo "missing dependency: $dep"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/varunda.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.varunda.Varunda.metainfo.xml"
"$work/root/usr/bin/varunda-cli" --version
echo "package ok"
