/*
 * Keeps the text, enabled and checked state of the multiplexer page's controls by control id,
 * apart from the window that shows them. Initialise reads the filter's state into the controls,
 * and Command passes a control's action on to the filter and updates that state. Message turns the
 * filter's window messages into level texts or into a Stop command. Commands reach the filter at
 * once, whereas the buffer size waits as text until Apply sends it.
 */
#include "mux/mux_page.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/messages.h"

namespace zun::mux {
namespace {

constexpr std::uint64_t kKilo = 1024;

// A fill as a percentage with two decimals.
std::string Percentage(std::uint64_t held, std::uint64_t size) {
  if (size == 0) return "0.00";
  // Both divisions cut off instead of rounding: 2 of 3 gives 200 / 3 = 66, then the rest, 200 -
  // 198 = 2, gives 2 * 100 / 3 = 66, so "66.66". The rest is smaller than size, which keeps the
  // hundredths below 100.
  const std::uint64_t whole = held * 100 / size;
  const std::uint64_t hundredths = (held * 100 - size * whole) * 100 / size;
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(hundredths));
  return text;
}

// Takes kilobytes, not bytes, and cuts the decimal off: 1536 gives 1 and 512 * 10 / 1024 = 5, so
// "1.5 MB". The largest remainder, 1023, gives 9, so one digit is enough.
std::string Megabytes(std::uint64_t kilobytes) {
  return std::to_string(kilobytes / kKilo) + "." + std::to_string((kilobytes % kKilo) * 10 / kKilo) + " MB";
}

}  // namespace

MuxPagePresenter::MuxPagePresenter() {
  // The doubled ampersand is how a Win32 button caption shows a single one.
  for (const auto& [id, text] : std::map<int, std::string>{{kIdStopMux, "StopMux"},
                                                           {kIdAudioFullness, "0.00"},
                                                           {kIdVideoFullness, "0.00"},
                                                           {kIdAudioSize, "0"},
                                                           {kIdAudioHeld, "0"},
                                                           {kIdVideoSize, "0"},
                                                           {kIdVideoHeld, "0"},
                                                           {kIdAudioStatus, ""},
                                                           {kIdVideoStatus, ""},
                                                           {kIdModeBoth, "both Video && Audio"},
                                                           {kIdModeVideo, "only Video"},
                                                           {kIdModeAudio, "only Audio"},
                                                           {kIdRun, "Run"},
                                                           {kIdPause, "Pause"},
                                                           {kIdStop, "Stop"},
                                                           {kIdBuffer, ""}}) {
    controls_[id].text = text;
  }
}

void MuxPagePresenter::Initialise(IZunMux* mux) {
  // An argument of -1 asks for the current size and sets nothing.
  controls_[kIdBuffer].text = std::to_string(mux->BufferSizeKB(-1));
  const bool output = mux->GetOutputEnabled() != 0;
  const bool stopped = mux->IsStopped() != 0;
  controls_[kIdRun].enabled = !output;
  controls_[kIdPause].enabled = output;
  controls_[kIdStop].enabled = output;
  controls_[kIdStopMux].enabled = stopped;
  // The box is the inverse of the output: checked means that nothing is written.
  controls_[kIdStopMux].checked = !output;
  const int mode = mux->GetMode();
  for (const int id : {kIdModeBoth, kIdModeVideo, kIdModeAudio}) {
    controls_[id].enabled = stopped;
    // Mode numbers are offsets from kIdModeBoth, here and in Command, so the three radio ids must
    // stay consecutive and in mode order.
    controls_[id].checked = id - kIdModeBoth == mode;
  }
}

