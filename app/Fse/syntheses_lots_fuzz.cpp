// libFuzzer harness of what the lot summaries read from outside: the same bytes read as a lot
// index (its `Liste`, dates, `Type` and print marks) and as the workspace image of an invoice the
// list names. Whatever the bytes: each kind fills its sheets without reading past what it was
// given, a lot is printed at most once per kind (a second run of the same kind adds no sheet),
// and the main workspace stays the current one.
#include <cstdint>
#include <cstdio>
#include <string>

#include "banc_fuzz.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "syntheses_lots.h"

namespace syntheses_lots_fuzz {

using banc_fuzz::exiger;

constexpr int64_t kDocument = 91;

std::string texte(int32_t (*sorte)(int64_t)) {
  Fen_Ouvrir(kDocument);
  exiger(sorte(kDocument) == 1);
  const int64_t n = Fen_LongueurTexte(kDocument);
  Fen_Fermer(kDocument);
  return std::to_string(n);
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string app = banc_fuzz::sous_dossier_vide("application_syntheses") + "/";
  banc_fuzz::sous_dossier_vide("application_syntheses/Lots");
  banc_fuzz::sous_dossier_vide("application_syntheses/FSE");
  Chemin_DefinirDossierApplicationPourTests(app.c_str());
  Ini_ReinitialiserPourTests();
  banc_fuzz::ecrire("application_syntheses/Lots/File0001.hil", entree, taille);
  banc_fuzz::ecrire("application_syntheses/Lots/File0A01.hil", entree, taille);
  banc_fuzz::ecrire("application_syntheses/FSE/File000000001.inf", entree, taille);
  for (auto sorte : {Bordereaux_ImprimerLots, Bordereaux_ImprimerDegrades,
                     Bordereaux_ImprimerOrdonnances}) {
    texte(sorte);
    Ini_ReinitialiserPourTests();
    // Printed once per kind: the second run finds every lot marked.
    Fen_Ouvrir(kDocument);
    sorte(kDocument);
    exiger(Fen_LongueurTexte(kDocument) <= 1);
    Fen_Fermer(kDocument);
    exiger(&ZonesFacture_Courantes() == &ZonesFacture_Principales());
  }
  ZonesFacture_Vider(ZonesFacture_Secondaires());
  FenetresTexte_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace syntheses_lots_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  syntheses_lots_fuzz::exercer(data, size);
  return 0;
}
#endif
