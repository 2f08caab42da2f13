// Kernel-streaming structures as minidrivers and the stream class see them. KSPROPERTY
// and KSPIN_MEDIUM keep their byte layouts (24 bytes each), since they travel in request
// buffers; the property tables are the stream class's own view of a minidriver's
// property sets: which items exist, which directions they serve and the smallest
// property and data buffers they accept.
#pragma once

#include "com/guid.h"
#include "kernel/ntdef.h"

inline constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
inline constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;

// The header of every property request: the set, the item and the direction.
struct KSPROPERTY {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
using PKSPROPERTY = KSPROPERTY*;
static_assert(sizeof(KSPROPERTY) == 24);

struct KSPIN_MEDIUM {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(KSPIN_MEDIUM) == 24);

enum KSPIN_DATAFLOW : ULONG { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };

// One property item of a set. A minidriver of the stream class marks the directions it
// serves; its own request handler does the work.
struct KSPROPERTY_ITEM {
  ULONG PropertyId;
  BOOLEAN GetSupported;
  ULONG MinProperty;
  ULONG MinData;
  BOOLEAN SetSupported;
  const void* Values;  // the item's published values (ranges and defaults), or null
};

struct KSPROPERTY_SET {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
};

// The categories a filter belongs to; a stream-class minidriver lists no nodes.
struct KSTOPOLOGY {
  ULONG CategoriesCount;
  const GUID* Categories;
  ULONG TopologyNodesCount;
  const GUID* TopologyNodes;
  ULONG TopologyConnectionsCount;
  const void* TopologyConnections;
};

// Looks up `property` in `sets`: the item, or null when the set or the item is absent.
const KSPROPERTY_ITEM* FindPropertyItem(const KSPROPERTY_SET* sets, ULONG set_count, const KSPROPERTY& property);

// A format, and a range of formats, as streams exchange them: the size of the whole
// block (this header and the specifier's structure after it), the sample size and the
// three GUIDs that name the media type.
struct KSDATAFORMAT {
  ULONG FormatSize;
  ULONG Flags;
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64);

enum KSSTATE : ULONG { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };

struct KSTIME {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
};

// The header of one buffer of a stream; the stream's media-specific header (the frame
// information of a video stream) follows it directly.
struct KSSTREAM_HEADER {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;

inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x00000004;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
