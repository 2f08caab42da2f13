// The TV program's graph manager: the one filter graph of the TV program in one of its
// shapes (DVB-T live, file playback, and the analog shapes), its run, stop and pause, the
// video window lent to the TV window, the wrappers of the suite's filter interfaces with
// EIT.ini and the service-name list, playback seeking and still pictures.
//
// Every failure while a graph is built is shown as a GraphErrorCode in a message box
// ("0x" and 16 upper-case hexadecimal digits: the stage and the item) owned by the
// message owner, with the caption "ZunDTV DVB-T". The manager runs on the TV program's UI
// thread; only ResetDemux, WaitForProgramList and GetDemuxProgramList are called from a
// scan thread while the UI thread may call CancelWait.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "av/video_interfaces.h"
#include "com/ptr.h"
#include "demux/demux.h"
#include "eit/eit.h"
#include "imaging/bmp_file.h"
#include "media/capture_interfaces.h"
#include "media/interfaces.h"
#include "media/mpeg2_splitter.h"
#include "media/timeshift_control.h"
#include "media/video_window.h"
#include "teletext/slicer.h"
#include "tvcore/graph_pins.h"
#include "tvcore/layout/play_mode.h"
#include "tvcore/message_caption.h"
#include "tvcore/tune_graph.h"
#include "ui/user.h"
#include "videodec/decoder_interfaces.h"
#include "win/types.h"

