// The capture card in the test process with its streams: format blocks for the stream
// formats, buffers mapped onto physical pages in a chosen layout, data requests with a
// record of their completions, and the field clock of the simulated chip. The reference
// layout builds, from the simulated source, the bytes a buffer must hold.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "adapter_fixture.h"
#include "kernel/ks_video.h"
#include "kernel/physical_memory.h"
#include "sim/chip/video_source.h"
#include "stream_formats.h"

namespace zun::driver::testing {

enum class Subtype { kRgb555, kRgb24, kYuy2, kI420, kYvu9 };

struct PictureLayout {
  Subtype subtype;
  LONG width;
  LONG height;  // the frame's lines (the bitmap height; negative for top-down RGB)
  // When set, the format block becomes VideoInfo2 and each buffer holds one field, so
  // ReferenceLayout and CapturedFrame work with half the lines of height.
  bool alternating = false;
  // In units of 100 ns: 333667 is 33.3667 ms, about 29.97 frames a second.
  LONGLONG frame_period = 333667;
};

inline GUID SubtypeGuid(Subtype subtype) {
  switch (subtype) {
    case Subtype::kRgb555:
      return kSubtypeRgb555;
    case Subtype::kRgb24:
      return kSubtypeRgb24;
    case Subtype::kYuy2:
      return kSubtypeYuy2;
    case Subtype::kI420:
      return kSubtypeI420;
    case Subtype::kYvu9:
      return kSubtypeYvu9;
  }
  return {};
}
// Average bits per pixel over all planes. I420 has 8 bits of luma plus two chroma planes at a
// quarter of the size, 8 + 2 * 8 / 4 = 12; YVU9 has chroma at a sixteenth, 8 + 2 * 8 / 16 = 9. The
// default covers both 16-bit packed formats.
inline USHORT BitCount(Subtype subtype) {
  switch (subtype) {
    case Subtype::kRgb24:
      return 24;
    case Subtype::kI420:
      return 12;
    case Subtype::kYvu9:
      return 9;
    default:
      return 16;
  }
}
inline ULONG Compression(Subtype subtype) {
  switch (subtype) {
    case Subtype::kYuy2:
      return FourCc("YUY2");
    case Subtype::kI420:
      return FourCc("I420");
    case Subtype::kYvu9:
      return FourCc("YVU9");
    default:
      return kCompressionRgb;
  }
}
// The planar formats map to codes that reduce chroma only along the line; ReferenceLayout does the
// vertical reduction by keeping the chroma of one line in two or four.
inline int ChipCode(Subtype subtype) {
  switch (subtype) {
    case Subtype::kRgb555:
      return zun::sim::color_code::kRgb15;
    case Subtype::kRgb24:
      return zun::sim::color_code::kRgb24;
    case Subtype::kYuy2:
      return zun::sim::color_code::kYuy2;
    case Subtype::kI420:
      return zun::sim::color_code::kPlanar422;
    case Subtype::kYvu9:
      return zun::sim::color_code::kPlanar411;
  }
  return 0;
}
// Size of the whole frame, also for alternating fields, whatever the sign of the height.
inline ULONG ImageSize(const PictureLayout& shape) {
  const auto lines = static_cast<ULONG>(std::abs(shape.height));
  const auto width = static_cast<ULONG>(shape.width);
  const ULONG bits = BitCount(shape.subtype);
  if (shape.subtype == Subtype::kI420 || shape.subtype == Subtype::kYvu9) return width * lines * bits / 8;
  // Packed rows are padded to a multiple of 4 bytes: 322 pixels of RGB24 take 966 bytes and occupy
  // 968. The planar sizes above carry no padding.
  return ((bits * width / 8 + 3) & ~3u) * lines;
}

// A format block: VideoInfo, or VideoInfo2 with the alternating-field flags.
inline std::vector<UCHAR> VideoFormat(const PictureLayout& shape) {
  std::vector<UCHAR> block;
  KS_BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof(bitmap);
  bitmap.biWidth = shape.width;
  bitmap.biHeight = shape.height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = BitCount(shape.subtype);
  bitmap.biCompression = Compression(shape.subtype);
  bitmap.biSizeImage = ImageSize(shape);
  KSDATAFORMAT header{};
  header.MajorFormat = kMajorVideo;
  header.SubFormat = SubtypeGuid(shape.subtype);
  header.SampleSize = bitmap.biSizeImage;
  if (shape.alternating) {
    KS_DATAFORMAT_VIDEOINFOHEADER2 format{};
    // The size and specifier depend on the structure chosen, so they must be set before the header
    // is copied into it.
    header.FormatSize = sizeof(format);
    header.Specifier = kSpecifierVideoInfo2;
    format.DataFormat = header;
    format.VideoInfoHeader2.AvgTimePerFrame = shape.frame_period;
    format.VideoInfoHeader2.dwInterlaceFlags = kInterlaceAlternatingNtsc;
    format.VideoInfoHeader2.bmiHeader = bitmap;
    block.resize(sizeof(format));
    std::memcpy(block.data(), &format, sizeof(format));
  } else {
    KS_DATAFORMAT_VIDEOINFOHEADER format{};
    header.FormatSize = sizeof(format);
    header.Specifier = kSpecifierVideoInfo;
    format.DataFormat = header;
    format.VideoInfoHeader.AvgTimePerFrame = shape.frame_period;
    format.VideoInfoHeader.bmiHeader = bitmap;
    block.resize(sizeof(format));
    std::memcpy(block.data(), &format, sizeof(format));
  }
  return block;
}

inline std::vector<UCHAR> VbiFormat(bool ntsc) {
  KS_DATAFORMAT_VBIINFOHEADER format{};
  format.DataFormat.FormatSize = sizeof(format);
  format.DataFormat.MajorFormat = kMajorVbi;
  format.DataFormat.SubFormat = kSubtypeRaw8;
  format.DataFormat.Specifier = kSpecifierVbi;
  KS_VBIINFOHEADER& vbi = format.VBIInfoHeader;
  vbi.StartLine = ntsc ? 10 : 7;
  vbi.EndLine = ntsc ? 21 : 24;
  vbi.SamplingFrequency = ntsc ? kVbiSamplingNtsc : kVbiSamplingPal;
  vbi.VideoStandard = ntsc ? 1 : 0x10;
  vbi.SamplesPerLine = vbi.StrideInBytes = ntsc ? 1600 : 2000;
  vbi.BufferSize = vbi.StrideInBytes * (ntsc ? 12 : 18);
  std::vector<UCHAR> block(sizeof(format));
  std::memcpy(block.data(), &format, sizeof(format));
  return block;
}

// A buffer on physical pages, with its stream header and frame information.
class CaptureBuffer {
 public:
  CaptureBuffer(ULONG size, zun::kernel::PageLayout layout, std::uint32_t seed = 7) : size_(size) {
    // Rounded up to whole pages, because aligned_alloc expects a size that is a multiple of the
    // alignment. The mapping and the stream header still get the exact size.
    const std::size_t rounded = (size + zun::kernel::kPageSize - 1) / zun::kernel::kPageSize * zun::kernel::kPageSize;
    data_ = static_cast<UCHAR*>(std::aligned_alloc(zun::kernel::kPageSize, rounded));
    // A nonzero fill lets a test tell bytes that were never written from bytes written as zero.
    std::memset(data_, 0xEE, rounded);
    mapping_ = std::make_unique<zun::kernel::PhysicalMapping>(data_, size, layout, seed);
    std::memset(header_, 0, sizeof(header_));
    auto* header = this->header();
    // The size includes the frame information, which lies directly behind the header in header_;
    // frame_info() relies on that placement.
    header->Size = sizeof(KSSTREAM_HEADER) + kVbiFrameInfoSize;
    header->FrameExtent = size;
    header->Data = data_;
  }
  ~CaptureBuffer() {
    // The mapping refers to data_, so it goes before the memory is freed. Left to member
    // destruction, it would outlive the pages.
    mapping_.reset();
    std::free(data_);
  }
  KSSTREAM_HEADER* header() { return reinterpret_cast<KSSTREAM_HEADER*>(header_); }
  UCHAR* frame_info() { return header_ + sizeof(KSSTREAM_HEADER); }
  UCHAR* data() { return data_; }
  ULONG size() const { return size_; }
  // Reads a value at a byte offset into the frame information. The copy makes any alignment of the
  // offset acceptable, but offset plus the size of T must stay within kVbiFrameInfoSize, as
  // nothing checks it.
  template <typename T>
  T Info(ULONG offset) {
    T value;
    std::memcpy(&value, frame_info() + offset, sizeof(value));
    return value;
  }

