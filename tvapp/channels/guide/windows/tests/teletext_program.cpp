// The teletext windows on the display they are given (a virtual X server in the tests)
// over the real teletext filter, and kept as screenshots in the folder given:
//   guide_teletext_program <output folder> <shipped multiplex> <its teletext PID> <its service id>
// Ctrl+N opens a window; the remote's digits 1, 2, 3 and the pause show page 123; a click
// on a text link opens it with the platform's opener (one argument); the remote's keys go
// to the active window only, the keyboard's digits typed in a window too; Reveal and Lock subpage are checked in the
// menu by the active window's own flags; Special Jump refuses pages outside 100..899 and shows the page typed (899,
// which the pages lack, under its label with "Searching..."); closing the frame hides it and closes every window. Then
// the filter takes the teletext of the shipped multiplex: the remote's digits and the pause show page 101 and page 100
// again, and the rows each page shows equal ffmpeg's libzvbi decoding of the same stream (an outside program, used only
// as a reference). Last, a multiplex of the test's own whose program announces its teletext as English carries an
// Italian page: the window draws its accented letters as the Italian set has them, and one of them looks as the same
// letter drawn alone in the window's font. Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "demux/demux.h"
#include "guide/input_dialog.h"
#include "guide/teletext_windows.h"
#include "guide_programs.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "systems/pes_header.h"
#include "systems/ts_packet.h"
#include "teletext/renderer.h"
#include "teletext/slicer_filter.h"
#include "tools/ts_file.h"
#include "tsdemux/demux_graph.h"
#include "tswriter/teletext.h"
#include "tswriter/ts_writer.h"
#include "ui/program_messages.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "zun/testing/teletext_oracle.h"

namespace {

using namespace zun::guide;
using zun::tswriter::teletext::Header;
using zun::tswriter::teletext::Packet;
using zun::tswriter::teletext::Row;
using zun::ui::testing::UserInput;

using zun::guide::testing::Check;

// The graph manager's teletext wrappers over the filter itself.
class SlicerPort : public TeletextPort {
 public:
  explicit SlicerPort(IZunSlicer* slicer) : slicer_(slicer) {}
  int TtxAddView(HWND window) override { return slicer_->AddView(window); }
  int TtxRemoveView(HWND window) override { return slicer_->RemoveView(window); }
  int TtxRedraw(HWND window, DWORD second) override { return slicer_->Redraw(window, second); }
  int TtxKeyCommand(HWND window, int key) override { return slicer_->KeyCommand(window, key); }
  int TtxSetPage(HWND window, int page) override {
    pages.push_back(page);
    return slicer_->SetPage(window, page);
  }
  HitResult* TtxHitTest(HWND window, int x, int y) override { return slicer_->HitTest(window, x, y); }
  int TtxSetCharset(HWND window, DWORD code) override { return slicer_->SetCharsetByCode(window, code); }
  int TtxSetViewFlags(HWND window, DWORD flags) override { return slicer_->SetViewFlags(window, flags); }
  DWORD TtxGetViewFlags(HWND window) override { return static_cast<DWORD>(slicer_->GetViewFlags(window)); }
  int TtxGetPageSize(HWND window, int* width, int* height) override {
    return slicer_->GetPageSize(window, width, height) == S_OK ? 1 : 0;
  }
  std::vector<int> pages;

