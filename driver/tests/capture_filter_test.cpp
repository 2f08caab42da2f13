// The analog capture filter and crossbar over the driver in this process: the pins and
// their formats, frames from the driver through the filter's pins into a graph, and the
// analog controls reaching the chip's registers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "com/ptr.h"
#include "kernel/ks_video.h"
#include "ks/analog_capture.h"
#include "ks/kernel_capture_device.h"
#include "ks/kernel_channel.h"
#include "media/capture_interfaces.h"
#include "media/graph.h"
#include "media/media_type.h"
#include "media/null_sinks.h"
#include "media/sample2.h"
#include "media/smart_tee.h"
#include "sim/chip/video_source.h"

namespace zun::driver::testing {
namespace {

using zun::com::ComPtr;

constexpr unsigned kReaderWaitMs = 10'000;

ComPtr<IPin> Pin(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  if (info.pFilter != nullptr) info.pFilter->Release();
  return info.achName;
}

class CaptureFilterTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    Configure();
    ASSERT_NO_FATAL_FAILURE(StartCard());
    device_ = std::make_shared<zun::ks::KernelCaptureDevice>(*host_);
    auto channel = std::make_shared<zun::ks::KernelDeviceChannel>(*host_);
    capture_ = zun::com::Adopt(zun::ks::CreateAnalogCaptureFilter(channel, device_));
    ASSERT_EQ(capture_.As(&filter_), S_OK);
  }
  void TearDown() override {
    graph_.Reset();
    recorders_.clear();
    filter_.Reset();
    capture_.Reset();
    device_.reset();
    CaptureTest::TearDown();
  }

  struct Sample {
    std::vector<BYTE> bytes;
    LONGLONG picture;
    bool discontinuity;
    bool timed;
    DWORD field;  // the sample's field flags (AM_VIDEO_FLAG_FIELD1 or 2), 0 without
  };
  // A sink in the graph that records every sample it renders.
  struct Recorder {
    ComPtr<IBaseFilter> filter;
    CNullSink* sink = nullptr;
    std::mutex mutex;
    std::vector<Sample> samples;
    std::vector<Sample> Samples() {
      std::lock_guard lock(mutex);
      return samples;
    }
  };
  Recorder& AddRecorder(const GUID& major, const wchar_t* name) {
    if (!graph_) {
      EXPECT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    }
    auto& recorder = *recorders_.emplace_back(std::make_unique<Recorder>());
    recorder.sink = new CNullSink(CLSID_NullVideoSink, name, major, nullptr);
    recorder.filter = ComPtr<IBaseFilter>(recorder.sink);
    EXPECT_EQ(graph_->AddFilter(recorder.filter.Get(), name), S_OK);
    recorder.sink->SetSampleHook([&recorder](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      LONGLONG picture = 0, next = 0;
      sample->GetMediaTime(&picture, &next);
      REFERENCE_TIME start = 0, stop = 0;
      const bool timed = sample->GetTime(&start, &stop) == S_OK;
      AM_SAMPLE2_PROPERTIES properties{};
      ComPtr<IMediaSample2> sample2;
      if (sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()) == S_OK) {
        sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
      }
      std::lock_guard lock(recorder.mutex);
      recorder.samples.push_back({std::vector<BYTE>(data, data + sample->GetActualDataLength()), picture,
                                  sample->IsDiscontinuity() == S_OK, timed,
                                  properties.dwTypeSpecificFlags & AM_VIDEO_FLAG_FIELD_MASK});
    });
    return recorder;
  }
  // A graph with the filter's `pin` connected to a sink that records every sample.
  Recorder& Connect(const wchar_t* pin, const GUID& major) {
    Recorder& recorder = AddRecorder(major, L"Sink");
    EXPECT_EQ(graph_->AddFilter(filter_.Get(), L"Capture"), S_OK);
    EXPECT_EQ(graph_->ConnectDirect(Pin(filter_.Get(), pin).Get(), Pin(recorder.filter.Get(), L"In").Get(), nullptr),
              S_OK);
    return recorder;
  }
  // Settings of the card before it starts.
  virtual void Configure() {}

  // The capture pin's format: YUY2 at the shape's size and frame period.
  void SetYuy2CaptureFormat(const PictureLayout& shape) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(Pin(filter_.Get(), L"Capture")->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    type->subtype = MEDIASUBTYPE_YUY2;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->AvgTimePerFrame = shape.frame_period;
    info->bmiHeader.biWidth = shape.width;
    info->bmiHeader.biHeight = shape.height;
    info->bmiHeader.biBitCount = 16;
    info->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    info->bmiHeader.biSizeImage = ImageSize(shape);
    type->lSampleSize = ImageSize(shape);
    EXPECT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);
  }
  ComPtr<IMediaControl> Control() {
    ComPtr<IMediaControl> control;
    EXPECT_EQ(graph_->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    return control;
  }
  // Fields in lockstep with the filter: each waits until the pins have taken every frame.
  void LockstepFields(int fields) {
    for (int i = 0; i < fields; ++i) {
      ASSERT_TRUE(device_->WaitForReaders(kReaderWaitMs));
      chip_.AdvanceField();
    }
    ASSERT_TRUE(device_->WaitForReaders(kReaderWaitMs));
  }
  void RunFields(int fields) {
    ComPtr<IMediaControl> control = Control();
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_NO_FATAL_FAILURE(LockstepFields(fields));
    ASSERT_EQ(control->Stop(), S_OK);
  }

  std::shared_ptr<zun::ks::KernelCaptureDevice> device_;
  ComPtr<IUnknown> capture_;
  ComPtr<IBaseFilter> filter_;
  ComPtr<IGraphBuilder> graph_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
};

