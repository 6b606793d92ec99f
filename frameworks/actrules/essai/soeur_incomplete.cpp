// A stand-in of sessionosx that exports only the first of the two names the act-coding framework
// binds: the binding must close it again and leave every slot null.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint16_t SGD_EcrireZoneOut(uint16_t, uint8_t*, uint64_t,
                                                                             void (*)(void*)) {
  return 0;
}
