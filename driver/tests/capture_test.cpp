// The capture path end to end in the test process: the driver's RISC programs run by the
// simulated chip into buffers on physical pages in every layout, completions with their
// headers, frame decimation, drops, state changes, cancel and requeue, and power.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "capture_engine.h"
#include "capture_fixture.h"
#include "decoder_scaler.h"
#include "kernel/fault.h"
#include "register_map.h"
#include "risc_program.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::driver::testing {
namespace {

using zun::kernel::PageLayout;

enum class Kind { kSingle, kInterleaved, kAlternating };

struct LayoutCase {
  Subtype subtype;
  Kind kind;
  PageLayout layout;
};

std::string Name(const ::testing::TestParamInfo<LayoutCase>& info) {
  static const char* const kSubtypes[] = {"Rgb555", "Rgb24", "Yuy2", "I420", "Yvu9"};
  static const char* const kKinds[] = {"Single", "Interleaved", "Alternating"};
  static const char* const kLayouts[] = {"Contiguous", "Reversed", "Scattered"};
  return std::string(kSubtypes[static_cast<int>(info.param.subtype)]) + kKinds[static_cast<int>(info.param.kind)] +
         kLayouts[static_cast<int>(info.param.layout)];
}

class CaptureLayoutTest : public CaptureTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every buffer the driver completes holds exactly the field or frame of the simulated
// source that its counter names, whatever the physical pages look like.
TEST_P(CaptureLayoutTest, CapturedBufferEqualsTheSourceLayout) {
  const LayoutCase& c = GetParam();
  const bool planar = c.subtype == Subtype::kI420 || c.subtype == Subtype::kYvu9;
  // Planar and alternating formats are the preview stream's (with BobMode 1).
  const bool preview = planar || c.kind == Kind::kAlternating;
  if (preview) SetDword("BobMode", 1);
  StartCard();
  PictureLayout shape{c.subtype, c.kind == Kind::kSingle ? 320 : 640, c.kind == Kind::kSingle ? 240 : 480,
                      c.kind == Kind::kAlternating};
  HW_STREAM_OBJECT* stream = Open(preview ? kPreviewStream : kCaptureStream, VideoFormat(shape));
  ASSERT_NE(stream, nullptr);
  Run(stream);
  const ULONG size = ImageSize(shape) / (shape.alternating ? 2 : 1);
  for (int i = 0; i < 4; ++i) Submit(stream, NewBuffer(size, c.layout));
  Fields(8);
  const auto done = Successes();
  ASSERT_GE(done.size(), 2u);
  for (const auto& completion : done) {
    EXPECT_EQ(completion.data_used, size);
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, completion.buffer->data(), &frame));
    const auto flags = completion.buffer->Info<ULONG>(ks_frame_info::kFrameFlags) & 3;
    const int field = c.kind == Kind::kInterleaved   ? 0
                      : c.kind == Kind::kAlternating ? static_cast<int>(flags)
                                                     : (preview ? 2 : 1);
    const auto expected = ReferenceLayout(shape, frame, field);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), completion.buffer->data())) << "frame " << frame;
  }
  EXPECT_TRUE(chip_.DmaFaults().empty());
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

