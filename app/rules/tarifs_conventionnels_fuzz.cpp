// libFuzzer harness of the tariff tables' reading: the input's first byte gives the kind of
// amount (its low two bits), the speciality (its next three bits, 0 to 7) and the patient's age
// class; the second byte the tariff zone code of the invoice; then the act code up to a NUL, then
// the bytes of one table laid out as Tarifcv, Tarifcv_011, Tarifncv, categspe and TableB6 alike.
// Whatever the bytes, a lookup answers a non-negative amount, 0 whenever the tariff-known flag
// says it failed, the flag is 0 or 1, the fund's own table answers as the general one holding the
// same bytes, and the surcharge category is 0, 1 or 2. Lookups are silent (messages off).
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "chemins.h"
#include "tarifs_conventionnels.h"
#include "zone_groupes.h"

namespace tarifs_conventionnels_fuzz {

using banc_fuzz::exiger;

// The invoice: practitioner under convention of the speciality, the tariff zone, a birth date.
std::string facture(int32_t specialite, uint8_t zone_tarif, bool adulte) {
  const std::string spec = std::string(1, static_cast<char>('0' + specialite / 10)) +
                           static_cast<char>('0' + specialite % 10);
  const std::string zone = std::to_string(zone_tarif);
  const std::string naissance = adulte ? "19800101" : "20200101";
  std::string z;
  const auto groupe = [&](uint16_t id, std::initializer_list<std::string> champs) {
    std::string contenu;
    for (const std::string& c : champs) contenu += static_cast<char>(c.size()) + c;
    z += static_cast<char>(id >> 8);
    z += static_cast<char>(id & 0xFF);
    z += static_cast<char>(contenu.size());
    z += contenu;
  };
  groupe(1120, {"", "", "", "", "1", spec, zone});
  groupe(1130, {"", "", "", naissance});
  return z;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 2) return;
  const int32_t nature = entree[0] & 0x03;
  const int32_t specialite = (entree[0] >> 2) & 0x07;
  const bool adulte = (entree[0] & 0x20) != 0;
  const std::string reste(reinterpret_cast<const char*>(entree) + 2, taille - 2);
  const std::size_t nul = reste.find('\0');
  if (nul == std::string::npos) return;
  const std::string code = reste.substr(0, nul), table = reste.substr(nul + 1);

  const std::string dossier = banc_fuzz::sous_dossier_vide("Tables");
  for (const char* nom : {"Tarifcv", "Tarifcv_011", "Tarifncv", "categspe", "TableB6"})
    banc_fuzz::ecrire(std::string("Tables/") + nom + ".tab",
                      reinterpret_cast<const uint8_t*>(table.data()), table.size());
  RepertoireCharge_Definir("Tables", dossier.c_str());

  std::string z = facture(specialite, entree[1], adulte);
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = ZoneGroupes{reinterpret_cast<uint8_t*>(z.data()), z.size(), z.size(), 0};
  const uint32_t date = 20260105;

  const int64_t general =
      Tarif_Conventionnel(code.data(), code.size(), date, specialite, 0, nature, 0);
  const int32_t connu = Tarif_EstConnu();
  exiger(connu == 0 || connu == 1);
  exiger(general >= 0);
  exiger(connu == 1 || general == 0);
  exiger(Tarif_Conventionnel(code.data(), code.size(), date, specialite, 11, nature, 0) == general);
  exiger(Tarif_EstConnu() == connu);

  const int64_t libre = Tarif_NonConventionnel(code.data(), code.size(), date, specialite, nature, 0);
  exiger(libre >= 0);
  exiger(Tarif_EstConnu() == 1 || libre == 0);
  if (entree[1] < 40 || entree[1] >= 80) exiger(libre == 0 && Tarif_EstConnu() == 0);

  const int32_t categorie = Acte_CategorieMajoration(code.data(), code.size(), entree[1] * 10);
  exiger(categorie >= 0 && categorie <= 2);

  Tarif_MarquerConnu();
  ZoneFacture = garde;
}

}  // namespace tarifs_conventionnels_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarifs_conventionnels_fuzz::exercer(data, size);
  return 0;
}
#endif
