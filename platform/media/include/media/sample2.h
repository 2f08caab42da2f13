// IMediaSample2: the properties of a sample beyond IMediaSample, as capture pins attach
// them (for video, the field a VBI or field sample comes from in the type-specific flags).
#pragma once

#include "media/interfaces.h"

inline constexpr IID IID_IMediaSample2 = zun::com::MakeGuid("{36B73884-C2C8-11CF-8B46-00805F6CEF60}");

// dwTypeSpecificFlags of video samples.
inline constexpr DWORD AM_VIDEO_FLAG_FIELD_MASK = 0x0003;
inline constexpr DWORD AM_VIDEO_FLAG_INTERLEAVED_FRAME = 0x0000;
inline constexpr DWORD AM_VIDEO_FLAG_FIELD1 = 0x0001;
inline constexpr DWORD AM_VIDEO_FLAG_FIELD2 = 0x0002;

struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

struct IMediaSample2 : IMediaSample {
  static constexpr const IID& iid = IID_IMediaSample2;
  // Fills the first `size` bytes of the properties.
  virtual HRESULT GetProperties(DWORD size, BYTE* properties) = 0;
  virtual HRESULT SetProperties(DWORD size, const BYTE* properties) = 0;
};
