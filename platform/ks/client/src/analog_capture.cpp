/*
 * Builds two media filters over one capture device: a capture filter with three output pins and
 * one input pin, and a crossbar that selects the decoder's input. Property calls become small
 * fixed-layout blocks sent through an inner pinless device filter. The video pins take their
 * formats from the driver's ranges, read once at construction. When a connected output pin becomes
 * active it opens its driver stream and starts a thread that pulls frames straight into downstream
 * buffers. A stop holds the filter lock while it joins that thread, so nothing on the streaming
 * path may take the lock.
 */
#include "ks/analog_capture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "ks/ks_proxy.h"
#include "ks/video_structures.h"
#include "media/base_filter.h"
#include "media/base_pins.h"
#include "media/capture_interfaces.h"
#include "media/media_type.h"
#include "media/sample2.h"

namespace zun::ks {
namespace {

using com::MakeGuid;

constexpr CLSID CLSID_AnalogCapture = MakeGuid("{5B8E2F17-6C3A-4D91-8E0B-7A4C1D9F2E63}");
constexpr CLSID CLSID_AnalogCrossbar = MakeGuid("{5B8E2F18-6C3A-4D91-8E0B-7A4C1D9F2E63}");

// The property sets of the capture device the filter maps its interfaces onto.
constexpr GUID kProcAmpSet = MakeGuid("{C6E13360-30AC-11D0-A18C-00A0C9118956}");
constexpr GUID kDecoderSet = MakeGuid("{C6E13350-30AC-11D0-A18C-00A0C9118956}");
constexpr DWORD kDecoderCapabilities = 0, kDecoderStandard = 1, kDecoderStatus = 2;
// Offsets of the values behind the 24-byte property header.
constexpr std::size_t kValueOffset = 24, kSecondValueOffset = 28;
// Whole block sizes, header included. GetValue and SetValues build each block in an array of
// kProcAmpBlock bytes, so no size passed to them may exceed 40. The 32-byte decoder block is the
// 24-byte header and two LONGs.
constexpr ULONG kProcAmpBlock = 40, kDecoderBlock = 32, kDecoderCapabilitiesBlock = 40;
// The proc-amp controls' published range.
constexpr LONG kControlMin = 0, kControlMax = 10000, kControlStep = 39, kControlDefault = 5000;

constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

// The least number of buffers an output pin asks for; DecideBufferSize keeps a larger request from
// downstream.
constexpr LONG kSampleBuffers = 4;
constexpr LONG kAnalogWidth = 720, kAnalogHeight = 480;
// Used as a mask: a standard that shares any bit with it gets the NTSC line layout on the VBI pin,
// and any other standard gets the PAL layout.
constexpr ULONG kStandardsNtsc = 0x203;  // NTSC M, NTSC M J, PAL M

// One video format range of a stream, as the driver publishes it: the media type it
// describes, its capabilities and its default picture (a VIDEOINFOHEADER or
// VIDEOINFOHEADER2 block).
struct VideoRange {
  GUID subtype;
  GUID format_type;
  VIDEO_STREAM_CONFIG_CAPS caps;
  std::vector<BYTE> default_format;

  // The bitmap header lies at a different offset in each of the two format kinds. It is copied out
  // because default_format is a plain byte array. The block must hold the complete header, which
  // VideoRanges ensures by leaving out shorter ranges.
  BITMAPINFOHEADER bitmap() const {
    const std::size_t offset =
        format_type == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);
    BITMAPINFOHEADER header;
    std::memcpy(&header, default_format.data() + offset, sizeof(header));
    return header;
  }
};

// The video ranges among a stream's ranges (VideoInfo and VideoInfo2 kinds).
std::vector<VideoRange> VideoRanges(const std::vector<std::vector<UCHAR>>& ranges) {
  // The driver's blocks are copied byte for byte into the media structures below, so the sizes
  // must agree. A change to either set of structures has to keep the fields in the same places
  // too, which these checks do not see.
  static_assert(sizeof(KS_VIDEOINFOHEADER) == sizeof(VIDEOINFOHEADER));
  static_assert(sizeof(KS_VIDEOINFOHEADER2) == sizeof(VIDEOINFOHEADER2));
  static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == sizeof(VIDEO_STREAM_CONFIG_CAPS));
  std::vector<VideoRange> out;
  for (const std::vector<UCHAR>& bytes : ranges) {
    KSDATARANGE header{};
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.MajorFormat != MEDIATYPE_Video) continue;
    const bool second = header.Specifier == FORMAT_VideoInfo2;
    if (!second && header.Specifier != FORMAT_VideoInfo) continue;
    const std::size_t info_offset = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);
    const std::size_t info_size = second ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    // A range too short for its format header is left out, so every VideoRange that leaves here
    // has a default_format of the full header size, on which bitmap() and DefaultType rely.
    if (bytes.size() < info_offset + info_size) continue;
    VideoRange range{header.SubFormat, header.Specifier, {}, {}};
    std::memcpy(&range.caps, bytes.data() + offsetof(KS_DATARANGE_VIDEO, ConfigCaps), sizeof(range.caps));
    // Copies just the header structure; bytes that follow it in the range do not become part of
    // the default format.
    range.default_format.assign(bytes.begin() + static_cast<std::ptrdiff_t>(info_offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(info_offset + info_size));
    out.push_back(std::move(range));
  }
  return out;
}

CMediaType DefaultType(const VideoRange& range) {
  CMediaType type(MEDIATYPE_Video, range.subtype);
  type.SetFormatType(range.format_type);
  type.SetFormat(range.default_format.data(), static_cast<ULONG>(range.default_format.size()));
  // The image size of the default picture becomes the sample size, from which DecideBufferSize
  // later takes the size of the stream's buffers.
  type.SetSampleSize(range.bitmap().biSizeImage);
  type.SetTemporalCompression(FALSE);
  return type;
}

