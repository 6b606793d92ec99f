// libFuzzer harness of the teleservice answer decoder: the input is decoded as an answer with
// every family selected, into a text window. The decoder must keep to the paths its families
// watch, let no carriage return of a value through (values lose CR, LF and NUL), and leave
// nothing between two calls (the same answer decoded again gives the same text).
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "decodeur_reponse.h"
#include "dossier_application.h"
#include "fenetres_texte.h"

namespace decodeur_reponse_fuzz {

using banc_fuzz::exiger;

constexpr int64_t kFenetre = 3;
constexpr uint32_t kTout = DECODEUR_DMP | DECODEUR_TELESERVICES | DECODEUR_CARTE_PATIENT;

std::string texte_fenetre() {
  std::string s;
  const int32_t n = Fen_NombreLignes(kFenetre);
  static std::string ligne(1 << 16, '\0');
  for (int32_t i = 0; i < n; ++i) {
    if (Fen_LireLigne(kFenetre, i, ligne.data(), static_cast<int64_t>(ligne.size())) != 0) continue;
    s += ligne.c_str();
    s += '\n';
  }
  return s;
}

void exercer(const uint8_t* octets, size_t taille) {
  // Files that a family writes (Fds.xml) and the analysis trace go to the process's folder.
  static const bool dossier =
      (Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str()), true);
  (void)dossier;
  const char* texte = reinterpret_cast<const char*>(octets);
  Fen_Vider(kFenetre);
  exiger(Teleservice_DecoderTexte(kFenetre, texte, taille, kTout, nullptr) == 0);
  exiger(Teleservice_CheminsNonSurveilles() == 0);
  const std::string premier = texte_fenetre();
  // Line breaks are the decoder's own: no value brings a carriage return.
  exiger(premier.find('\r') == std::string::npos);
  // The same answer decoded again gives the same text: nothing survives a call.
  Fen_Vider(kFenetre);
  Teleservice_DecoderTexte(kFenetre, texte, taille, kTout, nullptr);
  exiger(texte_fenetre() == premier);
}

}  // namespace decodeur_reponse_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fenetre = (Fen_Ouvrir(decodeur_reponse_fuzz::kFenetre), true);
  (void)fenetre;
  if (size > 256 * 1024) return 0;
  decodeur_reponse_fuzz::exercer(data, size);
  return 0;
}
#endif
