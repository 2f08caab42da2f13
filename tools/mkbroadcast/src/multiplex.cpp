#include "mkbroadcast/multiplex.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <queue>
#include <span>
#include <stdexcept>
#include <string_view>

#include "systems/adaptation_field.h"
#include "systems/pes_header.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"
#include "tswriter/teletext.h"
#include "tswriter/ts_writer.h"

namespace zun::mkbroadcast {
namespace {

namespace ts = zun::tswriter;
namespace ttx = zun::tswriter::teletext;
using Packet = std::array<std::uint8_t, ts::kTsPacketSize>;

constexpr std::uint64_t kPcrTicksPer90kHz = systems::kPcrTicksPerBase;
// The PCR of the first packet of a pass (1 s), so no timestamp of the pass is negative.
constexpr std::uint64_t kTimeOrigin90kHz = kClock90kHz;
// What a decoder gets beyond the last byte of a picture or frame before its decoding time.
constexpr std::uint64_t kDecodeMargin90kHz = 1800;
// Repetition of the tables (EN 300 468 5.1.4 and TR 101 211: PAT and PMT at least every
// 100 ms, SDT and EIT present/following at least every 2 s); the schedule once a pass.
constexpr std::uint64_t kPsiPerSecond = 10;
constexpr std::uint64_t kSdtPerSecond = 2;
constexpr std::uint64_t kEitPresentFollowingPerSecond = 2;
// A PCR at least every 40 ms (TR 101 290 1.1.5): one every 30 ms.
constexpr std::uint64_t kPcrInterval90kHz = 2700;
// A teletext page every 200 ms, the two pages in turn.
constexpr std::uint64_t kTeletextInterval90kHz = 18000;
// The elementary streams are spread over this share of the pass, so the last packets of a
// pass still go out in it when the streams crowd each other.
constexpr double kSpread = 0.97;

constexpr std::uint8_t kServiceTypeTelevision = 0x01;  // EN 300 468 Table 87
constexpr std::uint8_t kRunningNotRunning = 1;         // EN 300 468 Table 6
constexpr std::uint8_t kRunning = 4;
constexpr std::uint8_t kTeletextInitialPage = 1;  // EN 300 468 Table 94
// Teletext PES (EN 300 472 4.2): data identifier, unit ids, header length, and the rule
// that a PES packet fills whole transport packets.
constexpr std::uint8_t kTeletextDataIdentifier = 0x10;
constexpr std::uint8_t kTeletextNonSubtitle = 0x02;
constexpr std::uint8_t kDataUnitStuffing = 0xFF;
constexpr std::uint8_t kTeletextHeaderStuffing = 31;  // PES_header_data_length 0x24 with the PTS
constexpr std::size_t kDataUnitBytes = 46;
constexpr std::size_t kTeletextPesFixedBytes = 6 + 3 + 0x24 + 1;
constexpr std::uint32_t kTeletextEraseFlag = 0x8;  // control bit C4 of the page header
constexpr int kTeletextRows = 24;

enum class Kind { kTable, kVideo, kAudio, kTeletext, kPcr };

// The packets one source contributes to a pass, each with the slot it would best go out in.
struct Source {
  std::uint16_t pid = 0;
  Kind kind = Kind::kTable;
  std::size_t service = 0;
  std::vector<Packet> packets;
  std::vector<double> ideal;
  // For elementary streams: the index of the packet that starts each access unit.
  std::vector<std::size_t> unit_starts;
  std::vector<std::size_t> slots;  // where each packet went
};

void AppendPackets(Source& source, const ts::Bytes& bytes, double ideal) {
  for (std::size_t at = 0; at + ts::kTsPacketSize <= bytes.size(); at += ts::kTsPacketSize) {
    Packet packet;
    std::memcpy(packet.data(), bytes.data() + at, ts::kTsPacketSize);
    source.packets.push_back(packet);
    source.ideal.push_back(ideal);
  }
}

// A source of one PID whose units (whole sections or PES packets) are cut into packets.
void AppendUnit(Source& source, ts::TsWriter& writer, const ts::Bytes& unit, bool section, double ideal) {
  if (section) {
    writer.WriteSection(source.pid, unit);
  } else {
    source.unit_starts.push_back(source.packets.size());
    writer.WritePes(source.pid, unit);
  }
  AppendPackets(source, writer.Take(), ideal);
}

// Spreads the ideal slots of an elementary stream evenly over the pass (a constant rate).
void SpreadEvenly(Source& source, std::uint64_t slots, double phase) {
  const double step = static_cast<double>(slots) * kSpread / static_cast<double>(source.packets.size());
  for (std::size_t i = 0; i < source.ideal.size(); ++i) source.ideal[i] = phase + static_cast<double>(i) * step;
}

std::uint64_t MjdStart(const GuideEvent& event) {
  return ts::MjdUtc(event.year, event.month, event.day, event.hour, event.minute, 0);
}

int MinutesOfDay(const GuideEvent& event) {
  return event.hour * 60 + event.minute;
}

ts::EitEvent EitEventOf(const GuideEvent& event, const std::string& language, std::uint8_t running_status) {
  ts::EitEvent out;
  out.event_id = event.event_id;
  out.start_time = MjdStart(event);
  out.duration = ts::BcdDuration(event.duration_minutes / 60, event.duration_minutes % 60, 0);
  out.running_status = running_status;
  out.descriptors.push_back(ts::ShortEventDescriptor(language, event.name, event.text));
  if (event.content != 0) out.descriptors.push_back(ts::ContentDescriptor({{event.content, 0}}));
  return out;
}

// The present event (running at the plan's "now") and the one after it, as indexes; -1
// where there is none.
std::pair<int, int> PresentFollowing(const MultiplexPlan& plan, const ServicePlan& service) {
  const int now = plan.now_hour * 60 + plan.now_minute;
  for (std::size_t i = 0; i < service.events.size(); ++i) {
    const GuideEvent& event = service.events[i];
    if (event.year != plan.now_year || event.month != plan.now_month || event.day != plan.now_day) continue;
    const int start = MinutesOfDay(event);
    if (start <= now && now < start + event.duration_minutes) {
      const int next = i + 1 < service.events.size() ? static_cast<int>(i + 1) : -1;
      return {static_cast<int>(i), next};
    }
  }
  return {-1, -1};
}

std::vector<ts::Bytes> EitPresentFollowing(const MultiplexPlan& plan, const ServicePlan& service) {
  const auto [present, following] = PresentFollowing(plan, service);
  std::vector<ts::Bytes> sections;
  for (std::uint8_t number = 0; number < 2; ++number) {
    ts::Eit eit;
    eit.table_id = ts::kTableEitPfActual;
    eit.service_id = service.service_id;
    eit.transport_stream_id = plan.transport_stream_id;
    eit.original_network_id = plan.original_network_id;
    eit.section_number = number;
    eit.last_section_number = 1;
    eit.segment_last_section_number = 1;
    eit.last_table_id = ts::kTableEitPfActual;
    const int index = number == 0 ? present : following;
    if (index >= 0) {
      eit.events.push_back(EitEventOf(service.events[static_cast<std::size_t>(index)], service.language,
                                      number == 0 ? kRunning : kRunningNotRunning));
    }
    sections.push_back(ts::EitSection(eit));
  }
  return sections;
}

// The schedule of the plan's day (table 0x50): one section per three-hour segment, empty
// segments included (EN 300 468 5.2.4).
std::vector<ts::Bytes> EitSchedule(const MultiplexPlan& plan, const ServicePlan& service) {
  constexpr int kSegments = 8;
  constexpr int kSectionsPerSegment = 8;
  constexpr int kMinutesPerSegment = 180;
  std::vector<ts::Bytes> sections;
  for (int segment = 0; segment < kSegments; ++segment) {
    ts::Eit eit;
    eit.table_id = ts::kTableEitScheduleActual;
    eit.service_id = service.service_id;
    eit.transport_stream_id = plan.transport_stream_id;
    eit.original_network_id = plan.original_network_id;
    eit.section_number = static_cast<std::uint8_t>(segment * kSectionsPerSegment);
    eit.segment_last_section_number = eit.section_number;
    eit.last_section_number = static_cast<std::uint8_t>((kSegments - 1) * kSectionsPerSegment);
    eit.last_table_id = ts::kTableEitScheduleActual;
    for (const GuideEvent& event : service.events) {
      if (event.year != plan.now_year || event.month != plan.now_month || event.day != plan.now_day) continue;
      if (MinutesOfDay(event) / kMinutesPerSegment != segment) continue;
      eit.events.push_back(EitEventOf(event, service.language, kRunningNotRunning));
    }
    sections.push_back(ts::EitSection(eit));
  }
  return sections;
}

// Text from pieces, built with append (gcc 12 at -O3 warns falsely about a literal joined
// to a temporary string).
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string Clock(const GuideEvent& event) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", event.hour % 24, event.minute % 60);
  return text;
}

// The service's two teletext pages: 100 with its now and next, 101 with the day's schedule.
std::array<std::vector<ttx::Packet>, 2> TeletextPages(const MultiplexPlan& plan, const ServicePlan& service) {
  constexpr std::size_t kRowWidth = 40;
  // The header row shows 32 characters: the service's name, the date and the clock.
  char header[64];
  std::snprintf(header, sizeof header, "%-12.12s %02d.%02d.%04d %02d:%02d:00", service.name.c_str(), plan.now_day,
                plan.now_month, plan.now_year, plan.now_hour, plan.now_minute);
  const auto [present, following] = PresentFollowing(plan, service);
  std::array<std::vector<ttx::Packet>, 2> pages;
  std::vector<ttx::Packet>& index = pages[0];
  index.push_back(ttx::Header(kTeletextMagazine, kTeletextIndexPage, 0, kTeletextEraseFlag, header));
  index.push_back(ttx::Row(kTeletextMagazine, 1, Joined({" ", service.name})));
  int row = 3;
  for (const auto& [label, event_index] : {std::pair<const char*, int>{"Now ", present}, {"Next", following}}) {
    if (event_index < 0) continue;
    const GuideEvent& event = service.events[static_cast<std::size_t>(event_index)];
    index.push_back(ttx::Row(kTeletextMagazine, row, Joined({" ", label, " ", Clock(event), " ", event.name})));
    index.push_back(ttx::Row(kTeletextMagazine, row + 1, Joined({"     ", event.text}).substr(0, kRowWidth)));
    row += 3;
  }
  index.push_back(ttx::Row(kTeletextMagazine, 22, " Today's programmes: page 101"));
  std::vector<ttx::Packet>& schedule = pages[1];
  schedule.push_back(ttx::Header(kTeletextMagazine, kTeletextSchedulePage, 0, kTeletextEraseFlag, header));
  schedule.push_back(ttx::Row(kTeletextMagazine, 1, Joined({" ", service.name, " today"})));
  row = 3;
  for (const GuideEvent& event : service.events) {
    if (row >= kTeletextRows - 1) break;
    schedule.push_back(
        ttx::Row(kTeletextMagazine, row++, Joined({" ", Clock(event), "  ", event.name}).substr(0, kRowWidth)));
  }
  return pages;
}

// A teletext PES packet: the page's packets as data units, stuffing units added until the
// PES packet fills whole transport packets.
ts::Bytes TeletextPes(const std::vector<ttx::Packet>& page) {
  ts::Bytes payload{kTeletextDataIdentifier};
  const ts::Bytes units = ttx::DataUnits(page, kTeletextNonSubtitle);
  payload.insert(payload.end(), units.begin(), units.end());
  std::size_t count = page.size();
  while ((kTeletextPesFixedBytes + count * kDataUnitBytes) % (ts::kTsPacketSize - 4) != 0) ++count;
  const ts::Bytes stuffing = ttx::DataUnits(std::vector<ttx::Packet>(count - page.size()), kDataUnitStuffing);
  payload.insert(payload.end(), stuffing.begin(), stuffing.end());
  return ts::PesPacket(ts::kStreamIdPrivate1, payload,
                       {.pts = 0, .data_alignment = true, .header_stuffing = kTeletextHeaderStuffing});
}

// Sets the PTS (and the DTS when the header carries one) of the PES packet starting in
// `packet`, keeping the header's flags and the stamps' places.
void SetTimestamps(Packet& packet, std::uint64_t pts, std::uint64_t dts) {
  const std::span<const std::uint8_t> payload =
      systems::TsPayload(packet.data(), systems::ParseTsHeader(packet.data()));
  const auto header = systems::ParsePesHeader(payload);
  if (!header || header->form != systems::PesForm::kMpeg2 || header->pts_dts_flags == 0) {
    throw std::logic_error("an elementary unit starts without a PES header carrying a PTS");
  }
  constexpr int kPtsAndDts = 3;  // PTS_DTS_flags '11'
  const bool with_dts = header->pts_dts_flags == kPtsAndDts;
  std::uint8_t* at = packet.data() + (payload.data() - packet.data()) + systems::kPesMpeg2HeaderStart;
  const systems::TimeStampField pts_field =
      systems::EncodeTimeStamp(with_dts ? systems::kPrefixPtsWithDts : systems::kPrefixPtsOnly, pts);
  std::memcpy(at, pts_field.data(), pts_field.size());
  if (with_dts) {
    const systems::TimeStampField dts_field = systems::EncodeTimeStamp(systems::kPrefixDts, dts);
    std::memcpy(at + systems::kTimeStampBytes, dts_field.data(), dts_field.size());
  }
}

// Sets the PCR of a packet that carries one (an adaptation field with the PCR flag).
void SetPcr(Packet& packet, std::uint64_t pcr_27mhz) {
  const systems::PcrField field = systems::EncodePcr(systems::Pcr::FromTicks(pcr_27mhz));
  std::memcpy(packet.data() + systems::kTsHeaderSize + systems::kPcrOffsetInField, field.data(), field.size());
}

}  // namespace

