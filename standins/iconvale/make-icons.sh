#!/usr/bin/env bash
# Draws the icon library's icons with ImageMagick into OUT-FOLDER, one .ico per
# icon with the sizes 16 to 64 pixels. Each icon is drawn on a 64-pixel canvas
# with a transparent background and scaled down.
# Usage: make-icons.sh OUT-FOLDER
set -euo pipefail
out=${1:?out folder}
mkdir -p "$out"

icon() {  # icon NAME DRAW-ARGS...
  local name=$1; shift
  convert -size 64x64 xc:none -strokewidth 3 "$@" \
          -define icon:auto-resize=64,48,40,32,24,20,16 "$out/$name.tmp.ico"
  mv "$out/$name.tmp.ico" "$out/$name.ico"
}

closed_folder=(-draw "path 'M 4,14 L 24,14 L 30,20 L 60,20 L 60,56 L 4,56 Z'")
open_folder=(-draw "path 'M 4,14 L 24,14 L 30,20 L 54,20 L 54,28 L 4,28 Z'" -draw "path 'M 4,56 L 14,30 L 62,30 L 52,56 Z'")
yellow=(-fill '#F2C94C' -stroke '#9A7400')
gray=(-fill '#C8C8C8' -stroke '#707070')
cross=(-stroke '#C00000' -strokewidth 6 -draw "line 36,36 58,58" -draw "line 58,36 36,58")
page=(-fill white -stroke '#505050' -draw "path 'M 12,4 L 42,4 L 54,16 L 54,60 L 12,60 Z'"
      -fill '#D8D8D8' -draw "path 'M 42,4 L 42,16 L 54,16 Z'")

icon unknown "${page[@]}" -stroke '#2060C0' -strokewidth 5 -fill none \
     -draw "arc 24,18 42,36 180,45" -draw "line 37,34 33,44" -fill '#2060C0' -draw "circle 33,52 33,54"
icon document "${page[@]}" -stroke '#2060C0' -draw "line 20,26 46,26" -draw "line 20,36 46,36" -draw "line 20,46 40,46"
icon folder_vault "${yellow[@]}" "${closed_folder[@]}" -fill '#2F6FD0' -stroke none -draw "rectangle 5,38 59,46"
icon folder_gray "${gray[@]}" "${closed_folder[@]}"
icon open_folder_gray "${gray[@]}" "${open_folder[@]}"
icon folder_offline "${yellow[@]}" "${closed_folder[@]}" "${cross[@]}"
icon open_offline "${yellow[@]}" "${open_folder[@]}" "${cross[@]}"
icon overlay_shared -fill '#2F6FD0' -stroke white -draw "circle 14,50 14,37" -fill white -stroke none \
     -draw "circle 14,45 14,41" -draw "rectangle 8,50 20,56"
icon computer -fill '#3C78D8' -stroke '#303030' -draw "rectangle 6,8 58,42" -fill '#A8C8F8' -stroke none \
     -draw "rectangle 11,13 53,37" -fill '#505050' -draw "rectangle 26,42 38,50" -draw "rectangle 14,50 50,56"
icon link -fill none -stroke '#2F6FD0' -strokewidth 6 -draw "roundrectangle 4,24 36,44 10,10" \
     -draw "roundrectangle 28,20 60,40 10,10"
icon workflow -stroke '#505050' -strokewidth 4 -draw "line 14,16 32,48" -draw "line 32,48 50,16" \
     -fill '#3FA34D' -draw "circle 14,16 14,6" -fill '#F2C94C' -draw "circle 32,48 32,38" \
     -fill '#D04040' -draw "circle 50,16 50,6"
icon ignore_prev_state -fill '#FF9A1F' -stroke white -draw "circle 16,48 16,34" -strokewidth 5 \
     -draw "line 8,56 24,40"
icon trvt -fill '#1F5FBF' -stroke '#0F3F8F' -draw "roundrectangle 4,4 60,60 12,12" -fill white -stroke none \
     -draw "polygon 32,12 52,34 40,34 40,52 24,52 24,34 12,34"
icon korvid -fill '#24406E' -stroke '#101C33' -draw "rectangle 10,14 54,52" -draw "ellipse 32,52 22,8 0,180" \
     -fill '#5A7FC0' -draw "ellipse 32,14 22,8 0,360"
icon shortcut -fill white -stroke '#303030' -strokewidth 2 -draw "rectangle 2,38 26,62" -fill none \
     -stroke '#1060D0' -strokewidth 4 -draw "path 'M 8,57 Q 8,45 19,45'" -fill '#1060D0' -stroke none \
     -draw "polygon 18,39 26,45 18,51"
icon lock -fill none -stroke '#707070' -strokewidth 6 -draw "arc 18,8 46,36 180,360" \
     -draw "line 18,22 18,30" -draw "line 46,22 46,30" -fill '#E0B020' -stroke '#806000' -strokewidth 3 \
     -draw "rectangle 10,30 54,58"
