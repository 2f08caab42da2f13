#include "mkcaptures/flash_captures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include "encoders/layer2_encoder.h"
#include "encoders/mpeg_video_encoder.h"
#include "systems/adaptation_field.h"
#include "systems/ts_packet.h"
#include "tswriter/ts_writer.h"

namespace zun::mkcaptures {
namespace {

namespace ts = zun::tswriter;
using Packet = std::array<std::uint8_t, ts::kTsPacketSize>;

constexpr std::uint64_t kClock90kHz = 90000;
constexpr std::uint64_t kPicturePeriod90kHz = kClock90kHz / kPicturesPerSecond;
constexpr int kSoundFrameSamples = encoders::kLayer2FrameSamples;
constexpr std::uint64_t kSoundFramePeriod90kHz = kSoundFrameSamples * kClock90kHz / kSoundRate;
constexpr int kSoundKbps = 192;
constexpr std::size_t kSoundFrameBytes = 144 * kSoundKbps * 1000 / kSoundRate;  // no padding at 48 kHz
// What the Layer II analysis and synthesis filters delay a sound by, in samples: the beep is
// coded this much ahead so that it is heard from its stamp on.
constexpr int kLayer2DelaySamples = 481;
constexpr int kBeepAmplitude = 12000;
// The sound starts this many frames before the first picture (0.096 s), so the first beep
// lies inside it.
constexpr std::uint64_t kSoundPrerollFrames = 4;
// The multiplex's rate, and the tables' repetition (PAT and PMT every 100 ms, SDT every
// 500 ms), and a PCR every 30 ms.
constexpr double kMuxBitRate = 6e6;
constexpr double kPsiPeriodS = 0.1;
constexpr double kSdtPeriodS = 0.5;
constexpr double kPcrPeriodS = 0.03;
// A picture's packets go out over its own period from its lead before its stamp, and a
// sound frame's over its own length, so that each unit of a PID goes out whole before the
// next (spread over longer, the packets of pictures one after the other would interleave on
// their PID); a packet may wait for its slot no longer than kLongestWaitS.
constexpr double kPictureSpreadS = 1.0 / kPicturesPerSecond;
constexpr double kLongestWaitS = 0.1;
constexpr std::uint16_t kTransportStreamId = 0x0501;
constexpr std::uint16_t kOriginalNetworkId = 0x22F1;
constexpr std::uint8_t kServiceTypeTelevision = 0x01;
constexpr std::uint8_t kRunning = 4;

struct Yuv {
  int y, cb, cr;
};

// Studio-range YCbCr of a colour 0xRRGGBB (ITU-R BT.601).
Yuv YuvOf(std::uint32_t rgb) {
  const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
  return {static_cast<int>(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b)),
          static_cast<int>(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b)),
          static_cast<int>(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b))};
}

void FillBox(encoders::Picture420& picture, int left, int top, int right, int bottom, const Yuv& colour) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      picture.y[static_cast<std::size_t>(y * picture.LumaStride() + x)] = static_cast<std::uint8_t>(colour.y);
      const std::size_t chroma = static_cast<std::size_t>(y / 2 * picture.ChromaStride() + x / 2);
      picture.cb[chroma] = static_cast<std::uint8_t>(colour.cb);
      picture.cr[chroma] = static_cast<std::uint8_t>(colour.cr);
    }
  }
}

// The program's mark on a dark grey picture: the box of its colour, the black box with its
// bars (the places the other made captures use, which their reader knows).
encoders::Picture420 MarkPicture(const FlashProgram& program) {
  encoders::Picture420 picture;
  picture.Allocate(kWidth, kHeight);
  FillBox(picture, 0, 0, kWidth, kHeight, YuvOf(0x303030));
  FillBox(picture, 48, 208, 240, 368, YuvOf(program.colour));
  FillBox(picture, 264, 208, 504, 368, YuvOf(0x000000));
  for (int bar = 0; bar < program.number; ++bar)
    FillBox(picture, 288 + 64 * bar, 232, 320 + 64 * bar, 344, YuvOf(0xffffff));
  encoders::PadPicture(picture);
  return picture;
}

