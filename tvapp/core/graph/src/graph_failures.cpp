// The words of a graph build's failure boxes: what failed, named by the part of the picture
// and sound chain it concerns, what the user can do, and the step's GraphErrorCode.
#include <cctype>
#include <string>

#include "graph_internal.h"
#include "media/file_writer.h"
#include "media/guids.h"
#include "media/outside_components.h"
#include "media/smart_tee.h"
#include "mux/izunmux.h"
#include "qeladec/audio_decoder_filter.h"
#include "renderer/renderer_interfaces.h"
#include "timeshift/izuntimeshift.h"
#include "tvcore/graph_manager.h"

namespace zun::tvcore {

namespace {

// The parts the suite makes by class; the card's and the sound card's devices and the file
// reader are found instead, and named by the member that holds them.
struct ClassWords {
  // Kept as a pointer to the class constant, so the constant must outlive the table; PartOf
  // compares the values behind the pointers.
  const CLSID* clsid;
  const char* name;
  GraphRemedy remedy;
};

// PartOf walks this table and takes the first match. Each name begins with a small "the" so that
// it fits inside a sentence; PinFailure, which puts it first, raises the letter. A class that is
// not listed still gets words, but only general ones.
const ClassWords kClasses[] = {
    {&CLSID_FilterGraph, "the media graph", GraphRemedy::kReinstall},
    {&CLSID_CaptureGraphBuilder2, "the capture graph builder", GraphRemedy::kReinstall},
    {&CLSID_ZunDemux, "the transport-stream demultiplexer (qeldemux)", GraphRemedy::kReinstall},
    {&CLSID_ZunTimeShift, "the time-shift buffer (ZunTimeShift)", GraphRemedy::kReinstall},
    {&CLSID_ZunMux, "the program-stream multiplexer (qelmux)", GraphRemedy::kReinstall},
    {&CLSID_FileWriter, "the recording's file writer", GraphRemedy::kReinstall},
    {&CLSID_QuillorexMpegAudioDecoder, "the MPEG audio decoder (qeladec)", GraphRemedy::kReinstall},
    {&CLSID_MpegVideoDecoder, "the MPEG video decoder (qelvdec)", GraphRemedy::kReinstall},
    {&CLSID_OverlayMixer, "the Overlay Mixer", GraphRemedy::kReinstall},
    {&CLSID_ZunSlicer, "the teletext decoder (qelSlice)", GraphRemedy::kReinstall},
    {&CLSID_ZunEit, "the program guide collector (qeleit)", GraphRemedy::kReinstall},
    {&CLSID_MPEG2Splitter, "the MPEG-2 splitter", GraphRemedy::kReinstall},
    {&CLSID_ZunVideoRenderer, "the video renderer (Renderer)", GraphRemedy::kReinstall},
    {&CLSID_SmartTee, "the Smart Tee", GraphRemedy::kReinstall},
    {&CLSID_OutsideVideoEncoder, "the MPEG video encoder", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideAudioEncoder, "the MPEG audio encoder", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideMp3Encoder, "the MP3 encoder", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideMultiplexer, "the recording multiplexer", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideFileWriter, "the recording file writer", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideDemultiplexer, "the time-shift demultiplexer", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideTimeShift, "the time-shift component", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideVideoDecoder, "the time-shift video decoder", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsideAudioDecoder, "the time-shift audio decoder", GraphRemedy::kRecordingComponents},
    {&CLSID_OutsidePreviewTransform, "the preview converter", GraphRemedy::kRecordingComponents},
};

const char* RemedyText(GraphRemedy remedy) {
  // kReinstall leaves the switch for the final return, which also catches a value outside the
  // enumeration, so there is always an advice line.
  switch (remedy) {
    case GraphRemedy::kCheckCard:
      return "Please check that the TV card is in place and its driver is running, then start the TV program again.";
    case GraphRemedy::kSoundCard:
      return "Please connect a sound card, or choose another one on the setup's Recording page.";
    case GraphRemedy::kRecordingComponents:
      return "Please install the analog recording components again.";
    case GraphRemedy::kReinstall:
      break;
  }
  return "Please install the TV program again.";
}

std::string Capitalised(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the step through
  // unsigned char.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  // Each character is simply cut to char, which is right for plain ASCII pin names such as "Video
  // In" but not for other text. Null gives an empty string.
  for (; text != nullptr && *text != L'\0'; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

}  // namespace

// Puts together three lines: what failed, what to do, and the code, for example "Cannot start the
// Smart Tee.", "Please install the TV program again." and the bracketed error code.
std::string GraphFailureText(const GraphFailure& failure, GraphStage stage, std::uint32_t item) {
  return failure.what + "\n" + RemedyText(failure.remedy) + "\n(Error code " + GraphErrorCode(stage, item) + ")";
}

CGraphManager::PartWords CGraphManager::PartOf(REFCLSID clsid) {
  for (const ClassWords& known : kClasses) {
    if (*known.clsid == clsid) return {known.name, known.remedy};
  }
  // Also the answer for GUID_NULL, which the filter overload passes when it has nothing better.
  return {"a part of the picture and sound chain", GraphRemedy::kReinstall};
}

// Goes from the surest knowledge to the weakest: the members holding found devices, then the
// record kept by NoteCreated, then the filter's own class identifier. Filters are compared by
// address, so a caller must pass the same IBaseFilter pointer that was stored.
CGraphManager::PartWords CGraphManager::PartOf(IBaseFilter* filter) const {
  if (filter != nullptr) {
    if (filter == ts_capture_.Get()) return {"the card's transport-stream capture device", GraphRemedy::kCheckCard};
    if (filter == analog_capture_.Get()) return {"the card's analog capture device", GraphRemedy::kCheckCard};
    if (filter == audio_capture_.Get()) return {"the sound card's recording input", GraphRemedy::kSoundCard};
    if (filter == file_source_.Get()) return {"the file reader", GraphRemedy::kReinstall};
    if (filter == splitter_.Get()) return PartOf(CLSID_MPEG2Splitter);
    if (const auto made = created_.find(filter); made != created_.end()) return PartOf(made->second);
    // A filter reached through a pin of an object made of several: its own class.
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(filter->GetClassID(&clsid))) return PartOf(clsid);
  }
  return PartOf(GUID_NULL);
}

CGraphManager::PartWords CGraphManager::PartOfPin(IPin* pin) const {
  // QueryPinInfo hands out a counted reference to the pin's filter. It has to be released below,
  // and only after PartOf has used the filter; otherwise each failure box would keep a filter
  // alive.
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return PartOf(nullptr);
  const PartWords words = PartOf(info.pFilter);
  if (info.pFilter != nullptr) info.pFilter->Release();
  return words;
}

void CGraphManager::NoteCreated(IBaseFilter* filter, REFCLSID clsid) {
  // The record is looked up by the filters of the graph being built; older entries only
  // name filters that are gone, and are dropped from time to time.
  constexpr std::size_t kMostNoted = 64;
  // The whole record goes at once, current filters included. Those are then named through
  // GetClassID, so the words may become less exact but are not lost.
  if (created_.size() >= kMostNoted) created_.clear();
  // Assignment overwrites an older entry, so a new filter that lands on a freed one's address gets
  // its own class. The record holds no reference to the filter.
  created_[filter] = clsid;
}

GraphFailure CGraphManager::CreateFailure(REFCLSID clsid) {
  const PartWords part = PartOf(clsid);
  return {"Cannot start " + part.name + ".", part.remedy};
}

GraphFailure CGraphManager::AddFailure(IBaseFilter* filter) const {
  const PartWords part = PartOf(filter);
  return {"Cannot add " + part.name + " to the picture and sound chain.", part.remedy};
}

GraphFailure CGraphManager::PinFailure(IBaseFilter* filter, const wchar_t* pin) const {
  const PartWords part = PartOf(filter);
  // Pins looked up by name are quoted, as in "The MPEG video encoder lacks its "Video In"
  // connection."; pins looked up by position pass null and get the general wording.
  const std::string connection = pin != nullptr ? "its \"" + Narrow(pin) + "\" connection" : "a connection it needs";
  return {Capitalised(part.name) + " lacks " + connection + ".", part.remedy};
}

GraphFailure CGraphManager::ConnectFailure(IPin* output, IPin* input) const {
  const PartWords to = PartOfPin(input);
  // A null output means there is nothing to connect from, so only the receiving part can be named
  // and its remedy is used.
  if (output == nullptr) return {"Nothing reaches " + to.name + ": the part before it is missing.", to.remedy};
  const PartWords from = PartOfPin(output);
  // The giving side's remedy wins unless it is the general reinstall. From the capture card to the
  // video encoder it is kCheckCard; from the Smart Tee to that encoder it is the encoder's
  // kRecordingComponents.
  return {"Cannot connect " + from.name + " to " + to.name + ".",
          from.remedy != GraphRemedy::kReinstall ? from.remedy : to.remedy};
}

GraphFailure CGraphManager::RenderFailure(IPin* pin) const {
  const PartWords part = PartOfPin(pin);
  // Rendering has no fixed partner to blame, so the part that owns the output pin gives both the
  // name and the remedy.
  return {"Cannot find a way to show or play what " + part.name + " gives.", part.remedy};
}

}  // namespace zun::tvcore
