// libFuzzer harness of the claim-report reader: the same bytes taken as a received message (the
// identifier found after "In_Reply_To"), as the message zone itself, as a report's history file
// and as the identifier of a rejection. Whatever the bytes: the identifier holds at most 63
// bytes, no line end and no NUL; the message is recognised only when it carries "Type=ARLRR";
// a rejection marks at most the one history file, and only one whose identification it is.
#include <cstdint>
#include <string>

#include "banc_fuzz.h"
#include "dossier_application.h"
#include "profils.h"
#include "reclamations.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

namespace reclamations_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  static const bool pret = (Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str()),
                            true);
  (void)pret;
  const std::string octets(reinterpret_cast<const char*>(entree), taille);

  const std::string identifiant = thelvane::retours::identifiant_reclamation(octets);
  exiger(identifiant.size() <= 63);
  exiger(identifiant.find("\r\n") == std::string::npos);
  exiger(identifiant.find('\0') == std::string::npos);

  const int32_t brut = Reclamation_TraiterARL(entree, taille);
  exiger(brut == 0 || brut == 1);
  Resultat_Effacer();

  // The bytes as group 30 field 1.
  std::string zone(taille + 16, '\0');
  auto* z = reinterpret_cast<uint8_t*>(zone.data());
  uint64_t utilise = KOB_Init_struct(30, 1, z, zone.size());
  if (taille != 0)
    utilise += static_cast<uint64_t>(KOB_Extend_field(30, 1, 1, z, zone.size(), utilise, 0,
                                                      entree, taille));
  const int32_t reconnu = Reclamation_TraiterARL(z, utilise);
  exiger(reconnu == (octets.find("Type=ARLRR") != std::string::npos ? 0 : 1));
  Resultat_Effacer();

  const std::string rapports = banc_fuzz::sous_dossier_vide("Rapports");
  banc_fuzz::ecrire("Rapports/R00001.hir", entree, taille);
  Ini_ReinitialiserPourTests();
  const std::string id = octets.substr(0, octets.find('\0'));
  const uint16_t marques = Reclamation_RapprocherRejet(id.c_str(), "4005");
  exiger(marques <= 1);
  exiger(marques == 0 || (!id.empty() && id.size() <= 63));
  Ini_ReinitialiserPourTests();
}

}  // namespace reclamations_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  reclamations_fuzz::exercer(data, size);
  return 0;
}
#endif
