// The analog preview graph and the analog controls: the card's capture filter's preview
// pin on the suite's video renderer (or on the renderer the capture graph builder picks),
// the crossbar's input, the video standard and the picture properties.
#include <cstring>

#include "com/ptr.h"
#include "graph_internal.h"
#include "media/format.h"
#include "media/guids.h"
#include "media/media_type.h"
#include "renderer/renderer_interfaces.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"
#include "tvcore/sound_mapper.h"
#include "win/bitmap.h"
#include "win/clock.h"
#include "win/codepage.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

constexpr char kAnalogCaptureName[] = "Quillorex Capture";
constexpr char kCrossbarName[] = "Quillorex Analog Crossbar";
// Routing is by crossbar pin number: S-Video is Route(0, 0) and composite is Route(0, 1).
constexpr LONG kCrossbarVideoOutput = 0;
constexpr LONG kCrossbarSVideoInput = 0;
constexpr LONG kCrossbarCompositeInput = 1;
// Sound-card names are compared whole; the Sound Mapper keeps at most this many bytes.
constexpr int kSoundCardNameBytes = kSoundMapperNameBytes;
constexpr DWORD kStandardSettleMs = 20;
// The code is stored low byte first: 0x59, 0x55, 0x59, 0x32 read as Y, U, Y, 2.
constexpr DWORD kFourccYuy2 = 0x32595559;  // "YUY2"
constexpr WORD kSixteenBits = 16;          // YUY2 and RGB555
// Counted from 1 over all the capture filter's pins, inputs included. The recording graph takes
// position 1 of the same filter instead.
constexpr int kPreviewPinPosition = 2;

// Items of the analog preview's codes.
constexpr std::uint32_t kCreateRenderer = 0x0A;
// An item number has meaning only together with its stage, so numbers repeat: 0x0B is the capture
// filter when filters are added, and the video encoder when the recording graph connects pins.
constexpr std::uint32_t kStepCreatePreview = 0x03;
constexpr std::uint32_t kAddAnalogCapture = 0x0B;
constexpr std::uint32_t kAddRenderer = 0x0C;
constexpr std::uint32_t kPinPreview = 0x19;
constexpr std::uint32_t kPinRenderer = 0x1A;
constexpr std::uint32_t kPinVideoWindow = 0x14;
constexpr std::uint32_t kRenderPreview = 0x04;
constexpr std::uint32_t kQueryRenderer = 0x00;
constexpr std::uint32_t kQueryProcAmp = 0x02;

const GraphFailure kRendererUncontrolled{
    "The video renderer (Renderer) does not answer its controls: the picture is shown without de-interlacing.",
    GraphRemedy::kReinstall};
const GraphFailure kNoPictureControls{
    "The card's analog capture device does not answer its picture controls (brightness, contrast, hue, saturation).",
    GraphRemedy::kCheckCard};

// The position in this table, counted from 1, is the standard's index for callers, so the order
// must stay. The recording graph picks its video encoder settings by it: 1 to 3, 4 to 7, and the
// rest.
constexpr LONG kStandards[] = {
    AnalogVideo_NTSC_M, AnalogVideo_NTSC_M_J, AnalogVideo_PAL_M,   AnalogVideo_PAL_B,   AnalogVideo_PAL_I,
    AnalogVideo_PAL_D,  AnalogVideo_PAL_N,    AnalogVideo_SECAM_D, AnalogVideo_SECAM_B,
};

}  // namespace

