// libFuzzer harness of the invoice closing over arbitrary invoice zones (the zone that act entry
// fills from the host's act flux): whatever groups and fields the zone holds, with rules that
// accept everything, closing answers 0 or 1, never writes past the 64 KB zone, and the copy it
// hands to the formatting is the zone as it stands.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cloture_facture.h"
#include "dossier_application.h"
#include "profils.h"
#include "zone_groupes.h"

namespace cloture_facture_fuzz {

namespace {

using banc_fuzz::exiger;

// Owns the temporary tree: the single static instance in dossier() deletes it when the process
// ends.
struct Dossier {
  std::string chemin;
  ~Dossier() {
    // The "." case is the fallback of a failed mkdtemp; without this test the destructor would
    // delete the working directory.
    if (!chemin.empty() && chemin != ".") std::filesystem::remove_all(chemin);
  }
};

// A private application folder, once, with its interface and invoice folders.
const std::string& dossier() {
  // Built on the first call only, so successive inputs share one folder, and what a closing writes
  // there is still present for the next one.
  static const Dossier d{[] {
    char modele[] = "/tmp/cloture_facture_fuzz.XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a pointer to a literal.
    const char* cree = ::mkdtemp(modele);
    std::string racine = cree != nullptr ? cree : ".";
    ::mkdir((racine + "/Interf").c_str(), 0700);
    ::mkdir((racine + "/FSE").c_str(), 0700);
    return racine;
  }()};
  return d.chemin;
}

// Success is not the same value everywhere: 0 passes for the exoneration and AMC rules, 1 for the
// unit price check, the final rules, SMG and APIAS. The members left null, such as
// Acte_GenererATD, keep their fallback.
ServicesClotureFacture acceptantes() {
  ServicesClotureFacture s;
  s.Acte_DepassementATD = [](int32_t, int32_t) { return 0; };
  s.Acte_DepassementAttentat = [](int32_t, int32_t) { return 0; };
  s.PrixUnitaire_Armer = [] {};
  s.Acte_CalculerPrixUnitaire = [](int64_t, int32_t) {};
  s.Acte_CalculerPrixUnitaireAutre = [](int64_t, int32_t, int32_t) {};
  s.PrixUnitaire_Valide = [] { return 1; };
  s.DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                               const char*, const char*) { return 0; };
  s.DeterminerCouvertureSaisie = [](int64_t, int32_t, int32_t, uint64_t, const char*, const char*,
                                    const char*, const char*, const char*) { return 0; };
  s.Acte_DeterminerExoneration = [](int64_t, int32_t, int32_t, uint64_t, const char*) { return 0; };
  s.Acte_AnnulerTauxNonRemboursable = [](int64_t, int32_t, int32_t) {};
  s.Acte_ControlerGroupe1620 = [](int32_t, int32_t) { return 0; };
  s.Acte_Taux100Nature = [](int32_t, int32_t) { return 0; };
  // The answer is a change of used length, so a rule that leaves the zone alone must give 0.
  s.AppliquerRegleCExoFacture = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Acte_AppliquerMTM = [](int32_t, int32_t) { return 0; };
  s.AMC_AppliquerFormules = [](int64_t, int32_t, int32_t, int32_t) { return 0; };
  s.AMC_CalculerMontants = [](int64_t) { return 0; };
  s.Regles_Finales = [](int64_t, const uint8_t*, uint64_t, const char*) { return 1; };
  s.Regles_FinalesPostAMC = [](int64_t, const uint8_t*, uint64_t, const char*) { return 1; };
  s.Facture_AnnulerBasesNonRemboursables = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Facture_AppliquerPAV = [](uint8_t*, uint64_t, uint64_t) -> int64_t { return 0; };
  s.Facture_EffacerGroupesDentsNuls = [] {};
  // Parity sends acts down both pricing kinds: occurrences 1 and 3 are CCAM, 2 and 4 are LPP, and
  // no positive occurrence is both.
  s.Acte_EstCCAM = [](int32_t, int32_t o) { return o % 2; };
  s.Acte_EstLPP = [](int32_t, int32_t o) { return 1 - o % 2; };
  s.EstNatureAPIAS = [] { return 0; };
  s.CalculerSMG = [] { return 1; };
  s.CalculerAPIAS = [] { return 1; };
  s.Facture_EstReglementMSORB = [](const uint8_t*, uint64_t) { return 0; };
  return s;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  // Keeps at least 5536 of the 65536 bytes free for the groups closing adds, and bounds the copy
  // below.
  if (taille > 60000) return;
  const std::string& racine = dossier();
  Chemin_DefinirDossierApplicationPourTests(racine.c_str());
  Ini_ReinitialiserPourTests();
  WritePrivateProfileString("R\xE9pertoires", "Interface", (racine + "/Interf").c_str(), Chemin_ProfilPrincipal());
  WritePrivateProfileString("R\xE9pertoires", "FSE", (racine + "/FSE").c_str(), Chemin_ProfilPrincipal());
  // The static initialiser runs once, so the rules go in with the first input and stay for the
  // later ones.
  static const ServicesClotureFacture avant = ClotureFacture_DefinirServices(acceptantes());
  (void)avant;
  // The 64 KB invoice zone holding the bytes; the guard behind the capacity must stay untouched.
  constexpr uint64_t kCapacite = 65536;
  std::vector<uint8_t> tampon(kCapacite + 64, 0xA5);
  std::memcpy(tampon.data(), octets, taille);
  // The capacity given is 65536, not the vector's size, so the last 64 bytes are outside what
  // closing may use.
  ZoneFacture = {tampon.data(), kCapacite, taille};
  char ps[64] = {}, lecteur[64] = {}, nature = 0, mode = 0;
  uint8_t* entree = nullptr;
  uint64_t longueur = 0;
  const int32_t r = Facture_PreparerFormatage(0, 0, ps, lecteur, &nature, &mode, &entree, &longueur);
  exiger(r == 0 || r == 1);
  exiger(ZoneFacture.utilise <= kCapacite);
  for (uint64_t i = kCapacite; i < tampon.size(); ++i) exiger(tampon[i] == 0xA5);
  // A copy may come only with result 0, and its length is the used length after closing, not the
  // input's size.
  if (entree != nullptr) {
    exiger(r == 0 && longueur == ZoneFacture.utilise);
    exiger(std::memcmp(entree, ZoneFacture.donnees, longueur) == 0);
    // The copy belongs to the caller, which frees it on each run.
    Appel_KOB_LibererZoneMem(entree);
  }
  // The global zone points into tampon, which is destroyed on return; clearing it leaves no
  // dangling pointer for later code.
  ZoneFacture = {};
  Ini_ReinitialiserPourTests();
}

}  // namespace cloture_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
// Compiled out under FUZZ_EXERCER_SEUL, so that a test can include this source and call exercer
// itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cloture_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
