#!/usr/bin/env bash
# The suite's main job. Until the TV program's window exists, this watches the broadcast
# on the simulated card: zunwatch starts the device host, tunes the first multiplex
# through the Tunelink front part, builds the DVB-T graph with the TV program's graph
# manager, selects the first program and shows it in a window with sound (ALSA's default
# device, or its null device when there is none). Arguments go to zunwatch, for example
# `--seconds 10` for a bounded run that prints what it showed.
set -euo pipefail
build=$1
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  echo "zun: no display; watching on a virtual X server"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/zunwatch" "${args[@]}"
fi
exec "$build/bin/zunwatch" "${args[@]}"
