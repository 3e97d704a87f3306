#!/usr/bin/env bash
# Installs what the build and the tests need and the machine lacks (Debian 12).
set -euo pipefail

packages=(
    g++ cmake ninja-build            # compiler and build tools
    qt6-base-dev qt6-qpa-plugins     # Qt 6 Widgets and its display plugins
    libgtest-dev libgmock-dev        # GoogleTest
    libudev-dev pkg-config           # the serial devices the machine has, found through udev
    libcli11-dev                     # the command line's option parsing
    nlohmann-json3-dev nettle-dev    # the job record: JSON, and the SHA-256 of the system file
    python3 python3-jsonschema       # the tests check job records against their JSON schema
    fonts-wqy-microhei               # CJK glyphs, so the Chinese texts show as characters
    qt6-translations-l10n            # Qt's own texts (file dialog, OK buttons) in Chinese
    clang libclang-rt-14-dev         # libFuzzer and the sanitizer runtimes for the fuzz targets
    librsvg2-bin                     # rsvg-convert draws the PNG icon from the SVG one
    dpkg-dev lintian                 # the Debian package: dpkg-shlibdeps, and its check
    desktop-file-utils appstream     # validators of the desktop entry and the AppStream metadata
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
