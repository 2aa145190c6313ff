# shellcheck shell=bash disable=SC2034 # the rows are read by the scripts that source this
# The settings rows of scripts/lib/settings-rows.txt (the one list that the
# measurements, compare-builds.sh, the LV2 benchmark and the tests share), as
# "name|host settings" in settings_rows, for instructions-per-frame.sh,
# kernel-cycles.sh and compare-builds.sh.

settings_rows=()
while IFS='|' read -r name values; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    settings=""
    for value in $values; do settings+="--set $value "; done
    settings_rows+=("$name|${settings% }")
done < "$(dirname "${BASH_SOURCE[0]}")/settings-rows.txt"
