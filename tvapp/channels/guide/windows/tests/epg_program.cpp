// The EPG dialog on the display it is given (a virtual X server in the tests) over the real
// EIT filter fed with the shipped broadcast captures, kept as screenshots in the folder:
//   guide_epg_program <output folder> <source folder> <streams folder>
// The dialog lists the watched multiplex's services, selects the watched one and shows its
// Now/Next events, which equal an independent decoder's reading of the same capture with
// the times one hour ahead (the machine runs at UTC+1) and the names and descriptions read
// by the character tables the broadcast names; the Schedule tab shows its schedule
// the same way; a genre tab keeps only that genre's events; a double click on a cell puts
// its text in the list's tooltip; "Set Schedule As Record" hands the event to the
// scheduler's window; a program change to the other multiplex deletes EIT.ini, and the tree
// then lists the other multiplex's services with their events; a third multiplex carries
// constructed texts in each character table, line breaks and emphasis marks, which the rows
// show as the broadcast means them, the accented names found among the cells' pixels.
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTabBar>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/ptr.h"
#include "demux/demux.h"
#include "eit/collector.h"
#include "eit/eit_filter.h"
#include "epg_oracle.h"
#include "guide/epg_dialog.h"
#include "guide_programs.h"
#include "media/graph.h"
#include "media/push_source.h"
#include "systems/dvb_text.h"
#include "systems/ts_packet.h"
#include "ui/program_messages.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/ts_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace zun::guide;
using zun::guide::testing::Check;
using zun::guide::testing::OracleRows;
using zun::ui::testing::UserInput;

std::vector<uint8_t> EitPackets(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> packets;
  for (size_t offset = 0; offset + 188 <= stream.size(); offset += 188) {
    const uint8_t* packet = stream.data() + offset;
    if (zun::systems::ParseTsHeader(packet).pid == zun::systems::kPidEit) {
      packets.insert(packets.end(), packet, packet + zun::systems::kTsPacketSize);
    }
  }
  return packets;
}

// The TV window's programs over two multiplexes and the graph manager's EIT calls, with the
// watched multiplex's services in the demultiplexer's program list.
class Programs final : public EpgSource {
 public:
  Programs(IZunEit* eit, const std::vector<int>& first, const std::vector<int>& second, const std::vector<int>& third)
      : eit_(eit) {
    int number = 1;
    for (const auto& [channel, ids] : {std::pair{1, first}, std::pair{2, second}, std::pair{3, third}})
      for (const int id : ids) {
        infos_.push_back(std::make_unique<ProgramServiceInfo>());
        infos_.back()->serviceId = id;
        FreqProgram program{};
        program.programNumber = number++;
        program.channelId = channel;
        program.videoPid = 0x100;
        std::snprintf(program.name, sizeof program.name, "Service %d", id);
        program.serviceInfo = infos_.back().get();
        programs_.push_back(program);
      }
    for (size_t i = 0; i + 1 < programs_.size(); ++i) programs_[i].next = &programs_[i + 1];
    current_ = &programs_[0];
  }
  IZunEit* GetEitInterface() override { return eit_; }
  std::vector<EpgServiceName> WriteEITFlags(bool schedule) override {
    std::vector<EpgServiceName> pf, plan;
    for (const FreqProgram& program : programs_) {
      if (program.channelId != current_->channelId) continue;
      pf.push_back({ProgramName(program), program.serviceInfo->serviceId});
      // The first multiplex also carries its schedules.
      if (program.channelId == 1) plan.push_back(pf.back());
    }
    for (const auto& [section, names] :
         {std::pair{zun::eit::kPresentFollowingSection, &pf}, std::pair{zun::eit::kScheduleSection, &plan}}) {
      for (size_t i = 0; i < names->size(); ++i)
        WritePrivateProfileString(section, std::to_string(i).c_str(), std::to_string((*names)[i].service_id).c_str(),
                                  zun::eit::kEitIniFile);
      WritePrivateProfileString(section, "Count", std::to_string(names->size()).c_str(), zun::eit::kEitIniFile);
    }
    return schedule ? plan : pf;
  }
  const FreqProgram* ProgramList() override { return &programs_[0]; }
  const FreqProgram* CurrentProgram() override { return current_; }
  void Watch(int number) { current_ = &programs_[static_cast<size_t>(number - 1)]; }

