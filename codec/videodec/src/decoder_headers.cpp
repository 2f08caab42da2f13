// The start-code loop, the stream headers, the picture decision and the frame stores.
#include <algorithm>

#include "decoder_core.h"
#include "macroblock_state.h"
#include "videodec/bit_reader.h"
#include "videodec/vlc.h"

namespace zun::videodec {

namespace {

// Start code values (ISO/IEC 13818-2, 6.2.1, Table 6-1).
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kUserDataStart = 0xB2;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kSequenceError = 0xB4;
constexpr uint8_t kExtensionStart = 0xB5;
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint8_t kGroupStart = 0xB8;

// Frame periods in 100-ns units by frame_rate_code (6.3.3, Table 6-4).
constexpr int64_t kFramePeriods[16] = {0,      417083, 416666, 400000, 333667, 333333, 200000, 166833,
                                       166666, 0,      0,      0,      0,      0,      0,      0};

// The 64 weights arrive in zigzag order and are stored by position, so the matrix itself does not
// depend on the scan a picture later uses. The zigzag order serves here even for pictures with the
// alternate scan.
void ReadMatrix(BitReader& reader, std::array<int32_t, 64>& matrix) {
  for (int i = 0; i < 64; ++i) matrix[kZigzagScan[i]] = static_cast<int32_t>(reader.Get(8));
}

}  // namespace

// Sets the state that holds before the first sequence header: default matrices and no frame
// stores. As store_luma_bytes_ is still 0, DecidePicture skips pictures until a header has been
// accepted and the stores allocated.
DecoderCore::DecoderCore(DecoderHost& host, DecoderState& state, const PixelKernels& kernels)
    : host_(host), state_(state), kernels_(kernels), tables_(Tables()), mb_(std::make_unique<MacroblockState>()) {
  // Makes the first accepted sequence header allocate the stores whatever its picture size.
  state_.reallocate = 1;
  state_.sequenceSeen = 0;
  for (int i = 0; i < 64; ++i) {
    state_.intraMatrix[i] = kDefaultIntraMatrix[i];
    state_.nonIntraMatrix[i] = 16;
  }
  state_.chromaIntraMatrix = state_.intraMatrix;
  state_.chromaNonIntraMatrix = state_.nonIntraMatrix;
}

DecoderCore::~DecoderCore() = default;

void DecoderCore::ResetBitstream() {
  std::lock_guard guard(lock_);
  input_.Reset();
  state_.referenceSeen = 0;
  state_.awaitingReferences = 1;
  state_.secondField = 0;
  reference_held_ = false;
}

// Walks the start codes from the buffer's decode position until a picture, an error, a sequence
// end or the end of the data ends the call. At most one picture is handled per call. The lock is
// held throughout, so Drain and ResetBitstream cannot run in between.
DecodeResult DecoderCore::Decode() {
  std::lock_guard guard(lock_);
  // firstCall_ stays set until a picture has been decoded, so until then no picture can be taken
  // for the second field of a pair.
  if (firstCall_ != 0) state_.secondField = 0;
  const size_t fill = input_.fill();
  const uint8_t* data = input_.data();
  BitReader reader(data, input_.decodeStart(), fill);
  DecodeResult result = DecodeResult::DataExhausted;
  size_t resume = fill;
  for (bool done = false; !done;) {
    // Parsing may have read beyond the data, so the position is capped before it serves as the
    // start of a search.
    const size_t from = std::min(reader.BytePosition(), fill);
    const size_t at = reader.FindStartCode(from);
    // A start code needs its three prefix bytes and its value byte. With fill 100, a prefix at 97
    // lacks its value, so the next call resumes at 97. With no prefix found, it resumes at 98, as
    // the last two bytes may be the zeros of a prefix, but never before `from`.
    if (at + 4 > fill) {
      // Keep a start code prefix cut by the end of the data for the next call.
      resume = at < fill ? at : std::max(from, fill >= 2 ? fill - 2 : size_t{0});
      input_.ForgetPictureStarts();
      break;
    }
    const uint8_t code = data[at + 3];
    reader.SeekByte(at + 4);
    switch (code) {
      case kPictureStart:
        state_.pictureStartPos = at;
        input_.ConsumePictureStart();
        ParsePictureHeader(reader);
        // A skipped picture also ends the call with PictureDone. Its slices are still in the
        // input, and the next call passes over them as start codes without a case of their own.
        if (DecidePicture()) {
          DecodePicture(reader);
          firstCall_ = 0;
        }
        result = DecodeResult::PictureDone;
        done = true;
        break;
      case kSequenceHeader:
        if (!ParseSequenceHeader(reader)) {
          result = DecodeResult::StreamError;
          done = true;
        }
        break;
      case kSequenceError:
        result = DecodeResult::StreamError;
        done = true;
        break;
      // No later picture of this sequence will push the held reference out, so it is put out here.
      case kSequenceEnd:
        OutputHeldReference();
        result = DecodeResult::SequenceEnd;
        done = true;
        break;
      case kGroupStart:
        state_.pictureStartPos = at;
        ParseGopHeader(reader);
        break;
      default:
        break;
    }
    // The next call goes on where the parser stopped, capped at the end of the data it was given.
    if (done) resume = std::min(reader.BytePosition(), fill);
  }
  input_.SetDecodeStart(resume);
  return result;
}

// Puts out the last reference when no more data will come. A second call does nothing, as the held
// flag is then clear.
void DecoderCore::Drain() {
  std::lock_guard guard(lock_);
  OutputHeldReference();
}

// Puts out the reference in storeA_ if one is waiting. The flag is cleared first, so a picture
// goes out once however many of the callers (sequence end, Drain, geometry change) ask for it.
void DecoderCore::OutputHeldReference() {
  if (!reference_held_) return;
  reference_held_ = false;
  OutputPicture(storeA_);
}

// sequence_header (ISO/IEC 13818-2, 6.2.2.1; semantics 6.3.3).
bool DecoderCore::ParseSequenceHeader(BitReader& reader) {
  // Taken before any field changes: it is both the fallback for a rejected header and the measure
  // of whether the stored pictures still fit.
  const Geometry before = CurrentGeometry();
  state_.horizontalSize = static_cast<int32_t>(reader.Get(12));
  state_.verticalSize = static_cast<int32_t>(reader.Get(12));
  host_.SetCodedSize(state_.horizontalSize, state_.verticalSize);
  const int aspect = static_cast<int>(reader.Get(4));
  state_.aspect_ratio_information = aspect;
  // aspect_ratio_information (Table 6-3).
  static constexpr int32_t kAspects[5][2] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {19, 9}};
  if (state_.mpeg1Syntax != 0 || aspect > 4) {
    state_.aspectX = state_.aspectY = 0;
  } else {
    state_.aspectX = kAspects[aspect][0];
    state_.aspectY = kAspects[aspect][1];
  }
  state_.frame_rate_code = static_cast<int32_t>(reader.Get(4));
  // The 4-bit code cannot leave the 16 entries. Code 3 gives 400000 units, which is 40 ms or 25
  // frames a second; codes without a rate give 0.
  state_.framePeriod = kFramePeriods[state_.frame_rate_code];
  host_.SetFramePeriod(state_.framePeriod);
  reader.Get(18);  // bit_rate_value
  reader.Get(1);   // marker_bit
  reader.Get(10);  // vbv_buffer_size_value
  reader.Get(1);   // constrained_parameters_flag
  // A header without its own matrices brings the defaults back, so matrices loaded by an earlier
  // header or extension do not outlast it.
  intraMatrixLoaded_ = static_cast<int>(reader.Get(1));
  if (intraMatrixLoaded_ != 0) {
    ReadMatrix(reader, state_.intraMatrix);
  } else {
    for (int i = 0; i < 64; ++i) state_.intraMatrix[i] = kDefaultIntraMatrix[i];
  }
  if (reader.Get(1) != 0) {
    ReadMatrix(reader, state_.nonIntraMatrix);
  } else {
    state_.nonIntraMatrix.fill(16);
  }
  // The chroma matrices follow the luma ones until a quant matrix extension loads separate ones.
  state_.chromaIntraMatrix = state_.intraMatrix;
  state_.chromaNonIntraMatrix = state_.nonIntraMatrix;

