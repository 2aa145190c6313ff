# The settings rows that the kernel measurements share, sourced by
# instructions-per-frame.sh and kernel-cycles.sh: the defaults, then each
# drive model with all four bands at +6 dB and half drive.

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
