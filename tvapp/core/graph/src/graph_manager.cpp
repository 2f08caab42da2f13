// The graph manager: construction and destruction, the message boxes of a build, run,
// stop and pause, the video window, and the DVB-T live graph.
#include "tvcore/graph_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "av/video_interfaces.h"
#include "com/factory.h"
#include "com/task_memory.h"
#include "graph_internal.h"
#include "media/events.h"
#include "media/file_writer.h"
#include "media/guids.h"
#include "mux/izunmux.h"
#include "qeladec/audio_decoder_filter.h"
#include "timeshift/izuntimeshift.h"
#include "tvcore/graph_pins.h"
#include "win/codepage.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/strings.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

// The first two texts are shown by ControlGraph when a state change fails; the long one is shown
// by ConnectOverlay when the decoder cannot be connected to the mixer outside playback.
constexpr zun::win::StringResource kEnglish[] = {
    {kStringCannotRunGraph, "Cannot run graph!"},
    {kStringCannotPauseGraph, "Cannot pause graph!"},
    {kStringNoOverlay,
     "Graphic \"Overlay Mode\" is not present yet. \nThis application will still run without overlay support, but "
     "It is likely to  cause bad video quality and other issues! \nWe recommend you :\n1.Close all other "
     "applications and run DVB-T application again.\n2.If means 1 fail , please reboot your computer and try "
     "again.\n3.If means 2 fail, check your VGA card for detail or update the VGA driver and then run this again .  "},
};
// Registration happens while the module's statics are initialised, under the same module handle
// that ShowString passes to LoadString. A string added to kEnglish needs no other registration
// step.
const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {{LANG_ENGLISH_US, kEnglish}});

// Compared as a prefix by NamePrefix, so a device called "Quillorex Transport Stream Capture 2"
// matches too: only the first 34 characters have to agree.
constexpr char kTsCaptureName[] = "Quillorex Transport Stream Capture";
// Handed to the multiplexer through BufferSizeKB at the end of BuildDVBTGraph, once the pins are
// connected.
constexpr int kMuxBlockKB = 64;
constexpr wchar_t kTeletextFilterName[] = L"Quillorex Teletext Filter";

// Items of the creation, addition and query codes of the DVB-T graph.
constexpr std::uint32_t kCreateTsCapture = 0x02;
constexpr std::uint32_t kCreateDemux = 0x03;
constexpr std::uint32_t kCreateTimeShift = 0x04;
constexpr std::uint32_t kCreateMux = 0x05;
constexpr std::uint32_t kCreateFileSink = 0x06;
constexpr std::uint32_t kCreateAudioDecoder = 0x07;
constexpr std::uint32_t kCreateVideoDecoder = 0x08;
constexpr std::uint32_t kCreateOverlayMixer = 0x09;
constexpr std::uint32_t kCreateEit = 0x11;
constexpr std::uint32_t kCreateSlicer = 0x12;
constexpr std::uint32_t kStepMixerPinConfig = 0x01;
// Items are numbered separately for each stage, so the same number returns with another meaning:
// 0x05 is the multiplexer when creating but the audio decoder when adding. The stage in the upper
// half of the shown code tells them apart, so a number must be unique only within its stage.
constexpr std::uint32_t kAddTsCapture = 0x00;
constexpr std::uint32_t kAddDemux = 0x01;
constexpr std::uint32_t kAddTimeShift = 0x02;
constexpr std::uint32_t kAddMux = 0x03;
constexpr std::uint32_t kAddFileSink = 0x04;
constexpr std::uint32_t kAddAudioDecoder = 0x05;
constexpr std::uint32_t kAddVideoDecoder = 0x06;
constexpr std::uint32_t kAddOverlayMixer = 0x07;
constexpr std::uint32_t kAddSlicer = 0x14;
constexpr std::uint32_t kAddEit = 0x15;
constexpr std::uint32_t kPinMixerInput = 0x12;
constexpr std::uint32_t kPinMixerOutput = 0x13;
constexpr std::uint32_t kPinVideoWindow = 0x14;
constexpr std::uint32_t kRenderMixerOutput = 0x06;
constexpr std::uint32_t kRenderDecoderOutput = 0x02;
constexpr std::uint32_t kQuerySlicer = 0x05;

// One pin pair of the DVB-T graph. A null input pin name renders the output pin.
struct DvbtLine {
  // Pointers to members rather than filters, because the table is static and shared by all
  // managers. The build applies them to `this` when it reaches the line, so a filter created or
  // dropped since the table was initialised is seen as it is then.
  ComPtr<IBaseFilter> CGraphManager::*from;
  const wchar_t* output;
  ComPtr<IBaseFilter> CGraphManager::*to;
  const wchar_t* input;
  std::uint32_t output_item;
  std::uint32_t input_item;
  std::uint32_t connect_item;  // the render item when `input` is null
};

}  // namespace