ServicePids PidsOf(std::size_t index) {
  const auto base = static_cast<std::uint16_t>(0x100 * (index + 2));
  return {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
          static_cast<std::uint16_t>(base + 3)};
}

std::optional<Bytes> BuildMultiplex(const MultiplexPlan& plan, const VideoStream& video, const AudioStream& audio,
                                    std::string* error) {
  const std::uint64_t picture_period = video.picture_period_90khz;
  const std::uint64_t frame_period = audio.frame_period_90khz;
  const std::uint64_t pass_90khz = video.pictures.size() * picture_period;
  const std::uint64_t audio_frames = frame_period == 0 ? 0 : pass_90khz / frame_period;
  if (pass_90khz == 0 || frame_period == 0 || pass_90khz % frame_period != 0 || audio_frames > audio.frames.size()) {
    *error = "the video's length is not a whole number of the audio's frames";
    return std::nullopt;
  }
  const auto slots = static_cast<std::uint64_t>(static_cast<double>(pass_90khz) / kClock90kHz * plan.bit_rate /
                                                (ts::kTsPacketSize * 8));
  const std::uint64_t pass_27mhz = pass_90khz * kPcrTicksPer90kHz;
  auto slot_27mhz = [&](std::uint64_t slot) {
    return kTimeOrigin90kHz * kPcrTicksPer90kHz + slot * pass_27mhz / slots;
  };
  auto slot_90khz = [&](std::uint64_t slot) { return slot_27mhz(slot) / kPcrTicksPer90kHz; };
  auto repeats = [&](std::uint64_t per_second) {
    return std::max<std::uint64_t>(1, pass_90khz * per_second / kClock90kHz);
  };
  const double slot_count = static_cast<double>(slots);

  std::vector<Source> sources;
  ts::TsWriter writer;

  // PAT, the PMTs and the SDT.
  std::vector<ts::PatProgram> pat;
  ts::Sdt sdt;
  sdt.transport_stream_id = plan.transport_stream_id;
  sdt.original_network_id = plan.original_network_id;
  std::vector<ts::Bytes> pmts;
  for (std::size_t i = 0; i < plan.services.size(); ++i) {
    const ServicePlan& service = plan.services[i];
    const ServicePids pids = PidsOf(i);
    pat.push_back({service.service_id, pids.pmt});
    ts::Pmt pmt;
    pmt.program_number = service.service_id;
    pmt.pcr_pid = pids.video;
    pmt.streams.push_back({ts::kStreamTypeMpeg2Video, pids.video, {}});
    pmt.streams.push_back({ts::kStreamTypeMpeg1Audio, pids.audio, {ts::LanguageDescriptor(service.language)}});
    pmt.streams.push_back({ts::kStreamTypePrivatePes,
                           pids.teletext,
                           {ts::TeletextDescriptor({{service.language, kTeletextInitialPage,
                                                     static_cast<std::uint8_t>(kTeletextMagazine % 8),
                                                     static_cast<std::uint8_t>(kTeletextIndexPage)}})}});
    pmts.push_back(ts::PmtSection(pmt));
    ts::SdtService entry;
    entry.service_id = service.service_id;
    entry.eit_schedule = true;
    entry.eit_present_following = true;
    entry.running_status = kRunning;
    entry.descriptors.push_back(ts::ServiceDescriptor(kServiceTypeTelevision, service.provider, service.name));
    sdt.services.push_back(std::move(entry));
  }
  auto add_table = [&](std::uint16_t pid, const ts::Bytes& section, std::uint64_t count, double phase) {
    Source source{.pid = pid};
    for (std::uint64_t k = 0; k < count; ++k) {
      AppendUnit(source, writer, section, true,
                 phase + static_cast<double>(k) * slot_count / static_cast<double>(count));
    }
    sources.push_back(std::move(source));
  };
  add_table(ts::kPidPat, ts::PatSection(plan.transport_stream_id, pat), repeats(kPsiPerSecond), 0);
  for (std::size_t i = 0; i < pmts.size(); ++i) add_table(PidsOf(i).pmt, pmts[i], repeats(kPsiPerSecond), 1.0 + i);
  add_table(ts::kPidSdt, ts::SdtSection(sdt), repeats(kSdtPerSecond), 8);

  // The EIT: present/following of every service repeated, the schedule once, in slot order.
  {
    std::vector<std::pair<double, ts::Bytes>> units;
    const std::uint64_t pf_count = repeats(kEitPresentFollowingPerSecond);
    std::vector<ts::Bytes> schedule;
    for (const ServicePlan& service : plan.services) {
      const std::vector<ts::Bytes> pf = EitPresentFollowing(plan, service);
      for (std::uint64_t k = 0; k < pf_count; ++k) {
        for (const ts::Bytes& section : pf)
          units.emplace_back(16 + static_cast<double>(k) * slot_count / pf_count, section);
      }
      for (ts::Bytes& section : EitSchedule(plan, service)) schedule.push_back(std::move(section));
    }
    for (std::size_t k = 0; k < schedule.size(); ++k) {
      units.emplace_back(32 + static_cast<double>(k) * slot_count / static_cast<double>(schedule.size()), schedule[k]);
    }
    std::stable_sort(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Source source{.pid = ts::kPidEit};
    for (const auto& [ideal, section] : units) AppendUnit(source, writer, section, true, ideal);
    sources.push_back(std::move(source));
  }

  // Each service: video from its first group on, audio from the same moment, teletext, PCRs.
  std::vector<std::size_t> group_starts;
  for (std::size_t k = 0; k < video.pictures.size(); ++k) {
    if (video.pictures[k].starts_group || k == 0) group_starts.push_back(k);
  }
  struct ServiceSources {
    std::size_t video = 0, audio = 0, teletext = 0;
    std::size_t first_picture = 0, first_frame = 0;
  };
  std::vector<ServiceSources> service_sources;
  for (std::size_t i = 0; i < plan.services.size(); ++i) {
    const ServicePlan& service = plan.services[i];
    const ServicePids pids = PidsOf(i);
    ServiceSources indexes;
    indexes.first_picture = group_starts[static_cast<std::size_t>(service.first_group) % group_starts.size()];
    indexes.first_frame =
        static_cast<std::size_t>(indexes.first_picture * picture_period / frame_period) % audio_frames;
    const double phase = static_cast<double>(i) * 0.37;

    Source video_source{.pid = pids.video, .kind = Kind::kVideo, .service = i};
    for (std::size_t k = 0; k < video.pictures.size(); ++k) {
      const Picture& picture = video.pictures[(indexes.first_picture + k) % video.pictures.size()];
      // A picture may be longer than a PES length field counts: video PES packets are unbounded.
      ts::PesOptions options{.pts = 0, .data_alignment = true, .unbounded = true};
      if (picture.type != PictureType::kB) options.dts = 0;
      AppendUnit(video_source, writer, ts::PesPacket(ts::kStreamIdVideo, picture.data, options), false, 0);
    }
    SpreadEvenly(video_source, slots, phase);
    indexes.video = sources.size();
    sources.push_back(std::move(video_source));

    Source pcr_source{.pid = pids.video, .kind = Kind::kPcr, .service = i};
    const std::uint64_t pcr_count = pass_90khz / kPcrInterval90kHz;
    for (std::uint64_t k = 0; k < pcr_count; ++k) {
      writer.WritePacket(pids.video, {}, {.adaptation = ts::AdaptationField{.pcr_base = 0}});
      AppendPackets(pcr_source, writer.Take(),
                    (static_cast<double>(k) + static_cast<double>(i) / static_cast<double>(plan.services.size())) *
                        slot_count / static_cast<double>(pcr_count));
    }
    sources.push_back(std::move(pcr_source));

    Source audio_source{.pid = pids.audio, .kind = Kind::kAudio, .service = i};
    for (std::uint64_t j = 0; j < audio_frames; ++j) {
      const Bytes& frame = audio.frames[(indexes.first_frame + j) % audio_frames];
      AppendUnit(audio_source, writer, ts::PesPacket(ts::kStreamIdAudio, frame, {.pts = 0, .data_alignment = true}),
                 false, 0);
    }
    SpreadEvenly(audio_source, slots, phase);
    indexes.audio = sources.size();
    sources.push_back(std::move(audio_source));

    Source teletext_source{.pid = pids.teletext, .kind = Kind::kTeletext, .service = i};
    const auto pages = TeletextPages(plan, service);
    const std::uint64_t teletext_count = pass_90khz / kTeletextInterval90kHz;
    for (std::uint64_t k = 0; k < teletext_count; ++k) {
      AppendUnit(
          teletext_source, writer, TeletextPes(pages[k % pages.size()]), false,
          4 + static_cast<double>(i) + static_cast<double>(k) * slot_count / static_cast<double>(teletext_count));
    }
    indexes.teletext = sources.size();
    sources.push_back(std::move(teletext_source));
    service_sources.push_back(indexes);
  }

  // Every slot takes the waiting packet that was due first, or a null packet.
  using Due = std::pair<double, std::size_t>;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  std::vector<std::size_t> next(sources.size(), 0);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    if (!sources[s].packets.empty()) due.emplace(sources[s].ideal[0], s);
    sources[s].slots.reserve(sources[s].packets.size());
  }
  constexpr std::size_t kNullSource = static_cast<std::size_t>(-1);
  std::vector<std::size_t> placed(slots, kNullSource);
  for (std::uint64_t slot = 0; slot < slots && !due.empty(); ++slot) {
    if (due.top().first > static_cast<double>(slot)) continue;
    const std::size_t s = due.top().second;
    due.pop();
    placed[slot] = s;
    sources[s].slots.push_back(slot);
    if (++next[s] < sources[s].packets.size()) due.emplace(sources[s].ideal[next[s]], s);
  }
  if (!due.empty()) {
    *error = "the services need more than the multiplex's bit rate";
    return std::nullopt;
  }

  // Decoding and presentation times: each picture and frame is decoded after its last
  // byte arrived; video and audio of a service start together.
  auto unit_end = [](const Source& source, std::size_t unit) {
    const std::size_t last =
        unit + 1 < source.unit_starts.size() ? source.unit_starts[unit + 1] - 1 : source.packets.size() - 1;
    return source.slots[last];
  };
  for (std::size_t i = 0; i < plan.services.size(); ++i) {
    Source& video_source = sources[service_sources[i].video];
    Source& audio_source = sources[service_sources[i].audio];
    std::uint64_t video_delay = 0, audio_delay = 0;
    for (std::size_t k = 0; k < video_source.unit_starts.size(); ++k) {
      const std::uint64_t need = slot_90khz(unit_end(video_source, k)) + kDecodeMargin90kHz;
      video_delay = std::max(video_delay, need > k * picture_period ? need - k * picture_period : 0);
    }
    for (std::size_t j = 0; j < audio_source.unit_starts.size(); ++j) {
      const std::uint64_t need = slot_90khz(unit_end(audio_source, j)) + kDecodeMargin90kHz;
      audio_delay = std::max(audio_delay, need > j * frame_period ? need - j * frame_period : 0);
    }
    // The first picture shown (the first of the group in display order) and the first
    // audio frame share one presentation time.
    const std::uint64_t start = std::max(video_delay + picture_period, audio_delay);
    const std::uint64_t first_dts = start - picture_period;
    std::size_t group_base = 0;
    for (std::size_t k = 0; k < video_source.unit_starts.size(); ++k) {
      const Picture& picture = video.pictures[(service_sources[i].first_picture + k) % video.pictures.size()];
      if (picture.starts_group) group_base = k;
      const std::uint64_t display = group_base + static_cast<std::uint64_t>(picture.temporal_reference);
      SetTimestamps(video_source.packets[video_source.unit_starts[k]], first_dts + (display + 1) * picture_period,
                    first_dts + k * picture_period);
    }
    for (std::size_t j = 0; j < audio_source.unit_starts.size(); ++j) {
      SetTimestamps(audio_source.packets[audio_source.unit_starts[j]], start + j * frame_period, 0);
    }
    Source& teletext_source = sources[service_sources[i].teletext];
    for (std::size_t u = 0; u < teletext_source.unit_starts.size(); ++u) {
      const std::size_t first = teletext_source.unit_starts[u];
      SetTimestamps(teletext_source.packets[first], slot_90khz(teletext_source.slots[first]) + kDecodeMargin90kHz, 0);
    }
  }

  // The pass in slot order with its PCRs and continuity counters. Counters start where the
  // pass before would have left them, so the pass follows itself without a break.
  Bytes out(slots * ts::kTsPacketSize);
  std::array<std::uint8_t, 8192> counter;
  counter.fill(0x0F);
  writer.WriteNullPacket();
  const ts::Bytes null_packet = writer.Take();
  for (std::uint64_t slot = 0; slot < slots; ++slot) {
    if (placed[slot] == kNullSource)
      std::memcpy(out.data() + slot * ts::kTsPacketSize, null_packet.data(), ts::kTsPacketSize);
  }
  std::fill(next.begin(), next.end(), 0);
  for (std::uint64_t slot = 0; slot < slots; ++slot) {
    if (placed[slot] == kNullSource) continue;
    Source& source = sources[placed[slot]];
    Packet packet = source.packets[next[placed[slot]]++];
    if (source.kind == Kind::kPcr) SetPcr(packet, slot_27mhz(slot));
    systems::TsHeader header = systems::ParseTsHeader(packet.data());
    std::uint8_t& cc = counter[source.pid];
    if (header.adaptation_control & systems::kAfcPayloadOnly)
      cc = static_cast<std::uint8_t>(systems::NextContinuity(cc));
    header.continuity = cc;
    systems::WriteTsHeader(header, packet.data());
    std::memcpy(out.data() + slot * ts::kTsPacketSize, packet.data(), ts::kTsPacketSize);
  }
  return out;
}

}  // namespace zun::mkbroadcast