 private:
  IZunEit* eit_;
  std::vector<std::unique_ptr<ProgramServiceInfo>> infos_;
  std::vector<FreqProgram> programs_;
  const FreqProgram* current_ = nullptr;
};

// Pushes EIT packets through the filter in a graph that stays paused (a stop resets it).
class Feed {
 public:
  explicit Feed(zun::eit::CEitFilter* eit) : eit_(eit) {}
  ~Feed() { Stop(); }
  bool Push(std::vector<uint8_t> packets) {
    Stop();
    CFilePushSource::Options options;
    options.type.SetType(MEDIATYPE_ZunData);
    options.type.SetSubtype(MEDIASUBTYPE_ZunEpg);
    options.sample_bytes = 188 * 8;
    auto* source = new CFilePushSource(std::move(packets), options);
    zun::com::ComPtr<IBaseFilter> source_filter(static_cast<IBaseFilter*>(source));
    if (zun::media::CreateFilterGraph(graph_.Put()) != S_OK) return false;
    graph_->AddFilter(source_filter.Get(), L"Source");
    graph_->AddFilter(eit_, L"EIT");
    zun::com::ComPtr<IPin> out, in;
    source_filter->FindPin(L"Output", out.Put());
    eit_->FindPin(L"In", in.Put());
    if (graph_->ConnectDirect(out.Get(), in.Get(), nullptr) != S_OK) return false;
    zun::com::QueryInterfaceAs(graph_.Get(), control_.Put());
    if (FAILED(control_->Pause())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (source->GetCounts().end_of_streams == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return source->GetCounts().end_of_streams == 1;
  }
  void Stop() {
    if (control_) control_->Stop();
    if (graph_) graph_->RemoveFilter(eit_);
    control_.Reset();
    graph_.Reset();
  }

 private:
  zun::eit::CEitFilter* eit_;
  zun::com::ComPtr<IGraphBuilder> graph_;
  zun::com::ComPtr<IMediaControl> control_;
};

template <class W>
W* FindWidget(const std::function<bool(W*)>& fits) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* found = qobject_cast<W*>(widget); found != nullptr && found->isVisible() && fits(found)) return found;
  return nullptr;
}

// The screen point of a tab of the tab strip with `count` tabs.
POINT TabPoint(int count, int index) {
  QTabBar* bar = FindWidget<QTabBar>([count](QTabBar* b) { return b->count() == count; });
  if (bar == nullptr) return {0, 0};
  const QPoint at = bar->mapToGlobal(bar->tabRect(index).center());
  return {at.x(), at.y()};
}

// The screen point of the service tree's item with `text`.
POINT TreeItemPoint(const std::string& text) {
  QTreeWidget* tree = FindWidget<QTreeWidget>([](QTreeWidget* t) { return t->isHeaderHidden(); });
  if (tree == nullptr) return {0, 0};
  const auto items = tree->findItems(QString::fromStdString(text), Qt::MatchExactly);
  if (items.isEmpty()) return {0, 0};
  const QPoint at = tree->viewport()->mapToGlobal(tree->visualItemRect(items.first()).center());
  return {at.x(), at.y()};
}

std::vector<std::string> TreeTexts(HWND dialog) {
  std::vector<std::string> texts;
  const HWND tree = GetDlgItem(dialog, kEpgServiceTree);
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != nullptr;
       item =
           reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    char text[256] = {};
    TVITEM read{};
    read.mask = TVIF_TEXT;
    read.hItem = item;
    read.pszText = text;
    read.cchTextMax = sizeof text;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read));
    texts.push_back(text);
  }
  return texts;
}

// The scheduler's window as the hand-off finds it: notes what arrives.
class SchedulerWindow : public zun::ui::Window {
 public:
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::string name;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ZUN_SCHED_ADD) {
      wparam = wParam;
      lparam = lParam;
      return 0;
    }
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data->cbData == 40)
        name.assign(static_cast<const char*>(data->lpData), strnlen(static_cast<const char*>(data->lpData), 40));
      return TRUE;
    }
    return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
};

int Number(const std::string& text, size_t at) {
  return std::atoi(text.c_str() + at);
}

