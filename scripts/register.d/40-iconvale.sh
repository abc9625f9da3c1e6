# Sourced by scripts/register: installs the vault client's icon library, whose
# folder the vault client's "Location" setting names, and puts the display
# settings the tests start from (96 DPI, the visual style active) into the prefix.
iconvale_dir="$TRV_BUILD/standins/iconvale"
if [ -f "$iconvale_dir/Iconvale.dll" ]; then
  iconvale_win_dir=$("$TRV_WINE" winepath -w "$iconvale_dir" 2>/dev/null | tr -d '\r') || true
  if [ -n "$iconvale_win_dir" ]; then
    "$TRV_WINE" reg add 'HKLM\Software\Vortan\Applications\Korvid' /v Location /d "$iconvale_win_dir" /f \
      </dev/null >/dev/null 2>&1 || echo "register: setting the icon library's Location failed" >&2
  fi
fi
"$TRV_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f </dev/null >/dev/null 2>&1 || true
"$TRV_WINE" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 1 /f \
  </dev/null >/dev/null 2>&1 || true
