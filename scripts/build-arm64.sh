#!/usr/bin/env bash
# Cross-builds the plug-in for arm64 (aarch64) Linux with Debian's cross
# compiler: the VST3, the LV2 and the standalone application, korvane-host, and
# the Debian package build-arm64/package/korvane-orisanto-eq_<version>_arm64.deb.
# Then checks what it made: every binary is an AArch64 ELF, the arm64 host,
# run under qemu, loads the arm64 VST3 and LV2 and renders through them, and
# they give the native build's samples and saved states to the byte
# (scripts/compare-builds.sh, the native side through the native host).
#
# The editor's picture is the one the native Release build renders
# (scripts/filmstrip-picture.sh); the LV2 description is written by loading the
# arm64 plug-in under qemu (see plugin/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"
artefacts=build-arm64/plugin/OrisantoEQ_artefacts/Release
product="Korvane Orisanto EQ"
vst3="$artefacts/VST3/$product.vst3"
lv2="$artefacts/LV2/$product.lv2"
host=build-arm64/host/korvane-host

scripts/setup-arm64.sh
scripts/filmstrip-picture.sh

cmake --preset arm64
rm -f build-arm64/package/korvane-orisanto-eq_*.deb
cmake --build --preset arm64 --target korvane_package korvane-host -j "$jobs"

echo
echo "== What was built"
binaries=("$vst3/Contents/aarch64-linux/$product.so" "$lv2/lib$product.so"
          "$artefacts/Standalone/$product" "$host")
for binary in "${binaries[@]}"; do
    machine="$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')"
    echo "$machine: $binary"
    [[ "$machine" == AArch64 ]] || { echo "build-arm64: $binary is not an AArch64 binary"; exit 1; }
done

deb="$(ls build-arm64/package/korvane-orisanto-eq_*_arm64.deb)"
dpkg-deb --field "$deb" Package Version Architecture Depends
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
find "$unpacked" -type f -exec file {} + | grep ELF | sed "s|$unpacked||"
if find "$unpacked" -type f -exec file {} + | grep ELF | grep -v -q 'ARM aarch64'; then
    echo "build-arm64: the package holds a binary that is not for arm64"
    exit 1
fi
echo "Package: $deb ($(du -h "$deb" | cut -f1))"

echo
echo "== The arm64 host under qemu loads the arm64 bundles"
emulator=(qemu-aarch64 -L /)
"${emulator[@]}" "$host" info "$vst3"
"${emulator[@]}" "$host" params "$lv2" | tail -n 1

echo
echo "== The arm64 build against the native one: it renders and saves through the arm64 host"
cmake --preset release >/dev/null
cmake --build --preset release --target OrisantoEQ_VST3 OrisantoEQ_LV2 korvane-host -j "$jobs"
# The saved state records the last half of the host's path as "daw", so both
# hosts run from copies at paths of the same shape (/tmp/tmp.XXXXXXXXXX-*/build/host),
# wherever this checkout lies.
native_twin="$unpacked-native/build/host/korvane-host"
arm64_twin="$unpacked-arm64/build/host/korvane-host"
trap 'rm -rf "$unpacked" "$unpacked-native" "$unpacked-arm64"' EXIT
mkdir -p "$(dirname "$native_twin")" "$(dirname "$arm64_twin")"
cp build/host/korvane-host "$native_twin"
cp "$host" "$arm64_twin"
KORVANE_COMPARE_EDITOR=0 KORVANE_COMPARE_NEW_HOST="${emulator[*]} $arm64_twin" \
    scripts/compare-builds.sh build/plugin/OrisantoEQ_artefacts/Release "$artefacts" "$native_twin"
