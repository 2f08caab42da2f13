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

// dwSampleFlags.
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x0001;
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x0002;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x0004;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x0010;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x0040;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x0100;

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
  // Takes the first `size` bytes of the properties (cbData must equal `size`); the
  // buffer and its size cannot change.
  virtual HRESULT SetProperties(DWORD size, const BYTE* properties) = 0;
};
