// The interfaces of analog capture devices as programs use them: the stream format of a
// capture pin (IAMStreamConfig), the video standard of the decoder
// (IAMAnalogVideoDecoder), the picture controls (IAMVideoProcAmp), the input routing
// of a crossbar (IAMCrossbar) and a capture pin's frame counts (IAMDroppedFrames), with
// their constants.
#pragma once

#include "media/format.h"
#include "media/interfaces.h"

inline constexpr IID IID_IAMStreamConfig = zun::com::MakeGuid("{C6E13340-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMAnalogVideoDecoder = zun::com::MakeGuid("{C6E13350-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMVideoProcAmp = zun::com::MakeGuid("{C6E13360-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMCrossbar = zun::com::MakeGuid("{C6E13380-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMDroppedFrames = zun::com::MakeGuid("{C6E13344-30AC-11D0-A18C-00A0C9118956}");

// VBI samples: major type, subtype and format type (the format block is a KS_VBIINFOHEADER).
inline constexpr GUID MEDIATYPE_VBI = zun::com::MakeGuid("{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID MEDIASUBTYPE_RAW8 = zun::com::MakeGuid("{CA20D9A0-3E3E-11D1-9BF9-00C04FBBDEBF}");
inline constexpr GUID FORMAT_VBI = zun::com::MakeGuid("{F72A76E0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID MEDIASUBTYPE_YVU9 = zun::com::MakeGuid("{39555659-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_I420 = zun::com::MakeGuid("{30323449-0000-0010-8000-00AA00389B71}");

// Analog video between a crossbar and a capture filter's analog input: major type,
// subtype and format type (the format block is an ANALOGVIDEOINFO).
inline constexpr GUID MEDIATYPE_AnalogVideo = zun::com::MakeGuid("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_NTSC_M = zun::com::MakeGuid("{0482DDE2-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID FORMAT_AnalogVideo = zun::com::MakeGuid("{0482DDE0-7817-11CF-8A03-00AA006ECB65}");

struct ANALOGVIDEOINFO {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwActiveWidth;
  DWORD dwActiveHeight;
  REFERENCE_TIME AvgTimePerFrame;
};

// AnalogVideoStandard bits.
enum AnalogVideoStandard : LONG {
  AnalogVideo_None = 0,
  AnalogVideo_NTSC_M = 0x1,
  AnalogVideo_NTSC_M_J = 0x2,
  AnalogVideo_NTSC_433 = 0x4,
  AnalogVideo_PAL_B = 0x10,
  AnalogVideo_PAL_D = 0x20,
  AnalogVideo_PAL_G = 0x40,
  AnalogVideo_PAL_H = 0x80,
  AnalogVideo_PAL_I = 0x100,
  AnalogVideo_PAL_M = 0x200,
  AnalogVideo_PAL_N = 0x400,
  AnalogVideo_PAL_60 = 0x800,
  AnalogVideo_SECAM_B = 0x1000,
  AnalogVideo_SECAM_D = 0x2000,
  AnalogVideo_SECAM_G = 0x4000,
  AnalogVideo_SECAM_H = 0x8000,
  AnalogVideo_SECAM_K = 0x10000,
  AnalogVideo_SECAM_K1 = 0x20000,
  AnalogVideo_SECAM_L = 0x40000,
  AnalogVideo_SECAM_L1 = 0x80000,
  AnalogVideo_PAL_N_COMBO = 0x100000,
};

enum VideoProcAmpProperty : LONG {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
};
inline constexpr LONG VideoProcAmp_Flags_Auto = 0x1;
inline constexpr LONG VideoProcAmp_Flags_Manual = 0x2;

// Crossbar pin types.
enum PhysicalConnectorType : LONG {
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite = 2,
  PhysConn_Video_SVideo = 3,
  PhysConn_Video_VideoDecoder = 0x1000,
};

// What a capture pin can produce in one of its formats.
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

struct IAMStreamConfig : IUnknown {
  static constexpr const IID& iid = IID_IAMStreamConfig;
  // The format the pin connects with from now on (a connected pin reconnects).
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  // A new media type (free with DeleteMediaType): the format set, else the first offered.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  // Format `index` as a new media type and its capabilities (`caps` of the size given above).
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

struct IAMAnalogVideoDecoder : IUnknown {
  static constexpr const IID& iid = IID_IAMAnalogVideoDecoder;
  virtual HRESULT get_AvailableTVFormats(LONG* standards) = 0;
  virtual HRESULT put_TVFormat(LONG standard) = 0;
  virtual HRESULT get_TVFormat(LONG* standard) = 0;
  virtual HRESULT get_HorizontalLocked(LONG* locked) = 0;
  virtual HRESULT put_VCRHorizontalLocking(LONG vcr) = 0;
  virtual HRESULT get_VCRHorizontalLocking(LONG* vcr) = 0;
  virtual HRESULT get_NumberOfLines(LONG* lines) = 0;
  virtual HRESULT put_OutputEnable(LONG enable) = 0;
  virtual HRESULT get_OutputEnable(LONG* enable) = 0;
};

struct IAMVideoProcAmp : IUnknown {
  static constexpr const IID& iid = IID_IAMVideoProcAmp;
  virtual HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* default_value, LONG* flags) = 0;
  virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
  virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;
};

struct IAMCrossbar : IUnknown {
  static constexpr const IID& iid = IID_IAMCrossbar;
  virtual HRESULT get_PinCounts(LONG* outputs, LONG* inputs) = 0;
  virtual HRESULT CanRoute(LONG output, LONG input) = 0;
  virtual HRESULT Route(LONG output, LONG input) = 0;
  virtual HRESULT get_IsRoutedTo(LONG output, LONG* input) = 0;
  virtual HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related, LONG* physical_type) = 0;
};

struct IAMDroppedFrames : IUnknown {
  static constexpr const IID& iid = IID_IAMDroppedFrames;
  // Frames the device could not capture since the stream started.
  virtual HRESULT GetNumDropped(LONG* dropped) = 0;
  // Frames the device captured since the stream started.
  virtual HRESULT GetNumNotDropped(LONG* not_dropped) = 0;
  // The numbers of up to `size` dropped frames, oldest first; `copied` says how many.
  virtual HRESULT GetDroppedInfo(LONG size, LONG* frames, LONG* copied) = 0;
  // The mean size in bytes of the frames captured.
  virtual HRESULT GetAverageFrameSize(LONG* size) = 0;
};
