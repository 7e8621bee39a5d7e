#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in assets/.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
install_missing_packages
build_project "$BUILD"
cd "$ROOT/assets"
exec "$BUILD/ActionDemo"