std::vector<LayoutCase> LayoutCases() {
  std::vector<LayoutCase> cases;
  for (PageLayout layout : {PageLayout::kContiguous, PageLayout::kReversed, PageLayout::kScattered}) {
    for (Subtype subtype : {Subtype::kRgb555, Subtype::kRgb24, Subtype::kYuy2, Subtype::kI420, Subtype::kYvu9}) {
      cases.push_back({subtype, Kind::kSingle, layout});
      cases.push_back({subtype, Kind::kInterleaved, layout});
    }
    cases.push_back({Subtype::kYuy2, Kind::kAlternating, layout});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CaptureLayoutTest, ::testing::ValuesIn(LayoutCases()), Name);

// ffmpeg, reading each colour format's capture as raw video, sees the same picture: its
// luma carries the frame counter and stays within the format's rounding of the source's.
TEST_F(CaptureTest, FfmpegReadsEveryFormatIntoTheSamePicture) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  SetDword("BobMode", 1);  // the planar formats are the preview stream's
  StartCard();
  struct Format {
    Subtype subtype;
    const char* pixel_format;
    int tolerance;  // RGB carries the luma through its colour quantisation
  };
  for (const Format f : {Format{Subtype::kYuy2, "yuyv422", 0}, Format{Subtype::kI420, "yuv420p", 0},
                         Format{Subtype::kYvu9, "yuv410p", 0}, Format{Subtype::kRgb24, "bgr24", 2},
                         Format{Subtype::kRgb555, "rgb555le", 6}}) {
    SCOPED_TRACE(f.pixel_format);
    const PictureLayout shape{f.subtype, 320, 240};
    HW_STREAM_OBJECT* stream = Open(kPreviewStream, VideoFormat(shape));
    ASSERT_NE(stream, nullptr);
    Run(stream);
    completions_.clear();
    CaptureBuffer* buffer = NewBuffer(ImageSize(shape), zun::kernel::PageLayout::kScattered);
    Submit(stream, buffer);
    Fields(4);
    ASSERT_EQ(Successes().size(), 1u);
    Close(stream);
    const auto raw = zun::testing::ScratchDir() / "capture.raw";
    const auto gray = zun::testing::ScratchDir() / "capture.yuv";
    {
      std::ofstream out(raw, std::ios::binary);
      out.write(reinterpret_cast<const char*>(buffer->data()), ImageSize(shape));
    }
    // RGB bitmaps are bottom-up; ffmpeg reads rows top-down.
    const bool bottom_up = f.subtype == Subtype::kRgb24 || f.subtype == Subtype::kRgb555;
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt ") + f.pixel_format +
                                " -s 320x240 -i '" + raw.string() + "' " + (bottom_up ? "-vf vflip " : "") +
                                "-f rawvideo -pix_fmt yuv444p '" + gray.string() + "'";
    ASSERT_EQ(zun::testing::RunCommandStatus(command).status, 0) << command;
    std::ifstream in(gray, std::ios::binary);
    std::vector<UCHAR> luma((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(luma.size(), 3u * 320 * 240);
    luma.resize(320 * 240);  // the Y plane
    std::uint32_t frame = 0;
    ASSERT_TRUE(zun::sim::VideoSource::DecodeFrameCounter([&](int x) { return luma[static_cast<std::size_t>(x)]; }, 320,
                                                          &frame));
    int worst = 0;
    for (int line = 0; line < 240; ++line) {
      for (int x = 0; x < 320; ++x) {
        const int expected = zun::sim::VideoSource::Pixel(zun::sim::VideoInput::kComposite, frame, 2, line, x, 320).y;
        worst = std::max(worst, std::abs(expected - luma[static_cast<std::size_t>(line * 320 + x)]));
      }
    }
    EXPECT_LE(worst, f.tolerance);
  }
  EXPECT_TRUE(chip_.DmaFaults().empty());
}

// The frames kept at a rate: the slot finishing frame k is reloaded for frame k + 1 only
// when the mask keeps position k; frame 0 is captured into the buffer loaded at start.
std::vector<std::uint32_t> KeptFrames(ULONG mask, int frames, int per_second) {
  std::vector<std::uint32_t> kept{0};
  for (int k = 0; k + 1 < frames; ++k) {
    if ((mask >> (31 - k % per_second) & 1) != 0) kept.push_back(static_cast<std::uint32_t>(k + 1));
  }
  return kept;
}

TEST_F(CaptureTest, FifteenFramesASecondKeepWhatTheMaskSays) {
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240, false, 666667};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(adapter().capture->decimation().mask, 0xAAAAAAA8u);
  ASSERT_EQ(SetState(stream, KSSTATE_PAUSE), STATUS_SUCCESS);
  for (int i = 0; i < 40; ++i) Submit(stream, NewBuffer(ImageSize(shape)));
  ASSERT_EQ(SetState(stream, KSSTATE_RUN), STATUS_SUCCESS);
  Fields(120);  // two seconds of NTSC
  std::vector<std::uint32_t> frames;
  for (const auto& completion : Successes()) {
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, completion.buffer->data(), &frame));
    frames.push_back(frame);
    EXPECT_EQ(completion.options & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);
  }
  // Frame 60 begins with the last field and has not finished.
  EXPECT_EQ(frames, KeptFrames(0xAAAAAAA8u, 60, 30));
  EXPECT_EQ(adapter().capture->decimation().mask, 0xAAAAAAA8u);
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_TRUE(chip_.DmaFaults().empty());
}

