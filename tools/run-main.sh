#!/usr/bin/env bash
# The suite's main job: the TV program on the simulated card. It lays out an install
# folder (drive C: of the run is build/<preset>/run/c, the TV program's folder C:\ZunTVDVBT
# holding the programs, the shipped skins, the shipped channel table and group file), writes
# ZunDVBT.ini in the run's Windows folder, starts the device host with the shipped
# broadcast (and waits for its "ready"), the tray program Brisko and ZunTVDVBT, and stops
# the host when the TV program has ended. ZUN_RUN_DIR names another folder for the run.
# A run keeps what the last one left: the programs and skins are laid out anew, while
# drive C: (recordings, stills), ZunDVBT.ini and the channel table and group file stay.
#
#   run-main.sh BUILD [--seconds N] [--broadcast FOLDER] [--stream KHZ=FILE]... [--fresh | --ini FILE]
#
# With --seconds N the TV program is closed after N seconds (WM_ZUN_CLOSE_TV, as the
# uninstaller closes it) and prints what it showed: the program watched, the pictures
# shown, the sound played, the offset between picture and sound, and the time each
# program change took from its committed number to the first picture. During such a run
# the remote control selects another program every 10 seconds. --broadcast plays the
# broadcast mkbroadcast made in FOLDER (with its channel table) instead of the shipped one.
# --stream KHZ=FILE: the multiplex on KHZ kHz (474000 or 522000) plays the transport stream
# FILE, a capture of one's own, without end (the device host's option of that name).
# --fresh starts from nothing: it removes the run folder (saying so) and writes no
# ZunDVBT.ini: the TV program's first run, with the hardware test and the first-run scan.
# --ini FILE starts from the settings in FILE instead of the run's own.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
seconds=0
broadcast=""
streams=()
fresh=0
ini=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds takes a number of seconds}; shift 2 ;;
    --broadcast) broadcast=$(cd "${2:?--broadcast takes a folder}" && pwd); shift 2 ;;
    --stream) streams+=(--stream "${2:?--stream takes KHZ=FILE}"); shift 2 ;;
    --fresh) fresh=1; shift ;;
    --ini) ini=$(cd "$(dirname "${2:?--ini takes a file}")" && pwd)/$(basename "$2"); shift 2 ;;
    --help|-h) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-main.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "run-main.sh: --seconds takes a whole number" >&2; exit 2 ;; esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  echo "zun: no display; the TV program runs on a virtual X server"
  args=(--seconds "$seconds")
  [ -n "$broadcast" ] && args+=(--broadcast "$broadcast")
  args+=("${streams[@]}")
  [ "$fresh" = 1 ] && args+=(--fresh)
  [ -n "$ini" ] && args+=(--ini "$ini")
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "${args[@]}"
fi

bin="$build/bin"
run="${ZUN_RUN_DIR:-$build/run}"
install="$run/c/ZunTVDVBT"
if [ "$fresh" = 1 ] && [ -e "$run" ]; then
  echo "zun: --fresh removes the last run's folder $run: drive C: with its recordings and stills, ZunDVBT.ini and the channel table and group file"
  rm -rf "$run"
fi
# The program files are laid out anew (the links of a build elsewhere go); the rest stays.
find "$install" -maxdepth 2 -type l -delete 2>/dev/null || true
rm -rf "$run/runtime"
mkdir -p "$install/skins" "$run/windows" "$run/config" "$run/runtime"
chmod 700 "$run/runtime"
for program in ZunTVDVBT Transparent Brisko ZunAlbum Scheduler Verivane devcon; do
  ln -s "$bin/$program" "$install/$program.exe"
