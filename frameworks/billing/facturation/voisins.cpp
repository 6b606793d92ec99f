// The services of invoice formatting and of the reader layer that the masking and the invoice's
// reader message call (services_attendus.h), in one table that tests may replace.
#include "services_attendus.h"

namespace kob {
namespace {

constexpr ServicesFacture SERVICES_REELS{&usSCRIPTGetTypeMasquage, &usFSEGetIdTypeB2,
                                         &usLECEnteteMsgIn, &usLECInsereCtxMsgIn};
const ServicesFacture* services_en_place = &SERVICES_REELS;

}  // namespace

const ServicesFacture& services_facture() { return *services_en_place; }

namespace essai {
void remplacer_services_facture(const ServicesFacture* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

}  // namespace kob
