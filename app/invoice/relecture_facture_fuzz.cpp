// libFuzzer harness of the stored-invoice readers: whatever bytes a stored data file "File<id>.kob"
// or FSE part "File<id>.fse" holds (markers missing, reversed or repeated, lengths running past
// the end, a file shorter than its first B2 record), the block search stays inside the content,
// the patient re-read gives a zone no longer than the content plus its identifier group, the
// nature of insurance never reads past the part, and the three block dumps write their files.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "relecture_facture.h"
#include "vidage_blocs.h"

namespace relecture_facture_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::vector<uint8_t> donnees(octets, octets + taille);
  for (SorteBloc sorte : {SorteBloc::Carte, SorteBloc::KOB, SorteBloc::ZUV}) {
    const EtendueBloc e = BlocDonnees_Localiser(sorte, donnees.data(), donnees.size());
    exiger(e.debut <= e.fin && e.fin <= donnees.size());
  }

  const std::string dossier = banc_fuzz::sous_dossier_vide("poste");
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  Ini_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
  const std::string fse = banc_fuzz::sous_dossier_vide("poste/FSE");
  WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", fse.c_str(), Chemin_ProfilPrincipal());
  IdFactureCourante_Definir("000000042");
  banc_fuzz::ecrire("poste/FSE/File000000042.kob", donnees.data(), donnees.size());
  banc_fuzz::ecrire("poste/FSE/File000000042.fse", donnees.data(), donnees.size());

  ZonesFacture_Principales().fse.etat = kEtatValide;
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  const int32_t r = Patient_RelireFacture(0, &zone, &n);
  exiger(r == 0 ? zone != nullptr : zone == nullptr && n == 0);
  if (zone != nullptr) {
    // The block and the identifier group (13 bytes) behind it.
    exiger(n <= donnees.size() + 13);
    Appel_KOB_LibererZoneMem(zone);
  }

  std::vector<uint8_t> carte(96, 0);
  carte[0] = 0, carte[1] = 4, carte[2] = 0;  // group 4, empty
  ZoneCartePatient = {carte.data(), carte.size(), 3};
  const int32_t nature = FSE_RelireNatureAssurance();
  exiger(nature == 0 || nature == 1);
  exiger(ZoneCartePatient.utilise == 3 || ZoneCartePatient.utilise == 3 + 21);
  ZoneCartePatient = {};

  for (const char* sorte : {"obd", "kob", "zuv"}) exiger(FichierDonnees_ExporterBloc(sorte) == 0);
  ZonesFacture_Vider(ZonesFacture_Principales());
  FactureCourante_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
  Ini_ReinitialiserPourTests();
}

}  // namespace relecture_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  relecture_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