 private:
  IZunSlicer* slicer_;
};

// Pushes PES payloads through the slicer in a graph and waits (boundedly) for its worker:
// samples of `sample_bytes` (the whole payload when 0).
bool Push(zun::teletext::CSlicerFilter* slicer, const std::vector<uint8_t>& payload, LONG sample_bytes = 0) {
  CFilePushSource::Options options;
  options.type.SetType(MEDIATYPE_ZunData);
  options.type.SetSubtype(MEDIASUBTYPE_ZunTeletext);
  options.sample_bytes = sample_bytes != 0 ? sample_bytes : static_cast<LONG>(payload.size());
  auto* source = new CFilePushSource(std::vector<BYTE>(payload.begin(), payload.end()), options);
  zun::com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
  zun::com::ComPtr<IGraphBuilder> graph;
  if (zun::media::CreateFilterGraph(graph.Put()) != S_OK) return false;
  graph->AddFilter(source_filter.Get(), L"Source");
  graph->AddFilter(slicer, L"Quillorex Teletext Filter");
  zun::com::ComPtr<IPin> out, in;
  source_filter->FindPin(L"Output", out.Put());
  slicer->FindPin(L"VBI", in.Put());
  if (graph->ConnectDirect(out.Get(), in.Get(), nullptr) != S_OK) return false;
  zun::com::ComPtr<IMediaControl> control;
  zun::com::QueryInterfaceAs(graph.Get(), control.Put());
  if (FAILED(control->Run())) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  const bool idle = slicer->WaitIdle(60000);
  control->Stop();
  graph->RemoveFilter(slicer);
  return source->GetCounts().end_of_streams == 1 && idle;
}

// The word a view shows at a cell (column, row).
std::string WordAt(IZunSlicer* slicer, HWND view, int column, int row) {
  int width = 0, height = 0;
  slicer->GetPageSize(view, &width, &height);
  const HitResult* hit = slicer->HitTest(view, column * width / 41, row * height / 25 + 1);
  return hit != nullptr && hit->kind == 2 ? std::string(hit->text) : std::string();
}

constexpr size_t kTsPacket = 188;
constexpr size_t kDataUnit = 46;

// The teletext data units of the PES packets on `pid` of a transport stream file, in stream
// order, each PES packet's header and data identifier left out.
std::vector<uint8_t> TeletextUnits(const std::filesystem::path& path, int pid) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> units, pes;
  const auto finish = [&] {
    // 00 00 01, stream id, length (2), flags (2), header length, header, data identifier.
    const auto header = zun::systems::ParsePesHeader(pes);
    if (!header) return;
    const size_t start = header->payload_offset + 1;  // after the data_identifier
    if (start > pes.size()) return;
    const size_t whole = (pes.size() - start) / kDataUnit * kDataUnit;
    units.insert(units.end(), pes.begin() + static_cast<std::ptrdiff_t>(start),
                 pes.begin() + static_cast<std::ptrdiff_t>(start + whole));
  };
  for (size_t at = 0; at + kTsPacket <= stream.size(); at += kTsPacket) {
    const uint8_t* packet = stream.data() + at;
    const zun::systems::TsHeader header = zun::systems::ParseTsHeader(packet);
    if (packet[0] != zun::systems::kTsSyncByte || header.pid != pid) continue;
    const std::span<const uint8_t> payload = zun::systems::TsPayload(packet, header);
    if (payload.empty()) continue;
    if (header.payload_unit_start) {
      finish();
      pes.clear();
    }
    pes.insert(pes.end(), payload.begin(), payload.end());
  }
  finish();
  return units;
}

// Rows without their spaces at either end, empty rows left out.
std::vector<std::string> Trimmed(const std::vector<std::string>& rows) {
  std::vector<std::string> kept;
  for (std::string row : rows) {
    for (char& c : row) c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    const size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    kept.push_back(row.substr(first, row.find_last_not_of(' ') - first + 1));
  }
  return kept;
}

// The rows of the last version of a page of a service that ffmpeg's libzvbi teletext
// decoder gives.
std::vector<std::string> OracleRows(const std::filesystem::path& stream, int service, int page) {
  return Trimmed(zun::testing::TeletextOracleRows(stream, page, "0:p:" + std::to_string(service) + ":s"));
}

// The rows 1..24 of the page the filter holds, as a window shows them.
std::vector<std::string> FilterRows(zun::teletext::CSlicerFilter* slicer, int page) {
  std::vector<std::string> rows = slicer->PageText(page, -1);
  if (!rows.empty()) rows.erase(rows.begin());  // the header row
  return Trimmed(rows);
}

