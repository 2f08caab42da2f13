// The device host's frames byte by byte, and the property channel reading a host's
// replies that are not whole.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ks/capture_device.h"
#include "ks/device_host.h"
#include "ks/host_wire.h"
#include "win/unix_socket.h"
#include "zun/testing/test_paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zun::ks::FrameHeader;

// The expected bytes are spelled out instead of being computed, so a change to both the encoder
// and the decoder would still be noticed. In the reply row the status 0xC000009D appears as 9D 00
// 00 C0 and the length 0x148 as 48 01 00 00.
TEST(HostWireTest, EveryFrameIsLittleEndianByteForByte) {
  const struct {
    const char* frame;
    Bytes encoded;
    Bytes expected;
  } cases[] = {
      {"request",
       zun::ks::EncodeRequestHeader({2, 0x28, 0x01020304}),
       {'Z', 'K', 'S', 'P', 2, 0, 0, 0, 0x28, 0, 0, 0, 4, 3, 2, 1}},
      {"reply",
       zun::ks::EncodeReplyHeader({static_cast<LONG>(0xC000009Du), 7, 0x148}),
       {'Z', 'K', 'S', 'R', 0x9D, 0, 0, 0xC0, 7, 0, 0, 0, 0x48, 1, 0, 0}},
      {"capture request",
       zun::ks::EncodeCaptureRequest({zun::ks::kCaptureRequestStream, 1, 0x90}),
       {'Z', 'K', 'S', 'C', 1, 0, 0, 0, 1, 0, 0, 0, 0x90, 0, 0, 0}},
      {"capture reply", zun::ks::EncodeCaptureReply(-2), {'Z', 'K', 'S', 'D', 0xFE, 0xFF, 0xFF, 0xFF}},
      {"length", zun::ks::EncodeLength(0x0A0B0C0D), {0x0D, 0x0C, 0x0B, 0x0A}},
  };
  // All rows share this check, so the frame's name is printed to tell which one differs.
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.frame;

  // The values are chosen to make each field's place visible: data_used fills bytes 0 to 3,
  // options 4 to 7, and the first 64-bit field, presentation_time, starts at byte 16.
  FrameHeader frame;
  frame.data_used = 0x11223344;
  // 0x110 is TIMEVALID (0x10) together with DURATIONVALID (0x100), and it is written as 10 01 00
  // 00.
  frame.options = 0x110;
  frame.frame_flags = 2;
  frame.reserved = 0;
  frame.presentation_time = 0x0102030405060708;
  frame.duration = 333667;
  frame.picture_number = -1;
  frame.drop_count = 0x7F00000000000001;
  const Bytes expected = {0x44, 0x33, 0x22, 0x11, 0x10, 0x01, 0,    0,    2,    0,    0,    0, 0, 0, 0, 0,
                          8,    7,    6,    5,    4,    3,    2,    1,    0x63, 0x17, 0x05, 0, 0, 0, 0, 0,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1,    0,    0,    0, 0, 0, 0, 0x7F};
  EXPECT_EQ(zun::ks::EncodeFrameHeader(frame), expected);
}

// The values picked are those a careless decoder would lose: negative numbers, a zero length and a
// number wider than 32 bits.
TEST(HostWireTest, DecodersReadBackWhatTheEncodersWrote) {
  zun::ks::RequestHeader request;
  ASSERT_TRUE(zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, 24, 328}), &request));
  EXPECT_EQ(request.device, 1u);
  EXPECT_EQ(request.property_length, 24u);
  EXPECT_EQ(request.data_length, 328u);

  zun::ks::ReplyHeader reply;
  ASSERT_TRUE(zun::ks::DecodeReplyHeader(zun::ks::EncodeReplyHeader({-5, 40, 40}), &reply));
  EXPECT_EQ(reply.status, -5);
  EXPECT_EQ(reply.bytes, 40u);
  EXPECT_EQ(reply.data_length, 40u);

  zun::ks::CaptureRequest capture;
  // A format length of zero is valid, as for requests that send nothing after their header.
  ASSERT_TRUE(zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureRequest({3, 2, 0}), &capture));
  EXPECT_EQ(capture.kind, 3u);
  EXPECT_EQ(capture.argument, 2u);
  EXPECT_EQ(capture.format_length, 0u);

  NTSTATUS status = 0;
  ASSERT_TRUE(zun::ks::DecodeCaptureReply(zun::ks::EncodeCaptureReply(-1073741811), &status));
  EXPECT_EQ(status, -1073741811);

  FrameHeader frame;
  frame.data_used = 153600;
  // A negative time must come back negative, so the field is read as signed.
  frame.presentation_time = -7;
  frame.picture_number = 1LL << 40;
  frame.drop_count = 3;
  FrameHeader read;
  ASSERT_TRUE(zun::ks::DecodeFrameHeader(zun::ks::EncodeFrameHeader(frame), &read));
  EXPECT_EQ(read.data_used, frame.data_used);
  EXPECT_EQ(read.presentation_time, -7);
  EXPECT_EQ(read.picture_number, 1LL << 40);
  EXPECT_EQ(read.drop_count, 3);
}

