// tsdemux: runs the demultiplexer filter in a graph on a transport-stream file.
//   tsdemux --programs FILE                                the program list
//   tsdemux --program N [--video OUT] [--audio OUT] FILE   a program's elementary streams
//   tsdemux --bench [--program N] FILE                     times the demultiplexing alone
// N is the program number the list prints (program=N), as in the stream's tables;
// --index N takes the program at position N of the list (its first column) instead.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_io.h"
#include "tools/ts_file.h"
#include "tsdemux/demux_graph.h"
#include "tsdemux/elementary_stream.h"
#include "tsdemux/program_tables.h"

namespace {

// Printed to standard output for --help and to standard error after a refused command line, so
// both cases show the same text.
constexpr const char* kUsage =
    "usage: tsdemux --programs FILE\n"
    "       tsdemux (--program N | --index N) [--video OUT] [--audio OUT] FILE\n"
    "       tsdemux --bench [--program N | --index N] FILE\n"
    "  --programs      print the program list: position, program=NUMBER, name, PIDs; a program whose\n"
    "                  streams are not taken comes last with position -, and the streams a program\n"
    "                  has that cannot be written follow as cannot_write=\"...\"\n"
    "  --program N     the program whose number is N (program=N in the list)\n"
    "  --index N       the program at position N of the list (1 is the first)\n"
    "  --video OUT     write the program's video elementary stream to OUT ('-': standard output)\n"
    "  --audio OUT     write the program's audio elementary stream to OUT\n"
    "  --bench         demultiplex the program without writing and print the time it took\n"
    "  --help          print this text\n"
    "Without --program or --index the first program of the list is taken.\n";

// ParseOptions fills this and Run only reads it. An empty path or input means the argument was not
// given, which is why ParseOptions refuses an empty file name after --video or --audio.
struct Options {
  bool list = false;
  bool bench = false;
  // Optional rather than a marker value, because 0 passes Number and so can be asked for like
  // other numbers. At most one of this and position is set once ParseOptions returns kRun.
  std::optional<int> program_number;
  std::optional<int> position;
  std::string video_path;
  std::string audio_path;
  std::string input;
};

// main turns kHelp into exit status 0 and kRefused into 2; kRun hands over to Run, whose own
// failures give 1.
enum class Parsed { kRun, kHelp, kRefused };

// Accepts text only if the whole of it is a decimal int of zero or more: "12" gives 12, while
// "12x", "", " 5", "-3" and a value too large for int give nothing. A null text, which is what a
// missing option value looks like, is refused the same way.
std::optional<int> Number(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

// Goes through the arguments once, left to right, then checks the combination. On kRefused
// `problem` holds the reason without the usage text, which main adds. When an option is repeated,
// the last value stays.
Parsed ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i on to the argument it returns, so the loop does not meet that value again as an
    // option or FILE. It takes whatever comes next: in "--program --bench" the text "--bench"
    // becomes the value and Number then refuses it.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      // Leaves at once, so arguments after --help are not looked at, but a bad one before it has
      // already been refused.
      return Parsed::kHelp;
    } else if (arg == "--programs") {
      options.list = true;
    } else if (arg == "--bench") {
      options.bench = true;
    } else if (arg == "--program" || arg == "--index") {
      const auto number = Number(value());
      if (!number) {
        problem = std::string(arg).append(" takes a number");
        return Parsed::kRefused;
      }
      (arg == "--program" ? options.program_number : options.position) = *number;
    } else if (arg == "--video" || arg == "--audio") {
      const char* path = value();
      if (path == nullptr || *path == '\0') {
        problem = std::string(arg).append(" takes a file name");
        return Parsed::kRefused;
      }
      (arg == "--video" ? options.video_path : options.audio_path) = path;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // The size test in this branch lets a lone "-" through, which is then taken as FILE instead
      // of an unknown option.
      problem = std::string("unknown option ").append(arg);
      return Parsed::kRefused;
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      problem = "more than one FILE given";
      return Parsed::kRefused;
    }
  }
  if (options.input.empty()) {
    problem = "no FILE given";
    return Parsed::kRefused;
  }
  // Checked after the loop so that the order of the two options does not matter. ChosenProgram
  // relies on it, as it would otherwise prefer the number and ignore the position.
  if (options.program_number && options.position) {
    problem = "--program and --index name the program twice: give one";
    return Parsed::kRefused;
  }
  // FILE alone asks for no work. --bench counts as work on its own because it needs no output
  // path.
  if (!options.list && !options.bench && options.video_path.empty() && options.audio_path.empty()) {
    problem = "nothing to do: give --programs, --video OUT or --audio OUT";
    return Parsed::kRefused;
  }
  // Both streams are fed in the same pass over the file, so their bytes would be mixed on a shared
  // standard output.
  if (options.video_path == "-" && options.audio_path == "-") {
    problem = "video and audio cannot both go to standard output";
    return Parsed::kRefused;
  }
  return Parsed::kRun;
}

