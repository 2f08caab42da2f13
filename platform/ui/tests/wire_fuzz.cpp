// Whatever arrives on a window socket: the decoder must refuse or accept, never misread.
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
    if (request->payload_size > kMaxPayload) std::abort();
    if (request->payload_size != 0 && request->message != WM_COPYDATA) std::abort();
    const auto again = DecodeRequest(EncodeRequest(*request));
    if (!again || again->wparam != request->wparam || again->lparam != request->lparam) std::abort();
  }
  if (const auto reply = DecodeReply(bytes)) {
    if (DecodeReply(EncodeReply(*reply))->result != reply->result) std::abort();
  }
  return 0;
}
