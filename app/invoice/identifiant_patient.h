#pragma once
// The calculated patient identifier (INS-C) of a beneficiary, from the patient card's rights zone
// or from a patient flux file: 20 digits computed from the first name, the birth date (AAMMJJ)
// and the registration number (13 characters) by INSC_Calculer.
#include <cstddef>
#include <cstdint>

// The INS-C of beneficiary `rang` (first name 104/3, birth date 104/12 as AAMMJJ, registration
// number 104/9, else 101/8 of the same occurrence when the zone holds a second 101, else of
// occurrence 1) into `insc`: 20 and the 20 digits; 0 with `insc` emptied when it cannot be
// computed or the buffer holds 20 characters or fewer.
int32_t IdentifiantPatientRang(int32_t rang, const uint8_t* zone, uint64_t utilise, char* insc,
                               std::size_t taille);
// The same for the selected beneficiary ([Bénéficiaire] `Rang`, default 1) of the rights zone.
int32_t IdentifiantPatient(char* insc, std::size_t taille);
// Writes the INS-C of beneficiary `rang` and its key into `fichier`, section "Bénéficiaire_<indice>"
// ("Bénéficiaire" for index 0), keys "Numéro_INSC" and "Clé_INSC"; the unaccented spellings when
// `sans_accents` is set. 101/8 stands in for a missing 104/9 only for the insured person. The
// length of the INS-C written, 0 when nothing was written.
int32_t Beneficiaire_EcrireINSC(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                int32_t indice, int32_t sans_accents, const char* fichier);
// The INS-C of the beneficiary of a patient flux file ([Beneficiaire] Prenom, Date_de_naissance
// "JJ/MM/AAAA", Numero_individuel, else [Assure] Numero; plain or scrambled). 20 / 0.
int32_t IdentifiantPatientFlux(const char* fichier, char* insc, std::size_t taille);
