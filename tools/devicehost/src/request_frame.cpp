/*
 * Gathers one request across partial reads: the fixed-size header first, then the property and
 * data whose lengths it announces.
 */
#include "devicehost/request_frame.h"

#include <span>

namespace zun::devicehost {

bool RequestFrame::Received(std::size_t length) {
  filled_ += length;
  if (header_read_ || filled_ < ks::kRequestHeaderSize) return true;
  if (!ks::DecodeRequestHeader(std::span(bytes_.data(), ks::kRequestHeaderSize), &header_)) return false;
  header_read_ = true;
  // The header stays in front, but growing may move the storage and invalidate earlier pointers.
  bytes_.resize(ks::kRequestHeaderSize + header_.property_length + header_.data_length);
  return true;
}

void RequestFrame::Clear() {
  bytes_.assign(ks::kRequestHeaderSize, 0);
  filled_ = 0;
  header_read_ = false;
  header_ = {};
}

}  // namespace zun::devicehost
