// libFuzzer harness of the outside input read by the invoice complements and the final rules: an
// act flux date and exit hour, then the bytes of an invoice zone (256 bytes of room past them).
// Layout: date text, NUL, hour text, NUL, zone bytes.
//
// Whatever the bytes: a stay date-time is empty or twelve characters whose date part and minutes
// are digits ("00"); the zone readers answer 0 or 1 and count no fewer B2 records than three per
// act entry; the start-of-care and association edits keep the zone a well-formed groups zone
// within its capacity and never lengthen it past the room.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "complements_facture.h"
#include "regles_finales.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace regles_finales_fuzz {

using banc_fuzz::exiger;

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

bool zone_bien_formee(const ZoneGroupes& z) {
  return z.utilise <= z.capacite &&
         KOB_For_each_struct(z.donnees, z.utilise, bien_forme) == static_cast<int64_t>(z.utilise);
}

bool binaire(int32_t r) { return r == 0 || r == 1; }

// The text from `debut` to the next NUL (or the end); `debut` moves past the NUL.
std::string texte(const uint8_t* entree, size_t taille, size_t& debut) {
  const size_t d = debut < taille ? debut : taille;
  const void* nul = std::memchr(entree + d, '\0', taille - d);
  const size_t fin = nul == nullptr ? taille : static_cast<size_t>(static_cast<const uint8_t*>(nul) - entree);
  debut = fin + 1;
  return std::string(reinterpret_cast<const char*>(entree) + d, fin - d);
}

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  const ZoneGroupes garde = ZoneFacture;

  size_t debut = 0;
  const std::string date = texte(entree, taille, debut);
  const std::string heure = texte(entree, taille, debut);
  const std::string t = Hospitalisation_DateHeure(date, heure);
  exiger(t.empty() || t.size() == 12);
  if (!t.empty()) {
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7}) exiger(t[i] >= '0' && t[i] <= '9');
    exiger(t.substr(10) == "00");
  }

  const size_t d = debut < taille ? debut : taille;
  std::vector<uint8_t> zone(entree + d, entree + taille);
  const uint64_t longueur = zone.size();
  zone.resize(longueur + 256, 0);
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), longueur, 0};
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;

  int64_t records = -1;
  exiger(binaire(Regle_NombreActesB2(z, u, &records)));
  int64_t entrees = 0;
  while (KOB_Struct_exists(1600, static_cast<int32_t>(entrees) + 1, z, u) != 0) ++entrees;
  exiger(records >= 3 * entrees);
  exiger(binaire(Regle_OrdrePrixUnitaire(z, u)));
  exiger(binaire(Regle_HonorairesBase(z, u)));
  exiger(binaire(Regle_ExonerationAttentat(z, u)));
  exiger(binaire(Facture_ContientActeActderog(z, u)));
  for (int32_t o = 1; o <= 2; ++o) exiger(binaire(Regle_PrixLimiteVente(1610, o, z, u)));

  const bool forme = zone_bien_formee(ZoneFacture);
  for (int32_t o = 1; o <= 3; ++o) {
    exiger(binaire(Facture_AjusterDebutSoins(o)));
    exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
    if (forme) exiger(zone_bien_formee(ZoneFacture));
  }
  exiger(binaire(Facture_EffacerAssociationCCAMUnique()));
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  if (forme) exiger(zone_bien_formee(ZoneFacture));

  ZoneFacture = garde;
  Pont_DefinirServices(pont_avant);
}

}  // namespace regles_finales_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  regles_finales_fuzz::exercer(data, size);
  return 0;
}
#endif