TEST_F(CaptureFilterTest, PinsComeCaptureFirstWithTheDriversFormats) {
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter_->EnumPins(pins.Put()), S_OK);
  std::vector<std::wstring> names;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) names.push_back(PinName(pin));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Capture", L"Preview", L"VBI", L"Analog Video In"}));
  PIN_DIRECTION direction = PINDIR_OUTPUT;
  ASSERT_EQ(Pin(filter_.Get(), L"Analog Video In")->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_INPUT);

  ComPtr<IAMStreamConfig> preview;
  ASSERT_EQ(Pin(filter_.Get(), L"Preview")->QueryInterface(IID_IAMStreamConfig, preview.PutVoid()), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(preview->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  AM_MEDIA_TYPE* type = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(preview->GetStreamCaps(3, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(caps.MaxOutputSize.cx, 768);
  EXPECT_EQ(caps.OutputGranularityX, 4);
  DeleteMediaType(type);

  // The preview graph's change: YUY2 at 640 x 480; sizes off the grid or too large refused.
  ASSERT_EQ(preview->GetFormat(&type), S_OK);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  info->bmiHeader.biWidth = 640;
  info->bmiHeader.biHeight = 480;
  info->bmiHeader.biSizeImage = 640 * 480 * 2;
  type->lSampleSize = 640 * 480 * 2;
  EXPECT_EQ(preview->SetFormat(type), S_OK);
  info->bmiHeader.biWidth = 642;
  EXPECT_EQ(preview->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  info->bmiHeader.biWidth = 800;
  EXPECT_EQ(preview->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  DeleteMediaType(type);
  ASSERT_EQ(preview->GetFormat(&type), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth, 640);
  DeleteMediaType(type);
}

// Two seconds of YUY2 320 x 240 NTSC at 15 frames a second through the capture pin: the
// frames the decimation mask keeps, none dropped, in order by their frame counter.
TEST_F(CaptureFilterTest, FifteenFramesASecondReachTheGraphWhole) {
  const PictureLayout shape{Subtype::kYuy2, 320, 240, false, 666667};
  ASSERT_NO_FATAL_FAILURE(SetYuy2CaptureFormat(shape));
  Recorder& sink = Connect(L"Capture", MEDIATYPE_Video);
  ASSERT_NO_FATAL_FAILURE(RunFields(120));
  std::vector<std::uint32_t> frames;
  std::vector<LONGLONG> pictures;
  for (const Sample& sample : sink.Samples()) {
    ASSERT_EQ(sample.bytes.size(), ImageSize(shape));
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, sample.bytes.data(), &frame));
    frames.push_back(frame);
    pictures.push_back(sample.picture);
    EXPECT_FALSE(sample.discontinuity);
    EXPECT_EQ(sample.bytes, ReferenceLayout(shape, frame, 1));
  }
  std::vector<std::uint32_t> kept{0};
  for (std::uint32_t k = 0; k + 1 < 60; ++k) {
    if ((0xAAAAAAA8u >> (31 - k % 30) & 1) != 0) kept.push_back(k + 1);
  }
  EXPECT_EQ(frames, kept);
  // Picture numbers count every frame the driver completed or dropped: no gap, no drop.
  for (std::size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], static_cast<LONGLONG>(i + 1));
  EXPECT_TRUE(chip_.DmaFaults().empty());
}

TEST_F(CaptureFilterTest, VbiPinCarriesTheCaptionsOfEachFrame) {
  Recorder& sink = Connect(L"VBI", MEDIATYPE_VBI);
  ASSERT_NO_FATAL_FAILURE(RunFields(8));
  const std::vector<Sample> samples = sink.Samples();
  ASSERT_GE(samples.size(), 4u);
  for (const Sample& sample : samples) {
    ASSERT_EQ(sample.bytes.size(), 1600u * 12);
  }
  // Field 1 of each frame carries line 21's caption bytes.
  int captions = 0;
  for (const Sample& sample : samples) {
    std::uint8_t first = 0, second = 0;
    const auto* line = sample.bytes.data() + 1600 * zun::sim::VideoSource::kCaptionVbiLine;
    if (zun::sim::VideoSource::DecodeCaption(line, 1600, &first, &second)) ++captions;
  }
  EXPECT_GE(captions, 2);
}

// Line 21 of both fields through the VBI pin: each sample carries the line of the field the
// driver completed it from and is flagged with that field, so a caption decoder takes field
// 1's service (CC1) and field 2's (CC3) each from its own field. The renderer's decoding by
// that flag is tested with the renderer.
TEST_F(CaptureFilterTest, VbiSamplesCarryTheCaptionsOfTheFieldTheyAreFlaggedWith) {
  using zun::sim::CaptionBytes;
  using zun::sim::VideoSource;
  // Paint-on captions on row 14: a few blank lines, each control code twice, the text.
  const auto message = [](const std::string& text) {
    const auto pair = [](int first, int second) {
      return CaptionBytes{VideoSource::WithOddParity(static_cast<std::uint8_t>(first)),
                          VideoSource::WithOddParity(static_cast<std::uint8_t>(second))};
    };
    std::vector<CaptionBytes> pairs(4, pair(0, 0));
    for (const auto& [first, second] : {std::pair{0x14, 0x29}, std::pair{0x14, 0x70}}) {
      pairs.insert(pairs.end(), 2, pair(first, second));
    }
    for (std::size_t i = 0; i < text.size(); i += 2)
      pairs.push_back(pair(text[i], i + 1 < text.size() ? text[i + 1] : 0));
    return pairs;
  };
  const std::vector<CaptionBytes> field1 = message("FIELD ONE");
  const std::vector<CaptionBytes> field2 = message("FIELD TWO");
  const int frames = static_cast<int>(field1.size()) + 4;

  Recorder& sink = Connect(L"VBI", MEDIATYPE_VBI);
  // The messages start with the next frame the chip scans.
  const std::uint32_t first_frame = chip_.Frame() + 1;
  chip_.SetCaptionFeed([&, first_frame](std::uint32_t frame, int field) -> std::optional<CaptionBytes> {
    const std::vector<CaptionBytes>& pairs = field == 1 ? field1 : field2;
    const std::uint32_t index = frame - first_frame;
    return index < pairs.size() ? pairs[index] : pairs.front();
  });
  ASSERT_NO_FATAL_FAILURE(RunFields(2 * frames));
  chip_.SetCaptionFeed({});
  // The printable characters of each field's caption lines, in the order of the samples.
  std::map<DWORD, std::string> shown;
  for (const Sample& sample : sink.Samples()) {
    ASSERT_EQ(sample.bytes.size(), 1600u * 12);
    std::uint8_t first = 0, second = 0;
    const auto* line = sample.bytes.data() + 1600 * VideoSource::kCaptionVbiLine;
    if (!VideoSource::DecodeCaption(line, 1600, &first, &second)) continue;
    for (const std::uint8_t byte : {first, second}) {
      if ((byte & 0x7F) >= 0x20) shown[sample.field].push_back(static_cast<char>(byte & 0x7F));
    }
  }
  EXPECT_NE(shown[AM_VIDEO_FLAG_FIELD1].find("FIELD ONE"), std::string::npos) << shown[AM_VIDEO_FLAG_FIELD1];
  EXPECT_EQ(shown[AM_VIDEO_FLAG_FIELD1].find("FIELD TWO"), std::string::npos) << shown[AM_VIDEO_FLAG_FIELD1];
  EXPECT_NE(shown[AM_VIDEO_FLAG_FIELD2].find("FIELD TWO"), std::string::npos) << shown[AM_VIDEO_FLAG_FIELD2];
  EXPECT_EQ(shown[AM_VIDEO_FLAG_FIELD2].find("FIELD ONE"), std::string::npos) << shown[AM_VIDEO_FLAG_FIELD2];
  EXPECT_EQ(shown.count(0), 0u) << "a sample without its field";
}

// The preview pin: the second field of every frame (the preview stream is not
// decimated), without time stamps, each picture the source's.
TEST_F(CaptureFilterTest, PreviewPinCarriesTheSecondFieldOfEveryFrame) {
  const PictureLayout shape{Subtype::kYuy2, 320, 240};  // the pin's first format
  Recorder& sink = Connect(L"Preview", MEDIATYPE_Video);
  ASSERT_NO_FATAL_FAILURE(RunFields(20));
  const std::vector<Sample> samples = sink.Samples();
  ASSERT_GE(samples.size(), 9u);
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, samples[i].bytes.data(), &frame));
    if (i == 0) first = frame;
    EXPECT_EQ(frame, first + i);
    EXPECT_EQ(samples[i].bytes, ReferenceLayout(shape, frame, 2)) << i;
    EXPECT_EQ(samples[i].picture, static_cast<LONGLONG>(i + 1));
    EXPECT_FALSE(samples[i].timed);
  }
  EXPECT_TRUE(chip_.DmaFaults().empty());
}

