#include "mux/ps_packing.h"

#include <algorithm>

#include "systems/time_stamp.h"

namespace zun::mux {
namespace {

constexpr std::uint32_t kRateUnit = 50;              // bytes per second per rate unit
constexpr std::uint32_t kScrExtensionDivisor = 300;  // 27 MHz = 300 x 90 kHz
constexpr std::uint32_t kRateFieldMask = (1u << 22) - 1;

std::uint32_t RoundUpTo50(std::uint32_t value) {
  return (value + kRateUnit - 1) / kRateUnit * kRateUnit;
}
std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) {
  return (a + b - 1) / b;
}

void AppendStartCode(Bytes& out, std::uint8_t code) {
  out.insert(out.end(), {0x00, 0x00, 0x01, code});
}

// rate_bound of a system header: marker, 22 bits, marker.
void AppendRateBound(Bytes& out, std::uint32_t mux_rate) {
  const std::uint32_t rate = RateField(mux_rate);
  out.push_back(static_cast<std::uint8_t>(0x80 | ((rate >> 15) & 0x7F)));
  out.push_back(static_cast<std::uint8_t>(rate >> 7));
  out.push_back(static_cast<std::uint8_t>(((rate & 0x7F) << 1) | 1));
}

}  // namespace

void AppendTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t value) {
  const systems::TimeStampField field = systems::EncodeTimeStamp(prefix, value);
  for (const std::uint8_t byte : field) out.push_back(byte);
}

std::uint32_t RateField(std::uint32_t mux_rate) {
  return (mux_rate / kRateUnit) & kRateFieldMask;
}

// ISO/IEC 13818-1, Table 2-33 (pack_header).
void AppendMpeg2PackHeader(Bytes& out, std::uint64_t scr27, std::uint32_t mux_rate, std::uint32_t stuffing) {
  const std::uint64_t base = (scr27 / kScrExtensionDivisor) & kTimestampMask;
  const std::uint32_t extension = static_cast<std::uint32_t>(scr27 % kScrExtensionDivisor);
  AppendStartCode(out, kPackStartCode);
  out.push_back(static_cast<std::uint8_t>(0x40 | ((base >> 27) & 0x38) | 0x04 | ((base >> 28) & 0x03)));
  out.push_back(static_cast<std::uint8_t>(base >> 20));
  out.push_back(static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03)));
  out.push_back(static_cast<std::uint8_t>(base >> 5));
  out.push_back(static_cast<std::uint8_t>(((base << 3) & 0xF8) | 0x04 | ((extension >> 7) & 0x03)));
  out.push_back(static_cast<std::uint8_t>(((extension << 1) & 0xFE) | 1));
  const std::uint32_t rate = RateField(mux_rate);
  out.push_back(static_cast<std::uint8_t>(rate >> 14));
  out.push_back(static_cast<std::uint8_t>(rate >> 6));
  out.push_back(static_cast<std::uint8_t>(((rate << 2) & 0xFC) | 0x03));
  out.push_back(static_cast<std::uint8_t>(0xF8 | (stuffing & 0x07)));
  out.insert(out.end(), stuffing & 0x07, 0xFF);
}

// ISO/IEC 13818-1, Table 2-34 (system_header): audio entry with buffer scale 0 and size
// bound 8191, video entry with scale 1 and size bound 8191.
void AppendMpeg2SystemHeader(Bytes& out, MuxMode mode, std::uint32_t mux_rate) {
  AppendStartCode(out, kSystemHeaderCode);
  const bool both = mode == MuxMode::kVideoAndAudio;
  out.push_back(0x00);
  out.push_back(both ? 0x0C : 0x09);
  AppendRateBound(out, mux_rate);
  switch (mode) {
    case MuxMode::kVideoAndAudio:
      out.insert(out.end(), {0x04, 0x21, 0x7F, kAudioStreamId, 0xDF, 0xFF, kVideoStreamId, 0xFF, 0xFF});
      break;
    case MuxMode::kVideoOnly:
      out.insert(out.end(), {0x00, 0x21, 0x7F, kVideoStreamId, 0xFF, 0xFF});
      break;
    case MuxMode::kAudioOnly:
      out.insert(out.end(), {0x04, 0x20, 0x7F, kAudioStreamId, 0xDF, 0xFF});
      break;
  }
}

std::uint32_t Mpeg2SystemHeaderSize(MuxMode mode) {
  return mode == MuxMode::kVideoAndAudio ? kMpeg2SystemHeaderBoth : kMpeg2SystemHeaderOne;
}

