/*
 * Queues key codes and shows them one at a time: the acknowledge pin going high takes the shown
 * code, and its going low brings up the next.
 */
#include "sim/chip/remote_receiver.h"

namespace zun::sim {

std::uint32_t RemoteReceiver::PinsFor(std::uint8_t code) {
  // Code 0x35 gives 0x30050: the 5 lands in bits 4-7, the 3 in bits 16-19.
  return (static_cast<std::uint32_t>(code & 0x0F) << 4) | (static_cast<std::uint32_t>(code & 0xF0) << 12);
}

void RemoteReceiver::Press(std::uint8_t code) {
  queue_.push_back(code);
  if (!showing_ && !acknowledge_high_) ShowNext();
}

void RemoteReceiver::ShowNext() {
  if (queue_.empty()) return;
  shown_ = queue_.front();
  queue_.pop_front();
  showing_ = true;
}

void RemoteReceiver::PinsChanged(std::uint32_t levels) {
  const bool high = (levels & kAcknowledgePin) != 0;
  if (high && !acknowledge_high_ && showing_) {
    showing_ = false;
    shown_ = 0;
    ++taken_;
  } else if (!high && acknowledge_high_ && !showing_) {
    ShowNext();
  }
  acknowledge_high_ = high;
}

}  // namespace zun::sim
