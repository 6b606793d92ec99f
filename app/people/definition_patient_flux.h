#pragma once
// The patient defined without a card (command 46): a compact patient record zone built from the
// beneficiary sections of the OB flux that a host program (or the patient base) drops in the
// interface folder, "OB.par" (after converting "OB.xml" and "OBActes.xml" under `FluxXML`), else
// "OBActes.par", else the main profile, through the dialog "Définition d'un patient" or hidden
// ("M" or "H" as first character of the command parameter, with the patient flag of the command
// mode), every field checked without showing anything.
//
// Compact patient zone (16 384 bytes, every write checked against that capacity):
//   group 4  (7 fields)   the insured: 1 "A", 2 NIR, 3 key, 4 régime, 5 fund "%03d",
//                         6 centre "%04d", 7 management code
//   group 5  (13 fields)  a person: 1 name, 2 birth name, 3 first name, 4 address,
//                         5 birth date AAAAMMJJ0000, 6 twin rank, 7 qualité code,
//                         9 / 10 coverage code (first digit / next four)
//   group 7  (17 fields)  that person's rights: 1 Alsace-Moselle O/N, 2 AMO service code,
//                         3 / 4 its period, 5 justification / teleservice date / ADR state,
//                         6 / 7 AMO period, 8 / 9 own NIR and key, 10 / 11 Debut_AMO / Fin_AMO
//                         lists (12 characters an item), 12 treating-doctor flag,
//                         13.. work-accident organisms and identifiers
// When the beneficiary is not the insured (qualité other than "00" and an insured name given), a
// second group 5 and a second whole group 7 follow: occurrence 1 is the insured, occurrence 2
// the beneficiary, whose rights keep all 17 fields.
#include <cstdint>
#include <string>

// The source file of the values (the flux frame above); the patient flag is cleared when no
// flux file is there, and a stale "OB.par" is deleted when the flag is not set.
std::string SourceFluxPatient();

// 0 with the zone (Appel_KOB_LibererZoneMem) and its used length, [Bénéficiaire] `Rang` set to
// the defined beneficiary's occurrence and "OB.par" deleted; 1 with the message reported, the
// flux left in place and nothing written into the main profile.
int32_t DefinirPatient(int64_t fenetre, uint8_t** zone, uint64_t* utilise);

// Command 21: the current patient forgotten (both patient zones freed, the panel's patient line
// emptied); the practitioner and the invoice stay.
void EffacerPatient(int64_t fenetre);

// Puts DefinirPatient in the card commands' services (command 46) and installs command 21.
void DefinitionPatientFlux_Installer();
