/*
 * Builds the pack and system headers of MPEG-1 and MPEG-2 program streams, and derives the mux
 * rate and the video/audio packet pattern from the byte rates of the two streams. The Append
 * functions fill a header struct from the systems module and add its serialised bytes to the end
 * of the caller's buffer. The rate functions return bytes per second, which RateField converts to
 * the 50-byte units of the headers. The cycle functions set how much video goes with one audio
 * packet, and Mpeg1MuxRate takes such a pattern into account through lz.
 */
#include "mux/ps_packing.h"

#include <algorithm>

#include "systems/program_stream.h"
#include "systems/time_stamp.h"

namespace zun::mux {
namespace {

constexpr std::uint32_t kRateUnit = 50;  // bytes per second per rate unit
constexpr std::uint32_t kRateFieldMask = (1u << 22) - 1;

std::uint32_t RoundUpTo50(std::uint32_t value) {
  return (value + kRateUnit - 1) / kRateUnit * kRateUnit;
}
std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) {
  return (a + b - 1) / b;
}

void Append(Bytes& out, const std::vector<std::uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

void AppendTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t value) {
  const systems::TimeStampField field = systems::EncodeTimeStamp(prefix, value);
  for (const std::uint8_t byte : field) out.push_back(byte);
}

std::uint32_t RateField(std::uint32_t mux_rate) {
  // Integer division drops a remainder, so 1049 bytes per second gives 20, just as 1000 does. The
  // mask keeps the value within the 22-bit header field.
  return (mux_rate / kRateUnit) & kRateFieldMask;
}

void AppendMpeg2PackHeader(Bytes& out, std::uint64_t scr27, std::uint32_t mux_rate, std::uint32_t stuffing) {
  // The 27 MHz clock value splits into a base (quotient) and an extension (remainder). Stuffing is
  // cut to its 3-bit field, so 7 is the largest count and 8 would become 0.
  const systems::PackHeader header{.mpeg2 = true,
                                   .scr_base = scr27 / systems::kScrExtensionLimit,
                                   .scr_extension = static_cast<std::uint16_t>(scr27 % systems::kScrExtensionLimit),
                                   .mux_rate = RateField(mux_rate),
                                   .stuffing = static_cast<std::uint8_t>(stuffing & 0x07)};
  Append(out, header.Write());
}

// Audio entry with buffer scale 0 and size bound 8191, video entry with scale 1 and size
// bound 8191.
void AppendMpeg2SystemHeader(Bytes& out, MuxMode mode, std::uint32_t mux_rate) {
  systems::SystemHeader header;
  header.rate_bound = RateField(mux_rate);
  header.packet_rate_restriction = false;
  // Bounds and stream entries are added together, so a single-stream mode leaves the other bound
  // at its default and lists one stream.
  if (mode != MuxMode::kVideoOnly) {
    header.audio_bound = 1;
    header.streams.push_back({kAudioStreamId, false, 8191});
  }
  if (mode != MuxMode::kAudioOnly) {
    header.video_bound = 1;
    header.streams.push_back({kVideoStreamId, true, 8191});
  }
  Append(out, header.Write());
}

std::uint32_t Mpeg2SystemHeaderSize(MuxMode mode) {
  // Must stay in step with AppendMpeg2SystemHeader, which writes two stream entries for
  // kVideoAndAudio and one for a single-stream mode.
  return mode == MuxMode::kVideoAndAudio ? kMpeg2SystemHeaderBoth : kMpeg2SystemHeaderOne;
}

void AppendMpeg1PackHeader(Bytes& out, std::uint64_t scr90, std::uint32_t mux_rate) {
  Append(out, systems::PackHeader{.mpeg2 = false, .scr_base = scr90, .mux_rate = RateField(mux_rate)}.Write());
}

// Audio scale 0 bound 32, video scale 1 bound 46, both locks and CSPS set.
void AppendMpeg1SystemHeader(Bytes& out, std::uint32_t mux_rate) {
  const systems::SystemHeader header{.rate_bound = RateField(mux_rate),
                                     .audio_bound = 1,
                                     .csps = true,
                                     .system_audio_lock = true,
                                     .system_video_lock = true,
                                     .video_bound = 1,
                                     .streams = {{kAudioStreamId, false, 32}, {kVideoStreamId, true, 46}}};
  Append(out, header.Write());
}

std::uint32_t Mpeg2MuxRateBoth(std::uint32_t v, std::uint32_t a) {
  // Without audio the per-packet overhead differs, so the video-only formula takes over.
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
  // The test for a == 0 has to come first, because it keeps v % a from dividing by zero.
  if (a == 0 || n == 0 || v % a == 0) {
    return v + a + 30 * (CeilDiv(v, kVideoPayload) + CeilDiv(a, kVideoPayload)) + v % kVideoPayload +
           a % kVideoPayload + 18;
  }
  // Video bytes in one cycle: n - 1 full payloads plus lz. With n = 1 and lz = 0 this is zero, and
  // the next line returns before t is used as a divisor.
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
    // Example: v = 500000 and a = 200000 give n = 3, and the 100000 left after two full shares
    // becomes half of kVideoPayload. The product is formed in 64 bits because it can exceed 32.
    cycle.last_payload =
        (v % a != 0 && n > 0) ? static_cast<std::uint32_t>(std::uint64_t{v - (n - 1) * a} * kVideoPayload / a) : 0;
  } else {
    // Above the cap last_payload keeps its default and per_audio becomes 15.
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
  // Here n is rounded down, unlike in Mpeg2VideoCycle, so the rest v - (n - 1) * a lies between a
  // and 2a. An even division, or video slower than audio, leaves last_payload at its default.
  if (v % a != 0 && v >= a) {
    cycle.last_payload = static_cast<std::uint32_t>(std::uint64_t{v - (n - 1) * a} * kVideoPayload / a);
  }
  return cycle;
}

}  // namespace zun::mux
