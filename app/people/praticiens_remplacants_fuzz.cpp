// libFuzzer harness of the holder chosen by a replacing practitioner over an arbitrary
// practitioner-card zone (a card's bytes): the replacing practitioner's identifier read from the
// zone, the holder's identity written into situation 1 from RP.par, and the rule that a rewrite
// which would not fit the zone's capacity leaves the zone as it was.
// Input: one byte of room beyond the zone's used length, then the zone. The application folder
// holds RP.par authorising "0001234567" for holder 75112345, whose session is active (no
// question is asked) and whose authorisation has no date (in force).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "praticiens_remplacants.h"
#include "profils.h"

namespace praticiens_remplacants_fuzz {

using banc_fuzz::exiger;
using thelvane::cp1252::operator""_w1252;

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const std::string rp = banc_fuzz::dossier() + "/RP.par";
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/02/24", profil);
  WritePrivateProfileString("Remplacement", "75112345", "0001234567", profil);
  WritePrivateProfileString("Titulaires", "0001234567", "75112345", rp.c_str());
  WritePrivateProfileString("75112345", "Nom", "TITULAIRE", rp.c_str());
  WritePrivateProfileString("75112345", "ADELI", "8000123456799", rp.c_str());
  WritePrivateProfileString("75112345", "Numéro"_w1252.c_str(), "75112345", rp.c_str());
  WritePrivateProfileString("75112345", "Raison_sociale_structure",
                            "Maison de sante du grand boulevard de la ville", rp.c_str());
  WritePrivateProfileString("75112345", "Code_spécialité"_w1252.c_str(), "1", rp.c_str());
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  if (taille < 1) return;
  const uint64_t place = octets[0];
  const uint64_t utilise = taille - 1;
  const uint64_t capacite = utilise + place;
  // A guard behind the capacity: nothing may be written there.
  constexpr std::size_t kGarde = 64;
  std::vector<uint8_t> zone(capacite + kGarde, 0xA5);
  std::memcpy(zone.data(), octets + 1, utilise);
  const uint64_t u = ChoisirTitulaireRemplace(0, 1, zone.data(), capacite, utilise);
  exiger(u <= capacite);
  for (std::size_t i = capacite; i < zone.size(); ++i) exiger(zone[i] == 0xA5);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace praticiens_remplacants_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  praticiens_remplacants_fuzz::exercer(data, size);
  return 0;
}
#endif
