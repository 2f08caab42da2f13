// The graph manager tests' shared set-up.
#include "graph_fixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ranges>
#include <string_view>

#include "com/ptr.h"
#include "com/task_memory.h"
#include "media/guids.h"
#include "systems/ts_packet.h"
#include "win/codepage.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {

namespace {

using zun::com::ComPtr;

constexpr CLSID CLSID_SilentTsCapture = zun::com::MakeGuid("{0C2F6A51-3B8E-4D17-9A40-6E1D2B7C5F31}");
// With transport packets of 188 bytes, DecideBufferSize asks for 348 * 188 = 65424 bytes a buffer,
// so a buffer holds whole packets.
constexpr long kPacketsPerBuffer = 348;

// The length -1 converts up to and including the terminator. The size passed is one less than the
// zeroed array, so the last byte stays 0 and the result is terminated even when the text does not
// fit.
std::string Narrow(const wchar_t* text) {
  char narrow[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
  return narrow;
}

std::string FilterName(IBaseFilter* filter) {
  FILTER_INFO info{};
  // QueryFilterInfo hands out a counted reference to the graph; without the Release below, each
  // name read would keep the graph alive.
  filter->QueryFilterInfo(&info);
  if (info.pGraph) info.pGraph->Release();
  return Narrow(info.achName);
}

}  // namespace

// The base class gets the address of lock_ before lock_ itself is constructed, so it can do no
// more than store it. The pin is made in the body, when the lock exists.
CSilentTsCapture::CSilentTsCapture() : CBaseFilter(L"Silent TS capture", nullptr, &lock_, CLSID_SilentTsCapture) {
  pin_ = std::make_unique<Pin>(this, &lock_);
}

CBasePin* CSilentTsCapture::GetPin(int index) {
  return index == 0 ? pin_.get() : nullptr;
}

CSilentTsCapture::Pin::Pin(CSilentTsCapture* filter, CCritSec* lock)
    : CBaseOutputPin(L"Silent TS output", filter, lock, nullptr, L"MPEG-2 TS") {}

HRESULT CSilentTsCapture::Pin::CheckMediaType(const CMediaType* type) {
  // A refusal is S_FALSE, which is a success code: callers have to compare with S_OK and not use
  // SUCCEEDED.
  return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK : S_FALSE;
}

// Offers a single type at position 0. A negative position is an error, a later one the normal end
// of the enumeration.
HRESULT CSilentTsCapture::Pin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
  return S_OK;
}

HRESULT CSilentTsCapture::Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Four buffers, byte alignment and no prefix, whatever the downstream pin asked for.
  ALLOCATOR_PROPERTIES wanted{4, static_cast<long>(systems::kTsPacketSize) * kPacketsPerBuffer, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  (void)request;
  return allocator->SetProperties(&wanted, &actual);
}

GraphTestBase::GraphTestBase() {
  // The plug-ins of the program folder are registered first, then the two sinks. The sinks'
  // registrations live in filters_, so they last as long as the fixture.
  zun::com::RegisterPlugins(zun::testing::ProgramDir().c_str());
  // The renderers Render picks: the null sinks, above every other renderer.
  filters_.push_back(std::make_unique<zun::media::FilterRegistrationScope>(zun::media::FilterRegistration{
      CLSID_NullVideoSink,
      L"Null Video Sink",
      MERIT_PREFERRED + 1,
      {zun::media::PinRegistration{
          L"In", true, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}}}}));
  filters_.push_back(std::make_unique<zun::media::FilterRegistrationScope>(zun::media::FilterRegistration{
      CLSID_NullAudioSink,
      L"Null Audio Sink",
      MERIT_PREFERRED + 1,
      {zun::media::PinRegistration{
          L"In", true, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, GUID_NULL}}}}}));
}

// Members go in reverse order of declaration: devices and filters before presenter_, and
// presenter_ before the boxes_ it refers to.
GraphTestBase::~GraphTestBase() = default;

// May be called several times in a test; the registrations pile up in devices_ and end with the
// fixture.
void GraphTestBase::AddTsCaptureDevice(const std::wstring& name) {
  zun::media::DeviceRegistration device;
  device.category = KSCATEGORY_CAPTURE;
  device.friendly_name = name;
  device.create = [](REFIID riid, void** object) {
    // The ComPtr holds the new filter during the query. On success the caller's reference keeps it
    // alive; on failure it goes with the ComPtr.
    ComPtr<CSilentTsCapture> filter(new CSilentTsCapture());
    return filter->QueryInterface(riid, object);
  };
  devices_.push_back(std::make_unique<zun::media::DeviceRegistrationScope>(std::move(device)));
}

