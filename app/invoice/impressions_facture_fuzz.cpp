// libFuzzer harness of the invoice prints: the input's bytes up to its first NUL are the layout
// file Imprim.par (and Imprim2.par), the rest the act lists and texts of the invoice workspace.
// Whatever the layout says (zero or huge extents, origins, line counts) and whatever the lists
// hold, the FSE and DRE duplicates and the care-sheet print are written as whole PDF files, the
// laboratory page and the window's sheet are drawn, and the print cursor is back at 0.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "dessin_feuille.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "impression.h"
#include "impressions_facture.h"
#include "profils.h"

namespace impressions_facture_fuzz {

namespace {

using banc_fuzz::exiger;

template <std::size_t N>
void poser(char (&champ)[N], const std::string& valeur) {
  std::memset(champ, 0, N);
  std::memcpy(champ, valeur.data(), std::min(valeur.size(), N == 1 ? N : N - 1));
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const char* debut = reinterpret_cast<const char*>(octets);
  const char* nul = static_cast<const char*>(std::memchr(debut, '\0', taille));
  const std::size_t n_disposition = nul != nullptr ? static_cast<std::size_t>(nul - debut) : taille;
  const std::string listes =
      nul != nullptr ? std::string(nul + 1, taille - n_disposition - 1) : std::string();

  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  banc_fuzz::ecrire("Imprim.par", octets, n_disposition);
  banc_fuzz::ecrire("Imprim2.par", octets, n_disposition);
  Ini_ReinitialiserPourTests();

  ZonesFacture_SelectionnerPrincipales();
  ZonesFacture& z = ZonesFacture_Principales();
  ZonesFacture_Vider(z);
  poser(z.ps.nom, "MARTIN");
  poser(z.benef.nom, listes.substr(0, 20));
  poser(z.benef.num, listes.substr(0, 15));
  poser(z.benef.mutuelle, listes);
  poser(z.benef.adressage, listes);
  poser(z.fse.fact_num, "000000001");
  poser(z.fse.code_assurance, listes.empty() ? std::string(" ") : listes.substr(0, 1));
  poser(z.fse.code_TP_O, "O");
  poser(z.fse.code_TP_C, "O");
  poser(z.fse.acc_date, listes.substr(0, 8));
  poser(z.fse.num, listes);
  poser(z.fse.dates, listes);
  poser(z.fse.actes, listes);
  poser(z.fse.codes, listes);
  poser(z.fse.num_dent, listes);
  poser(z.fse.ald, listes);
  poser(z.fse.qualif_d, listes);
  poser(z.fse.hono, listes);
  poser(z.fse.exo, listes);
  poser(z.fse.type_num, listes.substr(0, 1));
  poser(z.mt.code_PdS, listes.substr(0, 2));
  poser(z.hon.montant, listes.substr(0, 15));
  poser(z.hon.remb_AMO, listes.substr(0, 15));
  poser(z.hon.paye_assu, listes.substr(0, 15));

  const struct {
    const char* prefixe;
    PagePDF_Fonction page;
  } impressions[] = {
      {"FSE", Duplicata_PageFSE}, {"DRE", Duplicata_PageDRE}, {"Fact", Duplicata_PageDevis}};
  for (const auto& i : impressions) {
    z.fse.etat_impression = 0;
    exiger(ImprimerPagesPDF(i.prefixe, i.page, &DispositionFeuille_Impression()) == 1);
    z.fse.etat_impression = 0;
  }

  DispositionFeuille labo;
  Duplicata_LireDispositionLabo(labo, 210, 420, 297, 594);
  exiger(labo.nb_lignes == 24);
  exiger(ImprimerFactureLabo(z, labo, 1, 1) == 0);
  DispositionFeuille ecran = DispositionFeuille_Impression();
  exiger(ImprimerFacture(z, ecran, 0, 0) == 0);
  exiger(z.fse.etat_impression == 0);
  ZonesFacture_Vider(z);
}

}  // namespace impressions_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  impressions_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