// The matcher keeps the pointer, not a copy, so `wanted` must outlive the returned function. The
// comparison is case-sensitive and works on ANSI bytes.
std::function<bool(const wchar_t*)> NamePrefix(const char* wanted) {
  return [wanted](const wchar_t* name) {
    // Zero-filled and given one byte less than its size, so a name that fills the buffer still
    // ends in a zero. At most 79 bytes take part, so a longer wanted prefix can never match.
    char ansi[kFriendlyNameBytes] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, kFriendlyNameBytes - 1, nullptr, nullptr);
    // A prefix match: the device's name begins with the whole of the wanted name.
    return std::strncmp(ansi, wanted, std::strlen(wanted)) == 0;
  };
}

// Needs COM initialised on the calling thread. On success the caller owns the reference in
// `*object`; on failure `*object` is null.
bool BindDeviceByName(REFCLSID category, const std::function<bool(const wchar_t*)>& matches, REFIID riid,
                      void** object) {
  *object = nullptr;
  ComPtr<ICreateDevEnum> enumerator;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, kInProcess, IID_ICreateDevEnum, enumerator.PutVoid()) != S_OK) {
    return false;
  }
  ComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE with a null enumerator, which SUCCEEDED would let through;
  // hence the comparison with S_OK and the null check.
  if (enumerator->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK || !monikers) return false;
  ComPtr<IMoniker> moniker;
  while (*object == nullptr && monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    wchar_t* name = nullptr;
    // A device without a readable name is passed over and the search goes on.
    if (moniker->ReadProperty(L"FriendlyName", &name) != S_OK || name == nullptr) continue;
    const bool wanted = matches(name);
    // ReadProperty hands over memory that the caller must free. The matcher has finished with the
    // name by now, so a matcher must not keep the pointer.
    CoTaskMemFree(name);
    // A matching device that will not bind does not end the search: the null pointer keeps the
    // loop going, and a later device with a matching name gets its turn.
    if (wanted && FAILED(moniker->BindToObject(riid, object))) *object = nullptr;
  }
  return *object != nullptr;
}

std::string GraphErrorCode(GraphStage stage, std::uint32_t item) {
  // Room for "0x", eight digits of stage, eight of item and the terminating zero: 2 + 8 + 8 + 1 =
  // 19. Item 0x12, for instance, gives a code ending in 00000012.
  char text[19];
  std::snprintf(text, sizeof(text), "0x%08X%08X", static_cast<unsigned>(stage), static_cast<unsigned>(item));
  return text;
}

CGraphManager::CGraphManager(std::string sound_card_name)
    : sound_card_name_(std::move(sound_card_name)), still_image_(kStillImageBytes, 0) {
  // The service list starts with one blank node that serves as both head and current, so neither
  // pointer is null while the manager lives.
  service_node_head_ = new EitServiceNode{};
  service_node_current_ = service_node_head_;
  // The still buffer is a whole BMP file image of 640 x 480 at 24 bits.
  const imaging::BmpLayout still{.width = kStillWidth, .height = kStillHeight};
  imaging::PutBmpHeaders(
      still, std::span<std::uint8_t, imaging::kBmpHeadersBytes>(still_image_.data(), imaging::kBmpHeadersBytes));
  // Points into still_image_, just past the file header. The buffer must not be resized or
  // reassigned afterwards, or this pointer would dangle. The pixels after the headers take 640 *
  // 480 * 3 = 921600 bytes, and no row padding is needed since 1920 is a multiple of 4.
  still_info_ = &still_image_[imaging::kBmpFileHeaderBytes];
}

CGraphManager::~CGraphManager() {
  // std::exchange reads `next` and moves the loop variable on before delete frees the old node, so
  // freed memory is not read.
  for (EitServiceNode* node = service_node_head_; node != nullptr;) delete std::exchange(node, node->next);
  service_node_head_ = service_node_current_ = nullptr;
  Stop();
  ReleaseVideoWindow();
  // The same stop, window release and teardown as TeardownCurrentShape, but the first two steps
  // also run when no shape is set. A new GraphMode needs its case in both switches.
  switch (graph_mode_) {
    case GraphMode::kDvbtLive:
      TeardownDvbt();
      break;
    case GraphMode::kFilePlayback:
      TeardownPlayback();
      break;
    case GraphMode::kAnalogPreview:
      TeardownAnalogPreview();
      break;
    case GraphMode::kAnalogRecording:
      TeardownAnalogRecord();
      break;
    case GraphMode::kAnalogTimeShift:
      TeardownAnalogTimeShift();
      break;
    case GraphMode::kNone:
      break;
  }
  // The teardowns shown here leave crossbar_ alone, and only the DVB-T one drops eit_control_, so
  // both are released here whatever the mode was.
  eit_control_.Reset();
  crossbar_.Reset();
}

// ---- boxes and steps ---------------------------------------------------------------

bool CGraphManager::Refused(GraphStage stage, std::uint32_t item) {
  return step_hook_ != nullptr && step_hook_->Refuse(GraphStep{stage, item});
}

