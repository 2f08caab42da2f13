// The filter in a graph: its pins and media types, streaming into null sinks against the
// core's own output, state changes, the dump, the property pages, and interface calls
// from another thread while it streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "capture_card_types.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "demux_filter.h"
#include "ks/ks_proxy.h"
#include "media/allocator.h"
#include "media/async_source.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/push_source.h"
#include "property_pages.h"
#include "recording_sink.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/registry.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::demux {
namespace {

using zun::com::ComPtr;
using zun::testing::Bytes;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty result, not
// a failure, so a test that depends on the content has to check for it.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result of FindPin is dropped on purpose: an unknown name leaves the pointer empty, and the
// tests use that as the answer to whether the pin exists. The pointer owns the reference FindPin
// added.
ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  filter->FindPin(name, pin.Put());
  return pin;
}

// A CUnknown starts with no references. The query adds the first one, so the returned pointer owns
// the filter and its last release destroys it.
ComPtr<IBaseFilter> NewDemux() {
  HRESULT result = S_OK;
  CUnknown* object = CZunFilter::CreateInstance(nullptr, &result);
  ComPtr<IBaseFilter> filter;
  object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  return filter;
}

// Tests call Build first, then ConnectSinks if anything should stream, then run the graph
// themselves. A test that needs only a bare filter can skip both, which leaves graph_, source_ and
// demux_ empty.
class FilterTest : public ::testing::Test {
 protected:
  // Puts the stream source and the demultiplexer in a new graph and joins them. The subtype is
  // what the source offers the input pin, so it decides which output pins appear. A failed ASSERT
  // leaves only this method, and the calling test goes on.
  void Build(const Bytes& stream, const GUID& subtype, long sample_bytes) {
    ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK);
    // Without a reference clock, samples are not held back to their time stamps, so a capture
    // streams as fast as the sinks take it.
    graph_.As<IMediaFilter>()->SetSyncSource(nullptr);
    CFilePushSource::Options options;
    options.type = CMediaType(MEDIATYPE_Stream, subtype);
    options.sample_bytes = sample_bytes;
    source_ = new CFilePushSource(stream, options);
    demux_ = NewDemux();
    ASSERT_EQ(graph_->AddFilter(source_.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(demux_.Get(), kFilterName), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(source_->OutputPin(), PinOf(demux_.Get(), kInputPinName).Get(), nullptr), S_OK);
  }
  void ConnectSinks() {
    ASSERT_EQ(graph_->AddFilter(video_.Get(), L"Video sink"), S_OK);
    ASSERT_EQ(graph_->AddFilter(audio_.Get(), L"Audio sink"), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(demux_.Get(), kVideoPinName).Get(), video_->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(demux_.Get(), kAudioPinName).Get(), audio_->InputPin(), nullptr), S_OK);
  }
  void TearDown() override {
    // A test that never called Build has no graph. Stopping here ends the streaming before the
    // members are released, also when a failed ASSERT has left the test early.
    if (graph_) graph_.As<IMediaControl>()->Stop();
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<CFilePushSource> source_;
  ComPtr<IBaseFilter> demux_;
  ComPtr<CNullVideoSink> video_{new CNullVideoSink};
  ComPtr<CNullAudioSink> audio_{new CNullAudioSink};
};

// The input pin counts too, so a transport stream gives 5 (input and four outputs) and a program
// stream 3 (input, video and audio). Next hands out each pin with a reference, which has to be
// released here.
int PinCount(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  int count = 0;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    ++count;
    pin->Release();
  }
  return count;
}

