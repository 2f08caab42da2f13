/*
 * Runs a quick scan or an all-channel scan on a background thread, tuning through the port,
 * reading the demultiplexer's program list and reporting through the events. Two flags are shared
 * between the threads: running_ is the leave to go on, cleared by Stop or at the end of a scan,
 * and done_ says that the scan has finished with the page and the groups. A new scan is refused
 * until done_ is set.
 */
#include "channelsettings/scan_worker.h"

#include <chrono>

#include "channelsettings/records.h"
#include "channelsettings/scan_plan.h"
#include "chanvault/chanvault.h"

namespace zun::channels {
namespace {

// The pause between two channels or frequencies.
constexpr auto kChannelPause = std::chrono::milliseconds(10);
// The program record size of the channels the all-channel scan makes.
constexpr int32_t kScannedProgramSize = 158;

}  // namespace

ScanWorker::~ScanWorker() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

bool ScanWorker::Begin() {
  if (!done_.load()) return false;
  // A finished scan leaves its thread joinable, and assigning a new thread over a joinable one
  // would terminate the program.
  if (thread_.joinable()) thread_.join();
  done_.store(false);
  running_.store(true);
  return true;
}

bool ScanWorker::StartQuickScan(FreqPage* page, GroupIndex* groups, bool increment) {
  if (!Begin()) return false;
  thread_ = std::thread([this, page, groups, increment] { QuickScan(page, groups, increment); });
  return true;
}

bool ScanWorker::StartAllChannelScan(FreqPage* page, GroupIndex* groups, bool increment, int step_khz) {
  if (!Begin()) return false;
  thread_ =
      std::thread([this, page, groups, increment, step_khz] { AllChannelScan(page, groups, increment, step_khz); });
  return true;
}

void ScanWorker::Stop() {
  // The flag first: a worker between its check and the next tune or wait sees it, and a
  // tune or wait already under way is ended by the stop.
  running_.store(false);
  if (!done_.load()) port_.StopTuningThread();
}

void ScanWorker::Join() {
  // Joins just a finished scan, so a call made while one runs returns at once.
  if (done_.load() && thread_.joinable()) thread_.join();
}

template <typename Take>
int ScanWorker::Collect(FreqChannel& channel, Take take) {
  channel.servicesFound = 0;
  port_.ResetDemux();
  // A stop that came before the reset cleared the wait's cancel is seen here.
  if (!running_.load()) return 0;
  if (port_.WaitForProgramList() == 0) return 0;
  const DemuxProgramList* list = port_.GetDemuxProgramList();
  if (list == nullptr || list->count == 0) return 0;
  // A mark of 0 or 1, not the number of services; both scans read it to tell whether the channel
  // was found.
  channel.servicesFound = 1;
  take(list);
  return 1;
}

void ScanWorker::QuickScan(FreqPage* page, GroupIndex* groups, bool increment) {
  int row = 0;
  for (FreqChannel* channel = page != nullptr ? page->firstChannel : nullptr; channel != nullptr && running_.load();
       channel = channel->next, ++row) {
    events_.ChannelStarted(row);
    const int locked = port_.TuneAndMeasure(*channel);
    if (!running_.load()) break;
    if (locked == 1) {
      Collect(*channel, [&](const DemuxProgramList* list) {
        if (increment) {
          MergeProgramRecords(list, channel, page, groups, 0);
        } else {
          BuildProgramRecords(list, channel);
        }
      });
    } else {
      channel->servicesFound = 0;
    }
    if (!running_.load()) break;
    events_.ChannelScanned(row, channel->servicesFound != 0);
    std::this_thread::sleep_for(kChannelPause);
  }
  running_.store(false);
  events_.Finished();
  // Set last: from here another scan may begin and the page may be used elsewhere.
  done_.store(true);
}

void ScanWorker::AllChannelScan(FreqPage* page, GroupIndex* groups, bool increment, int step_khz) {
  events_.ScanBegun();
  FreqChannel* record = NewChannel();
  FreqChannel* first_kept = nullptr;
  FreqChannel* last_kept = nullptr;
  int frequency = page->scanStartKHz;
  int id = 1;
  int step = 0;
  bool found = false;
  while (record != nullptr) {
    ++step;
    // found still holds the result of the previous try, so the step after a hit can differ from
    // the step after a miss.
    frequency = NextScanFrequency(frequency, step_khz, found);
    events_.FrequencyTried(step, frequency);
    record->frequencyKHz = frequency;
    record->id = id;
    record->programSize = kScannedProgramSize;
    if (!running_.load()) break;
    const int locked = port_.TuneAndMeasure(*record);
    if (!running_.load()) break;
    found = false;
    if (locked == 1) {
      Collect(*record,
              [&](const DemuxProgramList* list) { CollectAllChannelServices(list, record, page, groups, increment); });
      found = record->servicesFound == 1;
      if (found) {
        if (first_kept == nullptr) first_kept = record;
        if (last_kept != nullptr) last_kept->next = record;
        last_kept = record;
        FreqChannel* next = NewChannel();
        // The kept record now belongs to the chain, so a fresh one is filled next; a null from
        // NewChannel ends the loop.
        record = next;
        ++id;
      }
    }
    if (!running_.load()) break;
    std::this_thread::sleep_for(kChannelPause);
    // Checked after the try, so the first frequency beyond the end is still tuned: with an end of
    // 523000, a try at 526000 runs and then ends the loop.
    if (frequency > page->scanEndKHz) break;
  }
  // The record being filled was kept only when it found services.
  if (record != nullptr && record != last_kept) {
    FreeChannelPrograms(record);
    FreeChannel(record);
  }
  events_.ScanEnded();
  // A stopped scan comes here as well, so the channels kept before the stop are handed over too.
  CommitChannels(page, first_kept, last_kept, increment);
  running_.store(false);
  events_.Finished();
  done_.store(true);
}

}  // namespace zun::channels
