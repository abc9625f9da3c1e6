# Unlatcher, the batch check-in server: registered for the machine.
if [ -f "$TRV_BUILD/unlatcher/Unlatcher.exe" ]; then
  "$TRV_WINE" "$TRV_BUILD/unlatcher/Unlatcher.exe" /RegServer </dev/null >/dev/null 2>&1 \
    || echo "register: Unlatcher /RegServer failed" >&2
fi
