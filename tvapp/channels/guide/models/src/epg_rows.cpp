/*
 * Turns parsed EIT events into display rows of text cells, and a chosen row into the packed
 * message values of a scheduler appointment. ServiceRows walks a service's tables, sections and
 * events and keeps what BuildEventRow accepts. Beside the texts a row carries the local start and
 * the length as numbers with flags, and MakeAppointment works from these, never by reading the
 * cells back. ProgramPositionOfService finds the place of a service in a program chain, counted
 * from 1 as a position.
 */
#include "guide/epg_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "eit/section_parser.h"
#include "systems/dvb_text.h"
#include "systems/dvb_time.h"

namespace zun::guide {
namespace {

// The precision pads each part to two digits: 9, 5, 0 gives "09 : 05 : 00".
std::string TimeText(int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2d : %.2d : %.2d", hour, minute, second);
  return text;
}

// The field may fill all its bytes without a terminator, so the search for the end stops at
// `length`.
std::string Limited(const char* text, size_t length) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, length));
}

// A broadcast text of the tree (selector included, `length` bytes) as the list shows it: by
// the character table it names, on one line (or with its line breaks, for a tooltip).
std::string Shown(const char* text, size_t length, systems::DvbLineBreak line_break = systems::DvbLineBreak::kSpace) {
  if (text == nullptr) return {};
  return systems::DvbTextToUtf8(systems::DvbTextBytes({text, length}), line_break);
}

