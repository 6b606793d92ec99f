#include "services_pont.h"

ServicesPont Pont_DefinirServices(const ServicesPont&) { return {}; }
void CapturerSignalement(int64_t, const char*, const char*, int32_t, int32_t) {}
uint64_t Pont_ModeKOB() { return 0; }