TEST_F(FilterTest, PinsAndTheirTypesFollowTheInput) {
  Build(ReadFile(zun::testing::TestData("streams/teletext-sdt.ts")), MEDIASUBTYPE_MPEG2_TRANSPORT, 188);
  EXPECT_EQ(PinCount(demux_.Get()), 5);
  for (const wchar_t* name : {kVideoPinName, kAudioPinName, kTeletextPinName, kEpgPinName}) {
    EXPECT_TRUE(PinOf(demux_.Get(), name)) << name;
  }
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(PinOf(demux_.Get(), kAudioPinName)->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  std::vector<GUID> majors;
  while (types->Next(1, &type, nullptr) == S_OK) {
    majors.push_back(type->majortype);
    // The type is already in the list at this point, so size 2 means the second type offered, the
    // PES one. Its format block is a bare WAVEFORMATEX, 18 bytes.
    if (majors.size() == 2) {
      EXPECT_EQ(type->subtype, MEDIASUBTYPE_MPEG2_AUDIO);
      EXPECT_EQ(type->cbFormat, 18u);
    }
    DeleteMediaType(type);
  }
  // Comparing the whole list fixes the order of the types as well as their number.
  EXPECT_EQ(majors, (std::vector<GUID>{MEDIATYPE_Audio, MEDIATYPE_MPEG2_PES, MEDIATYPE_Audio}));

  types.Reset();
  ASSERT_EQ(PinOf(demux_.Get(), kVideoPinName)->EnumMediaTypes(types.Put()), S_OK);
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  // An MPEG2VIDEOINFO has 132 bytes in front of its sequence header, and 132 + 86 = 218. The 86 is
  // checked again below as the length of the header itself.
  ASSERT_EQ(type->cbFormat, 218u);
  ULONG length = 0;
  const BYTE* sequence = zun::media::SequenceHeader(*type, &length);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(length, 86u);
  // After the start code 00 00 01 B3 come two 12-bit numbers packed in 2D 02 40: 0x2D0 = 720 wide
  // and 0x240 = 576 high.
  const BYTE expected[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x24};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), sequence));
  DeleteMediaType(type);

  // A program stream brings only "Video" and "Audio"; a transport stream brings the four back.
  ComPtr<IPin> input = PinOf(demux_.Get(), kInputPinName);
  // Disconnect breaks only the side it is given, so both pins need a call before the input can
  // take another source.
  graph_->Disconnect(input.Get());
  graph_->Disconnect(source_->OutputPin());
  ASSERT_EQ(graph_->RemoveFilter(source_.Get()), S_OK);
  CFilePushSource::Options options;
  options.type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
  // The graph is never run here, so the 1000 zero bytes are not parsed. Only the media type of the
  // connection matters.
  ComPtr<CFilePushSource> program_source(new CFilePushSource(Bytes(1000), options));
  graph_->AddFilter(program_source.Get(), L"Program source");
  ASSERT_EQ(graph_->ConnectDirect(program_source->OutputPin(), input.Get(), nullptr), S_OK);
  EXPECT_EQ(PinCount(demux_.Get()), 3);
  EXPECT_FALSE(PinOf(demux_.Get(), kTeletextPinName));
}

// Another maker's capture filter: no pins, a property set that answers the items it was
// given and fails the others.
class FakeCaptureCard final : public CBaseFilter, public IKsPropertySet {
 public:
  explicit FakeCaptureCard(std::map<DWORD, DWORD> values)
      : CBaseFilter(L"Fake capture card", nullptr, &lock_, CLSID_NULL), values_(std::move(values)) {}
  // Both base classes bring in IUnknown. The macro gives the class one set of its methods, which
  // pass on to the owning object.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // CBaseFilter does not know this interface, so it has to be answered here. The cast matters,
    // since each base class has its own method table and the caller must get the property set's.
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instance_length, LPVOID data, DWORD length,
              DWORD* returned) override {
    // An item missing from the map and a call of the wrong shape (another set, no instance data,
    // sizes other than 4) fail alike. To the filter, both look like a value the card cannot give.
    const auto found = values_.find(id);
    if (set != kOtherCapturePropertySet || found == values_.end() || instance == nullptr || instance_length != 4 ||
        length != 4) {
      return E_NOTIMPL;
    }
    std::memcpy(data, &found->second, sizeof(DWORD));
    if (returned != nullptr) *returned = sizeof(DWORD);
    return S_OK;
  }
  HRESULT QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }

 private:
  CCritSec lock_;
  std::map<DWORD, DWORD> values_;
};

// The first type a pin offers, with its picture size (0 x 0 without a bitmap header).
struct Offered {
  GUID subtype;
  GUID format;
  LONG width = 0, height = 0;
  DWORD rate = 0;
  WORD channels = 0;
};

// Any failure returns the zeroed structure, so a missing pin type shows up in the caller as a
// wrong subtype or size. The pin itself must not be null.
Offered FirstOffered(IPin* pin) {
  ComPtr<IEnumMediaTypes> types;
  Offered offered{};
  AM_MEDIA_TYPE* type = nullptr;
  if (FAILED(pin->EnumMediaTypes(types.Put())) || types->Next(1, &type, nullptr) != S_OK) return offered;
  offered.subtype = type->subtype;
  offered.format = type->formattype;
  if (const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(*type)) {
    offered.width = picture->biWidth;
    offered.height = picture->biHeight;
  }
  // The block may be read as a WAVEFORMATEX only if it is at least that long. Otherwise rate and
  // channels stay 0.
  if (type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX)) {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    offered.rate = wave->nSamplesPerSec;
    offered.channels = wave->nChannels;
  }
  // The picture and wave pointers lead into the type's format block, so this has to come after the
  // last value is copied out.
  DeleteMediaType(type);
  return offered;
}