// Whether `type` is a picture of `range`: its kind, bit count and compression, and a
// size inside the range's output sizes on its grid.
bool Fits(const VideoRange& range, const CMediaType& type) {
  // A format block longer than the range's own is accepted, since extra data may follow the
  // header. A shorter one is refused before anything is read from it.
  if (type.subtype != range.subtype || type.formattype != range.format_type ||
      type.cbFormat < range.default_format.size() || type.pbFormat == nullptr) {
    return false;
  }
  const BITMAPINFOHEADER* bitmap = media::BitmapHeader(type);
  if (bitmap == nullptr) return false;
  const BITMAPINFOHEADER model = range.bitmap();
  const VIDEO_STREAM_CONFIG_CAPS& caps = range.caps;
  const LONG width = bitmap->biWidth;
  // A negative height marks a top-down bitmap; the range is compared with the number of lines
  // alone.
  const LONG height = std::abs(bitmap->biHeight);
  // The granularities are tested for being positive before they divide, so a range with a zero
  // granularity fits nothing instead of dividing by zero. The grid counts from zero, not from the
  // smallest size: with a granularity of 16, a width of 720 (45 x 16) fits and 724 does not.
  return bitmap->biBitCount == model.biBitCount && bitmap->biCompression == model.biCompression &&
         width >= caps.MinOutputSize.cx && width <= caps.MaxOutputSize.cx && height >= caps.MinOutputSize.cy &&
         height <= caps.MaxOutputSize.cy && caps.OutputGranularityX > 0 && caps.OutputGranularityY > 0 &&
         width % caps.OutputGranularityX == 0 && height % caps.OutputGranularityY == 0;
}

// The frame period of a VideoInfo or VideoInfo2 type (the same place in both), or 0.
LONGLONG FramePeriod(const CMediaType& type) {
  static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == offsetof(VIDEOINFOHEADER2, AvgTimePerFrame));
  if ((type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) ||
      type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr) {
    return 0;
  }
  LONGLONG period = 0;
  // One offset serves both kinds, and the size test above covers it for both because the period
  // lies within the shorter header.
  std::memcpy(&period, type.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof(period));
  return period;
}

// The KSDATAFORMAT block a stream opens with: the media type's GUIDs and its format block.
std::vector<UCHAR> KsFormat(const CMediaType& type) {
  KSDATAFORMAT header{};
  // FormatSize counts the header and the block behind it: 64 bytes of KSDATAFORMAT and an 88-byte
  // VIDEOINFOHEADER make 152. The value-initialized header leaves the flags and the reserved field
  // at zero.
  header.FormatSize = static_cast<ULONG>(sizeof(header) + type.cbFormat);
  header.SampleSize = type.lSampleSize;
  header.MajorFormat = type.majortype;
  header.SubFormat = type.subtype;
  header.Specifier = type.formattype;
  std::vector<UCHAR> block(header.FormatSize);
  std::memcpy(block.data(), &header, sizeof(header));
  // A type without a format block may have a null pbFormat, so the copy is skipped and the block
  // is the header alone.
  if (type.cbFormat > 0) std::memcpy(block.data() + sizeof(header), type.pbFormat, type.cbFormat);
  return block;
}

// The analog video a crossbar hands the decoder: NTSC M at 720 x 480, as the driver's
// range for its analog video input describes it.
CMediaType AnalogVideoType() {
  ANALOGVIDEOINFO info{};
  info.rcSource = {0, 0, kAnalogWidth, kAnalogHeight};
  info.rcTarget = info.rcSource;
  info.dwActiveWidth = kAnalogWidth;
  info.dwActiveHeight = kAnalogHeight;
  CMediaType type(MEDIATYPE_AnalogVideo, MEDIASUBTYPE_AnalogVideo_NTSC_M);
  type.SetFormatType(FORMAT_AnalogVideo);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  // A sample on this connection is a tuner's change record, not a picture, so the size is that of
  // the record and does not follow from 720 x 480.
  type.SetSampleSize(sizeof(KS_TVTUNER_CHANGE_INFO));
  return type;
}

// A stream's range as a media type: its GUIDs, sample size and the block behind the
// KSDATARANGE as the format.
CMediaType RangeType(const std::vector<UCHAR>& bytes) {
  // The caller must pass at least a whole KSDATARANGE; AnalogRanges has removed shorter ranges
  // before CAnalogInputPin keeps them. A range of exactly that size gives a type without a format
  // block.
  KSDATARANGE header{};
  std::memcpy(&header, bytes.data(), sizeof(header));
  CMediaType type(header.MajorFormat, header.SubFormat);
  type.SetFormatType(header.Specifier);
  if (bytes.size() > sizeof(header)) {
    type.SetFormat(bytes.data() + sizeof(header), static_cast<ULONG>(bytes.size() - sizeof(header)));
  }
  type.SetSampleSize(header.SampleSize);
  return type;
}

// The filter holds its pins by value while the pins call back into the filter, so the pin methods
// that use it are defined below the filter class.
class CAnalogCaptureFilter;

// An output pin that runs one driver stream while the filter is active. Its frame
// counts (IAMDroppedFrames) are the driver's: each frame carries the stream's picture
// number and drop count, and the numbers skipped between two frames are the dropped ones.
class CStreamPin : public CBaseOutputPin, public IAMDroppedFrames {
 public:
  CStreamPin(CAnalogCaptureFilter* filter, CCritSec* lock, const wchar_t* name, ULONG stream);
  // Destroying a std::thread that is still joinable terminates the process, so the thread is
  // joined here even when no Inactive came before.
  ~CStreamPin() override { StopStreaming(); }

