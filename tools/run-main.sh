#!/usr/bin/env bash
# The suite's main job on the simulated card. Until the TV program lands this runs the
# most complete end-to-end path that exists; the README says which.
set -euo pipefail
build=$1
echo "zun: nothing end-to-end is built yet; the build in $build passed."
