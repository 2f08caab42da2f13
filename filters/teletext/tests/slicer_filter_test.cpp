/*
 * Drives the slicer filter through its public interface, with packets wrapped as PES payloads and
 * either run through a graph or handed over directly, and checks stored pages, page text,
 * callbacks and what a view has drawn. Decoding and drawing happen on the filter's worker, so
 * tests wait for it to go idle, or for the graph run to end, before they look. Views are looked up
 * by window handle and must be added before a page can be set on them. Other cases cover the data
 * unit walk, calls from a second thread, and creation of the filter and its property page by class
 * id.
 */
#include "teletext/slicer_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "com/factory.h"
#include "com/task_memory.h"
#include "gui_environment.h"
#include "media/allocator.h"
#include "slicer_fixture.h"
#include "teletext/charsets.h"
#include "teletext/slicer_page.h"
#include "win/module.h"
#include "win/paths.h"
#include "zun/testing/test_paths.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::PesPayload;
using testing::Row;

// Views are keyed by window handle; the default surface needs no real window.
HWND FakeWindow(uintptr_t id) {
  return reinterpret_cast<HWND>(id);
}

// Turns each group of packets into one payload of exactly 15 data units. A shorter group is padded
// with zero packets, and one longer than 15 would lose its tail in the resize.
std::vector<std::vector<uint8_t>> Payloads(const std::vector<std::vector<testing::Packet>>& groups) {
  std::vector<std::vector<uint8_t>> payloads;
  for (auto group : groups) {
    group.resize(15, testing::Packet{});  // 15 units: stuffing fills the rest
    std::vector<uint8_t> payload = PesPayload(group);
    for (size_t unit = 0; unit < 15; ++unit) {
      // Byte 0 is the data identifier, and a packet starts 4 bytes into its unit, so these are the
      // packet's two address bytes. No valid Hamming 8/4 byte is zero, so only padding matches and
      // gets the stuffing id.
      if (payload[1 + unit * kDataUnitSize + 4] == 0 && payload[1 + unit * kDataUnitSize + 5] == 0) {
        payload[1 + unit * kDataUnitSize] = 0xFF;  // stuffing unit
      }
    }
    payloads.push_back(payload);
  }
  return payloads;
}

class SlicerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    slicer_ = new CSlicerFilter(nullptr);
    // The fixture holds this one reference, and TearDown gives it back.
    slicer_->AddRef();
  }
  void TearDown() override { slicer_->Release(); }
  CSlicerFilter* slicer_ = nullptr;
};

// The page callback is a plain function pointer without a context argument, so what it records has
// to be global. The lock covers calls that come from another thread.
std::mutex g_seen_lock;
std::vector<int> g_seen_pages;
void RecordPage(int page, int) {
  std::lock_guard lock(g_seen_lock);
  g_seen_pages.push_back(page);
}

TEST_F(SlicerTest, DecodesParallelMagazinesInAGraphAndReportsCompletedPages) {
  g_seen_pages.clear();
  slicer_->SetPageCallback(&RecordPage);
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00), Header(2, 0x34), Row(1, 1, "ONE"), Row(2, 1, "TWO")},
                                          {Header(1, 0x01), Header(2, 0x35), Row(1, 2, "NEXT")}}));
  // Pages are listed as soon as their header is stored, finished or not. The callback below
  // reports only 0x100 and 0x234, which the second group's headers closed; nothing follows to
  // close 0x101 and 0x235.
  EXPECT_EQ(slicer_->StoredPages(), (std::vector<int>{0x100, 0x101, 0x234, 0x235}));
  EXPECT_EQ(slicer_->PageText(0x100, -1)[1].substr(0, 3), "ONE");
  EXPECT_EQ(slicer_->PageText(0x234, -1)[1].substr(0, 3), "TWO");
  EXPECT_EQ(slicer_->PageText(0x101, -1)[2].substr(0, 4), "NEXT");
  std::lock_guard lock(g_seen_lock);
  EXPECT_EQ(g_seen_pages, (std::vector<int>{0x100, 0x234}));
}

