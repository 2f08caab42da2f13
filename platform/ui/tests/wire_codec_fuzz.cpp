// Whatever arrives on a window socket, read in process (no server): the decoder must refuse
// or accept, never misread. A request it accepts is within the rules (a payload only for
// WM_COPYDATA, at most kMaxPayload bytes) and encodes back to the very header it was read
// from; the same holds for an answer. The socket path is fuzz_ui_wire's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/messages.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zun::ui::wire;
  const std::span<const uint8_t> bytes(data, size);
  if (const auto request = DecodeRequest(bytes)) {
    if (size < kRequestSize || request->window == 0) std::abort();
    if (request->payload_size > kMaxPayload) std::abort();
    if ((request->payload_size != 0 || request->data_tag != 0) && request->message != WM_COPYDATA) std::abort();
    if (request->message == WM_COPYDATA && request->kind != Kind::Send) std::abort();
    const auto encoded = EncodeRequest(*request);
    if (!std::equal(encoded.begin(), encoded.end(), bytes.begin())) std::abort();
  }
  if (const auto reply = DecodeReply(bytes)) {
    if (size < kReplySize || static_cast<std::uint32_t>(reply->status) > static_cast<std::uint32_t>(Status::Refused))
      std::abort();
    const auto encoded = EncodeReply(*reply);
    if (!std::equal(encoded.begin(), encoded.end(), bytes.begin())) std::abort();
  }
  return 0;
}
