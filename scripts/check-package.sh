#!/usr/bin/env bash
# Checks a built kqdownsys .deb: the files it must hold (dpkg-deb -c), the dependencies that
# dpkg-shlibdeps found and the recommendations, and the desktop entry and the AppStream metadata
# as shipped, with their validators. Usage: check-package.sh PACKAGE.deb
set -euo pipefail
deb="$1"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

id=io.github.kqdownsys.KQDownSys
listing="$(dpkg-deb -c "$deb")"
for path in \
    ./usr/bin/KQDownSys \
    "./usr/bin/kqdownsys -> KQDownSys" \
    ./usr/bin/kqdownsys-plcsim \
    "./usr/share/kqdownsys/KQDownSysCof(C).ini" \
    "./usr/share/kqdownsys/KQDownSysCof(E).ini" \
    "./usr/share/applications/$id.desktop" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "./usr/share/icons/hicolor/256x256/apps/$id.png" \
    "./usr/share/metainfo/$id.metainfo.xml" \
    ./usr/share/man/man1/kqdownsys.1.gz \
    "./usr/share/man/man1/KQDownSys.1.gz -> kqdownsys.1.gz" \
    ./usr/share/man/man1/kqdownsys-plcsim.1.gz \
    ./usr/share/doc/kqdownsys/copyright \
    ./usr/share/doc/kqdownsys/changelog.gz; do
    grep -qF -- " $path" <<<"$listing" || fail "the package lacks $path"
done
# The command line, once it is built, comes with its man page.
if grep -qF " ./usr/bin/kqdownsys-cli" <<<"$listing" &&
    ! grep -qF " ./usr/share/man/man1/kqdownsys-cli.1.gz" <<<"$listing"; then
    fail "the package lacks the man page of kqdownsys-cli"
fi
# Nothing beside the executables that a build folder keeps there.
if grep -E '\./usr/bin/.*\.ini' <<<"$listing"; then
    fail "the package puts INI files into /usr/bin"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" == *libqt6widgets6* ]] || fail "Depends, from dpkg-shlibdeps, lacks Qt: $depends"
recommends="$(dpkg-deb -f "$deb" Recommends)"
[[ "$recommends" == *fonts-wqy-microhei* ]] || fail "Recommends lacks the CJK font: $recommends"

contents="$(mktemp -d)"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/$id.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$contents/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate"
[[ "$(file -b "$contents/usr/share/icons/hicolor/256x256/apps/$id.png")" == "PNG image data, 256 x 256,"* ]] ||
    fail "the 256 px icon is no 256 x 256 PNG"

if ((failures > 0)); then
    exit 1
fi
echo "$(basename "$deb"): contents, dependencies, desktop entry and metainfo are as they must be."