TEST(DataUnitWalk, LengthsAndUnitKinds) {
  const auto units = testing::DataUnits({Header(1, 0x00), Row(1, 1, "A")});
  struct Case {
    std::vector<uint8_t> payload;
    size_t offset, units, decoded;
  };
  std::vector<uint8_t> with_identifier = {0x10};
  with_identifier.insert(with_identifier.end(), units.begin(), units.end());
  std::vector<uint8_t> subtitle = testing::DataUnits({Header(1, 0x00), Row(1, 1, "A")}, 0x03);
  std::vector<uint8_t> odd = units;
  odd.insert(odd.begin(), {0x10, 0x99});  // 2 extra bytes: the unit walk starts after one
  const std::vector<uint8_t> cut(with_identifier.begin(), with_identifier.end() - 10);  // the last unit does not fit
  // A unit is 46 bytes. Two units make 92, an exact multiple, so the walk starts at 0; any other
  // length starts at 1. The odd payload has 94 bytes, so both units are read one byte out of step
  // and neither is decoded. The cut one has 83, and the 82 after the identifier hold one whole
  // unit. Subtitle units (0x03) are counted but not decoded.
  Case cases[] = {
      {units, 0, 2, 2}, {with_identifier, 1, 2, 2}, {subtitle, 0, 2, 0}, {odd, 1, 2, 0}, {cut, 1, 1, 1},
  };
  for (const Case& c : cases) {
    size_t decoded = 0;
    const DataUnitSpan span = WalkDataUnits(c.payload, [&](std::span<const uint8_t, kPacketSize>) { ++decoded; });
    EXPECT_EQ(span.offset, c.offset);
    EXPECT_EQ(span.units, c.units);
    EXPECT_EQ(decoded, c.decoded) << c.payload.size();
  }
}

std::atomic<int> g_tap_bytes{0};
void Tap(const BYTE*, int bytes) {
  g_tap_bytes += bytes;
}

TEST_F(SlicerTest, TapTakesSamplesInsteadOfTheDecoder) {
  g_tap_bytes = 0;
  slicer_->SetDataCallback(&Tap);
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00)}}));
  EXPECT_EQ(g_tap_bytes, 0);  // set but not enabled: consumed, neither decoded nor passed on
  EXPECT_TRUE(slicer_->StoredPages().empty());
  slicer_->Enable();
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00)}}));
  // The payload is 691 bytes long; the tap gets its 15 units without the leading identifier byte.
  EXPECT_EQ(g_tap_bytes, 15 * 46);
  EXPECT_TRUE(slicer_->StoredPages().empty());
  // Clearing the callback is enough to send samples to the decoder again, although the tap was
  // never disabled.
  slicer_->SetDataCallback(nullptr);
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00)}}));
  EXPECT_FALSE(slicer_->StoredPages().empty());
}

std::vector<TtxCharset> g_charsets;
void CollectCharset(TtxCharset charset) {
  g_charsets.push_back(charset);
}
void ThrowOnThird(TtxCharset charset) {
  g_charsets.push_back(charset);
  if (g_charsets.size() == 3) throw 1;
}

TEST_F(SlicerTest, InterfaceContract) {
  const HWND window = FakeWindow(0x10);
  // Zero at the start, so the -1 checked below must have been written by the failing call.
  int width = 0, height = 0;
  EXPECT_EQ(slicer_->GetPageSize(window, &width, &height), E_FAIL);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
  EXPECT_EQ(slicer_->SetPage(window, 0x100), E_FAIL);
  EXPECT_EQ(slicer_->HitTest(window, 1, 1), nullptr);
  EXPECT_EQ(slicer_->RemoveView(window), S_OK);
  EXPECT_EQ(slicer_->AddView(window), S_OK);
  EXPECT_EQ(slicer_->GetPageSize(window, &width, &height), S_OK);
  EXPECT_GT(width, 0);
  // Success is 1 here rather than S_OK, so a caller that compares with S_OK would take it for a
  // failure.
  EXPECT_EQ(slicer_->SetCharsetByCode(window, PackLanguageCode("cze")), 1);
  EXPECT_EQ(slicer_->SetCharsetByCode(window, PackLanguageCode("xxx")), E_FAIL);
  EXPECT_EQ(slicer_->SetViewFlags(window, kViewReveal | kViewHold), 1);
  EXPECT_EQ(slicer_->GetViewFlags(window) & (kViewReveal | kViewHold), static_cast<HRESULT>(kViewReveal | kViewHold));
  g_charsets.clear();
  EXPECT_EQ(slicer_->EnumCharsets(&CollectCharset), 1);
  ASSERT_EQ(g_charsets.size(), 14u);
  EXPECT_EQ(g_charsets[4].second_code, PackLanguageCode("ger"));
  EXPECT_STREQ(g_charsets[12].name, "Trukish");
  g_charsets.clear();
  // An exception from the callback does not reach the caller: the enumeration stops at the third
  // charset and returns 0.
  EXPECT_EQ(slicer_->EnumCharsets(&ThrowOnThird), 0);
  EXPECT_EQ(g_charsets.size(), 3u);
  // Nothing drawn yet: no bitmap, no file.
  const std::filesystem::path file = win::HostPath("C:\\page.bmp");
  EXPECT_EQ(slicer_->SavePageBitmap(window, "C:\\page.bmp"), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(slicer_->RemoveView(window), S_OK);
}

TEST_F(SlicerTest, ShownPageIsTakenAgainAndDrawnByTheWorker) {
  const HWND window = FakeWindow(0x20);
  slicer_->AddView(window);
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00), Row(1, 1, " OLDWORD")}, {Header(1, 0x01)}}));
  slicer_->SetPage(window, 0x100);
  slicer_->Redraw(window, 0);
  int width = 0, height = 0;
  slicer_->GetPageSize(window, &width, &height);
  const int cell_width = width / 41, cell_height = height / 25;
  // The text starts with a space, so the word begins in column 1. The point tested is in column 2,
  // one pixel into row 1, which is inside the word.
  EXPECT_STREQ(slicer_->HitTest(window, 2 * cell_width, cell_height + 1)->text, "OLDWORD");
  EXPECT_EQ(slicer_->SavePageBitmap(window, "C:\\page.bmp"), S_OK);
  EXPECT_TRUE(std::filesystem::exists(win::HostPath("C:\\page.bmp")));
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00), Row(1, 1, " NEWWORD")}, {Header(1, 0x02)}}));
  // No SetPage or Redraw comes between the second run and this check, so the new word shows that
  // the worker took and drew the page again by itself.
  EXPECT_STREQ(slicer_->HitTest(window, 2 * cell_width, cell_height + 1)->text, "NEWWORD");
  // Emptying the store shows the blank page.
  slicer_->ResetPages();
  slicer_->Redraw(window, 0);
  EXPECT_EQ(slicer_->HitTest(window, 2 * cell_width, cell_height + 1)->kind, 0);
  EXPECT_TRUE(slicer_->StoredPages().empty());
  slicer_->RemoveView(window);
}

