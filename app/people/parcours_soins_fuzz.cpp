// libFuzzer harness of the referring-doctor file a host program drops: the bytes are
// "Actes_MT.par" of the interface folder, read by the care-pathway change to situation 11 with
// empty names. Whatever the file holds, it is consumed, the name fields get at most 25 and 15
// characters and their buffers end where they are, and "Oui" is checked.
// Input: one byte choosing the name fields' room (26 + the byte % 64: the dialog's text fields
// always hold a 25-character name), then the file's bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "parcours_soins.h"
#include "profils.h"

namespace parcours_soins_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  static const std::string interface = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    const std::string d = banc_fuzz::sous_dossier_vide("Interf");
    const std::string tables = banc_fuzz::sous_dossier_vide("Tables");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", d.c_str(),
                              Chemin_ProfilPrincipal());
    RepertoireCharge_Definir("Tables", tables.c_str());
    const char sit[] = "SitPdS\r\nVersion: 1\r\n#DEBUT\r\n11,Oriente,1,O,S\r\n#FIN\r\n";
    banc_fuzz::ecrire("Tables/SitPdS.tab", reinterpret_cast<const uint8_t*>(sit),
                      sizeof sit - 1);
    return d;
  }();
  if (taille < 1) return;
  const std::size_t place = 26 + octets[0] % 64;
  const std::string fichier = interface + "/Actes_MT.par";
  Ini_ViderSiModifie(fichier.c_str());
  exiger(banc_fuzz::ecrire("Interf/Actes_MT.par", octets + 1, taille - 1) == fichier);
  Ini_Revalider(fichier.c_str());

  std::string situation = "Oriente";
  std::vector<char> nom(place + 1, '\x7f'), prenom(place + 1, '\x7f');
  nom[0] = prenom[0] = '\0';
  char* textes[] = {situation.data(), nom.data(), prenom.data()};
  int32_t cases[] = {0, 0};
  char sortie[32] = {};
  const int32_t n = DialogueParcoursSoins_SurChangement(
      500, 1, 500, textes, 3, 1, 600, cases, 2, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
      nullptr, 0, sortie, sizeof sortie);
  exiger(n >= 2 && n <= 4);
  exiger(cases[0] == 1 && cases[1] == 0);
  exiger(std::strlen(nom.data()) <= 25 && std::strlen(prenom.data()) <= 15);
  exiger(nom[place] == '\x7f' && prenom[place] == '\x7f');
  exiger(FichierExiste(fichier.c_str()) == 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace parcours_soins_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  parcours_soins_fuzz::exercer(data, size);
  return 0;
}
#endif
