/*
 * Switches the TV graph between live, time-shift, recording and playback, and between video
 * sources. Each switch rebuilds the graph, hands its video to the frame window, positions it and
 * then runs it; a build returning 0 has failed, and a failed mode falls back to live. Going live
 * also completes a pending recording by moving its working file to the final name. That name is
 * kept in a member, from which the message about a failed recording takes it. BuildGraph must have
 * created the graph first, as the other switches do nothing without one.
 */
#include "tvcore/window/play_modes.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "tvcore/message_caption.h"
#include "tvcore/window/tv_window_logic.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/paths.h"

namespace zun::tvcore {
namespace {

constexpr UINT kStringNoTunelink = 6075;
constexpr UINT kStringNotMpeg = 6076;
constexpr UINT kStringNoDiskSpace = 6039;
// "C:\\" of a recording path.
constexpr std::size_t kDriveRootChars = 3;
// The multiplexer's modes from the program's streams.
constexpr int kMuxVideoAndAudio = 0;
constexpr int kMuxVideoOnly = 1;
constexpr int kMuxAudioOnly = 2;

// [ANALOG_RECORDING]: picture size by Video_System and Recording_Size, bit rate by Quality.
struct RecordingRow {
  int video_system;
  int size;
  int width;
  int height;
  // Indexed by quality - 1, so quality 1 is the highest rate.
  int bit_rate[3];
};
constexpr RecordingRow kRecordingRows[] = {
    {0, 1, 320, 240, {1800, 1200, 900}},  {0, 2, 384, 240, {2160, 1440, 1080}}, {0, 3, 640, 240, {3600, 2400, 1800}},
    {0, 4, 640, 480, {5000, 3500, 2700}}, {0, 5, 720, 480, {6000, 4000, 3000}}, {1, 1, 352, 288, {1980, 1320, 990}},
    {1, 2, 720, 288, {4050, 2700, 2025}}, {1, 3, 720, 480, {5000, 3300, 2500}}, {1, 4, 720, 576, {6000, 4000, 3000}},
};

// The box after a recording the card's end stopped, with the name its file was kept as.
std::string CardStoppedText(const std::string& kept_as) {
  std::string text = "The card stopped answering, so the recording has ended.";
  if (!kept_as.empty()) text += "\nWhat was recorded is kept as " + kept_as + ".";
  return text;
}

}  // namespace

// Looks up the row for the system and size, and falls back to the first row when none matches.
// System 1, size 3, quality 2 gives 720 by 480 at 3300; system 1 has no size 5, so that gives 320
// by 240. A quality outside 1 to 3 counts as 1.
AnalogRecordingParams AnalogRecordingParamsOf(int quality, int video_system, int recording_size) {
  const RecordingRow* row = &kRecordingRows[0];
  for (const RecordingRow& candidate : kRecordingRows) {
    if (candidate.video_system == video_system && candidate.size == recording_size) row = &candidate;
  }
  const int q = quality >= 1 && quality <= 3 ? quality : 1;
  return {row->width, row->height, row->bit_rate[q - 1]};
}

// Only builds: the caller still has to set the video owner, position the picture and run the
// graph. The DVB-T branch installs the aspect callback again because SetPlayMode removes it before
// each switch.
bool PlayModes::BuildLive() {
  TvGraph& graph = *w_.graph;
  if (w_.state.video_source != VideoSource::kDvbt) {
    if (graph.BuildAnalogPreview() == 0) return false;
    w_.modes.SelectSourceLine(0);
    return true;
  }
  if (graph.BuildDVBTGraph() == 0) return false;
  graph.StopTimeShift();
  graph.SetAspectCallback(OnDecoderAspectChanged);
  return true;
}

// Returns 1 only when both the graph and the tuner link came up. A failed build drops the graph,
// so later checks of w_.graph see none; a failed link leaves the graph running and still returns
// 0.
int PlayModes::BuildGraph() {
  WindowState& s = w_.state;
  std::string name = w_.settings.SoundCard();
  if (name.empty()) name = w_.ports.mixer.GetCaptureDeviceName();
  w_.graph = w_.ports.graphs.Create(name);
  w_.graph->SetMessageOwner(w_.ports.panel.Handle());
  if (s.video_source != VideoSource::kDvbt) {
    if (w_.graph->BuildAnalogPreview() == 0) {
      w_.graph.reset();
      return 0;
    }
    w_.graph->SetVideoStandard(s.video_system);
  } else {
    if (w_.graph->BuildDVBTGraph() == 0) {
      w_.graph.reset();
      return 0;
    }
    w_.graph->SetAspectCallback(OnDecoderAspectChanged);
    w_.graph->StopTimeShift();
  }
  s.video_child = w_.graph->SetVideoOwner(w_.ports.frame.Handle());
  const VideoRect rect = w_.picture.VideoRectangle();
  w_.graph->SetVideoPosition(rect.x, rect.y, rect.width, rect.height);
  w_.graph->Run();
  if (w_.ports.tunelink.InitIo() != 0) {
    s.tunelink_open = true;
    return 1;
  }
  w_.ShowMessage(w_.ports.panel.Handle(), kStringNoTunelink, MB_OK | MB_ICONWARNING);
  return 0;
}

bool PlayModes::EnsureLiveGraph() {
  if (!w_.graph) return false;
  // Any built graph is enough here, whatever its mode; only a graph with no mode is rebuilt as
  // live.
  if (w_.graph->Mode() != GraphMode::kNone) return true;
  if (!BuildLive()) return false;
  w_.state.video_child = w_.graph->SetVideoOwner(w_.ports.frame.Handle());
  w_.picture.UpdateVideoRect();
  w_.graph->Run();
  return true;
}

void PlayModes::SetSource(VideoSource source) {
  WindowState& s = w_.state;
  if (source == s.video_source || !w_.graph) return;
  ControlPanelPort& panel = w_.ports.panel;
  panel.SetLockIndicator(-1);
  // Stored before the rebuild even if that fails, because SelectProgram below refuses to work
  // unless the source is already DVB-T.
  s.video_source = source;
  bool built = false;
  if (source == VideoSource::kDvbt) {
    panel.SetLockIndicator(0);
    built = w_.graph->BuildDVBTGraph() != 0;
    if (built) {
      w_.graph->StopTimeShift();
      w_.graph->SetAspectCallback(OnDecoderAspectChanged);
    }
  } else {
    w_.graph->SetAnalogInput(source);
    built = w_.graph->BuildAnalogPreview() != 0;
  }
  s.video_child = w_.graph->SetVideoOwner(w_.ports.frame.Handle());
  if (source == VideoSource::kDvbt && built) w_.graph->Run();
  w_.picture.ShowOsd(kOsdText);
  panel.UpdateSourceLabel();
  if (!built) {
    // No graph for the source: the no-video picture until the next switch or selection.
    w_.picture.ShowNoVideo();
  } else if (source == VideoSource::kDvbt && w_.tables.CurrentProgram() != nullptr) {
    // Forces a real tune: SelectProgram skips tuning when the program is on the last channel and
    // tuned is set, which would be wrong after a change of source.
    s.tuned = false;
    w_.selector.SelectProgram(w_.tables.CurrentProgram()->programNumber);
  } else {
    const VideoRect rect = w_.picture.VideoRectangle();
    w_.graph->SetVideoPosition(rect.x, rect.y, rect.width, rect.height);
  }
  w_.ports.mixer.SetSourceLineState(source == VideoSource::kDvbt ? 1 : 0);
  if (source != VideoSource::kDvbt) {
    if (s.audio_only) {
      w_.picture.EndAudioOnlyMode();
    } else if (built) {
      w_.picture.UpdateVideoRect();
    }
  }
  w_.geometry.NotifyVideoMove();
  int x = 0;
  int y = 0;
  if (built && w_.graph->GetAspectRatio(&x, &y) != 0) w_.picture.ApplyAspect(x, y);
}

// Remembers the state the line had before, for a later restore. A second call without a restore in
// between overwrites that memory.
int PlayModes::SelectSourceLine(int mute) {
  w_.state.previous_line_mute = w_.ports.mixer.SelectSourceLine(mute);
  return 1;
}

// Expects the writer to have released the file, which SetPlayMode ensures before calling.
// finished_as_ ends up non-empty only when the move succeeded. The size is checked before the
// final name, so an empty recording is removed even when no name was given.
void PlayModes::MoveFinishedRecording(const std::string& file) {
  finished_as_.clear();
  if (w_.state.recording_path.empty()) return;
  const std::filesystem::path from = zun::win::HostPath(w_.state.recording_path);
  const std::filesystem::path to = zun::win::HostPath(file);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(from, error);
  if (error) return;
  // A recording that got nothing leaves no file: the next one makes its file anew, so the
  // file's birth time is that recording's start (by which a file left by a program that
  // did not end is named at the next start).
  if (size == 0) {
    std::filesystem::remove(from, error);
    return;
  }
  if (file.empty()) return;
  // A final name taken since the control panel chose it is never replaced: the recording
  // stays under its working name, where the next start keeps it under a free name.
  if (zun::win::MoveWithoutReplacing(from, to) == ERROR_SUCCESS) {
    w_.settings.SetPlaybackFile(file);
    finished_as_ = file;
  }
}

void PlayModes::EndFailedRecording(HRESULT error) {
  // During a program change the call is put off and repeated later, so the play mode is tested
  // only after this, when the recording may already have ended.
  if (w_.HoldDuringChange([this, error] { EndFailedRecording(error); })) return;
  ControlPanelPort& panel = w_.ports.panel;
  if (panel.PlayMode() != PlayMode::kRecord) return;
  const std::string drive = w_.state.recording_path.substr(0, kDriveRootChars);
  // Cleared before the stop, so a name found afterwards can only come from this recording. The
  // drive is likewise read before the stop.
  finished_as_.clear();
  panel.Run(PanelCommand::kStopAll);
  if (error == HRESULT_FROM_WIN32(ERROR_NOT_READY)) {
    const std::string text = CardStoppedText(finished_as_);
    MessageBox(panel.Handle(), text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  // Other errors end the recording without a message.
  if (error != HRESULT_FROM_WIN32(ERROR_DISK_FULL) && error != HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) return;
  std::string text = TvText(kStringNoDiskSpace);
  // The placeholder is replaced by hand, so the resource text never serves as a format string; a
  // text without "%s" is shown unchanged.
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, drive);
  MessageBox(panel.Handle(), text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

// For live, the file is the final name of a finished recording; for the other modes it is the file
// to write or play. The result is the mode actually reached, so a caller asking for recording gets
// kLive back when the build failed.
PlayMode PlayModes::SetPlayMode(PlayMode mode, const std::string& file, int extra) {
  WindowState& s = w_.state;
  ControlPanelPort& panel = w_.ports.panel;
  if (!w_.graph) return PlayMode::kLive;
  TvGraph& graph = *w_.graph;
  // The callback is off during the rebuild. Live DVB-T gets it back in BuildLive, while the other
  // modes read the ratio once at the end instead.
  graph.SetAspectCallback(nullptr);
  s.still_picture = {};
  w_.picture.ShowOsd(kOsdDestroy);
  const bool dvbt = s.video_source == VideoSource::kDvbt;
  bool failed = false;
  switch (mode) {
    case PlayMode::kLive:
      if (panel.RecordingPending()) {
        graph.Stop();
        // The writer lets go of the temporary file: the live graph would otherwise open it
        // again, empty, at its run.
        graph.SetRecordFile("");
        MoveFinishedRecording(file);
      }
      if (!BuildLive()) {
        // A live graph that cannot be built leaves no graph: the no-video picture shows
        // until the next switch or selection builds again.
        panel.ClearRecordingPending();
        w_.picture.ShowNoVideo();
        return PlayMode::kLive;
      }
      if (s.line_restore) {
        s.line_restore = false;
        if (dvbt) w_.ports.mixer.SelectSourceLine(static_cast<int>(s.previous_line_mute));
      }
      break;
    case PlayMode::kTimeShift:
      if (dvbt) {
        if (graph.BuildDVBTGraph() == 0) {
          failed = true;
          break;
        }
        graph.SetTimeShiftFile(file.c_str());
        graph.StartTimeShift();
      } else {
        // Comes before the build so that the snapshot is taken from the picture of the graph about
        // to be replaced.
        w_.picture.ToggleStillFrame();
        failed = graph.BuildAnalogTimeShift(file.c_str(), extra) == 0;
      }
      break;
    case PlayMode::kRecord:
      if (dvbt) {
        if (graph.BuildDVBTGraph() == 0) {
          failed = true;
          break;
        }
        graph.Stop();
        graph.SetRecordFile(file.c_str());
        graph.EnableMuxOutput();
        // The mux mode follows the streams the program has. With no current program, or one with
        // neither stream, the graph keeps the mode it had.
        if (const FreqProgram* program = w_.tables.CurrentProgram()) {
          if (program->videoPid != 0 && program->audioPid != 0) {
            graph.SetMuxMode(kMuxVideoAndAudio);
          } else if (program->videoPid != 0) {
            graph.SetMuxMode(kMuxVideoOnly);
          } else if (program->audioPid != 0) {
            graph.SetMuxMode(kMuxAudioOnly);
          }
        }
      } else {
        const AnalogRecordingParams params = AnalogRecordingParamsOf(
            w_.settings.AnalogQuality(), w_.settings.AnalogVideoSystem(), w_.settings.AnalogRecordingSize());
        if (graph.BuildAnalogRecord(params) == 0) {
          failed = true;
          break;
        }
        graph.SetRecordFile(file.c_str());
        graph.EnableMuxOutput();
        graph.SetMuxMode(w_.settings.RecType());
      }
      break;
    case PlayMode::kPlayback: {
      int kind = 0;  // the build sets kPlaybackNothing only for a file it read
      int duration = 0;
      failed = graph.BuildPlaybackGraph(file.c_str(), &kind, &duration) == 0;
      s.playback_duration = failed ? 0 : duration;
      // Separates a file that could not be read from one that was read but holds nothing playable,
      // which gets its own message below.
      s.playback_file_unusable = failed && kind == kPlaybackUnreadable;
      if (failed && kind == kPlaybackNothing) {
        w_.ShowMessage(panel.Handle(), kStringNotMpeg, MB_OK | MB_ICONWARNING);
      } else if (!failed && kind == kPlaybackAudioOnly) {
        w_.picture.EnterAudioOnly();
      } else if (!failed) {
        s.audio_only = false;
      }
      SelectSourceLine(1);
      break;
    }
    default:
      break;
  }
  // The live case never sets failed, so this goes only one level deep. The empty name means a
  // pending recording is not renamed.
  if (failed) return SetPlayMode(PlayMode::kLive, "", 0);

  panel.ClearRecordingPending();
  s.video_child = graph.SetVideoOwner(w_.ports.frame.Handle());
  // A still frame and audio only both keep the video hidden. The still needs the empty rectangle
  // set again on the rebuilt graph; for audio only, the position is simply left alone.
  if (s.still_frame) {
    graph.SetVideoPosition(0, 0, 0, 0);
  } else if (!s.audio_only) {
    w_.picture.UpdateVideoRect();
  }
  graph.Run();
  w_.geometry.NotifyVideoMove();
  if (mode == PlayMode::kTimeShift || mode == PlayMode::kRecord || mode == PlayMode::kPlayback) {
    int x = 0;
    int y = 0;
    // Only stores the ratio; the aspect timer sees the difference and resizes the window.
    if (graph.GetAspectRatio(&x, &y) != 0) DecoderAspect::Program().Store(x, y);
  }
  return mode;
}

}  // namespace zun::tvcore
