// Byte layout of MPEG-2 program-stream and MPEG-1 system-stream packs, and the mux rates.
//
// Every pack the multiplexer writes carries one packet of one elementary stream (video
// 0xE0 or audio 0xC0); the first pack of a run also carries the system header. These
// functions append exact bytes to a pack under construction; which pack is written when
// and the clock values it carries are the multiplexer's business.
#pragma once

#include <cstdint>
#include <vector>

#include "systems/pes_header.h"
#include "systems/program_stream.h"
#include "systems/time_stamp.h"

namespace zun::mux {

using Bytes = std::vector<std::uint8_t>;

// The stream ids of the run's one video and one audio stream.
inline constexpr std::uint8_t kVideoStreamId = systems::kStreamIdFirstVideo;
inline constexpr std::uint8_t kAudioStreamId = systems::kStreamIdFirstAudio;

// Nominal payload sizes of a packet (ISO/IEC 13818-1 packs of at most 4 KiB).
inline constexpr std::uint32_t kVideoPayload = 4066;
inline constexpr std::uint32_t kAudioPayloadShared = 2018;  // audio beside video
inline constexpr std::uint32_t kAudioPayloadAlone = 4066;   // audio-only mode

// Which streams a run carries.
enum class MuxMode : std::int32_t { kVideoAndAudio = 0, kVideoOnly = 1, kAudioOnly = 2 };

enum class PictureKind { kNone, kI, kP, kB, kUnreadable };

// The sizes of the system headers the multiplexer writes: both streams, or one.
inline constexpr std::uint32_t kMpeg2SystemHeaderBoth =
    systems::kSystemHeaderFixedSize + 2 * systems::kSystemHeaderStreamSize;
inline constexpr std::uint32_t kMpeg2SystemHeaderOne =
    systems::kSystemHeaderFixedSize + systems::kSystemHeaderStreamSize;
inline constexpr std::uint32_t kMpeg1SystemHeaderSize = kMpeg2SystemHeaderBoth;

// A five-byte PTS or DTS field: prefix (systems::kPrefixPtsOnly ...), then the 33-bit value
// with marker bits (systems::ReadTimeStamp reads one back).
void AppendTimestamp(Bytes& out, std::uint8_t prefix, std::uint64_t value);

// MPEG-2 pack header with `stuffing` (0..3) bytes 0xFF; `scr27` is the 27 MHz clock,
// `mux_rate` in bytes per second.
void AppendMpeg2PackHeader(Bytes& out, std::uint64_t scr27, std::uint32_t mux_rate, std::uint32_t stuffing);
// The MPEG-2 system header for the run's streams.
void AppendMpeg2SystemHeader(Bytes& out, MuxMode mode, std::uint32_t mux_rate);
std::uint32_t Mpeg2SystemHeaderSize(MuxMode mode);

// MPEG-1 pack header with a 90 kHz system clock.
void AppendMpeg1PackHeader(Bytes& out, std::uint64_t scr90, std::uint32_t mux_rate);
void AppendMpeg1SystemHeader(Bytes& out, std::uint32_t mux_rate);

// The 22-bit rate field of both formats: mux rate in units of 50 bytes per second.
std::uint32_t RateField(std::uint32_t mux_rate);

// Mux rates in bytes per second from the video (V) and audio (A) byte rates.
std::uint32_t Mpeg2MuxRateBoth(std::uint32_t video_rate, std::uint32_t audio_rate);
std::uint32_t Mpeg2MuxRateVideoOnly(std::uint32_t video_rate);
std::uint32_t Mpeg2MuxRateAudioOnly(std::uint32_t audio_rate);
// `last_video_payload` is the cycle's last video packet size (0: none). The formula needs
// V >= A > 0 (one video packet per audio packet at least); other rates give the plain sum
// of the streams with their packet overhead.
std::uint32_t Mpeg1MuxRate(std::uint32_t video_rate, std::uint32_t audio_rate, std::uint32_t last_video_payload);

// Video packets per audio packet and the size of the cycle's last video packet, before
// the MPEG-2 halving.
struct VideoCycle {
  std::uint32_t per_audio = 1;
  std::uint32_t last_payload = 0;
};
VideoCycle Mpeg2VideoCycle(std::uint32_t video_rate, std::uint32_t audio_rate);
VideoCycle Mpeg1VideoCycle(std::uint32_t video_rate, std::uint32_t audio_rate);

}  // namespace zun::mux
