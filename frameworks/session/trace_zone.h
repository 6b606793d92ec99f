#pragma once
// The zone class is one source compiled into sessionosx (as Zone) and into the act-coding
// framework (as ZoneVOD). Each deliverable gives the writer of the zone's trace lines: in its
// own trace category, module 9, through its own bound common services.
namespace trace_zone {

void tracer(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace trace_zone