 private:
  ULONG size_;
  UCHAR* data_;
  std::unique_ptr<zun::kernel::PhysicalMapping> mapping_;
  alignas(8) UCHAR header_[sizeof(KSSTREAM_HEADER) + kVbiFrameInfoSize];
};

// The bytes the chip must leave in a buffer for `frame` (a single field of `field`, an
// interleaved frame when `field` is 0).
inline std::vector<UCHAR> ReferenceLayout(const PictureLayout& shape, std::uint32_t frame, int field,
                                          zun::sim::VideoInput input = zun::sim::VideoInput::kComposite) {
  using zun::sim::VideoSource;
  const LONG rows = std::abs(shape.height) / (shape.alternating ? 2 : 1);
  const bool interleaved = field == 0;
  // Row padding is never written below and so stays 0 in the reference.
  std::vector<UCHAR> out(ImageSize(shape) / (shape.alternating ? 2 : 1), 0);
  auto source_line = [&](LONG row) {
    const int line_field = interleaved ? (row % 2 == 0 ? 1 : 2) : field;
    const LONG line = interleaved ? row / 2 : row;
    return VideoSource::Line(input, frame, line_field, static_cast<int>(line), shape.width, ChipCode(shape.subtype),
                             false, true);
  };
  if (shape.subtype == Subtype::kI420 || shape.subtype == Subtype::kYvu9) {
    const bool i420 = shape.subtype == Subtype::kI420;
    const LONG divisor = i420 ? 2 : 4, period = i420 ? 2 : 4, offset = i420 ? 1 : 2;
    const auto width = static_cast<std::size_t>(shape.width);
    const std::size_t chroma_width = width / static_cast<std::size_t>(divisor);
    const std::size_t luma = width * static_cast<std::size_t>(rows);
    const std::size_t chroma = chroma_width * static_cast<std::size_t>(rows / period);
    // I420 stores Cb first, YVU9 stores Cr first. For 320x240 I420, luma is 76800 bytes and each
    // chroma plane 19200, so Cb starts at 76800 and Cr at 96000, ending at the 115200 bytes of
    // ImageSize.
    const std::size_t cb_plane = i420 ? luma : luma + chroma;
    const std::size_t cr_plane = i420 ? luma + chroma : luma;
    const int programs = interleaved ? 2 : 1;
    for (int p = 0; p < programs; ++p) {
      std::size_t chroma_row = static_cast<std::size_t>(p);
      for (LONG l = 0; l < rows / programs; ++l) {
        const LONG row = l * programs + p;
        const auto line = source_line(row);
        std::memcpy(out.data() + static_cast<std::size_t>(row) * width, line.y.data(), width);
        if ((l + offset) % period == 0) {
          std::memcpy(out.data() + cb_plane + chroma_row * chroma_width, line.cb.data(), chroma_width);
          std::memcpy(out.data() + cr_plane + chroma_row * chroma_width, line.cr.data(), chroma_width);
          chroma_row += static_cast<std::size_t>(programs);
        }
      }
    }
    return out;
  }
  const std::size_t stride =
      (BitCount(shape.subtype) * static_cast<std::size_t>(shape.width) / 8 + 3) & ~std::size_t{3};
  // YUY2 is top-down whatever the sign of its height. RGB with a positive height is bottom-up, so
  // the first picture line lands in the last row in memory.
  const bool top_down = shape.subtype == Subtype::kYuy2 || shape.height < 0;
  for (LONG row = 0; row < rows; ++row) {
    const auto line = source_line(row);
    const LONG memory_row = top_down ? row : rows - 1 - row;
    std::memcpy(out.data() + static_cast<std::size_t>(memory_row) * stride, line.packed.data(), line.packed.size());
  }
  return out;
}

// The frame counter of a captured buffer, read from its first picture line.
inline bool CapturedFrame(const PictureLayout& shape, const UCHAR* data, std::uint32_t* frame) {
  const LONG rows = std::abs(shape.height) / (shape.alternating ? 2 : 1);
  const std::size_t stride =
      (BitCount(shape.subtype) * static_cast<std::size_t>(shape.width) / 8 + 3) & ~std::size_t{3};
  const bool top_down = shape.subtype == Subtype::kYuy2 || shape.height < 0;
  const UCHAR* first = data + (top_down ? 0 : static_cast<std::size_t>(rows - 1) * stride);
  // Brightness at pixel x. The RGB cases use green in its place; for RGB555 its 5 bits are scaled
  // by 8, giving 0 to 248. Planar pictures read from data, since first is computed for packed rows
  // only.
  auto luma = [&](int x) -> int {
    switch (shape.subtype) {
      case Subtype::kYuy2:
        return data[2 * x];
      case Subtype::kRgb24:
        return first[3 * x + 1];
      case Subtype::kRgb555: {
        const int word = first[2 * x] | first[2 * x + 1] << 8;
        return ((word >> 5) & 31) * 8;
      }
      default:
        return data[x];  // the Y plane of a planar picture
    }
  };
  return zun::sim::VideoSource::DecodeFrameCounter(luma, shape.width, frame);
}

// A stream of the card with completions recorded in order.
class CaptureTest : public AdapterTest {
 protected:
  // Values are copied when the request completes, so reusing the buffer's header later leaves
  // earlier records unchanged. The buffer pointer is not owned and is valid until TearDown clears
  // buffers_.
  struct Completion {
    CaptureBuffer* buffer;
    NTSTATUS status;
    ULONG data_used;
    ULONG options;
  };