  // Both base classes bring the IUnknown methods; the macro overrides them once for the whole
  // object. Each level of pin class then answers for its own interface in
  // NonDelegatingQueryInterface and hands the rest to its base.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
  }

  // IAMDroppedFrames
  HRESULT GetNumDropped(LONG* dropped) override {
    if (dropped == nullptr) return E_POINTER;
    // The streaming thread updates the counts in Count while an application asks for them from its
    // own thread.
    std::lock_guard lock(counts_mutex_);
    *dropped = static_cast<LONG>(counts_.dropped);
    return S_OK;
  }
  HRESULT GetNumNotDropped(LONG* not_dropped) override {
    if (not_dropped == nullptr) return E_POINTER;
    // The driver's picture number counts captured and dropped pictures together, so at picture 10
    // with 3 dropped the answer is 7.
    std::lock_guard lock(counts_mutex_);
    *not_dropped = static_cast<LONG>(counts_.pictures - counts_.dropped);
    return S_OK;
  }
  HRESULT GetDroppedInfo(LONG size, LONG* frames, LONG* copied) override {
    if (frames == nullptr || copied == nullptr) return E_POINTER;
    if (size <= 0) return E_INVALIDARG;
    std::lock_guard lock(counts_mutex_);
    // Copies as many numbers as the caller has room for and reports how many those were. The list
    // stops growing at kListedDrops while GetNumDropped goes on counting, so the two can differ in
    // a long run.
    const std::size_t count = std::min(static_cast<std::size_t>(size), counts_.dropped_frames.size());
    std::copy_n(counts_.dropped_frames.begin(), count, frames);
    *copied = static_cast<LONG>(count);
    return S_OK;
  }
  HRESULT GetAverageFrameSize(LONG* size) override {
    if (size == nullptr) return E_POINTER;
    // Before the first frame of a run nothing has been delivered, and the average is given as 0
    // instead of dividing by zero.
    std::lock_guard lock(counts_mutex_);
    *size = counts_.delivered == 0 ? 0 : static_cast<LONG>(counts_.bytes / counts_.delivered);
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // A buffer must hold one whole sample of the connected type. What downstream already asked for
    // can raise the count and the size but not lower them. The allocator may grant something other
    // than the request, so the size it really gives is checked, while a smaller number of buffers
    // is accepted.
    const LONG size = static_cast<LONG>(std::max<ULONG>(CurrentMediaType().lSampleSize, 1));
    request->cBuffers = std::max(request->cBuffers, kSampleBuffers);
    request->cbBuffer = std::max(request->cbBuffer, size);
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer < size ? E_FAIL : S_OK;
  }
  HRESULT Active() override;
  // The thread can wait in two places, and both waits must be released before it is joined. Stop
  // ends a waiting NextFrame, and the base class's Inactive ends a wait in GetDeliveryBuffer.
  // Joining before either of them could leave the caller waiting forever, with the filter lock
  // held.
  HRESULT Inactive() override {
    if (stream_ != nullptr) stream_->Stop();
    const HRESULT result = CBaseOutputPin::Inactive();  // releases a wait for a buffer
    StopStreaming();
    return result;
  }
  // Quality messages are accepted and change nothing; the driver sets the pace of the stream.
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 protected:
  // Not owned: the pin is a member of this filter and so cannot outlive it.
  CAnalogCaptureFilter* const capture_;
  const ULONG stream_number_;

 private:
  // Stream() uses stream_ until it returns, so the object is released only after the join. Calling
  // this again, or on a pin that never started, does nothing, which lets both Inactive and the
  // destructor call it.
  void StopStreaming() {
    if (stream_ != nullptr) stream_->Stop();
    if (thread_.joinable()) thread_.join();
    stream_.reset();
  }
  void Stream();

  void Count(const FrameHeader& frame);
  static void MarkField(IMediaSample* sample, ULONG frame_flags);
  static constexpr ULONG kFieldMask = 0x3;  // the frame flags' field bits

  // The frame counts of the stream now running (or last run).
  struct Counts {
    LONGLONG pictures = 0;  // the driver's picture number: frames captured and dropped
    LONGLONG dropped = 0;
    LONGLONG delivered = 0;
    LONGLONG bytes = 0;
    std::vector<LONG> dropped_frames;  // the first kListedDrops picture numbers dropped
  };
  static constexpr std::size_t kListedDrops = 1024;

  // Set before the thread starts and released after it is joined, so the thread uses it without a
  // lock. Stop may be called on it from another thread meanwhile.
  std::unique_ptr<CaptureStream> stream_;
  com::ComPtr<IReferenceClock> clock_;  // the graph's, taken when the pin becomes active
  std::thread thread_;
  std::mutex counts_mutex_;
  Counts counts_;
};

