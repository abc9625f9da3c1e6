# Sourced by scripts/register: installs Traviso's help file into the vault
# client's language folder for "GB": the "Lang\GB" folder below the folder its
# "Location" setting names (set by the vault client and icon library steps).
traviso_chm="$TRV_BUILD/wizard/Traviso.chm"
if [ -f "$traviso_chm" ]; then
  location=$("$TRV_WINE" reg query 'HKLM\Software\Vortan\Applications\Korvid' /v Location </dev/null 2>/dev/null \
             | tr -d '\r' | sed -n 's/^.*REG_SZ[[:space:]]*//p')
  location_dir=
  [ -n "$location" ] && location_dir=$("$TRV_WINE" winepath -u "$location" </dev/null 2>/dev/null | tr -d '\r')
  if [ -n "$location_dir" ] && [ -d "$location_dir" ]; then
    mkdir -p "$location_dir/Lang/GB"
    cp -f "$traviso_chm" "$location_dir/Lang/GB/Traviso.chm"
  else
    echo "register: no vault client folder for Traviso.chm" >&2
  fi
fi