// Takes the pin's current format, overwrites the picture size, pixel layout and subtype, and hands
// it back, so fields such as the frame duration stay as the pin reported them. Any subtype other
// than YUY2 is described as uncompressed 16-bit RGB. The caller decides whether a failure matters.
HRESULT SetCaptureFormat(IPin* pin, LONG width, LONG height, const GUID& subtype) {
  ComPtr<IAMStreamConfig> config;
  HRESULT result = pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  if (FAILED(result)) return result;
  AM_MEDIA_TYPE* type = nullptr;
  result = config->GetFormat(&type);
  // A success without a format becomes E_FAIL, so the caller can't take it for a format that was
  // set.
  if (FAILED(result) || type == nullptr) return FAILED(result) ? result : E_FAIL;
  // This result stands when the format block is not a VIDEOINFOHEADER and nothing is sent to the
  // pin.
  result = VFW_E_INVALIDMEDIATYPE;
  // The type, the length and the pointer are all checked before the cast, because the block is
  // written through it.
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER) && type->pbFormat != nullptr) {
    auto* video = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    const bool yuy2 = subtype == MEDIASUBTYPE_YUY2;
    video->bmiHeader.biWidth = width;
    video->bmiHeader.biHeight = height;
    video->bmiHeader.biBitCount = kSixteenBits;
    video->bmiHeader.biCompression = yuy2 ? kFourccYuy2 : BI_RGB;
    // Two bytes a pixel: 720 x 576 x 16 / 8 gives 829440 bytes. The sample size below must agree
    // with it.
    video->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * kSixteenBits / 8);
    type->subtype = subtype;
    type->lSampleSize = video->bmiHeader.biSizeImage;
    result = config->SetFormat(type);
  }
  // GetFormat allocated the media type for the caller, so it is freed here whether or not
  // SetFormat ran.
  DeleteMediaType(type);
  return result;
}

// Index 1 gives NTSC_M and 9 gives SECAM_B. Anything outside 1 to 9, such as 0, falls back to
// PAL_B.
LONG AnalogStandardOfIndex(int index) {
  if (index < 1 || index > static_cast<int>(std::size(kStandards))) return AnalogVideo_PAL_B;
  return kStandards[index - 1];
}

int IndexOfAnalogStandard(LONG standard) {
  for (int index = 1; index <= static_cast<int>(std::size(kStandards)); ++index) {
    if (kStandards[index - 1] == standard) return index;
  }
  // A standard missing from the table is returned as its raw value unless that could be mistaken
  // for an index. NTSC_433 has the value 4, which would read as PAL_B, so it gives 0; PAL_H, 0x80,
  // comes back as 128.
  if (standard >= 0 && standard <= static_cast<LONG>(std::size(kStandards))) return 0;
  return static_cast<int>(standard);
}

// ---- device lookups -------------------------------------------------------------------

bool CGraphManager::FindAnalogCaptureFilter() {
  analog_capture_.Reset();
  return BindDeviceByName(CLSID_VideoInputDeviceCategory, NamePrefix(kAnalogCaptureName), IID_IBaseFilter,
                          analog_capture_.PutVoid());
}

bool CGraphManager::FindCrossbar() {
  crossbar_.Reset();
  return BindDeviceByName(AM_KSCATEGORY_CROSSBAR, NamePrefix(kCrossbarName), IID_IAMCrossbar, crossbar_.PutVoid());
}

// The start the recording and time-shift graphs share: the graph, the capture graph
// builder working on it, the card's capture filter, and the sound card's capture when
// there is one (a missing one is shown and leaves `audioCapture` empty). False when one of
// the first three fails; its box is shown.
bool CGraphManager::CreateAnalogCaptureGraph() {
  if (FAILED(CreateComponent(CLSID_FilterGraph, kCreateGraph, IID_IGraphBuilder, graph_.PutVoid())) ||
      FAILED(CreateComponent(CLSID_CaptureGraphBuilder2, kCreateBuilder, IID_ICaptureGraphBuilder2,
                             capture_builder_.PutVoid()))) {
    return false;
  }
  HRESULT result = E_FAIL;
  // The builder must get this graph before it renders anything; without one it would create a
  // graph of its own.
  if (!Refused(GraphStage::kBuildStep, kStepSetFiltergraph)) result = capture_builder_->SetFiltergraph(graph_.Get());
  if (FAILED(result)) {
    ShowCode(GraphStage::kBuildStep, kStepSetFiltergraph, kBuilderRefusesGraph);
    return false;
  }
  if (Refused(GraphStage::kCreate, kCreateAnalogCapture) || !FindAnalogCaptureFilter()) {
    analog_capture_.Reset();
    ShowCode(GraphStage::kCreate, kCreateAnalogCapture, kNoAnalogCapture);
    return false;
  }
  // Unlike the steps above, a failure here does not end the build: the empty pointer tells the
  // recording graph to leave out the sound card's capture.
  if (Refused(GraphStage::kCreate, kCreateAudioCapture) || !FindAudioCaptureFilter(audio_capture_.Put())) {
    audio_capture_.Reset();
    ShowCode(GraphStage::kCreate, kCreateAudioCapture, kNoSoundCapture);
  }
  return true;
}

