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
  mkdir -p -- "$folder"
fi
exec ./vorka_app "$@"
