// libFuzzer harness of the practitioner choice over an arbitrary practitioner-card zone (a
// card's or a flux's bytes): the situation chosen by the command parameter and published, the
// texts that name the practitioner at every room, the record name made back from the text, and
// the replaced practitioner's groups written into a small invoice and batch zone.
// Input: one byte choosing the parameter, one byte of room, then the zone.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "praticiens.h"
#include "profils.h"
#include "ps_origine_executant.h"
#include "zone_groupes.h"

namespace praticiens_fuzz {

using banc_fuzz::exiger;

// A text within its room, terminated, nothing written past it.
void verifier_texte(int32_t (*texte)(const uint8_t*, uint64_t, char*, std::size_t),
                    const uint8_t* zone, uint64_t utilise, std::size_t taille) {
  std::vector<char> t(taille + 8, '\x7F');
  const int32_t n = texte(zone, utilise, t.data(), taille);
  exiger(t[taille] == '\x7F');
  if (texte != IdentifiantPS) {
    exiger(n >= 0 && (taille == 0 ? n == 0 : static_cast<std::size_t>(n) < taille));
    if (taille != 0) exiger(t[static_cast<std::size_t>(n)] == '\0');
  }
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    return true;
  }();
  (void)pret;
  if (taille < 2) return;
  // Always an 'S': the choice never waits for a dialog.
  static const char* const kParametres[] = {"S1", "S2", "S9", "S0", "SX", "S751123452", "HS"};
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s",
                kParametres[octets[0] % (sizeof kParametres / sizeof kParametres[0])]);
  const std::size_t place = octets[1];
  const uint8_t* zone = octets + 2;
  const uint64_t utilise = taille - 2;

  std::vector<uint8_t> copie(zone, zone + utilise);
  copie.resize(2 * utilise + 1);
  uint64_t u = utilise;
  // The situation an earlier input stored is forgotten: a number not found in this card stores
  // none and leaves the key as it was.
  WritePrivateProfileString("PS", "Situation", nullptr, Chemin_ProfilPrincipal());
  ChoisirSituationPS(0, copie.data(), copie.size(), &u);
  exiger(u <= copie.size());
  const uint32_t rang = GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal());
  exiger(rang <= static_cast<uint32_t>(NombreSituationsPS(copie.data(), u)) || rang == 1);

  for (auto texte : {TextePS, NomDossierPS, NumeroFacturationPS, IdentifiantPS}) {
    verifier_texte(texte, copie.data(), u, place);
    verifier_texte(texte, copie.data(), u, 128);
  }
  char t[256] = {};
  if (TextePS(copie.data(), u, t, sizeof t) > 0) {
    const std::string nom = NomDossierPSDepuisTexte(t);
    exiger(nom.find('/') == std::string::npos && nom.find("..") == std::string::npos);
  }

  std::vector<uint8_t> cible(place + 1);
  const uint64_t facture =
      Facture_AjouterPSOrigine(1, copie.data(), u, cible.data(), cible.size(), 0);
  exiger(facture <= cible.size());
  const uint64_t lot = Lot_AjouterPSRemplace(7, 1, copie.data(), u, cible.data(), cible.size(),
                                             facture);
  exiger(lot <= cible.size());
  Mode_KOB = 0;
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace praticiens_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  praticiens_fuzz::exercer(data, size);
  return 0;
}
#endif