  // Defaults for a sequence without extension (MPEG-1).
  const int32_t progressive_before = state_.progressiveSequence, chroma_before = state_.chromaFormat;
  // Set before the extensions are parsed, because a sequence extension overwrites both.
  state_.progressiveSequence = 1;
  state_.chromaFormat = kChroma420;
  // A header cut by the end of the data or describing pictures the decoder cannot take
  // leaves the geometry the stored pictures have.
  auto keep_geometry = [&]() {
    state_.horizontalSize = before.horizontalSize;
    state_.verticalSize = before.verticalSize;
    state_.progressiveSequence = progressive_before;
    state_.chromaFormat = chroma_before;
  };
  // Running out of data is no stream error: the geometry is put back, true is returned, and
  // Decode's own search then ends the call with DataExhausted.
  if (!ParseExtensionAndUserData(reader, HeaderKind::Sequence)) {
    keep_geometry();
    return true;
  }
  // The first start code after the header decides the syntax. A sequence extension that comes only
  // after user data is still parsed, so the chroma format it set is undone here.
  if (state_.mpeg1Syntax != 0) state_.chromaFormat = kChroma420;
  // Checked before anything is sized from these values. Clearing sequenceSeen makes DecidePicture
  // refuse the pictures that follow, apart from its case for a flushed host.
  if (state_.horizontalSize == 0 || state_.verticalSize == 0 || state_.horizontalSize > kMaxWidth ||
      state_.verticalSize > kMaxHeight || state_.chromaFormat < kChroma420 || state_.chromaFormat > kChroma444) {
    keep_geometry();
    state_.sequenceSeen = 0;
    return false;
  }
  // mpeg1Syntax is rewritten after group and picture headers too, so the sequence's own kind is
  // kept apart. It must be set before ApplySequenceGeometry, which uses it for the macroblock
  // rows.
  sequence_is_mpeg1_ = state_.mpeg1Syntax != 0;
  ApplySequenceGeometry(before);
  state_.sequenceSeen = 1;
  host_.ClearFlushed();
  return true;
}

