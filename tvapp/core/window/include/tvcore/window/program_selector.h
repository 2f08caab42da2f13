// Program selection: the program change (tune the channel when it changed, hand the
// demultiplexer the channel's program list, select the program), the parental lock gate
// with the Check Password dialog, digit entry with its 2.5 s commit, and the start of the
// current program after the tables changed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "demux/demux.h"

namespace zun::tvcore {

class TvWindowLogic;

// A DemuxProgramList and its nodes, owned together.
struct OwnedProgramList {
  DemuxProgramList list{};
  std::vector<DemuxProgram> nodes;
};

class ProgramSelector {
 public:
  explicit ProgramSelector(TvWindowLogic& window) : w_(window) {}

  // 1 when the program runs, or when its channel is being tuned for it; without the lock
  // gate (its callers pass it first). A change that tunes shows its number, name and
  // black at once and ends when the tune has (OnTuneEnded): the window keeps its messages
  // and paints meanwhile, and the commands held during it run at its end.
  int SelectProgram(int number);
  // The tuning's kTuneEnded: the change's tune has ended. Locked: the program goes on the
  // graph. Not locked: the next of three tries, unless a command waits for the change,
  // which then ends without a word; after the third the program is lost.
  void OnTuneEnded();
  // 1 allowed, 0 refused.
  int CheckProgramLock(const FreqProgram* program, bool show_error);
  // The channel's programs as the demultiplexer takes them; null without the channel.
  std::unique_ptr<OwnedProgramList> BuildDemuxProgramList(int channel_id) const;
  void StartCurrentProgram();

  // The 16-program preview: started or asked to stop (menu 3006, F2, WM_ZUN_PREVIEW),
  // started or ended, its next program tuned and selected (its row position, 0 when there
  // is none; the audio-only flag and the name out), and its frame gone.
  void OnPreviewCommand();
  void TogglePreview();
  int NextPreviewProgram(bool* audio_only, std::string* name);
  void DestroyPreview();

  void OnDigit(int digit);
  // Timer 42.
  void OnDigitTimer();
  // A remote digit while the Check Password dialog is open (at most 6 characters).
  void AppendPasswordDigit(int digit);

 private:
  // A change waiting for its channel's tune: the program's number, its channel and the
  // tries made.
  struct TuningChange {
    int number = 0;
    int channel_id = 0;
    int tries = 0;
  };

  void Commit(int number);
  // The program's channel is not the one tuned last (or that tune did not lock).
  bool NeedsTune(const FreqProgram& program) const;
  // Starts the next try of the change's tune; when none is left, or none can be made now,
  // ends the change. 1 while a try runs.
  int TuneForChange();
  // The end of a change whose tune did not lock: the program lost (with its message), or
  // without a word when the tune could not be made or a command waits for the change.
  void EndUntunedChange(bool lost);
  // Hands the demultiplexer the program's channel list and selects the program; 1 done.
  int PutOnGraph(const FreqProgram& program, bool epg_reset);
  TvWindowLogic& w_;
  std::optional<TuningChange> tuning_;
};

}  // namespace zun::tvcore