// ISO/IEC 11172-1, 2.4.3.2 (pack).
void AppendMpeg1PackHeader(Bytes& out, std::uint64_t scr90, std::uint32_t mux_rate) {
  AppendStartCode(out, kPackStartCode);
  scr90 &= kTimestampMask;
  out.push_back(static_cast<std::uint8_t>(0x20 | ((scr90 >> 29) & 0x0E) | 1));
  out.push_back(static_cast<std::uint8_t>(scr90 >> 22));
  out.push_back(static_cast<std::uint8_t>(((scr90 >> 14) & 0xFE) | 1));
  out.push_back(static_cast<std::uint8_t>(scr90 >> 7));
  out.push_back(static_cast<std::uint8_t>(((scr90 << 1) & 0xFE) | 1));
  AppendRateBound(out, mux_rate);
}

// ISO/IEC 11172-1, 2.4.3.2 (system header): audio scale 0 bound 32, video scale 1 bound 46.
void AppendMpeg1SystemHeader(Bytes& out, std::uint32_t mux_rate) {
  AppendStartCode(out, kSystemHeaderCode);
  out.insert(out.end(), {0x00, 0x0C});
  AppendRateBound(out, mux_rate);
  out.insert(out.end(), {0x05, 0xE1, 0xFF, kAudioStreamId, 0xC0, 0x20, kVideoStreamId, 0xE0, 0x2E});
}

std::uint32_t Mpeg2MuxRateBoth(std::uint32_t v, std::uint32_t a) {
  if (a == 0) return Mpeg2MuxRateVideoOnly(v);
  return RoundUpTo50(v + a + 14 * (v / kVideoPayload + a / kAudioPayloadShared) + v % kVideoPayload +
                     a % kAudioPayloadShared + 19);
}

std::uint32_t Mpeg2MuxRateVideoOnly(std::uint32_t v) {
  return RoundUpTo50(v + 33 * CeilDiv(v, kVideoPayload) + v % kVideoPayload + 15);
}

std::uint32_t Mpeg2MuxRateAudioOnly(std::uint32_t a) {
  return RoundUpTo50(a + 33 * CeilDiv(a, kAudioPayloadAlone) + a % kAudioPayloadAlone + 15);
}

std::uint32_t Mpeg1MuxRate(std::uint32_t v, std::uint32_t a, std::uint32_t lz) {
  const std::uint32_t n = a > 0 ? v / a : 0;
  if (a == 0 || n == 0 || v % a == 0) {
    return v + a + 30 * (CeilDiv(v, kVideoPayload) + CeilDiv(a, kVideoPayload)) + v % kVideoPayload +
           a % kVideoPayload + 18;
  }
  const std::uint32_t t = n * kVideoPayload + lz - kVideoPayload;
  if (t == 0) return v + a + 30 * (CeilDiv(v, kVideoPayload) + CeilDiv(a, kVideoPayload)) + 18;
  const std::uint32_t a_rest = a % kVideoPayload;
  return 4108 * (a / kVideoPayload) + (a_rest != 0 ? a_rest + 30 : 0) + (v / t) * (lz + 30) + (v % t) % kVideoPayload +
         4108 * ((v % t) / kVideoPayload + (v / t) * (n - 1)) + 50;
}

VideoCycle Mpeg2VideoCycle(std::uint32_t v, std::uint32_t a) {
  constexpr std::uint32_t kMostVideoPerAudio = 30;
  VideoCycle cycle;
  if (a == 0) return cycle;
  std::uint32_t n = CeilDiv(v, a);
  if (n <= kMostVideoPerAudio) {
    cycle.last_payload =
        (v % a != 0 && n > 0) ? static_cast<std::uint32_t>(std::uint64_t{v - (n - 1) * a} * kVideoPayload / a) : 0;
  } else {
    n = kMostVideoPerAudio;
  }
  cycle.per_audio = std::max<std::uint32_t>(n / 2, 1);
  return cycle;
}

VideoCycle Mpeg1VideoCycle(std::uint32_t v, std::uint32_t a) {
  VideoCycle cycle;
  if (a == 0) return cycle;
  // At least one video packet per audio packet: a slower video stream than audio would
  // otherwise leave a cycle without video.
  const std::uint32_t n = std::max<std::uint32_t>(v / a, 1);
  cycle.per_audio = n;
  if (v % a != 0 && v >= a) {
    cycle.last_payload = static_cast<std::uint32_t>(std::uint64_t{v - (n - 1) * a} * kVideoPayload / a);
  }
  return cycle;
}

}  // namespace zun::mux
