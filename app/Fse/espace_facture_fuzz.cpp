// libFuzzer harness of the readers of a stored invoice: the same bytes read as a workspace image
// (plain stream, then as the file "File<id>.inf", scrambled or not) and as the history cache that
// dates an invoice for its day archive. Whatever the bytes: a read answers 0 or 1; a failed read
// leaves the workspace empty; a successful one sets the states of a restored image and leaves
// every text of more than one byte ended within its field; a cache answers a day of 8 digits or
// nothing.
#include <cstdint>
#include <cstring>
#include <string>

#include "archives_jour.h"
#include "banc_fuzz.h"
#include "espace_facture.h"
#include "fichiers_memoire.h"

namespace espace_facture_fuzz {

using banc_fuzz::exiger;

void verifier_espace(int32_t lu) {
  exiger(lu == 0 || lu == 1);
  const ZonesFacture& z = ZonesFacture_Courantes();
  if (lu == 0) {
    exiger(z.ps.etat == 0 && z.fse.etat == 0 && z.benef.nom[0] == '\0' && z.fse.actes[0] == '\0');
    return;
  }
  exiger(z.ps.etat == kEtatRestaure && z.benef.etat == kEtatRestaure &&
         z.assu.etat == kEtatRestaure && z.fse.etat == kEtatValide && z.fse.etat_impression == 0);
  exiger(z.benef.mutuelle[sizeof z.benef.mutuelle - 1] == '\0' &&
         z.fse.codes[sizeof z.fse.codes - 1] == '\0' && z.hon.paye_assu[15] == '\0' &&
         z.fse.fact_num[9] == '\0');
}

void exercer(const uint8_t* entree, size_t taille) {
  ZonesFacture_SelectionnerSecondaires();
  verifier_espace(FichierInf_DecoderOctets(entree, taille));

  const std::string dossier = banc_fuzz::sous_dossier_vide("fse");
  banc_fuzz::ecrire("fse/File000000001.inf", entree, taille);
  ZonesFacture_Definir(ZonesFacture_Secondaires().benef.nom, "PRECEDENT");
  verifier_espace(FichierInf_Lire(dossier.c_str(), "000000001"));
  ZonesFacture_SelectionnerPrincipales();

  banc_fuzz::ecrire("fse/cache", entree, taille);
  char jour[9];
  std::memset(jour, 'x', sizeof jour);
  const int32_t date = CacheHistorique_DateFacture("000000001", dossier.c_str(), jour);
  exiger(date == 0 || date == 1);
  if (date == 1)
    for (int i = 0; i < 9; ++i) exiger(i == 8 ? jour[i] == '\0' : jour[i] >= '0' && jour[i] <= '9');
  exiger(ArchiveFactures_Extraire("000000001", dossier.c_str(), "File000000001.fse") == 0);
  FichiersMemoire_ReinitialiserPourTests();
}

}  // namespace espace_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  espace_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
