// The analog recording graph: the card's capture filter through a Smart Tee, whose preview
// is shown on screen and whose capture goes through the outside MPEG video encoder and
// multiplexer into the outside file writer, with the sound card's capture through the
// outside MPEG audio encoder (or, for audio-only recordings, the MP3 encoder straight into
// the file writer).
#include "av/video_interfaces.h"
#include "com/ptr.h"
#include "graph_internal.h"
#include "media/guids.h"
#include "media/outside_components.h"
#include "media/smart_tee.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"
#include "tvcore/settings.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

// Items of the recording graph's codes.
constexpr std::uint32_t kCreateMux = 0x05;
constexpr std::uint32_t kCreateFileWriter = 0x06;
constexpr std::uint32_t kCreateSmartTee = 0x0D;
constexpr std::uint32_t kCreateVideoEncoder = 0x0E;
constexpr std::uint32_t kCreateAudioEncoder = 0x0F;
constexpr std::uint32_t kCreateMp3Encoder = 0x10;
constexpr std::uint32_t kStepCreateRecord = 0x04;
constexpr std::uint32_t kStepRgb555 = 0x05;
constexpr std::uint32_t kAddMux = 0x03;
constexpr std::uint32_t kAddFileWriter = 0x04;
constexpr std::uint32_t kAddAnalogCapture = 0x0B;
constexpr std::uint32_t kAddSmartTee = 0x0D;
constexpr std::uint32_t kAddVideoEncoder = 0x0E;
constexpr std::uint32_t kAddAudioCapture = 0x0F;
constexpr std::uint32_t kAddAudioEncoder = 0x10;
constexpr std::uint32_t kAddMp3Encoder = 0x11;
constexpr std::uint32_t kPinFileWriterInput = 0x07;
constexpr std::uint32_t kPinVideoWindow = 0x14;
constexpr std::uint32_t kPinCapture = 0x19;
constexpr std::uint32_t kPinTeeInput = 0x1B;
constexpr std::uint32_t kPinTeePreview = 0x1C;
constexpr std::uint32_t kPinTeeCapture = 0x1D;
constexpr std::uint32_t kPinVideoIn = 0x1E;
constexpr std::uint32_t kPinVideoOut = 0x1F;
constexpr std::uint32_t kPinAudioCapture = 0x21;
constexpr std::uint32_t kPinMp3In = 0x22;
constexpr std::uint32_t kPinAudioIn = 0x23;
constexpr std::uint32_t kPinMp3Out = 0x24;
constexpr std::uint32_t kPinAudioOut = 0x25;
constexpr std::uint32_t kConnectFileWriter = 0x02;
constexpr std::uint32_t kConnectTee = 0x0A;
constexpr std::uint32_t kConnectVideoEncoder = 0x0B;
constexpr std::uint32_t kConnectAudioEncoder = 0x0C;
constexpr std::uint32_t kConnectMp3Writer = 0x0D;
constexpr std::uint32_t kConnectMuxAudio = 0x0E;
constexpr std::uint32_t kConnectMuxVideo = 0x10;
constexpr std::uint32_t kRenderPreview = 0x05;

constexpr wchar_t kVideoEncoderName[] = L"Outside MPEG Video Encoder";
constexpr wchar_t kAudioEncoderName[] = L"Outside MPEG Audio Encoder";
constexpr wchar_t kMuxName[] = L"Outside Multiplexer";
constexpr wchar_t kFileWriterName[] = L"Outside File Writer";

constexpr LONG kAudioSampleRate = 44100;
constexpr LONG kAudioBitRate = 224;
constexpr LONG kMuxPackBytes = 2048;

}  // namespace