void CGraphManager::ShowCode(GraphStage stage, std::uint32_t item, const GraphFailure& failure) {
  const std::string text = GraphFailureText(failure, stage, item);
  MessageBox(message_owner_, text.c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

void CGraphManager::ShowString(UINT id) {
  char text[1024];
  LoadString(zun::win::ThisModule(), id, text, sizeof(text));
  MessageBox(message_owner_, text, kMessageCaption, MB_OK | MB_ICONWARNING);
}

// Shows its own box on failure, so callers only decide whether the build can go on. On failure,
// refusal included, `*object` is null, which is why optional filters can later be tested by their
// pointer alone.
HRESULT CGraphManager::CreateComponent(REFCLSID clsid, std::uint32_t item, REFIID riid, void** object) {
  HRESULT result = E_FAIL;
  if (!Refused(GraphStage::kCreate, item)) result = CoCreateInstance(clsid, nullptr, kInProcess, riid, object);
  if (FAILED(result)) {
    *object = nullptr;
    ShowCode(GraphStage::kCreate, item, CreateFailure(clsid));
  } else if (riid == IID_IBaseFilter) {
    // The cast is valid only because IBaseFilter was the interface asked for; the graph and the
    // capture graph builder are created through other interfaces and skip this.
    NoteCreated(static_cast<IBaseFilter*>(*object), clsid);
  }
  return result;
}

// A null `name` is allowed: the filter graph then picks a name itself. On failure the filter stays
// with the caller, who decides whether to drop it or to abandon the build.
HRESULT CGraphManager::AddToGraph(IBaseFilter* filter, const wchar_t* name, std::uint32_t item) {
  HRESULT result = E_FAIL;
  if (!Refused(GraphStage::kAdd, item)) result = graph_->AddFilter(filter, name);
  if (FAILED(result)) ShowCode(GraphStage::kAdd, item, AddFailure(filter));
  return result;
}

HRESULT CGraphManager::FindPin(IBaseFilter* filter, const wchar_t* name, std::uint32_t item, IPin** pin) {
  HRESULT result = E_FAIL;
  *pin = nullptr;
  if (!Refused(GraphStage::kPin, item)) result = FindPinByName(filter, name, pin);
  if (FAILED(result)) ShowCode(GraphStage::kPin, item, PinFailure(filter, name));
  return result;
}

// Connect may put intermediate filters between the two pins when they do not agree directly, so
// success does not mean that `input` is the direct peer of `output`.
HRESULT CGraphManager::ConnectPins(IPin* output, IPin* input, std::uint32_t item) {
  HRESULT result = E_FAIL;
  if (!Refused(GraphStage::kConnect, item)) result = graph_->Connect(output, input);
  if (FAILED(result)) ShowCode(GraphStage::kConnect, item, ConnectFailure(output, input));
  return result;
}

// With the builder, RenderStream gets neither a compressor nor a renderer, so it chooses the
// default one. If the builder is missing, the graph's own Render is used even when `with_builder`
// is true.
HRESULT CGraphManager::RenderPin(IPin* pin, std::uint32_t item, bool with_builder) {
  HRESULT result = E_FAIL;
  if (!Refused(GraphStage::kRender, item)) {
    result = with_builder && capture_builder_ ? capture_builder_->RenderStream(nullptr, nullptr, pin, nullptr, nullptr)
                                              : graph_->Render(pin);
  }
  if (FAILED(result)) ShowCode(GraphStage::kRender, item, RenderFailure(pin));
  return result;
}

// ---- run, stop, pause --------------------------------------------------------------

// Moves the graph to another state through its IMediaControl; a failure shows `failure_string`.
template <class Step>
int CGraphManager::ControlGraph(Step step, UINT failure_string) {
  ComPtr<IMediaControl> control = graph_.As<IMediaControl>();
  // Only failure codes count. S_FALSE, with which Run and Pause report that the change is still
  // under way, passes as success, so a result of 1 does not mean that the new state has been
  // reached.
  if (!control || FAILED(step(control.Get()))) {
    ShowString(failure_string);
    return 0;
  }
  return 1;
}

int CGraphManager::Run() {
  // Without a graph the call returns 0 quietly; a box appears only when an existing graph refuses
  // to run.
  if (!graph_) return 0;
  if (demux_) {
    // Done before the graph starts, so the setting is in force when the first data arrives. Shapes
    // without a demultiplexer skip it.
    if (ComPtr<IZunDemux> demux = demux_.As<IZunDemux>()) demux->SetAutoSelect(0);
  }
  if (!ControlGraph([](IMediaControl* control) { return control->Run(); }, kStringCannotRunGraph)) return 0;
  SetRendererDeinterlace();
  return 1;
}

int CGraphManager::Stop() {
  if (!graph_) return 0;
  if (analog_recording_ == 1) TimeShiftControlStop();
  // A DVB-T recording's stream ends at the next picture and reaches the file before the
  // graph stops, so its last picture is whole; the output stays on for the next run (a
  // split continues the recording into a new file).
  ComPtr<IZunMux> mux = graph_mode_ == GraphMode::kDvbtLive && RecordingRuns() ? mux_.As<IZunMux>() : nullptr;
  // `mux` is set only for a DVB-T graph that is recording; the steps around the stop are skipped
  // in the other cases.
  if (mux) mux->StopOutput();
  const int stopped = ControlGraph([](IMediaControl* control) { return control->Stop(); }, kStringCannotRunGraph);
  // Runs even if the stop failed. EndRecording relies on the order: it switches the output off
  // after Stop returns, since this line would otherwise turn it on again.
  if (mux) mux->SetOutputEnabled(1);
  return stopped;
}

int CGraphManager::Pause() {
  if (!graph_) return 0;
  return ControlGraph([](IMediaControl* control) { return control->Pause(); }, kStringCannotPauseGraph);
}

// ---- video window --------------------------------------------------------------------

HWND CGraphManager::SetVideoOwner(HWND window) {
  // Kept even when there is no video window yet, because ListenForEvents reads it when a later
  // build sets up its notifications.
  owner_window_ = window;
  if (video_window_) {
    video_window_->put_Owner(reinterpret_cast<OAHWND>(window));
    video_window_->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
    video_window_->put_MessageDrain(reinterpret_cast<OAHWND>(window));
    video_window_->put_Visible(OATRUE);
  }
  if (media_event_) media_event_->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphEvent, 0);
  // The renderer's window is now the owner's child: the video child window the OSD, the
  // still picture and the position notices go to.
  if (HWND child = GetWindow(window, GW_CHILD)) return child;
  // No child exists, for example before a graph has been built, so the owner itself receives what
  // would go to the video child.
  return window;
}

void CGraphManager::ListenForEvents() {
  // If the graph does not offer its event interface, the build still succeeds, and DrainEvents
  // then returns an empty result.
  if (SUCCEEDED(graph_.As(&media_event_))) {
    media_event_->SetNotifyWindow(reinterpret_cast<OAHWND>(owner_window_), kGraphEvent, 0);
  }
}

// Empties the event queue without waiting and, if an abort was among the events, ends a running
// recording. It returns how many events were taken, and the failure only when a recording was
// ended by it.
GraphEvents CGraphManager::DrainEvents() {
  GraphEvents events;
  if (!media_event_) return events;
  bool aborted = false;
  HRESULT failure = S_OK;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  // The timeout of 0 makes GetEvent return at once when the queue is empty, which ends the loop.
  while (media_event_->GetEvent(&code, &first, &second, 0) == S_OK) {
    if (code == EC_ERRORABORT && !aborted) {
      aborted = true;
      // The first abort decides. Its first parameter carries the error; if that is not a failure
      // code, E_FAIL stands in, so that recording_error always reads as a failure. With two aborts
      // queued, `taken` counts 2 but the error is that of the first.
      failure = FAILED(static_cast<HRESULT>(first)) ? static_cast<HRESULT>(first) : E_FAIL;
    }
    // Releases whatever the event's parameters hold, so `first` has to be read before this call.
    media_event_->FreeEventParams(code, first, second);
    ++events.taken;
  }
  // Done after the queue is drained, since EndRecording stops and restarts the graph; events
  // raised by that wait for the next call. An abort without a recording leaves the graph as it is.
  if (aborted && RecordingRuns()) {
    EndRecording();
    events.recording_error = failure;
  }
  return events;
}

// A recording is written while the file writer has a file and, in the DVB-T graph, the
// multiplexer's output is on.
bool CGraphManager::RecordingRuns() {
  if (graph_mode_ != GraphMode::kDvbtLive && graph_mode_ != GraphMode::kAnalogRecording) return false;
  ComPtr<IFileSinkFilter> sink = file_sink_.As<IFileSinkFilter>();
  wchar_t* name = nullptr;
  if (!sink || FAILED(sink->GetCurFile(&name, nullptr))) return false;
  // The name is only a sign that a file is set; the writer allocated it for the caller, so it must
  // be freed here.
  CoTaskMemFree(name);
  if (graph_mode_ == GraphMode::kAnalogRecording) return true;
  ComPtr<IZunMux> mux = mux_.As<IZunMux>();
  // In the DVB-T graph the file alone is not enough: the writer can have a file while the
  // multiplexer's output is off.
  return mux && mux->GetOutputEnabled() != 0;
}

void CGraphManager::EndRecording() {
  // The graph is stopped before the file name and the output setting change, and runs again
  // afterwards, so viewing continues without the recording.
  Stop();
  if (ComPtr<IFileSinkFilter> sink = file_sink_.As<IFileSinkFilter>()) sink->SetFileName(L"", nullptr);
  if (ComPtr<IZunMux> mux = mux_.As<IZunMux>()) mux->SetOutputEnabled(0);
  Run();
}

void CGraphManager::SetVideoPosition(int x, int y, int width, int height) {
  if (video_window_) video_window_->SetWindowPosition(x, y, width, height);
}

void CGraphManager::ShowVideo(int on) {
  if (video_window_) video_window_->put_Visible(on ? OATRUE : OAFALSE);
}

void CGraphManager::ClearVideo() {
  if (!graph_) return;
  ComPtr<IEnumFilters> filters;
  if (FAILED(graph_->EnumFilters(filters.Put()))) return;
  ComPtr<IBaseFilter> filter;
  // The filters that answer IZunVideoClear are found by asking each one, so the code works for any
  // shape and does not depend on which member holds the renderer.
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    if (ComPtr<IZunVideoClear> renderer = filter.As<IZunVideoClear>()) renderer->ClearPicture();
  }
}

