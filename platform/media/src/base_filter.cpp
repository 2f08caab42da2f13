/*
 * Gives filters and pins their shared behaviour: listing pins and types, moving between states and
 * negotiating connections. A connection starts in Connect, which picks candidate types and tries
 * them one at a time; each try runs this pin's checks, then the other pin's ReceiveConnection,
 * then this pin's completion. Derived classes steer this by overriding hooks such as
 * CheckMediaType and GetMediaType. The filter and its pins work under locks handed in by the
 * derived class, and a pin counts its references on its filter.
 */
#include "media/base_filter.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "com/task_memory.h"
#include "media/events.h"

namespace {

void CopyName(wchar_t* target, std::size_t capacity, const std::wstring& name) {
  // Cuts a long name to leave room for the terminator: with capacity 4, "Output" becomes "Out".
  // Capacity must be at least 1, or the subtraction wraps.
  const std::size_t length = std::min(name.size(), capacity - 1);
  name.copy(target, length);
  target[length] = L'\0';
}

// Returns null if the allocation fails; otherwise the caller owns the string and frees it with
// CoTaskMemFree.
wchar_t* TaskMemoryString(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

// Enumerates a filter's pins by index, failing once the filter's pin set changes.
class CEnumPins final : public CUnknown, public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, ULONG position, LONG version)
      : CUnknown(L"Pin enumerator", nullptr), filter_(filter), position_(position), version_(version) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    // The count may be left out just when at most one pin is asked for, since the return code then
    // tells whether it came.
    if (pins == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (fetched) *fetched = 0;
    if (filter_->GetPinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
      CBasePin* pin = filter_->GetPin(static_cast<int>(position_));
      // A null pin ends the list, so a filter must return null for an index past its last pin.
      if (pin == nullptr) break;
      pins[got] = pin;
      // This reference belongs to the caller, and through the pin it keeps the whole filter alive.
      pin->AddRef();
      ++got;
      ++position_;
    }
    if (fetched) *fetched = got;
    // S_FALSE means a short batch; the pins already stored are valid and still have to be
    // released.
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (filter_->GetPinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
    const ULONG pins = static_cast<ULONG>(filter_->GetPinCount());
    // At position 1 of 3 pins, skipping 2 ends at 3 with S_OK, while skipping 5 is cut back to 3
    // with S_FALSE.
    if (position_ + count > pins) {
      position_ = pins;
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    // Taking over the current version is how a caller recovers from VFW_E_ENUM_OUT_OF_SYNC.
    version_ = filter_->GetPinVersion();
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumPins** copy) override {
    if (copy == nullptr) return E_POINTER;
    if (filter_->GetPinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
    auto* made = new CEnumPins(filter_.Get(), position_, version_);
    return GetInterface(static_cast<IEnumPins*>(made), reinterpret_cast<void**>(copy));
  }

 private:
  // Owns a reference, so the filter stays alive as long as the enumerator does.
  zun::com::ComPtr<CBaseFilter> filter_;
  ULONG position_;
  LONG version_;
};

// Enumerates a pin's offered types through its GetMediaType.
class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, ULONG position, LONG version)
      : CUnknown(L"Media type enumerator", nullptr), pin_(pin), position_(position), version_(version) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (types == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (fetched) *fetched = 0;
    if (pin_->GetMediaTypeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
      CMediaType type;
      // Compared with S_OK and not tested with SUCCEEDED, because VFW_S_NO_MORE_ITEMS is itself a
      // success code and would keep the loop going.
      if (pin_->GetMediaType(static_cast<int>(position_), &type) != S_OK) break;
      ++position_;
      // Each type is handed out as a separate task memory copy, which the caller frees with
      // DeleteMediaType, as TryMediaTypes does.
      types[got] = type.ToTaskMemory();
      if (types[got] == nullptr) break;
      ++got;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (pin_->GetMediaTypeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
    // A pin doesn't tell how many types it has, so the last skipped position is probed instead.
    // From 0, skipping 2 asks for position 1; a pin with a single type has none there, so the
    // result is S_FALSE and the position stays at 2.
    position_ += count;
    CMediaType type;
    return pin_->GetMediaType(static_cast<int>(position_) - 1, &type) == S_OK ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    version_ = pin_->GetMediaTypeVersion();
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMediaTypes** copy) override {
    if (copy == nullptr) return E_POINTER;
    // The version is copied unchecked, so a copy of an outdated enumerator is outdated too and
    // needs its own Reset.
    auto* made = new CEnumMediaTypes(pin_.Get(), position_, version_);
    return GetInterface(static_cast<IEnumMediaTypes*>(made), reinterpret_cast<void**>(copy));
  }

 private:
  zun::com::ComPtr<CBasePin> pin_;
  ULONG position_;
  LONG version_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseFilter

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), lock_(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    // A failing pin doesn't end the loop: the other pins are still made inactive, the first
    // failure is returned, and the filter counts as stopped in any case.
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT pin_result = pin->Inactive();
      if (FAILED(pin_result) && SUCCEEDED(result)) result = pin_result;
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(lock_);
  // Pins are activated just on the way up from stopped. Coming from running they are active
  // already, so the state alone changes.
  if (state_ == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT result = pin->Active();
      if (FAILED(result)) return result;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(lock_);
  // Stored before the pins run, so a pin that asks for StreamTime at once is measured against the
  // new start. If the filter is running already, this is all that changes.
  start_ = start;
  if (state_ == State_Stopped) {
    // Pause takes lock_ again, so the lock must allow its holder to enter it twice. Going through
    // Pause ensures that pins are active before they run.
    const HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  if (state_ != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT result = pin->Run(start);
      if (FAILED(result)) return result;
    }
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored: the transitions above finish within their own call, so there is no
// pending state to wait for.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(lock_);
  clock_ = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  return clock_.CopyTo(clock);
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  // The version is noted now, which lets the enumerator detect a later change of the pin set.
  auto* made = new CEnumPins(this, 0, GetPinVersion());
  return GetInterface(static_cast<IEnumPins*>(made), reinterpret_cast<void**>(pins));
}

HRESULT CBaseFilter::FindPin(const wchar_t* id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  CAutoLock lock(lock_);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* candidate = GetPin(i);
    // Compares the same name that QueryId returns, so such an id leads back to its pin. Among pins
    // with equal names the lowest index wins.
    if (candidate != nullptr && candidate->Name() == id) {
      *pin = candidate;
      candidate->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  CopyName(info->achName, MAX_FILTER_NAME, name_);
  info->pGraph = graph_;
  // The graph is returned with a reference for the caller to release; a filter outside a graph
  // returns null.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) {
  CAutoLock lock(lock_);
  // Stored without a reference, since the graph holds the filter and a reference back would keep
  // both alive for good. A null graph means the filter is leaving, and the sink is dropped with
  // it.
  graph_ = graph;
  sink_ = nullptr;
  if (graph != nullptr) {
    // The sink lives as long as the graph that holds this filter: keep it unreferenced.
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_)))) sink_->Release();
  }
  name_ = name ? name : L"";
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(wchar_t**) {
  return E_NOTIMPL;
}

std::wstring CBaseFilter::FilterName() const {
  CAutoLock lock(lock_);
  return name_;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  zun::com::ComPtr<IReferenceClock> clock;
  {
    CAutoLock lock(lock_);
    // The clock is copied under the lock and asked outside it, so foreign code doesn't run while
    // lock_ is held. The local reference keeps the clock alive if SetSyncSource replaces it
    // meanwhile.
    clock = clock_;
  }
  if (!clock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  const HRESULT result = clock->GetTime(&now);
  if (FAILED(result)) return result;
  *time = now - start_;
  return S_OK;
}

// A filter outside a graph, or in one without an event sink, gets VFW_E_NO_SINK.
HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = sink_;
  if (sink == nullptr) return VFW_E_NO_SINK;
  // A completion names the filter that completed.
  if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

// ---------------------------------------------------------------------------------------
// CBasePin

CBasePin::CBasePin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT*, const wchar_t* pin_name,
                   PIN_DIRECTION direction)
    : CUnknown(object_name, nullptr),
      filter_(filter),
      lock_(lock),
      name_(pin_name ? pin_name : L""),
      direction_(direction) {}

// Just drops the reference to the other pin; BreakConnect isn't called, as overrides in derived
// classes no longer apply during base destruction.
CBasePin::~CBasePin() {
  if (connected_ != nullptr) connected_->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
  if (riid == IID_IPinReconnect) return GetInterface(static_cast<IPinReconnect*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// A pin has no count of its own: references to it go to the filter, so holding a pin keeps its
// filter alive and the two end together.
ULONG CBasePin::NonDelegatingAddRef() {
  return filter_->AddRef();
}
ULONG CBasePin::NonDelegatingRelease() {
  return filter_->Release();
}

HRESULT CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
  if (receive_pin == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!CanChangeConnection()) return VFW_E_NOT_STOPPED;
  const CMediaType wanted = type ? CMediaType(*type) : CMediaType(GUID_NULL);
  // Without a requested type a null pointer is passed on, which differs from a partial type: no
  // candidate is filtered then.
  const HRESULT result = AgreeMediaType(receive_pin, type ? &wanted : nullptr);
  if (FAILED(result)) ClearConnection();
  return result;
}

HRESULT CBasePin::AgreeMediaType(IPin* receive_pin, const CMediaType* type) {
  // A fully given type is tried alone.
  if (type != nullptr && !type->IsPartiallySpecified()) return AttemptConnection(receive_pin, type);
  HRESULT last_error = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int round = 0; round < 2; ++round) {
    // If try_my_types_first_ is true, round 0 uses this pin's types and round 1 the other pin's;
    // if false, the order is reversed.
    const bool mine = (round == 0) == try_my_types_first_;
    zun::com::ComPtr<IEnumMediaTypes> types;
    const HRESULT enumerated = mine ? EnumMediaTypes(types.Put()) : receive_pin->EnumMediaTypes(types.Put());
    // A pin that cannot list its types is no obstacle, as the other side's list may still yield a
    // match.
    if (FAILED(enumerated) || !types) continue;
    const HRESULT result = TryMediaTypes(receive_pin, type, types.Get());
    if (SUCCEEDED(result)) return result;
    // A specific error is kept in preference to the general "no acceptable types", so the caller
    // learns what really stopped the attempt.
    if (result != VFW_E_NO_ACCEPTABLE_TYPES) last_error = result;
  }
  return last_error;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT last_error = VFW_E_NO_ACCEPTABLE_TYPES;
  // Starts from the first type and takes up the current version, so an enumerator used before
  // works here as well.
  types->Reset();
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1) break;
    const CMediaType candidate(*offered);
    // Freed as soon as it is copied, so no later exit from the loop has to think of it.
    DeleteMediaType(offered);
    if (partial != nullptr && !candidate.MatchesPartial(*partial)) continue;
    const HRESULT result = AttemptConnection(receive_pin, &candidate);
    if (SUCCEEDED(result)) return result;
    // These three codes just mean that this candidate was refused. Others are remembered while the
    // search goes on, and the latest of them is returned if nothing fits.
    if (result != E_FAIL && result != VFW_E_TYPE_NOT_ACCEPTED && result != S_FALSE) last_error = result;
  }
  return last_error;
}

HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* type) {
  HRESULT result = CheckConnect(receive_pin);
  if (FAILED(result)) {
    // BreakConnect runs on failure too, so an override can give back whatever its CheckConnect
    // took hold of.
    BreakConnect();
    return result;
  }
  result = CheckMediaType(type);
  // S_FALSE is a refusal although it passes SUCCEEDED, so it is turned into a real error code;
  // otherwise the caller would believe it was connected.
  if (result != S_OK) {
    BreakConnect();
    return SUCCEEDED(result) ? VFW_E_TYPE_NOT_ACCEPTED : result;
  }
  // Set before the type and the other pin's answer, so overrides called from here on can already
  // use connected_. The paths that fail below must therefore clear it again.
  connected_ = receive_pin;
  connected_->AddRef();
  result = SetMediaType(type);
  if (SUCCEEDED(result)) {
    // The other pin does its own checks and completes its side within this call, so by the time
    // CompleteConnect runs here the receiver is connected.
    result = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type);
    if (SUCCEEDED(result)) {
      result = CompleteConnect(receive_pin);
      if (SUCCEEDED(result)) return S_OK;
      // The other pin has accepted by now and holds a reference to this one, so it must be told to
      // let go.
      receive_pin->Disconnect();
    }
  }
  // BreakConnect comes first because its overrides may still need connected_, which
  // ClearConnection releases.
  BreakConnect();
  ClearConnection();
  return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
}