// The luma sizes are those last applied, not derived from the horizontal and vertical size. In the
// middle of a sequence header the snapshot can therefore pair new picture sizes with the old luma
// sizes.
DecoderCore::Geometry DecoderCore::CurrentGeometry() const {
  return Geometry{state_.horizontalSize, state_.verticalSize, state_.lumaWidth,
                  state_.lumaHeight,     state_.chromaFormat, sequence_is_mpeg1_};
}

// Derives the macroblock, plane and store sizes from the header just parsed. `before` must be the
// geometry from before that header, as the held reference is put out with it and the stored
// pictures are judged against it.
void DecoderCore::ApplySequenceGeometry(const Geometry& before) {
  const int mbWidth = (state_.horizontalSize + 15) / 16;
  int mbHeight;
  if (sequence_is_mpeg1_ || state_.progressiveSequence != 0) {
    mbHeight = (state_.verticalSize + 15) / 16;
  } else {
    // Each field needs whole macroblock rows, so the count is even. A height of 48 gives 3 rows
    // when progressive, but 2 * (79 / 32) = 4 when interlaced.
    mbHeight = 2 * ((state_.verticalSize + 31) / 32);
  }
  const Geometry after{state_.horizontalSize, state_.verticalSize, 16 * mbWidth,
                       16 * mbHeight,         state_.chromaFormat, sequence_is_mpeg1_};
  if (!(after == before) && reference_held_ && before.lumaWidth > 0) {
    // The reference held for display order belongs to the old geometry: put it out
    // before the stores take the new one.
    const Geometry next = CurrentGeometry();
    // The output reads its sizes from state_, so the old ones go back for that one call.
    // Afterwards `next` returns the new picture size, chroma format and kind; the sizes derived
    // from them are set below.
    RestoreGeometry(before);
    OutputHeldReference();
    RestoreGeometry(next);
  }
  state_.mbWidth = mbWidth;
  state_.mbHeight = mbHeight;
  state_.lumaWidth = 16 * mbWidth;
  state_.lumaHeight = 16 * mbHeight;
  // 4:2:0 halves both chroma dimensions, 4:2:2 only the width, and 4:4:4 neither. With the four
  // luma blocks this makes 6, 8 or 12 blocks per macroblock.
  state_.chromaWidth = state_.chromaFormat == kChroma444 ? state_.lumaWidth : state_.lumaWidth / 2;
  state_.chromaHeight = state_.chromaFormat == kChroma420 ? state_.lumaHeight / 2 : state_.lumaHeight;
  state_.blocksPerMacroblock = state_.chromaFormat == kChroma420 ? 6 : state_.chromaFormat == kChroma422 ? 8 : 12;
  state_.allocatedWidth = std::max(state_.allocatedWidth, state_.horizontalSize);
  state_.allocatedHeight = std::max(state_.allocatedHeight, state_.verticalSize);

  const size_t luma_bytes = static_cast<size_t>(state_.lumaWidth) * static_cast<size_t>(state_.lumaHeight);
  const size_t chroma_bytes = static_cast<size_t>(state_.chromaWidth) * static_cast<size_t>(state_.chromaHeight);
  // Stores grow but do not shrink, and luma and chroma are compared separately. Going from 640x480
  // in 4:2:0 to 352x288 in 4:4:4, luma falls from 307200 to 101376 bytes while chroma rises from
  // 76800 to 101376, so new stores get 307200 and 101376.
  if (luma_bytes > store_luma_bytes_ || chroma_bytes > store_chroma_bytes_) state_.reallocate = 1;
  if (state_.reallocate != 0)
    AllocateFrameStores(std::max(luma_bytes, store_luma_bytes_), std::max(chroma_bytes, store_chroma_bytes_));
  if (!(after == before)) {
    // Pictures of another geometry cannot serve as references.
    reference_held_ = false;
    state_.referenceSeen = 0;
    state_.awaitingReferences = 1;
  }
  line_scratch_.assign(static_cast<size_t>(state_.lumaWidth) * 4 + 64, 0);
  // 1280x720 has 921600 samples, above the limit of 524288; 720x576 has 414720 and goes without
  // prefetching.
  prefetch_prediction_ = luma_bytes >= kPrefetchPredictionSamples;
}

