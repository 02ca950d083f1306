#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-translations-l10n
      libgtest-dev libgmock-dev libbenchmark-dev
      libsodium-dev libzint-dev zbar-tools fonts-dejavu-core
      libsqlite3-dev
      python3-dbfread python3-dbf python3-xlrd
      poppler-utils ghostscript)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# node and npm are needed only by the interop tests (an independent table reader).
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm || true
fi
# The npm table reader of the storage interop tests, pinned by its lock file.
interop="$(dirname "$0")/../tests/storage_files/interop"
if command -v npm >/dev/null 2>&1 && [ ! -d "$interop/node_modules/dbffile" ]; then
  (cd "$interop" && npm ci --no-audit --no-fund --silent)
fi
# LibreOffice's spreadsheet program, without its recommends (a few minutes
# of download), so the tests convert the written spreadsheets headless.
if ! dpkg-query -W -f='${Status}' libreoffice-calc-nogui 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  lo_install() {
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      libreoffice-calc-nogui
  }
  lo_install || { $SUDO apt-get update -qq && lo_install; } ||
    echo "LibreOffice could not be installed: its conversion test will skip"
fi
