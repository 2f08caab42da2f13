// The outside components of the analog recording and time-shift graphs, as system parts:
// each registers its class id when the library is loaded, so the TV program makes it with
// CoCreateInstance. The class ids are in media/outside_components.h and
// media/timeshift_control.h. The functions below make the same filters directly.
//
// Multiplexer (CLSID_OutsideMultiplexer): input pins "Video" (MPEG-1 or MPEG-2 video) and
// "Audio" (MPEG audio), then the output pin "Output" with the program stream. Either input
// may stay unconnected. IMultiplexerSettings ids (each takes effect at the next start from
// stopped, except 514 which takes effect at once):
//   513  output block in bytes: packs are gathered into samples of at least this many
//        bytes (0: each pack on its own); 0 to 2,088,960, default 2048.
//   514  output on (1) or off (0: the inputs are taken and dropped); default 1.
//   515  format: 1 MPEG-2 program stream, 0 MPEG-1 system stream; default 1.
//   516  1: the ends of stream of the connected inputs end the program stream (what is
//        held is written out, then the output's end of stream); 0: they are ignored and
//        the stream ends when the filter stops; default 1.
//   517  streams: 0 those whose inputs are connected, 1 video only, 2 audio only;
//        default 0.
//
// File writer (CLSID_OutsideFileWriter): the media framework's file writer (pin "Input",
// IFileSinkFilter) under the outside class id.
//
// Time-shift component (CLSID_OutsideTimeShift): "Stream In" (a stream, the program
// stream) is stored in a ring file and passes through "Push" while live; from
// ITimeShiftControl::StartPlaying on, a reader thread pushes the stored stream from the
// play position instead, paced by the input: it may run the head start ahead of the bytes
// that arrived since playing started or the last seek. Positions are byte offsets in the
// ring file; a block is stored whole, so the writer goes back to the start where a block no
// longer fits, and that offset is the ring length. When the writer overtakes the play
// position, it moves one segment past the oldest byte still stored. The settings record
// (GetSettings/SetSettings, while stopped):
//   folder, file_name  where the ring file is made (anew at each start from stopped); the
//                      file name is a plain name
//   values[0]  head start in bytes (the TV program gives 316,800), default 316,800
//   values[1]  kept as given, unused
//   values[2]  ring size in KiB (the TV program gives 5,406,720; the file grows as it is
//              written, up to this size), default 65,536
//   values[3]  segments the ring is divided into for overtaking (3 or 12), default 12
// SetBlockSize (method 9): the size of the samples pushed from the ring, 188 to 1 MiB
// (the TV program gives 4,224), default 65,536; it sizes the buffers at connection.
// The input's end of stream goes on at once while live, and while playing once everything
// stored has been pushed (again after each seek).
// A ring file that cannot be made or written leaves the live stream: StartPlaying then
// answers E_FAIL. StartPlaying while stopped answers VFW_E_WRONG_STATE; StopPlaying and
// SetPlayPosition with the flush flag flush downstream while playing.
// Demultiplexer (CLSID_OutsideDemultiplexer): the input pin "Input" first (a program
// stream pushed to it), then "Video" (MPEG-2 video, no format block) and "Audio" (MPEG
// audio). The first video and the first audio stream go out, one sample per packet
// payload; presentation times are laid onto the stream time a 0.3 s latency after the first
// one arrives (after a start, flush or discontinuity), so the stream plays at its own pace
// wherever the input joins it. Bytes that are no unit are skipped to the next start code.
//
// Video decoder (CLSID_OutsideVideoDecoder): "Video Input" (MPEG-1/MPEG-2 video) to
// "Video Output" (YUY2, VIDEOINFOHEADER) on the suite's video decoder core. The output
// size is agreed at connection (the input type's picture size, else 720 x 576) and every
// picture is scaled to it; pictures are stamped one frame period apart from the first
// time-stamped input.
//
// Audio decoder (CLSID_OutsideAudioDecoder): "XForm In" (MPEG audio Layer I/II) to
// "XFrom Out" (16-bit PCM) on the suite's audio decoder core; a rate or channel count
// other than the agreed one is carried on the sample as its new type.
//
// Preview transform (CLSID_OutsidePreviewTransform): "XForm In" to "XForm Out"; YUY2,
// RGB24 and RGB32 pictures are copied as they are, RGB555 pictures become RGB32, so the
// Overlay Mixer takes them.
//
// A program that makes these by class id links the library with --no-as-needed, so it
// is loaded (and its classes registered) though no symbol of it is referenced.
#pragma once

#include "media/interfaces.h"

namespace zun::outside {

HRESULT CreateMultiplexer(IBaseFilter** filter);
HRESULT CreateTimeShift(IBaseFilter** filter);

}  // namespace zun::outside
