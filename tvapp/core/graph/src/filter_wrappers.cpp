// The filter control wrappers: one small operation per custom-interface call of the
// suite's filters, the wait for the demultiplexer's program list, EIT.ini and the
// service-name list.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "media/file_writer.h"
#include "mux/izunmux.h"
#include "timeshift/izuntimeshift.h"
#include "tvcore/graph_manager.h"
#include "tvcore/graph_pins.h"
#include "win/clock.h"
#include "win/codepage.h"
#include "win/profile.h"

namespace zun::tvcore {

namespace {

using zun::com::ComPtr;

// With kWaitPollMs this bounds the wait for the program list: 8000 sleeps of 10 ms are 80 seconds,
// or somewhat longer, since a sleep may overrun.
constexpr int kWaitPolls = 8000;
constexpr DWORD kWaitPollMs = 10;
constexpr int kMaxPathChars = 260;
// The name has no folder, so the Windows profile functions put the file in the Windows directory
// and not beside the program.
constexpr char kEitIni[] = "EIT.ini";
constexpr char kPfSection[] = "PFFlag";
constexpr char kScheduleSection[] = "SCHEDULEFLAG";
constexpr char kCountKey[] = "Count";
// IDumpData answers with plain integers, not result codes: Open nonzero when the file is
// open, Start and Stop 0 when done (Start 1 without an open file).
constexpr int kDumpOpenFailed = 0;
constexpr int kDumpStarted = 0;
constexpr int kDumpStopped = 0;

// The interface `I` of a filter member, or null when the filter is absent or lacks it.
template <typename I>
ComPtr<I> Query(const ComPtr<IBaseFilter>& filter) {
  // The returned pointer holds its own reference, which is given up when the calling method ends.
  // Nothing is cached, so each operation below asks the filter anew.
  ComPtr<I> control;
  if (filter) filter.As(&control);
  return control;
}

void WriteEitEntry(const char* section, int key, int value) {
  WritePrivateProfileString(section, std::to_string(key).c_str(), std::to_string(value).c_str(), kEitIni);
}

void CopyName(char (&target)[256], const char* name, std::size_t name_bytes) {
  // The length is bounded by both the source field and the target's 255 usable characters, so a
  // name that fills its field without a closing zero is not read past its end.
  const std::size_t length = strnlen(name, std::min(name_bytes, sizeof(target) - 1));
  std::memcpy(target, name, length);
  target[length] = '\0';
}

}  // namespace

// Picks the present/following services out of the list WriteEITFlags builds. The total stands only
// in the head, so the walk must start there. The pointers are borrowed from the list and die when
// FreeServiceNodesAfterHead runs.
std::vector<const EitServiceNode*> PresentFollowingNodes(const EitServiceNode* head) {
  std::vector<const EitServiceNode*> nodes;
  if (head == nullptr) return nodes;
  for (const EitServiceNode* node = head; node != nullptr && static_cast<int>(nodes.size()) < head->pfCount;
       node = node->next) {
    if (node->hasPf) nodes.push_back(node);
  }
  return nodes;
}

// Works on the same list with the schedule flag and its own count. If the first node has only
// present/following and the second has both, scheduleCount is 1: the first is skipped, the second
// taken, and the walk stops. A service with both flags appears in both results.
std::vector<const EitServiceNode*> ScheduleNodes(const EitServiceNode* head) {
  std::vector<const EitServiceNode*> nodes;
  if (head == nullptr) return nodes;
  for (const EitServiceNode* node = head; node != nullptr && static_cast<int>(nodes.size()) < head->scheduleCount;
       node = node->next) {
    if (node->hasSchedule) nodes.push_back(node);
  }
  return nodes;
}

// ---- time-shift and recording ---------------------------------------------------------

int CGraphManager::StopTimeShift() {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  if (!time_shift) return 0;
  // The time-shift component stops before the multiplexer's output is switched off. A 0 returned
  // after this point therefore does not mean that time-shift was left running.
  time_shift->StopTimeShift();
  ComPtr<IZunMux> mux = Query<IZunMux>(mux_);
  if (!mux) return 0;
  return mux->SetOutputEnabled(0) != 0 ? 1 : 0;
}

// Starts the component and pauses it at once; ResumeTimeShift makes the matching Resume call. The
// 1 says only that the interface was there, as the component's own answers are not looked at.
int CGraphManager::StartTimeShift() {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  if (!time_shift) return 0;
  time_shift->StartTimeShift();
  time_shift->Pause();
  return 1;
}

int CGraphManager::IsTimeShiftActive() {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  // Any nonzero state counts as active, and a missing filter counts as inactive.
  return time_shift && time_shift->GetState() != 0 ? 1 : 0;
}

int CGraphManager::SetTimeShiftFile(const char* path) {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  if (!time_shift) return 0;
  time_shift->SetFilePath(path);
  return 1;
}

int CGraphManager::ResumeTimeShift() {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  if (!time_shift) return 0;
  time_shift->Resume();
  return 1;
}

int CGraphManager::SkipTimeShiftForward() {
  ComPtr<IZunTimeShift> time_shift = Query<IZunTimeShift>(time_shift_);
  if (!time_shift) return 0;
  time_shift->SkipForward();
  return 1;
}

int CGraphManager::EnableMuxOutput() {
  ComPtr<IZunMux> mux = Query<IZunMux>(mux_);
  return mux && mux->SetOutputEnabled(1) != 0 ? 1 : 0;
}

int CGraphManager::SetMuxMode(int mode) {
  ComPtr<IZunMux> mux = Query<IZunMux>(mux_);
  if (!mux || mux->SetMode(mode) == 0) return 0;
  // Changed only after the multiplexer has taken the mode, so a refused call leaves the flag
  // matching the earlier mode. Mode 2 is the one that sets it.
  audio_only_ = mode == 2 ? 1 : 0;
  return 1;
}

int CGraphManager::SetRecordFile(const char* path) {
  ComPtr<IFileSinkFilter> sink = Query<IFileSinkFilter>(file_sink_);
  if (!sink || path == nullptr) return 0;
  wchar_t wide[kMaxPathChars] = {};
  // IFileSinkFilter takes wide names, so the path is converted from the ANSI code page. A path
  // longer than 259 characters fails here instead of being cut.
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, kMaxPathChars) == 0) return 0;
  return SUCCEEDED(sink->SetFileName(wide, nullptr)) ? 1 : 0;
}