// The accepting half of a connection, called by the other pin's AttemptConnection. It repeats the
// checks from this side under this pin's own lock.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!CanChangeConnection()) return VFW_E_NOT_STOPPED;
  HRESULT result = CheckConnect(connector);
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  const CMediaType offered(*type);
  result = CheckMediaType(&offered);
  if (result != S_OK) {
    BreakConnect();
    // Failures of CheckMediaType end up as this code too, and TryMediaTypes takes it as a reason
    // to move on to the next type.
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = connector;
  connected_->AddRef();
  result = SetMediaType(&offered);
  if (SUCCEEDED(result)) {
    result = CompleteConnect(connector);
    if (SUCCEEDED(result)) return S_OK;
  }
  BreakConnect();
  ClearConnection();
  return result;
}

void CBasePin::ClearConnection() {
  if (connected_ != nullptr) {
    connected_->Release();
    connected_ = nullptr;
  }
  // The agreed type goes with the connection, so that an old one isn't taken for current.
  type_ = CMediaType();
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(lock_);
  if (!CanChangeConnection()) return VFW_E_NOT_STOPPED;
  // S_FALSE tells the caller that there was nothing to undo. Just this end is released; the other
  // pin needs its own Disconnect.
  if (connected_ == nullptr) return S_FALSE;
  const HRESULT result = BreakConnect();
  // If BreakConnect fails, the connection stays as it was, with connected_ and the type intact.
  if (FAILED(result)) return result;
  ClearConnection();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  *pin = connected_;
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_ == nullptr) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  // The caller gets its own copy, including the format block, and frees it with FreeMediaType.
  return CopyMediaType(type, &type_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  // The reference goes to the caller, who must release pFilter after use.
  filter_->AddRef();
  info->dir = direction_;
  CopyName(info->achName, MAX_PIN_NAME, name_);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT CBasePin::QueryId(wchar_t** id) {
  if (id == nullptr) return E_POINTER;
  *id = TaskMemoryString(name_);
  return *id == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const CMediaType offered(*type);
  const HRESULT result = CheckMediaType(&offered);
  // Errors from the check are reported as a plain S_FALSE: the question here is just whether the
  // type would do.
  return result == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  auto* made = new CEnumMediaTypes(this, 0, GetMediaTypeVersion());
  return GetInterface(static_cast<IEnumMediaTypes*>(made), reinterpret_cast<void**>(types));
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) {
  return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream() {
  return S_OK;
}

// Records the segment and forwards nothing, so a derived pin that must tell its downstream
// neighbour has to do so itself.
HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* sender, Quality quality) {
  // A sink set with SetSink takes over quality messages; without one the base declines them, and a
  // derived pin may override this.
  if (quality_sink_ != nullptr) return quality_sink_->Notify(sender, quality);
  return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink) {
  quality_sink_ = sink;
  return S_OK;
}

HRESULT CBasePin::BeginActiveReconnect() {
  CAutoLock lock(lock_);
  // A repeated call does nothing, so the pin isn't made inactive twice.
  if (reconnecting_) return S_OK;
  reconnecting_ = true;
  return IsStopped() || !IsConnected() ? S_OK : Inactive();
}

HRESULT CBasePin::EndActiveReconnect() {
  CAutoLock lock(lock_);
  if (!reconnecting_) return S_FALSE;
  reconnecting_ = false;
  // Looks at the state as it is now: if the filter was stopped or the pin disconnected in the
  // meantime, the pin isn't started again.
  return IsStopped() || !IsConnected() ? S_OK : Active();
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT result = pin->QueryDirection(&other);
  if (FAILED(result)) return result;
  // A connection needs one input and one output, so equal directions are refused. Overrides that
  // add checks should keep this one.
  return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  type_ = *type;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) {
  // By default a pin offers no types, so its enumerator is empty and negotiation depends on what
  // the other pin lists.
  return VFW_S_NO_MORE_ITEMS;
}