namespace zun::tvcore {

// The shape the graph has now.
enum class GraphMode : int {
  kNone = 0,
  kAnalogPreview = 1,
  kAnalogRecording = 2,
  kAnalogTimeShift = 3,
  kDvbtLive = 4,
  kFilePlayback = 5,
};

// What a playback build found in the file.
inline constexpr int kPlaybackVideoAndAudio = 3;
inline constexpr int kPlaybackVideoOnly = 2;
inline constexpr int kPlaybackAudioOnly = 1;
inline constexpr int kPlaybackNothing = -1;
// The file cannot be read as a recording: it does not open, the splitter finds no MPEG
// stream in it (or fails on it), or an MP3 file does not render. The build shows no box:
// the caller names the file.
inline constexpr int kPlaybackUnreadable = -2;

// Picture properties of the analog capture filter; the pseudo-property sets all four to
// their middle value.
inline constexpr int kProcAmpProperties = 4;
inline constexpr int kProcAmpAllToMiddle = 4;
inline constexpr LONG kProcAmpMiddle = 5000;

// The analog preview's capture format.
inline constexpr LONG kAnalogPreviewWidth = 640;
inline constexpr LONG kAnalogPreviewHeight = 480;

// What the TV window asks of an analog recording: the picture size and the video bit
// rate in kbit/s.
struct AnalogRecordingParams {
  int width;
  int height;
  int bitRate;
};

// [REC_TYPE] RecType: what an analog recording records.
inline constexpr int kRecTypeVideoAndAudio = 0;
inline constexpr int kRecTypeVideoOnly = 1;
inline constexpr int kRecTypeMp3 = 2;

// The analog time-shift's capture format.
inline constexpr LONG kAnalogTimeShiftWidth = 640;
inline constexpr LONG kAnalogTimeShiftHeight = 240;

// The message the DVB-T, analog recording and analog time-shift graphs post their events
// with to the video owner (WM_USER + 3); the TV window answers it with DrainEvents.
inline constexpr UINT kGraphEvent = 1027;

// What DrainEvents found: the number of events taken, and the write failure that ended a
// recording among them (S_OK when no recording ended).
struct GraphEvents {
  int taken = 0;
  HRESULT recording_error = S_OK;
};

// The analog video standard of an index of [HW_INFO] VIDEO_SYSTEM (1..9; any other index
// stands for PAL B), and the index of a standard: its own value when it has none, except
// that a standard whose value an index could be mistaken for (NTSC 4.43 is 4, PAL B's
// index) reads as 0, no known standard.
LONG AnalogStandardOfIndex(int index);
int IndexOfAnalogStandard(LONG standard);

// String ids of the manager's texts.
inline constexpr UINT kStringCannotRunGraph = 6080;
inline constexpr UINT kStringCannotPauseGraph = 6081;
inline constexpr UINT kStringNoOverlay = 61000;

// GraphErrorCode stages.
enum class GraphStage : std::uint32_t {
  kCreate = 0,
  kAdd = 1,
  kPin = 2,
  kConnect = 3,
  kRender = 4,
  kQuery = 5,
  kBuildStep = 0x14,
};

// The text of a GraphErrorCode: "0x0000000300000015".
std::string GraphErrorCode(GraphStage stage, std::uint32_t item);

// What a user can do about a step of a graph build that failed.
enum class GraphRemedy { kReinstall, kCheckCard, kSoundCard, kRecordingComponents };

// What a failed step says: what failed, in words (a sentence), and what to do about it.
struct GraphFailure {
  std::string what;
  GraphRemedy remedy;
};

// The box of a failed step: what failed, what the user can do, and the step's
// GraphErrorCode for the record ("(Error code 0x0000000000000008)" on its own line).
std::string GraphFailureText(const GraphFailure& failure, GraphStage stage, std::uint32_t item);

// One node of the service-name list that the EPG dialog reads. The head node carries the
// two counts; the list ends with one empty node.
struct EitServiceNode {
  EitServiceNode* next;
  char pfName[256];
  int pfServiceId;
  int pfCount;
  char scheduleName[256];
  int scheduleServiceId;
  int scheduleCount;
  // Whether the node's present/following or schedule fields are set (readers that walk
  // by the counts see only nodes that carry the flag they count).
  int hasPf;
  int hasSchedule;
};

// The nodes a reader of the present/following (or schedule) view walks: the first pfCount
// (scheduleCount) nodes of the list that carry that flag.
std::vector<const EitServiceNode*> PresentFollowingNodes(const EitServiceNode* head);
std::vector<const EitServiceNode*> ScheduleNodes(const EitServiceNode* head);

// The still buffer: a whole 640 x 480 24-bit BMP file image.
inline constexpr int kStillWidth = 640;
inline constexpr int kStillHeight = 480;
inline constexpr std::size_t kStillPixelOffset = imaging::kBmpHeadersBytes;
inline constexpr std::size_t kStillPixelBytes = std::size_t{kStillWidth} * kStillHeight * 3;
inline constexpr std::size_t kStillImageBytes = kStillPixelOffset + kStillPixelBytes;  // 921,654

// A step of a graph build, as the failure-injection seam sees it.
struct GraphStep {
  GraphStage stage;
  std::uint32_t item;  // the item of the code the step shows when it fails
};

// Lets a test make any step of a build fail as if the component had refused. The manager
// asks before each creation, addition, pin lookup, connection, render and interface query.
class GraphStepHook {
 public:
  virtual ~GraphStepHook() = default;
  // True: the step fails.
  virtual bool Refuse(const GraphStep& step) = 0;
};

// The tuning thread sees it as its TuneGraph (stop, run, cancel of the program-list wait).
class CGraphManager : public TuneGraph {
 public:
  explicit CGraphManager(std::string sound_card_name);
  ~CGraphManager() override;
  CGraphManager(const CGraphManager&) = delete;
  CGraphManager& operator=(const CGraphManager&) = delete;

