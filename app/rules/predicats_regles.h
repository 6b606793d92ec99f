#pragma once
// The per-act rule predicates: one per rule of the per-act rules, each answering 1 (pass) or 0
// (fail) for one act of the invoice zone. They report nothing themselves, except the few that
// warn as said below (through the rules' reporting layer, shown unless in automatic definition).
//
// Every predicate has the same arguments: the act group (1610, 1620, 1630) and its occurrence,
// the act number (field 1 of its group 1600, which is the act's index entry), the invoice zone
// and its used length. A predicate that names an act group applies only to acts of that group
// and passes for the others; a field or group it needs and that is absent makes it pass unless
// said otherwise.
//
// The act's block is its act group up to the next group 1600. Dates are AAAAMMJJ (the first 8
// characters of a field); a date that does not read makes the date predicates fail. The birth
// date is 1130/4, 1 January of its year when its day or month cannot be. The prescription date
// is the first present of 1211/3, 1213/4, 1214/4, 1212/1, 1110/3; the invoice date 1110/3.
// "Table T, column n, of the code" is column n of the line of T keyed by the act code; O/o
// reads yes, N/n no; "Néant" in an interval column means no limit.
//
// The invoice flag word is 1100/2 (0x01 CMU-C, 0x04 victims of terrorism, 0x80 state medical
// aid); the tiers-payant mode is 1100/4.
#include <cstdint>
#include <string>

using PredicatRegle = int32_t (*)(int32_t groupe, int32_t occurrence, int32_t numero,
                                  const uint8_t* zone, uint64_t utilise);

#define PREDICAT_REGLE(nom) \
  int32_t nom(int32_t groupe, int32_t occurrence, int32_t numero, const uint8_t* zone, \
              uint64_t utilise)

// Codes and tables.
PREDICAT_REGLE(Acte_CodeFin);                  // a PR speciality may not enter CCE CCX MCX MTX
PREDICAT_REGLE(Acte_CodeAutomatique);          // DHT DDT DLT are generated, never entered
PREDICAT_REGLE(Acte_SpecialiteTable2);         // the code is listed for the speciality (Table2)
PREDICAT_REGLE(Acte_CodeTable1);               // Table1 knows the code
PREDICAT_REGLE(Acte_CodeUtilisateurForce);     // holds: user-defined code (Table1 col. 3 > 7)
PREDICAT_REGLE(Acte_ForcageTable4);            // holds: Table4 column 11 is "C"
PREDICAT_REGLE(Acte_QualiteTable3);            // beneficiary quality allowed (Table3)
PREDICAT_REGLE(Acte_NatureTable4);             // nature of insurance allowed (Table4, Table4_g)
PREDICAT_REGLE(Acte_ATL);                      // ATL only for victims or at work
PREDICAT_REGLE(Acte_PrescriptionTable4);       // a prescriber when Table4 column 4 asks one
PREDICAT_REGLE(Facture_PrescriptionPresente);  // a prescriber number is present
PREDICAT_REGLE(Facture_ClePrescripteur);       // the prescriber's key checks (Luhn)
PREDICAT_REGLE(Acte_CoefficientTable4);        // coefficient within Table4 column 6
PREDICAT_REGLE(Acte_DEPTable6);                // prior agreement (1840) when Table6 asks one
PREDICAT_REGLE(Acte_AgrementTableR10);         // device approval (1830/4) when TableR10 asks
PREDICAT_REGLE(Acte_ForfaitsKFAKFB);           // KFA/KFB against the earlier KC coefficients
PREDICAT_REGLE(Acte_MTCKCC);                   // MTC and earlier KCC of the same coefficient
PREDICAT_REGLE(Acte_TableCMU);                 // acts kept for CMU-C in tiers payant (TableCMU)
PREDICAT_REGLE(Acte_MajorationDE);             // MNP MPC MPJ not after a CS qualified 'E'
PREDICAT_REGLE(Acte_ContratTarifaireTable2b);  // PSBS context not refused by Table2b column 1
PREDICAT_REGLE(Acte_CoefficientQuantite);      // coefficient and quantity not 0
PREDICAT_REGLE(Acte_CoefficientCCAM);          // coefficient 100 and quantity 1
PREDICAT_REGLE(Acte_LieuTabllieu);             // place of execution as Tabllieu says
PREDICAT_REGLE(Acte_ZoneIK);                   // IK IKS IKM need a travel zone (1120/8)
PREDICAT_REGLE(Acte_AgrementPS);               // TableR10 acts need the approval (1120/9)

// Expense qualifiers.
PREDICAT_REGLE(Acte_HonorairesGratuit);            // 'G' with a fee of 0
PREDICAT_REGLE(Acte_QualificatifTable7);           // the qualifier's column of Table7 reads '1'
PREDICAT_REGLE(Acte_QualificatifAME);              // state medical aid: 'N' or 'G'
PREDICAT_REGLE(Acte_QualificatifLieu);             // AM speciality, 'F': place begins with '1'
PREDICAT_REGLE(Acte_QualificatifHN);               // HN qualified 'N'
PREDICAT_REGLE(Acte_HonorairesHN);                 // HN with a fee
PREDICAT_REGLE(Acte_QualificatifCMU);              // CMU-C: empty or E D G N A
PREDICAT_REGLE(Acte_QualificatifForfaitDentaire);  // Tabcodtr codes qualified 'N'
PREDICAT_REGLE(Acte_QualificatifRefusDEP);         // a refused agreement needs 'N'