// ---- demultiplexer ------------------------------------------------------------------

DemuxProgramList* CGraphManager::GetDemuxProgramList() {
  ComPtr<IZunDemux> demux = Query<IZunDemux>(demux_);
  // Null has two meanings for the caller: there is no demultiplexer, or it has no list to give
  // yet. WaitForProgramList polls the same call.
  return demux ? demux->GetProgramList() : nullptr;
}

void CGraphManager::SetDemuxProgramList(const DemuxProgramList* list) {
  ComPtr<IZunDemux> demux = Query<IZunDemux>(demux_);
  if (!demux) return;
  // The reset goes first, so that it cannot act on the list handed over next.
  demux->Reset();
  demux->SetProgramList(list);
}

int CGraphManager::SelectDemuxProgram(int index) {
  ComPtr<IZunDemux> demux = Query<IZunDemux>(demux_);
  return demux && demux->SelectProgram(index) != 0 ? 1 : 0;
}

void CGraphManager::ResetDemux() {
  // A cancel that comes after this point ends the wait that follows the reset.
  ClearWaitCancel();
  ComPtr<IZunDemux> demux = Query<IZunDemux>(demux_);
  if (demux) demux->Reset();
}

void CGraphManager::CancelWait() {
  // The flag stays set until ClearWaitCancel, which ResetDemux calls. The waiting thread sleeps
  // between polls, so the call has to come from another thread to cut a running wait short.
  wait_cancelled_.store(1);
}

// Returns 1 both when the list has come and when the wait was cancelled, so a caller that needs
// the list must still fetch it and test for null. 0 means no demultiplexer or a wait that ran out.
int CGraphManager::WaitForProgramList() {
  ComPtr<IZunDemux> demux = Query<IZunDemux>(demux_);
  if (!demux) return 0;
  for (int count = 0;;) {
    if (demux->GetProgramList() != nullptr || wait_cancelled_.load() != 0) return 1;
    // The list is tested before each sleep and once more after the last one: 8001 tests with 8000
    // sleeps between them, so a list that arrives during the final sleep is still seen.
    if (++count > kWaitPolls) return 0;
    Sleep(kWaitPollMs);
  }
}

int CGraphManager::DumpOpen(const char* path, int size_mb) {
  ComPtr<IDumpData> dump = Query<IDumpData>(demux_);
  // Open's answer has the opposite sense to Start's and Stop's, hence != here and == in the two
  // methods below.
  return dump && dump->Open(path, size_mb) != kDumpOpenFailed ? 1 : 0;
}

int CGraphManager::DumpStart() {
  ComPtr<IDumpData> dump = Query<IDumpData>(demux_);
  return dump && dump->Start() == kDumpStarted ? 1 : 0;
}

int CGraphManager::DumpStop() {
  ComPtr<IDumpData> dump = Query<IDumpData>(demux_);
  return dump && dump->Stop() == kDumpStopped ? 1 : 0;
}