// The rows the visible event list shows, as its toolkit draws them
// ("name|start|end|duration|date|description"), sorted.
std::vector<std::string> ListedRows() {
  QTreeWidget* list = FindWidget<QTreeWidget>([](QTreeWidget* t) { return !t->isHeaderHidden(); });
  std::vector<std::string> rows;
  if (list == nullptr) return rows;
  constexpr int kDescriptionColumn = 5;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    std::string row;
    for (int column = 0; column <= kDescriptionColumn; ++column) {
      if (column > 0) row += "|";
      row += item->text(column).toStdString();
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Whether the name cell of the visible list's row named `name` shows `drawn`: that text drawn
// alone in the list's type and colours is looked for among the cell's pixels.
bool NameCellShows(const std::string& name, const std::string& drawn) {
  QTreeWidget* list = FindWidget<QTreeWidget>([](QTreeWidget* t) { return !t->isHeaderHidden(); });
  if (list == nullptr) return false;
  const QString wanted = QString::fromStdString(drawn);
  const auto items = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
  if (items.isEmpty()) return false;
  const QRect cell = list->visualItemRect(items.first())
                         .intersected(QRect(list->header()->sectionViewportPosition(0), 0,
                                            list->header()->sectionSize(0), list->viewport()->height()));
  const QImage shown = list->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
  const QFontMetrics metrics(list->font());
  QImage alone(metrics.horizontalAdvance(wanted), metrics.height(), QImage::Format_RGB32);
  alone.fill(list->palette().color(QPalette::Base));
  {
    QPainter painter(&alone);
    painter.setFont(list->font());
    painter.setPen(list->palette().color(QPalette::Text));
    painter.drawText(0, metrics.ascent(), wanted);
  }
  for (int y = 0; y + alone.height() <= shown.height(); ++y) {
    for (int x = 0; x + alone.width() <= shown.width(); ++x) {
      bool same = true;
      for (int row = 0; row < alone.height() && same; ++row)
        for (int column = 0; column < alone.width() && same; ++column)
          same = shown.pixel(x + column, y + row) == alone.pixel(column, row);
      if (same) return true;
    }
  }
  return false;
}

// The screen point in the middle of the visible list's cell in `column` of the row named
// `name`.
POINT CellPoint(const std::string& name, int column) {
  QTreeWidget* list = FindWidget<QTreeWidget>([](QTreeWidget* t) { return !t->isHeaderHidden(); });
  if (list == nullptr) return {0, 0};
  const auto items = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
  if (items.isEmpty()) return {0, 0};
  const int x = list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column) / 2;
  const QPoint at = list->viewport()->mapToGlobal(QPoint(x, list->visualItemRect(items.first()).center().y()));
  return {at.x(), at.y()};
}

// The toolkit's plain tooltip window while it shows.
QWidget* ShownTip() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->inherits("QTipLabel")) return widget;
  return nullptr;
}

// Whether the screenshot shows each of `lines` inside the tip window, one below the other,
// each line looked for as it looks drawn alone in the tip's type and colours.
bool TipShowsLines(const QImage& shot, const QWidget& tip, const QStringList& lines) {
  const QImage shown = shot.copy(tip.geometry()).convertToFormat(QImage::Format_RGB32);
  const QFontMetrics metrics(tip.font());
  int from_y = 0;
  for (const QString& line : lines) {
    QImage alone(std::max(1, metrics.horizontalAdvance(line)), metrics.height(), QImage::Format_RGB32);
    alone.fill(tip.palette().color(QPalette::ToolTipBase));
    {
      QPainter painter(&alone);
      painter.setFont(tip.font());
      painter.setPen(tip.palette().color(QPalette::ToolTipText));
      painter.drawText(0, metrics.ascent(), line);
    }
    bool found = false;
    for (int y = from_y; y + alone.height() <= shown.height() && !found; ++y) {
      for (int x = 0; x + alone.width() <= shown.width() && !found; ++x) {
        bool same = true;
        for (int row = 0; row < alone.height() && same; ++row)
          for (int column = 0; column < alone.width() && same; ++column)
            same = shown.pixel(x + column, y + row) == alone.pixel(column, row);
        if (same) {
          found = true;
          from_y = y + 1;
        }
      }
    }
    if (!found) {
      std::printf("  the tip does not show \"%s\"\n", line.toStdString().c_str());
      return false;
    }
  }
  return true;
}

