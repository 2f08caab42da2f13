// The frames of the device host's sockets, byte by byte, in one place: both ends build and
// read every frame through these functions. Every number is a little-endian integer;
// property, data and format buffers travel as the bytes they hold.
//
// Property socket (DeviceHostSocketPath), any number of requests in turn on a connection:
//   request  u32 "ZKSP" magic, u32 device, u32 property length, u32 data length,
//            then the property buffer and the data buffer
//   reply    u32 "ZKSR" magic, i32 status, u32 bytes transferred, u32 data length,
//            then the data buffer as the driver left it
// Capture socket (DeviceHostCapturePath), one request per connection:
//   request  u32 "ZKSC" magic, u32 kind, u32 argument (stream number, input, or for a
//            write to the analog video input the length of its data), u32 format
//            length, then the format block (and a write's data)
//   reply    u32 "ZKSD" magic, i32 status
//   after a stream's successful reply, frames until either side closes, each
//            u32 data used, u32 options, u32 frame flags, u32 reserved,
//            i64 presentation time, i64 duration, i64 picture number, i64 drop count,
//            then data-used bytes of picture
//   after a ranges request's successful reply
//            u32 count, then each range as u32 length and that many bytes
// A decoder reports false for bytes that are not such a frame: a wrong magic, or a length
// beyond the limits below.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bytes/byte_stream.h"
#include "ks/structures.h"
#include "win/types.h"

