/*
 * Builds, connects and drives a graph of media filters, and registers the graph, a capture helper
 * and the system clock as COM classes. Connection calls search the filters in the graph, then the
 * registered ones, recursively, and undo branches that fail. State changes walk the filters from
 * the renderers up to the sources under lock_, while start_, seek_base_ and the paused or stopped
 * values turn clock time into a media position. Events take a separate path under event_mutex_, so
 * Notify works without waiting for lock_. Where both locks are needed, lock_ is taken first.
 */
#include "media/graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/async_source.h"
#include "media/clock.h"
#include "media/event_window.h"
#include "media/events.h"
#include "media/registry.h"
#include "media/sync.h"
#include "media/video_window.h"

using zun::com::ComPtr;

namespace zun::media {
namespace {

// Atomic because Notify reads it without a lock, on whatever thread sends the event, while
// SetWindowMessagePoster may swap it. While it is null, events are still queued but no window
// message is posted.
std::atomic<WindowMessagePoster> g_poster{nullptr};

// Pins of a filter, in enumeration order.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  // The result is a copy of the pin list with a reference on each pin, so callers may connect and
  // disconnect while they loop over it. A filter that can't enumerate yields an empty list, the
  // same as one without pins.
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> enumerator;
  if (FAILED(filter->EnumPins(enumerator.Put()))) return pins;
  for (;;) {
    // Declared inside the loop so that each round hands Next an empty pointer to fill.
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (enumerator->Next(1, pin.Put(), &fetched) != S_OK || fetched != 1) break;
    pins.push_back(pin);
  }
  return pins;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  // The preset value means a pin that fails the query counts as an input.
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

ComPtr<IPin> PeerOf(IPin* pin) {
  // The result of ConnectedTo is ignored on purpose: an unconnected pin leaves `peer` null, and
  // callers use that null as the test for "not connected".
  ComPtr<IPin> peer;
  pin->ConnectedTo(peer.Put());
  return peer;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // QueryPinInfo returns pFilter with a reference already added. Adopt takes that one over, so it
  // is released once, when the last ComPtr goes.
  return zun::com::Adopt(info.pFilter);
}

// A renderer here is a filter with no output pin at all and at least one connected input. An
// unconnected renderer doesn't count: it gets no data, so it would never send the EC_COMPLETE that
// Notify waits for.
bool IsRendererFilter(IBaseFilter* filter) {
  bool has_connected_input = false;
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) return false;
    if (PeerOf(pin.Get())) has_connected_input = true;
  }
  return has_connected_input;
}

// The (major, subtype) pairs a pin offers.
std::vector<std::pair<GUID, GUID>> OfferedTypes(IPin* pin) {
  std::vector<std::pair<GUID, GUID>> types;
  ComPtr<IEnumMediaTypes> enumerator;
  if (FAILED(pin->EnumMediaTypes(enumerator.Put()))) return types;
  for (;;) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (enumerator->Next(1, &type, &fetched) != S_OK || fetched != 1) break;
    types.emplace_back(type->majortype, type->subtype);
    // Next allocates each media type for the caller. Only the two GUIDs are kept, so the block is
    // freed in the same round.
    DeleteMediaType(type);
  }
  return types;
}