TEST_F(SlicerTest, PagesOutsideTheMagazinesAreIgnored) {
  const HWND window = FakeWindow(0x28);
  slicer_->AddView(window);
  testing::RunPayloads(slicer_, Payloads({{Header(1, 0x00), Row(1, 1, " SHOWN")}, {Header(1, 0x01)}}));
  ASSERT_EQ(slicer_->SetPage(window, 0x100), S_OK);
  slicer_->Redraw(window, 0);
  int width = 0, height = 0;
  slicer_->GetPageSize(window, &width, &height);
  const int cell_width = width / 41, cell_height = height / 25;
  // The store holds magazine 8 under 0x0xx numbers, but SetPage refuses those and takes 0x8FF. A
  // refused page must leave the view on the page it had.
  for (int page : {0x95, 0x0FF, 0x900, -1, 0x8FF + 1}) {
    EXPECT_EQ(slicer_->SetPage(window, page), E_INVALIDARG) << std::hex << page;
    slicer_->Redraw(window, 0);
    ASSERT_NE(slicer_->HitTest(window, 2 * cell_width, cell_height + 1), nullptr);
    EXPECT_STREQ(slicer_->HitTest(window, 2 * cell_width, cell_height + 1)->text, "SHOWN") << std::hex << page;
  }
  EXPECT_EQ(slicer_->SetPage(window, 0x8FF), S_OK);
  slicer_->RemoveView(window);
}

TEST_F(SlicerTest, ResetPagesWhileTheWorkerDecodesAndDraws) {
  const HWND window = FakeWindow(0x30);
  slicer_->AddView(window);
  std::vector<std::vector<testing::Packet>> groups;
  // The page bytes change from group to group, so headers keep closing pages while the other
  // thread empties the store.
  for (int i = 0; i < 100; ++i) groups.push_back({Header(1, i % 2), Row(1, 1, " WORD"), Header(2, i % 3)});
  std::atomic<bool> done{false};
  // Nothing is checked about the content, which depends on timing; the test is that both threads
  // get through without a crash or a deadlock.
  std::thread resetter([&] {
    while (!done) {
      slicer_->ResetPages();
      slicer_->KeyCommand(window, kKeyNextPage);
      slicer_->Redraw(window, 0);
    }
  });
  testing::RunPayloads(slicer_, Payloads(groups));
  done = true;
  // The thread uses the slicer and the window, so it has to end before the view is removed.
  resetter.join();
  slicer_->RemoveView(window);
}

