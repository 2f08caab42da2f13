// The capture device's streams: opening and closing them, their control requests
// (states, formats, properties, clock), their data requests, and the completion of a
// filled buffer with its stream header and frame information.
#pragma once

#include "adapter.h"
#include "kernel/stream_class.h"

namespace zun::driver {

// Adapter requests.
void AdapterOpenStream(PHW_STREAM_REQUEST_BLOCK srb);
void AdapterCloseStream(PHW_STREAM_REQUEST_BLOCK srb);
void AdapterDataIntersection(PHW_STREAM_REQUEST_BLOCK srb);

// Stream requests of the capture, preview and VBI streams, and of the analog input.
void StreamReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK srb);
void StreamReceiveControlPacket(PHW_STREAM_REQUEST_BLOCK srb);
void AnalogInReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK srb);
void AnalogInReceiveControlPacket(PHW_STREAM_REQUEST_BLOCK srb);

// The engine filled the request's buffer: `field_flag` is the field of an alternating
// or VBI sample (1 or 2), 0 for the others (the channel's own flag is used).
void CompleteFrame(StreamExtension& stream, PHW_STREAM_REQUEST_BLOCK srb, int field_flag);
// Completes with the request's status; frees its program.
void CompleteRequest(PHW_STREAM_REQUEST_BLOCK srb);
// A frame without a buffer: drop count and picture number rise, and with
// `discontinuity` the next delivered frame is marked.
void CountDroppedFrame(StreamExtension& stream, bool discontinuity);
// Cancels every queued data request of the stream.
void CancelQueuedRequests(AdapterExtension& adapter, int stream);

}  // namespace zun::driver
