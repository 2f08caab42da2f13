/*
 * Keeps the graph's list of filters and makes, breaks and remakes the connections between their
 * pins. Filters join under a unique name and leave only after being stopped and disconnected, with
 * lock_ guarding the list. While a connection is being made, further reconnects asked for on the
 * same thread are queued, and FinishConnection carries them out afterwards along with a postponed
 * clock change. DownstreamFirst orders the filters so that receivers come before the filters that
 * feed them.
 */
#include "filter_graph.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <thread>

#include "com/factory.h"
#include "graph_pins.h"
#include "media/clock.h"
#include "media/graph.h"

namespace zun::media::detail {
namespace {

// Walks its own copy of the list, so adding or removing filters does not disturb an enumeration,
// and the filters in it stay alive as long as the enumerator does.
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
    // The count may be left out only when at most one filter is asked for, since the return value
    // then says whether it was delivered.
    if (filters == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < filters_.size()) filters_[position_++].CopyTo(&filters[got++]);
    if (fetched) *fetched = got;
    // With three filters, position 2 and a request for two, one filter is returned, *fetched is 1
    // and the result is S_FALSE.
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
    // The copy starts at the same position, and GetInterface adds the reference that the caller
    // receives.
    return GetInterface(static_cast<IEnumFilters*>(new CEnumFilterList(filters_, position_)),
                        reinterpret_cast<void**>(copy));
  }

 private:
  std::vector<ComPtr<IBaseFilter>> filters_;
  std::size_t position_;
};

}  // namespace

// Each cast selects the base whose method table belongs to the requested interface. Under multiple
// inheritance these bases can lie at different addresses, so `this` cannot be stored directly.
HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** object) {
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

CFilterGraph::~CFilterGraph() {
  // Filters are stopped first, while the list is still complete and every connection is in place.
  Stop();
  // Filters hold the graph without a reference: let them go before it does.
  std::vector<Entry> filters;
  {
    CAutoLock lock(&lock_);
    // The list is emptied under the lock and taken apart outside it, so a filter that calls back
    // meanwhile finds an empty graph instead of a half-dismantled one.
    filters.swap(filters_);
  }
  for (Entry& entry : filters) {
    for (const ComPtr<IPin>& pin : PinsOf(entry.filter.Get())) {
      if (ComPtr<IPin> peer = PeerOf(pin.Get())) {
        // Disconnect clears only the pin it is called on, so both ends have to be told.
        peer->Disconnect();
        pin->Disconnect();
      }
    }
    entry.filter->JoinFilterGraph(nullptr, nullptr);
  }
}

// Adding a filter that is already in the graph succeeds and changes nothing. The name is the one
// given, else the filter's own, else "Filter", and a number is appended if it is taken.
HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const wchar_t* name) {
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
      // QueryFilterInfo returns the graph with a reference added, which has to be released even
      // though only the name is used.
      if (info.pGraph) info.pGraph->Release();
    }
  }
  if (wanted.empty()) wanted = L"Filter";
  // Leaves room for a space, four digits and the terminator, six characters in all, within
  // MAX_FILTER_NAME.
  wanted.resize(std::min<std::size_t>(wanted.size(), MAX_FILTER_NAME - 6));
  HRESULT result = S_OK;
  std::wstring unique = wanted;
  // If "Video" is taken, "Video 0001" is tried, then "Video 0002". VFW_S_DUPLICATE_NAME is a
  // success code that tells the caller the name was changed.
  for (int n = 1; NameTaken(unique); ++n) {
    wchar_t suffix[8];
    std::swprintf(suffix, 8, L" %04d", n);
    unique = wanted + suffix;
    result = VFW_S_DUPLICATE_NAME;
  }
  // The filter joins before it is listed, so one that refuses leaves the graph unchanged.
  const HRESULT joined = filter->JoinFilterGraph(static_cast<IFilterGraph*>(this), unique.c_str());
  if (FAILED(joined)) return joined;
  filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), unique});
  // A filter added after the clock was chosen would otherwise run without it.
  if (clock_) filter->SetSyncSource(clock_.Get());
  return result;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (filter == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  auto found = std::find_if(filters_.begin(), filters_.end(),
                            [&](const Entry& e) { return zun::com::IsSameObject(e.filter.Get(), filter); });
  if (found == filters_.end()) return VFW_E_NOT_FOUND;
  // Keeps the filter alive to the end of the method, past the erase that drops the list's
  // reference.
  ComPtr<IBaseFilter> held = found->filter;
  // Stopped first, because pins generally refuse to disconnect while their filter is active.
  held->Stop();
  for (const ComPtr<IPin>& pin : PinsOf(held.Get())) {
    if (ComPtr<IPin> peer = PeerOf(pin.Get())) {
      peer->Disconnect();
      pin->Disconnect();
    }
  }
  held->JoinFilterGraph(nullptr, nullptr);
  // The iterator found above is used here, so nothing in between may add to or remove from
  // filters_.
  filters_.erase(found);
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
  if (filters == nullptr) return E_POINTER;
  return GetInterface(static_cast<IEnumFilters*>(new CEnumFilterList(Snapshot(), 0)),
                      reinterpret_cast<void**>(filters));
}

