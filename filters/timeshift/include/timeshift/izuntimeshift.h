// The time-shift filter's class ids and its two control interfaces: IZunTimeShift for the
// TV program, IZunTimeShiftProp for the property page.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

inline constexpr CLSID CLSID_ZunTimeShift = zun::com::MakeGuid("{B41B0C9A-8234-4B24-981C-A3C3CCC437C5}");
inline constexpr CLSID CLSID_ZunTimeShiftPropertyPage = zun::com::MakeGuid("{84BC85E6-7990-408D-B268-37AB4504274D}");
inline constexpr IID IID_IZunTimeShift = zun::com::MakeGuid("{DA0E3880-61E3-4DD0-B217-BC7286A7F8CD}");
inline constexpr IID IID_IZunTimeShiftProp = zun::com::MakeGuid("{D4A0C5A2-6D67-4E7C-A4A3-BD2A20D8C957}");

// Each returns 0 (S_OK) or E_FAIL unless stated; no method takes a lock.
struct IZunTimeShift : IUnknown {
  static constexpr const IID& iid = IID_IZunTimeShift;
  virtual HRESULT StopTimeShift() = 0;
  virtual HRESULT StartTimeShift() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT SkipForward() = 0;
  virtual HRESULT SetBufferSizeMB(DWORD megabytes) = 0;
  // 0 when taken, 1 when refused.
  virtual HRESULT SetFilePath(const char* path) = 0;
  // 0 live, 1 time-shift.
  virtual HRESULT GetState() = 0;
};

struct IZunTimeShiftProp : IUnknown {
  static constexpr const IID& iid = IID_IZunTimeShiftProp;
  virtual HRESULT SetAudioSetting(LONG value) = 0;
  virtual HRESULT SetVideoSetting(LONG value) = 0;
  virtual HRESULT SetAudioPair(LONG first, LONG second) = 0;
  virtual HRESULT SetVideoPair(LONG first, LONG second) = 0;
  virtual HRESULT SetAudioMark(LONG value) = 0;
  virtual HRESULT SetVideoMark(LONG value) = 0;
  virtual HRESULT SetFilePath(const char* path) = 0;
  virtual HRESULT SetTimeShift(LONG on) = 0;
  virtual HRESULT GetState(LONG* mode) = 0;
  virtual HRESULT StartStoring() = 0;
  virtual HRESULT StopStoring() = 0;
  virtual HRESULT IsStoring(LONG* storing) = 0;
  virtual HRESULT SkipForward() = 0;
};
