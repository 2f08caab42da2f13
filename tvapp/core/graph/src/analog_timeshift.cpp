// The analog time-shift graph: the card's capture (and the sound card's) encoded by the
// outside MPEG encoders and multiplexed into the outside time-shift component, which keeps
// the program stream in a ring file and pushes it on, live or from a play position, to the
// outside demultiplexer and decoders that show it.
#include <algorithm>
#include <cwchar>
#include <string>

#include "av/video_interfaces.h"
#include "com/ptr.h"
#include "graph_internal.h"
#include "media/guids.h"
#include "media/outside_components.h"
#include "media/timeshift_control.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"
#include "win/codepage.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

// Items of the time-shift graph's codes.
constexpr std::uint32_t kCreateDemux = 0x03;
// The kCreate, kAdd, kPin, kConnect and kRender items belong to different kinds of step, so the
// same number may stand in more than one group: 0x03 is kCreateDemux, kAddMux, kPinMuxSecondInput
// and kConnectTimeShift. An item therefore means something only together with its stage.
constexpr std::uint32_t kCreateTimeShift = 0x04;
// Shared by the multiplexer, the video decoder and the audio decoder in
// CreateAnalogTimeShiftFilters, so the item number alone does not tell which of the three failed.
constexpr std::uint32_t kCreateMuxOrDecoder = 0x05;
constexpr std::uint32_t kCreateOverlayMixer = 0x09;
constexpr std::uint32_t kCreateVideoEncoder = 0x0E;
constexpr std::uint32_t kCreateAudioEncoder = 0x0F;
constexpr std::uint32_t kStepStopPlaying = 0x06;
constexpr std::uint32_t kAddDemux = 0x01;
constexpr std::uint32_t kAddTimeShift = 0x02;
constexpr std::uint32_t kAddMux = 0x03;
constexpr std::uint32_t kAddAudioDecoder = 0x05;
constexpr std::uint32_t kAddVideoDecoder = 0x06;
constexpr std::uint32_t kAddOverlayMixer = 0x07;
constexpr std::uint32_t kAddCapture = 0x0B;  // the card's and the sound card's
constexpr std::uint32_t kAddVideoEncoder = 0x0E;
constexpr std::uint32_t kAddAudioEncoder = 0x13;
constexpr std::uint32_t kPinDemuxInput = 0x01;
constexpr std::uint32_t kPinDemuxAudio = 0x02;
constexpr std::uint32_t kPinMuxSecondInput = 0x03;
constexpr std::uint32_t kPinDemuxVideo = 0x04;
constexpr std::uint32_t kPinMuxFirstInput = 0x05;
constexpr std::uint32_t kPinStreamIn = 0x09;
constexpr std::uint32_t kPinPush = 0x0C;
constexpr std::uint32_t kPinAudioDecoderIn = 0x0D;
constexpr std::uint32_t kPinAudioDecoderOut = 0x0E;
constexpr std::uint32_t kPinVideoDecoderIn = 0x10;
constexpr std::uint32_t kPinVideoDecoderOut = 0x11;
constexpr std::uint32_t kPinVideoWindow = 0x14;
constexpr std::uint32_t kPinCapture = 0x19;
constexpr std::uint32_t kPinVideoIn = 0x1E;
constexpr std::uint32_t kPinVideoOut = 0x1F;
constexpr std::uint32_t kPinMuxOutput = 0x20;
constexpr std::uint32_t kPinAudioOut = 0x25;
constexpr std::uint32_t kPinAudioCapture = 0x26;
constexpr std::uint32_t kPinAudioIn = 0x27;
constexpr std::uint32_t kConnectTimeShift = 0x03;
constexpr std::uint32_t kConnectAudioEncoder = 0x0C;
constexpr std::uint32_t kConnectMuxAudio = 0x0E;
constexpr std::uint32_t kConnectVideoEncoder = 0x0F;
constexpr std::uint32_t kConnectMuxVideo = 0x10;
constexpr std::uint32_t kConnectDemux = 0x11;
constexpr std::uint32_t kConnectAudioDecoder = 0x12;
constexpr std::uint32_t kConnectVideoDecoder = 0x13;
constexpr std::uint32_t kRenderAudio = 0x00;

