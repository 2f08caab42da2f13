// The interfaces of the media layer: filters, pins, samples, allocators, clocks, the
// graph and its control, seeking and events, the file reader, devices and property pages.
//
// Each interface is what the system's filters and programs call, with the Windows names
// and method order; where a Windows method needs a window or an operating-system handle,
// the method takes this layer's own stand-in (see IReferenceClock, IMediaEventEx,
// IMoniker and IPropertyPage). Text is wide: names are `const wchar_t*` and strings handed
// out are task memory.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "media/media_type.h"
#include "media/results.h"

class CAMEvent;
struct IBaseFilter;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IEnumPins;
struct IFilterGraph;
struct IMemAllocator;
struct IPin;
struct IReferenceClock;

#define ZUN_IID(name, text) inline constexpr IID name = zun::com::MakeGuid(text)

ZUN_IID(IID_IPersist, "{0000010C-0000-0000-C000-000000000046}");
ZUN_IID(IID_IMediaFilter, "{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IEnumPins, "{56A86892-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IEnumFilters, "{56A86893-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}");
ZUN_IID(IID_IReferenceClock, "{56A86897-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaSample, "{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMemAllocator, "{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMemInputPin, "{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IFilterGraph, "{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaEventSink, "{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IQualityControl, "{56A868A5-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IFileSourceFilter, "{56A868A6-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IGraphBuilder, "{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IAsyncReader, "{56A868AA-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaControl, "{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaEvent, "{56A868B6-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaEventEx, "{56A868C0-0AD4-11CE-B03A-0020AF0BA770}");
ZUN_IID(IID_IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
ZUN_IID(IID_IFilterGraph2, "{36B73882-C2C8-11CF-8B46-00805F6CEF60}");
ZUN_IID(IID_IGraphConfig, "{03A1EB8E-32BF-4245-8502-114D08A9CB88}");
ZUN_IID(IID_IAMGraphStreams, "{632105FA-072E-11D3-8AF9-00C04FB6BD3D}");
ZUN_IID(IID_IAMAudioInputMixer, "{54C39221-8380-11D0-B3F0-00AA003761C5}");
ZUN_IID(IID_ICaptureGraphBuilder2, "{93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D}");
ZUN_IID(IID_ICreateDevEnum, "{29840822-5B84-11D0-BD3B-00A0C911CE86}");
ZUN_IID(IID_IMoniker, "{0000000F-0000-0000-C000-000000000046}");
ZUN_IID(IID_IEnumMoniker, "{00000102-0000-0000-C000-000000000046}");
ZUN_IID(IID_ISpecifyPropertyPages, "{B196B28B-BAB4-101A-B69C-00AA00341D07}");
ZUN_IID(IID_IPropertyPageSite, "{B196B28C-BAB4-101A-B69C-00AA00341D07}");
ZUN_IID(IID_IPropertyPage, "{B196B28D-BAB4-101A-B69C-00AA00341D07}");
ZUN_IID(IID_IPinReconnect, "{5A0C6E1D-3C4B-4E51-9D67-2F8B0E4A7C31}");
ZUN_IID(IID_IPinConnection, "{4A9A62D3-27D4-403D-91E9-89F540E55534}");

#undef ZUN_IID

inline constexpr REFERENCE_TIME UNITS = 10'000'000;  // 100-ns units per second
inline constexpr REFERENCE_TIME MILLISECONDS = 10'000;
inline constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
namespace zun::media {
// A time-out that never ends (the value of INFINITE).
inline constexpr DWORD kWaitForever = 0xFFFFFFFFu;
}  // namespace zun::media

// ---------------------------------------------------------------------------------------
// Filters and pins.

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

inline constexpr int MAX_FILTER_NAME = 128;
inline constexpr int MAX_PIN_NAME = 128;

struct FILTER_INFO {
  wchar_t achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // with a reference the caller releases, or null
};

struct PIN_INFO {
  IBaseFilter* pFilter;  // with a reference the caller releases
  PIN_DIRECTION dir;
  wchar_t achName[MAX_PIN_NAME];
};

struct IPersist : IUnknown {
  static constexpr const IID& iid = IID_IPersist;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
  static constexpr const IID& iid = IID_IMediaFilter;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // VFW_S_STATE_INTERMEDIATE while a pause has not completed (a renderer without data).
  virtual HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  static constexpr const IID& iid = IID_IBaseFilter;
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT FindPin(const wchar_t* id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // Called by the graph when the filter is added (graph and name) or removed (nulls).
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) = 0;
  virtual HRESULT QueryVendorInfo(wchar_t** info) = 0;
};

struct IPin : IUnknown {
  static constexpr const IID& iid = IID_IPin;
  // Output pins: connect to `receive_pin`, with `type` or, when null or partial, a type
  // agreed by enumerating both pins' types.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
  // Input pins: accept a connection from `connector` with `type`.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryId(wchar_t** id) = 0;
  // S_OK when the pin would accept `type`, else S_FALSE.
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  static constexpr const IID& iid = IID_IEnumPins;
  // VFW_E_ENUM_OUT_OF_SYNC when the filter's pins changed since Reset.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** copy) = 0;
};

struct IEnumMediaTypes : IUnknown {
  static constexpr const IID& iid = IID_IEnumMediaTypes;
  // Hands out task-memory types that the caller frees with DeleteMediaType.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;
};

struct IEnumFilters : IUnknown {
  static constexpr const IID& iid = IID_IEnumFilters;
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** copy) = 0;
};

// The graph's way to change the type of a connection while its filters stream (answered
// by the base pins): between the two calls the pin may be disconnected and connected
// again although its filter is not stopped, and is made inactive and active around it.
struct IPinReconnect : IUnknown {
  static constexpr const IID& iid = IID_IPinReconnect;
  virtual HRESULT BeginActiveReconnect() = 0;
  virtual HRESULT EndActiveReconnect() = 0;
};

// Offered by an input pin that can take a new type while streaming, without being
// reconnected by the graph.
struct IPinConnection : IUnknown {
  static constexpr const IID& iid = IID_IPinConnection;
  // S_OK when the pin takes `type` now.
  virtual HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT NotifyEndOfStream(HANDLE event) = 0;
  virtual HRESULT IsEndPin() = 0;
  virtual HRESULT DynamicDisconnect() = 0;
};

// ---------------------------------------------------------------------------------------
// Samples and allocators.

struct IMediaSample : IUnknown {
  static constexpr const IID& iid = IID_IMediaSample;
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  // VFW_E_SAMPLE_TIME_NOT_SET without times; VFW_S_NO_STOP_TIME with a start time only.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // A null start clears both times; a null stop sets the start only.
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
  virtual HRESULT SetSyncPoint(BOOL sync_point) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  // VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  // S_FALSE and null when the type did not change with this sample; else a task-memory
  // copy the caller frees with DeleteMediaType.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  // Attaches a changed type (null removes it).
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
};

struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// GetBuffer flags.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4;

struct IMemAllocator : IUnknown {
  static constexpr const IID& iid = IID_IMemAllocator;
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Commit() = 0;
  // Further GetBuffer calls fail and blocked ones return VFW_E_NOT_COMMITTED; the memory
  // goes once every sample has come back.
  virtual HRESULT Decommit() = 0;
  // Waits for a free sample unless AM_GBF_NOWAIT (then VFW_E_TIMEOUT).
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  static constexpr const IID& iid = IID_IMemInputPin;
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  // S_OK when Receive may block the caller, S_FALSE when it never does.
  virtual HRESULT ReceiveCanBlock() = 0;
};

// ---------------------------------------------------------------------------------------
// Clocks and quality.

// Advise requests signal a CAMEvent (this layer's event object) instead of an OS handle.
// A periodic advise sets the event once per period; periods that pass while the event is
// still set count once.
struct IReferenceClock : IUnknown {
  static constexpr const IID& iid = IID_IReferenceClock;
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Sets `event` when the clock reaches base + offset.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, CAMEvent* event, DWORD_PTR* cookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, CAMEvent* event, DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
  QualityMessageType Type;
  LONG Proportion;           // 1000 = on time
  REFERENCE_TIME Late;       // how late the sample was rendered (negative: early)
  REFERENCE_TIME TimeStamp;  // the sample's start time
};

struct IQualityControl : IUnknown {
  static constexpr const IID& iid = IID_IQualityControl;
  virtual HRESULT Notify(IBaseFilter* sender, Quality quality) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

// ---------------------------------------------------------------------------------------
// Seeking.

inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
inline constexpr DWORD AM_SEEKING_Source = 0x100;

inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
inline constexpr DWORD AM_SEEKING_Segment = 0x10;
inline constexpr DWORD AM_SEEKING_NoFlush = 0x20;

struct IMediaSeeking : IUnknown {
  static constexpr const IID& iid = IID_IMediaSeeking;
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                    const GUID* source_format) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

// ---------------------------------------------------------------------------------------
// The graph.

struct IMediaEventSink : IUnknown {
  static constexpr const IID& iid = IID_IMediaEventSink;
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IFilterGraph : IUnknown {
  static constexpr const IID& iid = IID_IFilterGraph;
  // A null name keeps the filter's own name; a taken name gets a number appended
  // (VFW_S_DUPLICATE_NAME). Adding a filter already in the graph changes nothing (S_OK).
  virtual HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
  // Connects a connected pin and its peer again, as IGraphConfig::Reconnect does.
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
  static constexpr const IID& iid = IID_IGraphBuilder;
  // Connects directly or through filters of the filter registry.
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
  // Connects the output pin onward until every stream ends in a renderer, using filters
  // of the graph and then registered filters in order of merit.
  virtual HRESULT Render(IPin* output) = 0;
  virtual HRESULT RenderFile(const wchar_t* file, const wchar_t* play_list) = 0;
  // Adds a "File Source (Async.)" reading `file`, under `name` (the file name when null).
  virtual HRESULT AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) = 0;
};

struct IFilterGraph2 : IGraphBuilder {
  static constexpr const IID& iid = IID_IFilterGraph2;
  // Reconnects a connected pin and its peer with `type` (null: any agreed type).
  virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;
};

inline constexpr DWORD AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT = 0x1;
inline constexpr DWORD AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS = 0x2;
inline constexpr DWORD AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS = 0x4;

struct IGraphConfig : IUnknown {
  static constexpr const IID& iid = IID_IGraphConfig;
  // Connects `output` to `input` again with `type`, also while the graph streams: the two
  // pins are made inactive, reconnected and made active again. Either pin may be null
  // when the other is connected. `using_filter` and `abort_event` are not used.
  virtual HRESULT Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type, IBaseFilter* using_filter,
                            HANDLE abort_event, DWORD flags) = 0;
};

struct IAMGraphStreams : IUnknown {
  static constexpr const IID& iid = IID_IAMGraphStreams;
  virtual HRESULT SyncUsingStreamOffset(BOOL use_offset) = 0;
};

// An input of a sound card's audio capture device, on the device filter's input pin: the
// input is recorded while enabled, at its mix level (0.0 silent .. 1.0 full).
struct IAMAudioInputMixer : IUnknown {
  static constexpr const IID& iid = IID_IAMAudioInputMixer;
  virtual HRESULT put_Enable(BOOL enable) = 0;
  virtual HRESULT get_Enable(BOOL* enabled) = 0;
  virtual HRESULT put_MixLevel(double level) = 0;
  virtual HRESULT get_MixLevel(double* level) = 0;
};

using OAFilterState = LONG;  // FILTER_STATE values
using OAHWND = LONG_PTR;     // a window handle carried as a number

struct IMediaControl : IUnknown {
  static constexpr const IID& iid = IID_IMediaControl;
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeout_ms, OAFilterState* state) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
  static constexpr const IID& iid = IID_IMediaEvent;
  // E_ABORT when no event arrives within the time-out.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) = 0;
  // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT; E_ABORT on time-out.
  virtual HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) = 0;
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// Event notification to a window: for each event queued the graph posts `message` (wParam
// 0, lParam the instance data) to the window through the poster that the window layer
// installs with zun::media::SetWindowMessagePoster (media/event_window.h).
struct IMediaEventEx : IMediaEvent {
  static constexpr const IID& iid = IID_IMediaEventEx;
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) = 0;
  virtual HRESULT SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// ---------------------------------------------------------------------------------------
// File reading.

struct IAsyncReader : IUnknown {
  static constexpr const IID& iid = IID_IAsyncReader;
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                   IMemAllocator** actual) = 0;
  // Queues a read of the byte range given by the sample's start and stop times (bytes
  // × UNITS, as reader positions are counted).
  virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
  // Completes the oldest request; VFW_E_WRONG_STATE (with the sample) while flushing,
  // VFW_E_TIMEOUT when none completes in time.
  virtual HRESULT WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  // S_FALSE when fewer bytes than asked for were left.
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

struct IFileSourceFilter : IUnknown {
  static constexpr const IID& iid = IID_IFileSourceFilter;
  virtual HRESULT Load(const wchar_t* file, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetCurFile(wchar_t** file, AM_MEDIA_TYPE* type) = 0;
};

// ---------------------------------------------------------------------------------------
// Building capture graphs, devices and property pages.

struct ICaptureGraphBuilder2 : IUnknown {
  static constexpr const IID& iid = IID_ICaptureGraphBuilder2;
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  // Renders `source` (a pin, or a filter's first unconnected output pin of `type`)
  // through `intermediate` (optional) to `sink` (optional; else the graph renders).
  // `category` is not used: pins of this layer carry no category.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                               IBaseFilter* sink) = 0;
};

// A device entry of the device enumerator. It has a property bag of texts ("FriendlyName"
// and any others its registration gave) and makes its filter on request.
struct IMoniker : IUnknown {
  static constexpr const IID& iid = IID_IMoniker;
  virtual HRESULT BindToObject(REFIID riid, void** object) = 0;
  // A task-memory copy of the property's text; E_INVALIDARG for an unknown property.
  virtual HRESULT ReadProperty(const wchar_t* name, wchar_t** value) = 0;
};

struct IEnumMoniker : IUnknown {
  static constexpr const IID& iid = IID_IEnumMoniker;
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** copy) = 0;
};

struct ICreateDevEnum : IUnknown {
  static constexpr const IID& iid = IID_ICreateDevEnum;
  // S_FALSE and a null enumerator when the category has no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};

struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // task memory
};

struct ISpecifyPropertyPages : IUnknown {
  static constexpr const IID& iid = IID_ISpecifyPropertyPages;
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
  static constexpr const IID& iid = IID_IPropertyPageSite;
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
};

struct PROPPAGEINFO {
  wchar_t* pszTitle;  // task memory
};

// A property page without a window: the program's toolkit draws it and calls Activate
// when it is shown and Deactivate when it is hidden.
struct IPropertyPage : IUnknown {
  static constexpr const IID& iid = IID_IPropertyPage;
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // Connects the page to the objects it edits (count 0 disconnects it).
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT IsPageDirty() = 0;  // S_OK when dirty, else S_FALSE
  virtual HRESULT Apply() = 0;
};
