#pragma once
// ZoneVOD: the exchange session service's zone class, compiled into this framework from its one
// source (frameworks/session/zone.cpp), tracing in category "VOD", module 9. An input zone is a
// read-only walk over the caller's buffer; an output zone has a fixed capacity (0xF804 when
// full): it never grows. The frame hands an output zone's buffer to its caller and deletes the
// zone object without freeing the buffer.
#include "zone.h"

using ZoneVOD = Zone;