// Must run while the graph and the source filters are still held, so before the teardown of the
// shape. It also works when no video window was obtained.
void CGraphManager::ReleaseVideoWindow() {
  if (video_window_) {
    video_window_->put_Owner(0);
    video_window_->put_Visible(OAFALSE);
    video_window_.Reset();
  }
  media_event_.Reset();
  // Which of these sources is set depends on the shape; the null ones are skipped.
  for (IBaseFilter* source : {analog_capture_.Get(), audio_capture_.Get(), ts_capture_.Get(), file_source_.Get()}) {
    if (source != nullptr) RemoveDownstream(graph_.Get(), source);
  }
}

// ---- the DVB-T graph ------------------------------------------------------------------

bool CGraphManager::FindTsCaptureFilter() {
  // The old filter is released first, so a failed search leaves the member empty instead of
  // pointing at a device found earlier.
  ts_capture_.Reset();
  return BindDeviceByName(KSCATEGORY_CAPTURE, NamePrefix(kTsCaptureName), IID_IBaseFilter, ts_capture_.PutVoid());
}

int CGraphManager::CreateDvbtFilters() {
  // The teletext slicer and the EIT filter are optional: the graph is built without them.
  CreateComponent(CLSID_ZunSlicer, kCreateSlicer, IID_IBaseFilter, slicer_.PutVoid());
  // Their results are ignored on purpose: a failure leaves the pointer null, and BuildDVBTGraph
  // skips the addition and the table line of a null filter.
  CreateComponent(CLSID_ZunEit, kCreateEit, IID_IBaseFilter, eit_filter_.PutVoid());

  bool created = SUCCEEDED(CreateComponent(CLSID_FilterGraph, kCreateGraph, IID_IGraphBuilder, graph_.PutVoid())) &&
                 SUCCEEDED(CreateComponent(CLSID_CaptureGraphBuilder2, kCreateBuilder, IID_ICaptureGraphBuilder2,
                                           capture_builder_.PutVoid()));
  if (created) {
    HRESULT result = E_FAIL;
    // The builder must know the graph before ConnectOverlay has it render pins; otherwise the
    // rendering would not take place in this graph.
    if (!Refused(GraphStage::kBuildStep, kStepSetFiltergraph)) result = capture_builder_->SetFiltergraph(graph_.Get());
    if (FAILED(result)) {
      ShowCode(GraphStage::kBuildStep, kStepSetFiltergraph, kBuilderRefusesGraph);
      created = false;
    }
  }
  if (created) {
    // A refusal by the hook is treated like a missing device. The member is reset because a
    // refused step skips the search, which would have cleared it.
    if (Refused(GraphStage::kCreate, kCreateTsCapture) || !FindTsCaptureFilter()) {
      ts_capture_.Reset();
      ShowCode(GraphStage::kCreate, kCreateTsCapture,
               {"Cannot find the card's transport-stream capture device.", GraphRemedy::kCheckCard});
      created = false;
    }
  }
  // The chain stops at the first failure, so one missing component brings one box and the
  // components after it are not tried.
  created = created && SUCCEEDED(CreateComponent(CLSID_ZunDemux, kCreateDemux, IID_IBaseFilter, demux_.PutVoid())) &&
            SUCCEEDED(CreateComponent(CLSID_ZunTimeShift, kCreateTimeShift, IID_IBaseFilter, time_shift_.PutVoid())) &&
            SUCCEEDED(CreateComponent(CLSID_ZunMux, kCreateMux, IID_IBaseFilter, mux_.PutVoid())) &&
            SUCCEEDED(CreateComponent(CLSID_FileWriter, kCreateFileSink, IID_IBaseFilter, file_sink_.PutVoid())) &&
            SUCCEEDED(CreateComponent(CLSID_QuillorexMpegAudioDecoder, kCreateAudioDecoder, IID_IBaseFilter,
                                      audio_decoder_.PutVoid())) &&
            SUCCEEDED(CreateComponent(CLSID_MpegVideoDecoder, kCreateVideoDecoder, IID_IBaseFilter,
                                      video_decoder_.PutVoid()));
  if (!created) {
    // Also releases the filters already created, the optional ones included, so a failed creation
    // leaves no part behind for the next build.
    TeardownDvbt();
    return 0;
  }
  // Without the Overlay Mixer the decoder's output is rendered directly.
  no_overlay_ =
      FAILED(CreateComponent(CLSID_OverlayMixer, kCreateOverlayMixer, IID_IBaseFilter, overlay_mixer_.PutVoid())) ? 1
                                                                                                                  : 0;
  return 1;
}

