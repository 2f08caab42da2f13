// The file playback graph: File Source (Async.), the MPEG-2 splitter and the suite's
// decoders (an MP3 file is rendered from the source alone), end detection, seeking and
// the position.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "com/factory.h"
#include "graph_internal.h"
#include "media/guids.h"
#include "qeladec/audio_decoder_filter.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"
#include "win/codepage.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

constexpr int kMaxPathChars = 260;
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
constexpr char kMp3Extension[] = ".MP3";
constexpr wchar_t kFileSourceName[] = L"File Source (Async.)";

// Compares from the last dot on, ignoring case: "song.mp3" gives ".MP3" and matches, while a path
// without a dot does not. The content of the file is not looked at.
bool IsMp3(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return false;
  std::string extension(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension == kMp3Extension;
}

}  // namespace

// The chain stops at the first component that fails, and everything made so far is dropped. The
// overlay mixer stays outside the chain because playback can do without it: its failure only sets
// `no_overlay_`.
int CGraphManager::CreatePlaybackFilters() {
  const bool created =
      SUCCEEDED(CreateComponent(CLSID_FilterGraph, 0x00, IID_IGraphBuilder, graph_.PutVoid())) &&
      [&] {
        // The splitter's failure shows the code of its missing pin, as the TV program did.
        HRESULT result = E_FAIL;
        // A refused step leaves `result` at E_FAIL and so takes the same path as a real creation
        // failure.
        if (!Refused(GraphStage::kPin, 0x03)) {
          result = CoCreateInstance(CLSID_MPEG2Splitter, nullptr, kInProcess, IID_IBaseFilter, splitter_.PutVoid());
        }
        if (FAILED(result)) ShowCode(GraphStage::kPin, 0x03, CreateFailure(CLSID_MPEG2Splitter));
        return SUCCEEDED(result);
      }() &&
      SUCCEEDED(CreateComponent(CLSID_QuillorexMpegAudioDecoder, 0x07, IID_IBaseFilter, audio_decoder_.PutVoid())) &&
      SUCCEEDED(CreateComponent(CLSID_MpegVideoDecoder, 0x08, IID_IBaseFilter, video_decoder_.PutVoid()));
  if (!created) {
    TeardownPlayback();
    return 0;
  }
  no_overlay_ = FAILED(CreateComponent(CLSID_OverlayMixer, 0x09, IID_IBaseFilter, overlay_mixer_.PutVoid())) ? 1 : 0;
  return 1;
}

// Also runs on a half-built graph, where some members are still empty. Setting the mode back to
// kNone matters as much as the releases: otherwise the next BuildPlaybackGraph would report
// success without building.
void CGraphManager::TeardownPlayback() {
  media_seeking_.Reset();
  video_window_.Reset();
  overlay_mixer_.Reset();
  video_decoder_.Reset();
  audio_decoder_.Reset();
  splitter_.Reset();
  file_source_.Reset();
  graph_.Reset();
  media_event_.Reset();
  graph_mode_ = GraphMode::kNone;
}