std::vector<std::string> GraphTestBase::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : boxes_.Shown()) texts.push_back(box.text);
  return texts;
}

// Keeps the order and number of BoxTexts, so the same index means the same box in both.
std::vector<std::string> GraphTestBase::BoxCodes() const {
  std::vector<std::string> codes;
  for (const auto& box : boxes_.Shown()) codes.push_back(CodeOf(box.text));
  return codes;
}

namespace {

bool IsCode(std::string_view text) {
  // 18 characters are "0x" and 16 digits. Hex letters must be upper case: 0x000000000000001F
  // passes, 0x000000000000001f does not. The cast keeps isdigit defined for negative chars.
  return text.size() == 18 && text.starts_with("0x") && std::all_of(text.begin() + 2, text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
         });
}

// A line of at least `least` characters that starts with `start` and ends with one of `ends`.
bool IsSentence(std::string_view line, std::string_view start, std::size_t least, std::string_view ends) {
  // The length test comes first and `least` must be at least 1, since back() on an empty line is
  // undefined.
  return line.size() >= least && line.starts_with(start) && ends.find(line.back()) != std::string_view::npos;
}

}  // namespace

std::string CodeOf(const std::string& box) {
  if (IsCode(box)) return "bare " + box;
  std::vector<std::string_view> lines;
  // A newline at the end of the box yields a fourth, empty piece, so such a box fails the
  // three-line test below and comes back as its text.
  for (const auto line : std::views::split(std::string_view(box), '\n')) lines.emplace_back(line.begin(), line.end());
  constexpr std::string_view kCodeStart = "(Error code ";
  // The first line has at least 17 characters here, so its first character can be read. The least
  // length of the last line is 12 for the prefix, 18 for the code and 1 for the bracket: 31.
  if (lines.size() == 3 && IsSentence(lines[0], "", 17, ".!") &&
      std::isupper(static_cast<unsigned char>(lines[0][0])) && IsSentence(lines[1], "Please ", 23, ".") &&
      IsSentence(lines[2], kCodeStart, kCodeStart.size() + 19, ")")) {
    // Cuts off the prefix and the closing bracket. A longer last line leaves more than 18
    // characters, which IsCode refuses, and the whole text is returned.
    const auto code = lines[2].substr(kCodeStart.size(), lines[2].size() - kCodeStart.size() - 1);
    if (IsCode(code)) return std::string(code);
  }
  return box;
}

std::vector<std::string> EdgeList(IFilterGraph* graph) {
  std::vector<std::string> edges;
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      pin->QueryDirection(&direction);
      ComPtr<IPin> peer;
      // Following output pins alone lists a connection once, not once from either end. An
      // unconnected pin does not answer S_OK and is passed over.
      if (direction != PINDIR_OUTPUT || pin->ConnectedTo(peer.Put()) != S_OK) continue;
      PIN_INFO from{};
      PIN_INFO to{};
      // QueryPinInfo returns a counted reference to the owning filter. Both are released after the
      // names are read, or the filters would outlive the graph.
      pin->QueryPinInfo(&from);
      peer->QueryPinInfo(&to);
      edges.push_back(FilterName(from.pFilter) + ":" + Narrow(from.achName) + " -> " + FilterName(to.pFilter) + ":" +
                      Narrow(to.achName));
      from.pFilter->Release();
      to.pFilter->Release();
    }
  }
  // Sorting makes the list independent of the order in which the graph enumerates its filters and
  // pins.
  std::sort(edges.begin(), edges.end());
  return edges;
}

std::vector<std::string> FilterNames(IFilterGraph* graph) {
  std::vector<std::string> names;
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) names.push_back(FilterName(filter.Get()));
  // Names that occur twice stay in the list twice.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the first match as a bare pointer with no reference of its own: it is good as long as
// the graph keeps the filter.
CNullSink* NullSinkOf(IGraphBuilder* graph, const CLSID& clsid) {
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.Put());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    CLSID id{};
    filter->GetClassID(&id);
    // A filter with the right class ID that is not a CNullSink also gives null.
    if (id == clsid) return dynamic_cast<CNullSink*>(filter.Get());
  }
  return nullptr;
}

std::string TestOutputDir() {
  return zun::testing::TestOutputDir("tvgraph").string();
}

}  // namespace zun::tvcore::testing
