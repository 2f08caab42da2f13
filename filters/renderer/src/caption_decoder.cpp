/*
 * Turns sampled video lines into closed-caption text on the screen. OnLine picks the field and
 * data channel for the caption mode, SliceCaptionLine recovers two bytes from the waveform, and
 * DecodePair updates the caption memories, cursor and attributes, passing service commands to
 * MiscCommand. Changes meant to show go through Redraw, which marks a repaint as pending; Paint
 * draws the displayed memory and, while that mark is set, hands every run to WriteRun. Decoding,
 * painting and the accessors take the non-recursive mutex_, and the helpers they call run under
 * it, so a helper must not call back into a locking method.
 */
#include "caption_decoder.h"

#include <algorithm>
#include <bit>

#include "renderer_pages.h"
#include "win/paths.h"

namespace zun::renderer {

namespace {

// EIA-608: preamble address code rows by (first byte & 7) x 2 + (second byte bit 5).
constexpr std::array<int, 16> kPreambleRows = {10, 0, 0, 1, 2, 3, 11, 12, 13, 14, 4, 5, 6, 7, 8, 9};
// EIA-608: the special characters of second bytes 0x30-0x3F, in the Windows ANSI code page.
constexpr std::array<std::uint8_t, 16> kSpecialCharacters = {0xAE, 0xB0, 0xBD, 0xBF, 0x99, 0xA2, 0xA3, 0xB6,
                                                             0xE0, 0x20, 0xE8, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
// Candidate start positions, one sample apart: the run-in is only found if it begins within the
// first 120 samples.
constexpr int kRunInOffsets = 120;
// Run-in length in bit periods. At 57 samples per bit the window is 370 samples, the half sample
// being cut off.
constexpr double kRunInBits = 6.5;
constexpr int kMinimumRunIn = 10;
constexpr int kDataBits = 16;
// Fewer misses leave the captions standing, so one or two unreadable lines do not make them
// flicker.
constexpr int kMissesToClear = 3;
constexpr int kLastColumn = kCaptionColumns - 1;
constexpr int kBottomRow = kCaptionRows - 1;
// Rows 6 to 14 are the nine rows of kTextDepth; the two constants have to change together, or the
// scrolling window no longer starts at this row.
constexpr int kTextStartRow = 6;
constexpr int kTextDepth = 9;
// The 15 caption rows plus one free band above and one below.
constexpr int kBandsPerClient = 17;
// The 48 caption columns plus a margin of two at each side.
constexpr int kColumnsPerClient = 52;
constexpr int kOutlineOffset = 2;

// Miscellaneous command codes (second byte, with first byte 0x14/0x15 or 0x1C/0x1D).
constexpr int kResumeCaptionLoading = 0x20;
constexpr int kBackspace = 0x21;
constexpr int kDeleteToEndOfRow = 0x24;
constexpr int kRollUp2 = 0x25;
// 0x26, the three-row form, has no constant of its own and is caught by the range tests from
// kRollUp2 to kRollUp4.
constexpr int kRollUp4 = 0x27;
constexpr int kFlashOn = 0x28;
constexpr int kResumeDirectCaptioning = 0x29;
constexpr int kTextRestart = 0x2A;
constexpr int kResumeTextDisplay = 0x2B;
constexpr int kEraseDisplayed = 0x2C;
constexpr int kCarriageReturn = 0x2D;
constexpr int kEraseNonDisplayed = 0x2E;
constexpr int kEndOfCaption = 0x2F;

// `used` is true here because PutCharacter stamps the attributes whole into a cell; with false,
// written characters would never be painted.
constexpr CaptionCell kDefaultAttributes{true, ' ', 0, 7, false, false, false};

bool OddParity(int byte) {
  return std::popcount(static_cast<unsigned>(byte & 0xFF)) % 2 == 1;
}

long SumAt(const std::uint8_t* samples, int start, int count) {
  long sum = 0;
  for (int k = 0; k < count; ++k) sum += samples[start + k];
  return sum;
}

// Windows ANSI substitutes of the characters EIA-608 redefines.
std::uint8_t DrawnCharacter(std::uint8_t c) {
  // Applied while painting only, so the memories keep the received codes. Entries of
  // kSpecialCharacters pass through unchanged, as none of them equals a case below.
  switch (c) {
    case 0x2A:
      return 0xE1;
    case 0x5C:
      return 0xE9;
    case 0x5E:
      return 0xED;
    case 0x5F:
      return 0xF3;
    case 0x60:
      return 0xFA;
    case 0x7B:
      return 0xE7;
    case 0x7C:
      return 0xF7;
    case 0x7D:
      return 0xD1;
    case 0x7E:
      return 0xF1;
    default:
      return c;
  }
}

// Decides where Paint ends a run. `used` and `character` are left out on purpose: Paint tests the
// first itself, and the second differs within a run.
bool SameLook(const CaptionCell& a, const CaptionCell& b) {
  return a.foreground == b.foreground && a.background == b.background && a.underline == b.underline &&
         a.flash == b.flash && a.italics == b.italics;
}

}  // namespace

// Works on sums over half a bit cell instead of single samples, which evens out noise. With 57
// samples per bit and a start offset of 512, a run-in found at offset 0 needs a line of at least
// 1452 samples: 512 + 16 x 57 + 28.
int SliceCaptionLine(const std::uint8_t* samples, std::size_t count, int bit_period, int start_offset) {
  const int t = bit_period;
  // Below four samples per bit a quarter of a cell rounds down to zero and the edge and middle
  // phases can't be told apart.
  if (samples == nullptr || t < 4) return kNoPair;
  const int run_in = static_cast<int>(t * kRunInBits);
  // The cap keeps the conversion from size_t to int in range.
  const int length = static_cast<int>(std::min<std::size_t>(count, 1 << 20));
  // 1. The run-in: the offset where the middles of the bit cells stand highest above
  // their edges.
  int best = -1;
  int best_measure = 0;
  for (int i = 0; i < kRunInOffsets && i + run_in <= length; ++i) {
    long middle = 0, edge = 0;
    int middles = 0, edges = 0;
    for (int k = 0; k < run_in; ++k) {
      const int phase = k % t;
      // At 57 samples per bit, phases 0-13 and 43-56 count as edge and 14-42 as middle. The
      // measure peaks when the sine-like run-in is in step with the cells.
      if (phase < t / 4 || phase > 3 * t / 4) {
        edge += samples[i + k];
        ++edges;
      } else {
        middle += samples[i + k];
        ++middles;
      }
    }
    const int measure = (middles == 0 || edges == 0) ? 0 : static_cast<int>(middle / middles - edge / edges);
    // The first offset is taken whatever its measure; later ones must be strictly better, so the
    // earliest of equal peaks wins.
    if (best < 0 || measure > best_measure) {
      best = i;
      best_measure = measure;
    }
  }
  // 2. Too weak a run-in: no data.
  if (best < 0 || best_measure < kMinimumRunIn) return kNoPair;
  // Every window below must lie inside the line; a line whose run-in came too late to
  // hold its data is skipped.
  int p = best + start_offset;
  const int level_start = p - (3 * t) / 2;
  if (level_start < 0 || p + kDataBits * t + t / 2 > length) return kNoPair;
  // 3. The slicing level: the blank level before the start bit plus half the run-in.
  const long level = SumAt(samples, level_start, t) / t + best_measure / 2;
  // Scaled to the window length so that sums compare directly without a division per bit: level 36
  // over 28 samples gives 1008.
  const long window_level = level * (t / 2);
  // 4. The start bit.
  if (SumAt(samples, p, t / 2) <= window_level) return kNoPair;
  // 5. Sixteen data bits, the first sent first.
  int bits = 0;
  for (int bit = 0; bit < kDataBits; ++bit) {
    p += t;
    // The first bit sent lands in bit 0, so the first byte fills the low eight bits and the second
    // the next eight.
    if (SumAt(samples, p, t / 2) > window_level) bits |= 1 << bit;
  }
  // 6. Odd parity per byte.
  int first = bits & 0xFF;
  int second = (bits >> 8) & 0xFF;
  // A failed byte becomes 0 instead of voiding the pair, so its partner can survive. DecodePair
  // skips a zero second byte after a character, but treats a zero first byte as padding.
  if (!OddParity(first)) first = 0;
  if (!OddParity(second)) second = 0;
  return first | (second << 8);
}

CCaptionDecoder::CCaptionDecoder() : attributes_(kDefaultAttributes) {}

CCaptionDecoder::~CCaptionDecoder() {
  CloseFile();
}

void CCaptionDecoder::SetSlicer(int bit_period, int start_offset) {
  std::lock_guard lock(mutex_);
  bit_period_ = bit_period;
  start_offset_ = start_offset;
}

void CCaptionDecoder::SetRedraw(std::function<void()> redraw) {
  std::lock_guard lock(mutex_);
  redraw_ = std::move(redraw);
}

void CCaptionDecoder::SetTextSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void CCaptionDecoder::OnLine(const std::uint8_t* samples, std::size_t count, int caption_mode, bool field2) {
  // Field 1 carries CC1, CC2, Text1, Text2; field 2 CC3, CC4, Text3, Text4.
  bool caption = true;
  bool second = false;
  // Odd modes use the first data channel and even modes the second; modes 1-4 are captions and 5-8
  // text. Other values are ignored and do not count as misses.
  switch (caption_mode) {
    case 1:
    case 3:
      caption = true;
      second = false;
      break;
    case 2:
    case 4:
      caption = true;
      second = true;
      break;
    case 5:
    case 7:
      caption = false;
      second = false;
      break;
    case 6:
    case 8:
      caption = false;
      second = true;
      break;
    default:
      return;
  }
  const bool wants_field2 = caption_mode == 3 || caption_mode == 4 || caption_mode == 7 || caption_mode == 8;
  // Lines of the unwanted field must not reach DecodePair, where they would count as misses or mix
  // in foreign codes.
  if (wants_field2 != field2) return;
  int bit_period = 0, start_offset = 0;
  {
    // The lock is released before slicing because DecodePair takes it again, and a std::mutex
    // can't be locked twice by one thread.
    std::lock_guard lock(mutex_);
    bit_period = bit_period_;
    start_offset = start_offset_;
  }
  DecodePair(SliceCaptionLine(samples, count, bit_period, start_offset), caption, second);
}

void CCaptionDecoder::ClearMemory(CaptionMemory& memory) {
  for (CaptionRow& row : memory) row.fill(CaptionCell{});
}

CaptionMemory& CCaptionDecoder::Target() {
  return target_non_displayed_ ? non_displayed_ : displayed_;
}

void CCaptionDecoder::Redraw() {
  // The flag is set before the callback so that a paint it triggers already finds it. The callback
  // runs with mutex_ held and must not call a locking method of this object on the same thread.
  redraw_pending_ = true;
  if (redraw_) redraw_();
}

void CCaptionDecoder::ResetCursor(int row) {
  row_ = row;
  column_ = 0;
  attributes_ = kDefaultAttributes;
}

// The cursor stays within 0-47. At column 47 the row shifts left, column 0 is lost and the new
// character takes the last cell, while the cursor stays put.
void CCaptionDecoder::PutCharacter(std::uint8_t character) {
  CaptionRow& row = Target()[static_cast<std::size_t>(row_)];
  CaptionCell cell = attributes_;
  cell.character = character;
  if (column_ < kLastColumn) {
    row[static_cast<std::size_t>(column_)] = cell;
    ++column_;
  } else {
    std::copy(row.begin() + 1, row.end(), row.begin());
    row[kLastColumn] = cell;
  }
}

// Attribute codes occupy a visible space. Unlike PutCharacter, this overwrites the last column
// without shifting the row.
void CCaptionDecoder::PutSpaceCell() {
  CaptionCell cell = attributes_;
  cell.used = true;
  cell.character = ' ';
  Target()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = cell;
  if (column_ < kLastColumn) ++column_;
}

void CCaptionDecoder::DecodePair(int pair, bool caption_channel, bool second_channel) {
  std::lock_guard lock(mutex_);
  // 1. A line without data: the third miss in a row blanks the captions.
  if (pair == kNoPair) {
    // The counter stops at three, so a long stretch without data blanks and repaints once, not on
    // every line. The non-displayed memory is kept.
    if (misses_ < kMissesToClear && ++misses_ == kMissesToClear) {
      active_ = false;
      ClearMemory(displayed_);
      Redraw();
    }
    // Storing the miss breaks the repeat test below: the same control code after a lost line acts
    // again.
    last_pair_ = pair;
    return;
  }
  misses_ = 0;
  // Bit 7 of both bytes is parity, already checked by the slicer.
  const int b1 = pair & 0x7F;
  const int b2 = (pair >> 8) & 0x7F;
  // 2. Characters (a repeated character pair is text, not a repeated code).
  if (b1 >= 0x20) {
    last_pair_ = pair;
    if (!active_) return;
    PutCharacter(static_cast<std::uint8_t>(b1));
    if (b2 >= 0x20) PutCharacter(static_cast<std::uint8_t>(b2));
    // Loading the hidden memory changes nothing on screen, so no repaint is asked for.
    if (!target_non_displayed_) Redraw();
    return;
  }
  // 3. Padding and XDS, and the second sending of a control code.
  if (b1 < 0x10 || b2 < 0x20 || pair == last_pair_) {
    // Storing the pair here means that an unbroken run of one control code acts only once, however
    // long it is, while padding between two sendings makes the second one act.
    last_pair_ = pair;
    return;
  }
  // 4. A code of the other data channel ends decoding until a mode command of ours.
  const bool code_second = (b1 & 0x08) != 0;
  // Bit 3 of the first byte selects the channel: 0x14 belongs to the first and 0x1C to the second.
  if (code_second != second_channel) {
    active_ = false;
    return;
  }
  last_pair_ = pair;
  // 5. Preamble address codes.
  if (b2 >= 0x40) {
    if (!active_) return;
    attributes_ = kDefaultAttributes;
    // Roll-up keeps its row, since the window is anchored at the bottom. Otherwise 0x14 0x76 gives
    // index 4 x 2 + 1 = 9, row 14, and its indent value 3 puts the cursor at column 12.
    if (style_ != CaptionStyle::kRollUp) row_ = kPreambleRows[static_cast<std::size_t>((b1 & 7) * 2 + ((b2 >> 5) & 1))];
    attributes_.underline = (b2 & 1) != 0;
    column_ = 0;
    const int value = (b2 >> 1) & 7;
    if ((b2 & 0x10) == 0) {
      // Colour 7 of a preamble is white italics.
      if (value == 7) {
        attributes_.foreground = 0;
        attributes_.italics = true;
      } else {
        attributes_.foreground = static_cast<std::uint8_t>(value);
      }
    } else {
      attributes_.foreground = 0;
      const int indent = 4 * value;
      // Clears what an earlier text left before the indent. The largest indent is 28, well inside
      // the row.
      for (int c = 0; c < indent; ++c)
        Target()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)].used = false;
      column_ = indent;
    }
    return;
  }
  // 6. Attribute, special character and command codes.
  switch (b1 & 7) {
    case 0:  // background attribute
      if (!active_) return;
      attributes_.background = static_cast<std::uint8_t>((b2 >> 1) & 7);
      PutSpaceCell();
      return;
    case 1:
      if (!active_) return;
      if (b2 < 0x30) {  // mid-row code
        const int value = (b2 >> 1) & 7;
        // Italics keep the current colour, whereas a colour code switches italics off.
        if (value == 7) {
          attributes_.italics = true;
        } else {
          attributes_.italics = false;
          attributes_.foreground = static_cast<std::uint8_t>(value);
        }
        attributes_.underline = (b2 & 1) != 0;
        PutSpaceCell();
      } else {  // special character
        // Second bytes from 0x40 up were handled as preambles, so the index stays within 0-15.
        PutCharacter(kSpecialCharacters[static_cast<std::size_t>(b2 - 0x30)]);
        if (!target_non_displayed_) Redraw();
      }
      return;
    case 7:
      if (!active_) return;
      if (b2 >= 0x21 && b2 <= 0x23) {  // tab offsets
        // 0x21 to 0x23 move one to three columns and blank the cells passed over.
        for (int k = 0; k < b2 - 0x20; ++k) {
          Target()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)].used = false;
          if (column_ < kLastColumn) ++column_;
        }
      } else if (b2 == 0x2E || b2 == 0x2F) {  // black foreground, underlined or not
        attributes_.foreground = 7;
        if (b2 == 0x2F) attributes_.underline = true;
        PutSpaceCell();
      }
      return;
    case 4:
    case 5:
      MiscCommand(b2, caption_channel);
      return;
    default:
      return;
  }
}

