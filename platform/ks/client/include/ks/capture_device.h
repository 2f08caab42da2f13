// The capture device's streams as user mode reads them, whatever carries them.
//
// A CaptureDevice starts one of the capture driver's streams (capture, preview or VBI)
// with a format block and hands out its frames in order; it writes to the driver's
// analog video input (a tuner's change record, which the next VBI frame carries); and
// it carries the decoder control command with which the card's crossbar selects the
// decoder's input. Two
// transports exist, as for property requests (ks/channel.h):
//  - KernelCaptureDevice (ks/kernel_capture_device.h, library zun_ks): the driver runs in
//    this process under a stream-class host; the stream's buffers live on physical pages
//    here; a frame's buffer goes back to the driver when the reader asks for the next frame.
//  - DeviceHostCaptureDevice (ks/device_host.h names its socket): the device host runs
//    the stream for this process and writes each completed frame to the connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "com/guid.h"
#include "ks/host_wire.h"
#include "ks/structures.h"

namespace zun::ks {

// The capture driver's streams.
inline constexpr ULONG kCaptureStreamNumber = 0;
inline constexpr ULONG kPreviewStreamNumber = 1;
inline constexpr ULONG kVbiStreamNumber = 2;
inline constexpr ULONG kAnalogVideoInStreamNumber = 3;

// The decoder control the driver lends to the card's other drivers: command 0x40000001
// selects the decoder input (1 S-Video, 2 and 3 composite).
inline constexpr GUID kDecoderControlInterface = com::MakeGuid("{04495E89-BB3F-11D0-80CE-0020AFF7491E}");
inline constexpr ULONG kSelectInputCommand = 0x40000001;
inline constexpr ULONG kDecoderInputSVideo = 1;
inline constexpr ULONG kDecoderInputComposite = 2;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Waits for the next frame and copies at most `capacity` of its bytes into `buffer`;
  // false once the stream has ended (stopped, or its device went away).
  virtual bool NextFrame(UCHAR* buffer, ULONG capacity, FrameHeader* header) = 0;
  // Ends the stream from any thread: a waiting NextFrame returns false. The stream is
  // closed on the driver when the object is destroyed.
  virtual void Stop() = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Opens stream `number` with `format` (a KSDATAFORMAT and its header) and runs it;
  // null with the driver's status in `status` when it cannot.
  virtual std::unique_ptr<CaptureStream> StartStream(ULONG number, const std::vector<UCHAR>& format,
                                                     NTSTATUS* status) = 0;
  // The decoder control command "select input".
  virtual NTSTATUS SelectInput(ULONG input) = 0;
  // Opens the analog video input stream with `format`, writes `data` to it as one
  // sample and closes it again; the driver's status of the open or the write.
  virtual NTSTATUS WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) = 0;
  // The format ranges stream `number` publishes, in the driver's order, each a
  // KSDATARANGE and what follows it (FormatSize bytes); empty when they cannot be read.
  virtual std::vector<std::vector<UCHAR>> StreamRanges(ULONG number) = 0;
};

// Streams of the device host's capture device, over its capture socket: one connection
// for each stream, decoder control command, write to the analog video input or request
// of a stream's format ranges; the frames are in ks/host_wire.h.
std::filesystem::path DeviceHostCapturePath();

class DeviceHostCaptureDevice final : public CaptureDevice {
 public:
  explicit DeviceHostCaptureDevice(std::filesystem::path socket = DeviceHostCapturePath())
      : socket_(std::move(socket)) {}
  std::unique_ptr<CaptureStream> StartStream(ULONG number, const std::vector<UCHAR>& format, NTSTATUS* status) override;
  NTSTATUS SelectInput(ULONG input) override;
  NTSTATUS WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) override;
  std::vector<std::vector<UCHAR>> StreamRanges(ULONG number) override;

 private:
  std::filesystem::path socket_;
};

}  // namespace zun::ks
