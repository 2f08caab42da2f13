// The channel table file: a 39-byte header, then each page record followed by its
// channels, each channel record followed by its programs. Integers are big-endian and
// nothing is padded. Version 20 adds a flags word after each program, announcing a
// service block and an extra block.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "bytes/byte_stream.h"
#include "table_internal.h"

namespace zun::chanvault {
namespace {

constexpr std::string_view kMagic10 = "Quillorex DVB_T Frequency Table";
constexpr std::string_view kMagic20 = "Quillorex DVB_T Frequency Tbl20";
constexpr std::size_t kMagicBytes = 31;
static_assert(kMagic10.size() == kMagicBytes && kMagic20.size() == kMagicBytes);

constexpr std::size_t kHeaderBytes = 39;
constexpr std::size_t kPageBytes = 166;
constexpr std::size_t kChannelBytes = 152;
constexpr std::size_t kProgramBytes = 158;
constexpr std::size_t kFilePasswordBytes = 6;

constexpr std::uint32_t kHasService = 1u << 0;
constexpr std::uint32_t kHasExtra = 1u << 1;

constexpr int32_t kReadPageSize = 166;
constexpr int32_t kReadChannelSize = 152;
constexpr int32_t kReadProgramSize = 158;

using Reader = zun::bytes::ByteReader;
using Writer = zun::bytes::ByteWriter;

// A 100-byte name field is taken as its 100 bytes: a name that fills the field has no
// terminator, and every reader of the field reads at most its bytes.
void ReadName(Reader& in, char (&name)[FREQ_NAME_BYTES]) {
  in.Bytes(name, sizeof name);
}

bool ReadProgram(Reader& in, bool version20, FreqProgram& program) {
  program.id = in.I32();
  ReadName(in, program.name);
  program.pageId = in.I32();
  program.channelId = in.I32();
  program.programNumber = in.I32();
  program.videoPid = in.I32();
  program.audioPid = in.I32();
  program.scrambled = in.I32();
  program.lockMode = in.I32();
  program.lockDays = in.I32();
  program.lockStartHour = in.I32();
  program.lockStartMinute = in.I32();
  program.lockMinutes = in.I32();
  in.Bytes(program.password, kFilePasswordBytes);  // the bytes after them stay zero
  program.spare = in.I32();
  if (!in.ok() || !version20) return in.ok();

  // A version-20 program always gets both sub-records; a block fills its record only when
  // its flag announces it.
  const std::uint32_t flags = in.U32();
  program.serviceInfo = AllocateRecord<ProgramServiceInfo>();
  program.extraInfo = AllocateRecord<ProgramExtraInfo>();
  if (program.serviceInfo == nullptr || program.extraInfo == nullptr) return false;
  if ((flags & kHasService) != 0) {
    ProgramServiceInfo& service = *program.serviceInfo;
    service.eitPresentFollowing = in.I32();
    service.eitSchedule = in.I32();
    service.originalNetworkId = in.I32();
    service.serviceId = in.I32();
    service.transportStreamId = in.I32();
  }
  if ((flags & kHasExtra) != 0) {
    program.extraInfo->teletextPid = in.I32();
    program.extraInfo->teletextLanguage = in.I32();
  }
  return in.ok();
}

// Reads a channel record and its programs into `channel`; the programs are appended as
// they are read, so a failure leaves only complete records to release.
bool ReadChannel(Reader& in, bool version20, FreqChannel& channel) {
  channel.id = in.I32();
  ReadName(in, channel.name);
  channel.servicesFound = in.I32();
  channel.frequencyKHz = in.I32();
  channel.offsetKHz = in.I32();
  for (auto& code : channel.ofdmCodes) code = in.U16();
  for (auto& value : channel.signalQuality) value = in.U16();
  for (auto& value : channel.berValues) value = in.I32();
  const int32_t programs = in.I32();
  in.Skip(4);  // the program size noted in the file is not used
  channel.programSize = kReadProgramSize;
  if (!in.ok() || programs < 0) return false;

  for (int32_t i = 0; i < programs; ++i) {
    if (!in.Has(kProgramBytes)) return false;
    FreqProgram* program = AllocateRecord<FreqProgram>();
    if (program == nullptr) return false;
    Programs(channel).Append(program);
    if (!ReadProgram(in, version20, *program)) return false;
  }
  return true;
}

bool ReadPage(Reader& in, bool version20, FreqPage& page) {
  page.id = in.I32();
  page.spare1 = in.I32();
  ReadName(in, page.name);
  page.spare2 = in.I32();
  page.spare3 = in.I32();
  page.spare4 = in.U16();
  page.spare5 = in.U16();
  page.retryOtherBandwidth = in.U16();
  page.spare6 = in.I32();
  page.spare7 = in.I32();
  page.spare8 = in.I32();
  page.scanStartKHz = in.I32();
  page.spare9 = in.I32();
  page.spare10 = in.I32();
  page.scanEndKHz = in.I32();
  page.bandwidthMHz = in.I32();
  const int32_t channels = in.I32();
  in.Skip(4);  // the channel size noted in the file is not used
  page.channelSize = kReadChannelSize;
  page.spare11 = in.I32();
  if (!in.ok() || channels < 0) return false;

  for (int32_t i = 0; i < channels; ++i) {
    if (!in.Has(kChannelBytes)) return false;
    FreqChannel* channel = AllocateRecord<FreqChannel>();
    if (channel == nullptr) return false;
    Channels(page).Append(channel);
    if (!ReadChannel(in, version20, *channel)) return false;
  }
  return true;
}

void WriteProgram(Writer& out, const FreqProgram& program) {
  out.I32(program.id);
  out.Bytes(program.name, sizeof program.name);
  for (int32_t value :
       {program.pageId, program.channelId, program.programNumber, program.videoPid, program.audioPid, program.scrambled,
        program.lockMode, program.lockDays, program.lockStartHour, program.lockStartMinute, program.lockMinutes}) {
    out.I32(value);
  }
  out.Bytes(program.password, kFilePasswordBytes);
  out.I32(program.spare);
  out.U32((program.serviceInfo != nullptr ? kHasService : 0) | (program.extraInfo != nullptr ? kHasExtra : 0));
  if (const ProgramServiceInfo* service = program.serviceInfo) {
    for (int32_t value : {service->eitPresentFollowing, service->eitSchedule, service->originalNetworkId,
                          service->serviceId, service->transportStreamId}) {
      out.I32(value);
    }
  }
  if (const ProgramExtraInfo* extra = program.extraInfo) {
    out.I32(extra->teletextPid);
    out.I32(extra->teletextLanguage);
  }
}

void WriteChannel(Writer& out, const FreqChannel& channel) {
  out.I32(channel.id);
  out.Bytes(channel.name, sizeof channel.name);
  out.I32(channel.servicesFound);
  out.I32(channel.frequencyKHz);
  out.I32(channel.offsetKHz);
  for (std::uint16_t code : channel.ofdmCodes) out.U16(code);
  for (std::uint16_t value : channel.signalQuality) out.U16(value);
  for (int32_t value : channel.berValues) out.I32(value);
  out.I32(channel.programCount);
  out.I32(channel.programSize);
}

void WritePage(Writer& out, const FreqPage& page) {
  out.I32(page.id);
  out.I32(page.spare1);
  out.Bytes(page.name, sizeof page.name);
  out.I32(page.spare2);
  out.I32(page.spare3);
  out.U16(page.spare4);
  out.U16(page.spare5);
  out.U16(page.retryOtherBandwidth);
  for (int32_t value : {page.spare6, page.spare7, page.spare8, page.scanStartKHz, page.spare9, page.spare10,
                        page.scanEndKHz, page.bandwidthMHz, page.channelCount, page.channelSize, page.spare11}) {
    out.I32(value);
  }
}

// Visits exactly `count` nodes from `first`; false when the list ends early or the count
// is negative.
template <typename Node, typename Visit>
bool VisitExactly(const Node* first, int32_t count, Visit&& visit) {
  if (count < 0) return false;
  const Node* node = first;
  for (int32_t i = 0; i < count; ++i) {
    if (node == nullptr || !visit(*node)) return false;
    node = node->next;
  }
  return true;
}

}  // namespace

FreqTable* ParseTableImage(std::span<const std::uint8_t> image) {
  // A table file is recognised by its magic followed by a zero byte, the top byte of the
  // page count.
  if (image.size() < kHeaderBytes || image[kMagicBytes] != 0) return nullptr;
  const std::string_view magic(reinterpret_cast<const char*>(image.data()), kMagicBytes);
  bool version20 = false;
  if (magic == kMagic20) {
    version20 = true;
  } else if (magic != kMagic10) {
    return nullptr;
  }

  Reader in(image, zun::bytes::ByteOrder::kBigEndian);
  in.Skip(kMagicBytes);
  const int32_t pages = in.I32();
  in.Skip(4);  // the page size noted in the file is not used

  FreqTable* table = AllocateRecord<FreqTable>();
  if (table == nullptr) return nullptr;
  table->pageSize = kReadPageSize;
  bool ok = true;
  for (int32_t i = 0; ok && i < pages; ++i) {
    FreqPage* page = in.Has(kPageBytes) ? AllocateRecord<FreqPage>() : nullptr;
    if (page == nullptr) {
      ok = false;
      break;
    }
    Pages(*table).Append(page);
    ok = ReadPage(in, version20, *page);
  }
  // Records that read whole but hold values no record of the suite holds: a damaged file,
  // whose counts came through.
  if (!ok || !RecordsHoldTheirValues(*table)) {
    ReleaseTable(table);
    return nullptr;
  }
  return table;
}

std::optional<std::vector<std::uint8_t>> BuildTableImage(const FreqTable& table) {
  Writer out(zun::bytes::ByteOrder::kBigEndian);
  out.Bytes(kMagic20.data(), kMagic20.size());
  out.I32(table.pageCount);
  out.I32(table.pageSize);
  const bool complete = VisitExactly(table.firstPage, table.pageCount, [&](const FreqPage& page) {
    WritePage(out, page);
    return VisitExactly(page.firstChannel, page.channelCount, [&](const FreqChannel& channel) {
      WriteChannel(out, channel);
      return VisitExactly(channel.firstProgram, channel.programCount, [&](const FreqProgram& program) {
        WriteProgram(out, program);
        return true;
      });
    });
  });
  if (!complete) return std::nullopt;
  return out.Take();
}

}  // namespace zun::chanvault
