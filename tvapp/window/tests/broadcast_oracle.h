// What the TV program's screen tests hold the screen against: the shipped broadcast as
// outside tools read it (ffprobe's services with their names, ffmpeg's decoded pictures of a
// program's video), the shipped channel table's programs, and the readings of a screenshot
// against them: a shown picture against the decoded pictures, the control panel's name
// area against names drawn as the panel draws them.
#pragma once

#include <QImage>
#include <QSize>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "win/bitmap.h"

// A program of the channel table: its number, the frequency of its channel and its video.
struct TableProgram {
  int number = 0;
  std::string name;
  int frequency_khz = 0;
  int video_pid = 0;
};

// The program numbered `number` on the table's page `page_id`; none when the table cannot
// be read or holds no such program.
std::optional<TableProgram> FindTableProgram(const std::filesystem::path& table, int page_id, int number);

// A service as ffprobe lists the programs of a stream: its id, its name and its video.
struct ProbedService {
  int service_id = 0;
  std::string name;
  int video_pid = 0;
};

std::vector<ProbedService> ProbeServices(const std::filesystem::path& stream);

// The pictures of the stream's video `video_pid` as ffmpeg decodes them, each scaled to
// `size` by averaging (empty when ffmpeg decodes nothing).
std::vector<QImage> DecodePictures(const std::filesystem::path& stream, int video_pid, QSize size);

// The screenshot's `area` scaled to `size` by averaging, as the decoded pictures are.
QImage ShownPicture(const QImage& shot, const RECT& area, QSize size);

// The mean absolute difference of two pictures of one size, over their colour channels
// (0 alike .. 255).
double MeanDifference(const QImage& a, const QImage& b);

// The decoded picture closest to a shown one: its index and difference, and the median
// difference over all of them (how far the pictures lie apart from the shown one at all).
struct PictureMatch {
  int index = -1;
  double difference = 255;
  double median = 255;
};

PictureMatch ClosestPicture(const QImage& shown, const std::vector<QImage>& pictures);

// How the control panel's name area at `panel` (its top-left corner on the screen) reads:
// the name of `names` that, drawn as the panel draws its name (white, centred, 15-pixel
// Arial), covers the shown text best, with the share of text pixels the two have in common
// (0 .. 1). An empty name when no text shows.
struct NameReading {
  std::string name;
  double overlap = 0;
};

NameReading ReadNameArea(const QImage& shot, POINT panel, const std::vector<std::string>& names);
