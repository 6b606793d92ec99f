// libFuzzer harness of what the card-reading commands take from outside. The first byte
// chooses the reader, the rest is its input: 0 a command parameter sent by a host program (the
// card-holder code, the reading date, the practitioner and patient file names), 1 and 2 a
// patient-card output (read with status 0, resp. 0xF001) turned into the two patient zones.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "commandes_cartes.h"
#include "dossier_application.h"
#include "profils.h"

namespace commandes_cartes_fuzz {

namespace {

using banc_fuzz::exiger;

void parametre(const uint8_t* octets, size_t taille) {
  std::string p(reinterpret_cast<const char*>(octets), taille < 1023 ? taille : 1023);
  p = p.c_str();  // a parameter ends at its first NUL
  const std::string code = ParametreCartes_Code(p.c_str(), true);
  exiger(code.empty() || code == "L" || code.size() == 4);
  const std::string date = ParametreCartes_Date(p.c_str());
  exiger(date.empty() || date.size() == 8);
  for (const char* marqueur : {"/PS_", "/OB_"}) {
    std::string nom;
    const std::size_t m = ParametreCartes_Fichier(p.c_str(), marqueur, &nom);
    exiger(m == std::string::npos || m < p.size());
    // A name chosen by the host stays a bare name of the interface folder ("PS_<id>.par": an id
    // ending in '.' gives "..par", still a bare name).
    exiger(nom.find_first_of("/\\") == std::string::npos);
    exiger(nom.empty() || nom.substr(0, nom.size() - 4).find("..") == std::string::npos);
  }
}

void zones(const uint8_t* octets, size_t taille, uint16_t statut) {
  ZoneGroupes carte, droits;
  const int32_t r = ZonesPatient_DepuisSortie(octets, taille, statut, carte, droits);
  exiger(r == 0 || r == 2);
  if (r == 0) {
    exiger(carte.utilise != 0 && carte.utilise <= carte.capacite);
    exiger(droits.utilise != 0 && droits.utilise <= droits.capacite);
  } else {
    exiger(carte.donnees == nullptr && droits.donnees == nullptr);
  }
  Commande_LibererZone(carte);
  Commande_LibererZone(droits);
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  static const bool pret = [] {
    // The conversions read the reference date from the main profile of this folder.
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    Ini_ReinitialiserPourTests();
    const std::string profil = "[B\xE9n\xE9" "ficiaire]\r\nDate_r\xE9" "f\xE9rence=15/06/24\r\n";
    banc_fuzz::ecrire("ThelvaneOSX.ini", reinterpret_cast<const uint8_t*>(profil.data()),
                      profil.size());
    return true;
  }();
  (void)pret;
  switch (octets[0] % 3) {
    case 0:
      parametre(octets + 1, taille - 1);
      break;
    case 1:
      zones(octets + 1, taille - 1, 0);
      break;
    default:
      zones(octets + 1, taille - 1, 0xF001);
      break;
  }
}

}  // namespace commandes_cartes_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  commandes_cartes_fuzz::exercer(data, size);
  return 0;
}
#endif
