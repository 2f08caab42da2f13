// The TV window's channel data: its own deep copies of the two channel tables and of the
// group database, the active table and current page, the program list of the current
// group, and the backup kept while the setup sheet is open.
//
// In the window's copies the programs of each page are renumbered 1, 2, 3, ... in page
// order and chained across the page's channels (the last program of a channel links to
// the first program of the next channel that has programs), so a program's number is its
// position in its page. Every record is allocated in Chanvault's or Clustora's heap, so
// their writers, the scans and the pages of the setup sheet read and change them in place.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "clustora/records.h"
#include "tvcore/settings.h"
#include "tvcore/tune_thread.h"
#include "win/types.h"

namespace zun::tvcore {

// The table files and the group file in the program folder.
inline constexpr const char* kQuickScanTableFile = "Chanvault.tbl";
inline constexpr const char* kAllChannelTableFile = "AllCHChanvault.tbl";
inline constexpr const char* kGroupFile = "GroupTable.lst";
// The page record size a copied table states.
inline constexpr int32_t kCopiedPageSize = 168;

// A deep copy of `table` with the programs of each page renumbered and chained (an empty
// table when given none). A failed allocation ends the copy where it happened. Release it
// with DeleTable.
FreqTable* CopyChannelTable(const FreqTable* table);
// A deep copy of `index` whose current group is the copied group of the current id; null
// when given null. Release it with FreeGroupList.
GroupIndex* CopyGroupList(const GroupIndex* index);
void FreeGroupList(GroupIndex* index);
// The page of `table` with that id among the table's first pageCount pages (as Chanvault
// walks its lists, by their counts); null when there is none or no table.
FreqPage* FindPage(FreqTable* table, int page_id);
// The first program of the list from `first` (along the next links) with that number.
FreqProgram* FindProgram(FreqProgram* first, int number);
// Releases the programs of a list from `first` along the next links, with their sub-records.
void FreeProgramList(FreqProgram* first);

// A table or group file that was there at start but could not be read: moved aside under
// `kept_as` (in the same folder) so that nothing written later replaces it; `kept_as` is
// empty when it could not be moved, and then that file is not written while the program
// runs.
struct UnreadFile {
  std::string file;     // the file's Windows path
  std::string kept_as;  // the name it was moved to, or empty
};

// What became of a save of the tables: all written, or the first failure's file and error.
struct TablesSaved {
  bool ok = true;
  std::string file;  // the Windows path of the file not written
  DWORD error = 0;   // ERROR_DISK_FULL for a full disk
};

// The rows of the program panel, as the channel data fills them.
class ProgramPanelRows {
 public:
  virtual ~ProgramPanelRows() = default;
  // Clears the list.
  virtual void Redraw() = 0;
  // Appends the row of a program ("%d:  %s" of its number and name).
  virtual void AddListItem(const FreqProgram& program) = 0;
  virtual int PreviousNumber() const = 0;
  virtual int CurrentNumber() const = 0;
  virtual void SetNumbers(int previous, int current) = 0;
};

class ChannelTables final : public TuneOwner {
 public:
  // `program_folder`: the drive and folder of the program file, ending in a backslash.
  // `lock_time_ms`: the program-wide lock time, which the setup sheet's backup restores.
  // The active table and the current page id are read from the settings now.
  ChannelTables(const TvSettings& settings, std::string program_folder, int& lock_time_ms, ProgramPanelRows* panel);
  ~ChannelTables() override;
  ChannelTables(const ChannelTables&) = delete;
  ChannelTables& operator=(const ChannelTables&) = delete;

  // Start-up: the two table files (a missing file gives an empty table, a damaged one an
  // empty table and an entry of UnreadFiles); always 1.
  int LoadChannelTables();
  // Whether a table is there: read from its file at start-up, or given locations since (by
  // a scan). The empty table that stands for a file missing or damaged at start-up is no
  // table: it is never written (the file's place stays free, so the next start finds no
  // table again), and the start-up offers the scan when it is the active one.
  bool QuickScanTableExists() const { return Exists(quick_scan_, quick_scan_read_); }
  bool AllChannelTableExists() const { return Exists(all_channel_, all_channel_read_); }
  bool ActiveTableExists() const {
    return is_all_channel_scan_ != 0 ? AllChannelTableExists() : QuickScanTableExists();
  }
  // Start-up, after the tables: the group file. A missing file gives an empty group
  // database; a damaged one (an entry of UnreadFiles) the groups a scan makes, one for each
  // page of both tables, so that the programs of an intact table can still be watched.
  void LoadGroups();
  // The files of the start-up that could not be read, in the order they were met.
  const std::vector<UnreadFile>& UnreadFiles() const { return unread_; }
  // Start-up: the current page of the active table (the table's first page, with its first
  // group, when the table has pages but not the saved one; a quick-scan table without pages
  // sets the id to 0), its first program, and no current group unless it is of that page.
  void SelectStartPage();

