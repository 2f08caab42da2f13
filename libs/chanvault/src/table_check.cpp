// The values a table's records can hold when the suite made them: names without control
// characters, frequencies in the television bands, PIDs that can carry a stream, codes
// within their lists. A file whose records hold anything else was damaged on the disk
// (its counts may well be whole), and is not taken for a table.
#include <cstdint>

#include "table_internal.h"

namespace zun::chanvault {
namespace {

// Above every television band, and above the six digits of kHz the channel dialog takes.
constexpr int32_t kHighestFrequencyKHz = 1000000;
// A measured offset moves a channel by far less than a band's width.
constexpr int32_t kLargestOffsetKHz = kHighestFrequencyKHz;
// ISO/IEC 13818-1, Table 2-3: 0x0010..0x1FFE may carry a stream, 0x1FFF is the null
// packets' PID; 0 is what a program without that stream holds.
constexpr int32_t kNoPid = 0;
constexpr int32_t kFirstStreamPid = 0x0010;
constexpr int32_t kNullPid = 0x1FFF;
// Transport-stream, network and service ids are 16-bit fields of the broadcast's tables;
// a teletext language is three letters, eight bits each.
constexpr int32_t kLargestSixteenBit = 0xFFFF;
constexpr int32_t kLargestLanguage = 0xFFFFFF;
// A page's bandwidth: 0 until a plan sets it, else 6, 7 or 8 MHz.
constexpr int32_t kNarrowestBandMHz = 6;
constexpr int32_t kWidestBandMHz = 8;
constexpr int32_t kHoursPerDay = 24;
constexpr int32_t kMinutesPerHour = 60;
constexpr int32_t kMinutesPerDay = kHoursPerDay * kMinutesPerHour;
// The lowest byte that is a character: below it the C0 control codes.
constexpr unsigned char kFirstCharacter = 0x20;
// The highest byte of a password character (the lock dialog takes digits).
constexpr unsigned char kLastPasswordCharacter = 0x7E;

bool Within(int32_t value, int32_t lowest, int32_t highest) {
  return value >= lowest && value <= highest;
}

bool Flag(int32_t value) {
  return value == 0 || value == 1;
}

bool Pid(int32_t value) {
  return value == kNoPid || Within(value, kFirstStreamPid, kNullPid);
}

bool Frequency(int32_t khz) {
  return Within(khz, 0, kHighestFrequencyKHz);
}

// The text of a name field, up to its terminator or the field's end, holds no control code.
// The bytes after a terminator are kept as they stand and are not looked at.
bool Name(const char (&name)[FREQ_NAME_BYTES]) {
  for (const char byte : name) {
    if (byte == '\0') return true;
    if (static_cast<unsigned char>(byte) < kFirstCharacter) return false;
  }
  return true;
}

bool Password(const char (&password)[FREQ_PASSWORD_CHARS + 2]) {
  for (int i = 0; i < FREQ_PASSWORD_CHARS && password[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(password[i]);
    if (byte < kFirstCharacter || byte > kLastPasswordCharacter) return false;
  }
  return true;
}

bool ProgramHolds(const FreqProgram& program) {
  if (!Name(program.name) || !Pid(program.videoPid) || !Pid(program.audioPid) || !Flag(program.scrambled)) {
    return false;
  }
  if (!Within(program.lockMode, FREQ_LOCK_NONE, FREQ_LOCK_ALWAYS) || program.lockDays < 0 ||
      !Within(program.lockStartHour, 0, kHoursPerDay - 1) || !Within(program.lockStartMinute, 0, kMinutesPerHour - 1) ||
      !Within(program.lockMinutes, 0, kMinutesPerDay) || !Password(program.password)) {
    return false;
  }
  if (const ProgramServiceInfo* service = program.serviceInfo) {
    if (!Flag(service->eitSchedule) || !Flag(service->eitPresentFollowing) ||
        !Within(service->transportStreamId, 0, kLargestSixteenBit) ||
        !Within(service->originalNetworkId, 0, kLargestSixteenBit) ||
        !Within(service->serviceId, 0, kLargestSixteenBit)) {
      return false;
    }
  }
  if (const ProgramExtraInfo* extra = program.extraInfo) {
    if (!Pid(extra->teletextPid) || !Within(extra->teletextLanguage, 0, kLargestLanguage)) return false;
  }
  return true;
}

bool ChannelHolds(const FreqChannel& channel) {
  return Name(channel.name) && Flag(channel.servicesFound) && Frequency(channel.frequencyKHz) &&
         Within(channel.offsetKHz, -kLargestOffsetKHz, kLargestOffsetKHz);
}

bool PageHolds(const FreqPage& page) {
  return Name(page.name) && Flag(page.retryOtherBandwidth) && Frequency(page.scanStartKHz) &&
         Frequency(page.scanEndKHz) &&
         (page.bandwidthMHz == 0 || Within(page.bandwidthMHz, kNarrowestBandMHz, kWidestBandMHz));
}

}  // namespace

bool RecordsHoldTheirValues(const FreqTable& table) {
  bool holds = true;
  ForEachCounted(table.firstPage, table.pageCount, [&](const FreqPage* page) {
    holds = holds && PageHolds(*page);
    ForEachCounted(page->firstChannel, page->channelCount, [&](const FreqChannel* channel) {
      holds = holds && ChannelHolds(*channel);
      ForEachCounted(channel->firstProgram, channel->programCount,
                     [&](const FreqProgram* program) { holds = holds && ProgramHolds(*program); });
    });
  });
  return holds;
}

}  // namespace zun::chanvault