// Stop and ReleaseVideoWindow come first because both work through graph_, which the teardowns
// release. With no shape it returns at once, so it can be called before any build.
void CGraphManager::TeardownCurrentShape() {
  if (graph_mode_ == GraphMode::kNone) return;
  Stop();
  ReleaseVideoWindow();
  switch (graph_mode_) {
    case GraphMode::kDvbtLive:
      TeardownDvbt();
      break;
    case GraphMode::kFilePlayback:
      TeardownPlayback();
      break;
    case GraphMode::kAnalogPreview:
      TeardownAnalogPreview();
      break;
    case GraphMode::kAnalogRecording:
      TeardownAnalogRecord();
      break;
    case GraphMode::kAnalogTimeShift:
      TeardownAnalogTimeShift();
      break;
    case GraphMode::kNone:
      break;
  }
}

// Returns 1 when the graph stands and 0 when it does not. If the live graph already exists it is
// kept and nothing is rebuilt. On a fatal failure the parts are released and the mode stays kNone,
// so a later call starts afresh.
int CGraphManager::BuildDVBTGraph() {
  if (graph_mode_ == GraphMode::kDvbtLive) return 1;
  // Whatever shape exists goes first, so no filter of it outlives the new graph.
  TeardownCurrentShape();
  if (!CreateDvbtFilters()) return 0;

  auto fail = [this] {
    TeardownDvbt();
    return 0;
  };
  if (FAILED(AddToGraph(ts_capture_.Get(), nullptr, kAddTsCapture))) return fail();
  if (FAILED(AddToGraph(demux_.Get(), nullptr, kAddDemux))) return fail();
  // An optional filter that cannot be added is dropped, which makes the connection loop skip its
  // line. The addition has already shown its box.
  if (eit_filter_ && FAILED(AddToGraph(eit_filter_.Get(), nullptr, kAddEit))) eit_filter_.Reset();
  if (slicer_ && FAILED(AddToGraph(slicer_.Get(), kTeletextFilterName, kAddSlicer))) slicer_.Reset();
  if (FAILED(AddToGraph(time_shift_.Get(), nullptr, kAddTimeShift))) return fail();
  if (FAILED(AddToGraph(mux_.Get(), nullptr, kAddMux))) return fail();
  if (FAILED(AddToGraph(file_sink_.Get(), nullptr, kAddFileSink))) return fail();
  if (FAILED(AddToGraph(audio_decoder_.Get(), nullptr, kAddAudioDecoder))) return fail();
  if (FAILED(AddToGraph(video_decoder_.Get(), nullptr, kAddVideoDecoder))) return fail();
  // The mixer's failure is not fatal either: no_overlay_ makes ConnectOverlay render the decoder
  // directly.
  if (!no_overlay_ && FAILED(AddToGraph(overlay_mixer_.Get(), nullptr, kAddOverlayMixer))) no_overlay_ = 1;

  // The lines are connected in this order. The audio and video lines of a pair share one connect
  // item, so code 0x01 at the connect stage does not tell which of the two failed; their pin items
  // differ, 0x02 and 0x03 against 0x04 and 0x05.
  static const DvbtLine kLines[] = {
      {&CGraphManager::ts_capture_, L"MPEG-2 TS", &CGraphManager::demux_, L"Input", 0x00, 0x01, 0x00},
      {&CGraphManager::demux_, L"Audio", &CGraphManager::mux_, L"Audio", 0x02, 0x03, 0x01},
      {&CGraphManager::demux_, L"Teletext", &CGraphManager::slicer_, L"VBI", 0x28, 0x29, 0x14},
      {&CGraphManager::demux_, L"EPG", &CGraphManager::eit_filter_, L"In", 0x2A, 0x2B, 0x15},
      {&CGraphManager::demux_, L"Video", &CGraphManager::mux_, L"Video", 0x04, 0x05, 0x01},
      {&CGraphManager::mux_, L"Data Stream", &CGraphManager::file_sink_, L"Input", 0x06, 0x07, 0x02},
      {&CGraphManager::mux_, L"Audio Output", &CGraphManager::time_shift_, L"AudioIn", 0x08, 0x09, 0x03},
      {&CGraphManager::mux_, L"Video Output", &CGraphManager::time_shift_, L"VideoIn", 0x0A, 0x0B, 0x03},
      {&CGraphManager::time_shift_, L"AudioOut", &CGraphManager::audio_decoder_, L"XForm In", 0x0C, 0x0D, 0x04},
      {&CGraphManager::audio_decoder_, L"XForm Out", nullptr, nullptr, 0x0E, 0, 0x00},
      {&CGraphManager::time_shift_, L"VideoOut", &CGraphManager::video_decoder_, L"XForm In", 0x0F, 0x10, 0x05},
  };
  // These are positions in kLines counted from 0. Moving or inserting a line above them requires
  // changing them too, or the wrong connection would be treated as optional.
  constexpr int kTeletextLine = 2;
  constexpr int kEpgLine = 3;
  for (int line = 0; line < static_cast<int>(std::size(kLines)); ++line) {
    const DvbtLine& pair = kLines[line];
    const bool teletext = line == kTeletextLine;
    const bool epg = line == kEpgLine;
    if (teletext && !slicer_) continue;
    if (epg && !eit_filter_) continue;
    ComPtr<IPin> output;
    ComPtr<IPin> input;
    // `from` picks the filter member of this manager. A failed pin search leaves `good` false, and
    // the later steps of the line are then not tried.
    bool good = SUCCEEDED(FindPin((this->*pair.from).Get(), pair.output, pair.output_item, output.Put()));
    if (good && pair.to == nullptr) {
      // The audio decoder's output has no partner in the table; the graph finds a renderer for it.
      good = SUCCEEDED(RenderPin(output.Get(), pair.connect_item, false));
    } else if (good) {
      good = SUCCEEDED(FindPin((this->*pair.to).Get(), pair.input, pair.input_item, input.Put())) &&
             SUCCEEDED(ConnectPins(output.Get(), input.Get(), pair.connect_item));
    }
    if (good) {
      if (teletext) {
        // The slicer is already connected here. If its control interface is missing, only the
        // control is given up: the filter stays in the graph and the build goes on.
        if (Refused(GraphStage::kQuery, kQuerySlicer) || FAILED(slicer_.As(&slicer_control_))) {
          slicer_control_.Reset();
          ShowCode(GraphStage::kQuery, kQuerySlicer,
                   {"The teletext decoder (qelSlice) does not answer its controls: teletext cannot be shown.",
                    GraphRemedy::kReinstall});
        }
      }
      continue;
    }
    if (teletext) {
      // Taken out of the graph as well as released; Reset alone would drop only this reference
      // while the graph kept its own.
      graph_->RemoveFilter(slicer_.Get());
      slicer_.Reset();
      continue;
    }
    if (epg) {
      // The EIT filter stays in the graph unconnected and is not used.
      eit_filter_.Reset();
      continue;
    }
    // A line that is neither teletext nor EPG is essential, so its failure ends the build. The
    // helper that failed has already shown the box.
    return fail();
  }

  ComPtr<IPin> decoder_output;
  if (FAILED(FindPin(video_decoder_.Get(), L"XForm Out", 0x11, decoder_output.Put()))) return fail();
  bool fatal = false;
  // Falls back to direct rendering by itself, so only a failure of that last resort is reported
  // through `fatal`.
  ConnectOverlay(decoder_output.Get(), OverlayUse::kDvbt, &fatal);
  if (fatal) return fail();

  if (Refused(GraphStage::kPin, kPinVideoWindow) || FAILED(graph_.As(&video_window_))) {
    video_window_.Reset();
    ShowCode(GraphStage::kPin, kPinVideoWindow, kNoVideoWindow);
    return fail();
  }
  if (ComPtr<IZunMux> mux = mux_.As<IZunMux>()) mux->BufferSizeKB(kMuxBlockKB);
  ListenForEvents();
  // Set last, so the mode names a shape only when it is complete. Stop relies on this, since it
  // touches the multiplexer's output only in kDvbtLive.
  graph_mode_ = GraphMode::kDvbtLive;
  return 1;
}