TEST_F(CaptureTest, FramesWithoutBuffersAreCountedAsDropped) {
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  Run(stream);
  Fields(6);  // three frames of the capture field, no buffer
  CaptureBuffer* buffer = NewBuffer(ImageSize(shape));
  Submit(stream, buffer);
  Fields(4);
  const auto done = Successes();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(buffer->Info<LONGLONG>(ks_frame_info::kDropCount), 3);
  EXPECT_EQ(buffer->Info<LONGLONG>(ks_frame_info::kPictureNumber), 4);
  EXPECT_NE(done[0].options & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);
  EXPECT_EQ(buffer->Info<ULONG>(ks_frame_info::kFrameFlags) & 3, KS_VIDEO_FLAG_FIELD1);
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

TEST(DecimationMask, RatesAndLimits) {
  struct Case {
    LONGLONG period;
    ULONG standard;
    ULONG mask;
  };
  for (const Case& c :
       {Case{666667, 1, 0xAAAAAAA8}, Case{200000, 0x10, 0xFFFFFF80}, Case{20'000'000, 1, 0x80000000},
        Case{333667, 1, 0xFFFFFFFC}, Case{0, 1, 0xFFFFFFFC}, Case{-5, 0x10, 0xFFFFFF80}, Case{0, 0x200, 0xFFFFFFFC}}) {
    EXPECT_EQ(DecimationMask(c.period, c.standard), c.mask) << c.period;
  }
}

// The masks are kept bit for bit as the driver defines them; these entries keep one frame
// more or fewer than their rate over the positions of a second.
TEST(DecimationMask, EntriesThatKeepAnotherNumberOfFrames) {
  std::vector<int> off60, off50;
  for (int rate = 1; rate <= 30; ++rate) {
    const ULONG mask = DecimationMask(10'000'000 / rate, 1);
    if (std::popcount(mask >> 2) != rate) off60.push_back(rate);
  }
  for (int rate = 1; rate <= 25; ++rate) {
    const ULONG mask = DecimationMask(10'000'000 / rate, 0x10);
    if (std::popcount(mask >> 7) != rate) off50.push_back(rate);
  }
  EXPECT_EQ(off60, std::vector<int>({14}));
  EXPECT_EQ(off50, std::vector<int>({9, 11, 13, 16, 17, 19, 22, 23, 24}));
}

// RISCS: the head's jump resets it to 0 and every interrupting jump counts it up, so the
// first DPC after a start finishes exactly one slot.
TEST_F(CaptureTest, RiscStatusCountsInterruptingJumps) {
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  Run(stream);
  auto riscs = [&] { return chip_.Peek(reg::INT_STAT) >> 28; };
  EXPECT_EQ(riscs(), 0u);
  chip_.ConnectInterrupt(nullptr);  // leave the counter to be read
  Fields(2);
  EXPECT_EQ(riscs(), 1u);
  Fields(2);
  EXPECT_EQ(riscs(), 2u);
  chip_.ConnectInterrupt([this] { return host_->ServiceInterrupt(); });
  chip_.DeliverInterrupt();
  EXPECT_EQ(adapter().capture->ring_length(), 1);
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(CaptureTest, StopRequeuesInOrderAndEveryRequestCompletesOnce) {
  zun::kernel::ScopedFaultRecorder faults;
  StartCard();
  PictureLayout shape{Subtype::kRgb24, 640, 480};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  Run(stream);
  std::vector<CaptureBuffer*> buffers;
  for (int i = 0; i < 5; ++i) {
    buffers.push_back(NewBuffer(ImageSize(shape)));
    Submit(stream, buffers.back());
  }
  Fields(3);  // the first frame is half captured
  ASSERT_EQ(SetState(stream, KSSTATE_PAUSE), STATUS_SUCCESS);
  EXPECT_EQ(adapter().data_counts[kCaptureStream], 5u);
  ASSERT_EQ(SetState(stream, KSSTATE_RUN), STATUS_SUCCESS);
  Fields(6);
  const auto done = Successes();
  ASSERT_GE(done.size(), 2u);
  for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].buffer, buffers[i]);
  // A request still queued is cancelled through the class; STOP cancels the rest.
  ASSERT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(Completions().size(), 5u);
  for (const auto& completion : Completions()) {
    if (completion.status != STATUS_SUCCESS) {
      EXPECT_EQ(completion.status, STATUS_CANCELLED);
      EXPECT_EQ(completion.data_used, 0u);
    }
  }
  EXPECT_TRUE(faults.Faults().empty());
}

