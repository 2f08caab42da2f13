// The transport-stream writer as the tests use it: the writer of the suite (tswriter) under
// the tests' namespace, and damage on request for finished streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tswriter/ts_writer.h"

namespace zun::testing {

using namespace zun::tswriter;

// ---------------------------------------------------------------------------------------
// Damage on request (all work on whole 188-byte packets by index; a fixed seed gives the
// same damage every run).

void DropPacket(Bytes& stream, std::size_t index);
void DuplicatePacket(Bytes& stream, std::size_t index);
// Overwrites `count` bytes of the packet at random positions after the sync byte.
void CorruptPacket(Bytes& stream, std::size_t index, std::uint32_t seed, std::size_t count = 8);
// Drops each packet with probability `loss`, duplicates with `duplicate`, corrupts with
// `corrupt`; returns the damaged copy.
Bytes RandomDamage(std::span<const std::uint8_t> stream, std::uint32_t seed, double loss, double duplicate,
                   double corrupt);
// Rewrites the PID of every packet of `from` to `to` (for building a multiplex from captures).
void RemapPid(Bytes& stream, std::uint16_t from, std::uint16_t to);

}  // namespace zun::testing
