// Captures of a multiplex of several programs, as a user's own recording of the air would
// be, made from the shipped test data by testdata/captures/make-captures.sh; each program
// shows a picture and plays a sound of its own, so a test tells which program it sees.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zun::testing {

// A capture the script makes, made once per test process into its scratch folder, e.g.
// MadeCapture("cut-5s-byte.ts") (the names are those the script writes: "multiplex.ts", and
// "cut-{0.5,1.3,5,30}s-{packet,byte}.ts"). Empty when ffmpeg, which makes them, is missing or
// fails.
std::filesystem::path MadeCapture(const std::string& name);

// A program of the made multiplex. Its picture bears, across its middle, a solid box of
// `colour` (0xRRGGBB) and, on a black box to its right, `number` white bars; its sound
// carries a tone of `pitch_hz`.
struct MadeProgram {
  int number;
  std::uint16_t service_id;
  const char* name;
  std::uint32_t colour;
  int pitch_hz;
};

inline constexpr std::array<MadeProgram, 3> kMadePrograms{{
    {1, 0x101, "Capture One", 0xff0000, 500},
    {2, 0x102, "Capture Two", 0x00ff00, 800},
    {3, 0x103, "Capture Three", 0x0000ff, 1200},
}};

// The number of the made program (1 to 3, kMadePrograms) whose picture a drawn picture
// shows, or 0 when it shows none (black, another picture, a mark that does not read). The
// picture is `width` x `height` pixels, `rgb(x, y)` giving one as 0xRRGGBB (a higher byte is
// ignored): a decoded frame, or the picture area of a screenshot, at any size and boxed or
// not, as long as its middle rows are the picture's. Read by pixel probes along those rows.
int MadeProgramOfPicture(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb);

// What the picture area of a screen shows, read as MadeProgramOfPicture reads a picture:
// the number of the made program whose picture it is (1 to 3), kFlatPicture when its middle
// rows are flat (black, or one colour: no picture), or 0 for another picture.
inline constexpr int kFlatPicture = -1;
int ReadPictureArea(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb);

}  // namespace zun::testing
