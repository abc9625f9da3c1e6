# Sourced by scripts/register: registers the CAD application stand-in
# (VORTAPP.exe, classes for the releases 2024 to 2026) and installs its
# Windows Installer products: the releases 2024 and 2026 (each writes its
# installation key naming the program folder) and the 2025 API SDK alone, so
# 2025 is not an installed release on this machine.
cad_dir="$TRV_BUILD/standins/cad"
if [ -f "$cad_dir/VORTAPP.exe" ]; then
  "$TRV_WINE" "$cad_dir/VORTAPP.exe" /RegServer </dev/null >/dev/null 2>&1 \
    || echo "register: VORTAPP.exe /RegServer failed" >&2
  cad_win_dir=$("$TRV_WINE" winepath -w "$cad_dir" 2>/dev/null | tr -d '\r') || true
  for product in "Vortan2024 {EB43D437-6824-48C1-94D4-7914E0C09B00}" \
                 "Vortan2025Sdk {F0CE0A8B-6E80-4196-8FF4-EB48B306743D}" \
                 "Vortan2026 {C6CFA7FE-432A-47E7-B099-ADA65E768176}"; do
    read -r cad_msi cad_code <<<"$product"
    [ -f "$cad_dir/$cad_msi.msi" ] || continue
    if ! "$TRV_WINE" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$cad_code" /reg:64 \
         </dev/null >/dev/null 2>&1; then
      "$TRV_WINE" msiexec /i "$cad_win_dir\\$cad_msi.msi" /qn "VORTANLOCATION=$cad_win_dir\\" </dev/null >/dev/null 2>&1 \
        || echo "register: installing $cad_msi.msi failed" >&2
    fi
  done
fi