// Puts back a snapshot from CurrentGeometry and derives the chroma and macroblock sizes from it.
// blocksPerMacroblock is left alone; ApplySequenceGeometry sets it after its calls here.
void DecoderCore::RestoreGeometry(const Geometry& geometry) {
  state_.horizontalSize = geometry.horizontalSize;
  state_.verticalSize = geometry.verticalSize;
  state_.lumaWidth = geometry.lumaWidth;
  state_.lumaHeight = geometry.lumaHeight;
  state_.chromaFormat = geometry.chromaFormat;
  state_.chromaWidth = geometry.chromaFormat == kChroma444 ? geometry.lumaWidth : geometry.lumaWidth / 2;
  state_.chromaHeight = geometry.chromaFormat == kChroma420 ? geometry.lumaHeight / 2 : geometry.lumaHeight;
  state_.mbWidth = geometry.lumaWidth / 16;
  state_.mbHeight = geometry.lumaHeight / 16;
  sequence_is_mpeg1_ = geometry.mpeg1;
}

void DecoderCore::AllocateFrameStores(size_t luma_bytes, size_t chroma_bytes) {
  // Stores start black, so a picture predicted from a missing reference shows no stale memory.
  for (FrameStore& store : stores_) {
    // In video range, luma 16 with both chroma planes at 128 is black.
    store.planes[0].samples.assign(luma_bytes + 16, 16);
    store.planes[1].samples.assign(chroma_bytes + 16, 128);
    store.planes[2].samples.assign(chroma_bytes + 16, 128);
  }
  // Recorded without the 16 extra bytes, so that they compare directly with the plane sizes of a
  // new sequence.
  store_luma_bytes_ = luma_bytes;
  store_chroma_bytes_ = chroma_bytes;
  state_.reallocate = 0;
}

// group_of_pictures_header (6.2.2.6).
void DecoderCore::ParseGopHeader(BitReader& reader) {
  reader.Get(25);  // drop_frame_flag and time_code
  reader.Get(2);   // closed_gop, broken_link
  ParseExtensionAndUserData(reader, HeaderKind::Group);
}