// The analog recording graph's split: capture pin -> Smart Tee; its "Capture" branch
// gets every frame with its time stamps, its "Preview" branch copies without them.
TEST_F(CaptureFilterTest, SmartTeeSplitsTheCaptureForRecordingAndPreview) {
  const PictureLayout shape{Subtype::kYuy2, 320, 240};
  ASSERT_NO_FATAL_FAILURE(SetYuy2CaptureFormat(shape));
  Recorder& record = AddRecorder(MEDIATYPE_Video, L"Record");
  Recorder& watch = AddRecorder(MEDIATYPE_Video, L"Watch");
  ComPtr<IBaseFilter> tee;
  ASSERT_EQ(zun::media::CreateSmartTee(tee.Put()), S_OK);
  ASSERT_EQ(graph_->AddFilter(filter_.Get(), L"Capture"), S_OK);
  ASSERT_EQ(graph_->AddFilter(tee.Get(), L"Smart Tee"), S_OK);
  ASSERT_EQ(graph_->ConnectDirect(Pin(filter_.Get(), L"Capture").Get(), Pin(tee.Get(), L"Input").Get(), nullptr), S_OK);
  ASSERT_EQ(graph_->ConnectDirect(Pin(tee.Get(), L"Capture").Get(), Pin(record.filter.Get(), L"In").Get(), nullptr),
            S_OK);
  ASSERT_EQ(graph_->ConnectDirect(Pin(tee.Get(), L"Preview").Get(), Pin(watch.filter.Get(), L"In").Get(), nullptr),
            S_OK);
  ASSERT_NO_FATAL_FAILURE(RunFields(20));

  const std::vector<Sample> recorded = record.Samples();
  ASSERT_GE(recorded.size(), 9u);
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, recorded[i].bytes.data(), &frame));
    if (i == 0) first = frame;
    EXPECT_EQ(frame, first + i);
    EXPECT_EQ(recorded[i].bytes, ReferenceLayout(shape, frame, 1)) << i;
    EXPECT_TRUE(recorded[i].timed);
  }
  const std::vector<Sample> watched = watch.Samples();
  ASSERT_FALSE(watched.empty());
  for (const Sample& sample : watched) {
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, sample.bytes.data(), &frame));
    EXPECT_EQ(sample.bytes, ReferenceLayout(shape, frame, 1));
    EXPECT_FALSE(sample.timed);
  }
}