// The start of UTF-8 `text` that holds at most `characters` characters.
std::string FirstCharacters(const std::string& text, size_t characters) {
  // Only bytes that begin a character are counted, and the loop stops at the first byte of the one
  // too many, so no character is cut. With a limit of 1, a two-byte letter followed by "b" stops
  // at byte 2 and returns the whole letter.
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<uint8_t>(text[at]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return text.substr(0, at);
}

// The sizes must be compared first, because std::equal gets no end for the second range. The casts
// keep bytes above 0x7F from reaching tolower as negative values.
bool SameNoCase(const std::string& a, const char* b, size_t b_length) {
  const std::string other = Limited(b, b_length);
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Returns nullopt for an event the list must not show: one of zero length, one with a start
// outside the accepted dates, or one of another genre. Descriptors that are absent only leave
// their cells empty.
std::optional<EpgRow> BuildEventRow(const zun::eit::CEitEvent& event, int genre, const EpgTexts& texts) {
  // Compares the raw fields with zero; a length that is not given does not end here but leaves the
  // duration and end cells empty.
  if (event.duration_hours == 0 && event.duration_minutes == 0 && event.duration_seconds == 0) return std::nullopt;
  // A start or a length the broadcast does not give (all ones, or digits that are no time)
  // leaves its cells empty.
  const std::optional<systems::UtcTime> start = zun::eit::EventStart(event);
  const std::optional<systems::Duration> duration = zun::eit::EventDuration(event);
  if (start && (start->day < 1 || start->day > 31 || start->month < 1 || start->month > 12 || start->year < 2000))
    return std::nullopt;
  // Genre 0 switches the filter off. Otherwise only the first content byte counts, by its high
  // four bits: 0x23 passes for genre 2 and for no other. An event without content data is dropped
  // while a filter is set.
  if (genre != 0) {
    const auto& content = event.contents[0];
    if (content == nullptr || content->count == 0 || content->nibbles == nullptr || (content->nibbles[0] >> 4) != genre)
      return std::nullopt;
  }

  EpgRow row;
  std::tm local{};
  if (start) {
    // The start as local time by the time-zone rules at the event's own moment.
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0.
    utc.tm_year = start->year - 1900;
    utc.tm_mon = start->month - 1;
    utc.tm_mday = start->day;
    utc.tm_hour = start->hour;
    utc.tm_min = start->minute;
    utc.tm_sec = start->second;
    // timegm reads the fields as UTC; mktime would take them as local time and shift the start by
    // the zone's offset.
    const std::time_t moment = timegm(&utc);
    localtime_r(&moment, &local);
    row.start_given = true;
    row.local_day = local.tm_mday;
    row.local_hour = local.tm_hour;
    row.local_minute = local.tm_min;
    row.local_second = local.tm_sec;
    row.start = TimeText(local.tm_hour, local.tm_min, local.tm_sec);
    char text[48];
    std::snprintf(text, sizeof text, "%d / %d / %d", start->day, start->month, start->year);
    row.date = text;
  }
  if (duration) {
    row.duration_given = true;
    row.duration = TimeText(duration->hours, duration->minutes, duration->seconds);
    row.duration_minutes = duration->hours * 60 + duration->minutes;
  }
  if (start && duration) {
    // Counts in seconds from local midnight and wraps past 24 hours: 23:30:00 plus 1:45:00 is
    // 84600 + 6300 = 90900, which gives hour 25 % 24 = 1 and minute 1515 % 60 = 15, so 01 : 15 :
    // 00.
    const int end = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + duration->TotalSeconds();
    row.end = TimeText(end / 3600 % 24, end / 60 % 60, end % 60);
  }
  row.ca_mode = (event.status & 0x08) != 0 ? texts.ca : texts.free;

  if (const auto& short_event = event.short_events[0]) {
    // Exactly three bytes are taken, so the code needs no terminator.
    row.language = std::string(reinterpret_cast<const char*>(short_event->language), 3);
    row.name = Shown(short_event->name.get(), short_event->name_length);
    row.text = Shown(short_event->text.get(), short_event->text_length);
    row.text_lines = Shown(short_event->text.get(), short_event->text_length, systems::DvbLineBreak::kNewLine);
  }
  if (const auto& rating = event.ratings[0]; rating != nullptr && rating->count > 0 && rating->ratings != nullptr) {
    // Only the ages 4 to 18 (rating bytes 1 to 0x0F) are ages; others are the
    // broadcaster's own and show nothing.
    const int value = rating->ratings[3];
    // A rating byte stands for its value plus 3 years: 1 gives 4 and 0x0F gives 18.
    if (value >= 1 && value <= 0x0F) row.rating = std::to_string(value + 3) + " " + texts.years_old;
  }
  return row;
}

// Rows come in the order of tables, sections and events as stored; nothing is sorted by start time
// here.
std::vector<EpgRow> ServiceRows(const zun::eit::CEitService& service, int genre, const EpgTexts& texts) {
  std::vector<EpgRow> rows;
  // The count is clamped to the array's size before it is used as an index limit.
  const int tables = std::clamp(service.table_count, 0, zun::eit::kMaxTables);
  for (int t = 0; t < tables; ++t) {
    const auto& table = service.tables[static_cast<size_t>(t)];
    // A table whose first section is absent is skipped whole, even if later sections are there.
    if (table == nullptr || table->sections[0] == nullptr) continue;
    // last_section_number is itself a valid index, hence the inclusive limit.
    for (int s = 0; s <= table->last_section_number; ++s) {
      const auto& section = table->sections[static_cast<size_t>(s)];
      if (section == nullptr || section->section_length <= 15 || section->events[0] == nullptr) continue;
      for (const auto& event : section->events) {
        // An empty slot is passed over and does not end the section.
        if (event == nullptr) continue;
        if (auto row = BuildEventRow(*event, genre, texts)) rows.push_back(std::move(*row));
      }
    }
  }
  return rows;
}

// The array's order is the column numbering. Column 5 takes the text with its line breaks, not the
// one-line form. A column outside the array gives an empty tip.
std::string CellTipText(const EpgRow& row, int column) {
  const std::string* cells[] = {&row.name,       &row.start,  &row.end,     &row.duration, &row.date,
                                &row.text_lines, &row.rating, &row.ca_mode, &row.language};
  if (column < 0 || column >= static_cast<int>(std::size(cells))) return {};
  return FirstCharacters(*cells[column], kEpgTipCharacters);
}

// Service id, channel id and name must all match, since the name alone need not be unique. Every
// program is counted, matching or not: a match in the third record returns 3. 0 means none was
// found.
int ProgramPositionOfService(const FreqProgram* first, int service_id, const std::string& name, int channel_id) {
  int position = 1;
  for (const FreqProgram* program = first; program != nullptr; program = program->next, ++position) {
    if (program->serviceInfo == nullptr || program->serviceInfo->serviceId != service_id) continue;
    if (program->channelId != channel_id) continue;
    if (SameNoCase(name, program->name, FREQ_NAME_BYTES)) return position;
  }
  return 0;
}

// Needs both a start and a length; without either there is nothing to schedule and the result is
// nullopt.
std::optional<SchedulerAppointment> MakeAppointment(const EpgRow& row, int position, int kind) {
  if (!row.start_given || !row.duration_given) return std::nullopt;
  SchedulerAppointment appointment;
  const uint32_t day = static_cast<uint32_t>(row.local_day) & 0xFF;
  // One byte each for day, hour, minute and second from the top down: day 5 at 20:15:30 packs to
  // 0x05140F1E.
  appointment.wparam = day << 24 | (static_cast<uint32_t>(row.local_hour) & 0xFF) << 16 |
                       (static_cast<uint32_t>(row.local_minute) & 0xFF) << 8 |
                       (static_cast<uint32_t>(row.local_second) & 0xFF);
  const uint32_t minutes = static_cast<uint32_t>(std::clamp(row.duration_minutes, 0, kMaxAppointmentMinutes));
  // Minutes lie at the bottom, the position in 19 bits from bit 12, and the low bit of kind in bit
  // 31. Position 3, kind 1 and 90 minutes give 0x80003000 | 0x5A = 0x8000305A.
  const uint32_t packed =
      ((static_cast<uint32_t>(position) & 0x7FFFF) | (static_cast<uint32_t>(kind & 1) << 19)) << 12 | minutes;
  // With kind 1 the top bit is set, so by way of int32_t the value becomes negative, also where
  // LPARAM is wider than 32 bits.
  appointment.lparam = static_cast<LPARAM>(static_cast<int32_t>(packed));
  // A multi-byte character that does not fit whole is left out.
  const size_t length = systems::Utf8CharacterBoundary(row.name, appointment.name.size() - 1);
  std::copy_n(row.name.begin(), length, appointment.name.begin());
  return appointment;
}

}  // namespace zun::guide