encoders::Picture420 FlashPicture(int level) {
  encoders::Picture420 picture;
  picture.Allocate(kWidth, kHeight);
  FillBox(picture, 0, 0, kWidth, kHeight, Yuv{level, 128, 128});
  encoders::PadPicture(picture);
  return picture;
}

// The coded pictures of one round of seconds: in each second a flash, then the mark.
std::vector<Bytes> CodedRound(const FlashProgram& program) {
  encoders::VideoEncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.gop_length = kPicturesPerSecond;
  config.constant_bit_rate = false;
  config.fixed_quantiser_code = 6;
  config.search_range_x = 8;
  config.search_range_y = 8;
  encoders::MpegVideoEncoder encoder(config);
  const encoders::Picture420 mark = MarkPicture(program);
  std::vector<Bytes> pictures;
  for (int second = 0; second < kCycleSeconds; ++second) {
    const encoders::Picture420 flash = FlashPicture(kFlashLevels[static_cast<std::size_t>(second)]);
    for (int n = 0; n < kPicturesPerSecond; ++n) {
      Bytes coded;
      encoder.Encode(n == 0 ? flash : mark, coded);
      pictures.push_back(std::move(coded));
    }
  }
  return pictures;
}

// The coded sound of `frames` frames: silence with a beep at the start of every second
// after the preroll, as long as that second's place in the round says.
std::vector<Bytes> CodedSound(std::uint64_t frames) {
  const std::size_t samples = static_cast<std::size_t>(frames) * kSoundFrameSamples;
  std::vector<std::int16_t> pcm(samples * 2, 0);
  const std::size_t preroll = kSoundPrerollFrames * kSoundFrameSamples;
  for (std::size_t second = 0;; ++second) {
    const std::size_t onset = preroll + second * kSoundRate - kLayer2DelaySamples;
    if (onset >= samples) break;
    const std::size_t length =
        static_cast<std::size_t>(kBeepMs[second % kCycleSeconds]) * static_cast<std::size_t>(kSoundRate) / 1000;
    for (std::size_t n = 0; n < length && onset + n < samples; ++n) {
      const auto value = static_cast<std::int16_t>(
          kBeepAmplitude * std::sin(2 * std::numbers::pi * kBeepHz * static_cast<double>(n) / kSoundRate));
      pcm[2 * (onset + n)] = value;
      pcm[2 * (onset + n) + 1] = value;
    }
  }
  encoders::Layer2Config config;
  config.sample_rate = kSoundRate;
  config.bit_rate_kbps = kSoundKbps;
  encoders::Layer2Encoder encoder(config);
  Bytes coded;
  encoder.Encode(pcm, coded);
  encoder.Flush(coded);
  std::vector<Bytes> out;
  for (std::size_t at = 0; at + kSoundFrameBytes <= coded.size() && out.size() < frames; at += kSoundFrameBytes)
    out.emplace_back(coded.begin() + static_cast<std::ptrdiff_t>(at),
                     coded.begin() + static_cast<std::ptrdiff_t>(at + kSoundFrameBytes));
  return out;
}

// A packet waiting for its slot: when it would best go out, and whether it carries the PCR.
struct Waiting {
  double ideal_s = 0;
  std::uint64_t order = 0;
  Packet packet{};
  bool pcr = false;
};

class Packets {
 public:
  // The packets `writer` holds, spread evenly over [from_s, to_s).
  void Take(ts::TsWriter& writer, double from_s, double to_s, bool pcr = false) {
    const ts::Bytes bytes = writer.Take();
    const std::size_t count = bytes.size() / ts::kTsPacketSize;
    for (std::size_t i = 0; i < count; ++i) {
      Waiting waiting;
      waiting.ideal_s = from_s + (to_s - from_s) * static_cast<double>(i) / static_cast<double>(count);
      waiting.order = order_++;
      std::memcpy(waiting.packet.data(), bytes.data() + i * ts::kTsPacketSize, ts::kTsPacketSize);
      waiting.pcr = pcr;
      all_.push_back(waiting);
    }
  }
  std::vector<Waiting>& all() { return all_; }

