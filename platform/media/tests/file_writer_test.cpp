#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/events.h"
#include "media/file_writer.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "media/registry.h"
#include "test_filters.h"
#include "win/paths.h"

namespace {

using namespace media_test;

std::vector<BYTE> Pattern(std::size_t length) {
  std::vector<BYTE> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
  return bytes;
}

std::vector<BYTE> ReadHostFile(const char* windows_path) {
  std::ifstream in(zun::win::HostPath(windows_path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A push source of `bytes` in 4096-byte samples connected to a file writer in a new graph.
struct WriterGraph {
  void Build(const std::vector<BYTE>& bytes) {
    ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    CFilePushSource::Options options;
    options.sample_bytes = 4096;
    source = new CFilePushSource(bytes, options);
    ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.PutVoid()),
              S_OK);
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
  }
  void Connect() {
    ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.Get(), L"Writer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinByName(source.Get(), L"Output").Get(), PinByName(writer.Get(), L"Input").Get(),
                                   nullptr),
              S_OK);
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> source;
  ComPtr<IBaseFilter> writer;
  ComPtr<IFileSinkFilter> sink;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
};

TEST(FileWriterTest, WritesEverySampleToTheNamedFileAndCompletes) {
  const std::vector<BYTE> bytes = Pattern(300'001);
  WriterGraph w;
  ASSERT_NO_FATAL_FAILURE(w.Build(bytes));
  wchar_t* name = nullptr;
  EXPECT_EQ(w.sink->GetCurFile(&name, nullptr), E_FAIL);
  ASSERT_EQ(w.sink->SetFileName(L"C:\\Recordings\\rec.mpg", nullptr), S_OK);
  ASSERT_EQ(w.sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_STREQ(name, L"C:\\Recordings\\rec.mpg");
  CoTaskMemFree(name);
  std::filesystem::create_directories(zun::win::HostPath("C:\\") / "Recordings");
  // An earlier, longer file of that name is replaced.
  std::ofstream(zun::win::HostPath("C:\\Recordings\\rec.mpg")) << std::string(500'000, 'x');

  ASSERT_NO_FATAL_FAILURE(w.Connect());
  ASSERT_EQ(w.control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(w.events->WaitForCompletion(10'000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(w.sink->SetFileName(L"C:\\other.mpg", nullptr), VFW_E_WRONG_STATE);
  ASSERT_EQ(w.control->Stop(), S_OK);
  EXPECT_EQ(ReadHostFile("C:\\Recordings\\rec.mpg"), bytes);
}

// A disk that fills during a recording: the file keeps the whole samples written before,
// the graph hears EC_ERRORABORT, and nothing more is written even when space comes back.
TEST(FileWriterTest, AFullDiskEndsTheFileAtTheLastWholeSample) {
  const std::vector<BYTE> bytes = Pattern(300'000);
  WriterGraph w;
  ASSERT_NO_FATAL_FAILURE(w.Build(bytes));
  ASSERT_EQ(w.sink->SetFileName(L"C:\\full.mpg", nullptr), S_OK);
  ASSERT_NO_FATAL_FAILURE(w.Connect());
  // A file-size limit in the middle of the third sample stands for the disk filling up.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit unlimited = limit;
  limit.rlim_cur = 10'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_EQ(w.control->Run(), S_OK);
  LONG code = 0;
  const HRESULT waited = w.events->WaitForCompletion(10'000, &code);
  setrlimit(RLIMIT_FSIZE, &unlimited);  // space comes back
  ASSERT_EQ(waited, S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  ASSERT_EQ(w.control->Stop(), S_OK);
  const std::vector<BYTE> written = ReadHostFile("C:\\full.mpg");
  EXPECT_EQ(written, std::vector<BYTE>(bytes.begin(), bytes.begin() + 2 * 4096));
}

// A writer without a file (a recording graph between recordings) takes the stream and
// completes; a named file that cannot be made stops the stream.
TEST(FileWriterTest, OnlyANamedFileThatCannotBeMadeStopsTheStream) {
  struct Case {
    const wchar_t* name;  // null: none given
    LONG code;
  };
  const Case cases[] = {
      {nullptr, EC_COMPLETE},
      {L"", EC_COMPLETE},
      {L"C:\\no such folder\\rec.mpg", EC_ERRORABORT},
  };
  for (const Case& c : cases) {
    WriterGraph w;
    ASSERT_NO_FATAL_FAILURE(w.Build(Pattern(20'000)));
    if (c.name != nullptr) {
      ASSERT_EQ(w.sink->SetFileName(c.name, nullptr), S_OK);
    }
    ASSERT_NO_FATAL_FAILURE(w.Connect());
    ASSERT_EQ(w.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(w.events->WaitForCompletion(10'000, &code), S_OK);
    EXPECT_EQ(code, c.code) << (c.name != nullptr ? "named" : "no name");
    ASSERT_EQ(w.control->Stop(), S_OK);
  }
}

TEST(FileWriterTest, IsRegisteredWithItsInputPin) {
  const auto registration = zun::media::FindRegisteredFilter(CLSID_FileWriter);
  ASSERT_TRUE(registration.has_value());
  ASSERT_EQ(registration->pins.size(), 1u);
  EXPECT_EQ(registration->pins[0].name, L"Input");
  EXPECT_FALSE(registration->pins[0].output);
}

}  // namespace