// picture_header (6.2.3; semantics 6.3.9).
void DecoderCore::ParsePictureHeader(BitReader& reader) {
  state_.temporal_reference = static_cast<int32_t>(reader.Get(10));
  state_.pictureCodingType = static_cast<int32_t>(reader.Get(3));
  const int type = state_.pictureCodingType;
  // The picture mask holds one bit per picture type: 1 I, 2 P, 4 B.
  const int mask = state_.decodeMask & 0xFFFF;
  skipThisPicture_ = type < kIntraCoded || type > kBidirectionallyCoded || (mask & (1 << (type - 1))) == 0;
  state_.skipPicture = skipThisPicture_ ? 1 : 0;
  reader.Get(16);  // vbv_delay
  if (type == kPredictiveCoded || type == kBidirectionallyCoded) {
    state_.fullPelForwardVector = static_cast<int32_t>(reader.Get(1));
    const int code = static_cast<int>(reader.Get(3));
    // A code of 0 is treated as 1, which keeps the shift count from going negative. Code 3 gives a
    // size of 2 and a factor of 4.
    state_.forwardRSize = std::max(code, 1) - 1;
    state_.forwardF = 1 << state_.forwardRSize;
  }
  if (type == kBidirectionallyCoded) {
    state_.fullPelBackwardVector = static_cast<int32_t>(reader.Get(1));
    const int code = static_cast<int>(reader.Get(3));
    state_.backwardRSize = std::max(code, 1) - 1;
    state_.backwardF = 1 << state_.backwardRSize;
  }
  while (reader.Get(1) != 0 && !reader.PastEnd()) reader.Get(8);  // extra_information_picture
  state_.mpeg1Picture = 1;
  // Set before the extensions are parsed, as the picture coding extension may clear it.
  picture_header_valid_ = true;
  ParseExtensionAndUserData(reader, HeaderKind::Picture);
  // Without a coding extension the fields would keep the values of an earlier picture, so a
  // picture in MPEG-1 syntax gets the fixed ones. This must follow the parse, which decides the
  // syntax.
  if (state_.mpeg1Picture != 0) {
    state_.pictureStructure = kFramePicture;
    state_.framePredFrameDct = 1;
    state_.concealmentMotionVectors = 0;
    state_.intraDcPrecision = 0;
    state_.intraVlcFormat = 0;
    state_.alternateScan = 0;
    state_.qScaleType = 0;
  }
}

// extension_and_user_data (6.2.2.2); extension_start_code_identifier by Table 6-2.
bool DecoderCore::ParseExtensionAndUserData(BitReader& reader, HeaderKind after) {
  const uint8_t* data = reader.Base();
  const size_t fill = reader.EndPosition();
  bool first = true;
  for (;;) {
    reader.ByteAlign();
    const size_t at = reader.FindStartCode(std::min(reader.BytePosition(), fill));
    if (at + 4 > fill) {
      reader.SeekByte(fill);
      return false;
    }
    const uint8_t code = data[at + 3];
    // Only the first start code after the header counts: an extension there means MPEG-2 syntax,
    // anything else MPEG-1.
    if (first) {
      const uint8_t mpeg1 = code == kExtensionStart ? 0 : 1;
      state_.mpeg1Picture = mpeg1;
      state_.mpeg1Syntax = mpeg1;
      first = false;
    }
    if (code == kExtensionStart) {
      reader.SeekByte(at + 4);
      // Each extension counts only after the header it belongs to.
      const uint32_t identifier = reader.Get(4);
      if (identifier == 1 && after == HeaderKind::Sequence) {
        ParseSequenceExtension(reader);
      } else if (identifier == 3 && after == HeaderKind::Picture) {
        ParseQuantMatrixExtension(reader);
      } else if (identifier == 8 && after == HeaderKind::Picture) {
        ParsePictureCodingExtension(reader);
      }  // display, copyright, scalable extensions: passed over by the search
    } else if (code == kUserDataStart) {
      // Only the start code is stepped over; the search for the next one passes over the user data
      // itself.
      reader.SeekByte(at + 4);
    } else {
      reader.SeekByte(at);
      return true;
    }
  }
}

// sequence_extension (6.2.2.3; semantics 6.3.5).
void DecoderCore::ParseSequenceExtension(BitReader& reader) {
  reader.Get(8);  // profile_and_level_indication
  state_.progressiveSequence = static_cast<int32_t>(reader.Get(1));
  state_.chromaFormat = static_cast<int32_t>(reader.Get(2));
  // The extension holds the two bits above the header's twelve: 1 with a low part of 904 gives
  // 4096 + 904 = 5000. The mask drops high bits already set, so a repeated extension does not mix
  // with the earlier one.
  state_.horizontalSize = (state_.horizontalSize & 0xFFF) | static_cast<int32_t>(reader.Get(2) << 12);
  state_.verticalSize = (state_.verticalSize & 0xFFF) | static_cast<int32_t>(reader.Get(2) << 12);
  reader.Get(12);  // bit_rate_extension
  reader.Get(1);   // marker_bit
  reader.Get(8);   // vbv_buffer_size_extension
  reader.Get(1);   // low_delay
  reader.Get(7);   // frame_rate_extension_n and _d
}