// A video pin: the formats of the driver's ranges for its stream, IAMStreamConfig.
class CVideoPin final : public CStreamPin, public IAMStreamConfig {
 public:
  CVideoPin(CAnalogCaptureFilter* filter, CCritSec* lock, const wchar_t* name, ULONG stream,
            std::vector<VideoRange> ranges)
      : CStreamPin(filter, lock, name, stream), ranges_(std::move(ranges)) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    return CStreamPin::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT CheckMediaType(const CMediaType* type) override {
    // Once SetFormat has chosen a format, that exact type is the only one the pin connects with;
    // until then any type that fits one of the ranges will do. GetMediaType follows the same rule
    // and offers the chosen type alone.
    if (chosen_.IsValid()) return *type == chosen_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return Acceptable(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (chosen_.IsValid()) {
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *type = chosen_;
      return S_OK;
    }
    if (position >= static_cast<int>(ranges_.size())) return VFW_S_NO_MORE_ITEMS;
    *type = DefaultType(ranges_[static_cast<std::size_t>(position)]);
    return S_OK;
  }

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* format) override {
    if (format == nullptr) return E_POINTER;
    CMediaType type(*format);
    if (!Acceptable(type)) return VFW_E_INVALIDMEDIATYPE;
    CAutoLock lock(lock_);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // The choice is stored before the reconnection because CheckMediaType, which the new
    // connection goes through, accepts only chosen_. The new type version tells enumerators
    // already handed out that their list is stale.
    chosen_ = type;
    IncrementTypeVersion();
    // A connection that already carries this type is left alone; only a different type needs the
    // graph to connect the pin again.
    if (IsConnected() && !(CurrentMediaType() == type)) {
      IFilterGraph* graph = Filter()->GetFilterGraph();
      if (graph == nullptr) return VFW_E_NOT_IN_GRAPH;
      return graph->Reconnect(this);
    }
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** format) override {
    if (format == nullptr) return E_POINTER;
    CAutoLock lock(lock_);
    // With no connection, no choice and no ranges there is nothing to report. This test also
    // guarantees that ranges_[0] exists when the next line falls through to it.
    if (!IsConnected() && !chosen_.IsValid() && ranges_.empty()) return VFW_E_NO_TYPES;
    const CMediaType type = IsConnected() ? CurrentMediaType() : chosen_.IsValid() ? chosen_ : DefaultType(ranges_[0]);
    *format = type.ToTaskMemory();
    return *format != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    if (count == nullptr || size == nullptr) return E_POINTER;
    *count = static_cast<int>(ranges_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** format, BYTE* caps) override {
    if (format == nullptr || caps == nullptr) return E_POINTER;
    // An index outside the ranges gives S_FALSE, which is a success code, so a caller has to
    // compare with S_OK to find the end of the list.
    if (index < 0 || index >= static_cast<int>(ranges_.size())) return S_FALSE;
    const VideoRange& range = ranges_[static_cast<std::size_t>(index)];
    // The caller's buffer must have at least the size that GetNumberOfCapabilities reports.
    std::memcpy(caps, &range.caps, sizeof(range.caps));
    *format = DefaultType(range).ToTaskMemory();
    return *format != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool Acceptable(const CMediaType& type) const {
    if (type.majortype != MEDIATYPE_Video) return false;
    return std::any_of(ranges_.begin(), ranges_.end(), [&](const VideoRange& range) { return Fits(range, type); });
  }

  // Read once when the filter is built and never refreshed. If the driver's ranges could not be
  // read then, the list is empty and the pin offers and accepts no type.
  const std::vector<VideoRange> ranges_;
  CMediaType chosen_;
};

// The VBI pin: raw lines of the decoder's current standard.
class CVbiPin final : public CStreamPin {
 public:
  CVbiPin(CAnalogCaptureFilter* filter, CCritSec* lock) : CStreamPin(filter, lock, kVbiPinName, kVbiStreamNumber) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    CMediaType offered;
    // The offered type is made anew from the decoder's standard at each call and compared as a
    // whole. A type taken from the pin before a change between the NTSC and PAL layouts is
    // therefore refused afterwards.
    GetMediaType(0, &offered);
    return *type == offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override;
};

// The analog video input: each sample is written to the driver's analog video input
// stream. Its types are the driver's ranges for that stream; a type matches a range by
// its major type, subtype and format type, as the driver matches them.
class CAnalogInputPin final : public CBaseInputPin {
 public:
  CAnalogInputPin(CAnalogCaptureFilter* filter, CCritSec* lock, std::vector<std::vector<UCHAR>> ranges);
  HRESULT CheckMediaType(const CMediaType* type) override {
    const bool known = std::any_of(ranges_.begin(), ranges_.end(), [&](const std::vector<UCHAR>& bytes) {
      const CMediaType range = RangeType(bytes);
      return type->majortype == range.majortype && type->subtype == range.subtype &&
             type->formattype == range.formattype;
    });
    return known ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(ranges_.size())) return VFW_S_NO_MORE_ITEMS;
    *type = RangeType(ranges_[static_cast<std::size_t>(position)]);
    return S_OK;
  }
  HRESULT Receive(IMediaSample* sample) override;

 private:
  CAnalogCaptureFilter* capture_;
  const std::vector<std::vector<UCHAR>> ranges_;
};

// Forwards the property-set and object interfaces to the inner device filter, and answers the
// decoder and proc-amp interfaces with reads and writes of the same driver properties, so both
// ways see the same settings. The driver holds the values; the filter caches none.
class CAnalogCaptureFilter final : public CBaseFilter,
                                   public IKsPropertySet,
                                   public IKsObject,
                                   public IAMAnalogVideoDecoder,
                                   public IAMVideoProcAmp {
 public:
  CAnalogCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::shared_ptr<CaptureDevice> device)
      : CBaseFilter(kCaptureFilterName, nullptr, &filter_lock_, CLSID_AnalogCapture),
        device_filter_(com::Adopt(CreateKsFilter(std::move(channel)))),
        device_(std::move(device)),
        capture_(this, &filter_lock_, kCapturePinName, kCaptureStreamNumber,
                 VideoRanges(device_->StreamRanges(kCaptureStreamNumber))),
        preview_(this, &filter_lock_, kPreviewPinName, kPreviewStreamNumber,
                 VideoRanges(device_->StreamRanges(kPreviewStreamNumber))),
        vbi_(this, &filter_lock_),
        analog_input_(this, &filter_lock_, AnalogRanges(*device_)) {
    device_filter_.As(&properties_);
    device_filter_.As(&object_);
  }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (riid == IID_IKsObject) return GetInterface(static_cast<IKsObject*>(this), object);
    if (riid == IID_IAMAnalogVideoDecoder) return GetInterface(static_cast<IAMAnalogVideoDecoder*>(this), object);
    if (riid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  // Must agree with the cases of GetPin, whose order is the pin order that callers see.
  int GetPinCount() override { return 4; }
  CBasePin* GetPin(int index) override {
    switch (index) {
      case 0:
        return &capture_;
      case 1:
        return &preview_;
      case 2:
        return &vbi_;
      case 3:
        return &analog_input_;
      default:
        return nullptr;
    }
  }

  // For the pins, which open streams and write analog input through it; the reference is good
  // while the filter lives.
  CaptureDevice& device() { return *device_; }

  // IKsPropertySet, IKsObject: the device's property sets as the device filter serves them.
  HRESULT Set(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length) override {
    return properties_->Set(set, id, instance_data, instance_length, property_data, data_length);
  }
  HRESULT Get(REFGUID set, DWORD id, LPVOID instance_data, DWORD instance_length, LPVOID property_data,
              DWORD data_length, DWORD* returned) override {
    return properties_->Get(set, id, instance_data, instance_length, property_data, data_length, returned);
  }
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    return properties_->QuerySupported(set, id, support);
  }
  HANDLE KsGetObjectHandle() override { return object_->KsGetObjectHandle(); }

