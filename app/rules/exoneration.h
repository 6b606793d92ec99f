#pragma once
// The exoneration of the patient's share (ticket modérateur, ETM) of each act of an invoice: the
// act's justification code (one character, field 2 of the first group 1820 of its block) and its
// AMO rate (percent; field 13 of 1610, field 8 of 1620 and 1630), raised when the decision gives
// more. Two layers:
//
//   coverage   from the beneficiary's ALD code (1130/7) and coverage code (1130/8), the régime
//              (1100/5 when not 0, else 1310/1), the speciality (1120/6) and the act's ALD, AVP
//              and approved-practitioner marks, through the exoneration table of the régime;
//              without a card, the typed exoneration mark and special mention first give a
//              coverage code through Table50
//   act        biology codes (Bio column 7), coefficient thresholds (TableT4), the act-coding
//              framework's prevention and act exonerations of CCAM acts, the CCAM cost threshold
//              TB07 and the typed mark
//
// Per-act codes: 1130/7 is a list of one-character codes and 1130/8 of four-character codes,
// each followed by one separator; code 0 is the invoice's reference, code k that of act k. The
// lists are per act when 1130/8 is longer than 4 + (k - 1) x 5 characters.
//
// The reference (justification, rate, ALD code) decided at the first act of an invoice serves
// its later acts; it and the coverage-present flag of the typed coverage are reset at the first
// act of every invoice, so that one invoice's reference never reaches the next.
//
// Rate texts of the tables: "Néant" 0, "non remboursé" 999 (above 100: not reimbursed), else the
// number, possibly followed by blanks and "%". Reports go through the rules' reporting layer
// (rapport_regles.h).
#include <cstdint>
#include <string>

// Results of the coverage decision.
inline constexpr int32_t kExonerationDecidee = 0, kExonerationErreur = 1,
                         kExonerationFractionner = 2, kExonerationNonRembourse = 3;

// The exoneration table of the régime decides the justification code (one character and a
// terminator, 2 bytes at least) and the rate of the act. 0, or 1 when an error was reported.
int32_t ChoisirTableExoneration(int64_t fenetre, int32_t groupe, int32_t acte, int32_t regime,
                                int32_t specialite, int32_t ald, int32_t avp, int32_t agree,
                                const char* code_ald, const char* couverture, char* justification,
                                int32_t* taux);

// The coverage decision for act k of act group `groupe` (ZoneFacture); position_1820 is the
// offset of the act's group 1820 (0: no justification is noted). `drapeaux`: 0x02 or 0x10 an
// approved practitioner of a special régime, 0x20 no question. kExoneration*.
int32_t DeterminerExoneration(int64_t fenetre, int32_t groupe, int32_t k, uint64_t position_1820,
                              int32_t ald, int32_t avp, int64_t drapeaux);
// The same from the typed exoneration mark and special mention (invoices without a card).
int32_t DeterminerExonerationSaisie(int64_t fenetre, int32_t groupe, int32_t k,
                                    uint64_t position_1820, const char* marque,
                                    const char* mention, int32_t ald, int32_t avp,
                                    int64_t drapeaux);
// The act decision; reports nothing. 0.
int32_t Acte_DeterminerExoneration(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                   uint64_t position_1820, const char* marque);
// An act whose expense qualifier begins with 'N' or 'G' gets the rate 0.
void Acte_AnnulerTauxQualifie(int64_t fenetre, int32_t groupe, int32_t occurrence);
// The four-character situation code of a régime for Table50.
std::string Exoneration_PseudoCodeSituation(int32_t regime);

// The decision for an act code outside any invoice (ends the current invoice). `texte` gets
// "+" or "-" then the CodeETM text of the justification. The status of ChoisirTableExoneration.
int32_t SimulerExoneration(int64_t fenetre, const char* code_ald, const char* couverture,
                           int32_t ald, int32_t avp, const char* regime, const char* specialite,
                           const char* code_acte, char* texte, uint64_t taille, int32_t* taux);

// Installs the decisions into closing (ClotureFacture.*) and the act pricing
// (PrixUnitaire.DeterminerExoneration).
void Exoneration_Installer();