// Bytes that are not a frame: cut short, a byte too many, another frame's magic, lengths
// beyond the bounds.
TEST(HostWireTest, DecodersRefuseWhatIsNotAFrame) {
  // Removes one byte from a copy; an otherwise good frame is then refused for its size alone.
  auto cut = [](Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  auto longer = [](Bytes bytes) {
    bytes.push_back(0);
    return bytes;
  };
  const Bytes request = zun::ks::EncodeRequestHeader({1, 24, 24});
  // Both headers are 16 bytes long, so the rows that swap them test the magic and not the size.
  const Bytes reply = zun::ks::EncodeReplyHeader({0, 0, 24});
  zun::ks::RequestHeader request_header;
  zun::ks::ReplyHeader reply_header;
  zun::ks::CaptureRequest capture_request;
  FrameHeader frame;
  NTSTATUS status = 0;
  ULONG length = 0;
  const struct {
    const char* what;
    // Each row's call is wrapped in a function so that one loop can run them all and name the row
    // that was accepted. The functions write into the variables declared above.
    std::function<bool()> decode;
  } refused[] = {
      {"short request", [&] { return zun::ks::DecodeRequestHeader(cut(request), &request_header); }},
      {"long request", [&] { return zun::ks::DecodeRequestHeader(longer(request), &request_header); }},
      {"reply as request", [&] { return zun::ks::DecodeRequestHeader(reply, &request_header); }},
      {"request as reply", [&] { return zun::ks::DecodeReplyHeader(request, &reply_header); }},
      {"property beyond the bound",
       [&] {
         return zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, zun::ks::kMaxBufferLength + 1, 0}),
                                             &request_header);
       }},
      {"data beyond the bound",
       [&] {
         return zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, 24, zun::ks::kMaxBufferLength + 1}),
                                             &request_header);
       }},
      {"reply data beyond the bound",
       [&] {
         return zun::ks::DecodeReplyHeader(zun::ks::EncodeReplyHeader({0, 0, zun::ks::kMaxBufferLength + 1}),
                                           &reply_header);
       }},
      {"format beyond the bound",
       [&] {
         return zun::ks::DecodeCaptureRequest(
             zun::ks::EncodeCaptureRequest({1, 0, zun::ks::kMaxCaptureFormatLength + 1}), &capture_request);
       }},
      {"analog input data beyond the bound",
       [&] {
         // The kind decides what the argument means: here it is the data length and is held to the
         // analog input bound, with an acceptable format length of 64 beside it.
         return zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureRequest({zun::ks::kCaptureRequestAnalogInput,
                                                                             zun::ks::kMaxAnalogInputLength + 1, 64}),
                                              &capture_request);
       }},
      {"capture reply as capture request",
       [&] { return zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureReply(0), &capture_request); }},
      {"short capture reply",
       [&] { return zun::ks::DecodeCaptureReply(cut(zun::ks::EncodeCaptureReply(0)), &status); }},
      {"property reply as capture reply",
       [&] { return zun::ks::DecodeCaptureReply(Bytes(reply.begin(), reply.begin() + 8), &status); }},
      {"frame beyond the bound",
       [&] {
         // Only the length is set, and no picture bytes exist: the header alone must be enough to
         // refuse the frame, before a reader makes room for it.
         FrameHeader huge;
         huge.data_used = zun::ks::kMaxCaptureFrameLength + 1;
         return zun::ks::DecodeFrameHeader(zun::ks::EncodeFrameHeader(huge), &frame);
       }},
      {"short frame header", [&] { return zun::ks::DecodeFrameHeader(cut(zun::ks::EncodeFrameHeader({})), &frame); }},
      {"too many ranges",
       [&] { return zun::ks::DecodeRangeCount(zun::ks::EncodeLength(zun::ks::kMaxCaptureRanges + 1), &length); }},
      {"range shorter than its header",
       [&] { return zun::ks::DecodeRangeLength(zun::ks::EncodeLength(63), 64, &length); }},
      {"range beyond the bound",
       [&] {
         // The 64 is the smallest length the caller accepts; the upper bound is the same one that
         // limits a format.
         return zun::ks::DecodeRangeLength(zun::ks::EncodeLength(zun::ks::kMaxCaptureFormatLength + 1), 64, &length);
       }},
  };
  for (const auto& c : refused) EXPECT_FALSE(c.decode()) << c.what;
  // These two calls prove that the refusals above come from crossing the limits, not from decoders
  // that refuse everything.
  EXPECT_TRUE(zun::ks::DecodeRangeCount(zun::ks::EncodeLength(zun::ks::kMaxCaptureRanges), &length));
  EXPECT_TRUE(zun::ks::DecodeRangeLength(zun::ks::EncodeLength(64), 64, &length));
}

