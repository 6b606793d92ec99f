// libFuzzer harness of the batch header reader of the batch-wide operations: the bytes taken as
// a header "E-<batch>.xml" of the attachment directory, its attachments listed for every dossier
// and for dossier "001", and the re-emission test run over them. Whatever the bytes: nothing is
// read past a buffer (the sanitizers watch), every attachment number has at most 9 characters,
// one dossier's attachments are never more than the whole batch's, and the test answers 0 or 1.
#include <cstdint>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "modele_pj.h"
#include "profils.h"

namespace lots_pj_fuzz {

using banc_fuzz::exiger;

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  WritePrivateProfileString(Ini_SectionRepertoires(), "PJ", banc_fuzz::dossier().c_str(),
                            Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
}

void exercer(const uint8_t* entree, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  const std::string entete = banc_fuzz::ecrire("E-lot.xml", entree, taille);
  const std::vector<std::string> toutes = thelvane::scor::pieces_du_lot(entete.c_str());
  const std::vector<std::string> une = thelvane::scor::pieces_du_lot(entete.c_str(), "001");
  exiger(une.size() <= toutes.size());
  for (const std::string& n : toutes) exiger(n.size() <= thelvane::scor::kChiffresNumeroPJ);
  const int32_t reemis = LotPJ_DejaReemis(entete.c_str());
  exiger(reemis == 0 || reemis == 1);
}

}  // namespace lots_pj_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  lots_pj_fuzz::exercer(data, size);
  return 0;
}
#endif
