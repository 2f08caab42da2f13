// The byte layout of messages between processes, and the requests a receiver refuses.
#include <gtest/gtest.h>

#include "ui/messages.h"
#include "wire.h"

namespace {

using namespace zun::ui::wire;

TEST(Wire, RequestsAndRepliesSurviveTheirEncoding) {
  // Each field after the kind holds a different value, so two swapped fields would show, and
  // lparam is negative to check its sign. The message has to be WM_COPYDATA, since a data tag or
  // payload size on another message is refused. The 40 is only announced: no payload bytes follow
  // the header here.
  const Request request{Kind::Send, 3, WM_COPYDATA, 0x1122334455667788u, -5, 0x51, 40};
  const auto bytes = EncodeRequest(request);
  EXPECT_EQ(bytes[0], 'Z');
  const auto back = DecodeRequest(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->kind, Kind::Send);
  EXPECT_EQ(back->window, 3u);
  EXPECT_EQ(back->message, WM_COPYDATA);
  EXPECT_EQ(back->wparam, 0x1122334455667788u);
  EXPECT_EQ(back->lparam, -5);
  EXPECT_EQ(back->data_tag, 0x51u);
  EXPECT_EQ(back->payload_size, 40u);

  const auto reply = DecodeReply(EncodeReply({Status::NoWindow, -42}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, Status::NoWindow);
  EXPECT_EQ(reply->result, -42);
}

TEST(Wire, RefusesMalformedRequests) {
  struct Case {
    const char* name;
    Request request;
    int corrupt_byte;  // -1: none
  };
  // The first four rows break a rule through their field values; the last two hold an acceptable
  // request, so their refusal must come from the corrupted byte. kMaxPayload + 1 is the smallest
  // size over the limit.
  const Case cases[] = {
      {"posted copy data", {Kind::Post, 1, WM_COPYDATA, 0, 0, 0, 4}, -1},
      {"payload without copy data", {Kind::Send, 1, WM_USER, 0, 0, 0, 4}, -1},
      {"oversized payload", {Kind::Send, 1, WM_COPYDATA, 0, 0, 0, kMaxPayload + 1}, -1},
      {"window zero", {Kind::Send, 0, WM_USER, 0, 0, 0, 0}, -1},
      {"bad magic", {Kind::Send, 1, WM_USER, 0, 0, 0, 0}, 0},
      {"bad kind", {Kind::Send, 1, WM_USER, 0, 0, 0, 0}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = EncodeRequest(c.request);
    // Flipping one bit guarantees a changed byte: 'Z' (0x5A) at index 0 becomes 0x1A.
    if (c.corrupt_byte >= 0) bytes[static_cast<std::size_t>(c.corrupt_byte)] ^= 0x40;
    EXPECT_FALSE(DecodeRequest(bytes).has_value());
  }
  const auto good = EncodeRequest({Kind::Post, 1, WM_USER, 0, 0, 0, 0});
  EXPECT_FALSE(DecodeRequest(std::span(good.data(), good.size() - 1)).has_value());
}

}  // namespace