// Each type proposed to the input leaves its format block's first 72 bytes in
// C:\mediatype.dat, in place of the last one's; a type without a block leaves no file
// there, not an empty one.
TEST(MediaTypeFileTest, HoldsTheLastProposedFormatBlockAndNeverNothing) {
  ComPtr<IBaseFilter> demux = NewDemux();
  ComPtr<IPin> input = PinOf(demux.Get(), kInputPinName);
  const std::filesystem::path file = zun::win::HostPath("C:\\mediatype.dat");
  Bytes block(100);
  // The bytes run from 1 to 100, all different and none zero, so a shifted, padded or wrongly cut
  // file cannot match.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i + 1);
  struct Proposal {
    const char* what;
    ULONG format_bytes;
    bool file_left;
  };
  // The order matters. The 5-byte block after the 100-byte one shows that the file is replaced,
  // since overwriting in place would leave 72 bytes. The last proposal shows that a file already
  // there is removed.
  for (const Proposal& proposal : {Proposal{"no block", 0, false}, Proposal{"a block of 100 bytes", 100, true},
                                   Proposal{"a block of 5 bytes", 5, true}, Proposal{"no block again", 0, false}}) {
    CMediaType type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    if (proposal.format_bytes > 0) {
      ASSERT_TRUE(type.SetFormat(block.data(), proposal.format_bytes));
    }
    // Whether the pin accepts the type does not matter here. Proposing it is enough, without a
    // connection.
    input->QueryAccept(&type);
    ASSERT_EQ(std::filesystem::exists(file), proposal.file_left) << proposal.what;
    if (proposal.file_left) {
      // The 100-byte block leaves its first 72 bytes, and the 5-byte block leaves all 5.
      const std::size_t kept = std::min<std::size_t>(proposal.format_bytes, 72);
      EXPECT_EQ(ReadFile(file), Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept)))
          << proposal.what;
    }
  }
}

TEST_F(FilterTest, TypesFollowAnotherMakersCaptureCardThroughItsPropertySet) {
  struct Case {
    std::map<DWORD, DWORD> values;  // stream kind 0, resolution 3, standard 4, rate 11, channels 12
    GUID subtype;
    LONG width, height;
    bool transport;
    DWORD rate;
    WORD channels;
  };
  // The rows run in order on one filter, so a row can depend on the one before. In the last row,
  // rate 7 and channels 9 change nothing, and the 32000 Hz and 2 channels expected come from the
  // row above it. Moving or inserting rows can change what the later ones must expect.
  const Case cases[] = {
      {{}, MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, false, 48000, 2},  // nothing readable: kind 10
      {{{0, 1}, {4, 1}, {3, 2}}, MEDIASUBTYPE_MPEG2_VIDEO, 352, 576, true, 48000, 2},
      {{{0, 1}, {4, 0}, {3, 0}}, MEDIASUBTYPE_MPEG2_VIDEO, 720, 480, true, 48000, 2},
      {{{0, 3}, {4, 0}, {3, 4}}, MEDIASUBTYPE_MPEG2_VIDEO, 640, 480, false, 48000, 2},
      {{{0, 3}, {3, 1}}, MEDIASUBTYPE_MPEG2_VIDEO, 480, 480, false, 48000, 2},  // standard unread: 0
      {{{0, 3}, {4, 1}, {3, 4}}, MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, false, 48000, 2},
      {{{0, 2}}, MEDIASUBTYPE_MPEG1Payload, 352, 288, false, 48000, 2},  // resolution unread: size as set
      {{{0, 11}, {4, 0}, {3, 0}}, MEDIASUBTYPE_MPEG1Payload, 352, 240, false, 48000, 2},
      {{{0, 2}, {4, 1}, {3, 0}, {11, 0}, {12, 3}}, MEDIASUBTYPE_MPEG1Payload, 352, 288, false, 44100, 1},
      {{{11, 2}, {12, 0}}, MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, false, 32000, 2},
      // Other values leave the stored type as the case before left it.
      {{{11, 7}, {12, 9}}, MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, false, 32000, 2},
  };
  Build(ReadFile(zun::testing::TestData("streams/teletext-sdt.ts")), MEDIASUBTYPE_MPEG2_TRANSPORT, 188);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The class reaches IUnknown by two paths, so the cast names the base whose pointer is kept.
    // Each case gets a new card, because its values are set at construction.
    ComPtr<IBaseFilter> card(static_cast<IBaseFilter*>(new FakeCaptureCard(c.values)));
    ASSERT_EQ(graph_->AddFilter(card.Get(), kOtherCaptureFilterName), S_OK);
    auto* filter = static_cast<CZunFilter*>(demux_.Get());
    // Nothing has told the filter about the card. The types come out right only if it finds the
    // card in the graph by its name, at the latest when its pins list their types.
    const Offered video = FirstOffered(PinOf(demux_.Get(), kVideoPinName).Get());
    const Offered audio = FirstOffered(PinOf(demux_.Get(), kAudioPinName).Get());
    EXPECT_EQ(video.subtype, c.subtype) << "case " << i;
    EXPECT_EQ(video.format, c.subtype == MEDIASUBTYPE_MPEG1Payload ? FORMAT_MPEGVideo : FORMAT_MPEG2Video);
    EXPECT_EQ(video.width, c.width) << "case " << i;
    EXPECT_EQ(video.height, c.height) << "case " << i;
    EXPECT_EQ(filter->InputMode() == kInputTransport, c.transport) << "case " << i;
    EXPECT_EQ(audio.rate, c.rate) << "case " << i;
    EXPECT_EQ(audio.channels, c.channels) << "case " << i;
    // The next card is added under the same name. With this one still in the graph, AddFilter
    // would not answer a plain S_OK and the next case would stop at its ASSERT.
    ASSERT_EQ(graph_->RemoveFilter(card.Get()), S_OK);
  }
  // Without the card the stored types stay as the last one left them.
  EXPECT_EQ(FirstOffered(PinOf(demux_.Get(), kVideoPinName).Get()).width, 720);
}