  // ---- graph and its shapes ----
  int BuildDVBTGraph();
  int CreateDvbtFilters();
  void TeardownDvbt();
  int BuildPlaybackGraph(const char* path, int* kind, int* duration_seconds);
  int CreatePlaybackFilters();
  void TeardownPlayback();
  void TeardownAnalogPreview();
  void TeardownAnalogRecord();
  void TeardownAnalogTimeShift();
  // The analog preview: the card's capture filter's preview pin on the suite's video
  // renderer, or on whatever renderer the capture graph builder picks.
  int BuildAnalogPreview();
  int CreateAnalogPreviewFilters();
  // The analog recording: the capture filter through a Smart Tee, its preview on screen and
  // its capture through the outside encoders and multiplexer into the outside file writer
  // ([REC_TYPE] RecType chooses video and audio, video only, or audio only as MP3).
  int BuildAnalogRecord(const AnalogRecordingParams& params);
  int CreateAnalogRecordFilters();
  void ConfigureRecordVideoEncoder(int bit_rate);
  void ConfigureRecordAudioEncoder();
  void ConfigureRecordMux();
  // The analog time-shift: the capture encoded and multiplexed into the outside time-shift
  // component, whose ring file lives at `path`, and its output decoded on screen. `extra`
  // (from the TV window) chooses the ring's segment count.
  int BuildAnalogTimeShift(const char* path, int extra);
  int CreateAnalogTimeShiftFilters();
  void ConfigureAnalogTimeShift(const char* path, int extra);
  int Run() override;
  int Stop() override;
  int Pause();
  void ReleaseVideoWindow();

  // Takes every event the graph has queued (announced with kGraphEvent). An
  // EC_ERRORABORT while a recording is written (a full disk, a file grown past what the
  // file system holds) ends the recording: the graph stops, so the file writer closes the
  // file at its last whole block, the writer forgets the file, so no later run empties it,
  // the multiplexer's output goes off and the graph runs on live. The failure is handed to
  // the caller, the owner of the recording.
  GraphEvents DrainEvents();

  // ---- video window ----
  // Lends the video window to `window`; the video child window: the owner's first child
  // (the renderer's window), or the owner itself when it has none.
  HWND SetVideoOwner(HWND window);
  void SetVideoPosition(int x, int y, int width, int height);
  void ShowVideo(int on);
  // Takes the picture away from the video window at once (a program change begins): black
  // until the renderer's first picture of the stream that comes after.
  void ClearVideo();
  int SetOverlayAspect(int on);

  // ---- analog inputs and picture ----
  int SetAnalogInput(VideoSource video_source);
  int GetVideoStandard();
  int SetVideoStandard(int index);
  int GetProcAmp(int property);
  int SetProcAmp(int property, int value);
  void SetRendererDeinterlace();
  // The sound card's capture device: the one named `soundCardName`, else the Sound
  // Mapper's playback device (which then becomes `soundCardName`).
  bool FindAudioCaptureFilter(IBaseFilter** filter);
  const std::string& SoundCardName() const { return sound_card_name_; }

  // ---- time-shift and recording ----
  int StopTimeShift();
  int StartTimeShift();
  int IsTimeShiftActive();
  int SetTimeShiftFile(const char* path);
  int ResumeTimeShift();
  int SkipTimeShiftForward();
  int EnableMuxOutput();
  int SetMuxMode(int mode);
  int SetRecordFile(const char* path);
  // The control panel's names for the time-shift filter's resume (output from the buffer
  // while the input is still stored) and its return to live.
  int StopTimeShiftWriting() { return ResumeTimeShift(); }
  int StartTimeShiftPlayback() { return SkipTimeShiftForward(); }

  // ---- the analog time-shift component ----
  // Start and stop of playing from its ring (the control panel's play, and Stop while
  // playing), a play position set from its two halves, and the play position, the ring
  // length and the write position. Each answers the component's result, or E_FAIL
  // without its control interface.
  HRESULT TimeShiftControlStart();
  HRESULT TimeShiftControlStop();
  HRESULT TimeShiftControlCall14(DWORD low, DWORD high);
  HRESULT TimeShiftControlCall13(LONGLONG* play_position);
  HRESULT TimeShiftControlCall16(LONGLONG* ring_length);
  HRESULT TimeShiftControlCall17(LONGLONG* write_position);
  // The control panel's names for the same calls.
  HRESULT EncoderStart() { return TimeShiftControlStart(); }
  HRESULT EncoderSet(DWORD low, DWORD high) { return TimeShiftControlCall14(low, high); }
  HRESULT EncoderCall13(LONGLONG* position) { return TimeShiftControlCall13(position); }
  HRESULT EncoderCall16(LONGLONG* length) { return TimeShiftControlCall16(length); }
  HRESULT EncoderCall17(LONGLONG* position) { return TimeShiftControlCall17(position); }
  int AnalogRecording() const { return analog_recording_; }

