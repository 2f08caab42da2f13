// The base filter and the base pin.
//
// CBaseFilter keeps the filter's state, clock, start time, graph and name; a derived
// filter gives its pins through GetPinCount and GetPin and shares its filter lock with
// them. CBasePin holds one connection: Connect agrees a type (the given one, or by
// enumerating the receiving pin's types and then its own, or the other way round when
// try_my_types_first_ is set) and runs the connection protocol CheckConnect,
// CheckMediaType, SetMediaType, ReceiveConnection on the peer, CompleteConnect; a failure
// anywhere undoes it with BreakConnect. A pin's references are its filter's.
#pragma once

#include <atomic>
#include <string>

#include "com/ptr.h"
#include "com/unknown.h"
#include "media/interfaces.h"
#include "media/sync.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  ~CBaseFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IPersist, IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  // Makes every connected pin inactive (first) and the filter stopped.
  HRESULT Stop() override;
  // From stopped, makes every connected pin active.
  HRESULT Pause() override;
  // Pauses first when stopped, then tells every connected pin the start time.
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter
  HRESULT EnumPins(IEnumPins** pins) override;
  // Finds a pin by its id, which is its name.
  HRESULT FindPin(const wchar_t* id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  // The graph is held without a reference (it holds the filter).
  HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) override;
  HRESULT QueryVendorInfo(wchar_t** info) override;

  virtual int GetPinCount() = 0;
  // The pin at `index` (0-based) or null; no reference is added.
  virtual CBasePin* GetPin(int index) = 0;

  // The time since Run's start time on the filter's clock; VFW_E_NO_CLOCK without one.
  HRESULT StreamTime(REFERENCE_TIME* time);
  // Sends an event to the graph's event sink; VFW_E_NO_SINK outside a graph.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

  bool IsStopped() const { return state_.load() == State_Stopped; }
  bool IsActive() const { return state_.load() != State_Stopped; }
  FILTER_STATE State() const { return state_.load(); }
  REFERENCE_TIME StartTime() const { return start_.load(); }
  // The graph, without a reference; null outside a graph.
  IFilterGraph* GetFilterGraph() const { return graph_; }
  std::wstring FilterName() const;
  CCritSec* FilterLock() const { return lock_; }
  // Pin enumerators fail with VFW_E_ENUM_OUT_OF_SYNC once the pin set changes.
  LONG GetPinVersion() const { return pin_version_.load(); }
  void IncrementPinVersion() { ++pin_version_; }

 protected:
  CCritSec* const lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::atomic<REFERENCE_TIME> start_{0};
  zun::com::ComPtr<IReferenceClock> clock_;  // guarded by lock_

 private:
  CLSID clsid_;
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* sink_ = nullptr;  // the graph's, without a reference
  std::wstring name_;
  std::atomic<LONG> pin_version_{1};
};

class CBasePin : public CUnknown, public IPin, public IQualityControl, public IPinReconnect {
 public:
  CBasePin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* pin_name,
           PIN_DIRECTION direction);
  ~CBasePin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(wchar_t** id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  // Keeps the segment's start, stop and rate.
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IQualityControl: pins have no quality handling of their own (E_NOTIMPL) unless a
  // sink was set, which then gets the messages.
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT SetSink(IQualityControl* sink) override;

  // IPinReconnect
  HRESULT BeginActiveReconnect() override;
  HRESULT EndActiveReconnect() override;

  bool IsConnected() const { return connected_ != nullptr; }
  // The peer pin, without a reference.
  IPin* GetConnected() const { return connected_; }
  bool IsStopped() const { return filter_->IsStopped(); }
  const CMediaType& CurrentMediaType() const { return type_; }
  const std::wstring& Name() const { return name_; }
  PIN_DIRECTION Direction() const { return direction_; }
  CBaseFilter* Filter() const { return filter_; }
  REFERENCE_TIME CurrentStartTime() const { return segment_start_; }
  REFERENCE_TIME CurrentStopTime() const { return segment_stop_; }
  double CurrentRate() const { return segment_rate_; }
  // Type enumerators fail with VFW_E_ENUM_OUT_OF_SYNC once the offered types change.
  LONG GetMediaTypeVersion() const { return type_version_.load(); }
  void IncrementTypeVersion() { ++type_version_; }

  // Connection protocol steps, for derived pins.
  // Refuses pins of the same direction (VFW_E_INVALID_DIRECTION).
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* /*receive_pin*/) { return S_OK; }
  // S_OK accepts the type; anything else refuses it.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  // The offered type at `position` (0-based); VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int position, CMediaType* type);

  // Called by the filter on state changes of a connected pin.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME /*start*/) { return S_OK; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* receive_pin, const CMediaType* type);
  HRESULT TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* type);
  // Whether the connection may change now: the filter is stopped, or a reconnection
  // while streaming is in progress.
  bool CanChangeConnection() const { return IsStopped() || reconnecting_; }
  // Forgets the peer and the type (after BreakConnect).
  void ClearConnection();

  CBaseFilter* const filter_;
  CCritSec* const lock_;
  const std::wstring name_;
  const PIN_DIRECTION direction_;
  IPin* connected_ = nullptr;  // with a reference
  CMediaType type_;
  bool try_my_types_first_ = false;
  REFERENCE_TIME segment_start_ = 0;
  REFERENCE_TIME segment_stop_ = MAX_TIME;
  double segment_rate_ = 1.0;
  IQualityControl* quality_sink_ = nullptr;  // without a reference
  bool reconnecting_ = false;
  std::atomic<LONG> type_version_{1};
};
