# Windows under Xvfb have no window manager: let Wine map them unmanaged, so a
# dialog that closes does not wait for a window manager's answer.
"$TRV_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
# Wine looks for its own TrueType fonts (Tahoma, MS Sans Serif, the Marlett
# symbols of the caption buttons) in its data folder, which this loader does not
# find: without them dialogs fall back to other faces and the close button
# shows the letter "r". Copy them into the prefix's Fonts folder, where every
# Wine process finds them.
wine_fonts=/usr/share/wine/fonts
prefix_fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d "$wine_fonts" ] && [ -d "$prefix_fonts" ]; then
  for font in "$wine_fonts"/*.ttf; do
    [ -e "$font" ] || continue
    [ -f "$prefix_fonts/$(basename "$font")" ] || cp "$font" "$prefix_fonts/"
  done
fi