// Searches twice: first for the card name already held, then for the Sound Mapper's playback
// device. The second name replaces the first even when no capture device matches it.
bool CGraphManager::FindAudioCaptureFilter(IBaseFilter** filter) {
  auto named = [](const std::string& wanted) {
    // The wanted name is captured by value, so each matcher keeps its own copy, independent of
    // later changes to sound_card_name_.
    return [wanted](const wchar_t* name) {
      char ansi[kSoundCardNameBytes] = {};
      // The buffer starts zeroed and its last byte is withheld from the conversion, so the
      // comparison always meets a terminator.
      WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, kSoundCardNameBytes - 1, nullptr, nullptr);
      return wanted == ansi;
    };
  };
  if (BindDeviceByName(CLSID_AudioInputDeviceCategory, named(sound_card_name_), IID_IBaseFilter,
                       reinterpret_cast<void**>(filter))) {
    return true;
  }
  // The preferred playback device becomes the card the TV program uses.
  sound_card_name_ = ReadSoundMapperPlayback();
  return BindDeviceByName(CLSID_AudioInputDeviceCategory, named(sound_card_name_), IID_IBaseFilter,
                          reinterpret_cast<void**>(filter));
}

// ---- the analog preview graph ---------------------------------------------------------

bool CGraphManager::StepFails(GraphStage stage, std::uint32_t item, HRESULT result, const GraphFailure& failure) {
  // The caller has already run the step by the time Refused is asked, so a step that succeeded can
  // still count as failed. Callers therefore reset whatever pointer the step filled.
  if (SUCCEEDED(result) && !Refused(stage, item)) return false;
  ShowCode(stage, item, failure);
  return true;
}

// The lookup decides what n counts: all pins, or only outputs when the recording graph passes
// FindOutputPin. On failure the code is shown and the caller gets a null pin.
HRESULT CGraphManager::FindPinAt(IBaseFilter* filter, int n, std::uint32_t item, IPin** pin,
                                 HRESULT (*lookup)(IBaseFilter*, int, IPin**)) {
  HRESULT result = E_FAIL;
  *pin = nullptr;
  if (!Refused(GraphStage::kPin, item)) result = lookup(filter, n, pin);
  if (FAILED(result)) {
    // A lookup that fails yet leaves a pin behind would leak its reference, so it is released
    // before the pointer is cleared.
    if (*pin != nullptr) (*pin)->Release();
    *pin = nullptr;
    ShowCode(GraphStage::kPin, item, PinFailure(filter, nullptr));
  }
  return result;
}

// Returns 1 with the graph, the capture filter and the builder in place. A missing renderer is not
// a failure; it only sets no_overlay_.
int CGraphManager::CreateAnalogPreviewFilters() {
  // The caller tears down again when this returns 0, so TeardownAnalogPreview has to bear being
  // run twice in a row.
  auto fail = [this] {
    TeardownAnalogPreview();
    return 0;
  };
  if (FAILED(CreateComponent(CLSID_FilterGraph, kCreateGraph, IID_IGraphBuilder, graph_.PutVoid()))) return fail();
  if (Refused(GraphStage::kCreate, kCreateAnalogCapture) || !FindAnalogCaptureFilter()) {
    analog_capture_.Reset();
    ShowCode(GraphStage::kCreate, kCreateAnalogCapture, kNoAnalogCapture);
    return fail();
  }
  if (FAILED(CreateComponent(CLSID_CaptureGraphBuilder2, kCreateBuilder, IID_ICaptureGraphBuilder2,
                             capture_builder_.PutVoid()))) {
    return fail();
  }
  // Without the suite's renderer the builder's own renderer shows the preview.
  no_overlay_ =
      FAILED(CreateComponent(CLSID_ZunVideoRenderer, kCreateRenderer, IID_IBaseFilter, renderer_.PutVoid())) ? 1 : 0;
  HRESULT result = E_FAIL;
  if (!Refused(GraphStage::kBuildStep, kStepSetFiltergraph)) result = capture_builder_->SetFiltergraph(graph_.Get());
  if (FAILED(result)) {
    ShowCode(GraphStage::kBuildStep, kStepSetFiltergraph, kBuilderRefusesGraph);
    return fail();
  }
  return 1;
}