LONGLONG CGraphManager::DumpGetBytes() {
  ComPtr<IDumpData> dump = Query<IDumpData>(demux_);
  return dump ? dump->GetBytesWritten() : 0;
}

// ---- teletext -----------------------------------------------------------------------

int CGraphManager::TtxAddView(HWND window) {
  // The teletext interface answers 0 for done, which the comparison turns into the 1 that callers
  // expect. The view calls use the kept slicer_control_, so without it they return 0.
  return slicer_control_ && slicer_control_->AddView(window) == 0;
}
int CGraphManager::TtxRemoveView(HWND window) {
  return slicer_control_ && slicer_control_->RemoveView(window) == 0;
}
int CGraphManager::TtxRedraw(HWND window, DWORD second) {
  return slicer_control_ && slicer_control_->Redraw(window, second) == 0;
}
int CGraphManager::TtxKeyCommand(HWND window, int key) {
  return slicer_control_ && slicer_control_->KeyCommand(window, key) == 0;
}
int CGraphManager::TtxSetPage(HWND window, int page) {
  return slicer_control_ && slicer_control_->SetPage(window, page) == 0;
}
HitResult* CGraphManager::TtxHitTest(HWND window, int x, int y) {
  return slicer_control_ ? slicer_control_->HitTest(window, x, y) : nullptr;
}
int CGraphManager::TtxSetCharset(HWND window, DWORD code) {
  return slicer_control_ && slicer_control_->SetCharsetByCode(window, code) == 0;
}
int CGraphManager::TtxSetViewFlags(HWND window, DWORD flags) {
  return slicer_control_ && slicer_control_->SetViewFlags(window, flags) == 0;
}
int CGraphManager::TtxSavePage(HWND window, const char* path) {
  return slicer_control_ && slicer_control_->SavePageBitmap(window, path) == 0;
}
DWORD CGraphManager::TtxGetViewFlags(HWND window) {
  // 0 can mean a view without flags as well as a missing teletext control.
  return slicer_control_ ? static_cast<DWORD>(slicer_control_->GetViewFlags(window)) : 0;
}

int CGraphManager::TtxGetPageSize(HWND window, int* width, int* height) {
  return slicer_control_ && slicer_control_->GetPageSize(window, width, height) == 0;
}

int CGraphManager::EnumTtxCharsets(TtxCharsetCallback callback) {
  // The character sets and the page store have interfaces of their own, queried from the slicer_
  // filter and not reached through slicer_control_.
  ComPtr<IZunSlicerCharset> charsets = Query<IZunSlicerCharset>(slicer_);
  return charsets && charsets->EnumCharsets(callback) == 0 ? 1 : 0;
}

int CGraphManager::ResetTtxPages() {
  ComPtr<IZunSlicerPages> pages = Query<IZunSlicerPages>(slicer_);
  return pages && pages->ResetPages() == 0 ? 1 : 0;
}

// ---- video decoder ------------------------------------------------------------------

int CGraphManager::GetAspectRatio(int* x, int* y) {
  ComPtr<IZunVideoInfo> info = Query<IZunVideoInfo>(video_decoder_);
  // Without a decoder `x` and `y` are not written, so callers should read them only after a 1.
  return info && info->GetAspectRatio(x, y) == 0 ? 1 : 0;
}

int CGraphManager::SetAspectCallback(AspectRatioCallback callback) {
  ComPtr<IZunVideoInfo> info = Query<IZunVideoInfo>(video_decoder_);
  return info && info->SetAspectCallback(callback) == 0 ? 1 : 0;
}

// ---- Overlay Mixer ------------------------------------------------------------------

int CGraphManager::SetOverlayAspect(int on) {
  // Both tests are needed: BuildAnalogTimeShift sets no_overlay_ for a mixer that exists but could
  // not be added to the graph.
  if (no_overlay_ || !overlay_mixer_) return 0;
  ComPtr<IPin> input;
  if (FAILED(FindPinByName(overlay_mixer_.Get(), L"Input0", input.Put()))) return 0;
  ComPtr<IMixerPinConfig> config;
  if (FAILED(input.As(&config))) return 0;
  // Letter box keeps the picture's proportions and fills the rest with bars; stretched fills the
  // whole window. The mode belongs to the input pin, which is why the pin is looked up first.
  config->SetAspectRatioMode(on ? AM_ARMODE_LETTER_BOX : AM_ARMODE_STRETCHED);
  return 1;
}

// ---- EIT ------------------------------------------------------------------------------

IZunEit* CGraphManager::GetEitInterface() {
  ComPtr<IZunEit> eit = Query<IZunEit>(eit_filter_);
  if (!eit) return nullptr;
  // The kept interface is replaced (the old one released) and lent to the EPG dialog.
  eit_control_ = std::move(eit);
  // The caller gets no reference of its own and must not release it. The pointer may become
  // invalid at the next successful call, which replaces eit_control_; a failed call leaves the
  // kept one in place.
  return eit_control_.Get();
}

