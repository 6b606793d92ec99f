// libFuzzer harness of the per-act rule predicates and the care-pathway tests over an invoice
// zone as act entry and the act flux leave it: the input is the zone's bytes. Whatever the
// bytes, every predicate answers 0 or 1 for every act group, occurrence and act number, the
// care-pathway tests answer 0 or 1 and the ages are never negative, without reading past the
// zone.
#include <cstdint>
#include <cstring>
#include <vector>

#include "banc_fuzz.h"
#include "parcours_soins_regles.h"
#include "predicats_regles.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace predicats_regles_fuzz {

using banc_fuzz::exiger;

inline constexpr PredicatRegle kPredicats[] = {
    Acte_CodeFin, Acte_CodeAutomatique, Acte_SpecialiteTable2, Acte_CodeTable1,
    Acte_CodeUtilisateurForce, Acte_ForcageTable4, Acte_QualiteTable3, Acte_NatureTable4, Acte_ATL,
    Acte_PrescriptionTable4, Facture_PrescriptionPresente, Facture_ClePrescripteur,
    Acte_CoefficientTable4, Acte_DEPTable6, Acte_AgrementTableR10, Acte_ForfaitsKFAKFB, Acte_MTCKCC,
    Acte_TableCMU, Acte_MajorationDE, Acte_ContratTarifaireTable2b, Acte_CoefficientQuantite,
    Acte_CoefficientCCAM, Acte_LieuTabllieu, Acte_ZoneIK, Acte_AgrementPS, Acte_HonorairesGratuit,
    Acte_QualificatifTable7, Acte_QualificatifAME, Acte_QualificatifLieu, Acte_QualificatifHN,
    Acte_HonorairesHN, Acte_QualificatifCMU, Acte_QualificatifForfaitDentaire,
    Acte_QualificatifRefusDEP, Acte_MajorationTable4, Acte_MajorationUrgence,
    Acte_MajorationPrevention, Acte_DeuxiemeMajoration, Acte_DimancheFerie, Acte_MDFerie,
    Acte_AgeTableRa, Acte_DateNaissance, Acte_DateAT, Acte_DateAccidentDroitCommun,
    Acte_DateMaternite, Acte_ChronologieDates, Acte_DatePrescription, Acte_DateFacture,
    Acte_DateAncienne, Acte_DateDEPSoins, Acte_DateDEPPrescription, Facture_DateNumeroAT,
    Facture_CleNumeroAT, Facture_DateMaternite, Acte_DeplacementPrestation, Acte_DeplacementLieu,
    Acte_OrdreDeplacement, Acte_DeplacementRedondant, Acte_AssociationsObligatoires,
    Acte_AssociationsInterdites, Acte_ForfaitDentaireCMU, Acte_TiersPayantCoordonne,
    Acte_TiersPayantTable2p, Acte_TarifOpposable, Acte_PrixLimiteVente, Acte_Depassement};

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  // The zone in a buffer of its own size, so that a read past it is seen; the act pricing's
  // date reads the invoice being built, so the zone is that one too.
  std::vector<uint8_t> zone(entree, entree + taille);
  const ZoneGroupes avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), zone.size(), 0};
  const int32_t etat = EtatRegles();
  for (int32_t groupe : {1610, 1620, 1630})
    for (int32_t o = 1; o <= 3; ++o) {
      for (PredicatRegle p : kPredicats) {
        const int32_t r = p(groupe, o, o, zone.data(), zone.size());
        exiger(r == 0 || r == 1);
      }
      exiger(Acte_AgeMois(groupe, o, zone.data(), zone.size()) >= 0);
      exiger(Acte_AgeAns(groupe, o, zone.data(), zone.size()) >= 0);
    }
  EtatRegles() = kEtatReglesControle;
  for (int32_t (*t)(const uint8_t*, uint64_t) :
       {PdS_Urgence, PdS_ExcluParPS, PdS_ExcluParPatient, PdS_ExcluParActes, PdS_ExcluParTable15_4}) {
    const int32_t r = t(zone.data(), zone.size());
    exiger(r == 0 || r == 1);
  }
  for (const char* code : {"MCC", "MPC"}) {
    const int32_t r = PdS_MajorationCoordination(code, 3, zone.data(), zone.size());
    exiger(r == 0 || r == 1);
  }
  exiger(Beneficiaire_AgeAns(zone.data(), zone.size()) >= 0);
  exiger(Beneficiaire_AgeMois(zone.data(), zone.size()) >= 0);
  EtatRegles() = etat;
  ZoneFacture = avant;
  Pont_DefinirServices(pont_avant);
}

}  // namespace predicats_regles_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  predicats_regles_fuzz::exercer(data, size);
  return 0;
}
#endif