// The shipped multiplex's teletext in a new window: the remote's digits and the pause choose
// pages 101 and 100, and each shows the rows ffmpeg's libzvbi decoder reads.
bool BroadcastPages(UserInput& user, const std::filesystem::path& folder, const std::filesystem::path& stream, int pid,
                    int service) {
  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(slicer));
  SlicerPort port(slicer);
  const std::vector<uint8_t> units = TeletextUnits(stream, pid);
  if (!Check(!units.empty() && Push(slicer, units, static_cast<LONG>(16 * kDataUnit)),
             "the filter took the shipped multiplex's teletext"))
    return false;
  bool good = true;
  CTltFrameWnd frame;
  if (!frame.Create()) return false;
  frame.SetGraph(&port);
  ShowWindow(frame.Handle(), SW_SHOW);
  zun::ui::testing::Settle();
  PostMessage(frame.Handle(), WM_COMMAND, kCmdNewWindow, 0);
  if (!Check(user.WaitFor([&] { return frame.WindowCount() == 1; }), "a window opens on the broadcast")) return false;
  const HWND view = frame.ActiveChild()->View().Handle();
  for (const int page : {0x101, 0x100}) {
    const std::vector<std::string> expected = OracleRows(stream, service, page);
    for (const int digit : {page >> 8, page >> 4 & 0xF, page & 0xF})
      PostMessage(frame.Handle(), WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    good &= Check(user.WaitFor([&] { return !port.pages.empty() && port.pages.back() == page; }, 20000),
                  page == 0x101 ? "the remote's 1, 0, 1 and the pause choose page 101"
                                : "the remote's 1, 0, 0 and the pause choose page 100");
    // The row the window shows at its first text cell is the page's first row.
    const std::vector<std::string> shown = FilterRows(slicer, page);
    good &= Check(!expected.empty() && shown == expected, "its rows equal ffmpeg's libzvbi decoding");
    for (const std::string& row : shown) std::printf("  %03X: %s\n", page, row.c_str());
    if (shown != expected)
      for (const std::string& row : expected) std::printf("  expected: %s\n", row.c_str());
    const std::string first_word = shown.empty() ? std::string() : shown[0].substr(0, shown[0].find(' '));
    good &= Check(user.WaitFor([&] {
      for (int column = 0; column < 40; ++column)
        if (WordAt(slicer, view, column, 1) == first_word) return true;
      return false;
    }),
                  "the window shows the page's first row");
    zun::ui::testing::Settle(400);
    zun::ui::testing::Screenshot(folder.string(),
                                 page == 0x100 ? "xvfb_teletext_broadcast_100.png" : "xvfb_teletext_broadcast_101.png");
  }
  PostMessage(frame.Handle(), WM_CLOSE, 0, 0);
  good &= Check(user.WaitFor([&] { return frame.WindowCount() == 0; }), "closing closes the broadcast's window");
  return good;
}

// A multiplex of one program whose PMT announces its teletext (PID 0x201) as `language`,
// with an Italian page 100 (national option subset C12 C13 C14 = 0 1 1) sent twice over.
std::filesystem::path ItalianMultiplex(const std::filesystem::path& folder, const char* language,
                                       const std::vector<std::string>& rows) {
  namespace ts = zun::tswriter;
  constexpr std::uint16_t kTeletextPid = 0x201;
  constexpr std::uint32_t kItalianSubset = 1u << 12 | 1u << 13;  // C13 and C14
  constexpr std::size_t kUnitsPerPes = 15;                       // with 0x24 PES header bytes: whole transport packets
  ts::TsWriter writer;
  ts::MultiplexTables multiplex;
  ts::ProgramTables program;
  program.pmt.program_number = 1;
  program.pmt_pid = 0x100;
  program.name = "Italia";
  program.pmt.streams.push_back({0x06, kTeletextPid, {ts::TeletextDescriptor({{language, 1, 1, 0x00}})}});
  multiplex.programs.push_back(program);
  for (int repeat = 0; repeat < 3; ++repeat) ts::WritePsi(writer, multiplex);
  std::vector<Packet> packets;
  for (int round = 0; round < 2; ++round) {
    packets.push_back(Header(1, 0x00, 0, kItalianSubset, "RAI TELEVIDEO"));
    for (std::size_t row = 0; row < rows.size(); ++row) packets.push_back(Row(1, static_cast<int>(row + 1), rows[row]));
    // The Fastext row, its first link in red.
    packets.push_back(zun::tswriter::teletext::Fastext(1, {{{0x101}, {0x102}, {0x103}, {0x104}, {0x1FF}, {0x1FF}}}));
    packets.push_back(Row(1, 24, "\x01Notizie   \x02Sport    \x03Meteo    \x06Indice"));
    packets.push_back(Header(1, 0xFF, 0, kItalianSubset));
  }
  std::uint64_t pts = 90000;
  for (std::size_t start = 0; start < packets.size(); start += kUnitsPerPes) {
    std::vector<Packet> group(
        packets.begin() + static_cast<std::ptrdiff_t>(start),
        packets.begin() + static_cast<std::ptrdiff_t>(std::min(packets.size(), start + kUnitsPerPes)));
    std::vector<std::uint8_t> payload = zun::tswriter::teletext::PesPayload(group);
    const std::vector<std::uint8_t> stuffing =
        zun::tswriter::teletext::DataUnits(std::vector<Packet>(kUnitsPerPes - group.size()), 0xFF);
    payload.resize(payload.size() + stuffing.size());
    std::copy(stuffing.begin(), stuffing.end(), payload.end() - static_cast<std::ptrdiff_t>(stuffing.size()));
    ts::PesOptions options;
    options.pts = pts;
    options.data_alignment = true;
    options.header_stuffing = 0x24 - 5;
    pts += 3600;
    writer.WritePes(kTeletextPid, ts::PesPacket(0xBD, payload, options));
  }
  for (int i = 0; i < 64; ++i) writer.WriteNullPacket();
  const std::filesystem::path path = folder / "teletext_italian.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  return path;
}