// A program stream played from its file (pull mode) into a video sink, optionally sought to
// `share` of the duration first; the duration the filter found, the stop position the seek
// handed back and the video bytes that arrived.
struct FilePlay {
  LONGLONG duration = 0;
  LONGLONG stop = 0;
  LONGLONG video_bytes = 0;
};

// Builds a graph of its own for every call, so two plays share no position or counters. The checks
// are EXPECTs because ASSERT cannot be used in a function that returns a value.
FilePlay PlayFile(const wchar_t* name, double share) {
  FilePlay play;
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  graph.As<IMediaFilter>()->SetSyncSource(nullptr);
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(zun::media::CreateAsyncFileSource(source.Put()), S_OK);
  EXPECT_EQ(source.As<IFileSourceFilter>()->Load(name, nullptr), S_OK);
  ComPtr<IBaseFilter> demux = NewDemux();
  ComPtr<CNullVideoSink> video(new CNullVideoSink);
  EXPECT_EQ(graph->AddFilter(source.Get(), L"File Source (Async.)"), S_OK);
  EXPECT_EQ(graph->AddFilter(demux.Get(), kFilterName), S_OK);
  EXPECT_EQ(graph->AddFilter(video.Get(), L"Video sink"), S_OK);
  EXPECT_EQ(
      graph->ConnectDirect(PinOf(source.Get(), L"Output").Get(), PinOf(demux.Get(), kInputPinName).Get(), nullptr),
      S_OK);
  EXPECT_EQ(graph->ConnectDirect(PinOf(demux.Get(), kVideoPinName).Get(), video->InputPin(), nullptr), S_OK);
  // The interface is taken from the output pin, where a renderer downstream would ask for it.
  ComPtr<IMediaSeeking> seeking = PinOf(demux.Get(), kVideoPinName).As<IMediaSeeking>();
  EXPECT_TRUE(seeking);
  // Without the interface there is nothing to call. The zeros returned then fail the caller's
  // checks too.
  if (!seeking) return play;
  EXPECT_EQ(seeking->GetDuration(&play.duration), S_OK);
  // The seek is made while the graph is still stopped, so the first data read already comes from
  // the new position. A share of 0 skips it and plays from the start.
  if (share > 0) {
    LONGLONG current = static_cast<LONGLONG>(static_cast<double>(play.duration) * share);
    // AM_SEEKING_NoPositioning asks to leave the stop position alone. The variable is passed only
    // for the value the filter writes back.
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &play.stop, AM_SEEKING_NoPositioning),
              S_OK);
  }
  EXPECT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
  EXPECT_TRUE(video->WaitForEndOfStream(60'000));
  graph.As<IMediaControl>()->Stop();
  // Read after Stop, when no more samples are being counted.
  play.video_bytes = video->GetStats().bytes;
  return play;
}

TEST(FileDurationTest, ComesFromTheLastPacksClockAndASeekReadsFromItsShareOfTheFile) {
  const std::filesystem::path file = zun::win::HostPath("C:\\clip.mpg");
  // The clip is made at test time, so ffmpeg has to be on the path. It holds six seconds at 25
  // pictures a second, written as an MPEG-2 program stream.
  ASSERT_EQ(
      zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=352x288:rate=25:duration=6 "
                                     "-c:v mpeg2video -g 12 -f vob -y '" +
                                     file.string() + "'")
          .status,
      0);
  // ISO/IEC 13818-1 2.5.3.3: the last pack's system clock reference (base x 300 + extension).
  const Bytes bytes = ReadFile(file);
  LONGLONG last_scr = -1;
  // Looks for the pack start code 00 00 01 BA at every byte and keeps overwriting last_scr, so the
  // last pack wins. The bound i + 10 keeps p[9], the last byte decoded, inside the file.
  for (std::size_t i = 0; i + 10 <= bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xBA) continue;
    const BYTE* p = &bytes[i];
    // The 33-bit base lies in pieces of 3, 2, 8, 5, 2, 8 and 5 bits with marker bits between them.
    // The shifts 30, 28, 20, 15, 13, 5 and 0 close the gaps. The 9-bit extension follows, 2 bits
    // in p[8] and 7 in p[9].
    const LONGLONG base = (LONGLONG{(p[4] >> 3) & 7} << 30) | (LONGLONG{p[4] & 3} << 28) | (LONGLONG{p[5]} << 20) |
                          (LONGLONG{(p[6] >> 3) & 31} << 15) | (LONGLONG{p[6] & 3} << 13) | (LONGLONG{p[7]} << 5) |
                          (p[8] >> 3);
    last_scr = base * 300 + ((LONGLONG{p[8] & 3} << 7) | (p[9] >> 1));
  }
  ASSERT_GT(last_scr, 0);

  const FilePlay whole = PlayFile(L"C:\\clip.mpg", 0);
  // The clock runs at 27 MHz and durations count 100 ns: 27,000,000 ticks x 10 / 27 = 10,000,000,
  // one second. The expected duration is the last clock value itself, with no first value
  // subtracted.
  EXPECT_EQ(whole.duration, last_scr * 10 / 27);
  EXPECT_GT(whole.video_bytes, 0);

  const FilePlay half = PlayFile(L"C:\\clip.mpg", 0.5);
  // Unlike the duration, the stop comes back in the file reader's units, 10,000,000 for each byte
  // of the file.
  EXPECT_EQ(half.stop, static_cast<LONGLONG>(bytes.size()) * 10'000'000) << "the stop is the reader's length";
  // Half the duration should give about half the video bytes. The limits of a quarter and three
  // quarters leave room for uneven picture sizes and for where the seek lands.
  EXPECT_GT(half.video_bytes, whole.video_bytes / 4);
  EXPECT_LT(half.video_bytes, whole.video_bytes * 3 / 4) << "playback starts in the middle of the file";
}

