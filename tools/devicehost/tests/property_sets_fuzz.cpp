// The driver's proc-amp, video-decoder and TV-audio sets as clients reach them: property
// requests of any item, direction and buffer sizes, framed as they arrive on the device
// host's socket and run by the host's server on the simulated card. The input's first
// bytes pick the set, the item, the direction and the buffer lengths; the rest fills the
// block that both buffers are cut from. Each request must get a whole reply of its data
// length, and the host must go on serving.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "devicehost/request_frame.h"
#include "fuzz_harness.h"
#include "ks/host_wire.h"
#include "ks/structures.h"

namespace {

// The property sets as clients name them.
constexpr GUID kProcAmpSet = zun::com::MakeGuid("{C6E13360-30AC-11D0-A18C-00A0C9118956}");
constexpr GUID kDecoderSet = zun::com::MakeGuid("{C6E13350-30AC-11D0-A18C-00A0C9118956}");
constexpr GUID kTvAudioSet = zun::com::MakeGuid("{6A2E0650-28E4-11D0-A18C-00A0C9118956}");
constexpr ULONG kBrightness = 0;
const GUID* const kSets[] = {&kProcAmpSet, &kDecoderSet, &kTvAudioSet};
const ULONG kDirections[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT,
                             KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};
// Items beyond the sets' own, so unknown items are asked for too.
constexpr std::uint8_t kItemSpan = 16;
constexpr std::size_t kHeaderBytes = 4;
// The property buffer's length in steps of 4 bytes from the bare header (24..84), the data
// buffer's in steps of 8 (0..120): around the sets' own structures of 32, 40 and 80 bytes.
constexpr ULONG kPropertyStep = 4;
constexpr ULONG kDataStep = 8;
constexpr ULONG kProbeLength = 40;  // the proc-amp item's structure

// Runs one request frame on the host and checks its reply; aborts when the reply is not a
// whole answer of the request's data length.
void Exchange(zun::devicehost::Server& server, const std::vector<std::uint8_t>& property,
              const std::vector<std::uint8_t>& data) {
  const zun::ks::wire::Bytes header =
      zun::ks::EncodeRequestHeader({static_cast<ULONG>(zun::ks::HostDevice::kCapture),
                                    static_cast<ULONG>(property.size()), static_cast<ULONG>(data.size())});
  zun::devicehost::RequestFrame frame;
  for (const auto* part : {&header, &property, &data}) {
    if (part->size() > frame.Missing()) std::abort();
    std::copy(part->begin(), part->end(), frame.Next());
    if (!frame.Received(part->size())) std::abort();
  }
  if (!frame.Whole()) std::abort();
  const zun::ks::wire::Bytes reply_bytes = server.Answer(frame);
  zun::ks::ReplyHeader reply;
  if (reply_bytes.size() != zun::ks::kReplyHeaderSize + data.size() ||
      !zun::ks::DecodeReplyHeader(std::span(reply_bytes).first(zun::ks::kReplyHeaderSize), &reply) ||
      reply.data_length != data.size()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::devicehost::testing::FuzzHarness& harness = zun::devicehost::testing::Harness();
  if (!harness.started || size < kHeaderBytes) return 0;
  const GUID& set = *kSets[data[0] % std::size(kSets)];
  const ULONG id = data[1] % kItemSpan;
  const ULONG flags = kDirections[data[2] % std::size(kDirections)];
  const ULONG property_length = sizeof(KSPROPERTY) + (data[3] & 0x0F) * kPropertyStep;
  const ULONG data_length = (data[3] >> 4) * kDataStep;

  // As the proxy sends a block: the property buffer is the block with the header written
  // over its start; the data buffer is the block itself.
  std::vector<std::uint8_t> block(std::max(property_length, data_length), 0);
  std::copy_n(data + kHeaderBytes, std::min(block.size(), size - kHeaderBytes), block.begin());
  std::vector<std::uint8_t> property(block.begin(), block.begin() + property_length);
  const KSPROPERTY header{set, id, flags};
  std::memcpy(property.data(), &header, sizeof(header));
  const std::vector<std::uint8_t> buffer(block.begin(), block.begin() + data_length);

  Exchange(harness.server, property, buffer);
  // The host goes on serving: the proc-amp brightness still reads back.
  KSPROPERTY probe{kProcAmpSet, kBrightness, KSPROPERTY_TYPE_GET};
  std::vector<std::uint8_t> probe_property(kProbeLength, 0);
  std::memcpy(probe_property.data(), &probe, sizeof(probe));
  Exchange(harness.server, probe_property, std::vector<std::uint8_t>(kProbeLength, 0));
  return 0;
}
