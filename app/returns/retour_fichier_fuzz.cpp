// libFuzzer harness of the return-file reader: the same bytes taken as a received return file
// (plain, gzip, or anything), as its blocks in either transport, as a batch number field and as
// a translation output zone. Whatever the bytes: the kept content is never longer than the
// file, the plain transport keeps it whole; a file whose intake fails is left byte for byte as
// it came, one that is read gives its (inflated) content in group 30 and is known as an already
// taken statement once, and only once, a taken statement holds it; a batch number is empty or
// three characters of [0-9A-Z]; an output zone of any shape is applied without a fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "arl_lots.h"
#include "banc_fuzz.h"
#include "chargement_frameworks.h"
#include "dossier_application.h"
#include "resultat_fenetre.h"
#include "retour_fichier.h"
#include "zone_groupes.h"

namespace retour_fichier_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::string octets;
  if (FILE* f = std::fopen(chemin.c_str(), "rb")) {
    char tampon[4096];
    for (size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) octets.append(tampon, n);
    std::fclose(f);
  }
  return octets;
}

void exercer(const uint8_t* entree, size_t taille) {
  static const bool pret = (Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str()),
                            true);
  (void)pret;
  const std::string octets(reinterpret_cast<const char*>(entree), taille);

  exiger(thelvane::retours::contenu_garde(octets, false) == octets);
  exiger(thelvane::retours::contenu_garde(octets, true).size() <= octets.size());

  const std::string numero = thelvane::retours::numero_lot_arl(octets.substr(0, taille % 5));
  exiger(numero.empty() || numero.size() == 3);
  for (char c : numero) exiger((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));

  const std::string chemin = banc_fuzz::ecrire("r.arl", entree, taille);
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  if (Retour_LireFichier(chemin.c_str(), &zone, &longueur) == 0) {
    const uint8_t* d = nullptr;
    uint64_t t = 0;
    exiger(KOB_Find_field(30, 1, 1, zone, longueur, &d, &t) == 1);
    exiger(std::string(reinterpret_cast<const char*>(d), t) == lire(chemin));
    if (octets.rfind("000", 0) == 0) exiger(lire(chemin) == octets);
    Appel_KOB_LibererZoneMem(zone);
    // A statement of these bytes is known as taken only once a taken statement holds them.
    const std::string dossier = chemin.substr(0, chemin.rfind('/'));
    const std::string pris = dossier + "/r.rs_";
    const std::string lu = lire(chemin);
    std::remove(pris.c_str());
    exiger(!thelvane::retours::releve_deja_pris(dossier, lu));
    banc_fuzz::ecrire("r.rs_", reinterpret_cast<const uint8_t*>(lu.data()), lu.size());
    exiger(thelvane::retours::releve_deja_pris(dossier, lu));
    std::remove(pris.c_str());
  } else {
    exiger(zone == nullptr && lire(chemin) == octets);
  }

  const int32_t r = ARL_MettreAJourLots(0, entree, taille);
  exiger(r == 0 || r == 1);
  Resultat_Effacer();
}

}  // namespace retour_fichier_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  retour_fichier_fuzz::exercer(data, size);
  return 0;
}
#endif