int CGraphManager::CreateAnalogRecordFilters() {
  auto fail = [this] {
    TeardownAnalogRecord();
    return 0;
  };
  // Without the sound card's capture the recording has no sound.
  if (!CreateAnalogCaptureGraph()) return fail();
  if (FAILED(CreateComponent(CLSID_SmartTee, kCreateSmartTee, IID_IBaseFilter, smart_tee_.PutVoid())) ||
      FAILED(
          CreateComponent(CLSID_OutsideVideoEncoder, kCreateVideoEncoder, IID_IBaseFilter, video_encoder_.PutVoid()))) {
    return fail();
  }
  CreateComponent(CLSID_OutsideAudioEncoder, kCreateAudioEncoder, IID_IBaseFilter, audio_encoder_.PutVoid());
  if (FAILED(CreateComponent(CLSID_OutsideMultiplexer, kCreateMux, IID_IBaseFilter, mux_.PutVoid())) ||
      FAILED(CreateComponent(CLSID_OutsideFileWriter, kCreateFileWriter, IID_IBaseFilter, file_sink_.PutVoid())) ||
      FAILED(CreateComponent(CLSID_OutsideMp3Encoder, kCreateMp3Encoder, IID_IBaseFilter, mp3_encoder_.PutVoid()))) {
    return fail();
  }
  // The preview goes through the preview transform and the Overlay Mixer only when both
  // exist; no message otherwise.
  if (FAILED(CoCreateInstance(CLSID_OutsidePreviewTransform, nullptr, kInProcess, IID_IBaseFilter,
                              preview_transform_.PutVoid())) ||
      FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, kInProcess, IID_IBaseFilter, overlay_mixer_.PutVoid()))) {
    with_preview_chain_ = 0;
  }
  return 1;
}

