// The numbers and GUIDs of the capture device's streams and formats, for whoever opens
// its streams: the stream numbers, the media types of the format ranges, the video
// standard bits, the compression codes of a format's bitmap header, and the VBI
// sampling rates and alternating-field flags the ranges publish.
#pragma once

#include "com/guid.h"
#include "kernel/ntdef.h"

namespace zun::driver {

inline constexpr GUID kMajorVideo = zun::com::MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kMajorVbi = zun::com::MakeGuid("{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kMajorAnalogVideo = zun::com::MakeGuid("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID kSubtypeRgb24 = zun::com::MakeGuid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID kSubtypeRgb555 = zun::com::MakeGuid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID kSubtypeYuy2 = zun::com::MakeGuid("{32595559-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeYvu9 = zun::com::MakeGuid("{39555659-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeI420 = zun::com::MakeGuid("{30323449-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeRaw8 = zun::com::MakeGuid("{CA20D9A0-3E3E-11D1-9BF9-00C04FBBDEBF}");
inline constexpr GUID kSubtypeAnalogNtscM = zun::com::MakeGuid("{0482DDE2-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID kSpecifierVideoInfo = zun::com::MakeGuid("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID kSpecifierVideoInfo2 = zun::com::MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kSpecifierVbi = zun::com::MakeGuid("{F72A76E0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kSpecifierAnalogVideo = zun::com::MakeGuid("{0482DDE0-7817-11CF-8A03-00AA006ECB65}");

enum StreamNumber : int { kCaptureStream = 0, kPreviewStream = 1, kVbiStream = 2, kAnalogVideoInStream = 3 };

// The VBI sampling rates of the two line standards (Hz).
inline constexpr ULONG kVbiSamplingNtsc = 28636363;
inline constexpr ULONG kVbiSamplingPal = 35468950;
// The alternating-field ranges' interlace flags.
inline constexpr ULONG kInterlaceAlternatingNtsc = 0x83;
inline constexpr ULONG kInterlaceAlternatingPal = 0x87;

// Compression codes: BI_RGB, BI_BITFIELDS, and FOURCCs in memory order.
constexpr ULONG FourCc(const char (&code)[5]) {
  return static_cast<ULONG>(static_cast<unsigned char>(code[0])) |
         static_cast<ULONG>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<ULONG>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<ULONG>(static_cast<unsigned char>(code[3])) << 24;
}
inline constexpr ULONG kCompressionRgb = 0;
inline constexpr ULONG kCompressionBitFields = 3;
// The VBI format's compression: the first four bytes of the VBI specifier GUID.
inline constexpr ULONG kCompressionVbi = 0xF72A76E0;

// KS_AnalogVideoStandard bits.
namespace standard {
inline constexpr ULONG kNtscM = 0x1;
inline constexpr ULONG kNtscMJ = 0x2;
inline constexpr ULONG kNtsc433 = 0x4;
inline constexpr ULONG kPalB = 0x10;
inline constexpr ULONG kPalD = 0x20;
inline constexpr ULONG kPalG = 0x40;
inline constexpr ULONG kPalH = 0x80;
inline constexpr ULONG kPalI = 0x100;
inline constexpr ULONG kPalM = 0x200;
inline constexpr ULONG kPalN = 0x400;
inline constexpr ULONG kPal60 = 0x800;
inline constexpr ULONG kSecamB = 0x1000;
inline constexpr ULONG kSecamD = 0x2000;
inline constexpr ULONG kSecamG = 0x4000;
inline constexpr ULONG kSecamH = 0x8000;
inline constexpr ULONG kSecamK = 0x10000;
inline constexpr ULONG kSecamK1 = 0x20000;
inline constexpr ULONG kSecamL = 0x40000;
inline constexpr ULONG kSecamL1 = 0x80000;
inline constexpr ULONG kPalNCombination = 0x100000;
}  // namespace standard

}  // namespace zun::driver
