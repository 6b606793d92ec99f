#pragma once
// The invoice zone `ZoneFacture` and the card zones the invoice builder reads: their groups and
// the fields of each, stated once here for the invoice builder, the rules and the pricing.
//
// Invoice zone: a groups data zone (zone_groupes.h) of kCapaciteZoneFacture bytes. Every value is
// text: dates AAAAMMJJHHMM with the time always "0000", numbers in decimal, a fixed-width field
// padded on the left with "0". A group is written with all its fields present and empty; an empty
// field reads as absent. Head groups occur once; act groups repeat.
//
//   1100  flags (10)          1 accident 0/1, 2 rights flags (kDroit*), 3 acts in series 0/1,
//                             4 tiers-payant code, 5 régime before the work-accident case,
//                             7 care-pathway code, 8 "H", 9 "D" expired complementary support,
//                             10 "1" cancellation DRE
//   1110  identification (6)  1 invoice number (9 digits), 2 nature of the operation, 3 invoice
//                             date, 4 situation number (one byte), 5 reference invoice number,
//                             6 reference date of a re-read DRE
//   1120  practitioner (17)   1 billing number, 2 its key, 3 name, 4 first name, 5 convention,
//                             6 speciality (2 digits), 7 tariff zone, 8 mileage zone,
//                             9-11 agreements, 12 mode of practice S/B/L, 13-14 national
//                             identifier and key, 15 speciality class, 16 health centre O/N,
//                             17 detailed speciality class
//   1130  beneficiary (9)     1 holder type, 2 registration number, 3 its key (2 digits),
//                             4 birth date, 5 birth rank, 6 qualité, 7 coverage code (1 digit),
//                             8 service code (4 digits, "0000" for none), 9 empty
//   1140  structure (3)       only when the situation has a structure number: 1 identifier
//                             type, 2 identifier, 3 name
//   1150 (5) 1151 (2) replacing practitioner; 1160 (2) beneficiary's own number and key;
//   1180 (7) treating doctor; 1210 (1) 1211 (7) 1212 (1) 1213 (8) 1214 (8) 1230 (1)
//   prescription; 1310 (5) insured's fund; 1321 (13) 1330 (3) complementary insurer of the DRE;
//   1410 (2) tiers payant; 1420 (3) AMO supporting document; 1440 (3) forcing record;
//   1450 (2) complementary insurer billed; one of 1511 (2), 1512 (1), 1513 (3), 1515 (1)
//   insurance nature.
//
// Acts, appended behind the definition groups: per act a group 1600 (13 fields: 1 act number,
// 2 detail group id, 3 occurrence of that detail group ...), its detail group 1610 (16), 1620
// (12) or 1630 (12), then the act's block (1820, 1840, 1850, 1860, 1830, 1870, 1871, 1880, 2000,
// 2020, 2030, 1710, 1730, 1731, 2100, 2200); 1910 (6) the totals after the last act.
//
// Card zones (read only, except the forcing steps that change the rights zone):
//   practitioner card  group 1 (card holder), group 2 (one per situation of practice)
//   card summary       group 4 (insured), 5 (one per beneficiary, 13 fields), 6, 7
//   rights zone        101 insured, 103 work accidents, then per beneficiary a block from its
//                      group 104 to the next 104 (105, 106, 107, 108, 109, 110, 111, 112, 113)
#include <cstdint>

