#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing need,
# but only those that are missing, so a prepared machine starts at once.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config libsodium-dev
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev
    fonts-dejavu-core
    qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite libqt6sql6-psql zlib1g-dev
    # libxcb1-dev: the window's close button is heard also while a box is open
    libxcb1-dev
    # libVLC plays the streams; without the video outputs it decodes and shows nothing.
    libvlc-dev vlc-plugin-base vlc-plugin-video-output
    # Qt's Wayland platform: the program runs as a native client of a Wayland desktop without XWayland
    qt6-wayland
    # Qt's own texts (message box buttons, file dialogs) in the program's language
    qt6-translations-l10n
)
for option in "$@"; do
    case "$option" in
        # postgresql: the archive server's tests run once more on a throwaway cluster;
        # ffmpeg: the playback tests make their clip with it;
        # libx11-dev, libxtst-dev: the tests of the real program press its keys and close its windows;
        # openbox: they maximise it and keep it on top as a desktop's window manager does
        --tests) packages+=(xvfb xauth libx11-dev libxtst-dev openbox postgresql ffmpeg)
            # the installed menu entry, metainfo, manual pages and the archive's unit are
            # checked with the desktop's and systemd's own tools; the application icon's
            # sizes are drawn from its SVG
            packages+=(desktop-file-utils appstream groff-base systemd librsvg2-bin)
            # the Debug build and the fuzz targets are clang's (libFuzzer, ASan, UBSan)
            packages+=(clang libclang-rt-14-dev)
            # every C++ file follows .clang-format; the check runs before the build
            packages+=(clang-format)
            # the media controls and the screen saver are tested on a session bus of
            # the tests' own, worked with gdbus as the desktop works them
            packages+=(dbus-daemon libglib2.0-bin)
            # the program is also tested on a Wayland desktop: weston's headless backend,
            # with and without XWayland, read back through weston's screenshooter
            packages+=(weston xwayland)
            # the archive's deployment test runs docs/deploy/haproxy.cfg before two servers
            packages+=(haproxy) ;;
        # cpack's Debian packages take their dependencies from dpkg-shlibdeps
        --package) packages+=(dpkg-dev file) ;;
        # ffmpeg makes the demo archive's local test channels, python3 its programme guide
        --demo) packages+=(ffmpeg python3) ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