  // ---- demultiplexer ----
  DemuxProgramList* GetDemuxProgramList();
  void SetDemuxProgramList(const DemuxProgramList* list);
  int SelectDemuxProgram(int index);
  // Clears a cancel of the wait first, then restarts the demultiplexer's scan.
  void ResetDemux();
  void ClearWaitCancel() { wait_cancelled_.store(0); }
  void CancelWait() override;
  int WaitForProgramList();
  int DumpOpen(const char* path, int size_mb);
  int DumpStart();
  int DumpStop();
  LONGLONG DumpGetBytes();

  // ---- teletext ----
  int TtxAddView(HWND window);
  int TtxRemoveView(HWND window);
  int TtxRedraw(HWND window, DWORD second);
  int TtxKeyCommand(HWND window, int key);
  int TtxSetPage(HWND window, int page);
  HitResult* TtxHitTest(HWND window, int x, int y);
  int TtxSetCharset(HWND window, DWORD code);
  int TtxSetViewFlags(HWND window, DWORD flags);
  int TtxSavePage(HWND window, const char* path);
  DWORD TtxGetViewFlags(HWND window);
  // The pixels a view's whole page (41 x 25 cells) takes; 0 without a view.
  int TtxGetPageSize(HWND window, int* width, int* height);
  int EnumTtxCharsets(TtxCharsetCallback callback);
  int ResetTtxPages();

  // ---- video decoder ----
  int GetAspectRatio(int* x, int* y);
  int SetAspectCallback(AspectRatioCallback callback);

  // ---- EIT ----
  IZunEit* GetEitInterface();
  EitServiceNode* WriteEITFlags();

  // ---- playback position ----
  int IsPlaybackAtEnd(LONGLONG* current);
  // IsPlaybackAtEnd that also reads the stop position (0 without a playback graph).
  int GetPositions(LONGLONG* current, LONGLONG* stop);
  int SeekTo(int seconds);
  int GetPositionSeconds();

  // ---- still pictures ----
  int SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int* size);

  // ---- state the TV window reads and sets ----
  void SetMessageOwner(HWND owner) { message_owner_ = owner; }
  GraphMode Mode() const { return graph_mode_; }
  int NoOverlay() const { return no_overlay_; }
  int AudioOnly() const { return audio_only_; }
  void SetOverlayAspectPrimary(int on) { overlay_aspect_primary_ = on; }
  int OverlayAspectPrimary() const { return overlay_aspect_primary_; }
  const BYTE* StillImage() const { return still_image_.data(); }

