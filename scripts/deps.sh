# SPDX-License-Identifier: MIT
# Sourced by the project's commands: installs the Debian packages named in
# its arguments that are not installed yet (through sudo when not root).
instala_paquetes() {
    local faltan=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
    done
    [ ${#faltan[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${faltan[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltan[@]}"
}

# What building and running the monitor needs.
PAQUETES_PROGRAMA=(g++ cmake make pkg-config libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev python3
                   libnotify-dev)

# What the tests need on top (the second line: readers of orvela-gpx's
# GPX files and linters of its manual pages; the third: a private session
# bus, a notification service of the test's own, a real notification
# daemon, gtk-launch, which starts a menu entry as a desktop does, and
# dbus-x11, whose dbus-launch is what would start a bus on the test's X
# server if anything tried (the tests check that nothing does); the
# fourth: gpsd and gps2udp, run by the tests as network sources on ports of
# their own, and gpsfake, which hands gpsd a recording).
PAQUETES_PRUEBAS=(libgtest-dev xvfb xauth xdotool x11-apps imagemagick libx11-dev
                  gpsbabel python3-gpxpy libxml2-utils mandoc groff binutils
                  dbus-daemon dbus-x11 python3-dbus python3-gi dunst libgtk-3-bin libnotify-bin
                  gpsd gpsd-clients)

# Builds the program (and its tests when ORVELA_TESTS=ON) in the folder $1.
compila() {
    local dir=$1
    shift
    mkdir -p "$dir"
    cmake -S . -B "$dir" "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
    cmake --build "$dir" -j "$(nproc)"
}

# What the robustness tests need: clang and its libFuzzer runtime for the
# fuzz target, valgrind for the leak check.
PAQUETES_ROBUSTEZ=(clang libclang-rt-14-dev valgrind)

# What building the Debian package and checking it need: dpkg-shlibdeps and
# dpkg-buildflags, lintian, the menu entry's validator, the manual page
# linter and man itself; rsvg-convert makes the icons.
PAQUETES_PAQUETE=(dpkg-dev lintian desktop-file-utils mandoc man-db librsvg2-bin)