// When a playback graph already stands, this returns 1 without looking at `path` or writing `kind`
// and `duration_seconds`. Opening another file therefore needs a teardown first.
int CGraphManager::BuildPlaybackGraph(const char* path, int* kind, int* duration_seconds) {
  if (graph_mode_ == GraphMode::kFilePlayback) return 1;
  TeardownCurrentShape();
  // The mode is set before anything is built, so every failure from here on has to pass through
  // TeardownPlayback. CreatePlaybackFilters does that itself, which is why its failure returns a
  // plain 0.
  graph_mode_ = GraphMode::kFilePlayback;
  auto fail = [this] {
    TeardownPlayback();
    return 0;
  };
  if (path == nullptr) return fail();
  const bool mp3 = IsMp3(path);
  if (!CreatePlaybackFilters()) return 0;

  // The steps that read the file fail on the file itself: no code, the caller names it.
  const auto unreadable = [&] {
    if (kind != nullptr) *kind = kPlaybackUnreadable;
    return fail();
  };
  wchar_t wide[kMaxPathChars] = {};
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, kMaxPathChars);
  // A path too long for the buffer is left without a terminator by the conversion; this keeps the
  // string bounded at 259 characters.
  wide[kMaxPathChars - 1] = L'\0';
  {
    HRESULT result = E_FAIL;
    if (!Refused(GraphStage::kAdd, 0x08)) result = graph_->AddSourceFilter(wide, kFileSourceName, file_source_.Put());
    // Anything but S_OK counts as unreadable here, whereas the Render call for MP3 below also
    // accepts other success codes, such as a partial render.
    if (result != S_OK) return unreadable();
    if (FAILED(AddToGraph(file_source_.Get(), nullptr, 0x09))) return fail();
  }
  bool has_video = false;
  bool has_audio = false;
  ComPtr<IPin> source_output;
  if (FAILED(FindPin(file_source_.Get(), L"Output", 0x16, source_output.Put()))) return fail();
  if (mp3) {
    HRESULT result = E_FAIL;
    // Render picks the decoders on its own; the splitter and the suite's decoders were created but
    // are not added to the graph in this branch.
    if (!Refused(GraphStage::kRender, 0x03)) result = graph_->Render(source_output.Get());
    if (result < 0) return unreadable();
    has_audio = true;
  } else {
    if (FAILED(AddToGraph(splitter_.Get(), nullptr, 0x0A))) return fail();
    if (FAILED(AddToGraph(audio_decoder_.Get(), nullptr, 0x05))) return fail();
    if (FAILED(AddToGraph(video_decoder_.Get(), nullptr, 0x06))) return fail();
    // From here on, trouble with the mixer only switches `no_overlay_` on and the build continues.
    if (!no_overlay_ && FAILED(AddToGraph(overlay_mixer_.Get(), nullptr, 0x07))) no_overlay_ = 1;
    if (!no_overlay_) {
      ComPtr<IPin> mixer_input;
      ComPtr<IMixerPinConfig> config;
      if (FAILED(FindPin(overlay_mixer_.Get(), L"Input0", 0x12, mixer_input.Put()))) {
        no_overlay_ = 1;
      } else if (Refused(GraphStage::kBuildStep, 0x01) || FAILED(mixer_input.As(&config))) {
        ShowCode(GraphStage::kBuildStep, 0x01, kMixerTakesNoShape);
        no_overlay_ = 1;
      } else {
        config->SetAspectRatioMode(overlay_aspect_primary_ ? AM_ARMODE_STRETCHED_AS_PRIMARY : AM_ARMODE_STRETCHED);
      }
      // Without the mixer in use it leaves the graph, so Render never picks it.
      if (no_overlay_) graph_->RemoveFilter(overlay_mixer_.Get());
    }
    ComPtr<IPin> splitter_input;
    if (FAILED(FindPin(splitter_.Get(), L"Input", 0x17, splitter_input.Put()))) return fail();
    // The splitter takes the file when it finds an MPEG stream in it; a file that is no
    // recording, or a damaged one that makes a filter fail this way, cannot be played.
    bool connected = false;
    try {
      HRESULT result = E_FAIL;
      if (!Refused(GraphStage::kConnect, 0x06)) result = graph_->Connect(source_output.Get(), splitter_input.Get());
      connected = SUCCEEDED(result);
    } catch (...) {
      connected = false;
    }
    if (!connected) return unreadable();

    ComPtr<IPin> splitter_video;
    // Looked up after the splitter is connected to the file. A missing pin means the file has no
    // video and is no error, but once the pin exists, a failure to connect the decoder ends the
    // build.
    if (SUCCEEDED(FindPinByName(splitter_.Get(), L"Video", splitter_video.Put()))) {
      ComPtr<IPin> decoder_input;
      ComPtr<IPin> decoder_output;
      // The order counts: the decoder's input is connected before its output is used, since a
      // transform filter offers its output formats from the input's format.
      if (FAILED(FindPin(video_decoder_.Get(), L"XForm In", 0x10, decoder_input.Put())) ||
          FAILED(ConnectPins(splitter_video.Get(), decoder_input.Get(), 0x07)) ||
          FAILED(FindPin(video_decoder_.Get(), L"XForm Out", 0x11, decoder_output.Put()))) {
        return fail();
      }
      bool fatal = false;
      ConnectOverlay(decoder_output.Get(), OverlayUse::kPlayback, &fatal);
      if (fatal) return fail();
      has_video = true;
    }
    ComPtr<IPin> splitter_audio;
    // The same rule as for video: no audio pin leaves `has_audio` false, while a failure behind an
    // existing pin is final.
    if (SUCCEEDED(FindPinByName(splitter_.Get(), L"Audio", splitter_audio.Put()))) {
      ComPtr<IPin> decoder_input;
      ComPtr<IPin> decoder_output;
      if (FAILED(FindPin(audio_decoder_.Get(), L"XForm In", 0x0D, decoder_input.Put())) ||
          FAILED(ConnectPins(splitter_audio.Get(), decoder_input.Get(), 0x09)) ||
          FAILED(FindPin(audio_decoder_.Get(), L"XForm Out", 0x0E, decoder_output.Put())) ||
          FAILED(RenderPin(decoder_output.Get(), 0x00, false))) {
        return fail();
      }
      has_audio = true;
    }
  }
  if (Refused(GraphStage::kPin, 0x14) || FAILED(graph_.As(&video_window_))) {
    video_window_.Reset();
    ShowCode(GraphStage::kPin, 0x14, kNoVideoWindow);
    return fail();
  }
  if (Refused(GraphStage::kQuery, 0x03) || FAILED(graph_.As(&media_seeking_))) {
    media_seeking_.Reset();
    ShowCode(GraphStage::kQuery, 0x03, {"The media graph cannot find its way in the file.", GraphRemedy::kReinstall});
    return fail();
  }
  // Stays 0 if GetDuration fails, which IsPlaybackAtEnd takes as an unknown length.
  LONGLONG duration = 0;
  media_seeking_->GetDuration(&duration);
  const int found = has_video && has_audio ? kPlaybackVideoAndAudio
                    : has_video            ? kPlaybackVideoOnly
                    : has_audio            ? kPlaybackAudioOnly
                                           : kPlaybackNothing;
  if (kind != nullptr) *kind = found;
  // Whole seconds, rounded down: 125,900,000 units give 12.
  if (duration_seconds != nullptr) *duration_seconds = static_cast<int>(duration / kUnitsPerSecond);
  // `kind` is written before this, so the caller can tell a file without streams from an
  // unreadable one, though both return 0.
  if (found == kPlaybackNothing) return fail();
  last_seen_position_ = 0;
  progress_seen_ = false;
  zero_seen_ = false;
  return 1;
}