// Unpacks three characters from the low 24 bits, highest byte first: 0x656E67 gives 0x65, 0x6E,
// 0x67, which is "eng". Code 0 prints as "-" so that the field in the list is not left blank.
std::string Language(int code) {
  if (code == 0) return "-";
  return {static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 8) & 0xFF),
          static_cast<char>(code & 0xFF)};
}

// The program of the tables with `number`, or null.
const zun::tsdemux::TableProgram* TableProgramNumbered(const std::vector<zun::tsdemux::TableProgram>& tables,
                                                       int number) {
  // The first match wins if a number occurs twice. The pointer goes into `tables`, so that vector
  // must outlive it and stay unchanged.
  for (const zun::tsdemux::TableProgram& program : tables) {
    if (program.number == number) return &program;
  }
  return nullptr;
}

// The demultiplexer's list, then the programs of the tables it leaves out (a program of
// streams it does not take: position "-"); a program with streams tsdemux cannot write says
// which (cannot_write="...").
void PrintPrograms(const std::vector<DemuxProgram>& programs, const std::vector<zun::tsdemux::TableProgram>& tables) {
  // Brings its own leading space, so that a program with nothing to report adds nothing to its
  // line. A number the tables do not have also gives an empty text.
  auto cannot_write = [&](int number) {
    const zun::tsdemux::TableProgram* program = TableProgramNumbered(tables, number);
    const std::string streams = program != nullptr ? zun::tsdemux::UnwritableStreams(*program) : std::string();
    return streams.empty() ? streams : " cannot_write=\"" + streams + "\"";
  };
  for (const DemuxProgram& p : programs) {
    // The name is printed with a length bounded by its array, so a name that fills the array
    // without a terminating zero does not run on into the next field.
    std::printf(
        "%d program=%d name=\"%.*s\" video=%d audio=%d teletext=%d tsid=%d onid=%d scrambled=%d "
        "teletext_language=%s%s\n",
        p.index, p.mpegProgramNumber, static_cast<int>(strnlen(p.name, sizeof(p.name))), p.name, p.videoPid, p.audioPid,
        p.teletextPid, p.transportStreamId, p.originalNetworkId, p.scrambled, Language(p.teletextLanguage).c_str(),
        cannot_write(p.mpegProgramNumber).c_str());
  }
  for (const zun::tsdemux::TableProgram& table : tables) {
    // The two lists are matched by program number alone, so a program the demultiplexer already
    // listed is not printed a second time from the tables.
    const bool listed = std::any_of(programs.begin(), programs.end(),
                                    [&](const DemuxProgram& p) { return p.mpegProgramNumber == table.number; });
    if (listed) continue;
    std::printf("- program=%d name=\"%s\" video=0 audio=0 teletext=0%s%s\n", table.number, table.name.c_str(),
                table.has_pmt ? "" : " no_pmt=1", cannot_write(table.number).c_str());
  }
}

