// The filter graph manager and the capture graph builder.
//
// Both are made by CoCreateInstance (CLSID_FilterGraph, CLSID_CaptureGraphBuilder2) or by
// the helpers below. The graph answers IGraphBuilder, IFilterGraph2, IMediaControl,
// IMediaEventEx, IMediaEventSink, IMediaFilter, IMediaSeeking, IGraphConfig,
// IAMGraphStreams and IVideoWindow (media/video_window.h).
//
// State changes go to the filters downstream first: a renderer stops before the filter
// that feeds it, so a thread blocked delivering to it is released before its own filter
// is stopped and joins it. On its first pause the graph takes a clock (the first filter
// that offers one, else the system clock) unless SetSyncSource chose one, even none.
// Stop keeps the position: the next run starts there. EC_COMPLETE reaches the program once
// every renderer of the graph has completed.
#pragma once

#include "media/interfaces.h"

namespace zun::media {

HRESULT CreateFilterGraph(IGraphBuilder** graph);
HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** builder);

}  // namespace zun::media