// The video decoder's output through the Overlay Mixer, or rendered directly when the
// mixer is missing or refuses it. `fatal` is set when not even the direct rendering works.
void CGraphManager::ConnectOverlay(IPin* decoder_output, OverlayUse use, bool* fatal) {
  *fatal = false;
  const bool playback = use == OverlayUse::kPlayback;
  const bool time_shift = use == OverlayUse::kAnalogTimeShift;
  // The analog time-shift graph shows one code for both renderings.
  const std::uint32_t render_mixer_item = playback || time_shift ? 0x01 : kRenderMixerOutput;
  // For DVB-T a failed mixer rendering shows item 0x06 and a failed decoder rendering 0x02; for
  // playback they are 0x01 and 0x02; for the analog time-shift both are 0x01.
  const std::uint32_t render_decoder_item = time_shift ? 0x01 : kRenderDecoderOutput;
  // Each failure inside this block sets no_overlay_ to 1 and falls through to the direct rendering
  // at the end, so the flag also records afterwards which path was taken.
  if (!no_overlay_) {
    ComPtr<IPin> mixer_input;
    const std::uint32_t input_item = playback ? 0x2C : kPinMixerInput;
    if (FAILED(FindPin(overlay_mixer_.Get(), L"Input0", input_item, mixer_input.Put()))) {
      no_overlay_ = 1;
    } else {
      if (!playback) {
        ComPtr<IMixerPinConfig> config;
        if (Refused(GraphStage::kBuildStep, kStepMixerPinConfig) || FAILED(mixer_input.As(&config))) {
          // Not a reason to give up the mixer: the connection is still tried, with the aspect mode
          // the pin already has.
          ShowCode(GraphStage::kBuildStep, kStepMixerPinConfig, kMixerTakesNoShape);
        } else {
          // Set before the pins are connected, so the mode is in place when the mixer starts to
          // work with the picture.
          config->SetAspectRatioMode(overlay_aspect_primary_ ? AM_ARMODE_STRETCHED_AS_PRIMARY : AM_ARMODE_STRETCHED);
        }
      }
      HRESULT connected = E_FAIL;
      const std::uint32_t connect_item = playback ? 0x08 : 0x06;
      // Called directly and not through ConnectPins, because the box differs: playback shows the
      // failure code, while the other uses show the longer advice about overlay.
      if (!Refused(GraphStage::kConnect, connect_item)) connected = graph_->Connect(decoder_output, mixer_input.Get());
      if (FAILED(connected)) {
        if (playback) {
          ShowCode(GraphStage::kConnect, connect_item, ConnectFailure(decoder_output, mixer_input.Get()));
          graph_->RemoveFilter(overlay_mixer_.Get());
        } else {
          ShowString(kStringNoOverlay);
        }
        no_overlay_ = 1;
      } else {
        ComPtr<IPin> mixer_output;
        const std::uint32_t output_item = playback ? 0x2D : kPinMixerOutput;
        if (FAILED(FindPin(overlay_mixer_.Get(), L"Output", output_item, mixer_output.Put()))) {
          // Disconnect breaks only the end it is given, so both pins need a call. The decoder's
          // output must be free again before it can be rendered directly below.
          graph_->Disconnect(decoder_output);
          graph_->Disconnect(mixer_input.Get());
          graph_->RemoveFilter(overlay_mixer_.Get());
          no_overlay_ = 1;
        } else if (FAILED(RenderPin(mixer_output.Get(), render_mixer_item, !playback))) {
          graph_->Disconnect(decoder_output);
          graph_->Disconnect(mixer_input.Get());
          graph_->RemoveFilter(overlay_mixer_.Get());
          no_overlay_ = 1;
        }
      }
    }
  }
  // Reached with the flag set either by the build beforehand or by a failure above. Success here
  // hides the mixer's failure from the caller; only a failure here is fatal.
  if (no_overlay_ && FAILED(RenderPin(decoder_output, render_decoder_item, !playback))) *fatal = true;
}

