#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on its default data folder.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
if [ ! -x build/root/vorka_app ]; then
  echo "The program itself is not built yet; the libraries and tests are (./test.sh)."
  exit 1
fi
cd build/root
if [ $# -eq 0 ]; then
  # Start-up creates no folder: make the empty default data folder named in
  # the installation settings; the program provisions it on its first start.
  folder=$(sed -n 's/^carpeta=//p' vorka.ini | head -1)
  folder=${folder:-DATOS}
  if [ ! -d "$folder" ]; then
    mkdir -p -- "$folder"
    # The accounting program keeps its charts and month files in the same
    # folder; our stand-in creates its own set for a new folder.
    [ -x FALMIR.EXE ] && ./FALMIR.EXE SETUP "$PWD/$folder" >/dev/null || true
  fi
fi
exec ./vorka_app "$@"
