#!/usr/bin/env bash
# The processor time the TV program takes while it shows a picture on the simulated card,
# started as `./zun run` starts it (device host, tray program, TV program on a virtual X
# server of 1024 x 768): after the start and a settling time, the TV program's user and
# system time (all its threads, as the kernel counts them for getrusage) is read at the
# start and at the end of a window of N seconds in which nobody touches anything.
#
#   bench/overlay/tv_cpu.sh BUILD [--seconds N] [--source analog|dvbt] [--screen framed|full]
#                                 [--shots FOLDER]
#
# --source analog switches to the analog input (Alt+V), whose picture the renderer shows
# through the display's overlay behind the colour key; dvbt stays on the start program,
# whose picture the video window paints. --screen full goes to full screen first (F11).
# --shots keeps a screenshot from the start and from the end of the window. Prints one
# line: the source, the screen, the seconds, user and system time, and the share of one
# core. Exits non-zero when the TV program did not come up or ended during the window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?tv_cpu.sh BUILD [options]}" && pwd)
shift
seconds=20
source=analog
screen=framed
shots=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?}; shift 2 ;;
    --source) source=${2:?}; shift 2 ;;
    --screen) screen=${2:?}; shift 2 ;;
    --shots) shots=$(mkdir -p "${2:?}" && cd "$2" && pwd); shift 2 ;;
    *) echo "tv_cpu.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$source" in analog|dvbt) ;; *) echo "tv_cpu.sh: --source analog or dvbt" >&2; exit 2 ;; esac
case "$screen" in framed|full) ;; *) echo "tv_cpu.sh: --screen framed or full" >&2; exit 2 ;; esac

if [ -z "${DISPLAY:-}" ]; then
  args=(--seconds "$seconds" --source "$source" --screen "$screen")
  [ -n "$shots" ] && args+=(--shots "$shots")
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "${args[@]}"
fi
for tool in xdotool python3; do
  command -v "$tool" >/dev/null || { echo "tv_cpu.sh: $tool is missing" >&2; exit 2; }
done

run=$(mktemp -d /tmp/tv_cpu.XXXXXX)
log="$run.log"
ZUN_RUN_DIR="$run" "$root/tools/run-main.sh" "$build" >"$log" 2>&1 &
runner=$!
finish() {
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  rm -rf "$run" "$log"
}
trap finish EXIT

# The TV program of this run: the program binary, started in this run's install folder.
tv_program=$(readlink -f "$build/bin/ZunTVDVBT")
tv_pid=""
for _ in $(seq 300); do
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$tv_program" ] &&
      [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$(cd "$run/c/ZunTVDVBT" 2>/dev/null && pwd -P)" ]; then
      tv_pid=${proc#/proc/}
    fi
  done
  [ -n "$tv_pid" ] && break
  sleep 0.1
done
[ -n "$tv_pid" ] || { echo "tv_cpu.sh: the TV program did not start" >&2; cat "$log" >&2; exit 3; }

# Without a sound card the TV program first says that recording needs one: answered.
window=""
for _ in $(seq 300); do
  if xdotool search --name '^ZunDTV DVB-T$' >/dev/null 2>&1; then xdotool key Return; fi
  window=$(xdotool search --onlyvisible --name '^ZunTV DVB-T$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "tv_cpu.sh: the TV window did not show" >&2; exit 3; }
sleep 3
# The picture's middle (./zun run places the client area at 40, 40, 652 x 522): a click
# there gives the TV window the keys.
xdotool mousemove 366 300 click 1
sleep 1
if [ "$source" = analog ]; then
  # The card's analog input gets a PAL picture (625 lines) through the device host's
  # control socket; then Alt+V switches to it.
  answer=$(python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(b"signal 1 625\n")
print(s.makefile().readline().strip())
' "$run/runtime/devicehost-control.sock")
  [ "$answer" = ok ] || { echo "tv_cpu.sh: the device host gave no analog signal: $answer" >&2; exit 3; }
  xdotool key alt+v
  sleep 3
fi
if [ "$screen" = full ]; then
  xdotool mousemove 366 300 click 1
  sleep 1
  xdotool key F11
fi
# Settling: the graph runs, the pointer is hidden, nothing more comes.
sleep 5
xdotool mousemove 1023 767

cpu_ticks() {
  # Fields 14 and 15 of /proc/PID/stat (after the command name in parentheses).
  sed -e 's/^.*) //' "/proc/$tv_pid/stat" | awk '{print $12, $13}'
}
shot() {
  [ -n "$shots" ] && command -v import >/dev/null && import -window root "$shots/tv_cpu_${source}_${screen}_$1.png" || true
}
hz=$(getconf CLK_TCK)
shot start
read -r user0 system0 < <(cpu_ticks)
start=$(date +%s.%N)
sleep "$seconds"
kill -0 "$tv_pid" 2>/dev/null || { echo "tv_cpu.sh: the TV program ended during the window" >&2; exit 3; }
read -r user1 system1 < <(cpu_ticks)
end=$(date +%s.%N)
shot end
awk -v s="$source" -v sc="$screen" -v u0="$user0" -v u1="$user1" -v s0="$system0" -v s1="$system1" \
  -v hz="$hz" -v t0="$start" -v t1="$end" 'BEGIN {
    usr = (u1 - u0) / hz; sys = (s1 - s0) / hz; wall = t1 - t0
    printf "%s %s: %.1f s, user %.2f s, system %.2f s, %.1f %% of one core\n", s, sc, wall, usr, sys,
      100 * (usr + sys) / wall
  }'

# Alt+X ends the TV program, and with it the run.
xdotool mousemove 366 300 click 1
sleep 0.5
xdotool key alt+x
for _ in $(seq 100); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.2
done
