// The identity traits entry: not built yet; every call is named in the analysis trace and
// defines nothing, so that a query never goes out with an identity nobody checked.
#include "traits_obi.h"

#include "services_installables.h"

int32_t OBi_DefinirTraits(int64_t) {
  Service_NonDisponible("OBi.DefinirTraits");
  return 0;
}
int32_t OBi_DefinirTraitsINS(int64_t) {
  Service_NonDisponible("OBi.DefinirTraitsINS");
  return 0;
}
int32_t OBi_SurChangementTraits(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                                int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                                int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                                char*, int32_t) {
  return 0;
}
int32_t OBi_SurChangementTraitsINS(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                                   int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t,
                                   int32_t, int32_t, double*, int32_t, int32_t, int32_t,
                                   int64_t*, int32_t, char*, int32_t) {
  Service_NonDisponible("OBi.SurChangementTraitsINS");
  return 0;
}
int32_t OBi_ValiderTraits(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                          int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                          int32_t) {
  Service_NonDisponible("OBi.ValiderTraits");
  return 0;
}
int32_t OBi_ValiderTraitsINS(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                             int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                             int64_t*, int32_t) {
  Service_NonDisponible("OBi.ValiderTraitsINS");
  return 0;
}
