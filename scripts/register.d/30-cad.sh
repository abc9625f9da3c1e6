# Sourced by scripts/register: registers the CAD application stand-in and
# installs its products (Windows Installer) and installation keys.
cad_dir="$TRV_BUILD/standins/cad"
if [ -f "$cad_dir/VORTAPP.exe" ]; then
  "$TRV_WINE" "$cad_dir/VORTAPP.exe" /RegServer </dev/null >/dev/null 2>&1 \
    || echo "register: VORTAPP.exe /RegServer failed" >&2
  cad_win_dir=$("$TRV_WINE" winepath -w "$cad_dir" 2>/dev/null | tr -d '\r')
  for year in 2024 2025 2026; do
    "$TRV_WINE" reg add "HKLM\\Software\\VORTAN\\VORTAN $year\\Setup" /v "VORTAN Location" /t REG_SZ \
      /d "$cad_win_dir\\" /f /reg:64 </dev/null >/dev/null 2>&1
  done
fi
