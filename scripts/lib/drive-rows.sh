# shellcheck shell=bash disable=SC2034 # the rows are read by the scripts that source this
# The settings rows that the kernel measurements share, sourced by
# instructions-per-frame.sh and kernel-cycles.sh: the defaults, then each
# drive model with all four bands at +6 dB and half drive; mixed_rows has every
# band in a mode of its own, at its own level and drive, and the four so
# driven in "Transistor" and "Tube" by turns; one_band_rows the Low mid alone
# driven, through "Tube" and through "Transistor".

driven() # MODE_VALUE: all four bands at +6 dB with half drive through that mode
{
    local band
    for band in 1 2 3 4; do
        printf -- '--set level%s=0.75 --set drive%s=0.5 --set mode%s=%s ' "$band" "$band" "$band" "$1"
    done
}

# Each row is "name|host settings".
drive_rows=(
    "defaults|"
    "transistor|$(driven 0)"
    "tube|$(driven 0.1111)"
    "comp. fast|$(driven 0.2222)"
    "comp. slow|$(driven 0.3333)"
)

mixed_rows=(
    "mixed|--set level1=1 --set drive1=1 --set mode1=0.3333 --set level2=0.2 --set drive2=0.7 --set mode2=0 --set level3=0.9 --set drive3=0.3 --set mode3=0.2222 --set level4=0.1 --set drive4=0.9 --set mode4=0.1111"
    "transistor+tube|$(driven 0 | sed 's/mode2=0 /mode2=0.1111 /; s/mode4=0 /mode4=0.1111 /')"
)
one_band_rows=(
    "tube, 1 band|--set level2=0.75 --set drive2=0.5 --set mode2=0.1111"
    "transistor, 1 band|--set level2=0.75 --set drive2=0.5 --set mode2=0"
)
