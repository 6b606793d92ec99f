// libFuzzer harness of the invoice files read back from the shared invoice folder: whatever an
// index "File000000001.hif" holds (bytes before the first NUL) and whatever its stored FSE part
// holds (the bytes after it), the state word is eight 'O'/'N' letters, the read-back check and
// the desynchronised search answer 0 or 1, and the securing input rebuilt from them stays
// within its 131 072 bytes with the billing number terminated inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "controles_liens.h"
#include "dossier_application.h"
#include "facture_courante.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "securisation_differee.h"
#include "zone_groupes.h"

namespace securisation_differee_fuzz {

using banc_fuzz::exiger;

// The invoice folder under the application folder in place (the caller sets one).
std::string preparer_dossier() {
  const std::string dossier = std::string(Chemin_ProfilPrincipal());
  const std::string fse = dossier.substr(0, dossier.rfind('/')) + "/FSE_fuzz";
  CreerRepertoireChemin(fse.c_str());
  WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", fse.c_str(), Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Numero", "75112345", Chemin_ProfilPrincipal());
  return fse;
}

void ecrire_brut(const std::string& chemin, const uint8_t* octets, std::size_t n) {
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return;
  if (n != 0) std::fwrite(octets, 1, n, f);
  std::fclose(f);
}

void exercer(const uint8_t* octets, size_t taille) {
  const std::vector<uint8_t> donnees(octets, octets + taille);
  const std::string dossier = preparer_dossier();
  const std::string index = dossier + "/File000000001.hif";
  const std::string fse = dossier + "/File000000001.fse";
  // An empty input has no bytes to search (and no address to search them at).
  const auto* nul = donnees.empty() ? nullptr
                                    : static_cast<const uint8_t*>(
                                          std::memchr(donnees.data(), 0, donnees.size()));
  const std::size_t n_index = nul == nullptr ? donnees.size() : static_cast<std::size_t>(nul - donnees.data());
  // The engine's copy of the index is dropped before the disk's changes under it.
  Ini_ViderSiModifie(index.c_str());
  ecrire_brut(index, donnees.data(), n_index);
  if (nul != nullptr)
    ecrire_brut(fse, donnees.data() + n_index + 1, donnees.size() - n_index - 1);
  else
    std::remove(fse.c_str());

  char etat[9];
  const int32_t r = Facture_LireEtats("1", etat);
  exiger(r == 0 || r == 1);
  exiger(etat[8] == '\0');
  for (int i = 0; i < 8; ++i) exiger(etat[i] == 'O' || etat[i] == 'N');
  const int32_t v = Facture_VerifierPSFichier("000000001", dossier.c_str());
  exiger(v == 0 || v == 1);
  const int32_t d = Facture_ChercherDesynchro();
  exiger(d == 0 || d == 1);

  IdFactureCourante_Definir("000000001");
  char ps[64] = {}, lecteur[64] = {};
  char situation = 0;
  char numero[10];
  std::memset(numero, 'x', sizeof numero);
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  const int32_t p = Facture_PreparerSecurisation(0, 0, ps, lecteur, &situation, numero, &zone, &longueur);
  exiger(p == 0 || p == 1);
  if (p == 0) {
    exiger(zone != nullptr && longueur <= 131072);
    exiger(std::memchr(numero, '\0', sizeof numero) != nullptr);
    exiger(KOB_End_of_zone(zone, longueur) == longueur);
  } else {
    exiger(zone == nullptr && longueur == 0);
  }
  if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
}

}  // namespace securisation_differee_fuzz

#ifndef FUZZ_EXERCER_SEUL
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool pret = [] {
    static char modele[] = "/tmp/thelvane-fuzz-securisation-XXXXXX";
    if (::mkdtemp(modele) == nullptr) std::abort();
    Chemin_DefinirDossierApplicationPourTests(modele);
    return true;
  }();
  (void)pret;
  if (size > 200000) return 0;
  securisation_differee_fuzz::exercer(data, size);
  return 0;
}
#endif