// A request completes with the bytes of the format it was queued with: its program
// writes that format, whatever the stream's format is by the time it completes.
TEST_F(CaptureTest, ARequestQueuedBeforeAFormatChangeReportsItsOwnFormatsBytes) {
  StartCard();
  const PictureLayout small{Subtype::kYuy2, 320, 240};
  const PictureLayout large{Subtype::kYuy2, 640, 480};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(small));
  ASSERT_EQ(SetState(stream, KSSTATE_PAUSE), STATUS_SUCCESS);
  std::vector<CaptureBuffer*> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(NewBuffer(ImageSize(small)));
    Submit(stream, queued.back());
  }
  auto format = VideoFormat(large);
  ASSERT_EQ(host_->SendStreamRequest(*stream, SRB_SET_DATA_FORMAT, format.data(), false).status, STATUS_SUCCESS);
  CaptureBuffer* after = NewBuffer(ImageSize(large));
  Submit(stream, after);
  ASSERT_EQ(SetState(stream, KSSTATE_RUN), STATUS_SUCCESS);
  Fields(12);
  ASSERT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
  const auto done = Successes();
  ASSERT_EQ(done.size(), 3u);
  for (const Completion& completion : done) {
    EXPECT_LE(completion.data_used, completion.buffer->size());
    EXPECT_EQ(completion.data_used, completion.buffer == after ? ImageSize(large) : ImageSize(small));
  }
}

// A slot closes the program loaded into it with a jump right after the program's last
// word: a program is made only when it leaves room for that jump in its area.
TEST_F(CaptureTest, AProgramLeavesRoomInItsSlotForTheClosingJump) {
  StartCard();
  const PictureLayout shape{Subtype::kYuy2, 320, 240};
  CaptureBuffer* buffer = NewBuffer(ImageSize(shape), PageLayout::kScattered);
  const ULONG pages = (ImageSize(shape) + zun::kernel::kPageSize - 1) / zun::kernel::kPageSize;
  PoolPtr<PageList> runs = PageList::Build(&adapter(), nullptr, buffer->data(), pages);
  ASSERT_TRUE(runs);
  ProgramShape program_shape;
  program_shape.width = program_shape.pixel_width = shape.width;
  program_shape.height = shape.height / 2;
  program_shape.stride = static_cast<ULONG>(shape.width) * 2;
  program_shape.bit_count = 16;
  program_shape.compression = FourCc("YUY2");
  PoolPtr<RiscProgram> program;
  ASSERT_EQ(RiscProgram::Build(*runs, program_shape, kVideoProgramBytes, &program), RiscProgram::Result::kBuilt);
  const ULONG size = program->length(0);
  struct Case {
    ULONG capacity;
    RiscProgram::Result result;
  };
  for (const Case& c : {Case{size, RiscProgram::Result::kTooLarge}, Case{size + 4, RiscProgram::Result::kTooLarge},
                        Case{size + kClosingJumpBytes, RiscProgram::Result::kBuilt}}) {
    EXPECT_EQ(RiscProgram::Build(*runs, program_shape, c.capacity, &program), c.result) << "area " << c.capacity;
  }
}