  // IAMAnalogVideoDecoder
  HRESULT get_AvailableTVFormats(LONG* standards) override {
    return GetValue(kDecoderSet, kDecoderCapabilities, kDecoderCapabilitiesBlock, kValueOffset, standards);
  }
  HRESULT put_TVFormat(LONG standard) override {
    return SetValues(kDecoderSet, kDecoderStandard, kDecoderBlock, standard, 0);
  }
  HRESULT get_TVFormat(LONG* standard) override {
    return GetValue(kDecoderSet, kDecoderStandard, kDecoderBlock, kValueOffset, standard);
  }
  HRESULT get_HorizontalLocked(LONG* locked) override {
    // The status block holds two values: the number of lines at offset 24, read by
    // get_NumberOfLines, and the horizontal lock at offset 28.
    return GetValue(kDecoderSet, kDecoderStatus, kDecoderBlock, kSecondValueOffset, locked);
  }
  HRESULT put_VCRHorizontalLocking(LONG) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT get_VCRHorizontalLocking(LONG* vcr) override {
    if (vcr == nullptr) return E_POINTER;
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT get_NumberOfLines(LONG* lines) override {
    return GetValue(kDecoderSet, kDecoderStatus, kDecoderBlock, kValueOffset, lines);
  }
  HRESULT put_OutputEnable(LONG) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT get_OutputEnable(LONG* enable) override {
    if (enable == nullptr) return E_POINTER;
    return E_PROP_ID_UNSUPPORTED;
  }

  // IAMVideoProcAmp
  HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* default_value, LONG* flags) override {
    if (min == nullptr || max == nullptr || step == nullptr || default_value == nullptr || flags == nullptr) {
      return E_POINTER;
    }
    // The four controls share one published range, and the outputs are written only after every
    // check has passed. The step of 39 gives 256 whole steps between 0 and 10000 (39 x 256 =
    // 9'984).
    if (!IsControl(property)) return E_PROP_ID_UNSUPPORTED;
    *min = kControlMin;
    *max = kControlMax;
    *step = kControlStep;
    *default_value = kControlDefault;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
  }
  // Shares its name with the IKsPropertySet method and differs in its parameters. The value goes
  // to the driver as given, and the driver's status decides the result.
  HRESULT Set(LONG property, LONG value, LONG flags) override {
    if (!IsControl(property)) return E_PROP_ID_UNSUPPORTED;
    return SetValues(kProcAmpSet, static_cast<DWORD>(property), kProcAmpBlock, value, flags);
  }
  HRESULT Get(LONG property, LONG* value, LONG* flags) override {
    if (value == nullptr || flags == nullptr) return E_POINTER;
    if (!IsControl(property)) return E_PROP_ID_UNSUPPORTED;
    // The value and the flags lie in the same block, at offsets 24 and 28, but each is fetched
    // with a request of its own.
    const HRESULT result = GetValue(kProcAmpSet, static_cast<DWORD>(property), kProcAmpBlock, kValueOffset, value);
    if (FAILED(result)) return result;
    return GetValue(kProcAmpSet, static_cast<DWORD>(property), kProcAmpBlock, kSecondValueOffset, flags);
  }

  // The decoder's current standard, or NTSC M when it cannot be read.
  LONG CurrentStandard() {
    // The fallback gives the VBI pin a type to offer even when the device cannot be reached.
    LONG standard = AnalogVideo_NTSC_M;
    if (FAILED(get_TVFormat(&standard))) standard = AnalogVideo_NTSC_M;
    return standard;
  }