  // The TuneOwner side: the current page and the lock time.
  const FreqPage* CurrentPage() const override { return current_page_; }
  int LockTime() const override { return lock_time_ms_; }

  FreqTable* QuickScanTable() const { return quick_scan_; }
  FreqTable* AllChannelTable() const { return all_channel_; }
  GroupIndex* Groups() const { return groups_; }
  // The scans put a table or a group database of their own in place; the old one is
  // released.
  void SetQuickScanTable(FreqTable* table);
  void SetAllChannelTable(FreqTable* table);
  void SetGroups(GroupIndex* groups);

  int IsAllChannelScan() const { return is_all_channel_scan_; }
  void SetIsAllChannelScan(int value) { is_all_channel_scan_ = value; }
  FreqTable* ActiveTable() const { return is_all_channel_scan_ != 0 ? all_channel_ : quick_scan_; }
  int PageId() const { return page_id_; }
  FreqPage* CurrentPageRecord() const { return current_page_; }
  // The page with `page_id` in the active table becomes the current page (none when it has
  // none), and the head of its chain the first program.
  void SelectPage(int page_id);
  FreqProgram* FirstProgram() const { return first_program_; }
  // The scans: the head of the current page's program chain once they have rebuilt it
  // (null while they replace the page's programs).
  void SetFirstProgram(FreqProgram* program) { first_program_ = program; }

  FreqProgram* ProgramList() const { return program_list_; }
  FreqProgram* CurrentProgram() const { return current_program_; }
  void SetCurrentProgram(FreqProgram* program) { current_program_ = program; }

  // Rebuilds the program list of the current group, keeping the current program when it
  // is still there; with `panel_rows` the program panel's rows are refilled.
  void RebuildProgramList(bool panel_rows = true);
  // Refills `panel`: its list is emptied, then a row goes in for each program of the
  // program list, in list order (the panel maps typed digits through these rows).
  void RefillPanel(ProgramPanelRows& panel) const;
  // Writes [SATE_INFO] nPage, both tables that exist, [HW_INFO] IsAllChannelScan and the
  // groups. A file that could not be written keeps its old contents; the result names the
  // first.
  TablesSaved SaveChannelTables();
  // Around the setup sheet: copies of both tables, the groups and the values that go with
  // them; OK writes the tables, Cancel brings everything back.
  void BackupTables();
  void CommitTables();
  void RestoreTables();
  bool HasBackup() const { return backup_.present; }

  // The program list window's edits: two programs change places (with their numbers), or
  // one leaves the list and the group (the others keep their numbers, which are their
  // positions in the page).
  void SwapPrograms(int a, int b);
  void RemoveProgramFromGroup(GroupEntry* group, int number);

 private:
  struct Backup {
    bool present = false;
    FreqTable* quick_scan = nullptr;
    FreqTable* all_channel = nullptr;
    GroupIndex* groups = nullptr;
    int lock_time_ms = 0;
    int page_id = 0;
    int is_all_channel_scan = 0;
    int group_id = 0;
    int panel_previous = 0;
    int panel_current = 0;
  };

  static bool Exists(const FreqTable* table, bool read) { return table != nullptr && (read || table->pageCount > 0); }
  std::string FolderPath(const char* name) const { return program_folder_ + name; }
  TablesSaved WriteTables();
  void FreeBackup();
  // Moves a damaged file aside and notes it in unread_.
  void KeepAside(const char* name);

  const TvSettings& settings_;
  std::string program_folder_;
  int& lock_time_ms_;
  ProgramPanelRows* panel_;

  FreqTable* quick_scan_ = nullptr;
  FreqTable* all_channel_ = nullptr;
  // Whether each table came from its file at start-up.
  bool quick_scan_read_ = false;
  bool all_channel_read_ = false;
  GroupIndex* groups_ = nullptr;
  int is_all_channel_scan_ = 0;
  int page_id_ = 0;
  FreqPage* current_page_ = nullptr;
  FreqProgram* first_program_ = nullptr;
  FreqProgram* program_list_ = nullptr;
  FreqProgram* current_program_ = nullptr;
  Backup backup_;
  std::vector<UnreadFile> unread_;
  // Damaged files that could not be moved aside: never written over.
  std::set<std::string> not_written_;
};

}  // namespace zun::tvcore
