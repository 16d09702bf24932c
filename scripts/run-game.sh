#!/usr/bin/env bash
# Installs the dependencies, builds the game and runs it: in a window when a display exists, otherwise headless
# for a fixed number of frames with the serial port echoed. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target orlenvale

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/orlenvale "$@"
fi
frames=600
echo "No display found: running ${frames} frames headless, serial port echoed to standard output."
exec ./build/orlenvale --headless --serial-stdout --limit-frames "${frames}" "$@"