// Surcharges and calendar (surcharge letter 1610/5).
PREDICAT_REGLE(Acte_MajorationTable4);      // F or N allowed by Table4 column 8
PREDICAT_REGLE(Acte_MajorationUrgence);     // U allowed by Table4_u
PREDICAT_REGLE(Acte_MajorationPrevention);  // no surcharge on a prevention entry (1600/7 = 7)
PREDICAT_REGLE(Acte_DeuxiemeMajoration);    // one F/N surcharge a day (ActMult, biology 9004)
PREDICAT_REGLE(Acte_DimancheFerie);         // F on a Sunday, a public holiday or a Saturday
PREDICAT_REGLE(Acte_MDFerie);               // MD.. not after an act surcharged F

// Age.
PREDICAT_REGLE(Acte_AgeTableRa);   // started months of life within TableRa (TableRam)
PREDICAT_REGLE(Acte_DateNaissance);  // the act is not before the birth
// Started months of life at the act's date: 12 x years + months between the birth and the act
// date, plus 1 when the act's day is not before the birth day; 0 when the act is not after the
// birth or a date does not read.
int32_t Acte_AgeMois(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise);
// The same counted from the maternity date (1512/1).
int32_t Acte_MoisMaternite(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                           uint64_t utilise);

// Dates.
PREDICAT_REGLE(Acte_DateAT);                   // not before the accident at work (1513/1)
PREDICAT_REGLE(Acte_DateAccidentDroitCommun);  // not before the common-law accident (1511/1)
PREDICAT_REGLE(Acte_DateMaternite);            // maternity date present, not after the act
PREDICAT_REGLE(Acte_ChronologieDates);         // not before the previous act
PREDICAT_REGLE(Acte_DatePrescription);         // not before the prescription
PREDICAT_REGLE(Acte_DateFacture);              // not after the invoice date
PREDICAT_REGLE(Acte_DateAncienne);             // invoice within [Paramètres] maxDateFacture x 30 days
PREDICAT_REGLE(Acte_DateDEPSoins);             // agreement date (1840/3) not after the act
PREDICAT_REGLE(Acte_DateDEPPrescription);      // agreement date not before the prescription
PREDICAT_REGLE(Facture_DateNumeroAT);          // accident at work dated or numbered
PREDICAT_REGLE(Facture_CleNumeroAT);           // the accident number's key checks (Luhn)
PREDICAT_REGLE(Facture_DateMaternite);         // maternity dated

// Travel allowances and ordering.
PREDICAT_REGLE(Acte_DeplacementPrestation);  // the allowance follows an act that allows it
PREDICAT_REGLE(Acte_DeplacementLieu);        // ... executed at home
PREDICAT_REGLE(Acte_OrdreDeplacement);       // no 1620 right after a 1630
PREDICAT_REGLE(Acte_DeplacementRedondant);   // no 1620 right after a 1620

// Associations; the first two warn (titles "Associations obligatoires d'actes" and
// "Associations d'actes non autorisées").
PREDICAT_REGLE(Acte_AssociationsObligatoires);  // Table12: a listed act is on the invoice
PREDICAT_REGLE(Acte_AssociationsInterdites);    // Table12b: no earlier listed act
PREDICAT_REGLE(Acte_ForfaitDentaireCMU);        // CMU dental flat fees after a prosthesis act

// Tiers payant; both warn (not recorded in automatic definition).
PREDICAT_REGLE(Acte_TiersPayantCoordonne);
PREDICAT_REGLE(Acte_TiersPayantTable2p);

// Fees.
PREDICAT_REGLE(Acte_TarifOpposable);  // Table2c acts not above the conventional tariff
PREDICAT_REGLE(Acte_PrixLimiteVente);  // devices not above the price limit x units
PREDICAT_REGLE(Acte_Depassement);      // a fee overrun carries an overrun qualifier

#undef PREDICAT_REGLE

// The device of an act line of 1610 as the sale price limit reads it: the code of the first
// device line 1730 of the act's block (field 2) with its units (field 8, 1 otherwise), else the
// act code with 1 unit; the limit is column 7 of the line of the code whose validity (columns 5
// and 6) holds the act date, in table "Lpp_" + the executing fund on three digits when that
// table exists, else "Lpp"; 0 when none. 1 when a code was read, 0 otherwise.
struct PrixLimiteVente {
  std::string code;
  int64_t unites = 1;
  int64_t limite = 0;
};
int32_t Acte_LirePrixLimiteVente(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                 uint64_t utilise, PrixLimiteVente* sortie);