 private:
  // The analog video input's ranges that a media type can describe (a KSDATARANGE
  // and its format block).
  static std::vector<std::vector<UCHAR>> AnalogRanges(CaptureDevice& device) {
    std::vector<std::vector<UCHAR>> ranges = device.StreamRanges(kAnalogVideoInStreamNumber);
    // RangeType copies a whole KSDATARANGE out of each entry, so shorter entries must not get into
    // the pin's list.
    std::erase_if(ranges, [](const std::vector<UCHAR>& bytes) { return bytes.size() < sizeof(KSDATARANGE); });
    return ranges;
  }
  static bool IsControl(LONG property) {
    // The controls are numbered without gaps from brightness (0) to saturation (3), so 3 passes
    // and 4 does not. The number of a control is also its id in the property set.
    return property >= VideoProcAmp_Brightness && property <= VideoProcAmp_Saturation;
  }
  HRESULT GetValue(const GUID& set, DWORD id, ULONG size, std::size_t offset, LONG* value) {
    if (value == nullptr) return E_POINTER;
    // One array serves as instance data and as property data. The proxy fills the first 24 bytes
    // with the set, the id and the direction, and the driver's values come back behind them. The
    // caller's offset plus four bytes must lie inside `size`: the horizontal lock, at offset 28 of
    // a 32-byte block, takes its last four bytes. On failure `value` stays untouched.
    std::array<UCHAR, kProcAmpBlock> block{};
    DWORD returned = 0;
    const HRESULT result = properties_->Get(set, id, block.data(), size, block.data(), size, &returned);
    if (FAILED(result)) return result;
    std::memcpy(value, block.data() + offset, sizeof(*value));
    return S_OK;
  }
  // Both values travel in every block; put_TVFormat, which has only one, sends 0 as the second.
  HRESULT SetValues(const GUID& set, DWORD id, ULONG size, LONG first, LONG second) {
    std::array<UCHAR, kProcAmpBlock> block{};
    std::memcpy(block.data() + kValueOffset, &first, sizeof(first));
    std::memcpy(block.data() + kSecondValueOffset, &second, sizeof(second));
    return properties_->Set(set, id, block.data(), size, block.data(), size);
  }

  // The order of these members matters. The pins' initializers use the lock and device_, so both
  // are declared ahead of them. Destruction runs the other way: the pins go first and join their
  // threads while the device still exists.
  CCritSec filter_lock_;
  com::ComPtr<IUnknown> device_filter_;
  com::ComPtr<IKsPropertySet> properties_;
  com::ComPtr<IKsObject> object_;
  std::shared_ptr<CaptureDevice> device_;
  CVideoPin capture_;
  CVideoPin preview_;
  CVbiPin vbi_;
  CAnalogInputPin analog_input_;
};

CStreamPin::CStreamPin(CAnalogCaptureFilter* filter, CCritSec* lock, const wchar_t* name, ULONG stream)
    : CBaseOutputPin(name, filter, lock, nullptr, name), capture_(filter), stream_number_(stream) {}

HRESULT CStreamPin::Active() {
  // The base class goes first because the thread started below needs an allocator it can take
  // buffers from.
  HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  clock_.Reset();
  // Stays null when the graph runs without a clock; Stream() then leaves its samples without
  // times.
  capture_->GetSyncSource(clock_.Put());
  {
    std::lock_guard lock(counts_mutex_);
    // Cleared before the thread starts, so that the first frame is compared with picture 0 and not
    // with the last picture of the run before.
    counts_ = Counts{};  // the driver counts each run from 0
  }
  NTSTATUS status = STATUS_SUCCESS;
  stream_ = capture_->device().StartStream(stream_number_, KsFormat(CurrentMediaType()), &status);
  if (stream_ == nullptr) {
    // Undoes the base class's activation, so a pin whose stream would not open is left inactive.
    // The driver's status reaches the caller as an HRESULT.
    CBaseOutputPin::Inactive();
    return HRESULT_FROM_WIN32(Win32ErrorOfStatus(status));
  }
  // Comes last: from here on the thread reads stream_, clock_ and the connected type without a
  // lock.
  thread_ = std::thread([this] { Stream(); });
  return S_OK;
}

