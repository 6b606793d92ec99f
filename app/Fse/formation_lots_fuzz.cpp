// libFuzzer harness of the invoice index text the lot recording gives its marks to (an index
// other stations share): whatever the bytes, Index_PoserCle gives the text the profile engine
// writes for the same key, set or deleted, in the invoice's section, and the engine reads a key
// set back from it. The first byte chooses the key and whether it is set; the rest is the
// index's text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "fichiers_memoire.h"
#include "formation_lots.h"
#include "profils.h"

namespace formation_lots_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  static constexpr const char* kCles[] = {"DansFSE", "Date_lotFSE", "NbFact_lotFSE", "DansDRE"};
  const char* cle = kCles[entree[0] % 4];
  const bool efface = (entree[0] & 0x80) != 0;
  const char* valeur = efface ? nullptr : "202401150000";
  const std::string section = "000000001";
  const std::string texte(reinterpret_cast<const char*>(entree + 1), taille - 1);

  const std::string chemin = banc_fuzz::ecrire("File000000001.hif", entree + 1, taille - 1);
  Ini_ReinitialiserPourTests();
  WritePrivateProfileString(section.c_str(), cle, valeur, chemin.c_str());
  Ini_ViderSiModifie(chemin.c_str());
  const std::optional<std::string> moteur = Fichier_LireTout(chemin);
  exiger(moteur.has_value());

  const std::string pose =
      Index_PoserCle(texte, section, cle,
                     efface ? std::nullopt : std::optional<std::string_view>(valeur));
  exiger(pose == *moteur);
  Ini_ReinitialiserPourTests();
  if (!efface) exiger(Ini_LireCle(section.c_str(), cle, "", chemin.c_str()) == valeur);
  Ini_ReinitialiserPourTests();
}

}  // namespace formation_lots_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  formation_lots_fuzz::exercer(data, size);
  return 0;
}
#endif