// Creates the filters, adds them to the graph, sets the preview pin's format, then connects that
// pin to the suite's renderer or, failing that, lets the builder render it. Trouble with the
// renderer only leads to the second way; any other failed step tears the graph down and returns 0,
// except a refused format.
int CGraphManager::BuildAnalogPreview() {
  if (graph_mode_ == GraphMode::kAnalogPreview) return 1;
  // Runs while graph_mode_ still names the old shape; the new mode is set only afterwards.
  TeardownCurrentShape();
  graph_mode_ = GraphMode::kAnalogPreview;
  auto fail = [this] {
    TeardownAnalogPreview();
    return 0;
  };
  if (!CreateAnalogPreviewFilters()) {
    ShowCode(GraphStage::kBuildStep, kStepCreatePreview,
             {"The picture of the analog input cannot be shown.", GraphRemedy::kCheckCard});
    return fail();
  }
  if (FAILED(AddToGraph(analog_capture_.Get(), nullptr, kAddAnalogCapture))) return fail();
  // For a renderer already in the graph: it is removed, so the preview pin is free, and
  // no_overlay_ then sends the build to RenderPin below. A renderer that could not be added needs
  // no removal and is just reset.
  auto drop_renderer = [this] {
    graph_->RemoveFilter(renderer_.Get());
    renderer_.Reset();
    no_overlay_ = 1;
  };
  if (!no_overlay_ && FAILED(AddToGraph(renderer_.Get(), nullptr, kAddRenderer))) {
    renderer_.Reset();
    no_overlay_ = 1;
  }

  ComPtr<IPin> preview;
  if (FAILED(FindPinAt(analog_capture_.Get(), kPreviewPinPosition, kPinPreview, preview.Put()))) return fail();
  // A pin that refuses the format keeps its own.
  SetCaptureFormat(preview.Get(), kAnalogPreviewWidth, kAnalogPreviewHeight, MEDIASUBTYPE_YUY2);

  if (!no_overlay_) {
    ComPtr<IPin> renderer_input;
    if (FAILED(FindPinAt(renderer_.Get(), 1, kPinRenderer, renderer_input.Put()))) {
      drop_renderer();
    } else {
      ComPtr<IZunRenderer> control;
      // Without its controls the renderer is still connected; only the de-interlacing mode is left
      // unset.
      if (StepFails(GraphStage::kQuery, kQueryRenderer, renderer_.As(&control), kRendererUncontrolled)) {
        control.Reset();
      } else {
        control->SetDeinterlaceMode(zun::renderer::kDeinterlaceFieldBob);
      }
      HRESULT connected = E_FAIL;
      if (!Refused(GraphStage::kConnect, 0)) connected = graph_->Connect(preview.Get(), renderer_input.Get());
      if (FAILED(connected)) {
        ShowString(kStringNoOverlay);
        drop_renderer();
      }
    }
  }
  // Reached with no_overlay_ set in any of four ways: the renderer was not created, not added, had
  // no input pin, or refused the connection.
  if (no_overlay_ && FAILED(RenderPin(preview.Get(), kRenderPreview, true))) return fail();

  if (StepFails(GraphStage::kPin, kPinVideoWindow, graph_.As(&video_window_), kNoVideoWindow)) {
    video_window_.Reset();
    return fail();
  }
  return 1;
}