// Delivers each frame the driver completes, until the stream ends.
void CStreamPin::Stream() {
  const bool stamped = stream_number_ == kCaptureStreamNumber;
  const LONGLONG period = FramePeriod(CurrentMediaType());
  for (;;) {
    IMediaSample* sample = nullptr;
    // Waits until downstream has given a buffer back, and fails once the pin has been made
    // inactive, which ends the thread.
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    FrameHeader frame;
    // The frame is copied directly into the sample's memory, limited to the sample's size. When
    // the stream has ended, the unused sample must still be released, or its buffer would never
    // return to the allocator.
    if (!stream_->NextFrame(buffer, static_cast<ULONG>(sample->GetSize()), &frame)) {
      sample->Release();
      return;
    }
    Count(frame);
    sample->SetActualDataLength(static_cast<LONG>(frame.data_used));
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity((frame.options & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0 ? TRUE : FALSE);
    // The media time is the picture number and the one after it, so picture 7 is marked 7 to 8.
    // Numbers the driver skipped show downstream as a gap.
    LONGLONG picture = frame.picture_number;
    LONGLONG next = picture + 1;
    sample->SetMediaTime(&picture, &next);
    // The stream time, read without the filter lock (a stop holds it while it waits
    // for this thread).
    REFERENCE_TIME now = 0;
    // The start time the filter was given has a meaning only while it runs, so frames delivered
    // while it is paused get no time.
    if (stamped && clock_ && capture_->State() == State_Running && SUCCEEDED(clock_->GetTime(&now))) {
      // With the clock at 5'000'000, a start time of 2'000'000 and a period of 333'667, the sample
      // runs from 3'000'000 to 3'333'667. The time is that of delivery from the driver, so it
      // includes any delay before the frame was read.
      REFERENCE_TIME start = now - capture_->StartTime();
      REFERENCE_TIME stop = start + period;
      sample->SetTime(&start, &stop);
    } else {
      // Buffers are used again and again, so the times are cleared explicitly to keep those of an
      // earlier frame from going out with this one.
      sample->SetTime(nullptr, nullptr);
    }
    MarkField(sample, frame.frame_flags);
    const HRESULT delivered = Deliver(sample);
    sample->Release();
    // S_FALSE ends the loop just as an error does. The driver stream stays open until
    // StopStreaming releases it.
    if (delivered != S_OK) return;  // downstream refuses further samples
  }
}

// The field the driver completed the frame from (field 1, field 2, or both fields of an
// interleaved frame) goes into the sample's type-specific flags, where a VBI or field
// consumer reads it: line 21 of field 1 carries other caption services than field 2.
void CStreamPin::MarkField(IMediaSample* sample, ULONG frame_flags) {
  com::ComPtr<IMediaSample2> sample2;
  // A sample without IMediaSample2 has no place for the field and is delivered unmarked.
  if (FAILED(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()))) return;
  AM_SAMPLE2_PROPERTIES properties{};
  if (FAILED(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties)))) return;
  // Either field bit alone names its field. Both bits or neither leave the frame marked as
  // interleaved: 1 gives field 1, 2 gives field 2, and 0 or 3 the whole frame.
  DWORD field = AM_VIDEO_FLAG_INTERLEAVED_FRAME;
  if ((frame_flags & kFieldMask) == KS_VIDEO_FLAG_FIELD1) field = AM_VIDEO_FLAG_FIELD1;
  if ((frame_flags & kFieldMask) == KS_VIDEO_FLAG_FIELD2) field = AM_VIDEO_FLAG_FIELD2;
  // The properties are read, changed and written back so that the others survive. The old field
  // bits are cleared first because a reused sample may still carry those of its last frame.
  properties.dwTypeSpecificFlags = (properties.dwTypeSpecificFlags & ~AM_VIDEO_FLAG_FIELD_MASK) | field;
  sample2->SetProperties(sizeof properties, reinterpret_cast<const BYTE*>(&properties));
}

void CStreamPin::Count(const FrameHeader& frame) {
  std::lock_guard lock(counts_mutex_);
  // The pictures between the last frame and this one are the ones the driver dropped.
  for (LONGLONG picture = counts_.pictures + 1; picture < frame.picture_number; ++picture) {
    // After picture 4, a frame numbered 7 lists 5 and 6. The list is capped so that a long run
    // with many drops cannot make it grow without limit.
    if (counts_.dropped_frames.size() < kListedDrops) counts_.dropped_frames.push_back(static_cast<LONG>(picture));
  }
  counts_.pictures = frame.picture_number;
  // The total is the driver's own count, not the length of the list, so it stays right after the
  // list is full.
  counts_.dropped = frame.drop_count;
  ++counts_.delivered;
  counts_.bytes += frame.data_used;
}

CAnalogInputPin::CAnalogInputPin(CAnalogCaptureFilter* filter, CCritSec* lock, std::vector<std::vector<UCHAR>> ranges)
    : CBaseInputPin(kAnalogVideoInPinName, filter, lock, nullptr, kAnalogVideoInPinName),
      capture_(filter),
      ranges_(std::move(ranges)) {}

HRESULT CAnalogInputPin::Receive(IMediaSample* sample) {
  HRESULT result = CBaseInputPin::Receive(sample);
  // Anything but S_OK from the base class means the sample is not to be used, and its result,
  // which may be S_FALSE during a flush, goes back to the sender unchanged.
  if (result != S_OK) return result;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const LONG length = sample->GetActualDataLength();
  // The length is tested for being negative before it is cast to unsigned. An empty sample is
  // allowed, even with a null pointer, and is written as an empty record.
  if (length < 0 || static_cast<ULONG>(length) > kMaxAnalogInputLength || (length > 0 && data == nullptr)) {
    return E_INVALIDARG;
  }
  const std::vector<UCHAR> bytes(data, data + length);
  // Runs on the sender's thread and returns only with the driver's answer, so the sender learns
  // whether the write succeeded. Each sample opens, writes and closes the input stream, so none
  // stays open between samples.
  const NTSTATUS status = capture_->device().WriteAnalogInput(KsFormat(CurrentMediaType()), bytes);
  return NT_SUCCESS(status) ? S_OK : HRESULT_FROM_WIN32(Win32ErrorOfStatus(status));
}

HRESULT CVbiPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // Asked of the driver at each call, so the offered type follows a change made through
  // put_TVFormat.
  const LONG standard = capture_->CurrentStandard();
  const bool ntsc = (static_cast<ULONG>(standard) & kStandardsNtsc) != 0;
  KS_VBIINFOHEADER vbi{};
  vbi.StartLine = ntsc ? 10 : 7;
  vbi.EndLine = ntsc ? 21 : 24;
  vbi.SamplingFrequency = ntsc ? 28636363 : 35468950;
  vbi.MinLineStartTime = 454;
  vbi.MaxLineStartTime = 900;
  vbi.ActualLineStartTime = 820;
  vbi.ActualLineEndTime = 5942;
  vbi.VideoStandard = ntsc ? AnalogVideo_NTSC_M : AnalogVideo_PAL_B;
  // One byte for each sample of a line, so the stride equals the number of samples.
  vbi.SamplesPerLine = vbi.StrideInBytes = ntsc ? 1600 : 2000;
  // Both end lines count, hence the + 1: for NTSC 1600 x (21 - 10 + 1) = 19'200 bytes, for PAL
  // 2000 x (24 - 7 + 1) = 36'000. As the sample size set below, this also determines the size of
  // the pin's buffers.
  vbi.BufferSize = vbi.StrideInBytes * (vbi.EndLine - vbi.StartLine + 1);
  *type = CMediaType(MEDIATYPE_VBI, MEDIASUBTYPE_RAW8);
  type->SetFormatType(FORMAT_VBI);
  type->SetFormat(reinterpret_cast<const BYTE*>(&vbi), sizeof(vbi));
  type->SetSampleSize(vbi.BufferSize);
  return S_OK;
}