// A host on a socket of the test's scratch folder that reads one request and answers it
// with the bytes it was given, then hangs up.
class FakeHost {
 public:
  // The socket is listening before the thread starts and before the constructor returns, so a
  // client may connect at once; its connection waits in the queue until accept takes it.
  explicit FakeHost(Bytes answer) : path_(zun::testing::ScratchDir() / "fake-host.sock"), answer_(std::move(answer)) {
    std::string error;
    listener_ = zun::win::ListenOwnerOnly(path_, 1, &error);
    EXPECT_GE(listener_, 0) << error;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHost() {
    // The join comes first because Serve uses the listener and the answer. Serve waits in accept,
    // so a test must connect at least once or this destructor doesn't return.
    thread_.join();
    ::close(listener_);
    std::filesystem::remove(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void Serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::array<std::uint8_t, zun::ks::kRequestHeaderSize> raw{};
    zun::ks::RequestHeader request;
    if (zun::win::ReceiveAll(fd, raw.data(), raw.size()) && zun::ks::DecodeRequestHeader(raw, &request)) {
      // The property and data are read before the answer goes out, so no request bytes are left
      // unread when the connection is closed. Their content doesn't matter here.
      Bytes buffers(request.property_length + request.data_length);
      zun::win::ReceiveAll(fd, buffers.data(), buffers.size());
      zun::win::SendAll(fd, answer_.data(), answer_.size());
    }
    ::close(fd);
  }

  std::filesystem::path path_;
  Bytes answer_;
  int listener_ = -1;
  std::thread thread_;
};

// The caller's data buffer takes an answer only when the whole reply for its request came.
TEST(DeviceHostChannelTest, AReplyThatIsNotWholeLeavesTheDataAsItWas) {
  constexpr ULONG kLength = 64;
  // The reply bytes are 0xEE and the caller's buffer is filled with 0x11, so a stray reply byte in
  // the buffer would stand out.
  const Bytes answer_data(kLength, 0xEE);
  const struct {
    const char* what;
    Bytes reply;
  } cases[] = {
      {"stops halfway through the data",
       [&] {
         // The header promises 64 bytes but only 32 follow before the host hangs up.
         Bytes reply = zun::ks::EncodeReplyHeader({0, kLength, kLength});
         reply.insert(reply.end(), answer_data.begin(), answer_data.begin() + kLength / 2);
         return reply;
       }()},
      {"stops halfway through the header", Bytes(zun::ks::kReplyHeaderSize / 2, 'Z')},
      {"answers another length",
       [&] {
         // This reply is complete in itself, header and 32 bytes, but the request was for 64, so
         // the lengths don't match.
         Bytes reply = zun::ks::EncodeReplyHeader({0, kLength / 2, kLength / 2});
         reply.insert(reply.end(), answer_data.begin(), answer_data.begin() + kLength / 2);
         return reply;
       }()},
  };
  for (const auto& c : cases) {
    // A host serves one connection, so every case gets its own. One is enough, because the channel
    // doesn't send a request again after it went out whole. The channel, declared later, is
    // destroyed first and closes its end.
    FakeHost host(c.reply);
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture, host.path());
    // 24 bytes is the size of a KSPROPERTY, the least the channel accepts; less would be refused
    // without contacting the host.
    Bytes property(24, 0);
    Bytes data(kLength, 0x11);
    const zun::ks::PropertyReply reply =
        channel.Property(property.data(), static_cast<ULONG>(property.size()), data.data(), kLength);
    EXPECT_EQ(reply.status, zun::ks::STATUS_DEVICE_NOT_CONNECTED) << c.what;
    EXPECT_EQ(reply.bytes, 0u) << c.what;
    EXPECT_EQ(data, Bytes(kLength, 0x11)) << c.what;
  }
}

// The counterpart of the test above: when the length matches and all 40 bytes arrive, status and
// byte count come from the reply header and the zeroed buffer turns to 0x5A.
TEST(DeviceHostChannelTest, AWholeReplyFillsTheData) {
  constexpr ULONG kLength = 40;
  Bytes answer = zun::ks::EncodeReplyHeader({0, kLength, kLength});
  answer.insert(answer.end(), kLength, 0x5A);
  FakeHost host(answer);
  zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kTransportStream, host.path());
  Bytes property(24, 0);
  Bytes data(kLength, 0);
  const zun::ks::PropertyReply reply =
      channel.Property(property.data(), static_cast<ULONG>(property.size()), data.data(), kLength);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.bytes, kLength);
  EXPECT_EQ(data, Bytes(kLength, 0x5A));
}

