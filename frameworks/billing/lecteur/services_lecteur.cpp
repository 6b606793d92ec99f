// The card management's services that the card reads ask, through one table.
#include "lecteur_kob.h"
#include "api_mgc.h"
#include "etat_carte.h"
#include "lecteurs_mgc.h"

namespace kob {

namespace {
constexpr ServicesLecteur SERVICES_REELS{&MGC_InfosLecteur, &MGC_LireDroitsOrbile};
const ServicesLecteur* services_en_place = &SERVICES_REELS;
}  // namespace

const ServicesLecteur& services_lecteur() { return *services_en_place; }

namespace essai {
void remplacer_services_lecteur(const ServicesLecteur* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

}  // namespace kob