// Walks a fixed copy of the filter list. Filters added to or removed from the graph later don't
// change what an existing enumerator returns, and the references it holds keep removed filters
// alive until it is released.
class CEnumFilterList final : public CUnknown, public IEnumFilters {
 public:
  CEnumFilterList(std::vector<ComPtr<IBaseFilter>> filters, std::size_t position)
      : CUnknown(L"Filter enumerator", nullptr), filters_(std::move(filters)), position_(position) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IEnumFilters) return GetInterface(static_cast<IEnumFilters*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
    // By COM convention `fetched` may be null only when one item is asked for, since S_OK or
    // S_FALSE then says the same thing.
    if (filters == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < filters_.size()) filters_[position_++].CopyTo(&filters[got++]);
    if (fetched) *fetched = got;
    // With 3 filters and the position at 2, Next(2) hands out one filter, sets `fetched` to 1 and
    // returns S_FALSE. The caller still owns the reference it got.
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    position_ = std::min(filters_.size(), position_ + count);
    return position_ < filters_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** copy) override {
    if (copy == nullptr) return E_POINTER;
    // The copy starts at the current position, not at the beginning, and then moves independently
    // of this one.
    return GetInterface(static_cast<IEnumFilters*>(new CEnumFilterList(filters_, position_)),
                        reinterpret_cast<void**>(copy));
  }

 private:
  std::vector<ComPtr<IBaseFilter>> filters_;
  std::size_t position_;
};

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
  // Takes the graph apart in a fixed order: stop the filters, empty the list, break the
  // connections, and last tell each filter that it has no graph. Pins are disconnected only after
  // the stop, because filters in general refuse to disconnect while they are active.
  ~CFilterGraph() override {
    Stop();
    // Filters hold the graph without a reference: let them go before it does.
    std::vector<Entry> filters;
    {
      CAutoLock lock(&lock_);
      // The swap empties filters_ under the lock, and the slower work on pins and filters then
      // runs on the local list with lock_ released.
      filters.swap(filters_);
    }
    for (Entry& entry : filters) {
      for (const ComPtr<IPin>& pin : PinsOf(entry.filter.Get())) {
        if (ComPtr<IPin> peer = PeerOf(pin.Get())) {
          peer->Disconnect();
          pin->Disconnect();
        }
      }
      entry.filter->JoinFilterGraph(nullptr, nullptr);
    }
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // Each interface is cast to its own base first. The graph inherits several interfaces, so the
    // casts give different addresses, and a plain `this` would hand out the wrong vtable.
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), object);
    if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), object);
    if (riid == IID_IFilterGraph2) return GetInterface(static_cast<IFilterGraph2*>(this), object);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
    if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), object);
    if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), object);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    if (riid == IID_IGraphConfig) return GetInterface(static_cast<IGraphConfig*>(this), object);
    if (riid == IID_IAMGraphStreams) return GetInterface(static_cast<IAMGraphStreams*>(this), object);
    if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  // ---- IVideoWindow: each call goes to the first filter with a video window ----------

  HRESULT put_Owner(OAHWND owner) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->put_Owner(owner); });
  }
  HRESULT get_Owner(OAHWND* owner) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->get_Owner(owner); });
  }
  HRESULT put_WindowStyle(LONG style) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->put_WindowStyle(style); });
  }
  HRESULT get_WindowStyle(LONG* style) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->get_WindowStyle(style); });
  }
  HRESULT put_MessageDrain(OAHWND drain) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->put_MessageDrain(drain); });
  }
  HRESULT get_MessageDrain(OAHWND* drain) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->get_MessageDrain(drain); });
  }
  HRESULT put_Visible(LONG visible) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->put_Visible(visible); });
  }
  HRESULT get_Visible(LONG* visible) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->get_Visible(visible); });
  }
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->SetWindowPosition(left, top, width, height); });
  }
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    return WithVideoWindow([&](IVideoWindow* window) { return window->GetWindowPosition(left, top, width, height); });
  }

  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CFilterGraph(outer); }

  // ---- IFilterGraph ----------------------------------------------------------------

  HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override {
    // The lock is held from the duplicate check to the insertion, so two threads can't add the
    // same filter twice or settle on the same name. Adding a filter that is already in the graph
    // succeeds and keeps its first name.
    if (filter == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    for (const Entry& entry : filters_) {
      if (zun::com::IsSameObject(entry.filter.Get(), filter)) return S_OK;
    }
    std::wstring wanted = name ? name : L"";
    if (wanted.empty()) {
      FILTER_INFO info{};
      if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        wanted = info.achName;
        // QueryFilterInfo adds a reference to the graph it reports. Without this release that
        // graph would never be destroyed.
        if (info.pGraph) info.pGraph->Release();
      }
    }
    if (wanted.empty()) wanted = L"Filter";
    // Cutting the name six characters short of MAX_FILTER_NAME leaves room for a space, four
    // digits and the terminator, so a numbered name still fits the fixed array in FILTER_INFO.
    wanted.resize(std::min<std::size_t>(wanted.size(), MAX_FILTER_NAME - 6));
    HRESULT result = S_OK;
    std::wstring unique = wanted;
    // The numbers are tried from 1 upwards on the cut name: if "Decoder" and "Decoder 0001" are
    // taken, the filter becomes "Decoder 0002". The caller learns of the change through the
    // success code VFW_S_DUPLICATE_NAME.
    for (int n = 1; NameTaken(unique); ++n) {
      wchar_t suffix[8];
      std::swprintf(suffix, 8, L" %04d", n);
      unique = wanted + suffix;
      result = VFW_S_DUPLICATE_NAME;
    }
    // The filter joins before it is listed, so one that refuses leaves the graph as it was. It is
    // given only a plain pointer to the graph, which is why removal and destruction must call
    // JoinFilterGraph with null.
    const HRESULT joined = filter->JoinFilterGraph(static_cast<IFilterGraph*>(this), unique.c_str());
    if (FAILED(joined)) return joined;
    // New filters go to the end of the list. RemoveAddedSince relies on that order to tell what a
    // failed attempt has added.
    filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), unique});
    // A filter that arrives after the clock was chosen gets it here, since DistributeClock reached
    // only the filters listed at the time.
    if (clock_) filter->SetSyncSource(clock_.Get());
    return result;
  }

  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (filter == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    auto found = std::find_if(filters_.begin(), filters_.end(),
                              [&](const Entry& e) { return zun::com::IsSameObject(e.filter.Get(), filter); });
    if (found == filters_.end()) return VFW_E_NOT_FOUND;
    // This reference keeps the filter alive through the whole removal, including the moment its
    // list entry is erased.
    ComPtr<IBaseFilter> held = found->filter;
    held->Stop();
    for (const ComPtr<IPin>& pin : PinsOf(held.Get())) {
      if (ComPtr<IPin> peer = PeerOf(pin.Get())) {
        // Each end of a connection keeps its own record of the other, so both must be told.
        // Disconnecting one side alone would leave the other pointing at its former peer.
        peer->Disconnect();
        pin->Disconnect();
      }
    }
    held->JoinFilterGraph(nullptr, nullptr);
    filters_.erase(found);
    return S_OK;
  }

  HRESULT EnumFilters(IEnumFilters** filters) override {
    if (filters == nullptr) return E_POINTER;
    // The enumerator gets a snapshot taken under lock_, so the caller can walk it without holding
    // up the graph.
    return GetInterface(static_cast<IEnumFilters*>(new CEnumFilterList(Snapshot(), 0)),
                        reinterpret_cast<void**>(filters));
  }

  HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) override {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    CAutoLock lock(&lock_);
    for (const Entry& entry : filters_) {
      // The match is exact and includes any number that AddFilter appended, so callers must look
      // for the name the filter really got.
      if (entry.name == name) return entry.filter.CopyTo(filter);
    }
    return VFW_E_NOT_FOUND;
  }

  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override {
    if (output == nullptr || input == nullptr) return E_POINTER;
    if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    CAutoLock lock(&lock_);
    // Declared after the lock, so it is destroyed first: the work left over from the connection
    // runs while lock_ is still held.
    ConnectionScope connecting(*this);
    // The pins connect directly or not at all. No filter is put between them, unlike in Connect.
    return output->Connect(input, type);
  }

  HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }

  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    return pin->Disconnect();
  }

  HRESULT SetDefaultSyncSource() override {
    CAutoLock lock(&lock_);
    ComPtr<IReferenceClock> clock;
    for (const Entry& entry : filters_) {
      // The first filter that offers a clock wins, in the order the filters were added. The system
      // clock is used only when none does.
      if (SUCCEEDED(entry.filter->QueryInterface(IID_IReferenceClock, clock.PutVoid()))) break;
    }
    if (!clock) {
      auto* system = new CSystemClock(L"System clock", nullptr);
      GetInterface(static_cast<IReferenceClock*>(system), clock.PutVoid());
    }
    // Going through SetSyncSource also sets clock_chosen_, so the next start from a stopped state
    // doesn't choose again. It locks lock_ a second time on this thread, which works only because
    // the lock is recursive.
    return SetSyncSource(clock.Get());
  }

  // ---- IGraphBuilder, IFilterGraph2 -------------------------------------------------

  HRESULT Connect(IPin* output, IPin* input) override {
    if (output == nullptr || input == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    ConnectionScope connecting(*this);
    return ConnectVia(output, input, 0);
  }

  HRESULT Render(IPin* output) override {
    if (output == nullptr) return E_POINTER;
    if (DirectionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (PeerOf(output)) return VFW_E_ALREADY_CONNECTED;
    CAutoLock lock(&lock_);
    ConnectionScope connecting(*this);
    return RenderPin(output, 0);
  }

  HRESULT RenderFile(const wchar_t* file, const wchar_t*) override {
    ComPtr<IBaseFilter> source;
    HRESULT result = AddSourceFilter(file, nullptr, source.Put());
    if (FAILED(result)) return result;
    bool rendered = false;
    for (const ComPtr<IPin>& pin : PinsOf(source.Get())) {
      // Each output pin is rendered by its own call, so a stream without a usable filter doesn't
      // stop the others. One success is enough: a file whose video renders and whose audio doesn't
      // returns S_OK.
      if (DirectionOf(pin.Get()) == PINDIR_OUTPUT && SUCCEEDED(Render(pin.Get()))) rendered = true;
    }
    return rendered ? S_OK : VFW_E_CANNOT_RENDER;
  }

  HRESULT AddSourceFilter(const wchar_t* file, const wchar_t* name, IBaseFilter** filter) override {
    if (file == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    ComPtr<IBaseFilter> source;
    HRESULT result = CreateAsyncFileSource(source.Put());
    if (FAILED(result)) return result;
    ComPtr<IFileSourceFilter> loader = source.As<IFileSourceFilter>();
    if (!loader) return E_NOINTERFACE;
    // The file is loaded before the filter joins the graph, so a file that can't be opened leaves
    // the graph unchanged.
    result = loader->Load(file, nullptr);
    if (FAILED(result)) return result;
    // Without a name the filter is called after the file. If AddFilter had to number it, that
    // success code is dropped and the caller gets S_OK.
    result = AddFilter(source.Get(), name ? name : file);
    if (FAILED(result)) return result;
    *filter = source.Detach();
    return S_OK;
  }

  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override {
    if (pin == nullptr) return E_POINTER;
    {
      // Asked for by a pin completing a connection of this thread's (it holds its lock
      // and its peer's): carried out when that connection is over, without touching
      // another pin now.
      std::unique_lock<CCritSec> lock(lock_, std::try_to_lock);
      // The lock is recursive, so getting it while connecting_ is above 0 means that the
      // connection in progress belongs to this very thread. Another thread's connection would make
      // try_to_lock fail, and the call then goes on to the waiting path below.
      if (lock.owns_lock() && connecting_ > 0) {
        // The type is copied because the caller's structure may be gone when FinishConnection uses
        // it. S_OK here means only that the request was queued, and the result of the later
        // attempt is not reported.
        pending_reconnects_.push_back(
            PendingReconnect{ComPtr<IPin>(pin), type != nullptr ? std::optional<CMediaType>(*type) : std::nullopt});
        return S_OK;
      }
    }
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    // The request may name either end of the connection. These two lines sort the pair into output
    // and input, as the call below needs them.
    IPin* output = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer.Get();
    IPin* input = output == pin ? peer.Get() : pin;
    return Reconnect(output, input, type, nullptr, nullptr, 0);
  }

  // ---- IGraphConfig --------------------------------------------------------------------

  HRESULT Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type, IBaseFilter*, HANDLE, DWORD) override {
    ComPtr<IPin> out(output);
    ComPtr<IPin> in(input);
    // Either end may be null and is then looked up from the other. With both null, or with a
    // single pin that isn't connected, there is nothing to reconnect.
    if (!out && in) out = PeerOf(in.Get());
    if (!in && out) in = PeerOf(out.Get());
    if (!out || !in) return VFW_E_NOT_CONNECTED;
    if (DirectionOf(out.Get()) != PINDIR_OUTPUT || DirectionOf(in.Get()) != PINDIR_INPUT) {
      return VFW_E_INVALID_DIRECTION;
    }
    // A streaming thread may call this while the graph changes state and waits for that
    // thread: give way then instead of waiting for the graph.
    std::unique_lock<CCritSec> lock(lock_, std::defer_lock);
    while (!lock.try_lock()) {
      // state_changing_ is looked at only after try_lock has failed. If another thread is just
      // connecting pins, the loop tries again every millisecond; if it is changing state, the call
      // gives up with VFW_E_WRONG_STATE.
      if (state_changing_) return VFW_E_WRONG_STATE;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ConnectionScope connecting(*this);
    // Asked while the old connection still stands, so a type the input refuses costs nothing.
    if (type != nullptr && in->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    CMediaType previous;
    // The current type has to be read before the disconnection, after which the pin no longer has
    // one. It is the way back if the new connection fails.
    out->ConnectionMediaType(&previous);
    const bool streaming = state_ != State_Stopped;
    ComPtr<IPinReconnect> out_control;
    ComPtr<IPinReconnect> in_control;
    if (streaming) {
      out.As(&out_control);
      in.As(&in_control);
      // In a graph that isn't stopped both ends must support IPinReconnect. If either doesn't, the
      // connection is left alone and the caller has to stop the graph first.
      if (!out_control || !in_control) return VFW_E_NOT_STOPPED;
      // Both ends are told before the connection is touched, so that each can accept being
      // disconnected while active. The matching End calls below must be reached on success and on
      // failure alike, so don't return between them.
      in_control->BeginActiveReconnect();
      out_control->BeginActiveReconnect();
    }
    out->Disconnect();
    in->Disconnect();
    HRESULT result = out->Connect(in.Get(), type);
    // Puts the old connection back when the new type fails. The caller still gets the error from
    // the first attempt, which tells it that the type did not change.
    if (FAILED(result) && previous.IsValid()) out->Connect(in.Get(), &previous);
    if (streaming) {
      in_control->EndActiveReconnect();
      out_control->EndActiveReconnect();
    }
    return result;
  }

  // ---- IMediaControl and IMediaFilter ---------------------------------------------------

  HRESULT Run() override {
    // Lock first, StateChange second, here and in the other state methods: the counter is above
    // zero only while its thread owns lock_, and it drops before the lock is released. Reconnect
    // depends on this to know why it can't get the lock.
    CAutoLock lock(&lock_);
    StateChange changing(this);
    if (state_ == State_Running) return S_OK;
    // Filters go from stopped to running by way of paused, and that step also picks the clock,
    // restores the position and counts the renderers.
    if (state_ == State_Stopped) {
      const HRESULT paused = PauseLocked();
      if (FAILED(paused)) return paused;
    }
    REFERENCE_TIME now = 0;
    if (clock_) clock_->GetTime(&now);
    // Moves the start back by the stream time already played, so that the stream resumes where it
    // paused. Paused at 3 s with the clock at 100 s, start_ becomes 97 s; when the clock shows 101
    // s, the stream time is 4 s.
    start_ = now - paused_stream_time_;
    return RunLocked(start_);
  }

  HRESULT Run(REFERENCE_TIME start) override {
    CAutoLock lock(&lock_);
    StateChange changing(this);
    if (state_ == State_Stopped) {
      const HRESULT paused = PauseLocked();
      if (FAILED(paused)) return paused;
    }
    // Here the caller fixes the start, so the paused stream time isn't taken into account as it is
    // in Run().
    start_ = start;
    return RunLocked(start);
  }

  HRESULT Pause() override {
    CAutoLock lock(&lock_);
    StateChange changing(this);
    return PauseLocked();
  }

  HRESULT Stop() override {
    CAutoLock lock(&lock_);
    StateChange changing(this);
    if (state_ == State_Stopped) return S_OK;
    // Must be read before anything else changes. Once state_ is State_Stopped the position comes
    // from stopped_position_, and ResetCompletion clears the flag that pins a finished graph to
    // its end.
    const LONGLONG position = CurrentPositionLocked();
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
      const HRESULT stopped = filter->Stop();
      // The first failure is what the caller gets, but the loop goes on, so one failing filter
      // doesn't leave the filters upstream of it running.
      if (FAILED(stopped) && SUCCEEDED(result)) result = stopped;
    }
    state_ = State_Stopped;
    stopped_position_ = position;
    paused_stream_time_ = 0;
    ResetCompletion();
    return result;
  }

  HRESULT GetState(LONG timeout_ms, OAFilterState* state) override {
    if (state == nullptr) return E_POINTER;
    FILTER_STATE filter_state;
    // The cast turns a timeout of -1 into 0xFFFFFFFF, which is the DWORD value INFINITE, so a
    // negative wait means to wait without limit.
    const HRESULT result = GetState(static_cast<DWORD>(timeout_ms), &filter_state);
    *state = filter_state;
    return result;
  }

  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    HRESULT result = S_OK;
    // Works on a snapshot and doesn't hold lock_ while waiting, because a filter may take the
    // whole timeout to finish its change. The timeout applies to each filter in turn, not to the
    // graph as a whole.
    for (const ComPtr<IBaseFilter>& filter : Snapshot()) {
      FILTER_STATE filter_state;
      // The filter's own state is discarded. The caller gets the graph's state_, and the filters
      // decide only whether the change is reported as still under way.
      if (filter->GetState(timeout_ms, &filter_state) == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    }
    *state = state_;
    return result;
  }

  HRESULT StopWhenReady() override {
    HRESULT result = Pause();
    if (FAILED(result)) return result;
    FILTER_STATE state;
    // Gives the filters up to 10,000 ms each to finish pausing, for example until a renderer has
    // its first sample. The result isn't checked: the graph stops even if a filter isn't ready by
    // then. The explicit DWORD selects the FILTER_STATE overload.
    GetState(DWORD{10000}, &state);
    return Stop();
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
  }

  HRESULT SetSyncSource(IReferenceClock* clock) override {
    CAutoLock lock(&lock_);
    // Both fields change at once, even during a connection, so GetSyncSource reports the new clock
    // before the filters hear of it. A null clock also counts as a choice: the graph then runs
    // without one and doesn't pick the default.
    clock_ = clock;
    clock_chosen_ = true;
    // A filter that chooses the clock while it connects holds its own lock (and its
    // peer's): the filters hear of the clock once the connection is over, so no filter
    // lock is ever taken while another filter's is held against the connection order.
    if (connecting_ > 0) {
      clock_pending_ = true;
      return S_OK;
    }
    DistributeClock();
    return S_OK;
  }

  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    return clock_.CopyTo(clock);
  }

  // ---- Events -------------------------------------------------------------------------------

  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    OAHWND window = 0;
    LONG message = 0;
    LONG_PTR instance = 0;
    {
      std::lock_guard lock(event_mutex_);
      if (code == EC_COMPLETE && default_complete_) {
        // One EC_COMPLETE for the graph, once every renderer has sent its own.
        completed_.insert(param2);
        // `param2` identifies the sender, and as completed_ is a set, a renderer that reports
        // twice counts once. With two renderers the first report is swallowed (1 < 2) and the
        // second goes out; any later one is dropped because complete_sent_ is set.
        if (complete_sent_ || static_cast<LONG>(completed_.size()) < renderer_count_) return S_OK;
        complete_sent_ = true;
        // The combined event stands for the whole graph, so it no longer names a single renderer.
        param2 = 0;
      }
      if ((notify_flags_ & AM_MEDIAEVENT_NONOTIFY) == 0) {
        // The window settings are copied under the mutex and used after its release. With
        // AM_MEDIAEVENT_NONOTIFY set, `window` stays 0 and the event is only queued.
        window = notify_window_;
        message = notify_message_;
        instance = notify_instance_;
      }
    }
    // The window hears of the event before anyone can take it from the queue.
    WindowMessagePoster poster = g_poster.load();
    // The poster runs with event_mutex_ released, so it doesn't block other senders and may itself
    // call methods that take the mutex.
    if (window != 0 && poster != nullptr) poster(window, static_cast<UINT>(message), 0, instance);
    {
      std::lock_guard lock(event_mutex_);
      events_.push_back(Event{code, param1, param2});
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        // Only the first final event since the last reset is remembered, so an abort that follows
        // a completion doesn't change what WaitForCompletion reports.
        if (completion_code_ == 0) completion_code_ = code;
      }
    }
    // GetEvent and WaitForCompletion wait on the same condition variable for different things.
    // Waking only one thread could pick the one whose condition isn't met and leave the other
    // asleep.
    event_arrived_.notify_all();
    return S_OK;
  }

  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) override {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock lock(event_mutex_);
    auto has_event = [this] { return !events_.empty(); };
    // A negative timeout waits without limit and 0 merely looks at the queue. The predicate is
    // tested before sleeping too, so an event that is already queued returns at once and a
    // spurious wake-up is ignored.
    if (timeout_ms < 0) {
      event_arrived_.wait(lock, has_event);
    } else if (!event_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), has_event)) {
      return E_ABORT;
    }
    const Event event = events_.front();
    events_.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
  }

  HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) override {
    if (code == nullptr) return E_POINTER;
    std::unique_lock lock(event_mutex_);
    // Tests the remembered code rather than the queue, so it neither consumes events nor misses a
    // completion that GetEvent has already taken out.
    auto completed = [this] { return completion_code_ != 0; };
    if (timeout_ms < 0) {
      event_arrived_.wait(lock, completed);
    } else if (!event_arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), completed)) {
      *code = 0;
      return E_ABORT;
    }
    *code = completion_code_;
    return S_OK;
  }

  HRESULT CancelDefaultHandling(LONG code) override {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard lock(event_mutex_);
    // From now on each renderer's EC_COMPLETE goes to the queue as sent, with its own `param2`,
    // and the program has to count them itself.
    default_complete_ = false;
    return S_OK;
  }

  HRESULT RestoreDefaultHandling(LONG code) override {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard lock(event_mutex_);
    default_complete_ = true;
    return S_OK;
  }

  // Event parameters are queued as plain values and nothing is allocated for them here, so there
  // is nothing to free.
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override {
    std::lock_guard lock(event_mutex_);
    notify_window_ = window;
    notify_message_ = message;
    notify_instance_ = instance_data;
    return S_OK;
  }

  HRESULT SetNotifyFlags(LONG flags) override {
    // Rejects unknown flags before anything changes. AM_MEDIAEVENT_NONOTIFY is the one bit Notify
    // looks at.
    if ((flags & ~AM_MEDIAEVENT_NONOTIFY) != 0) return E_INVALIDARG;
    std::lock_guard lock(event_mutex_);
    notify_flags_ = flags;
    return S_OK;
  }

  HRESULT GetNotifyFlags(LONG* flags) override {
    if (flags == nullptr) return E_POINTER;
    std::lock_guard lock(event_mutex_);
    *flags = notify_flags_;
    return S_OK;
  }

  // ---- IMediaSeeking ----------------------------------------------------------------------

  HRESULT GetCapabilities(DWORD* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;
    DWORD all = ~DWORD{0};
    for (const ComPtr<IMediaSeeking>& seeker : seekers) {
      DWORD one = 0;
      // The graph can do only what all its seekers can, so their bits are combined with AND,
      // starting from all ones. A seeker that fails to answer contributes 0 and clears everything.
      all &= SUCCEEDED(seeker->GetCapabilities(&one)) ? one : 0;
    }
    *capabilities = all | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
  }

  HRESULT CheckCapabilities(DWORD* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    DWORD have = 0;
    const HRESULT result = GetCapabilities(&have);
    if (FAILED(result)) return result;
    // The wish is saved because `capabilities` is overwritten with what is available. All of it
    // gives S_OK, some of it S_FALSE and none E_FAIL; asking for nothing gives S_OK, since 0
    // equals 0.
    const DWORD wanted = *capabilities;
    *capabilities &= have;
    if (*capabilities == wanted) return S_OK;
    return *capabilities == 0 ? E_FAIL : S_FALSE;
  }

  HRESULT IsFormatSupported(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override { return GetTimeFormat(format); }
  HRESULT GetTimeFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }

  HRESULT GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    return DurationLocked(duration);
  }

  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    for (const ComPtr<IMediaSeeking>& seeker : Seekers()) {
      // The first renderer that knows a stop position answers for the graph, in the order the
      // filters were added. Values from different renderers aren't compared, unlike in
      // DurationLocked.
      if (SUCCEEDED(seeker->GetStopPosition(stop))) return S_OK;
    }
    return E_NOTIMPL;
  }

  HRESULT GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) return E_POINTER;
    CAutoLock lock(&lock_);
    *current = CurrentPositionLocked();
    return S_OK;
  }

  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override {
    if (target == nullptr) return E_POINTER;
    // A null format stands for the one in use, and that can only be media time. With both ends in
    // the same unit the conversion is a plain copy.
    auto media_time = [](const GUID* f) { return f == nullptr || *f == TIME_FORMAT_MEDIA_TIME; };
    if (!media_time(target_format) || !media_time(source_format)) return E_INVALIDARG;
    *target = source;
    return S_OK;
  }

  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override {
    CAutoLock lock(&lock_);
    StateChange changing(this);
    std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;
    const DWORD positioning = current_flags & AM_SEEKING_PositioningBitsMask;
    LONGLONG target = 0;
    if (current != nullptr && positioning == AM_SEEKING_AbsolutePositioning) target = *current;
    // A relative move is resolved once, here: at 10 s, a `current` of -3 s gives a target of 7 s.
    // The seekers then get that absolute value, so they can't drift apart by each adding the
    // offset to a position of its own.
    if (current != nullptr && positioning == AM_SEEKING_RelativePositioning) target = CurrentPositionLocked() + *current;
    const bool running = state_ == State_Running;
    const bool moves = current != nullptr && positioning != AM_SEEKING_NoPositioning;
    // A running graph pauses around the seek and runs on from stream time 0.
    if (running && moves) {
      // Pauses the filters directly instead of through PauseLocked, so state_ stays State_Running
      // and no paused stream time is recorded. The `running` flag taken above makes sure that they
      // are started again below.
      for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) filter->Pause();
    }
    HRESULT result = E_NOTIMPL;
    for (const ComPtr<IMediaSeeking>& seeker : seekers) {
      // Each seeker gets fresh copies, because the parameters are in and out: a value written back
      // by one must not reach the next one or the caller.
      LONGLONG seek_current = target;
      LONGLONG seek_stop = stop ? *stop : 0;
      const HRESULT one =
          seeker->SetPositions(moves ? &seek_current : nullptr,
                               moves ? (current_flags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning
                                     : AM_SEEKING_NoPositioning,
                               stop ? &seek_stop : nullptr, stop_flags);
      // One success is enough. If the results are a failure, S_OK and another failure, the caller
      // gets S_OK; only if no seeker succeeds does it get the last failure.
      if (SUCCEEDED(one) || FAILED(result)) result = one;
    }
    if (moves) {
      // The target becomes the media position that belongs to stream time 0, so the position reads
      // as the target until the clock moves on. stopped_position_ is set as well, so a stopped
      // graph reports the new position and starts from it.
      seek_base_ = target;
      stopped_position_ = target;
      paused_stream_time_ = 0;
      // After a seek the renderers will reach the end again, so earlier completions must not
      // count. A stopped graph skips the recount because PauseLocked does it on the next start.
      ResetCompletion();
      if (state_ != State_Stopped) CountRenderers();
    }
    if (running && moves) {
      REFERENCE_TIME now = 0;
      if (clock_) clock_->GetTime(&now);
      // Starting at the present clock time sets the stream time back to 0. Target 20 s and clock
      // 105 s give start_ = 105 s, and at clock 107 s the position is 20 + 2 = 22 s.
      start_ = now;
      RunLocked(now);
    }
    if (current != nullptr && (current_flags & AM_SEEKING_ReturnTime) != 0) *current = target;
    return result;
  }

  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    // Both pointers are optional. Only the stop position can fail here, so its result is the one
    // passed on.
    if (current != nullptr) GetCurrentPosition(current);
    if (stop != nullptr) return GetStopPosition(stop);
    return S_OK;
  }

  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    if (earliest) *earliest = 0;
    if (latest) return GetDuration(latest);
    return S_OK;
  }

  // Normal speed is the one rate accepted, which is why the position formulas can add stream time
  // without scaling it.
  HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
  HRESULT GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* preroll) override {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

  // ---- IAMGraphStreams ------------------------------------------------------------------------

  HRESULT SyncUsingStreamOffset(BOOL) override { return S_OK; }

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::wstring name;
  };

  // Calls `call` on the video window of the first filter that has one, outside the graph
  // lock (the window may answer on its own thread).
  template <typename Call>
  HRESULT WithVideoWindow(Call call) {
    // The local copies hold references, so a filter that another thread removes meanwhile stays
    // alive until its call has returned.
    std::vector<ComPtr<IBaseFilter>> filters;
    {
      CAutoLock lock(&lock_);
      for (const Entry& entry : filters_) filters.push_back(entry.filter);
    }
    for (const ComPtr<IBaseFilter>& filter : filters) {
      ComPtr<IVideoWindow> window;
      // Order of addition decides when several filters have a video window: the first one gets the
      // call and the rest are not asked.
      if (SUCCEEDED(filter->QueryInterface(IID_IVideoWindow, window.PutVoid()))) return call(window.Get());
    }
    return E_NOINTERFACE;
  }
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  // Marks a state change in progress (see IGraphConfig::Reconnect).
  struct StateChange {
    // A counter rather than a flag, so that nested changes on one thread, such as a Run that is
    // called while another change is in progress, don't clear it too early.
    explicit StateChange(CFilterGraph* graph) : graph_(graph) { ++graph_->state_changing_; }
    ~StateChange() { --graph_->state_changing_; }
    CFilterGraph* graph_;
  };

  bool NameTaken(const std::wstring& name) const {
    // Reads filters_ without locking, so the caller must hold lock_.
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == name; });
  }

  std::vector<ComPtr<IBaseFilter>> Snapshot() {
    CAutoLock lock(&lock_);
    std::vector<ComPtr<IBaseFilter>> filters;
    for (const Entry& entry : filters_) filters.push_back(entry.filter);
    return filters;
  }

  // The graph's filters ordered so that each comes before every filter upstream of it.
  std::vector<ComPtr<IBaseFilter>> DownstreamFirst() {
    // Sources, decoders and renderers can be listed in any order, so the list is scanned
    // repeatedly. For source, decoder, renderer added in that order, the first pass places the
    // renderer, the second the decoder and the third the source. Call it with lock_ held, because
    // InGraph reads filters_ directly. Starting downstream means that a filter is ready to receive
    // before the one above it begins to deliver.
    std::vector<ComPtr<IBaseFilter>> pending = Snapshot();
    std::vector<ComPtr<IBaseFilter>> ordered;
    auto placed = [&](IBaseFilter* f) {
      return std::any_of(ordered.begin(), ordered.end(),
                         [&](const ComPtr<IBaseFilter>& o) { return zun::com::IsSameObject(o.Get(), f); });
    };
    while (!pending.empty()) {
      bool progress = false;
      for (auto it = pending.begin(); it != pending.end();) {
        bool ready = true;
        for (const ComPtr<IPin>& pin : PinsOf(it->Get())) {
          if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
          ComPtr<IPin> peer = PeerOf(pin.Get());
          if (!peer) continue;
          ComPtr<IBaseFilter> downstream = FilterOf(peer.Get());
          // A filter has to wait only for direct neighbours that are in this graph and not placed
          // yet. Unconnected outputs and peers outside the graph are ignored, as waiting for those
          // would never end.
          if (downstream && !placed(downstream.Get()) && InGraph(downstream.Get())) ready = false;
        }
        if (ready) {
          ordered.push_back(*it);
          it = pending.erase(it);
          progress = true;
        } else {
          ++it;
        }
      }
      // A full pass that places nothing can't do better next time. Without this exit a ring of
      // connected filters would loop forever.
      if (!progress) {
        // A loop: take the rest as they are.
        ordered.insert(ordered.end(), pending.begin(), pending.end());
        break;
      }
    }
    return ordered;
  }

  bool InGraph(IBaseFilter* filter) {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Entry& e) { return zun::com::IsSameObject(e.filter.Get(), filter); });
  }

  HRESULT PauseLocked() {
    if (state_ == State_Paused) return S_OK;
    const bool from_stopped = state_ == State_Stopped;
    if (from_stopped) {
      // A clock is picked only if nobody has set one, and it happens before the filters pause, so
      // they have it when they start.
      if (!clock_chosen_) SetDefaultSyncSource();
      // A stopped graph starts again where it stopped.
      if (stopped_position_ != seek_base_ || stopped_position_ != 0) {
        // The seek is skipped only when both the stop position and the base are 0, as in a graph
        // that has not moved. Stopped at 5 s with base 0, the seekers are sent to 5 s and the base
        // becomes 5 s, so the position reads 5 + 0.
        std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
        for (const ComPtr<IMediaSeeking>& seeker : seekers) {
          LONGLONG position = stopped_position_;
          seeker->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
        seek_base_ = stopped_position_;
      }
      paused_stream_time_ = 0;
      // Old completions are cleared and the renderers counted before a filter is paused, so that
      // an early EC_COMPLETE is measured against the count for this start.
      ResetCompletion();
      CountRenderers();
    } else {
      // Has to be taken while state_ is still State_Running, because afterwards StreamTimeLocked
      // returns the saved value itself. With the clock at 104 s and start_ at 97 s it saves 7 s,
      // which Run() later subtracts.
      paused_stream_time_ = StreamTimeLocked();
    }
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
      const HRESULT paused = filter->Pause();
      if (FAILED(paused) && SUCCEEDED(result)) result = paused;
    }
    state_ = State_Paused;
    return result;
  }

  HRESULT RunLocked(REFERENCE_TIME start) {
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
      // All filters get the same start time. Each sample is due at that time plus its own stream
      // time, and this shared origin is what keeps sound and picture together.
      const HRESULT ran = filter->Run(start);
      if (FAILED(ran) && SUCCEEDED(result)) result = ran;
    }
    state_ = State_Running;
    return result;
  }

  REFERENCE_TIME StreamTimeLocked() {
    if (state_ != State_Running) return paused_stream_time_;
    // Without a clock there is no measure of elapsed time, so the position stays at seek_base_
    // until the graph completes.
    if (!clock_) return 0;
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    return now - start_;
  }

  LONGLONG CurrentPositionLocked() {
    if (state_ == State_Stopped) return stopped_position_;
    // Stream time counts from the last seek or start, so the base is added back: base 5 s and
    // stream time 3 s give 8 s. With a duration of 7 s the result is cut to 7 s, since the clock
    // runs on after the data has ended.
    LONGLONG position = seek_base_ + StreamTimeLocked();
    LONGLONG duration = 0;
    if (SUCCEEDED(DurationLocked(&duration)) && duration > 0 && position > duration) position = duration;
    bool complete;
    {
      // Takes event_mutex_ while lock_ is held, and only for one read. Code that holds
      // event_mutex_ must not take lock_, or the two threads could wait for each other.
      std::lock_guard lock(event_mutex_);
      complete = complete_sent_;
    }
    // A finished graph reports its full length even when the clock is slightly short of it, so a
    // program that compares position and duration sees the end.
    if (complete && duration > 0) position = duration;
    return position;
  }

  HRESULT DurationLocked(LONGLONG* duration) {
    HRESULT result = E_NOTIMPL;
    LONGLONG longest = 0;
    for (const ComPtr<IMediaSeeking>& seeker : Seekers()) {
      LONGLONG one = 0;
      if (SUCCEEDED(seeker->GetDuration(&one))) {
        // The streams of a file may differ in length, and the graph lasts as long as the longest:
        // 60.0 s of video and 60.4 s of audio give 60.4 s. With no answer at all the duration is 0
        // and the result E_NOTIMPL.
        longest = std::max(longest, one);
        result = S_OK;
      }
    }
    *duration = longest;
    return result;
  }

  // IMediaSeeking of the renderers: they pass it upstream to the sources.
  std::vector<ComPtr<IMediaSeeking>> Seekers() {
    std::vector<ComPtr<IMediaSeeking>> seekers;
    for (const Entry& entry : filters_) {
      if (!IsRendererFilter(entry.filter.Get())) continue;
      ComPtr<IMediaSeeking> seeking;
      if (SUCCEEDED(entry.filter->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()))) {
        DWORD capabilities = 0;
        // Exposing the interface isn't enough: a renderer whose GetCapabilities fails is left out.
        // Callers hold lock_, since filters_ is read here directly.
        if (SUCCEEDED(seeking->GetCapabilities(&capabilities))) seekers.push_back(seeking);
      }
    }
    return seekers;
  }

  void ResetCompletion() {
    std::lock_guard lock(event_mutex_);
    // Forgets who has completed and which final code was seen, but leaves events_ alone, so events
    // queued earlier can still be fetched.
    completed_.clear();
    complete_sent_ = false;
    completion_code_ = 0;
  }

  void CountRenderers() {
    LONG count = 0;
    // The filters are queried before event_mutex_ is taken, so no filter is called with it held. A
    // filter that sends an event from within such a call would otherwise block on itself.
    for (const Entry& entry : filters_) count += IsRendererFilter(entry.filter.Get()) ? 1 : 0;
    std::lock_guard lock(event_mutex_);
    renderer_count_ = count;
  }

  // ---- Intelligent connection ---------------------------------------------------------------

  static constexpr int kMaxDepth = 6;

  // Registered filters that may take one of `types` on an input pin, by merit.
  static std::vector<FilterRegistration> Candidates(const std::vector<std::pair<GUID, GUID>>& types,
                                                    bool need_outputs) {
    std::vector<FilterRegistration> found;
    for (const FilterRegistration& filter : RegisteredFilters()) {
      // Filters registered at MERIT_DO_NOT_USE or below are never chosen automatically. A program
      // can still create such a filter and add it itself.
      if (filter.merit <= MERIT_DO_NOT_USE) continue;
      bool takes = false;
      bool has_output = false;
      for (const PinRegistration& pin : filter.pins) {
        if (pin.output) {
          has_output = true;
          continue;
        }
        // When the output names no types, a filter with any input pin is a candidate, and the
        // connection attempt decides. A match needs just one pair of type and input pin.
        if (types.empty()) takes = true;
        for (const auto& [major, minor] : types) takes = takes || PinTakesType(pin, major, minor);
      }
      // ConnectVia asks for outputs, because a filter put in the middle must lead onward.
      // RenderPin doesn't, as a renderer is just what it may need.
      if (takes && (!need_outputs || has_output)) found.push_back(filter);
    }
    // The stable sort keeps filters of equal merit in registration order, so the same request
    // tries them in the same order each time.
    std::stable_sort(found.begin(), found.end(),
                     [](const FilterRegistration& a, const FilterRegistration& b) { return a.merit > b.merit; });
    return found;
  }

  ComPtr<IBaseFilter> AddRegistered(const FilterRegistration& registration) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(registration.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter.PutVoid()))) {
      return nullptr;
    }
    // When the graph refuses the filter, the ComPtr drops the only reference and the caller just
    // sees null, the same as for a class that can't be created.
    if (FAILED(AddFilter(filter.Get(), registration.name.c_str()))) return nullptr;
    return filter;
  }

  // Removes the filters added since the graph had `count` of them.
  void RemoveAddedSince(std::size_t count) {
    // Works because additions go to the end of the list: whatever lies beyond `count` is newer
    // than the attempt. The newest goes first, and RemoveFilter also breaks its connections, so a
    // partly built chain is taken down from its far end.
    while (filters_.size() > count) {
      ComPtr<IBaseFilter> last = filters_.back().filter;
      RemoveFilter(last.Get());
    }
  }

  static std::vector<ComPtr<IPin>> FreePins(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    for (const ComPtr<IPin>& pin : PinsOf(filter)) {
      // Only unconnected pins are returned, so the search never breaks a connection that already
      // exists.
      if (DirectionOf(pin.Get()) == direction && !PeerOf(pin.Get())) pins.push_back(pin);
    }
    return pins;
  }

  HRESULT RenderOutputsOf(IBaseFilter* filter, int depth) {
    std::vector<ComPtr<IPin>> outputs = FreePins(filter, PINDIR_OUTPUT);
    // No free output means that the chain ends here, which is how the recursion succeeds at a
    // renderer.
    if (outputs.empty()) return S_OK;
    int rendered = 0;
    for (const ComPtr<IPin>& output : outputs) {
      if (SUCCEEDED(RenderPin(output.Get(), depth))) ++rendered;
    }
    if (rendered == 0) return VFW_E_CANNOT_RENDER;
    // Two outputs of which one renders give VFW_S_PARTIAL_RENDER. That is a success code, so
    // TryRenderThrough keeps the branch instead of undoing it.
    return rendered == static_cast<int>(outputs.size()) ? S_OK : VFW_S_PARTIAL_RENDER;
  }

  // Connects `output` to `input` and renders onward; undoes everything on failure.
  HRESULT TryRenderThrough(IPin* output, IPin* input, IBaseFilter* filter, int depth) {
    const std::size_t before = filters_.size();
    if (FAILED(output->Connect(input, nullptr))) return VFW_E_CANNOT_CONNECT;
    // The pins stay connected while the search goes on behind them, since many filters know their
    // output types only once their input is connected.
    const HRESULT result = RenderOutputsOf(filter, depth + 1);
    if (SUCCEEDED(result)) return result;
    // The filters added further down go first, then this connection is undone. `filter` itself
    // stays in the graph, and if RenderPin added it, RenderPin removes it.
    RemoveAddedSince(before);
    output->Disconnect();
    input->Disconnect();
    return result;
  }

  HRESULT RenderPin(IPin* output, int depth) {
    // Limits the search, which could otherwise chain converters endlessly. Depths 0 to 6 are
    // allowed, so a chain can have at most seven filters behind the first pin.
    if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> own = FilterOf(output);
    // Filters already in the graph first.
    for (const ComPtr<IBaseFilter>& filter : Snapshot()) {
      // A filter's output must not be joined to its own input, which would form a loop.
      if (zun::com::IsSameObject(filter.Get(), own.Get())) continue;
      for (const ComPtr<IPin>& input : FreePins(filter.Get(), PINDIR_INPUT)) {
        // Taking filters that are already there first lets a program steer the result: a renderer
        // it added beforehand is used before a registered one is created.
        const HRESULT result = TryRenderThrough(output, input.Get(), filter.Get(), depth);
        if (SUCCEEDED(result)) return result;
      }
    }
    // Then registered filters, highest merit first.
    for (const FilterRegistration& registration : Candidates(OfferedTypes(output), false)) {
      // The size is noted before the candidate is added, so the cleanup below removes the
      // candidate too, along with anything still left behind it.
      const std::size_t before = filters_.size();
      ComPtr<IBaseFilter> filter = AddRegistered(registration);
      if (!filter) continue;
      for (const ComPtr<IPin>& input : FreePins(filter.Get(), PINDIR_INPUT)) {
        const HRESULT result = TryRenderThrough(output, input.Get(), filter.Get(), depth);
        if (SUCCEEDED(result)) return result;
      }
      RemoveAddedSince(before);
    }
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT ConnectVia(IPin* output, IPin* input, int depth) {
    if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    // The direct connection is tried first at every level, so a converter is added only where the
    // two pins can't agree by themselves.
    if (SUCCEEDED(output->Connect(input, nullptr))) return S_OK;
    // Checked after the direct attempt: at depth 6 the pins may still connect but no further
    // filter is inserted, so at most six filters end up between the original pins.
    if (depth >= kMaxDepth) return VFW_E_CANNOT_CONNECT;
    for (const FilterRegistration& registration : Candidates(OfferedTypes(output), true)) {
      const std::size_t before = filters_.size();
      ComPtr<IBaseFilter> filter = AddRegistered(registration);
      if (!filter) continue;
      for (const ComPtr<IPin>& middle_in : FreePins(filter.Get(), PINDIR_INPUT)) {
        if (FAILED(output->Connect(middle_in.Get(), nullptr))) continue;
        for (const ComPtr<IPin>& middle_out : FreePins(filter.Get(), PINDIR_OUTPUT)) {
          // The inserted filter's output takes the place of the original one and the search
          // repeats from there. A failed recursion has already removed the filters it added, so
          // just this level is left to undo.
          if (SUCCEEDED(ConnectVia(middle_out.Get(), input, depth + 1))) return S_OK;
        }
        // Frees `output` before the next input or candidate is tried, since a connected pin would
        // refuse every further attempt.
        output->Disconnect();
        middle_in->Disconnect();
      }
      RemoveAddedSince(before);
    }
    return VFW_E_CANNOT_CONNECT;
  }

  // Guards the filters, connections, clock and positions. It has to be recursive, because methods
  // that hold it call public ones that take it again, as PauseLocked does with
  // SetDefaultSyncSource.
  CCritSec lock_;
  std::vector<Entry> filters_;
  // Written under lock_, but atomic because GetState reads it without the lock.
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::atomic<int> state_changing_{0};
  ComPtr<IReferenceClock> clock_;
  bool clock_chosen_ = false;
  int connecting_ = 0;  // connection calls in progress (under lock_)
  bool clock_pending_ = false;  // the clock changed during a connection
  struct PendingReconnect {
    ComPtr<IPin> pin;
    // Empty when the caller gave no type, in which case the pins are free to agree on one.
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
      // Only the outermost scope does the work. The count is already 0 when FinishConnection runs,
      // so its calls are carried out directly instead of being queued again.
      if (--graph_.connecting_ == 0) graph_.FinishConnection();
    }
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

   private:
    CFilterGraph& graph_;
  };

  void DistributeClock() {
    // The clock may be null, and the filters are then told to run without one.
    for (const Entry& entry : filters_) entry.filter->SetSyncSource(clock_.Get());
  }

  void FinishConnection() {
    if (clock_pending_) {
      // Cleared before the filters are called, so that a clock set in response is not lost.
      clock_pending_ = false;
      DistributeClock();
    }
    std::vector<PendingReconnect> pending;
    // The swap is needed because each reconnection opens a scope of its own, and the end of that
    // scope comes back here. The nested call finds an empty list, and requests made meanwhile are
    // collected in the new one.
    pending.swap(pending_reconnects_);
    for (const PendingReconnect& reconnect : pending) {
      ReconnectEx(reconnect.pin.Get(), reconnect.type ? &*reconnect.type : nullptr);
    }
  }
  // Clock time that corresponds to stream time 0, so that stream time is the clock minus start_
  // while the graph runs.
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME paused_stream_time_ = 0;
  // Media position at stream time 0, set by a seek or when a stopped graph starts again.
  LONGLONG seek_base_ = 0;
  LONGLONG stopped_position_ = 0;

  // Guards the members from here down. It is held only briefly and never while a filter or the
  // window poster is called.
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