// Two pages of one magazine sent in turn, the second with a subpage code, page 100's
// second header damaged beyond repair. Whenever in the cycle a window jumps from page 100
// to page 101, it shows page 101's own rows or none (it waits) under the label P101, never
// page 100's, and page 101's rows within one cycle of the magazine.
// Hands one PES payload to the slicer as its input pin does, without a discontinuity, and
// waits until the worker has decoded it.
void Admit(CSlicerFilter* slicer, IMemAllocator* allocator, const std::vector<uint8_t>& payload) {
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  // ASSERT in a helper leaves only the helper, so the calling test goes on after a failure here.
  ASSERT_LE(payload.size(), static_cast<size_t>(sample->GetSize()));
  std::copy(payload.begin(), payload.end(), buffer);
  sample->SetActualDataLength(static_cast<LONG>(payload.size()));
  slicer->Admit(sample);
  sample->Release();
  ASSERT_TRUE(slicer->WaitIdle(testing::kGraphWaitMs));
}

TEST(SlicerJump, AlternatingPagesShowTheAskedPageOrNothingAndWithinOneCycle) {
  testing::EnsureGuiApplication();
  const std::vector<testing::Packet> cycle = {Header(1, 0x00),          Row(1, 1, " ALPHA PAGE"),
                                              Row(1, 2, " ALPHA BODY"), Header(1, 0x01, 0x0001),
                                              Row(1, 1, " BRAVO PAGE"), Row(1, 2, " BRAVO BODY")};
  std::vector<testing::Packet> stream;
  for (int round = 0; round < 3; ++round) stream.insert(stream.end(), cycle.begin(), cycle.end());
  // Index 6 is the first header of the second round. If the damaged header did not end page 101,
  // opened by packet 3, the ALPHA rows in packets 7 and 8 would be written over its BRAVO rows.
  stream[cycle.size()][2] ^= 0x03;  // two bit errors in page 100's units digit
  com::ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(media::CreateMemoryAllocator(allocator.Put()), S_OK);
  // Two buffers, each with room for the identifier and 15 units; the longest burst below is 12
  // packets.
  ALLOCATOR_PROPERTIES request{2, 1 + 15 * static_cast<LONG>(kDataUnitSize), 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  const HWND window = FakeWindow(0x40);
  // Each jump starts with a new slicer that has received the first `jump` packets in one payload.
  // Jump 0 has received nothing, and jump 7 has just received the damaged header.
  for (size_t jump = 0; jump <= 2 * cycle.size(); ++jump) {
    com::ComPtr<CSlicerFilter> slicer(new CSlicerFilter(nullptr));
    slicer->AddView(window);
    if (jump > 0) Admit(slicer.Get(), allocator.Get(), PesPayload({stream.begin(), stream.begin() + jump}));
    ASSERT_EQ(slicer->SetPage(window, 0x101), S_OK);
    slicer->Redraw(window, 0);
    const size_t shown_by = jump + cycle.size();  // one cycle of the magazine
    for (size_t at = jump;; ++at) {
      const std::vector<std::string> rows = slicer->DrawnRows(window);
      // The row count is asserted first because rows 0 to 24 are indexed below.
      ASSERT_EQ(rows.size(), 25u);
      EXPECT_EQ(rows[0].substr(0, 5), " P101") << "jump at " << jump << ", packet " << at;
      for (int row = 1; row < 25; ++row) {
        EXPECT_EQ(rows[static_cast<size_t>(row)].find("ALPHA"), std::string::npos)
            << "page 100's row " << row << " under P101, jump at " << jump << ", packet " << at;
      }
      if (at > shown_by) {
        EXPECT_EQ(rows[1].substr(0, 11), " BRAVO PAGE") << "jump at " << jump << ", packet " << at;
        break;
      }
      Admit(slicer.Get(), allocator.Get(), PesPayload({stream[at]}));
    }
    slicer->RemoveView(window);
  }
  allocator->Decommit();
}

TEST(SlicerModule, CreatedByClassIdFromItsPluginModule) {
  ASSERT_NE(LoadLibrary(zun::testing::ProgramPath("qelSlice.ax").c_str()), nullptr);
  com::ComPtr<IZunSlicer> slicer;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunSlicer, nullptr, CLSCTX_INPROC_SERVER, IID_IZunSlicer,
                             reinterpret_cast<void**>(slicer.Put())),
            S_OK);
  com::ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(com::QueryInterfaceAs(slicer.Get(), pages.Put()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_ZunSlicerPage);
  // GetPages allocates the array with the COM task allocator, and the caller has to free it.
  CoTaskMemFree(ids.pElems);
  com::ComPtr<IUnknown> page;
  EXPECT_EQ(CoCreateInstance(CLSID_ZunSlicerPage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(page.Put())),
            S_OK);
}

}  // namespace
}  // namespace zun::teletext
