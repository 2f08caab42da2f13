/*
 * Tests the binary layout of the media format blocks, the readers that pick fields out of them,
 * and the copying and matching of CMediaType. DemuxVideoType builds the MPEG-2 video type that
 * most tests share; they read it at fixed byte offsets, shorten it or change a length to see that
 * readers refuse it, or copy it. The offsets and sizes are the contract here: a change of packing
 * or field order breaks them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media/format.h"
#include "media/media_type.h"

namespace {

// Every format block keeps its Windows size (checked where the records are declared too).
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(sizeof(MPEG1VIDEOINFO) == 104);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
// 18 holds only with packing, as normal alignment would pad the record to 20. MPEG1WAVEFORMAT adds
// 22 bytes to it, which gives 40.
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);

// The demultiplexer's "Video" format: a 218-byte MPEG2VIDEOINFO with an 86-byte header.
CMediaType DemuxVideoType() {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  type.SetFormatType(FORMAT_MPEG2Video);
  // The sequence header starts at offset 132, inside the record's 136 bytes, so the block takes
  // 132 + 86 = 218 and not 136 + 86.
  BYTE* block = type.ReallocFormatBuffer(static_cast<ULONG>(SizeOfMpeg2VideoInfo(86)));
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  info->hdr.rcSource.right = 720;
  info->hdr.rcSource.bottom = 576;
  info->hdr.AvgTimePerFrame = 333667;
  info->hdr.dwPictAspectRatioX = 4;
  info->hdr.dwPictAspectRatioY = 3;
  info->hdr.bmiHeader.biSize = 40;
  info->hdr.bmiHeader.biWidth = 720;
  info->hdr.bmiHeader.biHeight = 576;
  info->dwProfile = AM_MPEG2Profile_Main;
  info->dwLevel = AM_MPEG2Level_Main;
  info->cbSequenceHeader = 86;
  const BYTE start[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x24};
  std::memcpy(reinterpret_cast<BYTE*>(info->dwSequenceHeader), start, sizeof start);
  return type;
}

// Reads at literal offsets, not through the struct, so a shifted field cannot hide. The bitmap
// header starts at 72 with biWidth 4 bytes in, and the MPEG-2 fields follow the 112-byte
// VIDEOINFOHEADER2.
TEST(FormatBlocks, WindowsOffsetsOfTheMpegVideoRecords) {
  const CMediaType type = DemuxVideoType();
  ASSERT_EQ(type.FormatLength(), 218u);
  const BYTE* block = type.Format();
  // Fields land where a Windows filter reads them.
  LONG width = 0;
  std::memcpy(&width, block + 72 + 4, 4);
  EXPECT_EQ(width, 720);
  DWORD aspect_x = 0;
  std::memcpy(&aspect_x, block + 56, 4);
  EXPECT_EQ(aspect_x, 4u);
  DWORD sequence_length = 0;
  std::memcpy(&sequence_length, block + 116, 4);
  EXPECT_EQ(sequence_length, 86u);
  EXPECT_EQ(block[132 + 3], 0xB3);
}

TEST(FormatBlocks, ReadersCheckTheBlockLength) {
  CMediaType type = DemuxVideoType();
  ASSERT_NE(zun::media::BitmapHeader(type), nullptr);
  EXPECT_EQ(zun::media::BitmapHeader(type)->biHeight, 576);
  EXPECT_EQ(zun::media::AverageTimePerFrame(type), 333667);
  ULONG length = 0;
  const BYTE* sequence = zun::media::SequenceHeader(type, &length);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(length, 86u);
  EXPECT_EQ(sequence[3], 0xB3);
  EXPECT_EQ(zun::media::WaveFormat(type), nullptr);

  // A header claiming more sequence bytes than the block holds is not handed out.
  reinterpret_cast<MPEG2VIDEOINFO*>(type.Format())->cbSequenceHeader = 87;
  EXPECT_EQ(zun::media::SequenceHeader(type, &length), nullptr);
  EXPECT_EQ(length, 0u);
  // A block too short for its header gives no picture header.
  type.ReallocFormatBuffer(100);
  EXPECT_EQ(zun::media::BitmapHeader(type), nullptr);
  // The same 100 bytes are enough once the type says FORMAT_VideoInfo, whose record takes 88; the
  // length needed depends on the format type.
  type.SetFormatType(FORMAT_VideoInfo);
  EXPECT_NE(zun::media::BitmapHeader(type), nullptr);
}

TEST(FormatBlocks, WaveFormatsArePacked) {
  MPEG1WAVEFORMAT wave{};
  wave.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wave.wfx.nChannels = 2;
  wave.wfx.nSamplesPerSec = 48000;
  // The bytes that follow the 18 of WAVEFORMATEX: 40 - 18 = 22.
  wave.wfx.cbSize = 22;
  wave.fwHeadLayer = ACM_MPEG_LAYER2;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload);
  type.SetFormatType(FORMAT_WaveFormatEx);
  ASSERT_TRUE(type.SetFormat(&wave, sizeof wave));
  const BYTE* block = type.Format();
  EXPECT_EQ(block[0], 0x50);
  EXPECT_EQ(block[16], 22);  // cbSize right after the 16 bytes before it
  EXPECT_EQ(block[18], ACM_MPEG_LAYER2);
  ASSERT_NE(zun::media::WaveFormat(type), nullptr);
  EXPECT_EQ(zun::media::WaveFormat(type)->nSamplesPerSec, 48000u);
}

// A copy owns its format block, so changing a byte in it leaves the original alone, and equality
// covers the block's contents as well as the GUIDs.
TEST(MediaType, CopiesComparesAndMatchesPartially) {
  const CMediaType full = DemuxVideoType();
  CMediaType copy = full;
  EXPECT_TRUE(copy == full);
  EXPECT_NE(copy.Format(), full.Format());  // its own block
  copy.Format()[200] ^= 1;
  EXPECT_FALSE(copy == full);

  struct Case {
    GUID major;
    GUID sub;
    bool matches;
  };
  const Case cases[] = {
      {GUID_NULL, GUID_NULL, true},
      {MEDIATYPE_Video, GUID_NULL, true},
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, true},
      {MEDIATYPE_Audio, GUID_NULL, false},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, false},
  };
  for (const Case& c : cases) {
    CMediaType partial(c.major, c.sub);
    // GUID_NULL matches anything, so with the format type open the result depends on the major
    // type and subtype alone.
    partial.SetFormatType(GUID_NULL);
    EXPECT_EQ(full.MatchesPartial(partial), c.matches);
  }
  // The caller owns this copy and frees it with DeleteMediaType; the CMediaType built from it for
  // the comparison does not take it over.
  AM_MEDIA_TYPE* handed = full.ToTaskMemory();
  ASSERT_NE(handed, nullptr);
  EXPECT_TRUE(CMediaType(*handed) == full);
  DeleteMediaType(handed);
}

}  // namespace