void CGraphManager::FreeServiceNodesAfterHead() {
  if (service_node_head_ == nullptr) return;
  // std::exchange receives node->next before the node is deleted, so the walk never reads freed
  // memory. The head itself is kept and only cleared, which keeps service_node_head_ valid.
  for (EitServiceNode* node = service_node_head_->next; node != nullptr;) delete std::exchange(node, node->next);
  *service_node_head_ = EitServiceNode{};
}

// Turns the demultiplexer's program list into service nodes and into EIT.ini. For programs A
// (present/following, id 10), B (neither) and C (both, id 30) the head holds A and the next node
// C; PFFlag gets 0=10, 1=30 and Count=2, SCHEDULEFLAG gets 0=30 and Count=1. Without a program
// list it returns null and leaves the old nodes and the file alone.
EitServiceNode* CGraphManager::WriteEITFlags() {
  const DemuxProgramList* list = GetDemuxProgramList();
  if (list == nullptr) return nullptr;
  // The old list goes before the new one is built; every node starts zero-filled.
  FreeServiceNodesAfterHead();
  EitServiceNode* filling = service_node_head_;
  int pf_count = 0;
  int schedule_count = 0;
  const DemuxProgram* program = list->head;
  // Bounded by the count and by the chain, so whichever ends first stops the walk.
  for (int n = 0; n < list->count && program != nullptr; ++n, program = program->next) {
    const bool pf = program->eitPresentFollowing == 1;
    const bool schedule = program->eitSchedule == 1;
    if (pf) {
      CopyName(filling->pfName, program->name, sizeof(program->name));
      filling->pfServiceId = program->serviceId;
      filling->hasPf = 1;
      // The counter is used as the key before it goes up, so keys run from 0 to Count - 1.
      WriteEitEntry(kPfSection, pf_count++, program->serviceId);
    }
    if (schedule) {
      CopyName(filling->scheduleName, program->name, sizeof(program->name));
      filling->scheduleServiceId = program->serviceId;
      filling->hasSchedule = 1;
      WriteEitEntry(kScheduleSection, schedule_count++, program->serviceId);
    }
    if (pf || schedule) {
      // A fresh node is added as soon as one is filled, so the list always ends in an empty node.
      // Readers must go by the flags and the head's counts, not by the number of nodes.
      filling->next = new EitServiceNode{};
      filling = filling->next;
    }
  }
  service_node_head_->pfCount = pf_count;
  // Keys from an earlier, longer list are not erased, so Count is what limits the valid entries.
  WritePrivateProfileString(kPfSection, kCountKey, std::to_string(pf_count).c_str(), kEitIni);
  service_node_head_->scheduleCount = schedule_count;
  WritePrivateProfileString(kScheduleSection, kCountKey, std::to_string(schedule_count).c_str(), kEitIni);
  // Set back to the head because the nodes it may have pointed to were deleted above.
  service_node_current_ = service_node_head_;
  return service_node_head_;
}

// ---- the analog time-shift component ----------------------------------------------------

HRESULT CGraphManager::TimeShiftControlStart() {
  // The flag records the last request and not the component's answer, so it changes even when
  // there is no control and the call returns E_FAIL.
  analog_recording_ = 1;
  return time_shift_control_ ? time_shift_control_->StartPlaying() : E_FAIL;
}

HRESULT CGraphManager::TimeShiftControlStop() {
  analog_recording_ = 0;
  // BuildAnalogTimeShift ends with this call and accepts only S_OK, so the E_FAIL of a missing
  // control makes that build fail.
  return time_shift_control_ ? time_shift_control_->StopPlaying() : E_FAIL;
}

HRESULT CGraphManager::TimeShiftControlCall14(DWORD low, DWORD high) {
  return time_shift_control_ ? time_shift_control_->SetPlayPosition(low, high, TRUE) : E_FAIL;
}

HRESULT CGraphManager::TimeShiftControlCall13(LONGLONG* play_position) {
  // With no control the call returns E_FAIL and does not write the position; the ring length and
  // write position calls below behave alike.
  return time_shift_control_ ? time_shift_control_->GetPlayPosition(play_position) : E_FAIL;
}

HRESULT CGraphManager::TimeShiftControlCall16(LONGLONG* ring_length) {
  return time_shift_control_ ? time_shift_control_->GetRingLength(ring_length) : E_FAIL;
}

HRESULT CGraphManager::TimeShiftControlCall17(LONGLONG* write_position) {
  return time_shift_control_ ? time_shift_control_->GetWritePosition(write_position) : E_FAIL;
}

}  // namespace zun::tvcore