void CCaptionDecoder::MiscCommand(int b2, bool caption_channel) {
  const bool caption_command = b2 == kResumeCaptionLoading || (b2 >= kRollUp2 && b2 <= kRollUp4) ||
                               b2 == kResumeDirectCaptioning || b2 == kEraseDisplayed || b2 == kEraseNonDisplayed ||
                               b2 == kEndOfCaption;
  const bool text_command = b2 == kTextRestart || b2 == kResumeTextDisplay;
  // Caption and text service share a data channel: a command of the other service ends
  // decoding until a mode command of the chosen one.
  if ((caption_command && !caption_channel) || (text_command && caption_channel)) {
    // Without this, characters that follow the other service's command would be written into the
    // chosen service's memory.
    active_ = false;
    return;
  }
  switch (b2) {
    case kResumeCaptionLoading:
      // Loads off screen: the displayed caption stays until kEndOfCaption replaces it.
      ClearMemory(non_displayed_);
      target_non_displayed_ = true;
      style_ = CaptionStyle::kPopOn;
      ResetCursor(kBottomRow);
      active_ = true;
      return;
    case kBackspace:
      if (!active_) return;
      if (column_ > 0) --column_;
      Target()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)].used = false;
      Redraw();
      return;
    case kDeleteToEndOfRow:
      if (!active_) return;
      for (int c = column_; c < kCaptionColumns; ++c) {
        Target()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)].used = false;
      }
      Redraw();
      return;
    case kFlashOn:
      if (!active_) return;
      attributes_.flash = true;
      PutSpaceCell();
      return;
    case kResumeDirectCaptioning:
      ClearMemory(displayed_);
      style_ = CaptionStyle::kPaintOn;
      target_non_displayed_ = false;
      ResetCursor(kBottomRow);
      active_ = true;
      Redraw();
      return;
    case kTextRestart:
      ClearMemory(displayed_);
      style_ = CaptionStyle::kText;
      depth_ = kTextDepth;
      target_non_displayed_ = false;
      ResetCursor(kTextStartRow);
      active_ = true;
      Redraw();
      return;
    case kResumeTextDisplay:
      // Resumes at the old cursor with memory, style and depth untouched, unlike kTextRestart,
      // which starts over.
      active_ = true;
      return;
    case kEraseDisplayed:
      // Works even while decoding is inactive, as do kEraseNonDisplayed and kEndOfCaption.
      ClearMemory(displayed_);
      Redraw();
      return;
    case kCarriageReturn:
      if (!active_ || (style_ != CaptionStyle::kText && style_ != CaptionStyle::kRollUp)) return;
      if (row_ < kBottomRow) {
        ++row_;
      } else {
        // The window is `depth` rows ending at the bottom row: its top row scrolls out.
        for (int r = kBottomRow - depth_ + 1; r < kBottomRow; ++r) {
          if (r >= 0) Target()[static_cast<std::size_t>(r)] = Target()[static_cast<std::size_t>(r + 1)];
        }
        row_ = kBottomRow;
      }
      column_ = 0;
      Target()[static_cast<std::size_t>(row_)].fill(CaptionCell{});
      attributes_ = kDefaultAttributes;
      return;
    case kEraseNonDisplayed:
      ClearMemory(non_displayed_);
      return;
    case kEndOfCaption:
      // A copy, not a swap: the hidden memory keeps its content until it is erased or loading
      // resumes.
      displayed_ = non_displayed_;
      target_non_displayed_ = false;
      ResetCursor(kBottomRow);
      Redraw();
      return;
    default:
      if (b2 >= kRollUp2 && b2 <= kRollUp4) {
        // 0x25, 0x26 and 0x27 give 2, 3 and 4 rows. The displayed memory is not cleared, so text
        // already there stays.
        depth_ = b2 - kRollUp2 + 2;
        style_ = CaptionStyle::kRollUp;
        target_non_displayed_ = false;
        ResetCursor(kBottomRow);
        active_ = true;
        Redraw();
      }
      return;
  }
}

