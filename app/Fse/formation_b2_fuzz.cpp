// libFuzzer harness of what the B2 file recording reads from the card-system framework: the
// formatting output, whose groups 20 and 21 (25 and 26 for a file of DRE lots) hold the head
// and the tail of the file. Whatever the bytes: the recording succeeds, the B2 file is the head,
// the lots' bytes and the tail as the output's fields give them (an absent field counts as
// empty, a field past the output's end is never read), and "En_cours.bx" is gone.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "formation_b2.h"
#include "profils.h"
#include "zone_groupes.h"

namespace formation_b2_fuzz {

using banc_fuzz::exiger;

constexpr const char* kLots = "LOTS-DU-FICHIER";

// The application folder: its B2 and lot folders, nothing compressed nor ciphered.
std::string application() {
  static const std::string dossier = [] {
    const std::string d = banc_fuzz::sous_dossier_vide("application_b2");
    for (const char* r : {"B2", "Lots"}) banc_fuzz::sous_dossier_vide("application_b2/" + std::string(r));
    const std::string profil =
        "[Fichiers]\r\nCompression=N\r\nChiffrement=N\r\n[KORUM-Orbile]\r\nFichier_B2=TTER001\r\n"
        "[Param\xE8tres]\r\nIncident=/dev/null\r\n";
    banc_fuzz::ecrire("application_b2/ThelvaneOSX.ini",
                      reinterpret_cast<const uint8_t*>(profil.data()), profil.size());
    return d;
  }();
  return dossier;
}

std::string champ(int32_t g, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(g, 1, 1, zone, longueur, &d, &n) != 1) return {};
  return std::string(reinterpret_cast<const char*>(d), n);
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string app = application();
  Chemin_DefinirDossierApplicationPourTests(app.c_str());
  Ini_ReinitialiserPourTests();
  const std::string fichier = app + "/B2/TTER001.b2";
  std::remove(fichier.c_str());
  banc_fuzz::ecrire("application_b2/B2/En_cours.bx", reinterpret_cast<const uint8_t*>(kLots),
                    std::strlen(kLots));

  exiger(B2_Enregistrer(0, entree, taille) == 1);
  const bool dre = KOB_Struct_exists(25, 1, entree, taille) == 1;
  const std::optional<std::string> b2 = Fichier_LireTout(fichier);
  exiger(b2.has_value());
  exiger(*b2 == champ(dre ? 25 : 20, entree, taille) + kLots + champ(dre ? 26 : 21, entree, taille));
  exiger(!std::filesystem::exists(app + "/B2/En_cours.bx"));
}

}  // namespace formation_b2_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  formation_b2_fuzz::exercer(data, size);
  return 0;
}
#endif
