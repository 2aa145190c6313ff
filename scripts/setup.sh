#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only missing packages are installed; on a ready machine this does nothing.
set -euo pipefail

packages=(
    # build; patch applies patches/juce-7.0.5 to copies of JUCE's client sources
    cmake ninja-build g++ pkg-config patch
    # JUCE 7 and the libraries its modules compile against
    juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libasound2-dev libjpeg-dev libpng-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the state reader's differential test and fuzzer: expat judges well-formed XML
    libexpat1-dev
    # sanitizer and fuzzing builds: clang with its runtimes, and the symbolizer for reports
    clang libclang-rt-14-dev llvm
    # editor tests: a virtual display, the panel's font, and test input (XTEST);
    # the editor's cost on screen (scripts/editor-idle-cost.sh): a window
    # manager and a settings daemon that sets the display's scale
    xvfb xauth fonts-liberation2 libxtst-dev openbox xsettingsd
    # the standalone application's JACK support (opened at run time when present)
    libjack-jackd2-dev
    # the LV2 description checked as hosts read it: serd, sord, lilv and the LV2 vocabularies;
    # lv2file and lilv-utils' lv2apply render through the LV2 in the DAW suite
    serdi sordi lilv-utils lv2-dev lv2file
    # x86-64 processors without AVX-512 or AVX, emulated for the host tests
    qemu-user
    # the Debian package: dpkg-shlibdeps finds its dependencies
    dpkg-dev
    # a comma-decimal locale for the locale-independence tests
    locales
    # the DAW suite (tests/daw): Ardour 7 headless, jalv's console on a dummy
    # JACK server with JACK's example clients, and python3 for its checks
    ardour jalv jackd2 python3
)

"$(dirname "$0")/install-packages.sh" setup "${packages[@]}"

# de_DE.UTF-8 gives a comma as the decimal separator.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    if [[ -f /etc/locale.gen ]] && ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