void CGraphManager::SetRendererDeinterlace() {
  // Empty when the builder's own renderer shows the preview, which has no such mode to set.
  if (!renderer_) return;
  ComPtr<IZunRenderer> control;
  if (StepFails(GraphStage::kQuery, kQueryRenderer, renderer_.As(&control), kRendererUncontrolled)) return;
  control->SetDeinterlaceMode(zun::renderer::kDeinterlaceHalfWeave);
}

// ---- analog controls ------------------------------------------------------------------

int CGraphManager::SetAnalogInput(VideoSource video_source) {
  // The crossbar is looked up on first use and kept for later calls.
  if (!crossbar_ && !FindCrossbar()) return 0;
  LONG input = 0;
  switch (video_source) {
    case VideoSource::kComposite:
      input = kCrossbarCompositeInput;
      break;
    case VideoSource::kSVideo:
      input = kCrossbarSVideoInput;
      break;
    default:
      // Other sources need no routing, so this counts as success and the crossbar stays as it was.
      return 1;
  }
  return SUCCEEDED(crossbar_->Route(kCrossbarVideoOutput, input)) ? 1 : 0;
}

// Returns 0 for no capture filter, no decoder interface or a failed read, and also for a low value
// outside the table, so 0 means unknown rather than a standard.
int CGraphManager::GetVideoStandard() {
  if (!analog_capture_) return 0;
  ComPtr<IAMAnalogVideoDecoder> decoder = analog_capture_.As<IAMAnalogVideoDecoder>();
  LONG standard = 0;
  if (!decoder || FAILED(decoder->get_TVFormat(&standard))) return 0;
  return IndexOfAnalogStandard(standard);
}

int CGraphManager::SetVideoStandard(int index) {
  if (!analog_capture_) return 0;
  ComPtr<IAMAnalogVideoDecoder> decoder = analog_capture_.As<IAMAnalogVideoDecoder>();
  if (!decoder) return 0;
  // The standard is changed only with the graph stopped and after a short pause.
  Stop();
  Sleep(kStandardSettleMs);
  const HRESULT result = decoder->put_TVFormat(AnalogStandardOfIndex(index));
  // The graph runs again whether or not the standard was taken.
  Run();
  // Only S_OK counts as taken; another success code such as S_FALSE gives 0.
  return result == S_OK ? 1 : 0;
}

int CGraphManager::GetProcAmp(int property) {
  if (!analog_capture_) return -1;
  ComPtr<IAMVideoProcAmp> amp = analog_capture_.As<IAMVideoProcAmp>();
  if (!amp) {
    ShowCode(GraphStage::kQuery, kQueryProcAmp, kNoPictureControls);
    return -1;
  }
  // Checked after the interface, so a bad property number gives -1 silently, while missing
  // controls also show a message.
  if (property < 0 || property >= kProcAmpProperties) return -1;
  LONG value = 0;
  LONG flags = 0;
  if (FAILED(amp->Get(property, &value, &flags))) {
    ShowCode(GraphStage::kQuery, kQueryProcAmp, kNoPictureControls);
    return -1;
  }
  return static_cast<int>(value);
}

int CGraphManager::SetProcAmp(int property, int value) {
  if (!analog_capture_) return 0;
  ComPtr<IAMVideoProcAmp> amp = analog_capture_.As<IAMVideoProcAmp>();
  if (!amp) {
    ShowCode(GraphStage::kQuery, kQueryProcAmp, kNoPictureControls);
    return 0;
  }
  if (property == kProcAmpAllToMiddle) {
    // The one middle value goes to every property, and the manual flag takes each out of the
    // driver's automatic control.
    for (LONG each = 0; each < kProcAmpProperties; ++each) amp->Set(each, kProcAmpMiddle, VideoProcAmp_Flags_Manual);
  } else {
    amp->Set(property, value, VideoProcAmp_Flags_Manual);
  }
  // Returning 1 means the controls were reached; the results of the single Set calls are not part
  // of it.
  return 1;
}

}  // namespace zun::tvcore
