// The multiplexer filter's class ids, its control interface IZunMux and the messages it
// posts to its notify window.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

struct HWND__;
using HWND = HWND__*;

inline constexpr CLSID CLSID_ZunMux = zun::com::MakeGuid("{9A2E4981-D1DD-11D5-A4E5-0050BADD09C6}");
inline constexpr CLSID CLSID_ZunMuxPropertyPage = zun::com::MakeGuid("{6AA1667A-837A-4D27-B3E8-1FBED8FFE1F7}");
inline constexpr IID IID_IZunMux = zun::com::MakeGuid("{3DC3E662-ABCF-4B03-ACE3-2311FC5C5DD9}");

inline constexpr UINT WM_ZUN_MUX_AUDIO_LEVEL = 0x464;  // wParam bytes held, lParam ring size
inline constexpr UINT WM_ZUN_MUX_VIDEO_LEVEL = 0x465;
inline constexpr UINT WM_ZUN_MUX_BLOCKED = 0x466;  // wParam 1 video, 2 audio
// WM_COMMAND with this id is posted when the filter stops (the page's "Stop" button).
inline constexpr int kMuxStopCommandId = 1018;

// Results are plain integers, not HRESULTs; no method takes a lock.
struct IZunMux : IUnknown {
  static constexpr const IID& iid = IID_IZunMux;
  // 1 while the filter is stopped and no worker exists.
  virtual int IsStopped() = 0;
  virtual void SetNotifyWindow(HWND window) = 0;
  // While stopped: stores the flag and returns 1; otherwise 0.
  virtual int SetOutputEnabled(int enabled) = 0;
  virtual int GetOutputEnabled() = 0;
  // While stopped: 0 video and audio, 1 video only, 2 audio only; returns 1 when taken.
  virtual int SetMode(int mode) = 0;
  virtual int GetMode() = 0;
  // Sets the delivery block size in KiB unless -1; returns it.
  virtual int BufferSizeKB(int kilobytes) = 0;
  virtual int ToggleOutput() = 0;
  virtual int StartOutput() = 0;
  // Ends the output: in a running graph the stream ends at the next picture and is
  // delivered whole first (within three seconds); then the worker stops, the multiplexer is
  // reset and the output is off.
  virtual void StopOutput() = 0;
};