 private:
  std::uint64_t order_ = 0;
  std::vector<Waiting> all_;
};

}  // namespace

FlashPids FlashPidsOf(std::size_t index) {
  const auto base = static_cast<std::uint16_t>(0x100 * (index + 2));
  return {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)};
}

std::optional<Bytes> MakeFlashMultiplex(int seconds, std::string* error) {
  if (seconds <= 0) {
    *error = "a multiplex lasts at least a second";
    return std::nullopt;
  }
  const double end_s = seconds;
  ts::TsWriter writer;
  Packets packets;

  // PAT, PMTs and SDT.
  std::vector<ts::PatProgram> pat;
  std::vector<ts::Bytes> pmts;
  ts::Sdt sdt;
  sdt.transport_stream_id = kTransportStreamId;
  sdt.original_network_id = kOriginalNetworkId;
  for (std::size_t i = 0; i < kFlashPrograms.size(); ++i) {
    const FlashProgram& program = kFlashPrograms[i];
    const FlashPids pids = FlashPidsOf(i);
    pat.push_back({program.service_id, pids.pmt});
    ts::Pmt pmt;
    pmt.program_number = program.service_id;
    pmt.pcr_pid = pids.video;
    pmt.streams.push_back({ts::kStreamTypeMpeg2Video, pids.video, {}});
    pmt.streams.push_back({ts::kStreamTypeMpeg1Audio, pids.audio, {ts::LanguageDescriptor("eng")}});
    pmts.push_back(ts::PmtSection(pmt));
    ts::SdtService entry;
    entry.service_id = program.service_id;
    entry.running_status = kRunning;
    entry.descriptors.push_back(ts::ServiceDescriptor(kServiceTypeTelevision, "Zun Flash", program.name));
    sdt.services.push_back(std::move(entry));
  }
  const ts::Bytes pat_section = ts::PatSection(kTransportStreamId, pat);
  for (double at = 0; at < end_s; at += kPsiPeriodS) {
    writer.WriteSection(ts::kPidPat, pat_section);
    packets.Take(writer, at, at);
    for (std::size_t i = 0; i < pmts.size(); ++i) {
      writer.WriteSection(FlashPidsOf(i).pmt, pmts[i]);
      packets.Take(writer, at, at);
    }
  }
  const ts::Bytes sdt_section = ts::SdtSection(sdt);
  for (double at = 0; at < end_s; at += kSdtPeriodS) {
    writer.WriteSection(ts::kPidSdt, sdt_section);
    packets.Take(writer, at, at);
  }

  const std::vector<Bytes> sound =
      CodedSound(static_cast<std::uint64_t>(end_s * kClock90kHz) / kSoundFramePeriod90kHz + kSoundPrerollFrames);
  for (std::size_t i = 0; i < kFlashPrograms.size(); ++i) {
    const FlashProgram& program = kFlashPrograms[i];
    const FlashPids pids = FlashPidsOf(i);
    const double video_lead = static_cast<double>(program.video_lead_90khz) / kClock90kHz;
    const double audio_lead = static_cast<double>(program.audio_lead_90khz) / kClock90kHz;
    const std::vector<Bytes> round = CodedRound(program);
    for (std::uint64_t n = 0;; ++n) {
      const std::uint64_t pts = program.first_stamp_90khz + n * kPicturePeriod90kHz;
      const double due = static_cast<double>(pts) / kClock90kHz - video_lead;
      if (due >= end_s) break;
      writer.WritePes(pids.video, ts::PesPacket(ts::kStreamIdVideo, round[n % round.size()],
                                                {.pts = pts, .data_alignment = true, .unbounded = true}));
      packets.Take(writer, due, due + kPictureSpreadS);
    }
    const std::uint64_t first_sound = program.first_stamp_90khz - kSoundPrerollFrames * kSoundFramePeriod90kHz;
    for (std::size_t j = 0; j < sound.size(); ++j) {
      const std::uint64_t pts = first_sound + j * kSoundFramePeriod90kHz;
      const double due = static_cast<double>(pts) / kClock90kHz - audio_lead;
      if (due >= end_s) break;
      writer.WritePes(pids.audio, ts::PesPacket(ts::kStreamIdAudio, sound[j], {.pts = pts, .data_alignment = true}));
      const double frame_s = static_cast<double>(kSoundFramePeriod90kHz) / kClock90kHz;
      packets.Take(writer, due, due + frame_s);
    }
    for (double at = static_cast<double>(i) * kPcrPeriodS / 3; at < end_s; at += kPcrPeriodS) {
      writer.WritePacket(pids.video, {}, {.adaptation = ts::AdaptationField{.pcr_base = 0}});
      packets.Take(writer, at, at, true);
    }
  }

  // Every slot takes the packet due first; null packets fill the rest.
  std::vector<Waiting>& waiting = packets.all();
  std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
    return a.ideal_s != b.ideal_s ? a.ideal_s < b.ideal_s : a.order < b.order;
  });
  const double slots_per_s = kMuxBitRate / (ts::kTsPacketSize * 8);
  const auto slots = static_cast<std::uint64_t>(end_s * slots_per_s);
  writer.WriteNullPacket();
  const ts::Bytes null_packet = writer.Take();
  Bytes out;
  out.reserve(slots * ts::kTsPacketSize);
  std::array<std::uint8_t, 8192> counter;
  counter.fill(0x0F);
  std::uint64_t slot = 0;
  for (const Waiting& next : waiting) {
    const auto ideal_slot = static_cast<std::uint64_t>(std::ceil(next.ideal_s * slots_per_s));
    for (; slot < ideal_slot && slot < slots; ++slot) out.insert(out.end(), null_packet.begin(), null_packet.end());
    if (slot >= slots) break;
    if (static_cast<double>(slot) / slots_per_s - next.ideal_s > kLongestWaitS) {
      *error = "the programs need more than the multiplex's rate";
      return std::nullopt;
    }
    Packet packet = next.packet;
    if (next.pcr) {
      const auto ticks = static_cast<std::uint64_t>(std::llround(static_cast<double>(slot) / slots_per_s * 27e6));
      const systems::PcrField field = systems::EncodePcr(systems::Pcr::FromTicks(ticks));
      std::memcpy(packet.data() + systems::kTsHeaderSize + systems::kPcrOffsetInField, field.data(), field.size());
    }
    systems::TsHeader header = systems::ParseTsHeader(packet.data());
    std::uint8_t& cc = counter[header.pid];
    if (header.adaptation_control & systems::kAfcPayloadOnly)
      cc = static_cast<std::uint8_t>(systems::NextContinuity(cc));
    header.continuity = cc;
    systems::WriteTsHeader(header, packet.data());
    out.insert(out.end(), packet.begin(), packet.end());
    ++slot;
  }
  for (; slot < slots; ++slot) out.insert(out.end(), null_packet.begin(), null_packet.end());
  return out;
}

Bytes CutCapture(const Bytes& multiplex, double from_s, double length_s, unsigned seed) {
  const double bytes_per_s = kMuxBitRate / 8;
  const std::size_t into_packet = 1 + seed % (ts::kTsPacketSize - 2);
  const std::size_t from =
      std::min(multiplex.size(),
               static_cast<std::size_t>(from_s * bytes_per_s) / ts::kTsPacketSize * ts::kTsPacketSize + into_packet);
  const std::size_t length = std::min(multiplex.size() - from, static_cast<std::size_t>(length_s * bytes_per_s));
  return Bytes(multiplex.begin() + static_cast<std::ptrdiff_t>(from),
               multiplex.begin() + static_cast<std::ptrdiff_t>(from + length));
}

}  // namespace zun::mkcaptures
