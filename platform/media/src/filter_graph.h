// The filter graph manager's object, shared by the files that implement its interfaces:
// filter_graph.cpp (membership, direct connections, reconnection, state order),
// graph_control.cpp (state and clock), graph_events.cpp, graph_seeking.cpp,
// graph_rendering.cpp (rendering and intelligent connection) and graph_video_window.cpp.
// Internal to zun_media: programs reach the graph through media/graph.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/ptr.h"
#include "media/interfaces.h"
#include "media/media_type.h"
#include "media/registry.h"
#include "media/sync.h"
#include "media/video_window.h"

namespace zun::media::detail {

using zun::com::ComPtr;

class CFilterGraph final : public CUnknown,
                           public IFilterGraph2,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaFilter,
                           public IMediaSeeking,
                           public IGraphConfig,
                           public IAMGraphStreams,
                           public IVideoWindow {
 public:
  explicit CFilterGraph(IUnknown* outer) : CUnknown(L"Filter graph", outer) {}
  ~CFilterGraph() override;
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CFilterGraph(outer); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // ---- IVideoWindow: each call goes to the first filter with a video window ----------

  HRESULT put_Owner(OAHWND owner) override;
  HRESULT get_Owner(OAHWND* owner) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT get_WindowStyle(LONG* style) override;
  HRESULT put_MessageDrain(OAHWND drain) override;
  HRESULT get_MessageDrain(OAHWND* drain) override;
  HRESULT put_Visible(LONG visible) override;
  HRESULT get_Visible(LONG* visible) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;

  // ---- IFilterGraph ----------------------------------------------------------------

  HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;

  // ---- IGraphBuilder, IFilterGraph2 -------------------------------------------------

  HRESULT Connect(IPin* output, IPin* input) override;
  HRESULT Render(IPin* output) override;
  HRESULT RenderFile(const wchar_t* file, const wchar_t*) override;
  HRESULT AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) override;
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;

  // ---- IGraphConfig --------------------------------------------------------------------

  HRESULT Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type, IBaseFilter*, HANDLE, DWORD) override;

  // ---- IMediaControl and IMediaFilter ---------------------------------------------------

  HRESULT Run() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG timeout_ms, OAFilterState* state) override;
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT StopWhenReady() override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // ---- Events -------------------------------------------------------------------------------

  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) override;
  HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override;
  HRESULT SetNotifyFlags(LONG flags) override;
  HRESULT GetNotifyFlags(LONG* flags) override;

  // ---- IMediaSeeking ----------------------------------------------------------------------

  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // ---- IAMGraphStreams ------------------------------------------------------------------------

  HRESULT SyncUsingStreamOffset(BOOL) override;

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::wstring name;
  };

  // Calls `call` on the video window of the first filter that has one, outside the graph
  // lock (the window may answer on its own thread).
  template <typename Call>
  HRESULT WithVideoWindow(Call call);

  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  // Marks a state change in progress (see IGraphConfig::Reconnect).
  struct StateChange {
    explicit StateChange(CFilterGraph* graph) : graph_(graph) { ++graph_->state_changing_; }
    ~StateChange() { --graph_->state_changing_; }
    CFilterGraph* graph_;
  };

  bool NameTaken(const std::wstring& name) const;
  std::vector<ComPtr<IBaseFilter>> Snapshot();

  // The graph's filters ordered so that each comes before every filter upstream of it.
  std::vector<ComPtr<IBaseFilter>> DownstreamFirst();
  bool InGraph(IBaseFilter* filter);
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME start);
  REFERENCE_TIME StreamTimeLocked();
  LONGLONG CurrentPositionLocked();
  HRESULT DurationLocked(LONGLONG* duration);

  // IMediaSeeking of the renderers: they pass it upstream to the sources.
  std::vector<ComPtr<IMediaSeeking>> Seekers();
  void ResetCompletion();
  void CountRenderers();

  // ---- Intelligent connection ---------------------------------------------------------------

  static constexpr int kMaxDepth = 6;

  // Registered filters that may take one of `types` on an input pin, by merit.
  static std::vector<FilterRegistration> Candidates(const std::vector<std::pair<GUID, GUID>>& types, bool need_outputs);

  ComPtr<IBaseFilter> AddRegistered(const FilterRegistration& registration);

  // Removes the filters added since the graph had `count` of them.
  void RemoveAddedSince(std::size_t count);
  static std::vector<ComPtr<IPin>> FreePins(IBaseFilter* filter, PIN_DIRECTION direction);
  HRESULT RenderOutputsOf(IBaseFilter* filter, int depth);

  // Connects `output` to `input` and renders onward; undoes everything on failure.
  HRESULT TryRenderThrough(IPin* output, IPin* input, IBaseFilter* filter, int depth);
  HRESULT RenderPin(IPin* output, int depth);
  HRESULT ConnectVia(IPin* output, IPin* input, int depth);
  CCritSec lock_;
  std::vector<Entry> filters_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::atomic<int> state_changing_{0};
  ComPtr<IReferenceClock> clock_;
  bool clock_chosen_ = false;
  int connecting_ = 0;          // connection calls in progress (under lock_)
  bool clock_pending_ = false;  // the clock changed during a connection
  struct PendingReconnect {
    ComPtr<IPin> pin;
    std::optional<CMediaType> type;
  };
  std::vector<PendingReconnect> pending_reconnects_;  // asked for during a connection

  // Marks a connection call of the graph (taken with lock_ held); the outermost one
  // passes a clock chosen meanwhile to the filters and carries out the reconnections
  // asked for meanwhile when it ends, with no filter lock held.
  class ConnectionScope {
   public:
    explicit ConnectionScope(CFilterGraph& graph) : graph_(graph) { ++graph_.connecting_; }
    ~ConnectionScope() {
      if (--graph_.connecting_ == 0) graph_.FinishConnection();
    }
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

   private:
    CFilterGraph& graph_;
  };
  void DistributeClock();
  void FinishConnection();

  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME paused_stream_time_ = 0;
  LONGLONG seek_base_ = 0;
  LONGLONG stopped_position_ = 0;
  std::mutex event_mutex_;
  std::condition_variable event_arrived_;
  std::deque<Event> events_;
  std::set<LONG_PTR> completed_;
  LONG renderer_count_ = 0;
  bool default_complete_ = true;
  bool complete_sent_ = false;
  LONG completion_code_ = 0;
  OAHWND notify_window_ = 0;
  LONG notify_message_ = 0;
  LONG_PTR notify_instance_ = 0;
  LONG notify_flags_ = 0;
};

}  // namespace zun::media::detail