// Works on a half-built graph too, since resetting an empty pointer does nothing. BuildDVBTGraph
// and CreateDvbtFilters call it from their failure paths. It does not stop the graph; for a
// running one the caller has to do that first.
void CGraphManager::TeardownDvbt() {
  graph_mode_ = GraphMode::kNone;
  video_window_.Reset();
  overlay_mixer_.Reset();
  video_decoder_.Reset();
  audio_decoder_.Reset();
  file_sink_.Reset();
  mux_.Reset();
  time_shift_.Reset();
  demux_.Reset();
  eit_filter_.Reset();
  slicer_.Reset();
  slicer_control_.Reset();
  ts_capture_.Reset();
  capture_builder_.Reset();
  graph_.Reset();
  media_event_.Reset();
  // The EIT interface belongs to the filter of this graph.
  eit_control_.Reset();
}

// The analog shapes are built by their own builds; their teardowns release what they hold.
void CGraphManager::TeardownAnalogPreview() {
  // The mode is cleared first, as in the other teardowns shown here, so a following
  // TeardownCurrentShape returns at once.
  graph_mode_ = GraphMode::kNone;
  analog_capture_.Reset();
  overlay_mixer_.Reset();
  renderer_.Reset();
  video_window_.Reset();
  graph_.Reset();
  capture_builder_.Reset();
  media_event_.Reset();
}