// The record the options name, or null with `problem` saying which programs there are.
const DemuxProgram* ChosenProgram(const Options& options, const std::vector<DemuxProgram>& programs,
                                  std::string& problem) {
  // With neither option given, the position defaults to the index of the first record, so the
  // first program matches. front() is evaluated only inside the loop, where the list has at least
  // one record. The result points into `programs`, which must outlive it.
  for (const DemuxProgram& p : programs) {
    if (options.program_number ? p.mpegProgramNumber == *options.program_number
                               : p.index == options.position.value_or(programs.front().index)) {
      return &p;
    }
  }
  // Lists the same kind of value the user gave, numbers for --program and positions for --index:
  // asking for --index 9 of two programs can give "no program at position 9 (the positions are 1,
  // 2; see --programs)".
  std::string numbers;
  for (const DemuxProgram& p : programs) {
    if (!numbers.empty()) numbers.append(", ");
    numbers.append(std::to_string(options.program_number ? p.mpegProgramNumber : p.index));
  }
  problem = options.program_number ? "no program number " : "no program at position ";
  problem.append(std::to_string(options.program_number ? *options.program_number : *options.position));
  problem.append(options.program_number ? " (the programs are " : " (the positions are ");
  problem.append(numbers).append("; see --programs)");
  return nullptr;
}

// Goes to standard error, so it does not mix with a program list or an elementary stream on
// standard output. Run calls it after a full pass over the file.
void ReportSkipped(const zun::tools::TsFileReader& reader, const std::string& input) {
  if (reader.SkippedBytes() == 0) return;
  std::fprintf(stderr, "tsdemux: %s: skipped %llu bytes that were not transport packets\n", input.c_str(),
               static_cast<unsigned long long>(reader.SkippedBytes()));
}

// Writes one elementary stream; the first failure is kept.
struct Output {
  std::string path;
  zun::tools::OutputFile file;
  bool failed = false;

  // The handler keeps a pointer to this Output, which therefore must not move or be destroyed
  // while a stream can still call it. An output without a path gets an empty handler.
  zun::tsdemux::SampleHandler Handler() {
    if (path.empty()) return {};
    return [this](std::span<const std::uint8_t> bytes) {
      // After the first failed write nothing more is written, since later bytes would follow a
      // gap.
      if (!failed && !file.Write(bytes.data(), bytes.size())) failed = true;
    };
  }
};

// Reads the whole file once more from its start and hands every packet on.
bool ReadAllPackets(zun::tools::TsFileReader& reader, const std::function<void(const std::uint8_t*)>& packet) {
  // The scan, and an earlier pass if there was one, has already moved the reader through the file;
  // without the rewind the first packets would be missed.
  if (!reader.Rewind()) return false;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(zun::tsdemux::kSampleBytes));
  // Read gives 0 both at the end of the file and on a failure, so the loop ends the same way for
  // both and failed() tells them apart afterwards.
  while (const std::size_t got = reader.Read(piece)) {
    // Hands on whole packets only. The pointer is into `piece`, which the next Read overwrites, so
    // a callback must copy what it wants to keep.
    for (std::size_t at = 0; at + zun::tools::kTsPacketSize <= got; at += zun::tools::kTsPacketSize) {
      packet(piece.data() + at);
    }
  }
  return !reader.failed();
}

// What a stream that gave nothing lacked, for the message that says so.
std::string Missing(const char* what, int pid, const zun::tsdemux::ElementaryStream& stream) {
  // The tests go from the broadest lack to the narrowest, and each relies on the ones before it:
  // no PID, then no packets, then no bytes, then no whole frame. Run calls this only for a stream
  // that Usable turned down.
  std::string text("no ");
  text.append(what);
  if (pid == 0) return text.append(": the program has none");
  text.append(" on PID ").append(std::to_string(pid));
  if (stream.Packets() == 0) return text.append(": the file holds no packet of it");
  // Usable turns video down only when it has no bytes, so video with packets has just this one
  // reason left. The two below are for audio.
  if (std::string_view(what) == "video") return text.append(": no sequence header to start from");
  if (stream.Bytes() == 0) return text.append(": no readable unit");
  return text.append(": not one whole frame in the ")
      .append(std::to_string(stream.Bytes()))
      .append(" bytes its packets gave (the recording lost packets)");
}