  // The filters of the current shape, for the TV window's checks and for tests.
  IGraphBuilder* Graph() const { return graph_.Get(); }
  IBaseFilter* TsCapture() const { return ts_capture_.Get(); }
  IBaseFilter* Demux() const { return demux_.Get(); }
  IBaseFilter* TimeShift() const { return time_shift_.Get(); }
  IBaseFilter* Mux() const { return mux_.Get(); }
  IBaseFilter* FileSink() const { return file_sink_.Get(); }
  IBaseFilter* VideoDecoder() const { return video_decoder_.Get(); }
  IBaseFilter* AudioDecoder() const { return audio_decoder_.Get(); }
  IBaseFilter* OverlayMixer() const { return overlay_mixer_.Get(); }
  IBaseFilter* FileSource() const { return file_source_.Get(); }
  IBaseFilter* Splitter() const { return splitter_.Get(); }
  IBaseFilter* Slicer() const { return slicer_.Get(); }
  IBaseFilter* EitFilter() const { return eit_filter_.Get(); }
  IBaseFilter* AnalogCapture() const { return analog_capture_.Get(); }
  IBaseFilter* Renderer() const { return renderer_.Get(); }
  IBaseFilter* AudioCapture() const { return audio_capture_.Get(); }
  IBaseFilter* SmartTee() const { return smart_tee_.Get(); }
  IBaseFilter* VideoEncoder() const { return video_encoder_.Get(); }
  IBaseFilter* AudioEncoder() const { return audio_encoder_.Get(); }
  IBaseFilter* Mp3Encoder() const { return mp3_encoder_.Get(); }
  IBaseFilter* PreviewTransform() const { return preview_transform_.Get(); }
  ITimeShiftControl* TimeShiftControl() const { return time_shift_control_.Get(); }
  IMediaEventEx* MediaEvent() const { return media_event_.Get(); }
  int WithPreviewChain() const { return with_preview_chain_; }
  int WithAudio() const { return with_audio_; }
  IAMCrossbar* Crossbar() const { return crossbar_.Get(); }
  IZunSlicer* SlicerControl() const { return slicer_control_.Get(); }
  IVideoWindow* VideoWindow() const { return video_window_.Get(); }
  IMediaSeeking* MediaSeeking() const { return media_seeking_.Get(); }
  ICaptureGraphBuilder2* CaptureBuilder() const { return capture_builder_.Get(); }
  EitServiceNode* ServiceNodeHead() const { return service_node_head_; }

  // The failure-injection seam (null: nothing is refused).
  void SetStepHook(GraphStepHook* hook) { step_hook_ = hook; }

 private:
  bool Refused(GraphStage stage, std::uint32_t item);
  void ShowCode(GraphStage stage, std::uint32_t item, const GraphFailure& failure);
  // The words of the parts of the graph: a class the manager makes, a filter of the graph
  // (by the member that holds it, or the class it was made of) and the filter of a pin.
  struct PartWords {
    std::string name;
    GraphRemedy remedy;
  };
  static PartWords PartOf(REFCLSID clsid);
  PartWords PartOf(IBaseFilter* filter) const;
  PartWords PartOfPin(IPin* pin) const;
  void NoteCreated(IBaseFilter* filter, REFCLSID clsid);
  static GraphFailure CreateFailure(REFCLSID clsid);
  GraphFailure AddFailure(IBaseFilter* filter) const;
  GraphFailure PinFailure(IBaseFilter* filter, const wchar_t* pin) const;
  GraphFailure ConnectFailure(IPin* output, IPin* input) const;
  GraphFailure RenderFailure(IPin* pin) const;
  void ShowString(UINT id);
  template <class Step>
  int ControlGraph(Step step, UINT failure_string);
  HRESULT CreateComponent(REFCLSID clsid, std::uint32_t item, REFIID riid, void** object);
  HRESULT AddToGraph(IBaseFilter* filter, const wchar_t* name, std::uint32_t item);
  HRESULT FindPin(IBaseFilter* filter, const wchar_t* name, std::uint32_t item, IPin** pin);
  // The n-th pin as `lookup` counts them (all pins, or those of one direction).
  HRESULT FindPinAt(IBaseFilter* filter, int n, std::uint32_t item, IPin** pin,
                    HRESULT (*lookup)(IBaseFilter*, int, IPin**) = FindPinByIndex);
  bool StepFails(GraphStage stage, std::uint32_t item, HRESULT result, const GraphFailure& failure);
  HRESULT ConnectPins(IPin* output, IPin* input, std::uint32_t item);
  HRESULT RenderPin(IPin* pin, std::uint32_t item, bool with_builder);
  bool FindTsCaptureFilter();
  bool FindAnalogCaptureFilter();
  bool CreateAnalogCaptureGraph();
  bool FindCrossbar();
  bool ConnectDvbtBranch(int line);
  // The graphs whose video decoder output goes through the Overlay Mixer (their codes differ).
  enum class OverlayUse { kDvbt, kPlayback, kAnalogTimeShift };
  void ConnectOverlay(IPin* decoder_output, OverlayUse use, bool* fatal);
  void FreeServiceNodesAfterHead();
  void RenderRecordPreview(IPin* preview, const AnalogRecordingParams& params, bool* fatal);
  void ConnectRecordAudio(IPin* mux_audio, int rec_type, bool* fatal);
  void TeardownCurrentShape();
  // Sends the graph's events to the video owner as kGraphEvent.
  void ListenForEvents();
  bool RecordingRuns();
  void EndRecording();

