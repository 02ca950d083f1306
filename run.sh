#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on its default data folder.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
if [ -x build/root/vorka_app ]; then
  cd build/root && exec ./vorka_app "$@"
fi
echo "The program itself is not built yet; the libraries and tests are (./test.sh)."
