// Kernel-streaming video structures in their byte layouts: the picture formats a video
// or VBI stream is opened with, the format ranges a capture driver publishes, and the
// frame information that follows the stream header of every filled buffer.
#pragma once

#include <cstddef>

#include "ks/structures.h"

struct KS_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct KS_SIZE {
  LONG cx;
  LONG cy;
};

struct KS_BITMAPINFOHEADER {
  ULONG biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows
  USHORT biPlanes;
  USHORT biBitCount;
  ULONG biCompression;
  ULONG biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  ULONG biClrUsed;
  ULONG biClrImportant;
};
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);

struct KS_VIDEOINFOHEADER {
  KS_RECT rcSource;
  KS_RECT rcTarget;
  ULONG dwBitRate;
  ULONG dwBitErrorRate;
  LONGLONG AvgTimePerFrame;  // 100-ns units
  KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);

struct KS_VIDEOINFOHEADER2 {
  KS_RECT rcSource;
  KS_RECT rcTarget;
  ULONG dwBitRate;
  ULONG dwBitErrorRate;
  LONGLONG AvgTimePerFrame;
  ULONG dwInterlaceFlags;
  ULONG dwCopyProtectFlags;
  ULONG dwPictAspectRatioX;
  ULONG dwPictAspectRatioY;
  ULONG dwReserved1;
  ULONG dwReserved2;
  KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(KS_VIDEOINFOHEADER2, bmiHeader) == 72);

struct KS_VBIINFOHEADER {
  ULONG StartLine;
  ULONG EndLine;
  ULONG SamplingFrequency;  // Hz
  ULONG MinLineStartTime;
  ULONG MaxLineStartTime;
  ULONG ActualLineStartTime;
  ULONG ActualLineEndTime;
  ULONG VideoStandard;
  ULONG SamplesPerLine;
  ULONG StrideInBytes;
  ULONG BufferSize;
};
static_assert(sizeof(KS_VBIINFOHEADER) == 44);

struct KS_ANALOGVIDEOINFO {
  KS_RECT rcSource;
  KS_RECT rcTarget;
  ULONG dwActiveWidth;
  ULONG dwActiveHeight;
  LONGLONG AvgTimePerFrame;
};
static_assert(sizeof(KS_ANALOGVIDEOINFO) == 48);

// What a tuner writes to a capture device's analog video input when it changes channel
// or standard; the VBI frames after it carry it.
struct KS_TVTUNER_CHANGE_INFO {
  ULONG dwFlags;
  ULONG dwCountryCode;
  ULONG dwAnalogVideoStandard;
  ULONG dwChannel;
};
static_assert(sizeof(KS_TVTUNER_CHANGE_INFO) == 16);

struct KS_VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  KS_SIZE InputSize;
  KS_SIZE MinCroppingSize;
  KS_SIZE MaxCroppingSize;
  LONG CropGranularityX;
  LONG CropGranularityY;
  LONG CropAlignX;
  LONG CropAlignY;
  KS_SIZE MinOutputSize;
  KS_SIZE MaxOutputSize;
  LONG OutputGranularityX;
  LONG OutputGranularityY;
  LONG StretchTapsX;
  LONG StretchTapsY;
  LONG ShrinkTapsX;
  LONG ShrinkTapsY;
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);

struct KS_DATARANGE_VIDEO {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG StreamDescriptionFlags;
  ULONG MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);

struct KS_DATARANGE_VIDEO2 {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG StreamDescriptionFlags;
  ULONG MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VIDEOINFOHEADER2 VideoInfoHeader;
};

struct KS_DATARANGE_VIDEO_VBI {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG StreamDescriptionFlags;
  ULONG MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VBIINFOHEADER VBIInfoHeader;
};

struct KS_DATARANGE_ANALOGVIDEO {
  KSDATARANGE DataRange;
  KS_ANALOGVIDEOINFO AnalogVideoInfo;
};
static_assert(sizeof(KS_DATARANGE_ANALOGVIDEO) == 112);

struct KS_DATAFORMAT_VIDEOINFOHEADER {
  KSDATAFORMAT DataFormat;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};
struct KS_DATAFORMAT_VIDEOINFOHEADER2 {
  KSDATAFORMAT DataFormat;
  KS_VIDEOINFOHEADER2 VideoInfoHeader2;
};
struct KS_DATAFORMAT_VBIINFOHEADER {
  KSDATAFORMAT DataFormat;
  KS_VBIINFOHEADER VBIInfoHeader;
};

// The frame information after a video buffer's stream header (64 bytes) and after a VBI
// buffer's (88 bytes), by byte offset.
inline constexpr ULONG kFrameInfoSize = 64;
inline constexpr ULONG kVbiFrameInfoSize = 88;
namespace ks_frame_info {
inline constexpr ULONG kExtendedHeaderSize = 0;
inline constexpr ULONG kFrameFlags = 4;
inline constexpr ULONG kPictureNumber = 8;
inline constexpr ULONG kDropCount = 16;
// VBI frame information only.
inline constexpr ULONG kSamplingFrequency = 24;
inline constexpr ULONG kTvTunerChangeInfo = 28;
inline constexpr ULONG kVbiInfoHeader = 44;
}  // namespace ks_frame_info

inline constexpr ULONG KS_VIDEO_FLAG_FRAME = 0x0000;
inline constexpr ULONG KS_VIDEO_FLAG_FIELD1 = 0x0001;
inline constexpr ULONG KS_VIDEO_FLAG_FIELD2 = 0x0002;
inline constexpr ULONG KS_VBI_FLAG_TVTUNER_CHANGE = 0x0010;
inline constexpr ULONG KS_VBI_FLAG_VBIINFOHEADER_CHANGE = 0x0020;