  std::string sound_card_name_;
  // The class each filter the manager made was made of, for the words of its boxes.
  std::map<const IBaseFilter*, CLSID> created_;
  int audio_only_ = 0;
  int with_preview_chain_ = 1;
  zun::com::ComPtr<IGraphBuilder> graph_;
  zun::com::ComPtr<ICaptureGraphBuilder2> capture_builder_;
  zun::com::ComPtr<IVideoWindow> video_window_;
  zun::com::ComPtr<IMediaEventEx> media_event_;
  zun::com::ComPtr<IMediaSeeking> media_seeking_;
  zun::com::ComPtr<IBaseFilter> ts_capture_;
  zun::com::ComPtr<IBaseFilter> demux_;
  zun::com::ComPtr<IBaseFilter> time_shift_;
  zun::com::ComPtr<IBaseFilter> mux_;
  zun::com::ComPtr<IBaseFilter> file_sink_;
  zun::com::ComPtr<IBaseFilter> mp3_encoder_;
  zun::com::ComPtr<IBaseFilter> video_decoder_;
  zun::com::ComPtr<IBaseFilter> audio_decoder_;
  zun::com::ComPtr<IBaseFilter> overlay_mixer_;
  zun::com::ComPtr<IBaseFilter> file_source_;
  zun::com::ComPtr<IBaseFilter> splitter_;
  zun::com::ComPtr<IBaseFilter> preview_transform_;
  zun::com::ComPtr<IBaseFilter> analog_capture_;
  zun::com::ComPtr<IBaseFilter> audio_capture_;
  zun::com::ComPtr<IAMCrossbar> crossbar_;
  zun::com::ComPtr<IBaseFilter> renderer_;
  zun::com::ComPtr<IBaseFilter> smart_tee_;
  zun::com::ComPtr<IBaseFilter> video_encoder_;
  zun::com::ComPtr<IBaseFilter> audio_encoder_;
  zun::com::ComPtr<IBaseFilter> slicer_;
  zun::com::ComPtr<IZunSlicer> slicer_control_;
  zun::com::ComPtr<IBaseFilter> eit_filter_;
  zun::com::ComPtr<ITimeShiftControl> time_shift_control_;
  int with_audio_ = 0;
  int analog_recording_ = 0;
  HWND owner_window_ = nullptr;
  GraphMode graph_mode_ = GraphMode::kNone;
  std::vector<BYTE> still_image_;
  BYTE* still_info_ = nullptr;
  // Set from the UI thread, read by the scan thread's wait; cleared by the caller of the
  // wait before it resets the demultiplexer, so a cancel that comes between is kept.
  std::atomic<int> wait_cancelled_{0};
  int no_overlay_ = 0;
  zun::com::ComPtr<IZunEit> eit_control_;
  EitServiceNode* service_node_current_ = nullptr;
  EitServiceNode* service_node_head_ = nullptr;
  HWND message_owner_ = nullptr;
  int overlay_aspect_primary_ = 1;
  LONGLONG last_seen_position_ = 0;
  bool progress_seen_ = false;
  // The last look at the playback found it at 0 before any progress.
  bool zero_seen_ = false;
  GraphStepHook* step_hook_ = nullptr;
};

}  // namespace zun::tvcore
