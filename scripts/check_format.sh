#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the project's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang-format
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v node_modules)
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/vorka-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/vorka-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/vorka-format.$$
  echo "Run: clang-format -i \$(git ls-files '*.cpp' '*.h')"
  exit 1
fi
rm -f /tmp/vorka-format.$$
echo "formatting: every C++ file matches .clang-format"
