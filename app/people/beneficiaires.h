#pragma once
// Beneficiary records: the beneficiary of the patient card that the application works on (its
// rank, stored in the main profile), the dates against which rights are judged, the textual
// identifiers of a beneficiary and the state of the online rights request.
//
// The patient zones are the command core's (commande.h): the card summary zone `ZoneCartePatient`
// and the rights zone `ZoneDroitsPatient`. In the summary zone:
//
//   group 4 (1, or n when a second group 4 exists)  field 2  insured person's registration number
//   group 5 (n)  field 1 name, 3 first name, 5 birth date AAAAMMJJ, 6 twin rank,
//                field 7 qualité code, a number (0: the insured person)
//   group 7 (n)  field 5  online rights result: AMO indicator, then AAAAMMJJhhmmss
//
// The beneficiaries are the leading occurrences 1, 2, ... of group 5 whose field 7 reads as an
// unsigned number.
//
// Main profile, section "Bénéficiaire": `Rang` (the selected rank, read with default 1),
// `Date_lecture` and `Date_référence` ("JJ/MM/AA"); "Paramètres" `Date_du_jour` replaces today.
#include <cstddef>
#include <cstdint>

// The number of beneficiaries of a summary zone; 0 when the zone is empty.
int32_t NombreBeneficiaires(const uint8_t* zone, uint64_t utilise);

// Stores `Rang`: the requested rank (read unsigned), 1 for 0, the count for a larger request,
// 0 without beneficiary. 0.
int32_t DefinirRangBeneficiaire(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                int32_t rang);
// The beneficiary choice (asked through the dialog model when `demander` is set and the card
// holds two or more); stores `Rang`. 0 chosen or nothing to choose, 1 cancelled.
int32_t SelectionnerBeneficiaire(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                 int32_t demander);

// The reference date (today, `Date_du_jour`, then `Date_référence`) and the working date
// (today or `Date_du_jour`) as AAAAMMJJ numbers; 0 when not numeric.
uint32_t DateReference();
uint32_t DateTravail();
// The same as AAAAMMJJ text into `date` (9 bytes; "00000000" when not numeric).
void DateReference_Texte(char* date);

// Sets `Date_lecture` and `Date_référence` to the given AAAAMMJJ date, or the working date when
// it is empty, and gives it back in `date` (9 bytes). 0.
int32_t DefinirDateReference(char* date);
// Sets the simulation case, fills the two reader resource names (64 bytes each) and gives the
// reading date in `date` (AAAAMMJJ, 9 bytes, in/out). Write mode (`lecture` 0) stores the
// reading and reference dates; read mode takes `Date_lecture` when set. 0.
int32_t DefinirDateLecture(int32_t cas, char* ressource_ps, char* ressource_lecteur, char* date,
                           int32_t lecture);
// Removes `Date_lecture`.
void EffacerDateLecture();

// The patient key "name/first name/qualité/birth date twin rank/registration number" of rank
// `rang` (below 1: the selected rank) into `sortie`; its length, 0 when the zone is empty.
int32_t TexteBeneficiaire(const uint8_t* zone, uint64_t utilise, int32_t rang, char* sortie,
                          std::size_t taille);
// The patient file identifier of the selected rank, "name_first name_JJ MM AAAA-twin rank_
// registration number"; its length, 0 when the zone is empty.
int32_t IdentifiantFichierPatient(const uint8_t* zone, uint64_t utilise, char* sortie,
                                  std::size_t taille);
// The file identifier of a patient key (the qualité dropped), in a static text of 128 bytes
// overwritten by the next call.
const char* CleVersIdentifiantFichier(const char* cle);
// The file identifier of a patient flux file, in a static text of 128 bytes overwritten by the
// next call.
const char* IdentifiantFichierPatientFlux(const char* fichier);

// The online rights request's running flag (0 at start).
int32_t ADRi_EnCours();
void ADRi_MarquerEnCours(int32_t en_cours);
// 1 while the complementary insurer's support is defined nested inside the complementary-insurer
// rights request (command 49 run from its answer): the definition then keeps [Facture] `Type` and
// starts no new rights request of its own (0 at start).
int32_t ServiceAMC_DefinitionEnCours();
void ServiceAMC_MarquerDefinition(int32_t en_cours);
// 1 when the selected beneficiary of the summary zone holds an online rights result.
int32_t ADR_Present();
// Empties that result: 1 when one was emptied, else 0.
int32_t ADR_Effacer();
// The long-term illness flag of the selected beneficiary, from its coverage code at the
// reference date in the rights zone: "O" when the code begins with 1, 2 or 3, else "N", in panel
// field 55 and as `ALD` of the patient flux "Patient.par" (removed for "N"); nothing without a
// code. 0.
int32_t EcrireALDPatient(int64_t fenetre, const uint8_t* droits, uint64_t utilise);
// 1 when the automatic online rights request is due for the selected beneficiary of the rights
// zone `ZoneDroitsPatient`: always with [ADRi] `Toujours_appeler` "O"; otherwise for complementary
// rights open under C2S, indicator 1, an ACS contract or an indicator of 3 and above, for
// statutory rights closed at the reference date, or without a patient card in the reader.
int32_t ADRi_Necessaire();
// 1 when the invoice type ([FSE] `Type`, default "S") is "S" or "D".
int32_t TypeFactureCarte();
