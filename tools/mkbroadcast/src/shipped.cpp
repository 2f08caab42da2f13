/*
 * Builds the plans of the shipped broadcast from fixed tables: one plan per multiplex, holding its
 * services and a day of guide events for each. Frequency and bit rate come from the simulated
 * transmitter, while identifiers, names and titles come from the tables here. The two sides are
 * matched by position alone, so their order must agree. Nothing reads the clock, so the guide
 * tables and the moment they stand at come out the same on each run.
 */
#include "mkbroadcast/shipped.h"

#include <array>

#include "sim/transmitter/transmitter.h"

namespace zun::mkbroadcast {
namespace {

// The broadcast's day and the moment its present/following tables stand at (UTC).
constexpr int kYear = 2026, kMonth = 12, kDay = 14, kNowHour = 20, kNowMinute = 30;
constexpr int kFirstEventHour = 6;
constexpr int kMinutesPerDay = 24 * 60;
// The six lengths add up to 420 minutes, so whichever one a service starts with, its 13th event
// begins at 20:00 (06:00 plus twice 420 minutes).
constexpr std::array<int, 6> kDurations = {90, 60, 30, 120, 45, 75};

// Content nibbles (EN 300 468 Table 29).
constexpr std::uint8_t kContentFilm = 0x10, kContentNews = 0x20, kContentShow = 0x30, kContentSports = 0x40,
                       kContentChildren = 0x50, kContentMusic = 0x60;

// One service's texts; the content and description are repeated on each of its events. The titles
// need all six entries: a shorter list still compiles but leaves null pointers that DayOf would
// hand on as names.
struct ServiceText {
  std::uint16_t service_id;
  const char* name;
  std::uint8_t content;
  const char* description;
  std::array<const char*, 6> titles;
};

struct MultiplexText {
  std::uint16_t transport_stream_id;
  const char* provider;
  std::array<ServiceText, 4> services;
};

constexpr std::uint16_t kOriginalNetworkId = 0x22F1;

// The order matters: entry m takes the frequency and bit rate of entry m of
// sim::ShippedMultiplexes().
constexpr std::array<MultiplexText, 2> kMultiplexes = {{
    {0x0401,
     "Zun Broadcast",
     {{{0x0101,
        "Zun One",
        kContentShow,
        "Entertainment for the whole family.",
        {"Breakfast Live", "Garden Hour", "Afternoon Quiz", "Local Stories", "Evening Magazine", "Late Talk"}},
       {0x0102,
        "Zun Two",
        kContentFilm,
        "A drama in several parts.",
        {"The Lighthouse Keeper", "Coastal Detectives", "Old Harbour Road", "Winter Orchard", "The Long Crossing",
         "Night Train"}},
       {0x0103,
        "Zun News",
        kContentNews,
        "The latest news, weather and sport.",
        {"News", "Weather", "Business Today", "World Report", "Headlines", "News at Night"}},
       {0x0104,
        "Zun Kids",
        kContentChildren,
        "Stories, games and cartoons.",
        {"Cartoon Morning", "Puzzle Club", "Animal Friends", "Story Time", "Build It", "Goodnight Tales"}}}}},
    {0x0402,
     "Riverside Media",
     {{{0x0201,
        "Riverside TV",
        kContentShow,
        "Life along the river.",
        {"River Morning", "Cooking with Ada", "Antiques on Tour", "Riverside Tonight", "Home Fixes", "Quiz Night"}},
       {0x0202,
        "Zun Sport",
        kContentSports,
        "Highlights and live coverage.",
        {"Sport Today", "Football Classics", "Tennis Highlights", "Cycling Live", "Match of the Week", "Sport Late"}},
       {0x0203,
        "Harbour Film",
        kContentFilm,
        "A feature film.",
        {"Silent Waters", "The Paper Kite", "Northern Lights", "Three Summers", "Blue Horizon", "The Last Ferry"}},
       {0x0204,
        "Zun Music",
        kContentMusic,
        "Music from every corner.",
        {"Morning Mix", "Chart Show", "Classical Hour", "Jazz Club", "Live Session", "Night Grooves"}}}}},
}};

// A day of events from 06:00, the titles and lengths in turn, the last one starting
// before midnight.
std::vector<GuideEvent> DayOf(const ServiceText& text, std::size_t rotation) {
  std::vector<GuideEvent> events;
  int minute = kFirstEventHour * 60;
  for (std::size_t n = 0; minute < kMinutesPerDay; ++n) {
    GuideEvent event;
    // The service's low byte goes above the event's number: service 0x0102 gives 0x0200, 0x0201
    // and so on. A day has far fewer than 256 events, so the number never runs into the upper
    // byte.
    event.event_id = static_cast<std::uint16_t>((text.service_id & 0xFF) << 8 | n);
    event.year = kYear;
    event.month = kMonth;
    event.day = kDay;
    event.hour = minute / 60;
    event.minute = minute % 60;
    // Only the lengths are rotated, not the titles, so services with different rotations change
    // programmes at different times.
    event.duration_minutes = kDurations[(n + rotation) % kDurations.size()];
    event.name = text.titles[n % text.titles.size()];
    event.text = text.description;
    event.content = text.content;
    events.push_back(event);
    // With rotation 0 the 16th event starts at minute 1380 (23:00) and runs 120 minutes; the next
    // start, 1500, ends the loop. Events may therefore run past midnight, but each starts on kDay.
    minute += event.duration_minutes;
  }
  return events;
}

}  // namespace

std::vector<MultiplexPlan> ShippedPlans() {
  const std::vector<sim::Multiplex> multiplexes = sim::ShippedMultiplexes();
  std::vector<MultiplexPlan> plans;
  // Stops at the shorter list, so an entry without a counterpart gets no plan and no error.
  for (std::size_t m = 0; m < kMultiplexes.size() && m < multiplexes.size(); ++m) {
    const MultiplexText& text = kMultiplexes[m];
    MultiplexPlan plan;
    plan.frequency_khz = multiplexes[m].frequency_khz;
    plan.bit_rate = sim::UsefulBitRate(multiplexes[m]);
    plan.transport_stream_id = text.transport_stream_id;
    plan.original_network_id = kOriginalNetworkId;
    plan.now_year = kYear;
    plan.now_month = kMonth;
    plan.now_day = kDay;
    plan.now_hour = kNowHour;
    plan.now_minute = kNowMinute;
    for (std::size_t s = 0; s < text.services.size(); ++s) {
      const ServiceText& service_text = text.services[s];
      ServicePlan service;
      service.service_id = service_text.service_id;
      service.name = service_text.name;
      service.provider = text.provider;
      // Gives rotations 0 to 3 in the first multiplex and 1 to 4 in the second, so no two services
      // of one multiplex share a timetable.
      service.events = DayOf(service_text, s + m);
      service.first_group = static_cast<int>(s + m);
      plan.services.push_back(std::move(service));
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace zun::mkbroadcast