  void SetUp() override {
    AdapterTest::SetUp();
    chip_.SetVideoSignal({true, false, true});
  }
  // The order matters: streams close first, which must leave no data request outstanding; then the
  // interrupt handler, which uses host_, is disconnected; only then are the buffers freed and the
  // base fixture torn down. host_ may be null here.
  void TearDown() override {
    if (host_) {
      for (HW_STREAM_OBJECT* stream : streams_) host_->CloseStream(stream);
      EXPECT_EQ(host_->OutstandingData(), 0u);
    }
    streams_.clear();
    chip_.ConnectInterrupt(nullptr);
    buffers_.clear();
    AdapterTest::TearDown();
  }

  // The interrupt is connected only after a successful start, because the handler dereferences
  // host_. A failed ASSERT leaves this helper but not the calling test; the same holds for Run.
  void StartCard() {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    chip_.ConnectInterrupt([this] { return host_->ServiceInterrupt(); });
  }

  // Only streams that opened successfully are registered for closing in TearDown. Pass status to
  // examine an expected failure, as the helper itself reports none.
  HW_STREAM_OBJECT* Open(int number, const std::vector<UCHAR>& format, NTSTATUS* status = nullptr) {
    HW_STREAM_OBJECT* stream = nullptr;
    const NTSTATUS result =
        host_->OpenStream(static_cast<ULONG>(number), reinterpret_cast<const KSDATAFORMAT*>(format.data()), &stream);
    if (status != nullptr) *status = result;
    if (NT_SUCCESS(result)) streams_.push_back(stream);
    return stream;
  }
  void Close(HW_STREAM_OBJECT* stream) {
    // Removed from the list first, so TearDown does not close the stream a second time, even if
    // this close fails.
    std::erase(streams_, stream);
    EXPECT_EQ(host_->CloseStream(stream), STATUS_SUCCESS);
  }
  NTSTATUS SetState(HW_STREAM_OBJECT* stream, KSSTATE state) { return host_->SetStreamState(*stream, state).status; }
  void Run(HW_STREAM_OBJECT* stream) {
    ASSERT_EQ(SetState(stream, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(SetState(stream, KSSTATE_RUN), STATUS_SUCCESS);
  }

  CaptureBuffer* NewBuffer(ULONG size, zun::kernel::PageLayout layout = zun::kernel::PageLayout::kContiguous) {
    // The seed follows the number of buffers made so far (3, 4, 5 and so on), so it differs
    // between buffers yet repeats from run to run. Holding them by unique_ptr keeps returned
    // pointers valid while the vector grows.
    buffers_.push_back(std::make_unique<CaptureBuffer>(size, layout, static_cast<std::uint32_t>(buffers_.size() + 3)));
    return buffers_.back().get();
  }
  // The callback keeps the raw buffer pointer, so the buffer must outlive the request; those from
  // NewBuffer do, as TearDown closes the streams before freeing them.
  PHW_STREAM_REQUEST_BLOCK Submit(HW_STREAM_OBJECT* stream, CaptureBuffer* buffer) {
    return host_->SubmitData(*stream, SRB_READ_DATA, buffer->header(), [this, buffer](HW_STREAM_REQUEST_BLOCK& srb) {
      std::lock_guard lock(mutex_);
      completions_.push_back({buffer, srb.Status, buffer->header()->DataUsed, buffer->header()->OptionsFlags});
    });
  }
  // An interleaved frame needs two fields, an alternating picture one.
  void Fields(int count) {
    for (int i = 0; i < count; ++i) chip_.AdvanceField();
  }
  // Returns a copy taken under the lock, so a test can walk it while further requests complete.
  std::vector<Completion> Completions() {
    std::lock_guard lock(mutex_);
    return completions_;
  }
  std::vector<Completion> Successes() {
    std::vector<Completion> out;
    // Completions() takes the lock itself; holding mutex_ here as well would deadlock, as
    // std::mutex is not recursive.
    for (const Completion& c : Completions()) {
      if (c.status == STATUS_SUCCESS) out.push_back(c);
    }
    return out;
  }

  std::vector<HW_STREAM_OBJECT*> streams_;
  std::vector<std::unique_ptr<CaptureBuffer>> buffers_;
  // Guards completions_ only; streams_ and buffers_ are used without it.
  std::mutex mutex_;
  std::vector<Completion> completions_;
};

}  // namespace zun::driver::testing
