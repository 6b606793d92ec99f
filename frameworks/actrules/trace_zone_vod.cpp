// The zone class's trace lines in this framework: category "VOD", module 9.
#include <cstdarg>

#include "liaison_vod.h"
#include "statuts_vod.h"
#include "trace_zone.h"

namespace trace_zone {

void tracer(int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vod::tracerListe(vod::MOD_ZONE, niveau, format, args);
  va_end(args);
}

}  // namespace trace_zone
