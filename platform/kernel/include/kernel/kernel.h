// Everything the capture driver uses of the kernel.
#pragma once

#include "kernel/debug.h"
#include "kernel/device.h"
#include "kernel/dpc.h"
#include "kernel/event.h"
#include "kernel/fault.h"
#include "kernel/interrupt.h"
#include "kernel/irql.h"
#include "kernel/list.h"
#include "kernel/ntdef.h"
#include "kernel/pool.h"
#include "kernel/registers.h"
#include "kernel/registry.h"
#include "kernel/spinlock.h"
#include "kernel/time.h"