// A host that takes no connection (its queue is full) or takes one and answers nothing is
// given up at the host's answer time, for property requests and capture requests alike,
// and the debug output says that the device host does not answer.
TEST(DeviceHostChannelTest, AHostThatDoesNotAnswerIsGivenUpInTime) {
  using std::chrono::steady_clock;
  // The debug output goes to a file of its own, which the end of the test reads back to count the
  // messages.
  const std::filesystem::path log = zun::testing::ScratchDir() / "host-debug.log";
  ::setenv("ZUN_DEBUG_LOG", log.c_str(), 1);
  const std::filesystem::path stuck = zun::testing::ScratchDir() / "stuck-host.sock";
  const std::filesystem::path silent = zun::testing::ScratchDir() / "silent-host.sock";
  // Neither host ever calls accept: the first connections wait in their queues.
  const int stuck_listener = zun::win::ListenOwnerOnly(stuck, 0, nullptr);
  // Room for eight waiting connections lets both clients of this host connect, so what they wait
  // for is the answer and not the connection.
  const int silent_listener = zun::win::ListenOwnerOnly(silent, 8, nullptr);
  ASSERT_GE(stuck_listener, 0);
  ASSERT_GE(silent_listener, 0);
  std::vector<int> queued;
  // Connects until an attempt fails within 100 ms, which means the queue is full. The descriptors
  // are kept open, since the test needs the queue to stay full while the requests run.
  for (int fd; (fd = zun::win::ConnectSocket(stuck, steady_clock::now() + std::chrono::milliseconds(100))) >= 0;) {
    queued.push_back(fd);
  }

  // Every call uses a new channel, so no request profits from a connection made earlier.
  const auto property = [](const std::filesystem::path& socket) {
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture, socket);
    Bytes request(24, 0);
    Bytes data(40, 0);
    return channel.Property(request.data(), static_cast<ULONG>(request.size()), data.data(), 40).status;
  };
  struct Outcome {
    NTSTATUS status = 0;
    steady_clock::duration took{};
  };
  // Each thread writes only its own element, and the elements are read after the joins, so no lock
  // is needed.
  Outcome outcomes[3];
  // The three requests run side by side from one starting point, so the test lasts about one
  // answer time instead of three.
  const auto start = steady_clock::now();
  std::thread threads[] = {
      std::thread([&] {
        outcomes[0].status = property(stuck);
        outcomes[0].took = steady_clock::now() - start;
      }),
      std::thread([&] {
        outcomes[1].status = property(silent);
        outcomes[1].took = steady_clock::now() - start;
      }),
      std::thread([&] {
        // Capture requests take another path than property requests, through a connection of their
        // own, and are held to the same time limit.
        zun::ks::DeviceHostCaptureDevice capture(silent);
        outcomes[2].status = capture.SelectInput(0);
        outcomes[2].took = steady_clock::now() - start;
      }),
  };
  for (std::thread& thread : threads) thread.join();
  const char* what[] = {"a host that takes no connection", "a host that answers nothing",
                        "a capture request to a host that answers nothing"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outcomes[i].status, zun::ks::STATUS_DEVICE_NOT_CONNECTED) << what[i];
    // The lower limit shows that the request really waited and didn't fail at once, with 100 ms of
    // slack for timing; the upper one leaves three seconds for a busy machine.
    EXPECT_GE(outcomes[i].took, zun::ks::kHostAnswerTime - std::chrono::milliseconds(100)) << what[i];
    EXPECT_LT(outcomes[i].took, zun::ks::kHostAnswerTime + std::chrono::seconds(3)) << what[i];
  }
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  // Each search starts one character after the last match, so the same message isn't counted
  // twice.
  for (std::size_t at = said.find("the device host does not answer"); at != std::string::npos;
       at = said.find("the device host does not answer", at + 1)) {
    ++lines;
  }
  // One message is expected per request given up. The failed attempt that ended the queue filling
  // must not add a fourth.
  EXPECT_EQ(lines, 3u) << said;
  for (const int fd : queued) ::close(fd);
  ::close(stuck_listener);
  ::close(silent_listener);
}

}  // namespace
