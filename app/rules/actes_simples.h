#pragma once
// Simple act pricing for host programs: the acts written in the interface folder's act file
// ("Actes.par", else "OBActes.par") are priced on a throw-away invoice, never on a real one.
// The current invoice is ended first; the practitioner's [PS] Numéro and Caisse are set for the
// run and put back after it. Fees go back into the act file's [Prestation] Montant_honoraires;
// bases, rates and AMO/AMC amounts go into the interface folder's "Facture.par" [Tarification]
// ('+' lists in prestation order; a prestation without an amount keeps its place with an empty
// item, so that a host reads item i as prestation i).
#include <cstdint>

// Arguments, as the command interface hands them over:
//   couverture         coverage code: its first five characters go to the exoneration choice
//   couverture_suite   the same text from its second character
//   premier_drapeau    handed to the exoneration choice
//   second_drapeau     the coverage letter applies and the AMC amounts are computed
//   lettre_couverture  its first character: 'U', 'M', 'A', 'B', 'C' (another: none)
//   regime             2 characters
//   praticien          1-2 speciality, 3 convention ('0'..'3'), 4 case letter ('C', 'N', 'O'),
//                      5-7 fund
// Null texts count as empty. Returns the status of the CCAM base request (0 when the act file
// has no CCAM prestation), 1 when neither act file exists (nothing done), and a non-zero failure
// when the throw-away invoice could not be built (reported).
int32_t KOB_Actes_simple(int64_t fenetre, const char* couverture, const char* couverture_suite,
                         bool premier_drapeau, bool second_drapeau, const char* lettre_couverture,
                         const char* regime, const char* praticien);

// The steps, each reading the act file's [Prestation] lists (items of the same rank describe one
// prestation; a list shorter than Code repeats its last item) and rewriting the result file's
// [Tarification] lists; they work on the throw-away invoice in ZoneFacture.
//   InitialiserBases  Base_remboursement: one "0" per prestation
//   TarifierNGAP      fee and base of every prestation but CCAM ones from the conventional tariff
//                     tables (no base written without a result file)
//   TarifierCCAM      the CCAM bases through the act-coding rule "C-Base"; its status (0 when
//                     there is no CCAM prestation; kStatutVODAbsent without the framework)
void Prestation_InitialiserBases(const char* fichier_actes, const char* fichier_resultat);
void Prestation_TarifierNGAP(const char* fichier_actes, const char* fichier_resultat);
uint16_t Prestation_TarifierCCAM(const uint8_t* zone, uint64_t utilise, const char* fichier_actes,
                                 const char* fichier_resultat);
