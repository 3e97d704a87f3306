#!/usr/bin/env bash
# Builds the Debian package build/package/kqdownsys_<version>_<arch>.deb: a Release build for
# /usr with Debian's hardening flags, packed by CPack (its dependencies found by dpkg-shlibdeps),
# then checked by lintian, whose errors fail the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/package"

# Debian's flags for a package: fortified functions, stack protector, full RELRO, -g (stripped
# from the package, kept in the build).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKQ_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/kqdownsys_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log") || { cat "$build/cpack.log"; exit 1; }

debs=("$build"/kqdownsys_*.deb)
deb="${debs[0]}"
echo "== lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" || { echo "lintian found errors" >&2; exit 1; }
echo "Built $deb"
