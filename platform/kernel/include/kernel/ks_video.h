// The kernel-streaming video structures, as the driver includes them; they belong to the
// protocol user mode shares (ks/video_structures.h).
#pragma once

#include "kernel/ks.h"
#include "ks/video_structures.h"