int CGraphManager::BuildAnalogRecord(const AnalogRecordingParams& params) {
  if (graph_mode_ == GraphMode::kAnalogRecording) return 1;
  // Whatever shape exists goes first (the TV window comes here from the analog preview).
  TeardownCurrentShape();
  graph_mode_ = GraphMode::kAnalogRecording;
  auto fail = [this] {
    TeardownAnalogRecord();
    return 0;
  };
  if (!CreateAnalogRecordFilters()) {
    ShowCode(GraphStage::kBuildStep, kStepCreateRecord,
             {"The recording of the analog input cannot be set up.", GraphRemedy::kRecordingComponents});
    return fail();
  }
  if (FAILED(AddToGraph(analog_capture_.Get(), nullptr, kAddAnalogCapture)) ||
      FAILED(AddToGraph(smart_tee_.Get(), nullptr, kAddSmartTee))) {
    return fail();
  }
  if (with_preview_chain_ && (FAILED(graph_->AddFilter(preview_transform_.Get(), nullptr)) ||
                              FAILED(graph_->AddFilter(overlay_mixer_.Get(), nullptr)))) {
    with_preview_chain_ = 0;
  }

  ComPtr<IPin> capture;
  if (FAILED(FindPinAt(analog_capture_.Get(), 1, kPinCapture, capture.Put()))) return fail();
  // A pin that refuses the format keeps its own.
  SetCaptureFormat(capture.Get(), params.width, params.height, MEDIASUBTYPE_YUY2);
  ComPtr<IPin> tee_input;
  if (FAILED(FindPin(smart_tee_.Get(), L"Input", kPinTeeInput, tee_input.Put())) ||
      FAILED(ConnectPins(capture.Get(), tee_input.Get(), kConnectTee))) {
    return fail();
  }
  ComPtr<IPin> preview;
  if (FAILED(FindPin(smart_tee_.Get(), L"Preview", kPinTeePreview, preview.Put()))) return fail();
  bool fatal = false;
  RenderRecordPreview(preview.Get(), params, &fatal);
  if (fatal) return fail();

  if (FAILED(AddToGraph(video_encoder_.Get(), kVideoEncoderName, kAddVideoEncoder)) ||
      FAILED(AddToGraph(mux_.Get(), kMuxName, kAddMux)) ||
      FAILED(AddToGraph(file_sink_.Get(), kFileWriterName, kAddFileWriter))) {
    return fail();
  }
  // The sound branch goes on without what cannot be added.
  if (audio_capture_ && FAILED(AddToGraph(audio_capture_.Get(), nullptr, kAddAudioCapture))) audio_capture_.Reset();
  if (audio_encoder_ && FAILED(AddToGraph(audio_encoder_.Get(), kAudioEncoderName, kAddAudioEncoder))) {
    audio_encoder_.Reset();
  }
  if (FAILED(AddToGraph(mp3_encoder_.Get(), nullptr, kAddMp3Encoder))) mp3_encoder_.Reset();

  const int rec_type = TvSettings().RecType();
  ComPtr<IPin> tee_capture;
  ComPtr<IPin> video_in;
  if (FAILED(FindPin(smart_tee_.Get(), L"Capture", kPinTeeCapture, tee_capture.Put())) ||
      FAILED(FindPin(video_encoder_.Get(), L"Video In", kPinVideoIn, video_in.Put()))) {
    return fail();
  }
  if (rec_type != kRecTypeMp3 && FAILED(ConnectPins(tee_capture.Get(), video_in.Get(), kConnectVideoEncoder))) {
    return fail();
  }
  ConfigureRecordVideoEncoder(params.bitRate);

  ComPtr<IPin> video_out;
  if (FAILED(FindPin(video_encoder_.Get(), L"Video Out", kPinVideoOut, video_out.Put()))) return fail();
  ComPtr<IPin> mux_first;
  FindPinByIndex(mux_.Get(), 1, mux_first.Put());
  if (rec_type != kRecTypeMp3 && FAILED(ConnectPins(video_out.Get(), mux_first.Get(), kConnectMuxVideo))) {
    return fail();
  }
  // A multiplexer with one input takes the sound on it too.
  ComPtr<IPin> mux_audio;
  FindPinByIndex(mux_.Get(), 2, mux_audio.Put());
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (mux_audio && SUCCEEDED(mux_audio->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
    mux_audio = mux_first;
  }

  ConnectRecordAudio(mux_audio.Get(), rec_type, &fatal);
  if (fatal) return fail();

  if (StepFails(GraphStage::kPin, kPinVideoWindow, graph_.As(&video_window_), kNoVideoWindow)) {
    video_window_.Reset();
    return fail();
  }
  ListenForEvents();
  return 1;
}

// The Smart Tee's preview on screen: through the preview transform and the Overlay Mixer
// when both are there, else rendered by the capture graph builder, and when that fails too
// with the capture pin switched to RGB555. `fatal` is set when nothing shows it.
void CGraphManager::RenderRecordPreview(IPin* preview, const AnalogRecordingParams& params, bool* fatal) {
  *fatal = false;
  auto render = [this](IPin* pin) { return capture_builder_->RenderStream(nullptr, nullptr, pin, nullptr, nullptr); };
  bool shown = false;
  if (with_preview_chain_) {
    ComPtr<IPin> transform_in;
    ComPtr<IPin> transform_out;
    ComPtr<IPin> mixer_in;
    ComPtr<IPin> mixer_out;
    shown = SUCCEEDED(FindPinByName(preview_transform_.Get(), L"XForm In", transform_in.Put())) &&
            SUCCEEDED(graph_->Connect(preview, transform_in.Get())) &&
            SUCCEEDED(FindPinByName(preview_transform_.Get(), L"XForm Out", transform_out.Put())) &&
            SUCCEEDED(FindPinByName(overlay_mixer_.Get(), L"Input0", mixer_in.Put())) &&
            SUCCEEDED(graph_->Connect(transform_out.Get(), mixer_in.Get())) &&
            SUCCEEDED(FindPinByName(overlay_mixer_.Get(), L"Output", mixer_out.Put())) &&
            SUCCEEDED(render(mixer_out.Get()));
    if (!shown) {
      // What the abandoned chain joined is taken apart, so the preview pin is free again.
      graph_->RemoveFilter(preview_transform_.Get());
      graph_->RemoveFilter(overlay_mixer_.Get());
    }
  }
  if (shown) return;
  HRESULT rendered = E_FAIL;
  if (!Refused(GraphStage::kRender, kRenderPreview)) rendered = render(preview);
  if (SUCCEEDED(rendered)) return;

  // The renderers may take the capture in RGB555 where they do not take YUY2.
  ComPtr<IPin> capture;
  HRESULT switched = FindPinByIndex(analog_capture_.Get(), 1, capture.Put());
  if (SUCCEEDED(switched) && !Refused(GraphStage::kBuildStep, kStepRgb555)) {
    switched = SetCaptureFormat(capture.Get(), params.width, params.height, MEDIASUBTYPE_RGB555);
  } else {
    switched = E_FAIL;
  }
  if (FAILED(switched)) {
    ShowCode(GraphStage::kBuildStep, kStepRgb555,
             {"The picture of the analog input cannot be shown while it is recorded.", GraphRemedy::kCheckCard});
    *fatal = true;
    return;
  }
  if (FAILED(RenderPin(preview, kRenderPreview, true))) *fatal = true;
}

// The sound: the sound card's capture into the audio encoder (or the MP3 encoder), and
// from there into the multiplexer's audio pin (or the file writer); then the multiplexer's
// output into the file writer. A missing sound pin or a refused sound connection only
// drops the sound; `fatal` is set when the file writer cannot be fed.
void CGraphManager::ConnectRecordAudio(IPin* mux_audio, int rec_type, bool* fatal) {
  *fatal = false;
  const bool mp3 = rec_type == kRecTypeMp3;
  IBaseFilter* encoder = mp3 ? mp3_encoder_.Get() : audio_encoder_.Get();
  ComPtr<IPin> audio_output;
  if (audio_capture_ && encoder != nullptr) {
    ComPtr<IPin> capture_out;
    ComPtr<IPin> encoder_in;
    // The sound card's capture output (its input lines come first in its pin list).
    const bool connected =
        SUCCEEDED(FindPinAt(audio_capture_.Get(), 1, kPinAudioCapture, capture_out.Put(), FindOutputPin)) &&
        SUCCEEDED(FindPin(encoder, mp3 ? L"XForm In" : L"Audio In", mp3 ? kPinMp3In : kPinAudioIn, encoder_in.Put())) &&
        SUCCEEDED(ConnectPins(capture_out.Get(), encoder_in.Get(), kConnectAudioEncoder));
    ConfigureRecordAudioEncoder();
    if (connected) {
      if (FAILED(FindPin(encoder, mp3 ? L"XForm Out" : L"Audio Out", mp3 ? kPinMp3Out : kPinAudioOut,
                         audio_output.Put()))) {
        audio_output.Reset();
      }
    }
  }

  ComPtr<IPin> mux_output;
  FindOutputPin(mux_.Get(), 1, mux_output.Put());
  ComPtr<IPin> writer_input;
  if (mp3) {
    *fatal = FAILED(FindPin(file_sink_.Get(), L"Input", kPinFileWriterInput, writer_input.Put())) ||
             FAILED(ConnectPins(audio_output.Get(), writer_input.Get(), kConnectMp3Writer));
    return;
  }
  if (rec_type == kRecTypeVideoAndAudio) {
    if (audio_output) ConnectPins(audio_output.Get(), mux_audio, kConnectMuxAudio);
    ConfigureRecordMux();
  }
  *fatal = FAILED(FindPin(file_sink_.Get(), L"Input", kPinFileWriterInput, writer_input.Put())) ||
           FAILED(ConnectPins(mux_output.Get(), writer_input.Get(), kConnectFileWriter));
}

// ---- the components' settings for recording ---------------------------------------------

void CGraphManager::ConfigureRecordVideoEncoder(int bit_rate) {
  if (!video_encoder_) return;
  // The standards of 60 fields a second, those of 50, and the rest.
  const int standard = GetVideoStandard();
  LONG group = 3;
  LONG frame = 3;
  if (standard >= 1 && standard <= 3) {
    group = 2;
    frame = 4;
  } else if (standard >= 4 && standard <= 7) {
    group = 1;
    frame = 3;
  }
  ApplySettings<IVideoEncoderSettings>(
      video_encoder_.Get(),
      {{5, frame}, {7, group}, {6, 2}, {8, 1}, {9, bit_rate}, {11, 15}, {12, 3}, {13, 4}, {14, 4}});
}

void CGraphManager::ConfigureRecordAudioEncoder() {
  if (!audio_encoder_) return;
  ApplySettings<IAudioEncoderSettings>(audio_encoder_.Get(), {{261, kAudioSampleRate}, {259, 0}, {258, kAudioBitRate}});
}

void CGraphManager::ConfigureRecordMux() {
  if (!mux_) return;
  ApplySettings<IMultiplexerSettings>(mux_.Get(), {{515, 1}, {517, 0}, {513, kMuxPackBytes}, {516, 1}, {514, 1}});
}

}  // namespace zun::tvcore
