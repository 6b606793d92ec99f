// libFuzzer harness of what the identity queries read from outside: the answer text made into
// Patient_INS.par, then its [INS] `Code` and `INS` read back as the card query reads them.
//  - the bytes before the file's first line hold no section line, and the file starts with
//    the answer's first section line (empty when there is none);
//  - every line of the file ends with CR LF, and it holds no more than the answer from that line
//    on plus the line ends;
//  - the keys read back never pass their lengths (2 and 16 characters).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "requete_insi.h"

namespace requete_insi_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool ligne_de_section(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l.size() >= 2 && l.front() == '[' && l.back() == ']';
}

void exercer(const uint8_t* octets, size_t taille) {
  // The harness's own application folder, set again at each input: the tests that run it among
  // others may have moved the folder in between.
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const std::string_view brut(reinterpret_cast<const char*>(octets), taille);
  const std::string t(brut.substr(0, brut.find('\0')));
  std::size_t avant = t.size() + 1;
  exiger(INSi_EcrireReponsePar(t.c_str(), &avant) == 1);
  exiger(avant <= t.size());
  for (std::size_t p = 0; p < avant;) {
    const std::size_t f = t.find('\n', p);
    const std::size_t fin = f == std::string::npos ? t.size() : f;
    exiger(!ligne_de_section(std::string_view(t).substr(p, fin - p)));
    p = fin + 1;
  }
  const std::string chemin = Chemin_FichierInterfaceTexte("Patient_INS.par");
  const std::string fichier = lire(chemin);
  exiger(fichier.empty() == (avant == t.size()));
  if (!fichier.empty()) {
    exiger(fichier.front() == '[');
    exiger(fichier.size() >= 2 && fichier.compare(fichier.size() - 2, 2, "\r\n") == 0);
  }
  std::size_t lignes = 0;
  for (std::size_t i = 0; i < fichier.size(); ++i)
    if (fichier[i] == '\n') {
      exiger(i > 0 && fichier[i - 1] == '\r');
      ++lignes;
    }
  exiger(fichier.size() <= t.size() - avant + 2 * lignes);
  exiger(Ini_LireCle("INS", "Code", "", chemin.c_str(), 3).size() <= 2);
  exiger(Ini_LireCle("INS", "INS", "", chemin.c_str(), 17).size() <= 16);
}

}  // namespace requete_insi_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  requete_insi_fuzz::exercer(data, size);
  return 0;
}
#endif