// These names label the outside filters when they are added to the graph. The capture devices and
// the Overlay Mixer are added with a null name instead.
constexpr wchar_t kVideoEncoderName[] = L"Outside MPEG Video Encoder";
constexpr wchar_t kAudioEncoderName[] = L"Outside MPEG Audio Encoder";
constexpr wchar_t kMuxName[] = L"Outside Multiplexer";
constexpr wchar_t kDemuxName[] = L"Outside Demultiplexer";
constexpr wchar_t kTimeShiftName[] = L"Outside Time Shift";
constexpr wchar_t kVideoDecoderName[] = L"Outside Video Decoder";
constexpr wchar_t kAudioDecoderName[] = L"Outside Audio Decoder";

// The time-shift component's settings for the ring file.
constexpr LONG kTimeShiftBlockRate = 316800;
constexpr LONG kTimeShiftRingKiB = 5406720;
constexpr LONG kTimeShiftSegmentsWithExtra = 3;
constexpr LONG kTimeShiftSegments = 12;
constexpr DWORD kTimeShiftBlockBytes = 4224;
constexpr wchar_t kRingFileExtension[] = L".mpg";
// Counts the closing zero, so a path of at most 259 characters fits.
constexpr int kPathChars = 260;

constexpr LONG kTimeShiftVideoBitRate = 4000;
constexpr LONG kAudioBitRate = 224;
constexpr LONG kAudioBlockTime = 75;

// `text` into `target` of `capacity` wide characters, cut to fit.
void CopyWide(wchar_t* target, std::size_t capacity, const std::wstring& text) {
  // One place is kept for the closing zero, so a capacity of 4 turns "abcdef" into "abc". The
  // capacity must be at least 1, because 0 - 1 would wrap round to a huge length.
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::wmemcpy(target, text.data(), length);
  target[length] = L'\0';
}

}  // namespace

// Makes the filters and keeps them in members; adding them to the graph and connecting them is
// left to BuildAnalogTimeShift. The caller must set with_audio_ beforehand, since this method only
// ever clears it. The result is 1, or 0 after the teardown has already run.
int CGraphManager::CreateAnalogTimeShiftFilters() {
  auto fail = [this] {
    TeardownAnalogTimeShift();
    return 0;
  };
  // Without the sound card's capture or the audio encoder the time-shift is silent.
  if (!CreateAnalogCaptureGraph()) return fail();
  // From here on with_audio_ tells the later steps whether to touch the sound filters at all, so
  // it must drop to 0 before the first of them is used.
  if (!audio_capture_) with_audio_ = 0;
  // The picture cannot do without its encoder, so a failure here ends the build, while the audio
  // encoder's failure just below only clears with_audio_.
  if (FAILED(
          CreateComponent(CLSID_OutsideVideoEncoder, kCreateVideoEncoder, IID_IBaseFilter, video_encoder_.PutVoid()))) {
    return fail();
  }
  if (with_audio_ && FAILED(CreateComponent(CLSID_OutsideAudioEncoder, kCreateAudioEncoder, IID_IBaseFilter,
                                            audio_encoder_.PutVoid()))) {
    with_audio_ = 0;
  }
  // The chain stops at the first part that cannot be made. The audio decoder is required here even
  // for a silent graph, although BuildAnalogTimeShift adds it only when with_audio_ is still set.
  if (FAILED(CreateComponent(CLSID_OutsideDemultiplexer, kCreateDemux, IID_IBaseFilter, demux_.PutVoid())) ||
      FAILED(CreateComponent(CLSID_OutsideTimeShift, kCreateTimeShift, IID_IBaseFilter, time_shift_.PutVoid())) ||
      FAILED(CreateComponent(CLSID_OutsideMultiplexer, kCreateMuxOrDecoder, IID_IBaseFilter, mux_.PutVoid())) ||
      FAILED(
          CreateComponent(CLSID_OutsideVideoDecoder, kCreateMuxOrDecoder, IID_IBaseFilter, video_decoder_.PutVoid())) ||
      FAILED(
          CreateComponent(CLSID_OutsideAudioDecoder, kCreateMuxOrDecoder, IID_IBaseFilter, audio_decoder_.PutVoid()))) {
    return fail();
  }
  // Without the Overlay Mixer the decoder's output is rendered directly.
  no_overlay_ =
      FAILED(CreateComponent(CLSID_OverlayMixer, kCreateOverlayMixer, IID_IBaseFilter, overlay_mixer_.PutVoid())) ? 1
                                                                                                                  : 0;
  return 1;
}

