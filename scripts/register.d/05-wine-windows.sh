# Windows under Xvfb have no window manager: let Wine map them unmanaged, so a
# dialog that closes does not wait for a window manager's answer.
"$TRV_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