// The crossbar's output to the video decoder: analog video, no samples of its own.
class CCrossbarOutputPin final : public CBaseOutputPin {
 public:
  CCrossbarOutputPin(CBaseFilter* filter, CCritSec* lock)
      : CBaseOutputPin(kCrossbarOutputPinName, filter, lock, nullptr, kCrossbarOutputPinName) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    const CMediaType offered = AnalogVideoType();
    // Compares only the three GUIDs, as CAnalogInputPin does at the other end, so the contents of
    // the ANALOGVIDEOINFO do not decide whether the two pins connect.
    return type->majortype == offered.majortype && type->subtype == offered.subtype &&
                   type->formattype == offered.formattype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = AnalogVideoType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Connecting still settles on an allocator although this pin sends nothing, so the request is
    // raised to the smallest useful one: a single buffer that holds one change record.
    request->cBuffers = std::max<LONG>(request->cBuffers, 1);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, sizeof(KS_TVTUNER_CHANGE_INFO));
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }
};

// The crossbar: one output, the video decoder; inputs S-Video (0) and composite (1).
class CAnalogCrossbar final : public CBaseFilter, public IAMCrossbar {
 public:
  explicit CAnalogCrossbar(std::shared_ptr<CaptureDevice> device)
      : CBaseFilter(kCrossbarFriendlyName, nullptr, &filter_lock_, CLSID_AnalogCrossbar),
        device_(std::move(device)),
        output_(this, &filter_lock_) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &output_ : nullptr; }

  HRESULT get_PinCounts(LONG* outputs, LONG* inputs) override {
    if (outputs == nullptr || inputs == nullptr) return E_POINTER;
    *outputs = 1;
    *inputs = 2;
    return S_OK;
  }
  HRESULT CanRoute(LONG output, LONG input) override {
    // A route that does not exist is answered with S_FALSE, not with an error; Route turns that
    // answer into E_INVALIDARG.
    return output == 0 && (input == kCrossbarSVideoInput || input == kCrossbarCompositeInput) ? S_OK : S_FALSE;
  }
  HRESULT Route(LONG output, LONG input) override {
    if (CanRoute(output, input) != S_OK) return E_INVALIDARG;
    // Crossbar inputs count from 0 and the decoder's from 1, so input 0 selects decoder input 1
    // and input 1 selects 2. The request is made before the lock is taken, so a slow device does
    // not hold up the filter, and a failed request leaves the recorded route as it was.
    const NTSTATUS status =
        device_->SelectInput(input == kCrossbarSVideoInput ? kDecoderInputSVideo : kDecoderInputComposite);
    if (!NT_SUCCESS(status)) return HRESULT_FROM_WIN32(Win32ErrorOfStatus(status));
    CAutoLock lock(&filter_lock_);
    routed_ = input;
    return S_OK;
  }
  HRESULT get_IsRoutedTo(LONG output, LONG* input) override {
    if (input == nullptr) return E_POINTER;
    if (output != 0) return E_INVALIDARG;
    CAutoLock lock(&filter_lock_);
    *input = routed_;
    // Until the first successful Route the input reported is -1, with S_FALSE. The decoder's real
    // input at that time is not read from the driver.
    return routed_ < 0 ? S_FALSE : S_OK;
  }
  HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related, LONG* physical_type) override {
    if (related == nullptr || physical_type == nullptr) return E_POINTER;
    if (is_input) {
      // Both inputs and the output report -1 as the related pin, meaning that no other pin belongs
      // with them.
      if (index != kCrossbarSVideoInput && index != kCrossbarCompositeInput) return E_INVALIDARG;
      *related = -1;
      *physical_type = index == kCrossbarSVideoInput ? PhysConn_Video_SVideo : PhysConn_Video_Composite;
      return S_OK;
    }
    if (index != 0) return E_INVALIDARG;
    *related = -1;
    *physical_type = PhysConn_Video_VideoDecoder;
    return S_OK;
  }

 private:
  // Declared before output_, which receives its address.
  CCritSec filter_lock_;
  std::shared_ptr<CaptureDevice> device_;
  CCrossbarOutputPin output_;
  LONG routed_ = -1;  // not routed through this object yet
};

}  // namespace

IUnknown* CreateAnalogCaptureFilter(std::shared_ptr<PropertyChannel> channel, std::shared_ptr<CaptureDevice> device) {
  if (channel == nullptr || device == nullptr) return nullptr;
  // The constructor asks the device for its stream ranges, so this call can wait for the device. A
  // device that cannot answer still yields a filter, but one whose video pins offer no types.
  auto* filter = new CAnalogCaptureFilter(std::move(channel), std::move(device));
  IUnknown* unknown = filter->GetInner();
  // This is the one reference the caller receives; releasing it without having taken another
  // destroys the filter.
  unknown->AddRef();
  return unknown;
}

IUnknown* CreateAnalogCrossbar(std::shared_ptr<CaptureDevice> device) {
  if (device == nullptr) return nullptr;
  // Unlike the capture filter, this asks nothing of the device when it is built; the first request
  // goes out with Route.
  auto* crossbar = new CAnalogCrossbar(std::move(device));
  IUnknown* unknown = crossbar->GetInner();
  unknown->AddRef();
  return unknown;
}

}  // namespace zun::ks
