// libFuzzer harness of the OBi flux, the identity a calling program drops as OBi.par. The first
// byte chooses the variant (even: traits, odd: traits and INS), the rest is the file.
//  - every [Standard] key copied holds what the profile reader gives for its [Individu] key
//    (the first names from `Prenom`, else `Prénom`), at most 255 characters;
//  - the validation callbacks accept only a name and first names that are person names (with
//    no "--" inside a first name for the INS variant) and an INS number whose key matches;
//  - the silent definition never defines an identity the callbacks refuse, and consumes the
//    flux exactly when it accepts it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "banc_fuzz.h"
#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "profils.h"
#include "traits_obi.h"

namespace traits_obi_fuzz {

using banc_fuzz::exiger;
using thelvane::cp1252::operator""_w1252;

// The harness's own application folder and interface folder, set again at each input: the tests
// that run it among others may have moved the folder in between.
void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const std::string interface = banc_fuzz::sous_dossier_vide("Interf");
  const char* p = Chemin_ProfilPrincipal();
  if (Ini_LireCle(Ini_SectionRepertoires(), "Interface", "", p) != interface) {
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", interface.c_str(), p);
    Ini_ViderSiModifie(p);
  }
}

std::string standard(const char* cle) {
  return Ini_LireCle("Standard", cle, "", Chemin_ProfilPrincipal(), 1024);
}

bool noms_valides(const std::string& liste, bool sans_double_tiret) {
  const int n = Liste_NombreElementsTexte(liste.c_str());
  for (int k = 0; k < n; ++k) {
    const std::string prenom = Liste_ElementTexte(liste.c_str(), k);
    if (NomPersonneValide(prenom.data(), prenom.size()) == 0) return false;
    if (sans_double_tiret && prenom.size() > 1 &&
        Chaine_SansDoubleTiret(prenom.data() + 1, prenom.size() - 1) == 0)
      return false;
  }
  return true;
}

// The validation callback over the copied values; whether it accepted them.
bool valider(bool ins) {
  const char* cles[] = {"Nom", ins ? "ListePrenom" : "Prenom", "Lieu_de_naissance", "Sexe",
                        "INSnum", "INScle", "INSOID"};
  const int32_t n = ins ? 7 : 4;
  std::vector<std::vector<char>> tampons;
  std::vector<char*> t;
  for (int32_t k = 0; k < n; ++k) {
    const std::string v = standard(cles[k]);
    tampons.emplace_back(v.begin(), v.end());
    tampons.back().push_back('\0');
  }
  for (auto& b : tampons) t.push_back(b.data());
  const int32_t r = ins ? OBi_ValiderTraitsINS(0, 1, t.data(), n, 0, nullptr, 0, 0, nullptr, 0, 0,
                                               nullptr, 0, 0, nullptr, 0)
                        : OBi_ValiderTraits(0, 1, t.data(), n, 0, nullptr, 0, 0, nullptr, 0, 0,
                                            nullptr, 0, 0, nullptr, 0);
  if (r == 0) return false;
  exiger(NomPersonneValide(t[0], std::strlen(t[0])) != 0);
  exiger(noms_valides(t[1], ins));
  if (ins && (t[4][0] != '\0' || t[5][0] != '\0'))
    exiger(CleNIR_Verifier(t[4], static_cast<int32_t>(std::strlen(t[4])), t[5],
                           static_cast<int32_t>(std::strlen(t[5]))) != 0);
  return true;
}

void exercer(const uint8_t* octets, size_t taille) {
  preparer();
  if (taille == 0) return;
  const bool ins = (octets[0] & 1) != 0;
  const std::string chemin = banc_fuzz::dossier() + "/Interf/OBi.par";
  banc_fuzz::ecrire("Interf/OBi.par", octets + 1, taille - 1);

  OBi_CopierIndividu(chemin.c_str(), ins ? 1 : 0);
  const auto individu = [&](const char* cle) {
    return Ini_LireCle("Individu", cle, "", chemin.c_str(), 256);
  };
  std::string prenoms = individu("Prenom");
  if (prenoms.empty()) prenoms = individu("Prénom"_w1252.c_str());
  exiger(standard("Nom") == individu("Nom"));
  exiger(standard(ins ? "ListePrenom" : "Prenom") == prenoms);
  exiger(standard("Sexe") == individu("Sexe"));
  exiger(standard("Nom").size() <= 255 && prenoms.size() <= 255);
  if (ins) exiger(standard("INSnum") == individu("INS") && standard("INScle") == individu("Cle"));
  const bool accepte = valider(ins);

  // The silent definition of a flux call.
  Mode_KOB = 0x100000;
  std::snprintf(szParam_KOB, kTailleParamKOB, "SH");
  const int32_t r = ins ? OBi_DefinirTraitsINS(0) : OBi_DefinirTraits(0);
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  Dlg_Effacer();
  if (!accepte) exiger(r == 0);
  exiger((r == 1) == !Chemin_InterfaceExiste("OBi.par"));
}

}  // namespace traits_obi_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  traits_obi_fuzz::exercer(data, size);
  return 0;
}
#endif
