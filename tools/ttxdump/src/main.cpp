// ttxdump [--program N | --index N] [--page N] FILE: runs the teletext slicer in a graph
// behind the demultiplexer (the stream scanned first, then played with a program that
// carries teletext selected: the one whose program number is N, the one at position N of
// the list, or else the first with teletext), then prints the received pages, or the rows
// of page N (hexadecimal page form, e.g. 100 or 8A0) in UTF-8, each character as the
// teletext windows draw it: in the national character set the page's header bits and its
// X/28 or M/29 packets name, the program's announced language only naming the group.
#include <QString>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "demux/demux.h"
#include "teletext/charsets.h"
#include "teletext/slicer_filter.h"
#include "tools/ts_file.h"
#include "tsdemux/demux_graph.h"

namespace {

constexpr DWORD kEndOfStreamWaitMs = 600000;
constexpr int kMagazineEight = 0x800;  // magazine 8 is held as 0
constexpr int kFirstPage = 0x100;
constexpr int kLastPageByte = 0xFF;
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;

constexpr const char* kUsage =
    "usage: ttxdump [--program N | --index N] [--page N] FILE\n"
    "  --program N   the teletext of the program whose number is N (program=N in tsdemux --programs)\n"
    "  --index N     the teletext of the program at position N of the list\n"
    "                (without either: the first program that carries teletext)\n"
    "  --page N      print page N (hexadecimal, 100 to 8FF) instead of the list of pages received\n"
    "  --help        print this text\n";

struct Options {
  std::optional<int> program_number;
  std::optional<int> position;
  int page = -1;
  std::string input;
};

std::optional<int> Number(const char* text, int base) {
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

// Nothing when the command line is refused (`problem` says why); `help` for --help.
std::optional<Options> ParseOptions(int argc, char** argv, bool& help, std::string& problem) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      help = true;
      return options;
    } else if (arg == "--program" || arg == "--index") {
      const auto number = Number(value(), 10);
      if (!number) {
        problem = std::string(arg).append(" takes a number");
        return std::nullopt;
      }
      (arg == "--program" ? options.program_number : options.position) = *number;
    } else if (arg == "--page") {
      const auto page = Number(value(), 16);
      if (!page || *page < kFirstPage || *page > kMagazineEight + kLastPageByte) {
        problem = "--page takes a page number from 100 to 8FF";
        return std::nullopt;
      }
      options.page = *page >= kMagazineEight ? *page - kMagazineEight : *page;
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem = std::string("unknown option ").append(arg);
      return std::nullopt;
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      problem = "more than one FILE given";
      return std::nullopt;
    }
  }
  if (options.input.empty()) {
    problem = "no FILE given";
    return std::nullopt;
  }
  if (options.program_number && options.position) {
    problem = "--program and --index name the program twice: give one";
    return std::nullopt;
  }
  return options;
}

// The row in UTF-8: control codes (spacing attributes) as spaces, every other character
// as the page's set draws it.
std::string RowText(const std::string& row, int charset) {
  std::u32string characters;
  for (const char byte : row) {
    const auto code = static_cast<std::uint8_t>(static_cast<unsigned char>(byte) & 0x7F);
    const char32_t drawn = code < kFirstPrintable || code == kDelete ? U' ' : zun::teletext::CharacterOf(charset, code);
    characters.push_back(drawn);
  }
  return QString::fromUcs4(characters.data(), static_cast<qsizetype>(characters.size())).toStdString();
}

std::string PageName(int page) {
  char text[8];
  std::snprintf(text, sizeof text, "%03X", page < 0x100 ? page + kMagazineEight : page);
  return text;
}

// The program whose teletext is read, by the options; null with `problem` when none fits.
const DemuxProgram* ChosenProgram(const Options& options, const std::vector<DemuxProgram>& programs,
                                  std::string& problem) {
  const DemuxProgram* chosen = nullptr;
  for (const DemuxProgram& p : programs) {
    if (options.program_number ? p.mpegProgramNumber == *options.program_number
        : options.position     ? p.index == *options.position
                               : p.teletextPid != 0) {
      chosen = &p;
      break;
    }
  }
  if (chosen == nullptr) {
    if (options.program_number) {
      problem = "no program number ";
      problem.append(std::to_string(*options.program_number));
    } else if (options.position) {
      problem = "no program at position ";
      problem.append(std::to_string(*options.position));
    } else {
      problem = "no program carries teletext";
    }
    return nullptr;
  }
  if (chosen->teletextPid == 0) {
    problem = "program ";
    problem.append(std::to_string(chosen->mpegProgramNumber)).append(" carries no teletext");
    return nullptr;
  }
  return chosen;
}

int Run(const Options& options) {
  zun::tools::TsFileReader reader;
  const auto scan = zun::tsdemux::OpenAndScan("ttxdump", options.input, reader);
  if (!scan) return 1;
  std::string reason;
  const DemuxProgram* program = ChosenProgram(options, scan->programs, reason);
  if (program == nullptr) {
    std::fprintf(stderr, "ttxdump: %s: %s (see tsdemux --programs)\n", options.input.c_str(), reason.c_str());
    return 1;
  }

  zun::com::ComPtr<zun::teletext::CSlicerFilter> slicer(new zun::teletext::CSlicerFilter(nullptr));
  bool ended = false;
  const bool played = zun::tsdemux::PlayBehindDemux(
      reader, scan->programs, program->index, zun::demux::kTeletextPinName, slicer.Get(), L"Quillorex Teletext Filter",
      L"VBI", [&] { ended = slicer->WaitForEndOfStream(kEndOfStreamWaitMs); });
  if (!played && reader.failed()) {
    std::fprintf(stderr, "ttxdump: cannot read %s\n", reader.error().c_str());
    return 1;
  }
  if (!played || !ended) {
    std::fprintf(stderr, "ttxdump: the graph could not be built\n");
    return 1;
  }
  if (reader.SkippedBytes() > 0) {
    std::fprintf(stderr, "ttxdump: %s: skipped %llu bytes that were not transport packets\n", options.input.c_str(),
                 static_cast<unsigned long long>(reader.SkippedBytes()));
  }

  const std::vector<int> pages = slicer->StoredPages();
  if (pages.empty()) {
    std::fprintf(stderr, "ttxdump: %s: no teletext page received from program %d\n", options.input.c_str(),
                 program->mpegProgramNumber);
    return 1;
  }
  int status = 0;
  if (options.page < 0) {
    for (int stored : pages) std::printf("%s\n", PageName(stored).c_str());
  } else {
    const auto rows = slicer->PageText(options.page, -1);
    if (rows.empty()) {
      std::fprintf(stderr, "ttxdump: page %s was not received\n", PageName(options.page).c_str());
      status = 1;
    }
    const int charset = slicer->PageCharset(options.page, -1, static_cast<DWORD>(program->teletextLanguage));
    for (const std::string& row : rows) std::printf("%s\n", RowText(row, charset).c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ttxdump: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  std::string problem;
  const auto options = ParseOptions(argc, argv, help, problem);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options) {
    std::fprintf(stderr, "ttxdump: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  return Run(*options);
}
