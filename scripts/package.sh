#!/usr/bin/env bash
# Builds the Debian package: build/package/korvane-orisanto-eq_<version>_<arch>.deb
# with the VST3 (/usr/lib/vst3), the LV2 (/usr/lib/lv2) and the standalone
# application (/usr/bin/korvane-orisanto-eq), and prints what it holds.
#
# Then, as root, it checks the package for real: installs it with dpkg,
# checks that every file is in place, that the project's host loads the
# installed VST3 and LV2 and that lilv finds the installed LV2, and removes it
# again, leaving nothing behind. --no-install-check skips that part.
#
# Usage: scripts/package.sh [--no-install-check]
set -euo pipefail
cd "$(dirname "$0")/.."

install_check=1
if [[ "${1:-}" == "--no-install-check" ]]; then install_check=0; fi

jobs="${KORVANE_JOBS:-$(nproc)}"
package=korvane-orisanto-eq
vst3="/usr/lib/vst3/Korvane Orisanto EQ.vst3"
lv2="/usr/lib/lv2/Korvane Orisanto EQ.lv2"
host=build/host/korvane-host

scripts/setup.sh
cmake --preset release >/dev/null
rm -f build/package/${package}_*.deb
cmake --build --preset release --target korvane_package korvane-host -j "$jobs"

deb="$(ls build/package/${package}_*.deb)"
echo
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
echo "Package: $deb ($(du -h "$deb" | cut -f1))"

if ((install_check == 0)); then exit 0; fi

if [[ $(id -u) -ne 0 ]]; then
    echo "package: not root, so the package is not installed for a check (run as root, or pass --no-install-check)"
    exit 0
fi

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "package: $package is installed on this machine already; not touching it"
    exit 1
fi

echo
echo "== dpkg -i"
trap 'dpkg --purge "$package" >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb"

while IFS= read -r path; do
    [[ -e "$path" ]] || { echo "missing after install: $path"; exit 1; }
done < <(dpkg -L "$package")
echo "every file of $(dpkg -L "$package" | wc -l) entries is in place"

"$host" info "$vst3"
"$host" params "$lv2" | tail -n 1
LV2_PATH=/usr/lib/lv2 lv2info https://korvane.example/plugins/orisanto-eq | sed -n '1,3p'
if [[ -x /usr/bin/$package ]]; then echo "standalone: $(command -v $package)"; fi

echo
echo "== dpkg -r"
files="$(dpkg -L "$package")"
dpkg --purge "$package"
trap - EXIT

while IFS= read -r path; do
    case "$path" in
        "$vst3"*|"$lv2"*|/usr/bin/$package|/usr/share/applications/$package.desktop)
            [[ ! -e "$path" ]] || { echo "left behind after removal: $path"; exit 1; } ;;
    esac
done <<< "$files"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "package: $package is still registered"; exit 1
fi
echo "installed, loaded and removed cleanly"