// Whether the tip's lines are the broadcast's lines, each wrapped into one or more whole
// lines of the tip: the broadcast's line breaks kept, nothing left out.
bool LinesKeepTheBreaks(const QStringList& tip_lines, const std::vector<std::string>& broadcast_lines) {
  qsizetype at = 0;
  for (const std::string& wanted : broadcast_lines) {
    QString joined;
    while (at < tip_lines.size() && joined.size() < static_cast<qsizetype>(wanted.size())) {
      if (!joined.isEmpty()) joined += QLatin1Char(' ');
      joined += tip_lines[at++];
    }
    if (joined.toStdString() != wanted) return false;
  }
  return at == tip_lines.size();
}

// The lines of a description longer than its cell shows.
constexpr const char* kLongDescription[] = {
    "Un viaggio lungo le coste del Mediterraneo, dai porti della Liguria alle isole greche.",
    "Pescatori, cuochi e marinai raccontano il mare che cambia, le stagioni e il lavoro di ogni giorno.",
    "Regia di Anna Neri."};

// Texts as a broadcast sends them, each in a character table or with control codes, and
// what a person reads in them.
struct ConstructedText {
  std::string name, description;
  std::string shown_name, shown_description;
};

const std::vector<ConstructedText>& ConstructedTexts() {
  static const std::vector<ConstructedText> texts = {
      // The default table: non-spacing accents before their letters.
      {"\xC1"
       "e \xC1"
       "a \xC1"
       "u \xC1"
       "i \xC1"
       "o",
       "Citt\xC1"
       "a, virt\xC1"
       "u",
       "\xC3\xA8 \xC3\xA0 \xC3\xB9 \xC3\xAC \xC3\xB2", "Citt\xC3\xA0, virt\xC3\xB9"},
      // ISO/IEC 8859-9.
      {"\x05T\xFCrk\xE7"
       "e haberler",
       "\x05\xDDstanbul'da g\xFCne\xFEli",
       "T\xC3\xBCrk\xC3\xA7"
       "e haberler",
       "\xC4\xB0stanbul'da g\xC3\xBCne\xC5\x9Fli"},
      // UTF-8.
      {"\x15perch\xC3\xA9", "\x15Perch\xC3\xA9 no? \xE2\x82\xAC 5", "perch\xC3\xA9",
       "Perch\xC3\xA9 no? \xE2\x82\xAC 5"},
      // A line break between two lines of a description: a space on the row.
      {"Telegiornale", "Prima riga\x8Aseconda riga", "Telegiornale", "Prima riga seconda riga"},
      // Emphasis marks show nothing.
      {"\x86"
       "Film\x87 della sera",
       "\x05\x86"
       "Drammatico\x87, 1962",
       "Film della sera", "Drammatico, 1962"},
      // Two bytes a character, zero bytes included.
      {std::string("\x11\x00N\x00o\x00t\x00t\x00"
                   "e",
                   11),
       "", "Notte", ""},
      // A description of three lines, far longer than its cell.
      {"Documentario", std::string(kLongDescription[0]) + "\x8A" + kLongDescription[1] + "\x8A" + kLongDescription[2],
       "Documentario", std::string(kLongDescription[0]) + " " + kLongDescription[1] + " " + kLongDescription[2]},
  };
  return texts;
}