void MuxPagePresenter::Command(IZunMux* mux, int id) {
  switch (id) {
    case kIdStopMux:
      stop_toggle_ = !stop_toggle_;
      controls_[kIdStopMux].checked = !controls_[kIdStopMux].checked;
      mux->SetOutputEnabled(controls_[kIdStopMux].checked ? 0 : 1);
      controls_[kIdRun].enabled = !stop_toggle_;
      controls_[kIdPause].enabled = stop_toggle_;
      controls_[kIdStop].enabled = stop_toggle_;
      break;
    case kIdModeBoth:
    case kIdModeVideo:
    case kIdModeAudio:
      // SetMode returns 0 when it refuses, for example while the graph runs; the radios then keep
      // showing the mode in force.
      if (mux->SetMode(id - kIdModeBoth) != 0) {
        for (const int radio : {kIdModeBoth, kIdModeVideo, kIdModeAudio}) controls_[radio].checked = radio == id;
      }
      break;
    case kIdRun:
      mux->StartOutput();
      controls_[kIdRun].enabled = false;
      controls_[kIdPause].enabled = true;
      controls_[kIdStop].enabled = true;
      controls_[kIdStopMux].checked = false;
      break;
    case kIdStop:
      mux->StopOutput();
      controls_[kIdStop].enabled = false;
      controls_[kIdPause].enabled = false;
      controls_[kIdRun].enabled = true;
      controls_[kIdStopMux].checked = true;
      break;
    case kIdPause:
      mux->ToggleOutput();
      controls_[kIdRun].enabled = true;
      break;
    default:
      break;
  }
}

void MuxPagePresenter::Message(IZunMux* mux, UINT message, WPARAM wparam, LPARAM lparam) {
  const std::uint64_t held = wparam;
  const std::uint64_t size = static_cast<std::uint64_t>(lparam);
  if (message == WM_ZUN_MUX_AUDIO_LEVEL) {
    // The held amount drops its fraction where the size keeps one decimal: 1572864 bytes read "1
    // MB" as held and "1.5 MB" as size.
    controls_[kIdAudioHeld].text = held < kKilo           ? std::to_string(held)
                                   : held / kKilo < kKilo ? std::to_string(held / kKilo) + " KB"
                                                          : std::to_string(held / (kKilo * kKilo)) + " MB";
    controls_[kIdAudioSize].text = size < kKilo           ? std::to_string(size)
                                   : size / kKilo < kKilo ? std::to_string(size / kKilo) + " KB"
                                                          : Megabytes(size / kKilo);
    controls_[kIdAudioFullness].text = Percentage(held, size);
    // A new level message takes back the "Block !" that an earlier blocked message left.
    controls_[kIdAudioStatus].text.clear();
  } else if (message == WM_ZUN_MUX_VIDEO_LEVEL) {
    std::string text = std::to_string(held);
    if (held > kKilo) {
      const std::uint64_t kilobytes = held / kKilo;
      text = kilobytes > kKilo ? Megabytes(kilobytes) : std::to_string(kilobytes) + " KB";
    }
    controls_[kIdVideoHeld].text = text;
    controls_[kIdVideoSize].text = std::to_string(size);
    controls_[kIdVideoFullness].text = Percentage(held, size);
    controls_[kIdVideoStatus].text.clear();
  } else if (message == WM_ZUN_MUX_BLOCKED) {
    // Here wparam names the stream, not an amount: 2 is audio, and other values fall to video.
    controls_[wparam == static_cast<WPARAM>(2) ? kIdAudioStatus : kIdVideoStatus].text = "Block !";
  } else if (message == WM_COMMAND && wparam == static_cast<WPARAM>(kMuxStopCommandId)) {
    Command(mux, kIdStop);
  }
}

void MuxPagePresenter::Apply(IZunMux* mux) {
  // Eight characters hold at most 99999999, which fits an int. strtol stops at the first character
  // that is no digit, so "64 KB" gives 64, and an empty text gives 0.
  const std::string typed = controls_[kIdBuffer].text.substr(0, 8);
  mux->BufferSizeKB(static_cast<int>(std::strtol(typed.c_str(), nullptr, 10)));
}

}  // namespace zun::mux