namespace zone_facture {

inline constexpr uint64_t kCapaciteZoneFacture = 65536;

// Groups of the invoice zone, with the number of fields each is written with.
inline constexpr int32_t kDrapeaux = 1100, kChampsDrapeaux = 10;
inline constexpr int32_t kIdentification = 1110, kChampsIdentification = 6;
inline constexpr int32_t kPraticien = 1120, kChampsPraticien = 17;
inline constexpr int32_t kBeneficiaire = 1130, kChampsBeneficiaire = 9;
inline constexpr int32_t kStructure = 1140, kChampsStructure = 3;
inline constexpr int32_t kRemplacant = 1150, kChampsRemplacant = 5;
inline constexpr int32_t kRemplacantIdentifiant = 1151, kChampsRemplacantIdentifiant = 2;
inline constexpr int32_t kImmatriculation = 1160, kChampsImmatriculation = 2;
inline constexpr int32_t kMedecinTraitant = 1180, kChampsMedecinTraitant = 7;
inline constexpr int32_t kPrescripteurSpecialite = 1210, kChampsPrescripteurSpecialite = 1;
inline constexpr int32_t kPrescripteurLiberal = 1211, kChampsPrescripteurLiberal = 7;
inline constexpr int32_t kPrescription = 1212, kChampsPrescription = 1;
inline constexpr int32_t kPrescripteurSalarie = 1213, kChampsPrescripteurSalarie = 8;
inline constexpr int32_t kPrescripteurBenevole = 1214, kChampsPrescripteurBenevole = 8;
inline constexpr int32_t kOriginePrescription = 1230, kChampsOriginePrescription = 1;
inline constexpr int32_t kCaisse = 1310, kChampsCaisse = 5;
inline constexpr int32_t kComplementaireDRE = 1321, kChampsComplementaireDRE = 13;
inline constexpr int32_t kConventionDRE = 1330, kChampsConventionDRE = 3;
inline constexpr int32_t kTiersPayant = 1410, kChampsTiersPayant = 2;
inline constexpr int32_t kPieceJustificative = 1420, kChampsPieceJustificative = 3;
inline constexpr int32_t kForcage = 1440, kChampsForcage = 3;
inline constexpr int32_t kComplementaire = 1450, kChampsComplementaire = 2;
inline constexpr int32_t kNatureMaladie = 1511, kChampsNatureMaladie = 2;
inline constexpr int32_t kNatureMaternite = 1512, kChampsNatureMaternite = 1;
inline constexpr int32_t kNatureAccidentTravail = 1513, kChampsNatureAccidentTravail = 3;
inline constexpr int32_t kNatureSoinsGratuits = 1515, kChampsNatureSoinsGratuits = 1;

inline constexpr int32_t kActe = 1600, kChampsActe = 13;
inline constexpr int32_t kDetailActe = 1610, kChampsDetailActe = 16;
inline constexpr int32_t kDetailActe1620 = 1620, kChampsDetailActe1620 = 12;
inline constexpr int32_t kDetailIndemnites = 1630, kChampsDetailIndemnites = 12;
inline constexpr int32_t kCodeAffine = 1710, kChampsCodeAffine = 2;
inline constexpr int32_t kCodeAvantTranscodage = 1720, kChampsCodeAvantTranscodage = 2;
inline constexpr int32_t kLPP = 1730, kLPPComplement = 1731;
inline constexpr int32_t kExoneration = 1820, kChampsExoneration = 2;
inline constexpr int32_t kDonneesAppareil = 1830, kChampsDonneesAppareil = 8;
inline constexpr int32_t kEntentePrealable = 1840, kChampsEntentePrealable = 4;
inline constexpr int32_t kRenouvellement = 1850, kChampsRenouvellement = 2;
inline constexpr int32_t kDents = 1860, kChampsDents = 2;
inline constexpr int32_t kExecutant = 1870, kExecutantComplement = 1871;
inline constexpr int32_t kLieuDomicile = 1880, kChampsLieuDomicile = 2;
inline constexpr int32_t kTotaux = 1910, kChampsTotaux = 6;
inline constexpr int32_t kForcageRegle = 2000, kChampsForcageRegle = 2;
inline constexpr int32_t kComplementActe = 2020, kChampsComplementActe = 2;
inline constexpr int32_t kPrevention = 2030, kChampsPrevention = 3;
inline constexpr int32_t kDetailCCAM = 2100, kChampsDetailCCAM = 13;
inline constexpr int32_t kDentsCCAM = 2200, kChampsDentsCCAM = 17;

// Fields of the head groups that several steps read or write.
namespace champ {
inline constexpr int32_t kDrapeauxAccident = 1, kDrapeauxDroits = 2, kDrapeauxSerie = 3,
                         kDrapeauxTiersPayant = 4, kDrapeauxRegimeAvantAT = 5,
                         kDrapeauxParcours = 7, kDrapeauxParcoursH = 8,
                         kDrapeauxSupportExpire = 9, kDrapeauxDREAnnulation = 10;
inline constexpr int32_t kIdentificationNumero = 1, kIdentificationNature = 2,
                         kIdentificationDate = 3, kIdentificationSituation = 4,
                         kIdentificationReference = 5, kIdentificationDateReference = 6;
inline constexpr int32_t kPraticienNumero = 1, kPraticienCle = 2, kPraticienNom = 3,
                         kPraticienPrenom = 4, kPraticienConvention = 5,
                         kPraticienSpecialite = 6, kPraticienZoneTarif = 7, kPraticienZoneIK = 8,
                         kPraticienAgrement1 = 9, kPraticienModeExercice = 12,
                         kPraticienIdentifiant = 13, kPraticienIdentifiantCle = 14,
                         kPraticienClasse = 15, kPraticienCentreSante = 16,
                         kPraticienClasseDetaillee = 17;
inline constexpr int32_t kBeneficiaireQualiteTitulaire = 1, kBeneficiaireImmatriculation = 2,
                         kBeneficiaireCle = 3, kBeneficiaireNaissance = 4, kBeneficiaireRang = 5,
                         kBeneficiaireQualite = 6, kBeneficiaireCouverture = 7,
                         kBeneficiaireService = 8;
inline constexpr int32_t kPrescripteurLiberalDate = 3, kPrescripteurSalarieDate = 4;
inline constexpr int32_t kForcageLettre = 1, kForcageDerniereLettre = 2, kForcageVersion = 3;
inline constexpr int32_t kActeNumero = 1, kActeDetail = 2, kActeOccurrence = 3;
inline constexpr int32_t kForcageRegleNumero = 1, kForcageRegleLettre = 2;
}  // namespace champ

// Widths of the fixed-width fields (padded on the left with "0").
inline constexpr int32_t kLargeurNumeroFacture = 9;
inline constexpr int32_t kLargeurSpecialite = 2;
inline constexpr int32_t kLargeurCleImmatriculation = 2;
inline constexpr int32_t kLargeurRegime = 2, kLargeurCaisse = 3, kLargeurCentre = 4;
inline constexpr int32_t kLargeurCodeService = 4;
// Dates of the invoice zone: AAAAMMJJ followed by this time.
inline constexpr char kHeureDate[] = "0000";

// Rights flags of group 1100 field 2 (bits of the decimal value).
inline constexpr uint32_t kDroitC2S = 0x1;
inline constexpr uint32_t kDroitCase2 = 0x2, kDroitVictimeTerrorisme = 0x4;
inline constexpr uint32_t kDroitPrescripteurRegimeSpecial = 0x10, kDroitPrescripteurRegimeN = 0x20;
inline constexpr uint32_t kDroitAccidentTravailCarte = 0x40;
inline constexpr uint32_t kDroitAME = 0x80, kDroitAMEComplementaire = 0x100;
inline constexpr uint32_t kDroitCaseAT1 = 0x200, kDroitCaseAT2 = 0x400;
inline constexpr uint32_t kDroitSoinsGratuits = 0x800;
inline constexpr uint32_t kDroitService11 = 0x1000;
inline constexpr uint32_t kDroitACSContratA = 0x2000, kDroitACSContratB = 0x4000,
                          kDroitACSContratC = 0x8000;
inline constexpr uint32_t kDroitGestionClassiqueACS = 0x10000;
inline constexpr uint32_t kDroitMigrant = 0x20000, kDroitCFE = 0x40000;

// Roles of an act's detail group: every reader of acts finds a role's field in the detail group
// the act's group 1600 names, through RoleDetail.
enum class Role : int32_t {
  numero,         // act number
  date,           // execution date AAAAMMJJ0000
  domicile,       // "1" at home, "0" not
  code,           // act code, upper-cased
  jour,           // "F" Sunday or holiday, "N" night, "U" urgency
  honoraires,     // fee in hundredths
  qualificatif,   // expense qualifier
  coefficient,    // coefficient in hundredths
  quantite,       // 0 to 99
  nombre,         // count of sub-groups
  role11,
  base,           // reimbursement base in hundredths
  taux,           // rate in percent
  montant_amo,    // amount reimbursable by the AMO, hundredths
  montant_amc,    // amount reimbursable by the AMC, hundredths
  role16,
};
inline constexpr int32_t kNombreRoles = 16;

// Field of each role in groups 1610, 1620 and 1630 (0: the group has no such role).
inline constexpr int32_t kRoles[kNombreRoles][3] = {
    {1, 1, 1},  {2, 2, 2},   {3, 0, 0},   {4, 3, 3},  {5, 0, 0},   {6, 4, 5},
    {7, 11, 11}, {8, 0, 0},  {9, 5, 4},   {10, 0, 0}, {11, 6, 6},  {12, 7, 7},
    {13, 8, 8}, {14, 9, 9},  {15, 10, 10}, {16, 12, 12}};

// The field of `role` in detail group `detail` (1610, 1620, 1630); 0 for another group or a role
// the group lacks.
constexpr int32_t RoleDetail(int32_t detail, Role role) {
  const int32_t colonne = detail == kDetailActe ? 0
                          : detail == kDetailActe1620 ? 1
                          : detail == kDetailIndemnites ? 2
                                                        : -1;
  return colonne < 0 ? 0 : kRoles[static_cast<int32_t>(role)][colonne];
}

// Card zones.
namespace carte_ps {
inline constexpr int32_t kPorteur = 1, kSituation = 2;
}
namespace resume_patient {
inline constexpr int32_t kAssure = 4, kBeneficiaire = 5, kEvenement = 6, kComplement = 7;
}
namespace droits {
inline constexpr int32_t kAssure = 101;          // 3 tested empty, 8 registration number,
                                                 // 10 régime, 11 caisse, 12 centre, 13 code gestion
inline constexpr int32_t kAccidentsTravail = 103;  // triplets: 1/4/7 organism, 3/6/9 number or date
inline constexpr int32_t kBeneficiaire = 104;    // 3 first name, 9 own number, 10 its key,
                                                 // 12 birth date, 14 qualité, 15 service code,
                                                 // 16-17 its validity
inline constexpr int32_t kPeriodeAMO = 105;      // 1 start, 2 end
inline constexpr int32_t kPeriodeCouverture = 106;  // 1 start, 2 end, 3 coverage code, 4 situation
inline constexpr int32_t kAMC = 107;             // 1 organism, 2 "O", 3 treatment, 5 second
                                                 // number, 6 management letter
inline constexpr int32_t kPeriodeAMC = 108;      // 1 start, 2 end
inline constexpr int32_t kMutuelle = 109;        // 1 number, 4 treatment, 5-6 period
inline constexpr int32_t kEvenement = 110;
inline constexpr int32_t kGroupe111 = 111;
inline constexpr int32_t kIndicateurs = 112;     // 3 indicator, 6 "C" complementary AME
inline constexpr int32_t kModifie = 113;
inline constexpr int32_t kDossier = 116;
}  // namespace droits

}  // namespace zone_facture