// No buffer for three frames while the graph holds the pin's frames: the filter's frame
// counts are the driver's (three drops, numbered after the last frame captured) and the
// next frame is a discontinuity.
TEST_F(CaptureFilterTest, DroppedFramesAreTheDriversCount) {
  const PictureLayout shape{Subtype::kYuy2, 320, 240};
  ASSERT_NO_FATAL_FAILURE(SetYuy2CaptureFormat(shape));
  Recorder& sink = Connect(L"Capture", MEDIATYPE_Video);
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool entered = false, open = false;
  sink.sink->SetSampleHook([&](IMediaSample* sample) {
    LONGLONG picture = 0, next = 0;
    sample->GetMediaTime(&picture, &next);
    {
      std::unique_lock lock(gate_mutex);
      entered = true;
      gate_changed.notify_all();
      gate_changed.wait(lock, [&] { return open; });
    }
    std::lock_guard lock(sink.mutex);
    sink.samples.push_back({{}, picture, sample->IsDiscontinuity() == S_OK, false, 0});
  });
  ComPtr<IMediaControl> control = Control();
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(device_->WaitForReaders(kReaderWaitMs));
  // The first frame ends with the first field 1; the sink holds it.
  do {
    chip_.AdvanceField();
  } while (chip_.Field() != 1);
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate_changed.wait_for(lock, std::chrono::milliseconds(kReaderWaitMs), [&] { return entered; }));
  }
  // Three more frames fill the pin's other buffers; the driver has none for the three after.
  for (int field = 0; field < 10; ++field) chip_.AdvanceField();
  {
    std::lock_guard lock(gate_mutex);
    open = true;
    gate_changed.notify_all();
  }
  ASSERT_NO_FATAL_FAILURE(LockstepFields(4));
  ASSERT_EQ(control->Stop(), S_OK);

  const std::vector<Sample> samples = sink.Samples();
  ASSERT_GE(samples.size(), 5u);
  std::vector<LONGLONG> pictures;
  for (const Sample& sample : samples) pictures.push_back(sample.picture);
  EXPECT_EQ(std::vector<LONGLONG>(pictures.begin(), pictures.begin() + 5), (std::vector<LONGLONG>{1, 2, 3, 4, 8}));
  EXPECT_FALSE(samples[3].discontinuity);
  EXPECT_TRUE(samples[4].discontinuity);

  ComPtr<IAMDroppedFrames> dropped;
  ASSERT_EQ(Pin(filter_.Get(), L"Capture")->QueryInterface(IID_IAMDroppedFrames, dropped.PutVoid()), S_OK);
  LONG count = -1, not_dropped = -1, size = -1, copied = -1;
  EXPECT_EQ(dropped->GetNumDropped(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dropped->GetNumNotDropped(&not_dropped), S_OK);
  EXPECT_EQ(not_dropped, static_cast<LONG>(pictures.back()) - 3);
  LONG numbers[8] = {};
  EXPECT_EQ(dropped->GetDroppedInfo(8, numbers, &copied), S_OK);
  ASSERT_EQ(copied, 3);
  EXPECT_EQ((std::vector<LONG>(numbers, numbers + 3)), (std::vector<LONG>{5, 6, 7}));
  EXPECT_EQ(dropped->GetAverageFrameSize(&size), S_OK);
  EXPECT_EQ(size, static_cast<LONG>(ImageSize(shape)));
}

