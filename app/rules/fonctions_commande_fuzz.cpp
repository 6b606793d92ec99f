// libFuzzer harness of the argument readers of command 12's functions and of a host's Tarifcv
// request. The input's first byte chooses the reader ('C', 'F', 'E', 'U', 'S', or any other for
// the Tarifcv request); then the argument text up to a NUL, and after it a table (CCAMTables for
// 'C', Tarifcv for the request) or a groups zone ('U': the patient card, 'S': the invoice).
// Whatever the bytes: the rights answer holds one O or N per complete pair, the exoneration one
// entry per complete triple, the filter answer is never longer than its limit, and a Tarifcv
// request whose values could break a cell leaves the table byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "commandes_ccam.h"
#include "configuration_demarrage.h"
#include "fonctions_commande.h"
#include "reglages_tarifs.h"

namespace fonctions_commande_fuzz {

using banc_fuzz::exiger;

size_t compter(const std::string& t, char c) {
  return static_cast<size_t>(std::count(t.begin(), t.end(), c));
}

// The items of the argument as the functions see them: at most 1 023 characters, up to a NUL.
size_t items(const std::string& argument) {
  const std::string a = std::string(argument.substr(0, kTailleArgumentFonction).c_str());
  return compter(a, '\\') + 1;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 1) return;
  const char lettre = static_cast<char>(entree[0]);
  const std::string reste(reinterpret_cast<const char*>(entree) + 1, taille - 1);
  const size_t nul = reste.find('\0');
  const std::string argument = reste.substr(0, nul);
  const std::string suite = nul == std::string::npos ? std::string() : reste.substr(nul + 1);
  const auto* octets = reinterpret_cast<const uint8_t*>(suite.data());

  const std::string dossier = banc_fuzz::sous_dossier_vide("Tables");
  RepertoireCharge_Definir("Tables", dossier.c_str());
  switch (lettre) {
    case 'C': {
      banc_fuzz::ecrire("Tables/CCAMTables.tab", octets, suite.size());
      const std::string r = Fonction_ReponseCCAM(argument.c_str());
      const size_t n = items(argument);
      exiger(n < 3 ? r.empty() : compter(r, '\\') >= n - 3);
      break;
    }
    case 'F': {
      const std::string r = Fonction_ReponseCCAMFiltre(argument.c_str());
      exiger(r.size() <= kMaximumReponseFiltre);
      break;
    }
    case 'E': {
      const std::string r = Fonction_ReponseExoneration(0, argument.c_str());
      const size_t n = items(argument);
      exiger(n <= 5 ? r.empty() : compter(r, '\\') >= 2 * ((n - 3) / 3) - 1);
      break;
    }
    case 'U': {
      const std::string r = Fonction_ReponseCMUAME(argument.c_str(), octets, suite.size());
      const size_t paires = items(argument) / 2;
      exiger(r.size() == (paires == 0 ? 0 : 2 * paires - 1));
      for (size_t i = 0; i < r.size(); ++i) exiger(i % 2 == 1 ? r[i] == '\\' : (r[i] == 'O' || r[i] == 'N'));
      break;
    }
    case 'S':
      Fonction_ReponsePdS(octets, suite.size());
      break;
    default: {
      const std::string table = banc_fuzz::ecrire("Tables/Tarifcv.tab", octets, suite.size());
      char texte[1024] = {};
      std::snprintf(texte, sizeof texte, "%s", argument.c_str());
      const int32_t r = TableTarifcv_Commande(texte, sizeof texte);
      exiger(r == 0 || r == 1);
      exiger(std::memchr(texte, '\0', sizeof texte) != nullptr);
      // Values follow the group digit (items 3 and on) and are written only when two or more.
      std::vector<std::string> it;
      const std::string requete = std::string(argument.c_str()).substr(0, 127);
      for (size_t debut = 0;;) {
        const size_t fin = requete.find('_', debut);
        it.push_back(requete.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
        if (fin == std::string::npos) break;
        debut = fin + 1;
      }
      bool casse = false;
      for (size_t k = 3; it.size() >= 5 && k < it.size(); ++k)
        casse = casse || it[k].find_first_of(",+\r\n") != std::string::npos;
      if (casse) {
        std::FILE* f = std::fopen(table.c_str(), "rb");
        std::string lu;
        char t[4096];
        for (size_t k; f != nullptr && (k = std::fread(t, 1, sizeof t, f)) > 0;) lu.append(t, k);
        if (f != nullptr) std::fclose(f);
        exiger(lu == suite);
      }
      break;
    }
  }
  RepertoireCharge_Definir("Tables", "");
}

}  // namespace fonctions_commande_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  fonctions_commande_fuzz::exercer(data, size);
  return 0;
}
#endif
