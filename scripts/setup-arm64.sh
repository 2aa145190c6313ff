#!/usr/bin/env bash
# Installs what the arm64 cross-build and its tests under emulation need, on
# top of scripts/setup.sh (the native build renders the editor's picture and
# runs JUCE's code generator): Debian's aarch64 cross compiler, qemu's user
# mode, and the arm64 development files of the libraries the plug-in, the host
# and the tests link (multiarch, beside the amd64 ones). Installs only what is
# missing; on a ready machine it does nothing.
set -euo pipefail
here="$(dirname "$0")"

"$here/setup.sh"

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

# Debian serves every package for arm64 from the same sources; dpkg must be
# told to accept them.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "setup-arm64: adding the arm64 architecture to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi

arm64_packages=(
    # the C and C++ run-time the cross compiler links against, and the
    # dynamic loader qemu runs arm64 programs with
    libc6-dev:arm64 libstdc++-12-dev:arm64
    # what JUCE's modules compile and link against
    libfreetype-dev:arm64 libfontconfig1-dev:arm64 libx11-dev:arm64 libxext-dev:arm64
    libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 libasound2-dev:arm64
    libjpeg-dev:arm64 libpng-dev:arm64 libjack-jackd2-dev:arm64
    # the tests
    libgtest-dev:arm64 libgmock-dev:arm64
)

"$here/install-packages.sh" setup-arm64 \
    g++-aarch64-linux-gnu qemu-user binutils-aarch64-linux-gnu file \
    "${arm64_packages[@]}"
