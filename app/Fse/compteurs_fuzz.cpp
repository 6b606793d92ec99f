// libFuzzer harness of what the counters and the current-invoice services read from files that
// other stations share, or from a card: the same bytes as every counter file, check copy and
// Numero.rps, an acts file, the current invoice's data file and a beneficiary zone. Whatever the
// bytes: a reader fills at most its width and a NUL; the next number is always a whole number
// of its counter's form within its largest value; a verification passes exactly when the check
// copy holds the number at its offset; a key set into the text by the synced writer reads back
// through the profile engine; the indicators stay within their answers.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "compteurs.h"
#include "dossier_application.h"
#include "facture_courante.h"
#include "profils.h"

namespace compteurs_fuzz {

using banc_fuzz::exiger;

bool chiffres(std::string_view t) {
  return t.find_first_not_of("0123456789") == std::string_view::npos;
}
bool capitales(std::string_view t) {
  return t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

// The application folder of the run: its invoice, lot and interface directories.
const std::string& application() {
  static const std::string dossier = [] {
    const std::string d = banc_fuzz::sous_dossier_vide("application");
    for (const char* r : {"FSE", "Lots", "Interf"}) banc_fuzz::sous_dossier_vide("application/" + std::string(r));
    Chemin_DefinirDossierApplicationPourTests(d.c_str());
    Ini_ReinitialiserPourTests();
    const std::string profil = "[R\xE9pertoires]\r\nFSE=" + d + "/FSE\r\nLots=" + d +
                               "/Lots\r\nInterface=" + d + "/Interf\r\n[PS]\r\nIdentifiant=PS1\r\n"
                               // The differences found are reported at every input: nowhere.
                               "[Param\xE8tres]\r\nIncident=/dev/null\r\n";
    banc_fuzz::ecrire("application/ThelvaneOSX.ini",
                      reinterpret_cast<const uint8_t*>(profil.data()), profil.size());
    return d;
  }();
  return dossier;
}

void lire_et_suivre(int32_t (*lire)(char*, const char*), void (*suivant)(char*, const char*),
                    std::size_t largeur, bool lettres) {
  const char* profil = Chemin_ProfilPrincipal();
  char n[16];
  std::memset(n, 'x', sizeof n);
  const int32_t r = lire(n, profil);
  exiger(r == 0 || r == 1);
  exiger(::strnlen(n, sizeof n) <= largeur);
  suivant(n, profil);
  const std::string_view suivant_lu(n, ::strnlen(n, sizeof n));
  exiger(suivant_lu.size() == largeur);
  exiger(lettres ? capitales(suivant_lu) : chiffres(suivant_lu) && suivant_lu != std::string(largeur, '0'));
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string& app = application();
  const std::string octets(reinterpret_cast<const char*>(entree), taille);
  for (const char* f : {"FSE/Numero.rpf", "FSE/Numerob.rpf", "FSE/Numero.rps", "Lots/Numero.rpl",
                        "Lots/Numerob.rpl", "Lots/Numeroc.rpl", "Interf/OBActes.par",
                        "FSE/File000000001.kob"})
    banc_fuzz::ecrire("application/" + std::string(f), entree, taille);

  lire_et_suivre(Compteur_FSE_Lire, Compteur_FSE_LireBornes, 9, false);
  lire_et_suivre(Compteur_LotsFSE_Lire, Compteur_LotsFSE_Suivant, 3, false);
  lire_et_suivre(Compteur_LotsDRE_Lire, Compteur_LotsDRE_Suivant, 3, true);

  struct Verification {
    int32_t (*verifier)(const char*);
    const char* numero;
    std::size_t decalage;
  };
  for (const Verification& v : {Verification{Compteur_FSE_VerifierControle, "000000001", 27},
                                Verification{Compteur_LotsFSE_VerifierControle, "001", 32},
                                Verification{Compteur_LotsDRE_VerifierControle, "AAA", 32}}) {
    const std::size_t n = std::strlen(v.numero);
    const bool tient = taille >= v.decalage + n &&
                       octets.compare(v.decalage, n, v.numero) == 0;
    exiger(v.verifier(v.numero) == (tient ? 1 : 0));
  }

  char rps[16];
  std::memset(rps, 'x', sizeof rps);
  exiger(Compteur_FSE_LireRps(rps) <= 1 && ::strnlen(rps, sizeof rps) <= 9);
  char impose[16] = {};
  const int32_t libre = Compteur_FSE_NumeroImpose(impose);
  exiger(libre == 1 || (libre == 0 && impose[0] != '\0' && ::strnlen(impose, sizeof impose) <= 10));

  // A key set into the text by the synced write reads back through the engine.
  banc_fuzz::ecrire("application/texte.par", entree, taille);
  const std::string par = app + "/texte.par";
  exiger(Ini_EcrireClesSynchronise(par.c_str(), {{"KORUM-Orbile", "Numero_FSE", "000000007"}}) ==
         1);
  exiger(Ini_LireCle("KORUM-Orbile", "Numero_FSE", "", par.c_str()) == "000000007");

  IdFactureCourante_Definir("000000001");
  const int32_t groupe = FichierDonnees_ContientGroupe1321();
  exiger(groupe == 0 || groupe == 1);
  for (int32_t occurrence = 0; occurrence < 4; ++occurrence) {
    const int32_t mt = Beneficiaire_MedecinTraitantDeclare(occurrence, entree, taille);
    exiger(mt >= -1 && mt <= 1);
  }
}

}  // namespace compteurs_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  compteurs_fuzz::exercer(data, size);
  return 0;
}
#endif