// The constructed texts as the present/following section of `service`, in EIT packets;
// written to `file` too for the independent decoder.
std::vector<uint8_t> ConstructedPackets(int service, const fs::path& file) {
  zun::testing::Eit eit;
  eit.table_id = zun::systems::kTableEitPfActual;
  eit.service_id = static_cast<uint16_t>(service);
  uint16_t event_id = 1;
  int hour = 12;
  for (const ConstructedText& text : ConstructedTexts()) {
    zun::testing::EitEvent event;
    event.event_id = event_id++;
    event.start_time = zun::testing::MjdUtc(2026, 12, 16, hour++, 0, 0);
    event.duration = zun::testing::BcdDuration(1, 0, 0);
    event.descriptors.push_back(zun::testing::ShortEventDescriptor("ita", text.name, text.description));
    eit.events.push_back(event);
  }
  zun::testing::TsWriter writer;
  for (int copy = 0; copy < 2; ++copy) writer.WriteSection(zun::systems::kPidEit, zun::testing::EitSection(eit));
  const zun::testing::Bytes packets = writer.Take();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(packets.data()), static_cast<std::streamsize>(packets.size()));
  return {packets.begin(), packets.end()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const fs::path folder = argv[1];
  const fs::path oracle = fs::path(argv[2]) / "filters/eit/tests/eit_oracle.py";
  const fs::path streams = argv[3];
  // The machine runs one hour ahead of UTC.
  setenv("TZ", "UTC-1", 1);
  tzset();

  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 4;
  auto* eit = new zun::eit::CEitFilter(nullptr);
  zun::com::ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(eit));
  Feed feed(eit);
  Programs programs(static_cast<IZunEit*>(eit), {1025, 1026, 1031, 1045, 1046},
                    {8801, 8802, 8803, 8804, 8805, 8806, 8807, 8808, 8809, 8810}, {7001});
  const fs::path first = streams / "eit-b.ts";
  const fs::path second = streams / "eit-a.ts";
  char windows[MAX_PATH] = {};
  GetWindowsDirectory(windows, sizeof windows);
  const fs::path eit_ini = zun::win::HostPath(std::string(windows) + "\\EIT.ini");

  bool good = true;
  {
    // The TV window tuned the first multiplex and the demultiplexer has its program list.
    programs.WriteEITFlags(false);
    if (!feed.Push(EitPackets(first))) return 5;
    CEPGDlg epg;
    epg.SetSource(&programs);
    if (!epg.Create(nullptr)) return 1;
    const HWND dialog = user.WaitForWindow("EPG Info");
    good &= Check(dialog == epg.Handle(), "the dialog is titled EPG Info");
    zun::ui::testing::Settle();
    good &= Check(TreeTexts(epg.Handle()) == std::vector<std::string>{"Service 1025", "Service 1026", "Service 1031",
                                                                      "Service 1045", "Service 1046"},
                  "the tree lists the watched multiplex's services");
    const auto now_next = OracleRows(oracle, first, 1025, false);
    good &= Check(!now_next.empty() && ListedRows() == now_next,
                  "the watched service's Now/Next rows equal the independent decoder's, texts included");
    // Every service of the multiplex the same way; the watched one is chosen again at the end.
    for (const int service : {1026, 1031, 1045, 1046, 1025}) {
      const std::string item = "Service " + std::to_string(service);
      const auto expected = OracleRows(oracle, first, service, false);
      user.DoubleClick(TreeItemPoint(item));
      good &= Check(user.WaitFor([&] { return ListedRows() == expected; }),
                    (item + "'s Now/Next rows equal the independent decoder's").c_str());
      for (const auto& row : ListedRows()) std::printf("  %d now/next: %s\n", service, row.c_str());
    }
    zun::ui::testing::Settle(300);
    zun::ui::testing::Screenshot(folder.string(), "xvfb_epg_now_next.png");

    // A double click on a cell puts its text in the list's tooltip.
    RECT cell{};
    cell.left = LVIR_BOUNDS;
    const HWND now_list = GetDlgItem(epg.Handle(), kEpgNowNextList);
    SendMessage(now_list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    user.DoubleClick(user.ClientPoint(now_list, 20, (cell.top + cell.bottom) / 2));
    good &= Check(user.WaitFor([&] { return !epg.Rows(0).empty() && epg.TipText(0) == epg.Rows(0)[0].name; }),
                  "a double click on a name puts it in the tooltip");

    // Record the first event: the menu's second command hands it to the scheduler.
    SchedulerWindow scheduler;
    if (!scheduler.Create("Scheduler")) return 6;
    {
      // The right button on the first event, then the menu's second command.
      const POINT first_event = user.ClientPoint(now_list, 20, (cell.top + cell.bottom) / 2);
      zun::ui::testing::UserScript script([&] {
        user.Click(first_event, zun::ui::testing::UserInput::Button::Right);
        user.Pause(600);
        user.Key("Down");
        user.Key("Down");
        user.Key("Return");
        return true;
      });
      good &= Check(script.Finish(), "the menu was used");
    }
    good &= Check(user.WaitFor([&] { return scheduler.lparam != 0; }), "the scheduler got the appointment");
    if (!epg.Rows(0).empty()) {
      const EpgRow& row = epg.Rows(0)[0];
      const WPARAM expected_w =
          static_cast<WPARAM>(Number(row.date, 0)) << 24 | static_cast<WPARAM>(Number(row.start, 0)) << 16 |
          static_cast<WPARAM>(Number(row.start, 5)) << 8 | static_cast<WPARAM>(Number(row.start, 10));
      const int minutes = Number(row.duration, 0) * 60 + Number(row.duration, 5);
      const auto expected_l = static_cast<LPARAM>(static_cast<int32_t>(0x80000000u | 1u << 12 | minutes));
      std::printf("hand-off: %08lx %08lx '%s'\n", static_cast<unsigned long>(scheduler.wparam),
                  static_cast<unsigned long>(scheduler.lparam) & 0xFFFFFFFFul, scheduler.name.c_str());
      good &= Check(scheduler.wparam == expected_w, "day and local start from the top byte down");
      good &= Check(scheduler.lparam == expected_l, "record, the first program and the minutes");
      good &= Check(scheduler.name == row.name.substr(0, zun::systems::Utf8CharacterBoundary(row.name, 39)),
                    "and the event's name");
    }

    // Schedule: the filter starts again for the schedules; once they are in, a double click
    // on the service shows them.
    user.Click(TabPoint(2, 1));
    good &= Check(user.WaitFor([&] { return epg.Mode() == 1; }), "the Schedule tab switches the mode");
    if (!feed.Push(EitPackets(first))) return 5;
    user.DoubleClick(TreeItemPoint("Service 1025"));
    const auto schedule = OracleRows(oracle, first, 1025, true);
    good &= Check(user.WaitFor([&] { return !schedule.empty() && ListedRows() == schedule; }),
                  "the schedule rows equal the independent decoder's, texts included");
    std::printf("  %zu schedule rows, %zu expected\n", epg.Rows(1).size(), schedule.size());
    zun::ui::testing::Settle(300);
    zun::ui::testing::Screenshot(folder.string(), "xvfb_epg_schedule.png");

    // A genre tab keeps a subset of the events; All brings every one back.
    const size_t all = epg.Rows(1).size();
    user.Click(TabPoint(kGenreTabs, 1));
    good &= Check(user.WaitFor([&] { return epg.Rows(1).size() < all; }), "the Movie tab keeps fewer events");
    user.Click(TabPoint(kGenreTabs, 0));
    good &= Check(user.WaitFor([&] { return epg.Rows(1).size() == all; }), "All shows every event again");

    // Back to Now/Next, then a program change to the other multiplex.
    user.Click(TabPoint(2, 0));
    good &= Check(user.WaitFor([&] { return epg.Mode() == 0; }), "the Now/Next tab switches back");
    programs.Watch(6);
    epg.ResetEITData();
    good &= Check(!fs::exists(eit_ini), "the program change deletes EIT.ini");
    epg.Reload();
    good &= Check(fs::exists(eit_ini), "the reload writes it again");
    const auto other = TreeTexts(epg.Handle());
    good &=
        Check(other.size() == 10 && other.front() == "Service 8801", "the tree lists the other multiplex's services");
    if (!feed.Push(EitPackets(second))) return 5;
    user.DoubleClick(TreeItemPoint("Service 8801"));
    const auto other_rows = OracleRows(oracle, second, 8801, false);
    good &= Check(user.WaitFor([&] { return !other_rows.empty() && ListedRows() == other_rows; }),
                  "and its events equal the independent decoder's, texts included");
    zun::ui::testing::Settle(300);
    zun::ui::testing::Screenshot(folder.string(), "xvfb_epg_other.png");

    // A third multiplex with texts in each character table and with control codes.
    programs.Watch(16);
    epg.ResetEITData();
    epg.Reload();
    const fs::path constructed = folder / "epg_texts.ts";
    if (!feed.Push(ConstructedPackets(7001, constructed))) return 5;
    user.DoubleClick(TreeItemPoint("Service 7001"));
    const auto constructed_rows = OracleRows(oracle, constructed, 7001, false);
    good &= Check(user.WaitFor([&] {
      return constructed_rows.size() == ConstructedTexts().size() && ListedRows() == constructed_rows;
    }),
                  "constructed texts show as the independent decoder reads them");
    const auto listed = ListedRows();
    for (const ConstructedText& text : ConstructedTexts()) {
      const bool shown = std::any_of(listed.begin(), listed.end(), [&](const std::string& row) {
        return row.substr(0, row.find('|')) == text.shown_name &&
               row.substr(row.rfind('|') + 1) == text.shown_description;
      });
      good &= Check(shown, ("the row reads \"" + text.shown_name + "\" \"" + text.shown_description + "\"").c_str());
    }
    for (const auto& row : listed) std::printf("  texts: %s\n", row.c_str());
    zun::ui::testing::Settle(300);
    // What the screen shows: the accented names in the list's own type.
    const std::string accents = "\xC3\xA8 \xC3\xA0 \xC3\xB9 \xC3\xAC \xC3\xB2";
    for (const std::string& name : {accents, std::string("perch\xC3\xA9"), std::string("Notte")})
      good &= Check(NameCellShows(name, name), ("the name cell shows \"" + name + "\"").c_str());
    // The probe tells the letters apart: the same cell does not show the code page 1252 reading.
    good &= Check(!NameCellShows(accents,
                                 "\xC3\x81"
                                 "e \xC3\x81"
                                 "a \xC3\x81"
                                 "u \xC3\x81"
                                 "i \xC3\x81"
                                 "o"),
                  "and not its code page 1252 reading");
    zun::ui::testing::Screenshot(folder.string(), "xvfb_epg_texts.png");

    // The long description: a double click on its cell puts the whole text in the list's
    // tooltip, its line breaks kept, and shows it at once under the pointer, at most 256
    // pixels wide; away and back, a hover shows it again.
    const std::vector<std::string> lines(std::begin(kLongDescription), std::end(kLongDescription));
    const std::string whole = lines[0] + "\n" + lines[1] + "\n" + lines[2];
    constexpr int kDescriptionColumn = 5;
    const POINT description = CellPoint("Documentario", kDescriptionColumn);
    user.DoubleClick(description);
    good &= Check(user.WaitFor([&] { return epg.TipText(0) == whole; }),
                  "a double click on the description puts all of it, with its line breaks, in the tooltip");
    auto tip_shows_whole = [&](const char* shot_name) {
      QWidget* tip = nullptr;
      if (!Check(user.WaitFor([&] { return (tip = ShownTip()) != nullptr; }), "the tooltip shows")) return false;
      zun::ui::testing::Settle(300);
      const QImage shot = user.Screenshot(folder.string(), shot_name);
      const QStringList tip_lines = QToolTip::text().split(QLatin1Char('\n'));
      for (const QString& line : tip_lines) std::printf("  tip: %s\n", line.toStdString().c_str());
      const QFontMetrics metrics(tip->font());
      bool shows = Check(LinesKeepTheBreaks(tip_lines, lines), "it holds the whole text, its line breaks kept");
      shows &= Check(std::all_of(tip_lines.begin(), tip_lines.end(),
                                 [&](const QString& line) { return metrics.horizontalAdvance(line) <= kEpgTipWidth; }),
                     "no line of it is wider than 256 pixels");
      shows &= Check(TipShowsLines(shot, *tip, tip_lines), "the screen shows the tooltip window with every line");
      return shows;
    };
    good &= Check(tip_shows_whole("xvfb_epg_tooltip.png"), "the double click shows the whole description at once");
    user.MoveTo(TreeItemPoint("Service 7001"));
    good &= Check(user.WaitFor([&] { return ShownTip() == nullptr; }), "the tooltip goes when the pointer leaves");
    user.MoveTo(description);
    user.MoveTo({description.x + 4, description.y + 2});
    good &= Check(tip_shows_whole("xvfb_epg_tooltip_hover.png"), "a hover over the list shows it again");

    // Closing only hides the window.
    user.Key("Escape");
    good &= Check(user.WaitFor([&] { return !IsWindowVisible(epg.Handle()); }), "Esc hides the dialog");
    good &= Check(IsWindow(epg.Handle()) != FALSE, "the window stays");
    epg.DestroyWindow();
    good &= Check(!fs::exists(eit_ini) && !IsWindow(dialog), "destroying it resets the data and the window");
    feed.Stop();
  }
  return good ? 0 : 3;
}
