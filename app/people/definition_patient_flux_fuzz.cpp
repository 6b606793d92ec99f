// libFuzzer harness of the patient definition over an arbitrary patient flux "OB.par" (any
// sections, keys, lists, dates and lengths), defined hidden as a host asks it: the definition
// answers 0 with a zone within its 16 384 bytes whose groups walk whole, or 1 with no zone and
// the flux left in place.
// Input: the flux's bytes. The application folder holds the qualité, régime and AMO service
// tables (labels both ways) and the working date 15/06/26.
#include <cstdint>
#include <cstring>
#include <string>

#include "../runtime/banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "definition_patient_flux.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "profils.h"
#include "zone_groupes.h"

namespace definition_patient_flux_fuzz {

using banc_fuzz::exiger;

void table(const char* nom, const std::string& lignes) {
  const std::string t = std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n";
  banc_fuzz::ecrire(std::string(nom) + ".tab", reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  RepertoireCharge_Definir("Tables", banc_fuzz::dossier().c_str());
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26", profil);
  WritePrivateProfileString("R\xE9pertoires", "Interface", banc_fuzz::dossier().c_str(), profil);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  table("Qualite", "00,Assur\xE9\r\n01,Ascendant\r\nAssur\xE9,00\r\nAscendant,01\r\n");
  table("Regimes", "01,Regime general\r\nRegime general,01\r\n");
  table("Codserv", "03,Service trois\r\n");
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  const std::string flux = banc_fuzz::ecrire("OB.par", octets, taille);
  Ini_Revalider(flux.c_str());
  Mode_KOB = 0x4;
  std::snprintf(szParam_KOB, kTailleParamKOB, "M");
  uint8_t* zone = nullptr;
  uint64_t utilise = 0;
  const int32_t r = DefinirPatient(0, &zone, &utilise);
  if (r == 0) {
    exiger(zone != nullptr && utilise > 0 && utilise <= 16384);
    exiger(KOB_For_each_struct(zone, utilise, [](int32_t, const uint8_t*, uint64_t) -> int64_t {
             return 0;
           }) == static_cast<int64_t>(utilise));
    Appel_KOB_LibererZoneMem(zone);
  } else {
    exiger(zone == nullptr && utilise == 0);
  }
  Dlg_Effacer();
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  std::remove(flux.c_str());
  Ini_Supprimer(flux.c_str());
}

}  // namespace definition_patient_flux_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  definition_patient_flux_fuzz::exercer(data, size);
  return 0;
}
#endif
