/*
 * Manages the memory behind AM_MEDIA_TYPE and reads the headers in its format block. A type owns
 * that block, which comes from the COM task allocator, and one reference on pUnk; FreeMediaType
 * gives both up, CopyMediaType duplicates them, and CMediaType ties the two to its lifetime. The
 * readers at the end choose a header by formattype and check the block's size before the cast. The
 * pointers they return lead into the type's own block and last only until it is freed or replaced.
 */
#include "media/media_type.h"

#include <cstring>
#include <utility>

#include "com/task_memory.h"

// Clears the pointers as it goes, so a second call does nothing. The structure itself is not
// freed; DeleteMediaType does that for one from CoTaskMemAlloc.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

// The target is overwritten without being freed, so it must not own a block or a reference
// beforehand.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      // target->pUnk is still a bare copy without a reference, so the caller must drop the target
      // without FreeMediaType, as CreateMediaType and the CMediaType constructor do.
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    target->pbFormat = nullptr;
    target->cbFormat = 0;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (source == nullptr) return nullptr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

CMediaType::CMediaType(const GUID& major, const GUID& sub) : CMediaType() {
  majortype = major;
  subtype = sub;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{} {
  // A failed copy leaves an empty type. Wiping it also clears pUnk, which the destructor would
  // otherwise release without owning a reference.
  if (FAILED(CopyMediaType(this, &other))) *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType::CMediaType(CMediaType&& other) noexcept : AM_MEDIA_TYPE(other) {
  other.pbFormat = nullptr;
  other.cbFormat = 0;
  other.pUnk = nullptr;
}

CMediaType::~CMediaType() {
  FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  if (&other != this) {
    // Copying first leaves the old content in place until the new block exists; the move below
    // then frees the old one.
    CMediaType copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  // The cast selects the AM_MEDIA_TYPE overload; without it this operator would call itself.
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType& CMediaType::operator=(CMediaType&& other) noexcept {
  if (&other != this) {
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = other;
    other.pbFormat = nullptr;
    other.cbFormat = 0;
    other.pUnk = nullptr;
  }
  return *this;
}

// Compares the three GUIDs and the format block. Sample size, the sample flags and pUnk do not
// count.
bool CMediaType::operator==(const CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype ||
      cbFormat != other.cbFormat) {
    return false;
  }
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL;
}

// GUID_NULL in `partial` matches anything: with only the major type set, it accepts every subtype
// and format of that type. The format block is compared only when `partial` names a formattype.
bool CMediaType::MatchesPartial(const CMediaType& partial) const {
  if (partial.majortype != GUID_NULL && partial.majortype != majortype) return false;
  if (partial.subtype != GUID_NULL && partial.subtype != subtype) return false;
  if (partial.formattype != GUID_NULL) {
    if (partial.formattype != formattype || partial.cbFormat != cbFormat) return false;
    if (cbFormat != 0 && std::memcmp(partial.pbFormat, pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

void CMediaType::SetSampleSize(ULONG size) {
  lSampleSize = size;
  // Size 0 stands for samples of varying size.
  bFixedSizeSamples = size != 0;
}

// The old block is freed before `bytes` is read, so `bytes` must not point into this type's own
// format block.
bool CMediaType::SetFormat(const void* bytes, ULONG length) {
  BYTE* block = ReallocFormatBuffer(length);
  if (block == nullptr && length != 0) return false;
  if (length != 0) std::memcpy(block, bytes, length);
  return true;
}

// Keeps what fits of the old content and clears the rest: growing from 40 to 60 bytes copies 40
// and zeroes 20. The old block is freed only once the new one exists, so a failed allocation
// changes nothing. Null is also the normal answer for length 0.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  const ULONG kept = cbFormat < length ? cbFormat : length;
  if (kept != 0) std::memcpy(block, pbFormat, kept);
  std::memset(block + kept, 0, length - kept);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

namespace zun::media {
namespace {

template <class Header>
bool Holds(const AM_MEDIA_TYPE& type) {
  return type.pbFormat != nullptr && type.cbFormat >= sizeof(Header);
}

}  // namespace

const BITMAPINFOHEADER* BitmapHeader(const AM_MEDIA_TYPE& type) {
  // The MPEG-1 block begins with a VIDEOINFOHEADER, and the MPEG-2 block below with a
  // VIDEOINFOHEADER2, so each pair of formats shares one cast.
  if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) {
    if (!Holds<VIDEOINFOHEADER>(type)) return nullptr;
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
    if (!Holds<VIDEOINFOHEADER2>(type)) return nullptr;
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

BITMAPINFOHEADER* BitmapHeader(AM_MEDIA_TYPE& type) {
  return const_cast<BITMAPINFOHEADER*>(BitmapHeader(static_cast<const AM_MEDIA_TYPE&>(type)));
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_WaveFormatEx || !Holds<WAVEFORMATEX>(type)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

const BYTE* SequenceHeader(const AM_MEDIA_TYPE& type, ULONG* length) {
  *length = 0;
  std::size_t offset = 0;
  ULONG declared = 0;
  // Measured with offsetof, not sizeof, because the header bytes start at the struct's last array
  // and may run on past its declared length.
  if (type.formattype == FORMAT_MPEGVideo && type.pbFormat != nullptr &&
      type.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    offset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    declared = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat)->cbSequenceHeader;
  } else if (type.formattype == FORMAT_MPEG2Video && type.pbFormat != nullptr &&
             type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    offset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    declared = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat)->cbSequenceHeader;
  } else {
    return nullptr;
  }
  // The size checks above keep the subtraction from wrapping. With 20 bytes after the offset, a
  // declared length of 20 is accepted and 21 gives null with *length left at 0.
  if (declared == 0 || declared > type.cbFormat - offset) return nullptr;
  *length = declared;
  return type.pbFormat + offset;
}

REFERENCE_TIME AverageTimePerFrame(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) {
    // A block too small for its header gives 0, the same as a format without a frame time.
    return Holds<VIDEOINFOHEADER>(type) ? reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame : 0;
  }
  if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
    return Holds<VIDEOINFOHEADER2>(type) ? reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame
                                         : 0;
  }
  return 0;
}

}  // namespace zun::media