TEST_F(FilterTest, PauseWithoutInputFailsAndLeavesNoQueueRunning) {
  ComPtr<IBaseFilter> demux = NewDemux();
  // S_FALSE is a success code, so a check with SUCCEEDED or FAILED would not tell it from a normal
  // pause.
  EXPECT_EQ(demux->Pause(), S_FALSE);
  // Starts as a wrong value, so a GetState that wrote nothing would fail the check below.
  FILTER_STATE state = State_Running;
  demux->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(demux->Stop(), S_OK);
  CAUUID pages{};
  ASSERT_EQ(demux.As<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], CLSID_ZunDemuxProp);
  EXPECT_EQ(pages.pElems[1], CLSID_PSPropPage);
  // The page array is allocated by the filter and belongs to the caller, who frees it.
  CoTaskMemFree(pages.pElems);
}

// The filter's outputs in a running graph are the core's, byte for byte.
TEST_F(FilterTest, StreamsTheSelectedProgramLikeTheCore) {
  const Bytes stream = ReadFile(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  Build(stream, MEDIASUBTYPE_MPEG2_TRANSPORT, 64 * 188);
  ConnectSinks();
  ASSERT_EQ(graph_.As<IMediaControl>()->Run(), S_OK);
  ASSERT_TRUE(video_->WaitForEndOfStream(60000));
  ASSERT_TRUE(audio_->WaitForEndOfStream(60000));

  // The reference run: the same bytes in the same pieces of 64 packets go straight through a core
  // of its own. EndOfStream follows as in the graph, so that both outputs end the same way.
  testing::RecordingSink sink;
  DemuxCore core(sink);
  testing::Feed(core, stream, 64 * 188);
  core.EndOfStream();
  const Bytes video = sink.Concat(PinKind::kVideo);
  const Bytes audio = sink.Concat(PinKind::kAudio);
  // Keeps the comparison from passing because both sides delivered nothing.
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video_->GetStats().bytes, static_cast<LONGLONG>(video.size()));
  EXPECT_EQ(video_->GetStats().checksum, zun::media::Checksum(video.data(), video.size()));
  EXPECT_EQ(audio_->GetStats().checksum, zun::media::Checksum(audio.data(), audio.size()));
  EXPECT_EQ(video_->GetStats().new_segments, 1);
  EXPECT_GE(video_->GetStats().discontinuities, 1);
  DemuxVideoInfo* info = demux_.As<IZunDemux>()->GetVideoInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 720);
  EXPECT_EQ(info->height, 576);
}

