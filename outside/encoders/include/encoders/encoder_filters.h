// The outside MPEG encoders of the analog recording and time-shift graphs, as filters of
// the media framework. Loading this library registers them under their class ids
// (media/outside_components.h), so CoCreateInstance makes them in process.
//
// MPEG video encoder (CLSID_OutsideVideoEncoder): "Video In" takes uncompressed video
// (YUY2, RGB555 or RGB24, VIDEOINFOHEADER or VIDEOINFOHEADER2, up to 720 x 576); "Video
// Out" gives an MPEG-2 video elementary stream (MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO,
// FORMAT_MPEG2Video with the sequence header): each group of pictures an I picture, then
// P pictures, no B pictures; one coded picture a sample with the input frame's times, a
// group's first picture a sync point. Its IVideoEncoderSettings ids:
//   5  frame_rate_code of the stream, 1..8 (3: 25/s, 4: 29.97/s); default 3
//   6  video syntax: 2 (MPEG-2), the only one coded; default 2
//   7  standard group: 1 (625 lines), 2 (525 lines) or 3 (other: the frame rate code
//      follows the input's frame period instead of id 5); default 1
//   8  rate control: 1 aims at the bit rate of id 9, 0 codes every picture at a fixed
//      quantiser (quantiser_scale_code 4); default 1
//   9  bit rate in kbit/s, 100..15000; default 4000
//   10 1: a sequence header before every group of pictures (a reader can start at any
//      group), 0: only at the start; default 1
//   11 pictures per group of pictures (an I picture and then P pictures), 1..300;
//      default 15 (1: I pictures only)
//   12 distance between reference pictures, 1..3; default 3. Taken and reported; the
//      stream has no B pictures, so every picture is a reference (distance 1).
//   13 horizontal and 14 vertical motion search range in units of 8 pixels, 1..8;
//      default 4 (32 pixels)
//
// MPEG audio encoder (CLSID_OutsideAudioEncoder): "Audio In" takes 16-bit PCM, mono or
// stereo, at 32000, 44100 or 48000 Hz; "Audio Out" gives MPEG-1 Layer II frames
// (MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx with an
// MPEG1WAVEFORMAT), a sample per frame with its time. IAudioEncoderSettings ids:
//   258 bit rate in kbit/s, one of the Layer II rates 32..384; default 224 (a rate the
//       channel count does not allow is replaced by the nearest one that it does)
//   259 mode: 0 stereo, 1 dual channel, 2 single channel (stereo input mixed down); mono
//       input is always coded as a single channel; default 0
//   260 quality in percent, 0..100: the share of the bit allocation given to masking
//       thresholds rather than plain signal-to-noise; default 75
//   261 sampling rate the input pin asks for: 0 (any of the three) or 32000, 44100,
//       48000; default 0. It applies to the next connection; the stream keeps the
//       input's rate.
//
// MP3 encoder (CLSID_OutsideMp3Encoder): "XForm In" takes 16-bit PCM, mono or stereo, at
// 32000, 44100 or 48000 Hz; "XForm Out" gives MPEG-1 Layer III frames (MEDIATYPE_Audio,
// MEDIASUBTYPE_MPEGLAYER3, an MPEG Layer-3 wave format) at 128 kbit/s, joint stereo or
// mono, one frame a sample, timed from the input as the audio encoder's frames are. It has
// no setting interface: the TV program sets none.
#pragma once

#include "media/interfaces.h"
#include "media/outside_components.h"

// The wave-format subtype of MPEG Layer III (WAVE_FORMAT_MPEGLAYER3, 0x55).
inline constexpr GUID MEDIASUBTYPE_MPEGLAYER3 = zun::com::MakeGuid("{00000055-0000-0010-8000-00AA00389B71}");

namespace zun::encoders {

// Setting ids of the video encoder.
inline constexpr LONG kVideoFrameRateCode = 5;
inline constexpr LONG kVideoSyntax = 6;
inline constexpr LONG kVideoStandardGroup = 7;
inline constexpr LONG kVideoRateControl = 8;
inline constexpr LONG kVideoBitRateKbps = 9;
inline constexpr LONG kVideoSequenceHeaderEveryGroup = 10;
inline constexpr LONG kVideoGroupLength = 11;
inline constexpr LONG kVideoReferenceDistance = 12;
inline constexpr LONG kVideoSearchRangeX = 13;
inline constexpr LONG kVideoSearchRangeY = 14;

inline constexpr LONG kVideoSyntaxMpeg2 = 2;
inline constexpr LONG kStandardGroup625 = 1;
inline constexpr LONG kStandardGroup525 = 2;
inline constexpr LONG kStandardGroupOther = 3;

// Setting ids of the audio encoder.
inline constexpr LONG kAudioBitRateKbps = 258;
inline constexpr LONG kAudioMode = 259;
inline constexpr LONG kAudioQuality = 260;
inline constexpr LONG kAudioSampleRate = 261;

HRESULT CreateVideoEncoder(IBaseFilter** filter);
HRESULT CreateAudioEncoder(IBaseFilter** filter);
HRESULT CreateMp3Encoder(IBaseFilter** filter);

}  // namespace zun::encoders