// Builds the chain from its source to the screen: capture to video encoder to the multiplexer's
// input 1, sound capture to audio encoder to its input 2, then multiplexer to "Stream In", "Push"
// to the demultiplexer, and from there to the decoders. A failed picture step tears everything
// down and returns 0; a failed sound step only clears with_audio_, and the remaining sound steps
// are passed over.
int CGraphManager::BuildAnalogTimeShift(const char* path, int extra) {
  // When this graph already stands, the call succeeds without looking at `path` or `extra`, so a
  // new ring file needs a teardown first.
  if (graph_mode_ == GraphMode::kAnalogTimeShift) return 1;
  // Whatever shape exists goes first (the TV window comes here from the analog preview).
  TeardownCurrentShape();
  // Set afresh for each build, because the steps below only clear it and an earlier silent build
  // would otherwise keep the sound off.
  with_audio_ = 1;
  graph_mode_ = GraphMode::kAnalogTimeShift;
  // No teardown is needed on this exit, as CreateAnalogTimeShiftFilters runs it before it returns
  // 0.
  if (!CreateAnalogTimeShiftFilters()) return 0;
  auto fail = [this] {
    TeardownAnalogTimeShift();
    return 0;
  };

  // Pins can be connected only between filters of the same graph, so all filters are added before
  // the first connection. The sound filters are tested against with_audio_ first, because their
  // members may be empty in a silent graph.
  if (FAILED(AddToGraph(analog_capture_.Get(), nullptr, kAddCapture)) ||
      (with_audio_ && FAILED(AddToGraph(audio_capture_.Get(), nullptr, kAddCapture))) ||
      FAILED(AddToGraph(video_encoder_.Get(), kVideoEncoderName, kAddVideoEncoder)) ||
      (with_audio_ && FAILED(AddToGraph(audio_encoder_.Get(), kAudioEncoderName, kAddAudioEncoder))) ||
      FAILED(AddToGraph(mux_.Get(), kMuxName, kAddMux)) ||
      FAILED(AddToGraph(time_shift_.Get(), kTimeShiftName, kAddTimeShift)) ||
      FAILED(AddToGraph(demux_.Get(), kDemuxName, kAddDemux)) ||
      FAILED(AddToGraph(video_decoder_.Get(), kVideoDecoderName, kAddVideoDecoder)) ||
      (with_audio_ && FAILED(AddToGraph(audio_decoder_.Get(), kAudioDecoderName, kAddAudioDecoder)))) {
    return fail();
  }
  // A mixer that was made but cannot be added counts as absent. The member may still hold the
  // object then, so no_overlay_ has to be tested along with it.
  if (!no_overlay_ && FAILED(AddToGraph(overlay_mixer_.Get(), nullptr, kAddOverlayMixer))) no_overlay_ = 1;

  // The encoders and the multiplexer get their settings before any of their pins is connected.
  // Nothing is returned; missing time-shift control shows up at the end of the build, when
  // TimeShiftControlStop answers E_FAIL.
  ConfigureAnalogTimeShift(path, extra);

  ComPtr<IPin> capture;
  // The pin is taken by its position, counted from 1, not by a name as with the encoder's pins.
  if (FAILED(FindPinAt(analog_capture_.Get(), 1, kPinCapture, capture.Put()))) return fail();
  // A pin that refuses the format keeps its own.
  SetCaptureFormat(capture.Get(), kAnalogTimeShiftWidth, kAnalogTimeShiftHeight, MEDIASUBTYPE_RGB555);
  ComPtr<IPin> video_in;
  if (FAILED(FindPin(video_encoder_.Get(), L"Video In", kPinVideoIn, video_in.Put())) ||
      FAILED(ConnectPins(capture.Get(), video_in.Get(), kConnectVideoEncoder))) {
    return fail();
  }
  // A sound step that fails leaves the graph silent.
  if (with_audio_) {
    // The pins live only in this block; a connection, once made, is held by the filters and not by
    // these pointers.
    ComPtr<IPin> audio_capture;
    ComPtr<IPin> audio_in;
    if (FAILED(FindPin(audio_capture_.Get(), L"Capture", kPinAudioCapture, audio_capture.Put())) ||
        FAILED(FindPin(audio_encoder_.Get(), L"Audio In", kPinAudioIn, audio_in.Put())) ||
        FAILED(ConnectPins(audio_capture.Get(), audio_in.Get(), kConnectAudioEncoder))) {
      // The sound filters stay in the graph unconnected; clearing the flag makes the multiplexer
      // and decoder blocks below skip the sound.
      with_audio_ = 0;
    }
  }
  ComPtr<IPin> video_out;
  ComPtr<IPin> mux_video;
  // The video always takes the multiplexer's input 1 and the sound input 2, so a silent graph
  // simply leaves the second input unused.
  if (FAILED(FindPin(video_encoder_.Get(), L"Video Out", kPinVideoOut, video_out.Put())) ||
      FAILED(FindPinAt(mux_.Get(), 1, kPinMuxFirstInput, mux_video.Put(), FindInputPin)) ||
      FAILED(ConnectPins(video_out.Get(), mux_video.Get(), kConnectMuxVideo))) {
    return fail();
  }
  if (with_audio_) {
    ComPtr<IPin> audio_out;
    ComPtr<IPin> mux_audio;
    if (FAILED(FindPin(audio_encoder_.Get(), L"Audio Out", kPinAudioOut, audio_out.Put())) ||
        FAILED(FindPinAt(mux_.Get(), 2, kPinMuxSecondInput, mux_audio.Put(), FindInputPin)) ||
        FAILED(ConnectPins(audio_out.Get(), mux_audio.Get(), kConnectMuxAudio))) {
      with_audio_ = 0;
    }
  }
  ComPtr<IPin> mux_output;
  ComPtr<IPin> stream_in;
  ComPtr<IPin> push;
  ComPtr<IPin> demux_input;
  // Each call uses pins found by the ones before it, and the || chain ends at the first failure,
  // so no connection is tried with a pin that was not found. The order must be kept when a step is
  // added.
  if (FAILED(FindPinAt(mux_.Get(), 1, kPinMuxOutput, mux_output.Put(), FindOutputPin)) ||
      FAILED(FindPin(time_shift_.Get(), L"Stream In", kPinStreamIn, stream_in.Put())) ||
      FAILED(ConnectPins(mux_output.Get(), stream_in.Get(), kConnectTimeShift)) ||
      FAILED(FindPin(time_shift_.Get(), L"Push", kPinPush, push.Put())) ||
      FAILED(FindPinAt(demux_.Get(), 1, kPinDemuxInput, demux_input.Put(), FindInputPin)) ||
      FAILED(ConnectPins(push.Get(), demux_input.Get(), kConnectDemux))) {
    return fail();
  }
  if (with_audio_) {
    ComPtr<IPin> demux_audio;
    ComPtr<IPin> decoder_in;
    ComPtr<IPin> decoder_out;
    // A failure this late silences only the playing side: the sound encoder stays connected to the
    // multiplexer, so the links made above are not undone.
    if (FAILED(FindPin(demux_.Get(), L"Audio", kPinDemuxAudio, demux_audio.Put())) ||
        FAILED(FindPin(audio_decoder_.Get(), L"XForm In", kPinAudioDecoderIn, decoder_in.Put())) ||
        FAILED(ConnectPins(demux_audio.Get(), decoder_in.Get(), kConnectAudioDecoder)) ||
        FAILED(FindPin(audio_decoder_.Get(), L"XFrom Out", kPinAudioDecoderOut, decoder_out.Put())) ||
        FAILED(RenderPin(decoder_out.Get(), kRenderAudio, false))) {
      with_audio_ = 0;
    }
  }
  ComPtr<IPin> demux_video;
  ComPtr<IPin> decoder_in;
  ComPtr<IPin> decoder_out;
  // The decoder's output pin is only looked up here; ConnectOverlay below takes it on to the
  // screen.
  if (FAILED(FindPin(demux_.Get(), L"Video", kPinDemuxVideo, demux_video.Put())) ||
      FAILED(FindPin(video_decoder_.Get(), L"Video Input", kPinVideoDecoderIn, decoder_in.Put())) ||
      FAILED(ConnectPins(demux_video.Get(), decoder_in.Get(), kConnectVideoDecoder)) ||
      FAILED(FindPin(video_decoder_.Get(), L"Video Output", kPinVideoDecoderOut, decoder_out.Put()))) {
    return fail();
  }
  // Only a failure that ConnectOverlay marks as fatal ends the build; its return value is not
  // used.
  bool fatal = false;
  ConnectOverlay(decoder_out.Get(), OverlayUse::kAnalogTimeShift, &fatal);
  if (fatal) return fail();

  // The graph's video window is required. The pointer is emptied before the teardown so that no
  // half-made window is left behind.
  if (StepFails(GraphStage::kPin, kPinVideoWindow, graph_.As(&video_window_), kNoVideoWindow)) {
    video_window_.Reset();
    return fail();
  }
  ListenForEvents();
  // The component starts live: its output follows the input.
  HRESULT stopped = TimeShiftControlStop();
  // A refused step is turned into E_FAIL, so it takes the same way out as a refusal by the
  // component itself.
  if (Refused(GraphStage::kBuildStep, kStepStopPlaying)) stopped = E_FAIL;
  // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE also ends the
  // build.
  if (stopped != S_OK) {
    ShowCode(GraphStage::kBuildStep, kStepStopPlaying,
             {"The time-shift component does not start at the live picture.", GraphRemedy::kRecordingComponents});
    return fail();
  }
  return 1;
}