void CCaptionDecoder::Paint(HDC hdc, const RECT& client) {
  std::lock_guard lock(mutex_);
  const int height = client.bottom - client.top;
  const int width = client.right - client.left;
  const int band = height / kBandsPerClient;
  // Too small a window leaves no usable font height.
  if (band < 2) return;
  SetBkMode(hdc, TRANSPARENT);
  for (int r = 0; r < kCaptionRows; ++r) {
    // Multiplying before dividing spreads the rounding: at height 480, row 14 starts at 423, not
    // at 15 x 28 = 420.
    const int y = client.top + (r + 1) * height / kBandsPerClient;
    const CaptionRow& row = displayed_[static_cast<std::size_t>(r)];
    int x = -1;
    for (int c = 0; c < kCaptionColumns;) {
      if (!row[static_cast<std::size_t>(c)].used) {
        ++c;
        continue;
      }
      // Only the first used cell of a row is placed by column. Later runs follow at the measured
      // text width, so unused cells between them add no space.
      if (x < 0) x = client.left + (c + 2) * width / kColumnsPerClient;
      const CaptionCell& first = row[static_cast<std::size_t>(c)];
      std::string text;
      while (c < kCaptionColumns && row[static_cast<std::size_t>(c)].used &&
             SameLook(row[static_cast<std::size_t>(c)], first)) {
        text.push_back(static_cast<char>(DrawnCharacter(row[static_cast<std::size_t>(c)].character)));
        ++c;
      }
      // Repaints the decoder did not ask for are not recorded. A pending one records every run
      // shown, including unchanged rows, and Paint leaves clearing the flag to ClearRedrawPending.
      if (redraw_pending_) WriteRun(text);
      HFONT font =
          CreateFont(band, 0, 0, 0, first.flash ? FW_BOLD : FW_NORMAL, first.italics, first.underline, 0, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");
      HGDIOBJ previous = SelectObject(hdc, font);
      const int length = static_cast<int>(text.size());
      // Four shifted copies in the background colour form an outline; the foreground copy has to
      // come last to lie on top.
      SetTextColor(hdc, kCaptionColours[first.background]);
      TextOut(hdc, x - kOutlineOffset, y, text.c_str(), length);
      TextOut(hdc, x + kOutlineOffset, y, text.c_str(), length);
      TextOut(hdc, x, y - kOutlineOffset, text.c_str(), length);
      TextOut(hdc, x, y + kOutlineOffset, text.c_str(), length);
      SetTextColor(hdc, kCaptionColours[first.foreground]);
      TextOut(hdc, x, y, text.c_str(), length);
      SIZE extent{};
      GetTextExtentPoint32(hdc, text.c_str(), length, &extent);
      x += extent.cx;
      // The font must be out of the device context before it is deleted.
      SelectObject(hdc, previous);
      DeleteObject(font);
    }
  }
}

void CCaptionDecoder::WriteRun(const std::string& text) {
  if (sink_) sink_(text);
  NotifyCaptionText(text);
  if (!file_enable_) return;
  // Opened on the first run, so enabling output without captions creates no file. "wb" empties an
  // existing file each time it is reopened; a failed open is tried again at the next run.
  if (file_ == nullptr) file_ = std::fopen(zun::win::HostPath(file_name_).c_str(), "wb");
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fwrite("\r\n", 1, 2, file_);
  std::fflush(file_);
}

void CCaptionDecoder::CloseFile() {
  if (file_ != nullptr) std::fclose(file_);
  // Reset so that a second close does nothing and the next run reopens the file.
  file_ = nullptr;
}

void CCaptionDecoder::SetOutputFile(const char* windows_path, bool enable) {
  std::lock_guard lock(mutex_);
  // A null name keeps the current one and changes only the flag. Any name, even the same, closes
  // the file, so the next recorded run starts it afresh.
  if (windows_path != nullptr) {
    CloseFile();
    file_name_ = std::string(windows_path).substr(0, 259);
  }
  file_enable_ = enable;
  if (!enable) CloseFile();
}

bool CCaptionDecoder::OutputEnabled() const {
  std::lock_guard lock(mutex_);
  return file_enable_;
}

void CCaptionDecoder::ClearRedrawPending() {
  std::lock_guard lock(mutex_);
  redraw_pending_ = false;
}

bool CCaptionDecoder::RedrawPending() const {
  std::lock_guard lock(mutex_);
  return redraw_pending_;
}

// Returns a copy made under the lock, so the caller can read it while decoding goes on.
CaptionMemory CCaptionDecoder::Displayed() const {
  std::lock_guard lock(mutex_);
  return displayed_;
}

CaptionMemory CCaptionDecoder::NonDisplayed() const {
  std::lock_guard lock(mutex_);
  return non_displayed_;
}

int CCaptionDecoder::Row() const {
  std::lock_guard lock(mutex_);
  return row_;
}

int CCaptionDecoder::Column() const {
  std::lock_guard lock(mutex_);
  return column_;
}

bool CCaptionDecoder::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace zun::renderer
