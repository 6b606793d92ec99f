// Placeholder until the trace front lands: traces are off.
#include "trace_front.h"

int32_t bActivationTrace = 0;

uint16_t MC_usActiverTrace(const char*, const char*) { return 0xFFFF; }
uint16_t MC_InitialiserTraces(const char*, const char*) { return 0xFFFF; }
void MC_ArretTraces(void) { bActivationTrace = 0; }
int32_t MC_bTraceActive(void) { return bActivationTrace; }
void MC_TraceEcrire(const char*, int, int, const char*, ...) {}
void MC_TraceEcrireUnformated(const char*, int, int, const char*) {}
void MC_TraceEcrire2(...) {}
void MC_TraceEcrireBinaire(...) {}
