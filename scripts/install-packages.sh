#!/usr/bin/env bash
# Installs the named Debian packages that are missing, without questions;
# does nothing when all are there. Used by setup.sh and benchmark-setup.sh.
#
# Usage: scripts/install-packages.sh LABEL PACKAGE...
set -euo pipefail

label="$1"
shift

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

((${#missing[@]})) || exit 0

echo "$label: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
# jackd2 asks whether to allow real-time priority; nothing here needs it, and
# the answer keeps the installation free of questions.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