done
# The tray program starts the TV program by this name.
ln -s "$bin/ZunTVDVBT" "$install/ZunTVDVB-T.exe"
for skin in "$bin"/skins/*.skn; do
  ln -sf "$skin" "$install/skins/"
done
# The tables the last run scanned and edited stay; a broadcast named with --broadcast
# brings its own, which replace them.
if [ -n "$broadcast" ]; then
  [ -e "$install/Chanvault.tbl" ] && echo "zun: the channel table and group file of $broadcast replace the run's"
  cp "$broadcast/Chanvault.tbl" "$broadcast/GroupTable.lst" "$install/"
fi
broadcast=${broadcast:-$build/broadcast}
for table in Chanvault.tbl GroupTable.lst; do
  [ -e "$install/$table" ] || cp "$broadcast/$table" "$install/"
done
export ZUN_DRIVE_C="$run/c" ZUN_WINDIR="$run/windows" XDG_CONFIG_HOME="$run/config" ZUN_RUNTIME_DIR="$run/runtime"
if [ -n "$ini" ]; then
  cp "$ini" "$run/windows/ZunDVBT.ini"
elif [ "$fresh" = 0 ] && [ ! -e "$run/windows/ZunDVBT.ini" ]; then
  cat > "$run/windows/ZunDVBT.ini" <<'INI'
[APP_PATH]
PATH=C:\ZunTVDVBT
[SHOW_WELCOM]
FIRSTRUN=1
RemoteCall=0
[MAINFRM_INFO]
SHELL_FILE=blue.skn
MainFrmPos_left=40
MainFrmPos_top=40
MainFrmPos_right=652
MainFrmPos_bottom=522
[SATE_INFO]
Program=1
nPage=1
[CAPTUREIMAGE]
SaveDrive=C:\
INI
fi

pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT

coproc host { exec "$bin/devicehost" --broadcast "$broadcast" "${streams[@]}"; }
pids+=("$host_PID")
read -r -t 30 ready <&"${host[0]}" || ready=""
if [ "$ready" != "ready" ]; then
  echo "zun: the device host did not start" >&2
  exit 3
fi
# The tray program runs before the TV program, as after a log-in: both open the card.
"$bin/Brisko" >/dev/null 2>&1 &
pids+=($!)
"$bin/zuntvremote" --wait-remote || echo "zun: the tray program did not start" >&2
# Started in its folder, as its shortcut starts it: the first run's hardware test is
# ".\Verivane.exe".
(cd "$install" && exec "$bin/ZunTVDVBT") &
tv=$!
if [ "$seconds" -gt 0 ]; then
  # A machine without a sound card: the TV program says that its recording and time-shift
  # need one; the run takes note and goes on.
  if command -v xdotool >/dev/null 2>&1; then
    for _ in $(seq 50); do
      if box=$(xdotool search --name '^ZunDTV DVB-T$' 2>/dev/null | head -1) && [ -n "$box" ]; then
        xdotool key Return
        break
      fi
      sleep 0.2
    done
  fi
  "$bin/zuntvremote" --seconds "$seconds" --change-every 10
fi
wait "$tv"
# On a first run the TV program hands over to the hardware test and ends; the test starts
# it again (from the same folder), and the run lasts until that one ends too. A first run
# is a fresh run's, and any run whose settings do not say that the first run is done (the
# TV program sets aside a settings file it cannot read and starts as on its first run).
first_run_done() {
  grep -Eiqs '^[[:space:]]*FIRSTRUN[[:space:]]*=[[:space:]]*"?1' "$run/windows/ZunDVBT.ini"
}
if [ "$fresh" = 1 ] || ! first_run_done; then
  # The hardware test or the program file it starts again, in the install folder, found by
  # comparing files (no program is started per process looked at, which on a busy machine
  # took seconds a look).
  handing_over() {
    local exe pid
    for exe in /proc/[0-9]*/exe; do
      [ "$exe" -ef "$bin/ZunTVDVBT" ] || [ "$exe" -ef "$bin/Verivane" ] || continue
      pid=${exe#/proc/}
      pid=${pid%/exe}
      if [ "/proc/$pid/cwd" -ef "$install" ]; then
        echo "$pid"
        return 0
      fi
    done
    return 1
  }
  # The TV program starts the test before it ends, and the test starts the TV program before
  # it ends, so one of them is there for as long as the hand-off lasts. A TV program that
  # did not hand over (settings that cannot be written keep it from doing so) leaves none,
  # and the run ends with it.
  while next=$(handing_over); do
    while [ -e "/proc/$next" ]; do sleep 0.5; done
  done
fi