// Compares with the name the filter was given on joining, including any number added, and matches
// it exactly, case included.
HRESULT CFilterGraph::FindFilterByName(const wchar_t* name, IBaseFilter** filter) {
  if (name == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  CAutoLock lock(&lock_);
  for (const Entry& entry : filters_) {
    if (entry.name == name) return entry.filter.CopyTo(filter);
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  CAutoLock lock(&lock_);
  // Declared after the lock, so it ends while the lock is still held.
  ConnectionScope connecting(*this);
  return output->Connect(input, type);
}

HRESULT CFilterGraph::Reconnect(IPin* pin) {
  return ReconnectEx(pin, nullptr);
}

// Breaks only this pin's side. The caller has to disconnect the peer with a second call.
HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (pin == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  return pin->Disconnect();
}

// Remakes the connection of a pin given by either end, with a null type leaving the choice to the
// pins. When the request is queued, S_OK means only that it was accepted, and the later outcome is
// not reported.
HRESULT CFilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (pin == nullptr) return E_POINTER;
  {
    // Asked for by a pin completing a connection of this thread's (it holds its lock
    // and its peer's): carried out when that connection is over, without touching
    // another pin now.
    std::unique_lock<CCritSec> lock(lock_, std::try_to_lock);
    // If another thread holds the lock, the connection in progress is not this thread's, so the
    // request goes on to the direct path, which does its own waiting.
    if (lock.owns_lock() && connecting_ > 0) {
      // The type is copied because the caller's pointer may no longer be valid when the queue is
      // worked off. An empty optional stands for a null type.
      pending_reconnects_.push_back(
          PendingReconnect{ComPtr<IPin>(pin), type != nullptr ? std::optional<CMediaType>(*type) : std::nullopt});
      return S_OK;
    }
  }
  ComPtr<IPin> peer = PeerOf(pin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  IPin* output = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer.Get();
  IPin* input = output == pin ? peer.Get() : pin;
  return Reconnect(output, input, type, nullptr, nullptr, 0);
}

// Either end may be null and is then found through the other's peer. If the new connection fails,
// the old type is tried again, but the failure is still returned.
HRESULT CFilterGraph::Reconnect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type, IBaseFilter*, HANDLE, DWORD) {
  ComPtr<IPin> out(output);
  ComPtr<IPin> in(input);
  if (!out && in) out = PeerOf(in.Get());
  if (!in && out) in = PeerOf(out.Get());
  if (!out || !in) return VFW_E_NOT_CONNECTED;
  if (DirectionOf(out.Get()) != PINDIR_OUTPUT || DirectionOf(in.Get()) != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  // A streaming thread may call this while the graph changes state and waits for that
  // thread: give way then instead of waiting for the graph.
  std::unique_lock<CCritSec> lock(lock_, std::defer_lock);
  // Tries again every millisecond, so that state_changing_ is looked at between attempts, which a
  // blocking lock would not allow.
  while (!lock.try_lock()) {
    if (state_changing_) return VFW_E_WRONG_STATE;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ConnectionScope connecting(*this);
  // Asked before anything is broken, so a refused type leaves the present connection untouched.
  if (type != nullptr && in->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType previous;
  out->ConnectionMediaType(&previous);
  const bool streaming = state_ != State_Stopped;
  ComPtr<IPinReconnect> out_control;
  ComPtr<IPinReconnect> in_control;
  // Without stopping the graph this works only if both pins support IPinReconnect. Both are told
  // before the first Disconnect, and nothing has been changed yet if one lacks the interface.
  if (streaming) {
    out.As(&out_control);
    in.As(&in_control);
    if (!out_control || !in_control) return VFW_E_NOT_STOPPED;
    in_control->BeginActiveReconnect();
    out_control->BeginActiveReconnect();
  }
  out->Disconnect();
  in->Disconnect();
  HRESULT result = out->Connect(in.Get(), type);
  // `previous` is valid only if the output pin was connected before. The result of this second
  // Connect is not kept, so the caller sees why the requested one failed.
  if (FAILED(result) && previous.IsValid()) out->Connect(in.Get(), &previous);
  // Ends the reconnect on both pins whether or not it succeeded, so neither stays in that state.
  if (streaming) {
    in_control->EndActiveReconnect();
    out_control->EndActiveReconnect();
  }
  return result;
}

HRESULT CFilterGraph::SyncUsingStreamOffset(BOOL) {
  return S_OK;
}

// Reads filters_ without locking, and AddFilter calls it with lock_ held.
bool CFilterGraph::NameTaken(const std::wstring& name) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == name; });
}

// The copies hold references, so the caller can go through them after the lock is released.
std::vector<ComPtr<IBaseFilter>> CFilterGraph::Snapshot() {
  CAutoLock lock(&lock_);
  std::vector<ComPtr<IBaseFilter>> filters;
  for (const Entry& entry : filters_) filters.push_back(entry.filter);
  return filters;
}

// Repeated passes place a filter once the filters it feeds are placed. For source, transform,
// renderer in that order, the first pass places the renderer, the second the transform and the
// third the source.
std::vector<ComPtr<IBaseFilter>> CFilterGraph::DownstreamFirst() {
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
        // A peer whose filter is not in this graph is ignored. It would never be placed, and
        // waiting for it would hold this filter back as if there were a loop.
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
    if (!progress) {
      // A loop: take the rest as they are.
      ordered.insert(ordered.end(), pending.begin(), pending.end());
      break;
    }
  }
  return ordered;
}