// The components' settings for time-shift, then the time-shift component's ring file in
// the folder of `path`. A component that is not there is passed over; one whose setting
// interface cannot be queried ends the configuration.
void CGraphManager::ConfigureAnalogTimeShift(const char* path, int extra) {
  // Each setting is a pair of number and value. Leaving here skips everything that follows, the
  // ring file included.
  if (audio_encoder_ && !ApplySettings<IAudioEncoderSettings>(
                            audio_encoder_.Get(), {{259, 0}, {258, kAudioBitRate}, {260, kAudioBlockTime}, {261, 0}})) {
    return;
  }
  if (video_encoder_) {
    // The standards of 60 fields a second (PAL N counted with them here), and the rest.
    const int standard = GetVideoStandard();
    // Two settings hang on this value: standard 2 gives 2 for setting 7 and 4 for setting 5, while
    // a standard outside 1, 2 and 7 gives 1 and 3.
    const LONG group = standard == 1 || standard == 2 || standard == 7 ? 2 : 1;
    if (!ApplySettings<IVideoEncoderSettings>(video_encoder_.Get(), {{6, 2},
                                                                     {7, group},
                                                                     {5, group + 2},
                                                                     {9, kTimeShiftVideoBitRate},
                                                                     {8, 1},
                                                                     {10, 1},
                                                                     {11, 15},
                                                                     {12, 3},
                                                                     {13, 4},
                                                                     {14, 4}})) {
      return;
    }
  }
  if (mux_ && !ApplySettings<IMultiplexerSettings>(mux_.Get(), {{515, 1}})) return;

  time_shift_control_.Reset();
  if (!time_shift_ || FAILED(time_shift_.As(&time_shift_control_))) {
    // Left empty, the control makes every TimeShiftControl call answer E_FAIL, and so
    // BuildAnalogTimeShift fails at its last step.
    time_shift_control_.Reset();
    return;
  }
  TimeShiftSettings settings{};
  // The present settings are read first, because SetSettings hands back the whole structure;
  // values[1], which is not assigned below, goes back as it was read.
  time_shift_control_->GetSettings(&settings);
  // The folder is the path's drive and directory, the file its base name with ".mpg".
  wchar_t wide[kPathChars] = {};
  // A null path, or one that cannot be converted or is too long for the buffer, becomes an empty
  // string. The folder is then empty and the file name is just ".mpg".
  if (path != nullptr && MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, kPathChars) == 0) wide[0] = L'\0';
  const std::wstring full(wide);
  std::size_t folder_end = full.find_last_of(L"\\/");
  if (folder_end != std::wstring::npos) {
    // The separator stays with the folder: "D:\TV\show.ts" has its last one at index 5, so
    // folder_end is 6, the folder "D:\TV\" and the base "show.ts".
    ++folder_end;
  } else {
    // Without a separator a drive prefix still counts as the folder: "C:show.ts" splits into "C:"
    // and "show.ts", and plain "show.ts" has an empty folder.
    folder_end = full.size() >= 2 && full[1] == L':' ? 2 : 0;
  }
  std::wstring base = full.substr(folder_end);
  // The dot is looked for in the base name alone, so dots in folder names do no harm. Only the
  // last extension goes: "news.2.ts" becomes "news.2.mpg".
  if (const std::size_t dot = base.find_last_of(L'.'); dot != std::wstring::npos) base.erase(dot);
  CopyWide(settings.folder, std::size(settings.folder), full.substr(0, folder_end));
  CopyWide(settings.file_name, std::size(settings.file_name), base + kRingFileExtension);
  settings.values[0] = kTimeShiftBlockRate;
  settings.values[2] = kTimeShiftRingKiB;
  // Any nonzero `extra` selects 3 here, and zero selects 12.
  settings.values[3] = extra != 0 ? kTimeShiftSegmentsWithExtra : kTimeShiftSegments;
  time_shift_control_->SetBlockSize(kTimeShiftBlockBytes);
  time_shift_control_->SetSettings(&settings);
}

}  // namespace zun::tvcore
