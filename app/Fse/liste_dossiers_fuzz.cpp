// libFuzzer harness of the folder index "ListDoss.ind" as other stations leave it: the same bytes
// are the list, looked up by a folder and an invoice, checked for damage, stripped of one
// invoice's record and appended to. Whatever the bytes: every answer is 0 or 1; an identifier
// found holds at most 9 characters; a removal takes out exactly one whole line and leaves every
// other byte, and a refused removal leaves the file as it was; a record appended after a whole
// last line is found again by its folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "liste_dossiers.h"

namespace liste_dossiers_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::string t;
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return t;
  char bloc[4096];
  for (std::size_t n; (n = std::fread(bloc, 1, sizeof bloc, f)) > 0;) t.append(bloc, n);
  std::fclose(f);
  return t;
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string dossier = banc_fuzz::sous_dossier_vide("FSE");
  const std::string chemin = dossier + "/ListDoss.ind";
  banc_fuzz::ecrire("FSE/ListDoss.ind", entree, taille);
  const std::string avant(reinterpret_cast<const char*>(entree), taille);
  const char* d = dossier.c_str();

  exiger(ListeDossiers_Endommagee(d) <= 1);
  // The first line's folder, as a host would send it again.
  const std::string premier = avant.substr(0, std::min(avant.find(','), std::min<std::size_t>(avant.size(), 127)));
  char id[16];
  std::memset(id, 'x', sizeof id);
  const int32_t trouve = ListeDossiers_ChercherFacture(d, premier.data(),
                                                       static_cast<int32_t>(premier.size()), id, sizeof id);
  exiger(trouve == 0 || trouve == 1);
  exiger(::strnlen(id, sizeof id) <= 9);
  exiger(ListeDossiers_ContientFacture(d, "000000001") <= 1);

  const int32_t retire = ListeDossiers_Retirer(d, "000000001");
  const std::string apres = lire(chemin);
  if (retire == 1) {
    // One whole line less: the same bytes before and after it.
    exiger(apres.size() + 27 <= avant.size());
    std::size_t debut = 0;
    while (debut < apres.size() && apres[debut] == avant[debut]) ++debut;
    const std::size_t ote = avant.size() - apres.size();
    exiger(avant.compare(debut + ote, std::string::npos, apres, debut, std::string::npos) == 0);
  } else {
    exiger(retire == 0);
    exiger(apres == avant);
  }

  if (apres.empty() || apres.back() == '\n') {
    const std::string nouveau = "FUZZ-DOSSIER-" + std::string(20, 'Z');
    exiger(ListeDossiers_Ajouter(d, "987654321", nouveau.c_str()) == 0);
    exiger(ListeDossiers_ChercherFacture(d, nouveau.data(), static_cast<int32_t>(nouveau.size()), id,
                                         sizeof id) == 1);
  }
}

}  // namespace liste_dossiers_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  liste_dossiers_fuzz::exercer(data, size);
  return 0;
}
#endif