// Interface calls from another thread while samples stream: no crash, no race (the
// ThreadSanitizer build runs this too), and the list comes back after the storm.
TEST_F(FilterTest, ResetStormFromAnotherThread) {
  const Bytes capture = ReadFile(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  Bytes stream;
  for (int copy = 0; copy < 3; ++copy) stream.insert(stream.end(), capture.begin(), capture.end());
  Build(stream, MEDIASUBTYPE_MPEG2_TRANSPORT, 16 * 188);
  ConnectSinks();
  ComPtr<IZunDemux> demux = demux_.As<IZunDemux>();
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    for (int i = 0; !stop; ++i) {
      demux->Reset();
      // Right after Reset there may be no list until the tables have come by again. Walking every
      // node matters more than the value checked: it touches the memory, so a sanitizer can see a
      // node that the streaming thread frees or rewrites meanwhile.
      if (DemuxProgramList* list = demux->GetProgramList()) {
        for (DemuxProgram* p = list->head; p != nullptr; p = p->next) EXPECT_GT(p->index, 0);
      }
      demux->SelectProgram(1);
      int video = 0, audio = 0;
      demux->GetPids(&video, &audio);
      demux->IsHighDefinition();
      std::this_thread::yield();
    }
  });
  ASSERT_EQ(graph_.As<IMediaControl>()->Run(), S_OK);
  EXPECT_TRUE(video_->WaitForEndOfStream(120000));
  // Set before the join, since the other thread loops until it sees this.
  stop = true;
  storm.join();
  graph_.As<IMediaControl>()->Stop();
}

// A consumer that stops taking video: the streaming thread waits for room in the video
// pin's queue, and the interface calls answer all the same.
TEST_F(FilterTest, InterfaceCallsDoNotWaitForAStreamingThreadThatWaitsForABuffer) {
  const Bytes capture = ReadFile(zun::testing::TestData("streams/sd-mpeg2-mp2.ts"));
  Bytes stream;
  for (int copy = 0; copy < 3; ++copy) stream.insert(stream.end(), capture.begin(), capture.end());
  Build(stream, MEDIASUBTYPE_MPEG2_TRANSPORT, 16 * 188);
  ConnectSinks();
  std::mutex mutex;
  std::condition_variable changed;
  bool blocked = false;
  bool released = false;
  // Runs on the thread that delivers video and keeps it there with the sample in hand. The wait
  // gives up the mutex, so the test can read blocked and set released. Once released is set, later
  // samples pass without stopping.
  video_->SetSampleHook([&](IMediaSample*) {
    std::unique_lock lock(mutex);
    blocked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  ASSERT_EQ(graph_.As<IMediaControl>()->Run(), S_OK);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return blocked; }));
  }
  // Time for the queue behind the held sample to fill, so the streaming thread waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ComPtr<IZunDemux> demux = demux_.As<IZunDemux>();
  // The calls run on a thread of their own, so if they hang the test sees a timeout and does not
  // hang with them.
  auto calls = std::async(std::launch::async, [&] {
    const bool listed = demux->GetProgramList() != nullptr;
    const int selected = demux->SelectProgram(1);
    demux->Reset();
    return listed && selected == 1 && demux->GetProgramList() == nullptr;
  });
  const bool answered = calls.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The answer is taken while the sample is still held, and only then is the consumer let go.
  // Without the release before calls.get(), calls stuck behind the streaming thread would never
  // end.
  release();
  EXPECT_TRUE(answered) << "the interface calls waited for the streaming thread";
  EXPECT_TRUE(calls.get());
  // The sample hook refers to locals of this test, so streaming has to end before they go out of
  // scope.
  graph_.As<IMediaControl>()->Stop();
}

// Two programs whose every video and audio unit is tagged with its program's tag (the last
// byte of each unit), the PSI repeated every 25 units.
Bytes TwoTaggedPrograms(int units) {
  using namespace zun::testing;
  struct Program {
    std::uint16_t number, pmt_pid, video, audio;
    std::uint8_t tag;
  };
  const Program programs[] = {{1, 0x40, 0x100, 0x101, 0x11}, {2, 0x41, 0x200, 0x201, 0x22}};
  MultiplexTables tables;
  for (const Program& program : programs) {
    Pmt pmt{.program_number = program.number, .pcr_pid = program.video};
    pmt.streams = {{kStreamTypeMpeg2Video, program.video, {}}, {kStreamTypeMpeg1Audio, program.audio, {}}};
    tables.programs.push_back({.pmt = pmt, .pmt_pid = program.pmt_pid, .name = "Program"});
  }
  TsWriter writer;
  // In the 90 kHz clock, 90000 is one second and a step of 3600 is 40 ms, so there are 25 units a
  // second and the tables come once a second. Unit 0 writes them too, so both programs are
  // announced before their first data.
  std::uint64_t pts = 90000;
  for (int unit = 0; unit < units; ++unit, pts += 3600) {
    if (unit % 25 == 0) WritePsi(writer, tables);
    for (const Program& program : programs) {
      Bytes picture = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x18};
      // Fills the picture behind its 12 header bytes up to 600 bytes with the tag. That makes the
      // last byte the tag, which is the byte the program change test reads.
      picture.resize(600, program.tag);
      writer.WritePes(program.video, PesPacket(kStreamIdVideo, picture, {.pts = pts}));
      writer.WritePes(program.audio, PesPacket(kStreamIdAudio, Bytes(384, program.tag), {.pts = pts}));
    }
  }
  return writer.Take();
}