bool CFilterGraph::InGraph(IBaseFilter* filter) {
  // Compares object identity, because the same filter may be reached through different interface
  // pointers.
  return std::any_of(filters_.begin(), filters_.end(),
                     [&](const Entry& e) { return zun::com::IsSameObject(e.filter.Get(), filter); });
}

void CFilterGraph::FinishConnection() {
  if (clock_pending_) {
    // Cleared before the call, so a clock change requested during it is recorded anew and not
    // lost.
    clock_pending_ = false;
    DistributeClock();
  }
  std::vector<PendingReconnect> pending;
  // Moved to a local list because ReconnectEx may queue new requests, which would invalidate a
  // loop over the member. connecting_ must be back at 0 by now, or each request would only be
  // queued again.
  pending.swap(pending_reconnects_);
  for (const PendingReconnect& reconnect : pending) {
    ReconnectEx(reconnect.pin.Get(), reconnect.type ? &*reconnect.type : nullptr);
  }
}

namespace {

const zun::com::ClassRegistration filter_graph_class{CLSID_FilterGraph, L"Filter graph", &CFilterGraph::Create};
const zun::com::ClassRegistration system_clock_class{CLSID_SystemClock, L"System clock", &CSystemClock::CreateInstance};

}  // namespace
}  // namespace zun::media::detail

namespace zun::media {

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(graph));
}

}  // namespace zun::media
