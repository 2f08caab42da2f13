// Media types: what flows on a pin connection.
//
// AM_MEDIA_TYPE is the record that crosses interfaces; its format block is task memory.
// CMediaType owns one and copies, compares and edits it. The helpers at the end read the
// BITMAPINFOHEADER or the wave format out of a type, checking the block's length first.
#pragma once

#include <cstddef>

#include "com/guid.h"
#include "com/unknown.h"
#include "media/format.h"
#include "media/guids.h"

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // unused; null
  ULONG cbFormat;
  BYTE* pbFormat;  // task memory, cbFormat bytes; null when cbFormat is 0
};

// Frees the format block of `type` (not the record itself).
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a task-memory AM_MEDIA_TYPE and its format block; null is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Copies `source` into `target`, which holds no format block. E_OUTOFMEMORY on failure.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-memory copy of `source`, or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID& major, const GUID& sub = GUID_NULL);
  CMediaType(const AM_MEDIA_TYPE& other);  // copies the format block
  CMediaType(const CMediaType& other);
  CMediaType(CMediaType&& other) noexcept;
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  CMediaType& operator=(CMediaType&& other) noexcept;

  // Equal types: major type, subtype, format type, format length and format bytes.
  bool operator==(const CMediaType& other) const;
  bool IsValid() const { return majortype != GUID_NULL; }
  // True when the major type or the subtype is left open (GUID_NULL).
  bool IsPartiallySpecified() const;
  // Whether this type fits `partial`: its GUID_NULL fields match anything.
  bool MatchesPartial(const CMediaType& partial) const;

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID& major) { majortype = major; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID& sub) { subtype = sub; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID& format) { formattype = format; }
  void SetSampleSize(ULONG size);  // 0 makes the samples variable-sized
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
  void SetVariableSize() { bFixedSizeSamples = FALSE; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Replaces the format block with a copy of `bytes`; false when memory runs out.
  bool SetFormat(const void* bytes, ULONG length);
  // Resizes the format block, keeping its first bytes and zeroing new ones; returns the
  // block or null when memory runs out.
  BYTE* ReallocFormatBuffer(ULONG length);
  void ResetFormatBuffer();
  // Hands the type to the caller as a task-memory AM_MEDIA_TYPE (for enumerators).
  AM_MEDIA_TYPE* ToTaskMemory() const { return CreateMediaType(this); }
};

namespace zun::media {

// The picture header of a video type: from a VIDEOINFOHEADER (FORMAT_VideoInfo,
// FORMAT_MPEGVideo) or a VIDEOINFOHEADER2 (FORMAT_VideoInfo2, FORMAT_MPEG2Video) block;
// null when the type has another format or a block too short for its header.
const BITMAPINFOHEADER* BitmapHeader(const AM_MEDIA_TYPE& type);
BITMAPINFOHEADER* BitmapHeader(AM_MEDIA_TYPE& type);
// The wave format of a FORMAT_WaveFormatEx type; null otherwise or when too short.
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& type);
// The sequence header bytes carried by an MPEG1VIDEOINFO or MPEG2VIDEOINFO block, with
// their length checked against the block; null (and 0) when there are none.
const BYTE* SequenceHeader(const AM_MEDIA_TYPE& type, ULONG* length);
// The frame period of a video type's header, 0 when unknown.
REFERENCE_TIME AverageTimePerFrame(const AM_MEDIA_TYPE& type);

}  // namespace zun::media
