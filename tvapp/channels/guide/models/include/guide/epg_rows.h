// The EPG dialog's rows without a window: one row per EIT event of a service (times made
// local by the time-zone rules, the broadcast date, rating, CA mode, language), the genre
// filter, the services the tree lists, and the appointment handed to the scheduler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "eit/eit_objects.h"
#include "win/types.h"

namespace zun::guide {

inline constexpr int kGenreTabs = 11;

// The texts of the rows (strings 61255, 61256, 61257).
struct EpgTexts {
  std::string free = "Free";
  std::string ca = "CA";
  std::string years_old = "Years Old";
};

// The texts in the platform's UTF-8: the event's name and description read by the character
// table the broadcast names, a line break shown as a space.
struct EpgRow {
  std::string name, start, end, duration, date, text, rating, ca_mode, language;
  // The description with the broadcast's line breaks kept ("\n"), as its tooltip shows it.
  std::string text_lines;
  // The event's local start and its length, for the hand-off to the scheduler; a start or a
  // length the broadcast does not give leaves its cells (and the end's) empty.
  bool start_given = false, duration_given = false;
  int local_day = 0, local_hour = 0, local_minute = 0, local_second = 0;
  int duration_minutes = 0;
};

// The row of an event under genre tab `genre` (0 all); nullopt when the event is not
// listed (zero duration, a date outside the ranges, or another genre).
std::optional<EpgRow> BuildEventRow(const zun::eit::CEitEvent& event, int genre, const EpgTexts& texts = {});
// The rows of every filled section of the service's tables, in table and section order.
std::vector<EpgRow> ServiceRows(const zun::eit::CEitService& service, int genre, const EpgTexts& texts = {});

// The most characters a cell's tooltip shows; a longer text shows its first 256.
inline constexpr size_t kEpgTipCharacters = 256;
// The tooltip text of a row's cell (columns in the lists' order: name, start, end,
// duration, date, description, rating, CA mode, language): the cell's text, a description
// with its line breaks, cut to kEpgTipCharacters characters.
std::string CellTipText(const EpgRow& row, int column);

// The 1-based position in the program list (from `first`) of the first program with the
// service id, the name (without regard to case) and the channel id; 0 when none. The tree
// lists a service only when it has a position.
int ProgramPositionOfService(const FreqProgram* first, int service_id, const std::string& name, int channel_id);

// The appointment for the scheduler: WM_ZUN_SCHED_ADD's parameters and the 40-byte name.
struct SchedulerAppointment {
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::array<char, 40> name{};
};
inline constexpr int kMaxAppointmentMinutes = 4095;
// kind 0 preview, 1 record; the duration is clamped to 0..4095 minutes; the name is cut to
// 39 bytes at a character's start. Nothing for an event whose start or length is not given.
std::optional<SchedulerAppointment> MakeAppointment(const EpgRow& row, int position, int kind);

}  // namespace zun::guide
