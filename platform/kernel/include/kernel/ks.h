// Kernel-streaming structures as minidrivers and the stream class see them. The ones that
// travel between user mode and a driver (property headers, formats) are the protocol's
// (ks/structures.h); the property tables are the stream class's own view of a
// minidriver's property sets: which items exist, which directions they serve and the
// smallest property and data buffers they accept.
#pragma once

#include "com/guid.h"
#include "kernel/ntdef.h"
#include "ks/structures.h"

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
