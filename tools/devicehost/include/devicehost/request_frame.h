// A request frame of the device host's property socket (ks/host_wire.h) as it arrives, in
// pieces of any size: the header first, then the property and data buffers whose lengths
// the header gives. The server's loop reads into it whatever a peer has sent, so a peer
// that stops halfway holds up nobody.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ks/host_wire.h"
#include "win/types.h"

namespace zun::devicehost {

class RequestFrame {
 public:
  RequestFrame() { Clear(); }

  // Where the next bytes received go, and how many the frame still needs there.
  std::uint8_t* Next() { return bytes_.data() + filled_; }
  std::size_t Missing() const { return bytes_.size() - filled_; }
  // Counts `length` bytes (at most Missing()) written at Next(); false when they complete
  // a header that is not a request's, or longer than the host takes.
  bool Received(std::size_t length);

  // Whether part of a frame has arrived.
  bool Begun() const { return filled_ > 0; }
  // Whether the header and both buffers have arrived.
  bool Whole() const { return header_read_ && filled_ == bytes_.size(); }

  // Of a whole frame: the header and the two buffers (the data buffer to be answered in
  // place).
  const ks::RequestHeader& header() const { return header_; }
  const UCHAR* property() const { return bytes_.data() + ks::kRequestHeaderSize; }
  UCHAR* data() { return bytes_.data() + ks::kRequestHeaderSize + header_.property_length; }

  // Starts the next frame.
  void Clear();

 private:
  std::vector<UCHAR> bytes_;
  std::size_t filled_ = 0;
  bool header_read_ = false;
  ks::RequestHeader header_;
};

}  // namespace zun::devicehost
