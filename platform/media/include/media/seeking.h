// IMediaSeeking passed upstream: a filter that is not a source answers seeking on its
// output pins (and a renderer on itself) by asking the pin connected to its input.
#pragma once

#include "com/unknown.h"
#include "media/interfaces.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  // `input` is the pin whose peer answers; the object's references are `owner`'s.
  CPosPassThru(const wchar_t* name, IUnknown* owner, IPin* input);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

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

 protected:
  // The upstream pin's IMediaSeeking with a reference; E_NOTIMPL when unconnected or the
  // pin does not seek.
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);

 private:
  IPin* const input_;
};
