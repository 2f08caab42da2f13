#!/bin/sh
# Makes captures of a multiplex of several programs, as a user's recording of the air would
# be, from the real capture streams/sd-mpeg2-mp2.ts: ffmpeg loops it into three programs,
# each with its own service id, PMT, PIDs and time stamps (offset by 2.5 s and 5.2 s), and
# pieces of 1.3 s, 5 s and 30 s are cut from the middle of that multiplex, once at a packet
# boundary and once at a random byte (a cut that starts and ends inside a packet).
#
#   make-captures.sh OUT_DIR [SEED]
#
# Writes OUT_DIR/multiplex.ts and OUT_DIR/cut-{1.3,5,30}s-{packet,byte}.ts. The same SEED
# gives the same cuts. Needs ffmpeg.
set -eu
out=$1
seed=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
source="$here/../streams/sd-mpeg2-mp2.ts"
mkdir -p "$out"

ffmpeg -nostdin -v error -y \
  -stream_loop 12 -i "$source" \
  -stream_loop 12 -itsoffset 2.5 -i "$source" \
  -stream_loop 12 -itsoffset 5.2 -i "$source" \
  -map 0:v -map 0:a -map 1:v -map 1:a -map 2:v -map 2:a -c copy \
  -streamid 0:0x201 -streamid 1:0x202 -streamid 2:0x211 -streamid 3:0x212 \
  -streamid 4:0x221 -streamid 5:0x222 \
  -program "program_num=0x101:title=Capture One:st=0:st=1" \
  -program "program_num=0x102:title=Capture Two:st=2:st=3" \
  -program "program_num=0x103:title=Capture Three:st=4:st=5" \
  -mpegts_pmt_start_pid 0x1010 -f mpegts "$out/multiplex.ts" 2>/dev/null

# The multiplex's byte rate from its length and duration; cuts start 8 s in, when all
# three programs are on.
size=$(stat -c %s "$out/multiplex.ts")
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$out/multiplex.ts")
for seconds in 1.3 5 30; do
  set -- $(awk -v size="$size" -v duration="$duration" -v seconds="$seconds" -v seed="$seed" 'BEGIN {
    rate = size / duration
    packets = int(8 * rate / 188)
    bytes = int(seconds * rate)
    srand(seed + seconds * 10)
    jitter = 1 + int(rand() * 186)
    printf "%d %d %d\n", packets * 188, packets * 188 + jitter, bytes
  }')
  tail -c +$(($1 + 1)) "$out/multiplex.ts" | head -c $(($3 / 188 * 188)) >"$out/cut-${seconds}s-packet.ts"
  tail -c +$(($2 + 1)) "$out/multiplex.ts" | head -c "$3" >"$out/cut-${seconds}s-byte.ts"
done