TEST_F(CaptureTest, CancelTakesAQueuedRequestAndReadsInStopAreCancelled) {
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  CaptureBuffer* stopped = NewBuffer(ImageSize(shape));
  Submit(stream, stopped);
  ASSERT_EQ(Completions().size(), 1u);
  EXPECT_EQ(Completions()[0].status, STATUS_CANCELLED);
  ASSERT_EQ(SetState(stream, KSSTATE_PAUSE), STATUS_SUCCESS);
  PHW_STREAM_REQUEST_BLOCK queued = Submit(stream, NewBuffer(ImageSize(shape)));
  EXPECT_TRUE(host_->CancelData(queued));
  ASSERT_EQ(Completions().size(), 2u);
  EXPECT_EQ(Completions()[1].status, STATUS_CANCELLED);
  // A buffer smaller than the picture is refused at once.
  CaptureBuffer* small = NewBuffer(ImageSize(shape) - 4);
  Submit(stream, small);
  EXPECT_EQ(Completions().back().status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(CaptureTest, VbiSamplesCarryTheCaptionOfTheirFrame) {
  StartCard();
  HW_STREAM_OBJECT* stream = Open(kVbiStream, VbiFormat(true));
  ASSERT_NE(stream, nullptr);
  Run(stream);
  for (int i = 0; i < 4; ++i) Submit(stream, NewBuffer(19200));
  Fields(6);
  const auto done = Successes();
  ASSERT_GE(done.size(), 3u);
  bool header_seen = false;
  for (const auto& completion : done) {
    const ULONG flags = completion.buffer->Info<ULONG>(ks_frame_info::kFrameFlags);
    header_seen = header_seen || (flags & KS_VBI_FLAG_VBIINFOHEADER_CHANGE) != 0;
    if ((flags & 3) != 1) continue;
    std::uint8_t first = 0, second = 0;
    ASSERT_TRUE(zun::sim::VideoSource::DecodeCaption(completion.buffer->data() + 11 * 1600, 1600, &first, &second));
    EXPECT_EQ(completion.buffer->Info<ULONG>(ks_frame_info::kSamplingFrequency), kVbiSamplingNtsc);
  }
  EXPECT_TRUE(header_seen);
  EXPECT_TRUE(chip_.DmaFaults().empty());
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

// The analog video input stream takes the tuner's change records: the next VBI frame
// carries the record with the tuner-change and header-change flags, the one after neither.
TEST_F(CaptureTest, ATunerChangeOnTheAnalogInputReachesTheNextVbiFrame) {
  StartCard();
  HW_STREAM_OBJECT* vbi = Open(kVbiStream, VbiFormat(true));
  ASSERT_NE(vbi, nullptr);
  KS_DATARANGE_ANALOGVIDEO analog{};
  analog.DataRange.FormatSize = sizeof(analog);
  analog.DataRange.MajorFormat = kMajorAnalogVideo;
  analog.DataRange.SubFormat = kSubtypeAnalogNtscM;
  analog.DataRange.Specifier = kSpecifierAnalogVideo;
  std::vector<UCHAR> analog_format(sizeof(analog));
  std::memcpy(analog_format.data(), &analog, sizeof(analog));
  HW_STREAM_OBJECT* input = Open(kAnalogVideoInStream, analog_format);
  ASSERT_NE(input, nullptr);
  // Fields until `count` VBI samples are complete (each field fills one).
  auto complete = [&](std::size_t count) {
    for (int field = 0; field < 4 && Successes().size() < count; ++field) Fields(1);
  };
  Run(vbi);
  for (int i = 0; i < 2; ++i) Submit(vbi, NewBuffer(19200));
  complete(2);  // the first sample after the start carries the header change
  ASSERT_EQ(Successes().size(), 2u);

  // {flags, channel, country, standard}
  const ULONG change[4] = {0x1, 27, 49, 0x10};
  alignas(8) UCHAR header_bytes[sizeof(KSSTREAM_HEADER)] = {};
  auto* header = reinterpret_cast<KSSTREAM_HEADER*>(header_bytes);
  header->Size = sizeof(KSSTREAM_HEADER);
  header->FrameExtent = sizeof(change);
  header->DataUsed = sizeof(change);
  header->Data = const_cast<ULONG*>(change);
  NTSTATUS written = STATUS_PENDING, read = STATUS_PENDING;
  host_->SubmitData(*input, SRB_WRITE_DATA, header, [&](HW_STREAM_REQUEST_BLOCK& srb) { written = srb.Status; });
  host_->SubmitData(*input, SRB_READ_DATA, header, [&](HW_STREAM_REQUEST_BLOCK& srb) { read = srb.Status; });
  EXPECT_EQ(written, STATUS_SUCCESS);
  EXPECT_EQ(read, STATUS_NOT_IMPLEMENTED);

  for (int i = 0; i < 2; ++i) Submit(vbi, NewBuffer(19200));
  complete(4);
  const auto done = Successes();
  ASSERT_EQ(done.size(), 4u);
  constexpr ULONG kChanged = KS_VBI_FLAG_TVTUNER_CHANGE | KS_VBI_FLAG_VBIINFOHEADER_CHANGE;
  EXPECT_EQ(done[2].buffer->Info<ULONG>(ks_frame_info::kFrameFlags) & kChanged, kChanged);
  EXPECT_EQ(std::memcmp(done[2].buffer->frame_info() + ks_frame_info::kTvTunerChangeInfo, change, sizeof(change)), 0);
  EXPECT_EQ(done[2].buffer->Info<ULONG>(ks_frame_info::kVbiInfoHeader), 10u);  // the start line
  EXPECT_EQ(done[3].buffer->Info<ULONG>(ks_frame_info::kFrameFlags) & kChanged, 0u);
  EXPECT_EQ(SetState(vbi, KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(CaptureTest, PowerDownWithCaptureRunningIsQuietAndCaptureResumes) {
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  Run(stream);
  for (int i = 0; i < 8; ++i) Submit(stream, NewBuffer(ImageSize(shape)));
  Fields(4);
  const std::size_t before = Successes().size();
  ASSERT_GE(before, 1u);
  const ULONG pll = chip_.Peek(reg::PLL_F_HI);
  ASSERT_EQ(host_->ChangePowerState(PowerDeviceD3).status, STATUS_SUCCESS);
  Fields(10);
  EXPECT_FALSE(chip_.StormDetected());
  EXPECT_EQ(Successes().size(), before);
  EXPECT_EQ(host_->ChangePowerState(PowerDeviceD2).status, STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(adapter().device_power_state, static_cast<ULONG>(PowerDeviceD3));
  ASSERT_EQ(host_->ChangePowerState(PowerDeviceD0).status, STATUS_SUCCESS);
  EXPECT_EQ(chip_.Peek(reg::PLL_F_HI), pll);
  EXPECT_EQ(chip_.Peek(reg::INT_MASK), kInterruptMaskCapture);
  Fields(6);
  EXPECT_GT(Successes().size(), before);
  EXPECT_FALSE(chip_.StormDetected());
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
}

// Start and stop against the field clock and its DPCs on another thread: no request is
// completed twice, none is lost, no pool block is left.
TEST_F(CaptureTest, StartAndStopAgainstTheFieldClock) {
  zun::kernel::ScopedFaultRecorder faults;
  StartCard();
  PictureLayout shape{Subtype::kYuy2, 320, 240};
  HW_STREAM_OBJECT* stream = Open(kCaptureStream, VideoFormat(shape));
  Run(stream);
  for (int i = 0; i < 12; ++i) Submit(stream, NewBuffer(ImageSize(shape)));
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    while (!stop.load()) chip_.AdvanceField();
  });
  for (int round = 0; round < 30; ++round) {
    SetState(stream, KSSTATE_PAUSE);
    SetState(stream, KSSTATE_RUN);
  }
  stop = true;
  clock.join();
  EXPECT_EQ(SetState(stream, KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(Completions().size(), 12u);
  EXPECT_TRUE(faults.Faults().empty());
  EXPECT_TRUE(chip_.DmaFaults().empty());
}

}  // namespace
}  // namespace zun::driver::testing
