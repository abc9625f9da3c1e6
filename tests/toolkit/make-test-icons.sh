#!/usr/bin/env bash
# Solid-colour icons (32 and 16 pixels) for the shell icon tests.
# Usage: make-test-icons.sh OUT-FOLDER
set -euo pipefail
out=${1:?out folder}
mkdir -p "$out"
for c in red:#FF0000 green:#00FF00 blue:#0000FF yellow:#FFFF00; do
  convert -size 32x32 "xc:${c#*:}" -define icon:auto-resize=32,24,16 "$out/${c%%:*}.tmp.ico"
  mv "$out/${c%%:*}.tmp.ico" "$out/${c%%:*}.ico"
done