void CGraphManager::TeardownAnalogRecord() {
  graph_mode_ = GraphMode::kNone;
  mp3_encoder_.Reset();
  file_sink_.Reset();
  mux_.Reset();
  video_encoder_.Reset();
  smart_tee_.Reset();
  analog_capture_.Reset();
  audio_encoder_.Reset();
  audio_capture_.Reset();
  video_window_.Reset();
  graph_.Reset();
  capture_builder_.Reset();
  preview_transform_.Reset();
  overlay_mixer_.Reset();
  media_event_.Reset();
  // Puts the preview chain setting back to 1, so a choice made for this recording does not carry
  // over to the next build.
  with_preview_chain_ = 1;
}

void CGraphManager::TeardownAnalogTimeShift() {
  graph_mode_ = GraphMode::kNone;
  video_window_.Reset();
  overlay_mixer_.Reset();
  video_decoder_.Reset();
  audio_decoder_.Reset();
  demux_.Reset();
  time_shift_.Reset();
  mux_.Reset();
  video_encoder_.Reset();
  audio_encoder_.Reset();
  analog_capture_.Reset();
  audio_capture_.Reset();
  // This interface is held separately from the time_shift_ filter, so it needs its own release;
  // resetting the filter pointer alone would leave a reference open.
  time_shift_control_.Reset();
  graph_.Reset();
  capture_builder_.Reset();
  media_event_.Reset();
}

}  // namespace zun::tvcore
