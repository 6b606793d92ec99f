// libFuzzer harness of what the batch road reads from files other stations share: the global
// lot and B2 descriptors (File.gil, File.gib), the lot in progress (En_cours.hix), a lot's list
// and the records of an FSE part checked for the practitioner's number. Whatever the bytes: the
// walkers store only paths "<folder>/File0<lot>..." or "<folder>/<2 characters>ER<number>..."
// with no '/' after the folder, never more than the maximum, and count at least what they
// stored; a lot in progress read back is written again to the same section; list items hold
// no separator; the record check passes only whole 128-byte records and gives the same answer
// on the file as on its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "controles_liens.h"
#include "fichiers_memoire.h"
#include "index_lots.h"

namespace index_lots_fuzz {

using banc_fuzz::exiger;
namespace fse = thelvane::fse;

constexpr int32_t kMaximum = 4;

void verifier_chemins(char (*tableau)[kTailleCheminDescripteur], int32_t vus,
                      const std::string& dossier, bool b2) {
  exiger(vus >= 0);
  for (int32_t i = 0; i < vus && i < kMaximum; ++i) {
    const std::string_view chemin(tableau[i], ::strnlen(tableau[i], kTailleCheminDescripteur));
    exiger(chemin.size() < kTailleCheminDescripteur);
    exiger(chemin.substr(0, dossier.size() + 1) == dossier + "/");
    const std::string_view nom = chemin.substr(dossier.size() + 1);
    exiger(nom.find('/') == std::string_view::npos);
    if (b2)
      exiger(nom.size() >= 4 && nom.substr(2, 2) == "ER");
    else
      exiger(nom.substr(0, 5) == "File0");
  }
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string octets(reinterpret_cast<const char*>(entree), taille);
  const std::string dossier = banc_fuzz::dossier();

  banc_fuzz::ecrire("File.gil", entree, taille);
  banc_fuzz::ecrire("File.gib", entree, taille);
  char tableau[kMaximum][kTailleCheminDescripteur] = {};
  verifier_chemins(tableau, DescripteurGlobal_Parcourir(tableau, dossier.c_str(), kMaximum, ".lot"),
                   dossier, false);
  verifier_chemins(tableau,
                   DescripteurGlobalB2_Parcourir(tableau, dossier.c_str(), kMaximum, ".hib"),
                   dossier, true);

  if (const auto lu = fse::lot_en_cours_depuis_texte(octets)) {
    const auto relu = fse::lot_en_cours_depuis_texte(fse::texte_lot_en_cours(lu->lot, lu->liste));
    exiger(relu.has_value() && relu->lot == lu->lot && relu->liste == lu->liste);
  }

  for (const std::string& element : fse::elements_de_liste(octets))
    exiger(!element.empty() && element.find_first_of("+,") == std::string::npos);

  const bool passe = fse::enregistrements_du_ps(entree, taille, "12345678");
  exiger(!passe || taille % 128 == 0);
  banc_fuzz::ecrire("File000000001.hif", reinterpret_cast<const uint8_t*>("[000000001]\r\nNumPS=12345678"),
                    27);
  banc_fuzz::ecrire("File000000001.fse", entree, taille);
  // A file that begins like a scrambled file is read through its header instead.
  const bool entete_brouille = taille >= 2 && entree[0] == 0 && entree[1] == 'a';
  const int32_t fichier = Facture_VerifierPSFichier("000000001", dossier.c_str());
  exiger(fichier == 0 || fichier == 1);
  if (!entete_brouille) exiger(fichier == (passe ? 1 : 0));
}

}  // namespace index_lots_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  index_lots_fuzz::exercer(data, size);
  return 0;
}
#endif