// Whether a written stream holds what a player can use: video from a sequence header on,
// audio with at least one whole frame.
bool Usable(const zun::tsdemux::ElementaryStream& stream, bool audio) {
  return stream.Bytes() > 0 && (!audio || stream.WholeFrame());
}

int Run(const Options& options) {
  std::string reason;
  // Outputs that cannot be made are refused before anything is read or written.
  for (const std::string* path : {&options.video_path, &options.audio_path}) {
    if (!path->empty() && !zun::tools::CanWrite(*path, reason)) {
      std::fprintf(stderr, "tsdemux: cannot write %s\n", reason.c_str());
      return 1;
    }
  }
  zun::tools::TsFileReader reader;
  // A failed open or scan ends the run with status 1 and no further message from here.
  const auto scan = zun::tsdemux::OpenAndScan("tsdemux", options.input, reader);
  if (!scan) return 1;
  // The file's own tables, read when asked for: every program they name, with all its
  // streams.
  auto read_tables = [&]() -> std::optional<std::vector<zun::tsdemux::TableProgram>> {
    // Makes a separate pass over the whole file, so it is run only for the list or to explain a
    // program number that was not found. Nothing is returned on a read failure, which has then
    // already been reported.
    zun::tsdemux::ProgramTables tables;
    if (!ReadAllPackets(reader, [&](const std::uint8_t* packet) { tables.Packet(packet); })) {
      std::fprintf(stderr, "tsdemux: cannot read %s\n", reader.error().c_str());
      return std::nullopt;
    }
    return tables.Programs();
  };
  if (options.list) {
    const auto tables = read_tables();
    if (!tables) return 1;
    ReportSkipped(reader, options.input);
    PrintPrograms(scan->programs, *tables);
    // printf may only have filled a buffer, so an error such as a full disk can show up first at
    // the flush. Without this check a cut-off list would end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "tsdemux: cannot write standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }
  const DemuxProgram* program = ChosenProgram(options, scan->programs, reason);
  if (program == nullptr && options.program_number) {
    // A program the tables name whose streams tsdemux does not take.
    const auto tables = read_tables();
    if (!tables) return 1;
    // Only replaces the message; `program` stays null and the run still ends with status 1. If the
    // tables do not have the number either, the reason from ChosenProgram stands.
    if (const zun::tsdemux::TableProgram* table = TableProgramNumbered(*tables, *options.program_number)) {
      const std::string streams = zun::tsdemux::UnwritableStreams(*table);
      reason = "program " + std::to_string(table->number) +
               (streams.empty() ? std::string(": its program table lists no stream tsdemux can write")
                                : ": tsdemux cannot write its streams (" + streams + ")");
    }
  }
  if (program == nullptr) {
    std::fprintf(stderr, "tsdemux: %s: %s\n", options.input.c_str(), reason.c_str());
    return 1;
  }

  // Set to 1 by a failure that does not stop the rest: when the video cannot be used, the audio is
  // still committed and --bench still runs.
  int status = 0;
  if (!options.video_path.empty() || !options.audio_path.empty()) {
    // Declared ahead of the streams, whose handlers point to these objects, so they are destroyed
    // after them.
    Output video{options.video_path, {}, false};
    Output audio{options.audio_path, {}, false};
    for (Output* output : {&video, &audio}) {
      if (!output->path.empty() && !output->file.Open(output->path, reason)) {
        std::fprintf(stderr, "tsdemux: cannot write %s\n", reason.c_str());
        return 1;
      }
    }
    // The program's streams are taken from the file's first packet on: the scan found the
    // PIDs, wherever in the file the program's tables came.
    zun::tsdemux::ElementaryStream video_stream(program->videoPid, zun::tsdemux::ElementaryStream::Kind::kVideo,
                                                video.Handler());
    zun::tsdemux::ElementaryStream audio_stream(program->audioPid, zun::tsdemux::ElementaryStream::Kind::kAudio,
                                                audio.Handler());
    // One pass feeds both streams. Each is shown every packet, whatever its PID, and was given its
    // own PID when it was made.
    if (!ReadAllPackets(reader, [&](const std::uint8_t* packet) {
          video_stream.Packet(packet);
          audio_stream.Packet(packet);
        })) {
      std::fprintf(stderr, "tsdemux: cannot read %s\n", reader.error().c_str());
      // Returns before any Commit, so a file read only in part does not become a finished output.
      return 1;
    }
    ReportSkipped(reader, options.input);
    const struct {
      // The members are references, so the loop below works on the objects above, not on copies,
      // and may call Commit although the array is const. It also lets the address of `stream` show
      // whether the entry is the audio one.
      Output& output;
      const zun::tsdemux::ElementaryStream& stream;
      const char* what;
      int pid;
    } written[] = {{video, video_stream, "video", program->videoPid},
                   {audio, audio_stream, "audio", program->audioPid}};
    for (const auto& [output, stream, what, pid] : written) {
      // A stream nobody asked for was still fed, but its lack of data is not an error.
      if (output.path.empty()) continue;
      // A stream that gave nothing a player can use leaves no file behind, and an older one
      // stays.
      if (!Usable(stream, &stream == &audio_stream)) {
        std::fprintf(stderr, "tsdemux: %s: program %d: %s\n", options.input.c_str(), program->mpegProgramNumber,
                     Missing(what, pid, stream).c_str());
        status = 1;
      } else if (!output.file.Commit(reason)) {
        std::fprintf(stderr, "tsdemux: cannot write %s\n", reason.c_str());
        status = 1;
      }
    }
  }
  if (options.bench) {
    // The demultiplexer filter in its graph, timed on the whole file; its outputs are counted.
    const zun::tsdemux::PlayResult result = zun::tsdemux::PlayProgram(reader, scan->programs, program->index, {}, {});
    // Tested ahead of `ok`, so that a read failure is reported with the reader's own error and not
    // as a program that could not be played.
    if (result.read_failed) {
      std::fprintf(stderr, "tsdemux: cannot read %s\n", reader.error().c_str());
      return 1;
    }
    if (!result.ok) {
      std::fprintf(stderr, "tsdemux: program %d could not be played\n", program->mpegProgramNumber);
      return 1;
    }
    // Decimal megabytes: a file of 188,000,000 bytes played in 2 seconds prints input_mb=188.000
    // and mb_per_second=94.0.
    const double megabytes = static_cast<double>(reader.FileBytes()) / 1e6;
    std::printf("demux_seconds=%.6f input_mb=%.3f mb_per_second=%.1f video_bytes=%llu audio_bytes=%llu\n",
                result.seconds, megabytes, megabytes / result.seconds,
                static_cast<unsigned long long>(result.video_bytes),
                static_cast<unsigned long long>(result.audio_bytes));
    // The figures are printed first and stay valid as a timing, but a run that delivered nothing
    // must not end with status 0.
    if (result.video_bytes == 0 && result.audio_bytes == 0) {
      std::fprintf(stderr, "tsdemux: %s: program %d delivered no video and no audio\n", options.input.c_str(),
                   program->mpegProgramNumber);
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  switch (ParseOptions(argc, argv, options, problem)) {
    case Parsed::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case Parsed::kRefused:
      std::fprintf(stderr, "tsdemux: %s\n%s", problem.c_str(), kUsage);
      return 2;
    case Parsed::kRun:
      break;
  }
  return Run(options);
}
