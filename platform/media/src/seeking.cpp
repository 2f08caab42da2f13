/*
 * Answers IMediaSeeking for a filter by passing the calls through its input pin to the filter
 * upstream. GetPeerSeeking finds the interface on the connected pin, and the forwarding methods,
 * written with one macro, call the same method there and return its result unchanged. Nothing is
 * cached between calls.
 */
#include "media/seeking.h"

#include "com/ptr.h"

CPosPassThru::CPosPassThru(const wchar_t* name, IUnknown* owner, IPin* input) : CUnknown(name, owner), input_(input) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Looked up anew for a call, so a reconnected input is followed. An unconnected input gives
// VFW_E_NOT_CONNECTED and an upstream pin without seeking E_NOTIMPL; on success the caller owns a
// reference.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  zun::com::ComPtr<IPin> peer;
  if (FAILED(input_->ConnectedTo(peer.Put()))) return VFW_E_NOT_CONNECTED;
  if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking)))) return E_NOTIMPL;
  return S_OK;
}

// Expands to declarations and a return, so it has to be the whole body of a method. peer keeps the
// upstream interface alive until the call is done.
#define ZUN_PASS_SEEKING(call)                      \
  zun::com::ComPtr<IMediaSeeking> peer;             \
  const HRESULT found = GetPeerSeeking(peer.Put()); \
  if (FAILED(found)) return found;                  \
  return peer->call

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
  ZUN_PASS_SEEKING(GetCapabilities(capabilities));
}
HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  ZUN_PASS_SEEKING(CheckCapabilities(capabilities));
}
HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
  ZUN_PASS_SEEKING(IsFormatSupported(format));
}
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
  ZUN_PASS_SEEKING(QueryPreferredFormat(format));
}
HRESULT CPosPassThru::GetTimeFormat(GUID* format) {
  ZUN_PASS_SEEKING(GetTimeFormat(format));
}
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  ZUN_PASS_SEEKING(IsUsingTimeFormat(format));
}
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) {
  ZUN_PASS_SEEKING(SetTimeFormat(format));
}
HRESULT CPosPassThru::GetDuration(LONGLONG* duration) {
  ZUN_PASS_SEEKING(GetDuration(duration));
}
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) {
  ZUN_PASS_SEEKING(GetStopPosition(stop));
}
// This is upstream's position, not the time of the sample drawn last.
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  ZUN_PASS_SEEKING(GetCurrentPosition(current));
}
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                        const GUID* source_format) {
  ZUN_PASS_SEEKING(ConvertTimeFormat(target, target_format, source, source_format));
}
// Both positions are in the format set upstream and can be written back, so the caller's own
// pointers are handed on.
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  ZUN_PASS_SEEKING(SetPositions(current, current_flags, stop, stop_flags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  ZUN_PASS_SEEKING(GetPositions(current, stop));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  ZUN_PASS_SEEKING(GetAvailable(earliest, latest));
}
HRESULT CPosPassThru::SetRate(double rate) {
  ZUN_PASS_SEEKING(SetRate(rate));
}
HRESULT CPosPassThru::GetRate(double* rate) {
  ZUN_PASS_SEEKING(GetRate(rate));
}
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
  ZUN_PASS_SEEKING(GetPreroll(preroll));
}

#undef ZUN_PASS_SEEKING