// Each call updates the state that the next one is judged by, so the answer depends on earlier
// calls. Without a seeking interface playback counts as ended and `current` is left unwritten.
int CGraphManager::IsPlaybackAtEnd(LONGLONG* current) {
  if (!media_seeking_) return 1;
  LONGLONG position = 0;
  LONGLONG duration = 0;
  media_seeking_->GetCurrentPosition(&position);
  media_seeking_->GetDuration(&duration);
  if (current != nullptr) *current = position;
  if (position == 0) {
    // A fresh playback stands at 0 until it starts: that is the end after progress, and
    // also when a second look still finds it at 0 (it never started), as a stream of
    // unknown length that stops advancing ends.
    last_seen_position_ = 0;
    const bool ended = progress_seen_ || zero_seen_;
    zero_seen_ = true;
    return ended ? 1 : 0;
  }
  // After any position other than 0, a later 0 reads as the end at once.
  progress_seen_ = true;
  zero_seen_ = false;
  if (duration != 0) {
    // With a duration of 50,000,000, position 49,999,999 still plays and 50,000,000 is the end.
    if (position < duration) {
      last_seen_position_ = position;
      return 0;
    }
    last_seen_position_ = 0;
    return 1;
  }
  // With no known length, two calls in a row that see the same position mean the end. Polling
  // faster than the position advances would thus report an end too early.
  if (position == last_seen_position_) {
    last_seen_position_ = 0;
    return 1;
  }
  last_seen_position_ = position;
  return 0;
}

int CGraphManager::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (stop != nullptr) {
    *stop = 0;
    if (media_seeking_) media_seeking_->GetStopPosition(stop);
  }
  // Asking for the positions counts as a look for the end detection too, and the result is its
  // answer, not a success flag.
  return IsPlaybackAtEnd(current);
}

int CGraphManager::SeekTo(int seconds) {
  if (!media_seeking_) return -1;
  // Widened before multiplying: 300 seconds already make 3,000,000,000 units, more than a 32-bit
  // int holds.
  LONGLONG position = static_cast<LONGLONG>(seconds) * kUnitsPerSecond;
  // Only the current position moves; the stop position is left alone. Success codes other than
  // S_OK also return -1.
  if (media_seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning) !=
      S_OK) {
    return -1;
  }
  // A seek starts the end detection afresh.
  progress_seen_ = false;
  zero_seen_ = false;
  last_seen_position_ = 0;
  return seconds;
}

// Unlike GetPositions, this leaves the end detection untouched, so it can be called at any rate.
// -1 means no position is available, as distinct from 0 at the start.
int CGraphManager::GetPositionSeconds() {
  if (!media_seeking_) return -1;
  LONGLONG position = 0;
  if (FAILED(media_seeking_->GetCurrentPosition(&position))) return -1;
  return static_cast<int>(position / kUnitsPerSecond);
}

}  // namespace zun::tvcore
