// libFuzzer harness of the patient base's readers over arbitrary bytes: the index file (plain
// or in the scrambled file form, any lines, any separators) listed, filtered, extended and
// turned into selection entries, and a base file of arbitrary profile text indexed by the
// rebuild. Every history row has six cells, every selection entry keeps its identifier whole,
// and an index rewritten by the base reads back as sorted lines.
// Input: one byte choosing what the rest is (even: the index, odd: a base file), then its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "base_patients.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "table_historique.h"

namespace base_patients_fuzz {

using banc_fuzz::exiger;

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  RepertoireCharge_Definir("OB", (banc_fuzz::dossier() + "/OB").c_str());
  WritePrivateProfileString("R\xE9pertoires", "Interface", banc_fuzz::dossier().c_str(),
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

void exiger_trie(const std::string& index) {
  std::string precedent;
  bool premier = true;
  std::size_t debut = 0;
  while (debut <= index.size()) {
    std::size_t fin = index.find('\n', debut);
    if (fin == std::string::npos) fin = index.size();
    const std::string ligne = index.substr(debut, fin - debut);
    debut = fin + 1;
    const std::size_t p = ligne.find(':');
    const std::string texte = p == std::string::npos ? "" : ligne.substr(p + 1);
    exiger(premier || precedent <= texte);
    precedent = texte;
    premier = false;
  }
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  if (taille < 1) return;
  const std::string base = banc_fuzz::dossier() + "/OB";
  const std::string index = base + "/OB.ind";
  // A fresh base each time, and nothing of the previous files kept by the profile engine.
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  Ini_ReinitialiserPourTests();
  banc_fuzz::sous_dossier_vide("OB");
  const bool est_index = octets[0] % 2 == 0;
  const std::string fichier = est_index ? "OB_00000000000000000001.par" : "OB_ANCIEN.par";
  if (est_index) {
    banc_fuzz::ecrire("OB/OB.ind", octets + 1, taille - 1);
    exiger(BasePatients_Lister(index.c_str()) == 1);
    const Tableau* t = TableHistorique_Lire();
    exiger(t != nullptr);
    for (int32_t i = 0; i < Tableau_Nombre(t); ++i) exiger(Tableau_NombreCellules(t, i) == 6);
    Tableau* filtre = Tableau_CreerLignes();
    BasePatients_FiltrerIndex(filtre, index.c_str(), "D?*", 3);
    Tableau_Detruire(filtre);
    const std::string contenu = BasePatients_LireIndex(index.c_str()).value_or("");
    for (const std::string& e : BasePatients_EntreesSelection(contenu, 127)) exiger(e.size() <= 127);
    banc_fuzz::ecrire(("OB/" + fichier).c_str(), reinterpret_cast<const uint8_t*>("[Beneficiaire]\nNom=A\n"), 21);
    BasePatients_AjouterIndex(index.c_str(), (base + "/" + fichier).c_str());
  } else {
    banc_fuzz::ecrire(("OB/" + fichier).c_str(), octets + 1, taille - 1);
    Ini_Revalider((base + "/" + fichier).c_str());
    exiger(BasePatients_ConstruireIndex(index.c_str()) == 1);
  }
  if (const auto relu = BasePatients_LireIndex(index.c_str()); relu && !est_index) exiger_trie(*relu);
  TableHistorique_Liberer();
}

}  // namespace base_patients_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  base_patients_fuzz::exercer(data, size);
  return 0;
}
#endif