// With BobMode 1 the preview pin offers the driver's twelve formats, the alternating-
// field ones among them; an alternating-field format delivers each field as a sample.
class BobModeFilterTest : public CaptureFilterTest {
 protected:
  void Configure() override { SetDword("BobMode", 1); }
};

TEST_F(BobModeFilterTest, PreviewPinOffersTwelveFormatsAndAlternatingFields) {
  ComPtr<IAMStreamConfig> preview;
  ASSERT_EQ(Pin(filter_.Get(), L"Preview")->QueryInterface(IID_IAMStreamConfig, preview.PutVoid()), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(preview->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_EQ(count, 12);
  struct Offered {
    GUID subtype;
    GUID format_type;
  };
  const Offered family[6] = {{MEDIASUBTYPE_YUY2, FORMAT_VideoInfo},   {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2},
                             {MEDIASUBTYPE_RGB555, FORMAT_VideoInfo}, {MEDIASUBTYPE_RGB24, FORMAT_VideoInfo},
                             {MEDIASUBTYPE_YVU9, FORMAT_VideoInfo},   {MEDIASUBTYPE_I420, FORMAT_VideoInfo}};
  for (int index = 0; index < count; ++index) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(preview->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(type->subtype, family[index % 6].subtype) << index;
    EXPECT_EQ(type->formattype, family[index % 6].format_type) << index;
    EXPECT_EQ(caps.MaxOutputSize.cx, index < 6 ? 720 : 768) << index;
    DeleteMediaType(type);
  }

  // YUY2 alternating fields at 640 x 480 (NTSC): one sample a field, fields taking turns.
  const PictureLayout shape{Subtype::kYuy2, 640, 480, true, 166833};
  AM_MEDIA_TYPE* type = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(preview->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(caps.MinFrameInterval, 166666);
  BITMAPINFOHEADER* bitmap = zun::media::BitmapHeader(*type);
  ASSERT_NE(bitmap, nullptr);
  bitmap->biWidth = shape.width;
  bitmap->biHeight = shape.height;
  bitmap->biSizeImage = ImageSize(shape);
  type->lSampleSize = ImageSize(shape) / 2;
  ASSERT_EQ(preview->SetFormat(type), S_OK);
  DeleteMediaType(type);
  Recorder& sink = Connect(L"Preview", MEDIATYPE_Video);
  ASSERT_NO_FATAL_FAILURE(RunFields(12));
  const std::vector<Sample> samples = sink.Samples();
  ASSERT_GE(samples.size(), 8u);
  int previous_field = 0;
  for (const Sample& sample : samples) {
    ASSERT_EQ(sample.bytes.size(), ImageSize(shape) / 2);
    std::uint32_t frame = 0;
    ASSERT_TRUE(CapturedFrame(shape, sample.bytes.data(), &frame));
    const int field = sample.bytes == ReferenceLayout(shape, frame, 1)   ? 1
                      : sample.bytes == ReferenceLayout(shape, frame, 2) ? 2
                                                                         : 0;
    EXPECT_NE(field, 0) << "frame " << frame;
    EXPECT_NE(field, previous_field);
    previous_field = field;
  }
}

// Writes `change` to `pin` as a tuner upstream would: one sample from the allocator of
// the pin's connection.
void SendTunerChange(IPin* pin, const KS_TVTUNER_CHANGE_INFO& change) {
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(pin->QueryInterface(IID_IMemInputPin, input.PutVoid()), S_OK);
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(input->GetAllocator(allocator.Put()), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ComPtr<IMediaSample> held = zun::com::Adopt(sample);
  BYTE* data = nullptr;
  ASSERT_EQ(sample->GetPointer(&data), S_OK);
  std::memcpy(data, &change, sizeof(change));
  ASSERT_EQ(sample->SetActualDataLength(sizeof(change)), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);
}

// The crossbar's output feeds the capture filter's analog video input; a tuner change
// written there reaches the driver, and the next VBI frame carries it with both change
// flags. The first frame after the start carries the flags too; no other does.
TEST_F(CaptureFilterTest, ATunerChangeThroughTheAnalogInputReachesTheNextVbiFrame) {
  ComPtr<IUnknown> crossbar_object = zun::com::Adopt(zun::ks::CreateAnalogCrossbar(device_));
  ComPtr<IBaseFilter> crossbar;
  ASSERT_EQ(crossbar_object.As(&crossbar), S_OK);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(crossbar->EnumPins(pins.Put()), S_OK);
  std::vector<std::wstring> names;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) names.push_back(PinName(pin));
  EXPECT_EQ(names, std::vector<std::wstring>{L"Video Decoder Out"});

  ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
  ASSERT_EQ(graph_->AddFilter(crossbar.Get(), L"Crossbar"), S_OK);
  ASSERT_EQ(graph_->AddFilter(filter_.Get(), L"Capture"), S_OK);
  ComPtr<IPin> analog_in = Pin(filter_.Get(), L"Analog Video In");
  ASSERT_EQ(graph_->ConnectDirect(Pin(crossbar.Get(), L"Video Decoder Out").Get(), analog_in.Get(), nullptr), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(analog_in->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(connected.majortype, MEDIATYPE_AnalogVideo);
  EXPECT_EQ(connected.subtype, MEDIASUBTYPE_AnalogVideo_NTSC_M);
  EXPECT_EQ(connected.formattype, FORMAT_AnalogVideo);
  ASSERT_EQ(connected.cbFormat, sizeof(ANALOGVIDEOINFO));
  EXPECT_EQ(reinterpret_cast<const ANALOGVIDEOINFO*>(connected.pbFormat)->dwActiveWidth, 720u);
  EXPECT_EQ(reinterpret_cast<const ANALOGVIDEOINFO*>(connected.pbFormat)->dwActiveHeight, 480u);
  FreeMediaType(connected);

  // The VBI stream, read on a thread of its own as a pin would.
  std::vector<UCHAR> format = VbiFormat(true);
  reinterpret_cast<KSDATAFORMAT*>(format.data())->SampleSize = 1600 * 12;
  NTSTATUS status = STATUS_PENDING;
  std::unique_ptr<zun::ks::CaptureStream> vbi = device_->StartStream(zun::ks::kVbiStreamNumber, format, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  std::mutex mutex;
  std::vector<ULONG> flags;
  std::thread reader([&] {
    zun::ks::FrameHeader header;
    while (vbi->NextFrame(nullptr, 0, &header)) {
      std::lock_guard lock(mutex);
      flags.push_back(header.frame_flags);
    }
  });
  auto taken = [&] {
    std::lock_guard lock(mutex);
    return flags;
  };
  ComPtr<IMediaControl> control = Control();
  ASSERT_EQ(control->Run(), S_OK);
  LockstepFields(6);
  const std::size_t before = taken().size();
  SendTunerChange(analog_in.Get(), KS_TVTUNER_CHANGE_INFO{0x1, 49, AnalogVideo_NTSC_M, 27});
  LockstepFields(4);
  vbi->Stop();
  reader.join();
  vbi.reset();
  ASSERT_EQ(control->Stop(), S_OK);

  const std::vector<ULONG> seen = taken();
  ASSERT_GE(before, 2u);
  ASSERT_GE(seen.size(), before + 2);
  constexpr ULONG kChanged = KS_VBI_FLAG_TVTUNER_CHANGE | KS_VBI_FLAG_VBIINFOHEADER_CHANGE;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i] & kChanged, i == 0 || i == before ? kChanged : 0u) << "frame " << i;
  }
}

TEST_F(CaptureFilterTest, AnalogControlsReachTheChip) {
  ComPtr<IAMAnalogVideoDecoder> decoder;
  ComPtr<IAMVideoProcAmp> procamp;
  ASSERT_EQ(filter_.As(&decoder), S_OK);
  ASSERT_EQ(filter_.As(&procamp), S_OK);
  constexpr ULONG kIform = 0x004, kBright = 0x028;
  struct Case {
    LONG standard;
    ULONG format;
  };
  for (const Case c : {Case{AnalogVideo_PAL_B, 3}, Case{AnalogVideo_SECAM_D, 6}, Case{AnalogVideo_PAL_M, 4},
                       Case{AnalogVideo_PAL_N, 5}, Case{AnalogVideo_NTSC_M_J, 2}, Case{AnalogVideo_NTSC_M, 1}}) {
    EXPECT_EQ(decoder->put_TVFormat(c.standard), S_OK);
    LONG standard = 0;
    EXPECT_EQ(decoder->get_TVFormat(&standard), S_OK);
    EXPECT_EQ(standard, c.standard);
    EXPECT_EQ(chip_.Peek(kIform) & 7u, c.format) << c.standard;
  }
  LONG lines = 0, available = 0;
  EXPECT_EQ(decoder->get_NumberOfLines(&lines), S_OK);
  EXPECT_EQ(lines, 525);
  EXPECT_EQ(decoder->get_AvailableTVFormats(&available), S_OK);
  EXPECT_EQ(available, 0xFF7F3);

  EXPECT_EQ(procamp->Set(VideoProcAmp_Brightness, 10000, VideoProcAmp_Flags_Manual), S_OK);
  EXPECT_EQ(chip_.Peek(kBright) & 0xFFu, 127u);
  LONG value = 0, flags = 0;
  EXPECT_EQ(procamp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
  EXPECT_EQ(value, 10000);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
  EXPECT_EQ(procamp->Set(VideoProcAmp_Hue, 0, VideoProcAmp_Flags_Manual), S_OK);
  EXPECT_EQ(procamp->Get(VideoProcAmp_Hue, &value, &flags), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(procamp->Get(4, &value, &flags), static_cast<HRESULT>(0x80070490u));
  LONG min = -1, max = -1, step = -1, initial = -1;
  EXPECT_EQ(procamp->GetRange(VideoProcAmp_Contrast, &min, &max, &step, &initial, &flags), S_OK);
  EXPECT_EQ(max, 10000);
  EXPECT_EQ(initial, 5000);

  // The crossbar: composite (input 1) puts the multiplexer on 3, S-Video (input 0) on 1.
  ComPtr<IUnknown> crossbar_object = zun::com::Adopt(zun::ks::CreateAnalogCrossbar(device_));
  ComPtr<IAMCrossbar> crossbar;
  ASSERT_EQ(crossbar_object.As(&crossbar), S_OK);
  constexpr ULONG kMuxSelShift = 5, kMuxSelMask = 3;
  EXPECT_EQ(crossbar->Route(0, zun::ks::kCrossbarCompositeInput), S_OK);
  EXPECT_EQ(chip_.Peek(kIform) >> kMuxSelShift & kMuxSelMask, 3u);
  EXPECT_EQ(crossbar->Route(0, zun::ks::kCrossbarSVideoInput), S_OK);
  EXPECT_EQ(chip_.Peek(kIform) >> kMuxSelShift & kMuxSelMask, 1u);
  LONG routed = -1;
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &routed), S_OK);
  EXPECT_EQ(routed, zun::ks::kCrossbarSVideoInput);
  EXPECT_EQ(crossbar->Route(0, 2), E_INVALIDARG);
  EXPECT_EQ(crossbar->Route(1, 0), E_INVALIDARG);
}

}  // namespace
}  // namespace zun::driver::testing
