#pragma once
// The complementary-insurer (AMC) record of a patient in the patient base:
// "AMC_<identifier>.par" beside "OB_<identifier>.par" (the same 20-digit INS-C), one section
// [AMC], made 0600 for its owner alone:
//   Attestation  "N" at every save
//   Gestion      the management ('S' first: separate, else unique)
//   Organisme    separate: Code_mutuelle; unique: Organisme_AMC when given
//   Mutuelle     unique: Code_mutuelle
//   Adherent, Routage, Identifiant_hote, Domaine   separate only, when given
//   Traitement, Aiguillage_ZUV, ADR_AMC, ADR_DateTime   when given, else removed
//   Date1, Date2  the AMC periods, kept when the flux has none
// Flux values are read from [Bénéficiaire] then [Beneficiaire] over it (63 characters at most).
#include <cstdint>
#include <string>

// Copies the AMC data of the flux into the record of the patient-card zone's selected
// beneficiary. 1 written; 0 when the base directory does not exist or the patient has no
// identifier (nothing written, the trace says why).
int32_t EnregistrerAMCBase(const uint8_t* zone, uint64_t utilise, const char* flux);
// 1 when no compared value of the flux differs from the record.
int32_t ComparerAMCBase(const char* flux, const char* fiche);
// The question asked before a different record is replaced.
std::string QuestionRemplacementAMC(const char* flux, const char* fiche);
// 1 when the record is to be written (none yet, or the user answered "Oui"); 0 when there is no
// base directory, the record is equal or the user answered "Non".
int32_t ConfirmerRemplacementAMC(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                 const char* flux);