// The pixels of cell (column, row) of a window's page in a screenshot.
QImage CellOnScreen(const QImage& shot, UserInput& user, HWND view, int cell_width, int cell_height, int column,
                    int row) {
  const POINT origin = user.ClientPoint(view, column * cell_width, row * cell_height);
  return shot.copy(origin.x, origin.y, cell_width, cell_height).convertToFormat(QImage::Format_RGB32);
}

// A text drawn alone from the left of a row of cells, white on black, in the font the
// windows draw pages in.
QImage TextAlone(const QString& text) {
  zun::teletext::PageRenderer renderer;
  renderer.BuildFonts(zun::teletext::kDefaultFontFace, zun::teletext::kDefaultFontHeight, false, false);
  QImage cells(renderer.CellWidth() * static_cast<int>(text.size()), renderer.CellHeight(), QImage::Format_RGB32);
  cells.fill(Qt::black);
  QPainter painter(&cells);
  painter.setFont(renderer.NormalFont());
  painter.setPen(Qt::white);
  painter.drawText(0, renderer.Ascent(), text);
  return cells;
}

QImage CellAlone(char32_t character) {
  return TextAlone(QString::fromUcs4(&character, 1));
}

// How many pixels of two equal-sized pictures differ by more than a little in any channel.
int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24 ||
          std::abs(p.blue() - q.blue()) > 24)
        ++differing;
    }
  }
  return differing;
}

