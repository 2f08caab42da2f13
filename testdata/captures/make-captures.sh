#!/bin/sh
# Makes captures of a multiplex of several programs, as a user's recording of the air would
# be, from the real capture streams/sd-mpeg2-mp2.ts. Each program carries a picture and a
# sound of its own: ffmpeg draws the program's mark into the capture's pictures (a solid box
# of the program's colour and, on a black box beside it, one white bar per program number,
# drawn with boxes alone so no font is needed) and mixes a tone of the program's own pitch
# into its sound, and encodes them again as a broadcaster does (MPEG-2 video, 720x576, 25
# pictures a second, groups of 12 with B pictures; MPEG-1 Layer II at 48 kHz). The three
# programs are then looped into one multiplex, each with its own service id, PMT, PIDs and
# time stamps (offset by 2.5 s and 5.2 s), and pieces of 0.5 s, 1.3 s, 5 s and 30 s are cut
# from the middle of that multiplex, once at a packet boundary and once at a random byte (a
# cut that starts and ends inside a packet).
#
#   make-captures.sh OUT_DIR [SEED]
#
# Writes OUT_DIR/program-{1,2,3}.ts (one program's pass), OUT_DIR/multiplex.ts and
# OUT_DIR/cut-{0.5,1.3,5,30}s-{packet,byte}.ts. The same SEED gives the same cuts. Needs
# ffmpeg. The marks' places, colours and pitches are those tests/support/made_captures.cpp
# reads back: change them together.
set -eu
out=$1
seed=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
source="$here/../streams/sd-mpeg2-mp2.ts"
mkdir -p "$out"

# One pass of a program: the capture's first 60 decodable pictures (2.4 s) and as much of its
# sound (100 sound frames), so the pass loops without a gap.
program() {
  number=$1 colour=$2 pitch=$3
  bars=""
  i=0
  while [ "$i" -lt "$number" ]; do
    bars="$bars,drawbox=x=$((288 + 64 * i)):y=232:w=32:h=112:color=white:t=fill"
    i=$((i + 1))
  done
  ffmpeg -nostdin -v quiet -y -i "$source" -f lavfi -i "sine=frequency=$pitch:sample_rate=48000:duration=2.4" \
    -filter_complex "[0:v]setpts=PTS-STARTPTS,trim=end_frame=60,drawbox=x=48:y=208:w=192:h=160:color=$colour:t=fill,drawbox=x=264:y=208:w=240:h=160:color=black:t=fill$bars[v];[0:a]asetpts=PTS-STARTPTS,atrim=duration=2.4,aresample=48000[s];[s][1:a]amix=inputs=2:duration=first[a]" \
    -map "[v]" -map "[a]" -s 720x576 -r 25 -c:v mpeg2video -b:v 4M -g 12 -bf 2 -flags +cgop \
    -sc_threshold 1000000000 -c:a mp2 -ar 48000 -ac 2 -b:a 192k -f mpegts "$out/program-$number.ts"
}
program 1 0xff0000 500 &
one=$!
program 2 0x00ff00 800 &
two=$!
program 3 0x0000ff 1200
wait "$one"
wait "$two"

ffmpeg -nostdin -v error -y \
  -stream_loop 16 -i "$out/program-1.ts" \
  -stream_loop 16 -itsoffset 2.5 -i "$out/program-2.ts" \
  -stream_loop 16 -itsoffset 5.2 -i "$out/program-3.ts" \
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
for seconds in 0.5 1.3 5 30; do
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
