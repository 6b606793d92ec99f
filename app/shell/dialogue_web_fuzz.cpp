// libFuzzer harness of what a dialog page sends back: the input's first byte chooses the reader
// (even: a returned URL, odd: a live script message), the rest is its text. A returned URL may
// write only Dialog.par of the interface directory, and the command buffer stays terminated
// inside its size; a script message only edits the declared fields.
#include <dirent.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogue.h"
#include "dialogue_web.h"
#include "dossier_application.h"

namespace dialogue_web_fuzz {

inline const std::string& dossier() {
  static const std::string d = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string modele = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                         "/thelvane-dialogue-fuzz-XXXXXX";
    if (mkdtemp(modele.data()) == nullptr) std::abort();
    return modele;
  }();
  return d;
}

// Only Dialog.par (and the profile engine's own temporary files, gone once renamed) may appear.
inline void verifier_dossier() {
  DIR* d = opendir(dossier().c_str());
  if (d == nullptr) std::abort();
  while (const dirent* e = readdir(d)) {
    const std::string nom = e->d_name;
    if (nom == "." || nom == ".." || nom == "Dialog.par" || nom == "Analyse.txt") continue;
    std::abort();
  }
  closedir(d);
}

inline void exercer(const uint8_t* octets, std::size_t taille) {
  if (taille == 0) return;
  Chemin_DefinirDossierApplicationPourTests(dossier().c_str());
  const std::string texte(reinterpret_cast<const char*>(octets + 1), taille - 1);
  if ((octets[0] & 1) == 0) {
    char commande[32];
    std::memset(commande, 'x', sizeof commande);
    commande[sizeof commande - 1] = '\0';
    Dlg_AnalyserUrlRetour((texte + " ").c_str(), commande, sizeof commande);
    if (std::memchr(commande, '\0', sizeof commande) == nullptr) std::abort();
    verifier_dossier();
    (void)Dlg_UrlMasquee(texte.c_str());
    return;
  }
  Dlg_Effacer();
  Dlg_Saisies(2, 100);
  Dlg_Cases(1, 200);
  Dlg_Entiers(2, 300);
  Dlg_Nombres(1, 400);
  Dlg_Dates(1, 500);
  Dlg_AppliquerMessageScript(texte.c_str());
  char t[8192];
  if (Dlg_LireSaisie(0, t, sizeof t) == 1 && std::strlen(t) >= 4096) std::abort();
  Dlg_Effacer();
}

}  // namespace dialogue_web_fuzz

#ifndef THELVANE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, std::size_t taille) {
  dialogue_web_fuzz::exercer(octets, taille);
  return 0;
}
#endif
