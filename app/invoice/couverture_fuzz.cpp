// libFuzzer harness of the coverage questions over a patient card's rights zone: whatever bytes
// the zone holds, the beneficiary-block walk and every predicate read only inside the zone, a
// field given back lies inside it, answers stay in their ranges and labels (and the INS-C) are
// terminated inside their buffers. The same bytes taken as an invoice zone go through the
// act-class count and the forcing records, which never write past the zone's capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "banc_fuzz.h"
#include "classes_actes.h"
#include "couverture.h"
#include "forcages.h"
#include "identifiant_patient.h"
#include "zone_groupes.h"

namespace couverture_fuzz {

namespace {

using banc_fuzz::exiger;

struct Zone {
  const uint8_t* debut;
  uint64_t taille;
  // A field given back lies inside the zone (an empty one may come without its place).
  void champ(int32_t trouve, const uint8_t* p, uint64_t l) const {
    exiger(trouve == 0 || trouve == 1);
    if (trouve == 1 && l != 0)
      exiger(p >= debut && l <= taille && p - debut <= static_cast<int64_t>(taille - l));
  }
};

bool booleen(int32_t v) { return v == 0 || v == 1; }

// The label is terminated inside its buffer (or the buffer left as it was).
void libelle(const char* tampon, std::size_t taille) { exiger(std::memchr(tampon, '\0', taille) != nullptr); }

void questions(const Zone& z, int32_t rang) {
  const uint8_t* zone = z.debut;
  const uint64_t n = z.taille;
  const uint8_t* p = nullptr;
  uint64_t l = 0;
  for (uint32_t date : {0u, 20250615u, 99999999u}) {
    exiger(booleen(Beneficiaire_DroitsAMO(rang, zone, n, date)));
    z.champ(Beneficiaire_CodeCouverture(rang, zone, n, date, &p, &l), p, l);
    z.champ(Beneficiaire_CodeService(rang, zone, n, date, &p, &l), p, l);
    exiger(booleen(Beneficiaire_CodeServicePresent(rang, zone, n, date)));
    exiger(booleen(Beneficiaire_DroitsAMC(rang, zone, n, date)));
    exiger(booleen(Beneficiaire_PeriodeAMC109(rang, zone, n, date, 0)));
    exiger(booleen(Beneficiaire_PeriodeAMC109(rang, zone, n, date, 1)));
  }
  libelle(Beneficiaire_DateDebutAMC(), 11);
  libelle(Beneficiaire_DateFinAMC(), 11);
  exiger(booleen(Beneficiaire_DroitsAMOReference(rang, zone, n)));
  z.champ(Beneficiaire_CodeCouvertureReference(rang, zone, n, &p, &l), p, l);
  z.champ(Beneficiaire_CodeServiceReference(rang, zone, n, &p, &l), p, l);
  for (int32_t champ = 0; champ <= 7; ++champ) {
    z.champ(Beneficiaire_LireChamp107(rang, zone, n, champ, &p, &l), p, l);
    z.champ(Beneficiaire_LireChamp109(rang, zone, n, champ, &p, &l), p, l);
    z.champ(Beneficiaire_LireChamp112(rang, zone, n, champ, &p, &l), p, l);
  }
  Beneficiaire_IndicateurAMC(rang, zone, n);
  const char type = Beneficiaire_TypeAMC(rang, zone, n);
  exiger(type == 0 || type == 'U' || type == 'S');
  char tampon[32];
  std::memset(tampon, 'x', sizeof tampon);
  tampon[sizeof tampon - 1] = '\0';
  Beneficiaire_NumeroAMC(rang, zone, n, tampon, sizeof tampon);
  libelle(tampon, sizeof tampon);
  char court[4] = {'x', 'x', 'x', '\0'};
  Beneficiaire_NumeroAMC(rang, zone, n, court, sizeof court);
  libelle(court, sizeof court);
  exiger(booleen(Beneficiaire_LibelleC2S(rang, zone, n, 0, tampon, sizeof tampon)));
  libelle(tampon, sizeof tampon);
  exiger(booleen(Beneficiaire_LibelleC2S(rang, zone, n, 1, court, sizeof court)));
  libelle(court, sizeof court);
  exiger(booleen(Beneficiaire_EstC2SGereeRO(rang, zone, n)));
  const int32_t ame = Beneficiaire_EstAME(rang, zone, n, tampon, sizeof tampon);
  exiger(ame >= 0 && ame <= 2);
  libelle(tampon, sizeof tampon);
  const int32_t acs = Beneficiaire_TypeACS(rang, zone, n, tampon, sizeof tampon);
  exiger(acs >= 0 && acs <= 3);
  libelle(tampon, sizeof tampon);
  for (auto predicat : {Beneficiaire_DroitsAMCReference, Beneficiaire_GestionUnique,
                        Beneficiaire_TraitementAMC6, Beneficiaire_OrganismeAMCNul,
                        Beneficiaire_TPAMCAutorise, Beneficiaire_HorsTPAMCAutorise,
                        Beneficiaire_DREAutorisee, Beneficiaire_DRERectificativeAutorisee,
                        Beneficiaire_CouvertureType11, Beneficiaire_EstEnfant,
                        Beneficiaire_EstAssure, Beneficiaire_EstMigrant, Beneficiaire_EstCFE,
                        Beneficiaire_PossedeGroupe111, Couverture_EstMaterniteReference})
    exiger(booleen(predicat(rang, zone, n)));
  exiger(Beneficiaire_Age(rang, zone, n) >= 0);
  char insc[21];
  const int32_t longueur = IdentifiantPatientRang(rang, zone, n, insc, sizeof insc);
  exiger((longueur == 20 || longueur == 0) && std::strlen(insc) == static_cast<size_t>(longueur));
}

// The bytes as the invoice zone, with a little spare capacity: the forcing records insert and
// rewrite groups inside it and never past it.
void facture(const std::vector<uint8_t>& octets) {
  std::vector<uint8_t> tampon(octets);
  tampon.resize(octets.size() + 16, 0);
  ZoneFacture = {tampon.data(), tampon.size(), octets.size()};
  exiger(booleen(Facture_ActesTabcodigTousOuAucun(tampon.data(), octets.size())));
  for (char lettre : {'M', 'D', '5'}) {
    Facture_NoterForcage(lettre);
    Facture_NoterLettreForcage(lettre);
    for (int32_t detail : {1610, 1620, 1630})
      for (int32_t occurrence : {1, 2}) Acte_NoterForcage(detail, occurrence, 12, lettre);
    exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  }
  ZoneFacture = {};
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  // A copy of exactly the given size: a read past it is seen by the sanitizer.
  const std::vector<uint8_t> donnees(octets, octets + taille);
  const Zone z{donnees.data(), donnees.size()};
  for (int32_t rang : {-1, 0, 1, 2, 3, 4}) questions(z, rang);
  facture(donnees);
}

}  // namespace couverture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  couverture_fuzz::exercer(data, size);
  return 0;
}
#endif
