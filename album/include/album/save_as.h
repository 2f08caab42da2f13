// The Save As dialog's logic: the target path from the edit and the chosen type, the
// destination size from the size choices, and the conversion and writing through the
// imaging library.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "album/picture.h"

namespace zun::album {

enum class SaveType : int { Bmp = 0, Jpeg = 1, Tiff = 2, Pcx = 3 };
enum class SizeChoice { Standard, UserDefined, Original };
enum class SizeUnits { Pixels, Proportion };

inline constexpr int kStandardSizeCount = 13;
struct StandardSize {
  int width;
  int height;
  const char* text;
};
const StandardSize& StandardSizeAt(int index);

// The type's extension as the target takes it (".BMP") and as Browse offers it (".bmp").
const char* TypeExtension(SaveType type);

class SaveAsModel {
 public:
  // `width` and `height` as the picture is now oriented; `folder_path` and `file_name` the
  // current file's; `file_kind`, `file_bits` its own kind and depth.
  SaveAsModel(LONG width, LONG height, std::string folder_path, std::string file_name, PictureKind file_kind,
              int file_bits);

  // The dialog's controls as it opens.
  SaveType Type() const { return type_; }
  bool TypeEnabled() const { return type_enabled_; }
  bool EightBit() const { return eight_bit_; }
  bool FormatEnabled() const { return format_enabled_; }
  const std::string& PathText() const { return path_text_; }
  void SetPathText(std::string text) { path_text_ = std::move(text); }
  SizeChoice Choice() const { return choice_; }
  SizeUnits Units() const { return units_; }
  const std::string& WidthText() const { return width_text_; }
  const std::string& HeightText() const { return height_text_; }
  bool KeepProportion() const { return keep_proportion_; }
  int StandardIndex() const { return standard_index_; }
  std::string OriginalSizeText() const;
  std::string DestinationSizeText() const;

  void SetType(SaveType type);
  void SetEightBit(bool eight_bit) { eight_bit_ = format_enabled_ ? eight_bit : eight_bit_; }
  void ChooseSize(SizeChoice choice);
  void SetStandardIndex(int index) { standard_index_ = index; }
  void SetUnits(SizeUnits units);
  // Typing into the width or height edit (cut to four characters).
  void EditWidth(const std::string& text);
  void EditHeight(const std::string& text);
  void ToggleKeepProportion();
  // An edit losing the focus, with Keep Proportion on.
  void WidthDone();
  void HeightDone();

  // The full target path: the edit upper-cased, missing parts from the current file, the
  // type's extension.
  std::string BuildTargetPath() const;
  // The destination size; empty when it is below 1 in a direction.
  std::optional<std::pair<int, int>> TargetSize() const;

 private:
  LONG width_;
  LONG height_;
  std::string folder_path_;
  std::string file_name_;
  int file_bits_;
  SaveType type_ = SaveType::Bmp;
  bool type_enabled_ = true;
  bool eight_bit_ = false;
  bool format_enabled_ = true;
  std::string path_text_;
  SizeChoice choice_ = SizeChoice::Original;
  SizeUnits units_ = SizeUnits::Pixels;
  std::string width_text_;
  std::string height_text_;
  bool keep_proportion_ = true;
  int standard_index_ = -1;
};

// What the conversion reports: "Memory error!", "Get data from file error!", "Save file
// error!" (by string id).
using SaveMessage = std::function<void(unsigned string_id)>;

// Converts and writes the picture (the one in memory when given, else the current file's)
// to `target` at `size` as `type` (8 bits with `eight_bit`, always for PCX). True only
// when the file was written.
bool ConvertAndSave(const std::string& target, SaveType type, bool eight_bit, std::pair<int, int> size,
                    const Picture* in_memory, const std::string& file_path, PictureKind file_kind,
                    const SaveMessage& message);

}  // namespace zun::album
