#!/usr/bin/env bash
# The suite's main job. The TV program is not built yet, so this runs the most complete
# end-to-end path that exists: the broadcast the suite ships (the video and audio of a real
# DVB-T service) decoded by the suite's own MPEG-2 video and MPEG audio decoders, into
# raw frames and a WAV file under the build folder.
set -euo pipefail
build=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
broadcast=$root/testdata/broadcast
out=$build/run
mkdir -p "$out"

echo "zun: decoding the shipped broadcast's video (MPEG-2, 720x576) to $out/video.yuy2"
frames=$("$build/bin/mpvdec" --format yuy2 --md5 "$broadcast/sd-video.m2v" "$out/video.yuy2" | wc -l)
echo "zun: $frames pictures decoded"

echo "zun: decoding the shipped broadcast's audio (MPEG-1 Layer II) to $out/audio.wav"
"$build/bin/mpadec" --wav "$broadcast/sd-audio.mp2" "$out/audio.wav"
echo "zun: $(stat -c %s "$out/audio.wav") bytes of PCM written"