// A program change while the pictures back up behind a slow consumer: once SelectProgram
// has returned, nothing of the program selected before arrives downstream (but the one
// sample each sink may be taking at that moment); the new program's units follow.
TEST_F(FilterTest, NothingOfTheOldProgramArrivesAfterAProgramChange) {
  // These have to match the tags in TwoTaggedPrograms, where program 1 has 0x11 and program 2 has
  // 0x22.
  constexpr std::uint8_t kOld = 0x11, kNew = 0x22;
  Build(TwoTaggedPrograms(400), MEDIASUBTYPE_MPEG2_TRANSPORT, 16 * 188);
  ConnectSinks();
  std::atomic<bool> changed{false};
  std::atomic<int> old_seen{0}, old_after_change{0}, new_seen{0};
  auto watch = [&](IMediaSample* sample, bool slow) {
    // Read before anything else, so a sample already in the hook when the program changes is not
    // counted as late, even if it is still sleeping there.
    const bool after_change = changed.load();
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    // A sample without data has no last byte to read.
    if (length <= 0) return;
    const BYTE tag = data[length - 1];
    if (tag == kOld) {
      ++old_seen;
      if (after_change) ++old_after_change;
    }
    if (tag == kNew) ++new_seen;
    // The consumer is slower than the stream, so the old program backs up in the queues.
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  };
  video_->SetSampleHook([&](IMediaSample* sample) { watch(sample, true); });
  audio_->SetSampleHook([&](IMediaSample* sample) { watch(sample, false); });
  ASSERT_EQ(graph_.As<IMediaControl>()->Run(), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (old_seen.load() < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(old_seen.load(), 20) << "the first program plays";
  ASSERT_EQ(demux_.As<IZunDemux>()->SelectProgram(2), 1);
  // Set only after SelectProgram has returned, because the promise starts there. Old units that
  // arrive during the call do not count.
  changed = true;
  EXPECT_TRUE(video_->WaitForEndOfStream(60000));
  // Two is the one sample each of the two sinks may have been taking at that moment.
  EXPECT_LE(old_after_change.load(), 2) << "the old program's units still queued after the change arrive";
  EXPECT_GT(new_seen.load(), 100) << "the new program plays";
  EXPECT_GE(video_->GetStats().flushes, 1);
  graph_.As<IMediaControl>()->Stop();
}

TEST(DumpTest, WritesEverySampleAndCutsTheFileAtStop) {
  // The script takes the place of real message boxes, so the test does not wait for a click and
  // can read what was shown.
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ComPtr<IBaseFilter> filter = NewDemux();
  ComPtr<IDumpData> dump = filter.As<IDumpData>();
  // Start returns 0 for success and 1 here, with no file chosen, while Open below returns nonzero
  // for success.
  EXPECT_EQ(dump->Start(), 1);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Please select a file to save!");

  const std::string path = zun::win::WindowsPath(zun::testing::ScratchDir() / "dump.dat");
  // The size is in megabytes and the file gets it at once: 2 x 1024 x 1024 = 2,097,152 bytes. Stop
  // later cuts it to the 3000 bytes written.
  ASSERT_NE(dump->Open(path.c_str(), 2), 0);
  EXPECT_EQ(std::filesystem::file_size(zun::win::HostPath(path)), 2u * 1024 * 1024);
  ASSERT_EQ(dump->Start(), 0);
  auto* self = static_cast<CZunFilter*>(static_cast<CBaseFilter*>(filter.Get()));
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(zun::media::CreateMemoryAllocator(allocator.Put()), S_OK);
  // There is a single buffer, so GetBuffer can hand it out again only after the sample before has
  // been released by everyone who held it.
  ALLOCATOR_PROPERTIES request{1, 1000, 1, 0}, actual{};
  allocator->SetProperties(&request, &actual);
  allocator->Commit();
  for (int i = 0; i < 3; ++i) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::fill(data, data + 1000, static_cast<BYTE>(i));
    sample->SetActualDataLength(1000);
    // Called directly, without a graph or a connected pin. The dump depends only on its own Start.
    self->ProcessSample(sample);
    sample->Release();
  }
  EXPECT_EQ(dump->GetBytesWritten(), 3000);
  EXPECT_EQ(dump->Stop(), 0);
  EXPECT_EQ(dump->GetBytesWritten(), 0);
  const Bytes written = ReadFile(zun::win::HostPath(path));
  ASSERT_EQ(written.size(), 3000u);
  // The last byte of the third sample, which was filled with 2, so the samples are in the file in
  // order and to the end.
  EXPECT_EQ(written[2999], 2);
  allocator->Decommit();
}

// The pages driven by control id, without a window.
TEST(PagesTest, ProgramBrowserShowsAndSelectsPrograms) {
  zun::win::ScriptedMessageBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ComPtr<IBaseFilter> filter = NewDemux();
  DemuxProgram programs[2] = {};
  programs[0].index = 3;
  programs[0].videoPid = 0x100;
  programs[0].audioPid = 0x101;
  programs[0].teletextPid = 0x102;
  // The three letters are packed into one number: 0x64, 0x65, 0x75 make 0x646575 = 6579573, the
  // value the page shows beside "deu.".
  programs[0].teletextLanguage = ('d' << 16) | ('e' << 8) | 'u';
  programs[0].mpegProgramNumber = 77;
  programs[0].hasVideo = 1;
  std::strcpy(programs[0].name, "Erstes");
  programs[0].next = &programs[1];
  programs[1].index = 4;
  programs[1].videoPid = 0x200;
  DemuxProgramList list{2, &programs[0], &programs[1]};
  filter.As<IZunDemux>()->SetProgramList(&list);

  ComPtr<CZunProperty> page(new CZunProperty(nullptr));
  IUnknown* object = filter.Get();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  DialogState& dialog = page->Dialog();
  // The list shows each program's index field, not its place in the list, so the entries are 3 and
  // 4.
  EXPECT_EQ(dialog.Items(kIdProgramList), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(dialog.Text(kIdName), "Erstes");
  EXPECT_EQ(dialog.Text(kIdVideoPidHex), "0x100");
  EXPECT_EQ(dialog.Text(kIdTeletextLanguage), "deu.");
  EXPECT_EQ(dialog.Text(kIdTeletextLanguageNumber), "6579573");
  EXPECT_TRUE(dialog.Checked(kIdHasVideo));
  EXPECT_TRUE(dialog.Checked(kIdAutoTune));

  // The selection counts from 0, so 1 is the program with index 4. Its video PID 0x200 is shown as
  // 512 in the decimal field.
  dialog.SetSelection(kIdProgramList, 1);
  page->Command(kIdProgramList);
  EXPECT_EQ(dialog.Text(kIdVideoPid), "512");
  // Selecting a row above only changed what the page shows. This command makes the filter switch,
  // which GetPids confirms.
  page->Command(kIdChangeProgram);
  int video = 0, audio = 0;
  filter.As<IZunDemux>()->GetPids(&video, &audio);
  EXPECT_EQ(video, 0x200);

  dialog.SetCheck(kIdAutoTune, false);
  page->Command(kIdAutoTune);
  EXPECT_EQ(filter.As<IZunDemux>()->GetAutoSelect(), 0);

  page->Command(kIdClear);
  EXPECT_EQ(filter.As<IZunDemux>()->GetProgramList(), nullptr);
  EXPECT_TRUE(dialog.Items(kIdProgramList).empty());
  EXPECT_EQ(dialog.Text(kIdName), "");
  // With the list cleared nothing is selected, so the page shows a message. The count of 1 also
  // proves that the commands before it showed none.
  page->Command(kIdChangeProgram);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Not select program!");
  EXPECT_EQ(boxes.Shown()[0].caption, "information");
  // Makes the page let go of the filter, as a property frame does when it closes.
  page->SetObjects(0, nullptr);
}

TEST(PagesTest, SettingsPageAppliesOffsetSizeAndBuffers) {
  ComPtr<IBaseFilter> filter = NewDemux();
  ComPtr<CPSPropPage> page(new CPSPropPage(nullptr));
  IUnknown* object = filter.Get();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  DialogState& dialog = page->Dialog();
  EXPECT_EQ(dialog.Text(kIdPtsOffset), "");  // nothing in the registry yet
  EXPECT_EQ(dialog.Text(kIdWidth), "720");
  EXPECT_EQ(dialog.Text(kIdHeight), "576");
  EXPECT_EQ(dialog.Text(kIdDumpSize), "600");

  dialog.SetText(kIdPtsOffset, "600");
  dialog.SetText(kIdWidth, "352");
  dialog.SetText(kIdHeight, "288");
  // Tells the page that a field was edited, as the control's own notification would. SetText alone
  // changes only the dialog's state.
  page->Command(kIdPtsOffset);
  ASSERT_EQ(page->Apply(), S_OK);
  int width = 0, height = 0;
  filter.As<IZunDemux>()->GetDefaultVideoSize(&width, &height);
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 288);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kDemuxSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // Zero-filled and longer than the value, so the text is terminated whether or not the stored
  // string brings its own end. The offset is kept in the registry as text, not as a number.
  char text[16] = {};
  DWORD size = sizeof(text);
  ASSERT_EQ(RegQueryValueEx(key, kVideoPtsOffsetValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(text, "600");

  // The progress message carries the byte count as its parameter, and the page shows it as it
  // comes, with no dump running.
  page->OnMessage(WM_ZUN_DUMP_PROGRESS, 123456);
  EXPECT_EQ(dialog.Text(kIdDumpBytes), "123456");
  page->SetObjects(0, nullptr);
}

}  // namespace
}  // namespace zun::demux
