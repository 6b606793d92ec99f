// A stand-in sibling for the binding tests: exports every name a tariff framework binds. Built
// twice: whole, and with one name renamed away (-DMC_ArretTraces=...) to stand for a sibling that
// lacks it.
#include "noms_soeurs.h"

#define ZUV_DEFINIR(n) extern "C" __attribute__((visibility("default"))) void n() {}
ZUV_NOMS_SGD(ZUV_DEFINIR)
ZUV_NOMS_SMC_MUTUELLE(ZUV_DEFINIR)
ZUV_NOMS_SMS(ZUV_DEFINIR)
ZUV_NOMS_SJS(ZUV_DEFINIR)
ZUV_NOMS_MODULE(ZUV_DEFINIR, STSU)
ZUV_NOMS_MODULE(ZUV_DEFINIR, ZUV4)
ZUV_NOMS_MODULE(ZUV_DEFINIR, ZUV8)
ZUV_NOMS_MODULE(ZUV_DEFINIR, STSM)
ZUV_NOMS_MODULE(ZUV_DEFINIR, STSR)
