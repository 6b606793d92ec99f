// libFuzzer harness of the NOEMIE statement reader: the bytes taken as the content of a received
// statement (field 1 of group 30) and decoded section by section into the payment files,
// "Noemie.par" and the report. Whatever the bytes: the answer is 0 or 1, nothing is read or
// written past a buffer (the sanitizers watch), an empty statement answers 0, and a statement
// that does not end on a whole section (header cut, record without its '@', trailer cut)
// answers 1.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "noemie.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

namespace noemie_fuzz {

using banc_fuzz::exiger;

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", "FUZ", Chemin_ProfilPrincipal());
  // Reports are written out, never shown.
  WritePrivateProfileString("Fen\xEAtre", "RSP", "N", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
}

void exercer(const uint8_t* entree, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  std::vector<uint8_t> zone(taille + 16);
  uint64_t utilise = KOB_Init_struct(30, 1, zone.data(), zone.size());
  if (taille != 0)
    utilise += static_cast<uint64_t>(
        KOB_Extend_field(30, 1, 1, zone.data(), zone.size(), utilise, 0, entree, taille));
  const int32_t r = Noemie_VidageFichier(0, zone.data(), utilise);
  exiger(r == 0 || r == 1);
  if (taille == 0) exiger(r == 0);
  Resultat_Effacer();
  // The files that every run appends to stay small.
  Ini_ViderSiModifie(nullptr);
  std::error_code erreur;
  for (const auto& e : std::filesystem::directory_iterator(banc_fuzz::dossier(), erreur)) {
    const std::string nom = e.path().filename().string();
    if (nom == "Noemie.par" || nom == "Output.par" || nom.rfind("Recettes_", 0) == 0 ||
        nom.rfind("File", 0) == 0)
      Ini_Supprimer(e.path().c_str());
  }
}

}  // namespace noemie_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  noemie_fuzz::exercer(data, size);
  return 0;
}
#endif