// ---------------------------------------------------------------------------------------

class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  explicit CCaptureGraphBuilder(IUnknown* outer) : CUnknown(L"Capture graph builder", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  static CUnknown* Create(IUnknown* outer, HRESULT*) { return new CCaptureGraphBuilder(outer); }

  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (graph == nullptr) return E_POINTER;
    // The graph can be set once. Replacing it later is refused, so streams built with one builder
    // end up in a single graph.
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    return S_OK;
  }
  HRESULT GetFiltergraph(IGraphBuilder** graph) override {
    if (graph == nullptr) return E_POINTER;
    return graph_.CopyTo(graph);
  }

  // Builds source, optional intermediate and optional sink into one chain, working from left to
  // right. `output` is the open end of the chain: it starts at the source and moves to the
  // intermediate once that is connected.
  HRESULT RenderStream(const GUID*, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override {
    if (source == nullptr) return E_POINTER;
    if (!graph_) return E_UNEXPECTED;
    ComPtr<IPin> output;
    if (FAILED(source->QueryInterface(IID_IPin, output.PutVoid()))) {
      ComPtr<IBaseFilter> filter;
      if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.PutVoid()))) return E_INVALIDARG;
      // A filter as source is searched for its first free output that offers the wanted major
      // type. A pin given directly is used as it is and `type` isn't applied to it.
      output = FreePin(filter.Get(), PINDIR_OUTPUT, type);
    }
    if (!output) return VFW_E_NOT_FOUND;
    if (DirectionOf(output.Get()) != PINDIR_OUTPUT || PeerOf(output.Get())) return VFW_E_NOT_FOUND;
    if (intermediate != nullptr) {
      ComPtr<IPin> middle_in = FreePin(intermediate, PINDIR_INPUT, nullptr);
      if (!middle_in) return VFW_E_NOT_FOUND;
      // Uses the graph's Connect, which may put converters in between, so the two pins need not
      // share a media type.
      const HRESULT result = graph_->Connect(output.Get(), middle_in.Get());
      if (FAILED(result)) return result;
      output = FreePin(intermediate, PINDIR_OUTPUT, nullptr);
      // An intermediate without a free output can itself be the end of the chain. That is a
      // success only if the caller didn't also ask for a sink.
      if (!output) return sink == nullptr ? S_OK : VFW_E_NOT_FOUND;
    }
    if (sink != nullptr) {
      ComPtr<IPin> sink_in = FreePin(sink, PINDIR_INPUT, nullptr);
      if (!sink_in) return VFW_E_NOT_FOUND;
      return graph_->Connect(output.Get(), sink_in.Get());
    }
    // Without a sink the graph looks for a way to render the stream by itself.
    return graph_->Render(output.Get());
  }

 private:
  // The first unconnected pin of a direction (offering the major type `type`, when given).
  static ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* type) {
    for (const ComPtr<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.Get()) != direction || PeerOf(pin.Get())) continue;
      if (type == nullptr) return pin;
      for (const auto& offered : OfferedTypes(pin.Get())) {
        // Compares only the major type, so a request for video matches a pin whatever its subtype.
        if (offered.first == *type) return pin;
      }
    }
    return nullptr;
  }

  ComPtr<IGraphBuilder> graph_;
};

// These objects tie the class identifiers to their creation functions. CreateFilterGraph and
// CreateCaptureGraphBuilder below go through the same identifiers, so the two must stay in step.
const zun::com::ClassRegistration filter_graph_class{CLSID_FilterGraph, L"Filter graph", &CFilterGraph::Create};
const zun::com::ClassRegistration capture_builder_class{CLSID_CaptureGraphBuilder2, L"Capture graph builder",
                                                        &CCaptureGraphBuilder::Create};
const zun::com::ClassRegistration system_clock_class{CLSID_SystemClock, L"System clock", &CSystemClock::CreateInstance};

}  // namespace

// Returns the previous poster, so a caller can put it back later. The exchange is a single atomic
// step, but a Notify that has already loaded the old pointer may still call it shortly afterwards.
WindowMessagePoster SetWindowMessagePoster(WindowMessagePoster poster) { return g_poster.exchange(poster); }

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
  // Creates the graph through COM rather than with `new`, so it is set up the same way as for a
  // program that uses the CLSID itself. The caller owns the returned reference.
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(graph));
}

HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** builder) {
  return CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          reinterpret_cast<void**>(builder));
}

}  // namespace zun::media
