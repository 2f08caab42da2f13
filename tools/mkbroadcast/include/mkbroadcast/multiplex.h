// A DVB-T multiplex built from elementary streams: several television services, each with
// its video, audio and teletext, their PAT and PMTs, the SDT with the service names and the
// EIT with each service's present/following events and schedule, cut into transport
// packets at the multiplex's own bit rate (null packets fill what the services leave).
//
// The result is one pass of a stream meant to be played again and again: its length is a
// whole number of pictures and audio frames, every service's pictures start at a sequence
// header, and the stream's PCRs, PTS and DTS run evenly through the pass, so a player that
// moves them on by the pass's duration each time (sim/transmitter's LoopedStream) makes an
// endless broadcast of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mkbroadcast/elementary.h"

namespace zun::mkbroadcast {

// One event of a service's guide; times in UTC.
struct GuideEvent {
  std::uint16_t event_id = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  int duration_minutes = 0;
  std::string name;
  std::string text;
  std::uint8_t content = 0;  // content_nibble_level_1 and _2 of the content descriptor
};

struct ServicePlan {
  std::uint16_t service_id = 0;
  std::string name;
  std::string provider;
  std::string language = "eng";
  // The service's guide in time order; the event running at the multiplex's "now" is the
  // present one, the next the following one.
  std::vector<GuideEvent> events;
  // The first group of pictures of the shared video this service shows first, so the
  // services of a multiplex do not show the same picture at once.
  int first_group = 0;
};

struct MultiplexPlan {
  int frequency_khz = 0;
  double bit_rate = 0;  // useful bit rate of the multiplex, bit/s
  std::uint16_t transport_stream_id = 0;
  std::uint16_t original_network_id = 0;
  // The broadcast's wall-clock time that chooses the present and following events.
  int now_year = 0, now_month = 0, now_day = 0, now_hour = 0, now_minute = 0;
  std::vector<ServicePlan> services;
};

// PIDs of the service at `index` (0-based) of a multiplex.
struct ServicePids {
  std::uint16_t pmt = 0;
  std::uint16_t video = 0;
  std::uint16_t audio = 0;
  std::uint16_t teletext = 0;
};
ServicePids PidsOf(std::size_t index);

// The teletext page a service's teletext descriptor names as its initial page (100).
inline constexpr int kTeletextMagazine = 1;
inline constexpr int kTeletextIndexPage = 0x00;     // page 100: the service and its now and next
inline constexpr int kTeletextSchedulePage = 0x01;  // page 101: the day's schedule

// One pass of the multiplex, or empty with `error` set (the services do not fit the bit
// rate, or the video and audio cannot loop together).
std::optional<Bytes> BuildMultiplex(const MultiplexPlan& plan, const VideoStream& video, const AudioStream& audio,
                                    std::string* error);

}  // namespace zun::mkbroadcast