// The Italian page of a program announced as English, read by the demultiplexer's scan and
// played through it into the filter, as the TV program does: the frame takes the program's
// language, and the window draws the page's accented letters.
bool ItalianPage(UserInput& user, const std::filesystem::path& folder) {
  const std::filesystem::path stream = ItalianMultiplex(
      folder, "eng", {" L'Autorit{ per le garanzie", " nonch@ la Mobilit{ e l'et{", " caff} pi` citt{ cos~ per|"});
  zun::tools::TsFileReader reader;
  const auto scan = zun::tsdemux::OpenAndScan("guide_teletext_program", stream.string(), reader);
  if (!Check(scan.has_value() && scan->programs.size() == 1 && scan->programs[0].teletextPid == 0x201,
             "the scan finds the Italian multiplex's program and its teletext"))
    return false;
  const DemuxProgram& program = scan->programs[0];
  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(slicer));
  SlicerPort port(slicer);
  if (!Check(zun::tsdemux::PlayBehindDemux(reader, scan->programs, program.index, zun::demux::kTeletextPinName, slicer,
                                           L"Quillorex Teletext Filter", L"VBI",
                                           [&] { slicer->WaitForEndOfStream(60000); }),
             "the multiplex plays through the demultiplexer into the filter"))
    return false;
  bool good = Check(program.teletextLanguage == ('e' << 16 | 'n' << 8 | 'g'), "its PMT names the teletext English");
  CTltFrameWnd frame;
  if (!frame.Create()) return false;
  frame.SetGraph(&port);
  frame.SetCharsetCode(static_cast<DWORD>(program.teletextLanguage));
  ShowWindow(frame.Handle(), SW_SHOW);
  zun::ui::testing::Settle();
  PostMessage(frame.Handle(), WM_COMMAND, kCmdNewWindow, 0);
  if (!Check(user.WaitFor([&] { return frame.WindowCount() == 1; }), "a window opens on the Italian page"))
    return false;
  const HWND view = frame.ActiveChild()->View().Handle();
  const std::vector<std::string> expected = {" L'Autorità per le garanzie", " nonché la Mobilità e l'età",
                                             " caffè più città così però"};
  std::vector<std::string> drawn;
  good &= Check(user.WaitFor([&] {
    drawn = slicer->DrawnRows(view);
    return drawn.size() == 25 && drawn[1].rfind(expected[0], 0) == 0;
  }),
                "the window draws page 100");
  for (std::size_t row = 0; row < expected.size() && row + 1 < drawn.size(); ++row) {
    std::printf("  drawn %zu: %s\n", row + 1, drawn[row + 1].c_str());
    good &= Check(drawn[row + 1].rfind(expected[row], 0) == 0, "the row reads as the Italian set has it");
  }
  zun::ui::testing::Settle(400);
  const QImage shot = zun::ui::testing::Screenshot(folder.string(), "xvfb_teletext_italian.png");
  int width = 0, height = 0;
  slicer->GetPageSize(view, &width, &height);
  const int cell_width = width / 41, cell_height = height / 25;
  // The a with grave of "L'Autorità", column 10 of row 1, looks as that letter drawn alone
  // (and not as the quarter the English set has there).
  const QImage cell = CellOnScreen(shot, user, view, cell_width, cell_height, 10, 1);
  const int from_alone = DifferingPixels(cell, CellAlone(U'\u00E0'));
  const int from_quarter = DifferingPixels(cell, CellAlone(U'\u00BC'));
  std::printf("  the drawn a-grave differs from a lone one in %d pixels, from a quarter in %d\n", from_alone,
              from_quarter);
  good &= Check(from_alone <= 2 && from_quarter > 8, "the accented letter on the screen is the letter drawn alone");
  // All 25 rows show at the window's default size: the red link text of row 24 is on the
  // screen, inside the window.
  RECT client{};
  GetClientRect(view, &client);
  good &= Check(client.bottom >= height && client.right >= width, "the window's client area holds the whole page");
  const POINT row24 = user.ClientPoint(view, 0, 24 * cell_height);
  int red = 0;
  for (int y = row24.y; y < row24.y + cell_height && y < shot.height(); ++y) {
    for (int x = row24.x; x < row24.x + 10 * cell_width && x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  std::printf("  %d red pixels in row 24\n", red);
  good &= Check(red > 20, "row 24 shows at the default size");
  PostMessage(frame.Handle(), WM_CLOSE, 0, 0);
  good &= Check(user.WaitFor([&] { return frame.WindowCount() == 0; }), "closing closes the Italian page's window");
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::filesystem::path folder = argv[1];
  // The platform's opener: a script that notes its arguments.
  const std::filesystem::path opened = folder / "teletext_opened.txt";
  const std::filesystem::path opener = folder / "teletext_opener.sh";
  std::filesystem::remove(opened);
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" << opened.string() << ".part'\nmv '"
                        << opened.string() << ".part' '" << opened.string() << "'\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("ZUN_OPENER", opener.c_str(), 1);

  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  auto* slicer = new zun::teletext::CSlicerFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(slicer));
  SlicerPort port(slicer);
  std::vector<zun::tswriter::teletext::Packet> packets = {
      Header(1, 0x00, 0, 0, "ZUN TELETEXT"), Row(1, 1, " HOME PAGE"),
      Header(1, 0x23, 0, 0, "ZUN TELETEXT"), Row(1, 1, " PAGE ONE TWO THREE"),
      Row(1, 3, " www.Zun-Example.org."),    Header(1, 0x24)};
  packets.resize(15, Header(3, 0xFF));
  if (!Push(slicer, zun::tswriter::teletext::PesPayload(packets))) return 5;

  bool good = true;
  {
    CTltFrameWnd frame;
    if (!frame.Create()) return 1;
    frame.SetGraph(&port);
    ShowWindow(frame.Handle(), SW_SHOW);
    zun::ui::testing::Settle();
    user.Click(user.ClientPoint(frame.Handle(), 300, 300));
    user.Key("Control+n");
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 1; }), "Ctrl+N opens a teletext window");
    CTltChlidWnd* first = frame.ActiveChild();
    if (first == nullptr) return 6;
    const HWND first_view = first->View().Handle();
    good &= Check(WordAt(slicer, first_view, 1, 1) == "HOME", "the window shows the home page");

    for (int digit : {1, 2, 3}) PostMessage(frame.Handle(), WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    good &= Check(user.WaitFor([&] { return WordAt(slicer, first_view, 2, 1) == "PAGE"; }, 6000),
                  "the remote's 1, 2, 3 and the pause show page 123");
    good &= Check(port.pages == std::vector<int>{0x123}, "page 0x123 went to the filter");
    zun::ui::testing::Settle(400);
    zun::ui::testing::Screenshot(folder.string(), "xvfb_teletext_page.png");

    int width = 0, height = 0;
    slicer->GetPageSize(first_view, &width, &height);
    user.Click(user.ClientPoint(first_view, 5 * width / 41, 3 * height / 25 + height / 50));
    good &= Check(user.WaitFor([&] { return std::filesystem::exists(opened); }), "a click on the link opens it");
    std::string line;
    std::getline(std::ifstream(opened), line);
    good &= Check(line == "1|http://www.Zun-Example.org", "one argument, its case kept, no final stop");
    std::printf("opened: %s\n", line.c_str());

    user.Key("Control+n");
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 2; }), "a second window");
    CTltChlidWnd* second = frame.ActiveChild();
    good &= Check(second != nullptr && second != first, "the new window is the active one");
    if (second == nullptr) return 6;
    const HWND second_view = second->View().Handle();
    good &= Check(WordAt(slicer, second_view, 1, 1) == "HOME", "it shows the home page");
    PostMessage(frame.Handle(), WM_ZUN_PROGRAM_STEP, 0, 0);
    good &= Check(user.WaitFor([&] { return WordAt(slicer, second_view, 1, 1) != "HOME"; }),
                  "the remote's step goes to the active window");
    user.Pause();
    good &= Check(WordAt(slicer, first_view, 2, 1) == "PAGE", "and not to the other one");
    // The keyboard's digits, typed in the window, enter a page number as the remote's do.
    user.Click(user.ClientPoint(second_view, 35 * width / 41, 20 * height / 25));
    for (const char* key : {"1", "2", "3"}) user.Key(key);
    good &= Check(user.WaitFor([&] { return WordAt(slicer, second_view, 2, 1) == "PAGE"; }, 6000),
                  "the keyboard's 1, 2, 3 and the pause show page 123");

    // Reveal and Lock subpage in the second window: the Teletext menu shows them checked
    // while that window is active, unchecked for the first one, and checked again when the
    // second is active again.
    const auto checked = [&](UINT command) {
      return (GetMenuState(GetMenu(frame.Handle()), command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    PostMessage(frame.Handle(), WM_COMMAND, kCmdReveal, 0);
    good &= Check(user.WaitFor([&] { return checked(kCmdReveal) && !checked(kCmdLockSubpage); }),
                  "Reveal is checked in the menu");
    PostMessage(frame.Handle(), WM_COMMAND, kCmdLockSubpage, 0);
    good &= Check(user.WaitFor([&] { return checked(kCmdReveal) && checked(kCmdLockSubpage); }),
                  "Lock subpage is checked in the menu");
    good &= Check(slicer->GetViewFlags(second_view) == 0x06 && slicer->GetViewFlags(first_view) == 0,
                  "the flags are the active window's own");
    SendMessage(frame.MdiClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(first->Handle()), 0);
    good &= Check(user.WaitFor([&] { return !checked(kCmdReveal) && !checked(kCmdLockSubpage); }),
                  "the other window's menu shows its own flags, none");
    SendMessage(frame.MdiClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(second->Handle()), 0);
    good &= Check(user.WaitFor([&] { return checked(kCmdReveal) && checked(kCmdLockSubpage); }),
                  "back in the second window both are checked again");
    PostMessage(frame.Handle(), WM_COMMAND, kCmdReveal, 0);
    good &= Check(user.WaitFor([&] { return !checked(kCmdReveal) && checked(kCmdLockSubpage); }),
                  "Reveal again takes its check away");
    PostMessage(frame.Handle(), WM_COMMAND, kCmdLockSubpage, 0);
    good &= Check(user.WaitFor([&] { return !checked(kCmdLockSubpage) && slicer->GetViewFlags(second_view) == 0; }),
                  "and Lock subpage again takes its one away");

    // Special Jump: 99 and 900 are refused with the message and the dialog stays; 899 is
    // shown; the next opening offers 899, and 100 is shown.
    {
      zun::win::ScriptedMessageBoxes boxes;
      zun::win::ScopedMessageBoxPresenter presenter(boxes);
      HWND input = nullptr;
      auto enter = [&](const std::string& number) {
        user.Click(user.ControlCentre(input, kInputPageEdit));
        user.Key("End");
        for (int i = 0; i < 4; ++i) user.Key("BackSpace");
        user.Type(number);
        user.Key("Return");
      };
      zun::ui::testing::UserScript script([&] {
        input = user.WaitForWindow("Input");
        if (input == nullptr) return false;
        user.Pause();
        enter("99");
        if (!user.WaitFor([&] { return boxes.Shown().size() == 1; })) return false;
        user.Pause();
        enter("900");
        if (!user.WaitFor([&] { return boxes.Shown().size() == 2; })) return false;
        user.Pause();
        enter("899");
        return user.WaitFor([&] { return !IsWindow(input); });
      });
      PostMessage(frame.Handle(), WM_COMMAND, kCmdSpecialJump, 0);
      good &= Check(script.Finish(), "the page dialog took 99, 900 and 899");
      const auto shown = boxes.Shown();
      good &= Check(shown.size() == 2 && shown[0].text == "Please input page number correctly(100~899)." &&
                        shown[0].caption == "Error",
                    "99 and 900 show the message");
      good &= Check(user.WaitFor([&] { return !port.pages.empty() && port.pages.back() == 0x899; }),
                    "899 goes to the filter as 0x899");
      // The broadcast has no page 899: the window says under its label that it searches.
      const QImage awaited = TextAlone(QStringLiteral(" P899 Searching..."));
      const bool searching = user.WaitFor([&] {
        const POINT origin = user.ClientPoint(second_view, 0, 0);
        const QImage shot = user.Screenshot().convertToFormat(QImage::Format_RGB32);
        return DifferingPixels(shot.copy(origin.x, origin.y, awaited.width(), awaited.height()), awaited) == 0;
      });
      zun::ui::testing::Screenshot(folder.string(), "xvfb_teletext_awaited.png");
      good &= Check(searching, "the window shows P899 Searching... while the page is awaited");
      std::string offered;
      zun::ui::testing::UserScript again([&] {
        input = user.WaitForWindow("Input");
        if (input == nullptr) return false;
        user.Pause();
        char text[16] = {};
        GetDlgItemText(input, kInputPageEdit, text, sizeof text);
        offered = text;
        enter("100");
        return user.WaitFor([&] { return !IsWindow(input); });
      });
      PostMessage(frame.Handle(), WM_COMMAND, kCmdSpecialJump, 0);
      good &= Check(again.Finish(), "the page dialog took 100");
      good &= Check(offered == "899", "the dialog offers the page chosen last");
      good &= Check(user.WaitFor([&] { return port.pages.back() == 0x100; }), "100 goes to the filter as 0x100");
    }

    PostMessage(frame.Handle(), WM_CLOSE, 0, 0);
    good &= Check(user.WaitFor([&] { return frame.WindowCount() == 0 && !IsWindowVisible(frame.Handle()); }),
                  "closing hides the frame and closes every window");
    good &= Check(IsWindow(frame.Handle()) != FALSE, "the frame stays");
  }
  good &= BroadcastPages(user, folder, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  good &= ItalianPage(user, folder);
  return good ? 0 : 3;
}