namespace zun::ks {

inline constexpr ULONG kRequestMagic = 0x50534B5A;         // "ZKSP"
inline constexpr ULONG kReplyMagic = 0x52534B5A;           // "ZKSR"
inline constexpr ULONG kCaptureRequestMagic = 0x43534B5A;  // "ZKSC"
inline constexpr ULONG kCaptureReplyMagic = 0x44534B5A;    // "ZKSD"

// The largest property or data buffer a property frame may carry.
inline constexpr ULONG kMaxBufferLength = 64 * 1024;
// The capture socket's bounds: ranges per answer, bytes of a format block or a range,
// bytes of a frame.
inline constexpr ULONG kMaxCaptureRanges = 64;
inline constexpr ULONG kMaxCaptureFormatLength = 4096;
inline constexpr ULONG kMaxCaptureFrameLength = 2048 * 1152 * 4;
// The bytes one write to the analog video input may carry.
inline constexpr ULONG kMaxAnalogInputLength = 4096;

// Which device of the host a property request is for.
enum class HostDevice : ULONG { kCapture = 1, kTransportStream = 2 };

// What a capture connection asks for.
inline constexpr ULONG kCaptureRequestStream = 1;
inline constexpr ULONG kCaptureRequestSelectInput = 2;
inline constexpr ULONG kCaptureRequestRanges = 3;
inline constexpr ULONG kCaptureRequestAnalogInput = 4;

inline constexpr std::size_t kRequestHeaderSize = 16;
inline constexpr std::size_t kReplyHeaderSize = 16;
inline constexpr std::size_t kCaptureRequestSize = 16;
inline constexpr std::size_t kCaptureReplySize = 8;
inline constexpr std::size_t kFrameHeaderSize = 48;
inline constexpr std::size_t kLengthSize = 4;  // a range count or a range's length

struct RequestHeader {
  ULONG device = 0;  // HostDevice
  ULONG property_length = 0;
  ULONG data_length = 0;
};

struct ReplyHeader {
  NTSTATUS status = 0;
  ULONG bytes = 0;
  ULONG data_length = 0;
};

struct CaptureRequest {
  ULONG kind = 0;
  ULONG argument = 0;
  ULONG format_length = 0;
};

// What the driver said of a completed frame.
struct FrameHeader {
  ULONG data_used = 0;
  ULONG options = 0;  // KSSTREAM_HEADER_OPTIONSF_*
  ULONG frame_flags = 0;
  ULONG reserved = 0;
  LONGLONG presentation_time = 0;
  LONGLONG duration = 0;
  LONGLONG picture_number = 0;
  LONGLONG drop_count = 0;
};

namespace wire {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

inline bytes::ByteWriter Writer(std::size_t size) {
  bytes::ByteWriter writer(bytes::ByteOrder::kLittleEndian);
  writer.Reserve(size);
  return writer;
}

// A reader over exactly `size` bytes, or a failed one.
inline bytes::ByteReader Reader(View bytes, std::size_t size) {
  bytes::ByteReader reader(bytes.first(std::min(bytes.size(), size)), bytes::ByteOrder::kLittleEndian);
  if (bytes.size() != size) reader.Skip(size + 1);
  return reader;
}

}  // namespace wire

inline wire::Bytes EncodeRequestHeader(const RequestHeader& header) {
  bytes::ByteWriter writer = wire::Writer(kRequestHeaderSize);
  writer.U32(kRequestMagic);
  writer.U32(header.device);
  writer.U32(header.property_length);
  writer.U32(header.data_length);
  return writer.Take();
}

inline bool DecodeRequestHeader(wire::View bytes, RequestHeader* header) {
  bytes::ByteReader reader = wire::Reader(bytes, kRequestHeaderSize);
  const ULONG magic = reader.U32();
  header->device = reader.U32();
  header->property_length = reader.U32();
  header->data_length = reader.U32();
  return reader.ok() && magic == kRequestMagic && header->property_length <= kMaxBufferLength &&
         header->data_length <= kMaxBufferLength;
}

inline wire::Bytes EncodeReplyHeader(const ReplyHeader& header) {
  bytes::ByteWriter writer = wire::Writer(kReplyHeaderSize);
  writer.U32(kReplyMagic);
  writer.I32(header.status);
  writer.U32(header.bytes);
  writer.U32(header.data_length);
  return writer.Take();
}

inline bool DecodeReplyHeader(wire::View bytes, ReplyHeader* header) {
  bytes::ByteReader reader = wire::Reader(bytes, kReplyHeaderSize);
  const ULONG magic = reader.U32();
  header->status = reader.I32();
  header->bytes = reader.U32();
  header->data_length = reader.U32();
  return reader.ok() && magic == kReplyMagic && header->data_length <= kMaxBufferLength;
}

inline wire::Bytes EncodeCaptureRequest(const CaptureRequest& request) {
  bytes::ByteWriter writer = wire::Writer(kCaptureRequestSize);
  writer.U32(kCaptureRequestMagic);
  writer.U32(request.kind);
  writer.U32(request.argument);
  writer.U32(request.format_length);
  return writer.Take();
}

inline bool DecodeCaptureRequest(wire::View bytes, CaptureRequest* request) {
  bytes::ByteReader reader = wire::Reader(bytes, kCaptureRequestSize);
  const ULONG magic = reader.U32();
  request->kind = reader.U32();
  request->argument = reader.U32();
  request->format_length = reader.U32();
  return reader.ok() && magic == kCaptureRequestMagic && request->format_length <= kMaxCaptureFormatLength &&
         (request->kind != kCaptureRequestAnalogInput || request->argument <= kMaxAnalogInputLength);
}

inline wire::Bytes EncodeCaptureReply(NTSTATUS status) {
  bytes::ByteWriter writer = wire::Writer(kCaptureReplySize);
  writer.U32(kCaptureReplyMagic);
  writer.I32(status);
  return writer.Take();
}

inline bool DecodeCaptureReply(wire::View bytes, NTSTATUS* status) {
  bytes::ByteReader reader = wire::Reader(bytes, kCaptureReplySize);
  const ULONG magic = reader.U32();
  *status = reader.I32();
  return reader.ok() && magic == kCaptureReplyMagic;
}

inline wire::Bytes EncodeFrameHeader(const FrameHeader& header) {
  bytes::ByteWriter writer = wire::Writer(kFrameHeaderSize);
  writer.U32(header.data_used);
  writer.U32(header.options);
  writer.U32(header.frame_flags);
  writer.U32(header.reserved);
  writer.I64(header.presentation_time);
  writer.I64(header.duration);
  writer.I64(header.picture_number);
  writer.I64(header.drop_count);
  return writer.Take();
}

inline bool DecodeFrameHeader(wire::View bytes, FrameHeader* header) {
  bytes::ByteReader reader = wire::Reader(bytes, kFrameHeaderSize);
  header->data_used = reader.U32();
  header->options = reader.U32();
  header->frame_flags = reader.U32();
  header->reserved = reader.U32();
  header->presentation_time = reader.I64();
  header->duration = reader.I64();
  header->picture_number = reader.I64();
  header->drop_count = reader.I64();
  return reader.ok() && header->data_used <= kMaxCaptureFrameLength;
}

// The ranges answer: the count, then each range behind its length.
inline wire::Bytes EncodeLength(ULONG length) {
  bytes::ByteWriter writer = wire::Writer(kLengthSize);
  writer.U32(length);
  return writer.Take();
}

// A range count (at most kMaxCaptureRanges) or a range's length (at most
// kMaxCaptureFormatLength, at least `minimum`).
inline bool DecodeRangeCount(wire::View bytes, ULONG* count) {
  bytes::ByteReader reader = wire::Reader(bytes, kLengthSize);
  *count = reader.U32();
  return reader.ok() && *count <= kMaxCaptureRanges;
}

inline bool DecodeRangeLength(wire::View bytes, ULONG minimum, ULONG* length) {
  bytes::ByteReader reader = wire::Reader(bytes, kLengthSize);
  *length = reader.U32();
  return reader.ok() && *length >= minimum && *length <= kMaxCaptureFormatLength;
}

}  // namespace zun::ks
