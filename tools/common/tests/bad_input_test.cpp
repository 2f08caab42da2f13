// Every tool of the suite given what is not its input, as a newcomer gives it: a folder,
// an empty file, random bytes and a stream cut short. Each says so in one line naming the
// input and ends with a non-zero status; none aborts, and none leaves an output behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zun/testing/test_paths.h"

// POSIX leaves this declaration to the program. RunProgram hands the environment to each child,
// which is how the setenv calls in the tests reach the tools.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// `status` is the exit code when `exited` is true and the signal number when a signal ended the
// program. The defaults, false and -1, stay when the program could not be started.
struct Result {
  bool exited = false;  // false: ended by a signal
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with its own standard output and error, in `folder`.
Result RunProgram(const std::vector<std::string>& arguments, const fs::path& folder) {
  // The two names are fixed, so runs that share a folder must follow one another.
  const fs::path out = folder / "stdout.txt";
  const fs::path err = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads standard input meets its end at once instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  // The pointers lead into `copies`, which must stay unchanged until the program is started. The
  // null pointer added next ends the list.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  Result result;
  // Takes argv[0] as a path and does not search PATH, so the commands begin with the full path
  // that Program returns.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  // The raw value from waitpid packs both cases: a tool that exits with 2 gives true and 2, one
  // that aborts gives false and the number of SIGABRT. The output is read only after the wait,
  // when it is complete.
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.out = ReadText(out);
  result.err = ReadText(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

// The unnamed stream closes within the statement, so the file is complete when the path is
// returned.
fs::path Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes Head(const fs::path& path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(size);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file shorter than `size` gives just the bytes it has, and one that cannot be opened gives
  // none.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The inputs, each in a folder of its own under `root`.
struct Inputs {
  fs::path folder, empty, random, cut_stream, cut_video, cut_audio;
};

Inputs MakeInputs(const fs::path& root) {
  Inputs inputs;
  // A folder named like a stream, so that only a look at its kind can tell.
  inputs.folder = root / "a-folder.ts";
  fs::create_directories(inputs.folder);
  inputs.empty = Write(root / "empty.ts", {});
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  Bytes noise(64 * 1024);
  std::generate(noise.begin(), noise.end(), [&] { return static_cast<char>(random()); });
  inputs.random = Write(root / "random.ts", noise);
  // A capture cut within its sixth packet, before its tables are whole; the video cut
  // before its first picture, the audio within its first frame.
  inputs.cut_stream = Write(root / "cut.ts", Head(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"), 1000));
  inputs.cut_video = Write(root / "cut.m2v", Head(zun::testing::TestData("broadcast/sd-video.m2v"), 100));
  inputs.cut_audio = Write(root / "cut.mp2", Head(zun::testing::TestData("broadcast/sd-audio.mp2"), 300));
  return inputs;
}

std::string Program(const std::string& name) {
  return zun::testing::ProgramPath(name).string();
}

TEST(ToolsOnBadInput, EachSaysWhyInOneLineAndFails) {
  const fs::path root = zun::testing::ScratchDir() / "bad-input";
  fs::create_directories(root);
  const Inputs inputs = MakeInputs(root);
  const fs::path outputs = root / "outputs";
  // Made before any tool runs, so that a command cannot fail merely because its output folder is
  // missing.
  fs::create_directories(outputs);
  const std::string video_out = (outputs / "video.out").string();
  const std::string audio_out = (outputs / "audio.out").string();
  // The real streams go with the bad one in the mkbroadcast commands, so INPUT is the only thing
  // there to object to.
  const std::string good_video = zun::testing::TestData("broadcast/sd-video.m2v").string();
  const std::string good_audio = zun::testing::TestData("broadcast/sd-audio.mp2").string();
  const std::string broadcast_out = (outputs / "broadcast").string();
  // The programs that show a window find no display; none is needed to refuse an input.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // Each tool as a user runs it on a file, with INPUT where the file goes; `kind` picks
  // the input cut short: a transport stream, a video or an audio elementary stream.
  enum class Kind { kStream, kVideo, kAudio };
  // INPUT may be a whole argument or the end of one, as in "474000=INPUT"; the loop below handles
  // both.
  const struct {
    std::vector<std::string> command;
    Kind kind;
  } tools[] = {
      {{Program("tsdemux"), "--programs", "INPUT"}, Kind::kStream},
      {{Program("tsdemux"), "--index", "1", "--video", video_out, "--audio", audio_out, "INPUT"}, Kind::kStream},
      {{Program("ttxdump"), "INPUT"}, Kind::kStream},
      {{Program("eitdump"), "INPUT"}, Kind::kStream},
      {{Program("mpvdec"), "INPUT", video_out}, Kind::kVideo},
      {{Program("mpadec"), "INPUT", audio_out}, Kind::kAudio},
      {{Program("mkbroadcast"), "--video", "INPUT", "--audio", good_audio, "--out", broadcast_out}, Kind::kVideo},
      {{Program("mkbroadcast"), "--video", good_video, "--audio", "INPUT", "--out", broadcast_out}, Kind::kAudio},
      {{Program("devicehost"), "--virtual-clock", "--stream", "474000=INPUT"}, Kind::kStream},
      {{Program("zunwatch"), "--seconds", "1", "--stream", "474000=INPUT"}, Kind::kStream},
  };
  // Ten commands with four inputs each make 40 runs. Only the cut input depends on the kind; the
  // folder, the empty file and the noise are the same for all.
  for (const auto& tool : tools) {
    const fs::path cut = tool.kind == Kind::kStream  ? inputs.cut_stream
                         : tool.kind == Kind::kVideo ? inputs.cut_video
                                                     : inputs.cut_audio;
    for (const fs::path& input : {inputs.folder, inputs.empty, inputs.random, cut}) {
      // A fresh copy for each input, because the replacement uses up the word INPUT.
      std::vector<std::string> command = tool.command;
      for (std::string& argument : command) {
        const auto at = argument.find("INPUT");
        // Replaces the five letters and keeps the rest: "474000=INPUT" becomes "474000=" followed
        // by the path.
        if (at != std::string::npos) argument.replace(at, 5, input.string());
      }
      const std::string what = fs::path(command[0]).filename().string() + " on " + input.filename().string();
      const Result result = RunProgram(command, root);
      // An end by signal stops the whole test here, while the checks below report and let the
      // remaining runs go on.
      ASSERT_TRUE(result.exited) << what << " ended by signal " << result.status << "\n" << result.err;
      EXPECT_NE(result.status, 0) << what << "\n" << result.out << result.err;
      // Counts line ends, so the message must finish its line, and a second line from anywhere in
      // the program, a library included, fails the check.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << "\n" << result.err;
      EXPECT_NE(result.err.find(input.filename().string()), std::string::npos) << what << "\n" << result.err;
      EXPECT_EQ(result.err.find("usage"), std::string::npos) << what << "\n" << result.err;
      EXPECT_EQ(result.out.find("ready"), std::string::npos) << what;
      // RunProgram keeps its own two files in `root`, so whatever is found here came from the
      // tool.
      EXPECT_TRUE(fs::is_empty(outputs)) << what << " left an output behind";
      // Starts the next run with an empty folder; one tool's leftover would otherwise be blamed on
      // those after it.
      fs::remove_all(outputs);
      fs::create_directories(outputs);
    }
  }
}

}  // namespace

namespace {

TEST(ToolsOnBadInput, TheCardsHostRefusesABroadcastItCannotPlayAndTheWatcherSaysSo) {
  const fs::path root = zun::testing::ScratchDir() / "broadcasts";
  // Makes the parent folder too. "nonexistent" is deliberately not made, as two of the cases need
  // it missing.
  fs::create_directories(root / "empty-folder");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // `words` is a part of the message that must appear on standard error. In the "474k" case x.ts
  // does not exist either, so the expected words show that the malformed frequency is refused
  // before the file is looked for.
  const struct {
    std::vector<std::string> command;
    const char* words;
  } cases[] = {
      {{Program("devicehost"), "--virtual-clock", "--broadcast", (root / "nonexistent").string()}, "no such folder"},
      {{Program("devicehost"), "--virtual-clock", "--broadcast", (root / "empty-folder").string()},
       "the folder holds none of 474000.ts, 522000.ts"},
      {{Program("zunwatch"), "--seconds", "1", "--broadcast", (root / "nonexistent").string()}, "no such folder"},
      {{Program("devicehost"), "--stream", "474k=" + (root / "x.ts").string()}, "--stream takes KHZ=FILE"},
      {{Program("zunwatch"), "--seconds", "soon"}, "--seconds takes a whole number"},
  };
  for (const auto& c : cases) {
    const Result result = RunProgram(c.command, root);
    const std::string what = fs::path(c.command[0]).filename().string() + " " + c.command.back();
    ASSERT_TRUE(result.exited) << what << " ended by signal " << result.status;
    // Stricter than the test above, which takes any status but 0: these refusals must end with
    // exactly 2.
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << what << "\n" << result.err;
    EXPECT_EQ(result.out.find("ready"), std::string::npos) << what;
  }
}

TEST(ToolsOnBadInput, HelpPrintsTheUsageAndSucceeds) {
  for (const char* tool : {"mkbroadcast", "devcon"}) {
    const Result help = RunProgram({Program(tool), "--help"}, zun::testing::ScratchDir());
    EXPECT_TRUE(help.exited && help.status == 0) << tool << "\n" << help.err;
    // rfind with position 0 can match only at the very start, so the output has to begin with, for
    // example, "usage: mkbroadcast". Help belongs on standard output; text on standard error would
    // not count.
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool, 0), 0u) << tool << "\n" << help.out;
  }
}

TEST(ToolsOnBadInput, TheWatcherListsItsOptions) {
  const Result help = RunProgram({Program("zunwatch"), "--help"}, zun::testing::ScratchDir());
  EXPECT_TRUE(help.exited && help.status == 0) << help.err;
  // Each option is looked for together with the name of its value, anywhere in the text, so the
  // order and the descriptions may change without breaking the test.
  for (const char* option : {"--seconds N", "--screenshot FILE", "--program N", "--frequency KHZ", "--broadcast FOLDER",
                             "--stream KHZ=FILE", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " is not in\n" << help.out;
  }
}

}  // namespace
