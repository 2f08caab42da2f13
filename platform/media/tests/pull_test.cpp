/*
 * Reads files through the asynchronous file source and checks the bytes, the detected stream
 * subtype and the file naming. CPullSink is the receiving end: connecting its pin connects the
 * reader to the upstream pin, activating the pin starts the reader, and Receive adds each sample
 * to a byte count and a running checksum until EndOfStream sets an event. The playback test waits
 * for that event, stops the graph, and only then compares the totals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "com/task_memory.h"
#include "media/async_source.h"
#include "media/graph.h"
#include "media/null_sinks.h"
#include "media/pull_pin.h"
#include "test_filters.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace media_test;

// A sink whose input pin pulls from the upstream reader, as a parser's input does.
class CPullSink final : public CBaseFilter {
 public:
  class Reader final : public CPullPin {
   public:
    explicit Reader(CPullSink* sink) : sink_(sink) {}
    HRESULT Receive(IMediaSample* sample) override {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      // Receive runs on the reader's worker thread, not on the test's.
      std::lock_guard lock(sink_->mutex_);
      sink_->bytes += sample->GetActualDataLength();
      // Feeding the previous result back in chains the samples, so the total matches one Checksum
      // call over the whole file however it was split.
      sink_->checksum =
          zun::media::Checksum(data, static_cast<std::size_t>(sample->GetActualDataLength()), sink_->checksum);
      return S_OK;
    }
    HRESULT EndOfStream() override {
      sink_->ended.Set();
      return S_OK;
    }
    void OnError(HRESULT result) override { sink_->error = result; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

   private:
    CPullSink* sink_;
  };

  class Pin final : public CBaseInputPin {
   public:
    explicit Pin(CPullSink* sink) : CBaseInputPin(L"Pull in", sink, &sink->lock_, nullptr, L"Input"), sink_(sink) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin* pin) override {
      HRESULT result = CBaseInputPin::CheckConnect(pin);
      if (FAILED(result)) return result;
      // The base check comes first, so the reader is attached only to a pin that passed it. sync
      // is read here, which means a test must set it before connecting.
      return sink_->reader.Connect(pin, nullptr, sink_->sync);
    }
    HRESULT BreakConnect() override {
      sink_->reader.Disconnect();
      return CBaseInputPin::BreakConnect();
    }
    HRESULT Active() override { return sink_->reader.Active(); }
    HRESULT Inactive() override {
      sink_->reader.Inactive();
      return S_OK;
    }

   private:
    CPullSink* sink_;
  };

  CPullSink() : CBaseFilter(L"Pull sink", nullptr, &lock_, CLSID_NULL), reader(this), pin_(this) {}
  // The reader calls back into this object, so it is detached before any member is destroyed.
  ~CPullSink() override { reader.Disconnect(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

  BOOL sync = TRUE;
  std::mutex mutex_;
  LONGLONG bytes = 0;
  std::uint64_t checksum = zun::media::kChecksumStart;
  // Manual reset: the event stays set after a Wait, so it has to be reset before the next run.
  CAMEvent ended{true};
  HRESULT error = S_OK;
  Reader reader;

 private:
  CCritSec lock_;
  Pin pin_;
};

std::vector<BYTE> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PullTest : public ::testing::Test {
 protected:
  // PullPinReadsTheWholeFileInOrder also calls this itself, to start each round with a graph of
  // its own.
  void SetUp() override { ASSERT_EQ(zun::media::CreateFilterGraph(graph_.Put()), S_OK); }

  ComPtr<IBaseFilter> AddSource(const std::filesystem::path& file) {
    ComPtr<IBaseFilter> source;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value; callers test the
    // returned pointer instead.
    EXPECT_EQ(graph_->AddSourceFilter(std::filesystem::absolute(file).wstring().c_str(), L"File Source (Async.)",
                                      source.Put()),
              S_OK);
    return source;
  }

  ComPtr<IGraphBuilder> graph_;
};

TEST_F(PullTest, PullPinReadsTheWholeFileInOrder) {
  const std::filesystem::path file = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const std::vector<BYTE> bytes = ReadAll(file);
  for (BOOL sync : {TRUE, FALSE}) {
    SetUp();
    ComPtr<IBaseFilter> source = AddSource(file);
    ASSERT_TRUE(source);
    // The demultiplexer finds the reader by this name.
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph_->FindFilterByName(L"File Source (Async.)", found.Put()), S_OK);
    ComPtr<IPin> output = PinByName(source.Get(), L"Output");
    AM_MEDIA_TYPE* offered = nullptr;
    ComPtr<IEnumMediaTypes> types;
    output->EnumMediaTypes(types.Put());
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    EXPECT_EQ(offered->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(offered->subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
    DeleteMediaType(offered);

    ComPtr<CPullSink> sink(new CPullSink);
    sink->sync = sync;
    graph_->AddFilter(sink.Get(), L"Sink");
    ASSERT_EQ(graph_->ConnectDirect(output.Get(), PinByName(sink.Get(), L"Input").Get(), nullptr), S_OK);
    ASSERT_EQ(graph_.As<IMediaControl>()->Pause(), S_OK);
    ASSERT_TRUE(sink->ended.Wait(10000));
    graph_.As<IMediaControl>()->Stop();
    EXPECT_EQ(sink->error, S_OK);
    EXPECT_EQ(sink->bytes, static_cast<LONGLONG>(bytes.size()));
    EXPECT_EQ(sink->checksum, zun::media::Checksum(bytes.data(), bytes.size()));

    // A seek reads from the new position to the stop.
    REFERENCE_TIME duration = 0;
    sink->reader.Duration(&duration);
    EXPECT_EQ(duration, static_cast<REFERENCE_TIME>(bytes.size()) * UNITS);
    // Positions are bytes scaled by UNITS: this covers byte 1000 up to but not including 2000,
    // hence the 1000 bytes checked below.
    sink->reader.Seek(1000 * UNITS, 2000 * UNITS);
    // Without this the next Wait would return at once on the first run's signal.
    sink->ended.Reset();
    sink->bytes = 0;
    sink->checksum = zun::media::kChecksumStart;
    ASSERT_EQ(graph_.As<IMediaControl>()->Pause(), S_OK);
    ASSERT_TRUE(sink->ended.Wait(10000));
    graph_.As<IMediaControl>()->Stop();
    EXPECT_EQ(sink->bytes, 1000);
    EXPECT_EQ(sink->checksum, zun::media::Checksum(bytes.data() + 1000, 1000));
  }
}

TEST_F(PullTest, SourceNamesItsFileAndRefusesWhatIsMissing) {
  const std::filesystem::path file = zun::testing::ScratchDir() / "clip.mpg";
  {
    std::ofstream out(file, std::ios::binary);
    // The start code 00 00 01 BA followed by 0x44 gives the MPEG-2 program subtype; the table in
    // StreamDetection shows that 0x21 in the same place gives MPEG-1 system.
    const BYTE pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    out.write(reinterpret_cast<const char*>(pack), sizeof pack);
  }
  ComPtr<IBaseFilter> source = AddSource(file);
  ASSERT_TRUE(source);
  ComPtr<IFileSourceFilter> loaded = source.As<IFileSourceFilter>();
  wchar_t* name = nullptr;
  CMediaType type;
  ASSERT_EQ(loaded->GetCurFile(&name, &type), S_OK);
  EXPECT_EQ(std::wstring(name), std::filesystem::absolute(file).wstring());
  CoTaskMemFree(name);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_PROGRAM);

  ComPtr<IBaseFilter> missing;
  EXPECT_TRUE(FAILED(graph_->AddSourceFilter(L"/no/such/file.ts", nullptr, missing.Put())));
  EXPECT_FALSE(missing);
}

TEST_F(PullTest, WindowsPathsNameFilesOnTheirDrive) {
  // The directory in ZUN_DRIVE_C plays the part of drive C:, and the test fails if the variable is
  // not set.
  const char* drive = std::getenv("ZUN_DRIVE_C");
  ASSERT_NE(drive, nullptr);
  std::filesystem::create_directories(std::filesystem::path(drive) / "Record");
  {
    std::ofstream out(std::filesystem::path(drive) / "Record" / "Take.ts", std::ios::binary);
    const std::vector<BYTE> packets(188 * 4, 0x47);
    out.write(reinterpret_cast<const char*>(packets.data()), static_cast<std::streamsize>(packets.size()));
  }
  ComPtr<IBaseFilter> source;
  // The file on disk is Record/Take.ts, so both the directory and the name must be matched without
  // regard to case. With no filter name given, the path as passed becomes the name, as the next
  // lookup shows.
  ASSERT_EQ(graph_->AddSourceFilter(L"C:\\RECORD\\take.ts", nullptr, source.Put()), S_OK);
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"C:\\RECORD\\take.ts", found.Put()), S_OK);
  LONGLONG total = 0;
  LONGLONG available = 0;
  ComPtr<IAsyncReader> reader = PinByName(source.Get(), L"Output").As<IAsyncReader>();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 188 * 4);
  BYTE head[4] = {};
  // The file is 752 bytes long and the read starts at 750: a short read is reported as S_FALSE,
  // not as a failure.
  EXPECT_EQ(reader->SyncRead(188 * 4 - 2, 4, head), S_FALSE);  // only two bytes were left
  EXPECT_EQ(head[1], 0x47);
}

TEST(StreamDetection, FirstBytesChooseTheSubtype) {
  struct Case {
    std::vector<BYTE> bytes;
    GUID subtype;
  };
  // Sync bytes 0x47 at 0, 188 and 376 mark three transport packets. Clearing the one at 188 is
  // enough for the detector to reject the stream.
  std::vector<BYTE> transport(188 * 3, 0);
  transport[0] = transport[188] = transport[376] = 0x47;
  std::vector<BYTE> broken = transport;
  broken[188] = 0;
  // In the ID3 case the tag has a 10-byte header and a size of 2, so the audio frame starts at
  // byte 12, past the tag. Four 0xFF bytes are not taken as audio, and an empty buffer gives
  // GUID_NULL.
  const Case cases[] = {
      {transport, MEDIASUBTYPE_MPEG2_TRANSPORT},
      {broken, GUID_NULL},
      {{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00}, MEDIASUBTYPE_MPEG2_PROGRAM},
      {{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00}, MEDIASUBTYPE_MPEG1System},
      {{0x00, 0x00, 0x01, 0xB3, 0x16, 0x01}, MEDIASUBTYPE_MPEG1Video},
      {{0xFF, 0xFD, 0x84, 0x00}, MEDIASUBTYPE_MPEG1Audio},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0, 0xFF, 0xFB, 0x90, 0x00}, MEDIASUBTYPE_MPEG1Audio},
      {{0xFF, 0xFF, 0xFF, 0xFF}, GUID_NULL},
      {{}, GUID_NULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zun::media::DetectStreamSubtype(c.bytes.data(), c.bytes.size()), c.subtype)
        << zun::com::GuidToString(c.subtype);
  }
}

}  // namespace