// quant_matrix_extension (6.2.3.2; semantics 6.3.11).
void DecoderCore::ParseQuantMatrixExtension(BitReader& reader) {
  // The order matters: a new luma matrix also replaces its chroma matrix, and only then may the
  // last two flags load separate chroma matrices over it. A matrix whose flag is 0 stays as it
  // was.
  if (reader.Get(1) != 0) {
    ReadMatrix(reader, state_.intraMatrix);
    state_.chromaIntraMatrix = state_.intraMatrix;
  }
  if (reader.Get(1) != 0) {
    ReadMatrix(reader, state_.nonIntraMatrix);
    state_.chromaNonIntraMatrix = state_.nonIntraMatrix;
  }
  if (reader.Get(1) != 0) ReadMatrix(reader, state_.chromaIntraMatrix);
  if (reader.Get(1) != 0) ReadMatrix(reader, state_.chromaNonIntraMatrix);
}

// picture_coding_extension (6.2.3.1; semantics 6.3.10).
void DecoderCore::ParsePictureCodingExtension(BitReader& reader) {
  // The first index is the direction, forward then backward; the second is the component,
  // horizontal then vertical.
  state_.fCode[0][0] = static_cast<int32_t>(reader.Get(4));
  state_.fCode[0][1] = static_cast<int32_t>(reader.Get(4));
  state_.fCode[1][0] = static_cast<int32_t>(reader.Get(4));
  state_.fCode[1][1] = static_cast<int32_t>(reader.Get(4));
  state_.intraDcPrecision = static_cast<int32_t>(reader.Get(2));
  state_.pictureStructure = static_cast<int32_t>(reader.Get(2));
  state_.topFieldFirst = static_cast<int32_t>(reader.Get(1));
  state_.framePredFrameDct = static_cast<int32_t>(reader.Get(1));
  state_.concealmentMotionVectors = static_cast<int32_t>(reader.Get(1));
  state_.qScaleType = static_cast<int32_t>(reader.Get(1));
  state_.intraVlcFormat = static_cast<int32_t>(reader.Get(1));
  state_.alternateScan = static_cast<int32_t>(reader.Get(1));
  state_.repeatFirstField = static_cast<int32_t>(reader.Get(1));
  reader.Get(1);  // chroma_420_type
  state_.progressive_frame = static_cast<int32_t>(reader.Get(1));
  if (reader.Get(1) != 0) reader.Get(20);  // composite display fields
  // A structure of 0 and a vector code of 0 are not valid values. The parse goes on, but
  // DecidePicture then skips the picture.
  if (state_.pictureStructure == 0) picture_header_valid_ = false;
  for (const auto& direction : state_.fCode)
    for (int code : direction)
      if (code == 0) picture_header_valid_ = false;
}

// Decides whether the picture whose header was just parsed is decoded, and moves the wait for
// references on. Call it once per picture header, as it changes the state it reads.
bool DecoderCore::DecidePicture() {
  const int type = state_.pictureCodingType;
  if (state_.sequenceSeen == 0) {
    const bool stores_exist = store_luma_bytes_ > 0;
    if (!(host_.Flushed() && type == kIntraCoded && stores_exist)) {
      state_.skipPicture = 1;
      return false;
    }
  }
  if (state_.awaitingReferences != 0) {
    if (type == kBidirectionallyCoded) {
      state_.skipPicture = 1;
    } else {
      // Only a decoded I picture makes a reference: P pictures before it are skipped.
      state_.skipPicture = type == kIntraCoded ? 0 : 1;
      if (state_.referenceSeen != 0) {
        state_.awaitingReferences = 0;
        state_.skipPicture = 0;
      }
      if (type == kIntraCoded) state_.referenceSeen = 1;
    }
  }
  state_.sequenceSeen = 1;
  // Comes last because the wait above may have set skipPicture to 0 for a picture that the mask or
  // its header rules out.
  if (skipThisPicture_ || !picture_header_valid_ || store_luma_bytes_ == 0) state_.skipPicture = 1;
  return state_.skipPicture == 0;
}

}  // namespace zun::videodec
