// Program selection: the program change (tune the channel when it changed, hand the
// demultiplexer the channel's program list, select the program), the parental lock gate
// with the Check Password dialog, digit entry with its 2.5 s commit, and the start of the
// current program after the tables changed.
#pragma once

#include <memory>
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

  // 1 when the program runs; without the lock gate (its callers pass it first).
  int SelectProgram(int number);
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
  void Commit(int number);
  // The program's channel is not the one tuned last (or that tune did not lock).
  bool NeedsTune(const FreqProgram& program) const;
  TvWindowLogic& w_;
};

}  // namespace zun::tvcore
