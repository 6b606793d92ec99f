#pragma once
// Short answers of the CCAM reference data for the pricing and coding rules: each lookup is one
// consultation of the act-coding framework (requetes_vod.h) with a fixed identifier, fixed
// request groups and one answer field. Lookups report nothing: a failed call or a missing
// answer gives the empty text, 0, or an unchanged out value.
//
// The text lookups return their own static buffer, emptied at the start of each call and
// overwritten by the next call of the same lookup (sizes: grouping code, activities and price 16
// bytes, short label 80, long label 256); answers longer than the buffer are cut. Worker thread
// only.
#include <cstdint>

// By code, at the working date.
// "CCAM-42" (3101 code, "1"): the grouping code.
const char* CCAM42_Consulter(const char* code);
// "CCAM-6" (3101 code, "1"): field 1 of each occurrence of 3118 one after another.
const char* CCAM6_Activites(const char* code);
// "CCAM-37" (3102 code, "1", "0"; 3103 classes): the price in cents written with a '.' before
// its last two digits ("2550" -> "25.50"); a price of fewer than three digits keeps "0." in
// front ("5" -> "0.05"), and one that does not fit the buffer gives the empty text.
const char* CCAM_PrixActe(const char* code);
// "CCAM-7" / "CCAM-8" (3100 code): short and long labels, without a final LF then CR.
const char* CCAM7_Libelle(const char* code);
const char* CCAM8_Consulter(const char* code);

// By code at a given date (AAAAMMJJ); 1 when answered.
// "CCAM-22": *indicateur = 1 for '1', or '3' with the condition set, else 0.
int32_t CCAM22_IndicateurCode(const char* code, const char* date, int32_t condition,
                              int32_t* indicateur);
// "CCAM-25": *caractere = the first character of the answer.
int32_t CCAM25_IndicateurCode(const char* code, const char* date, char* caractere);
// "TB07-1" (3120 the fund text as given): *seuil = the threshold.
int32_t TB07_Seuil(const char* caisse, const char* date, int64_t* seuil);
// "TB08-1" (3120 the practitioner's fund): 1 when it answers 'O'.
int32_t TB08_Consulter(const char* date);
// A search by filter: calls `rappel` once per act code of the answer in order; 1 when answered.
int32_t CCAM_ParcourirFiltre(const char* filtre, void (*rappel)(const char* code));

// By act of a zone (act group g, occurrence o), at the act's date.
// "CCAM-22" with the act's code; '3' counts while field 11 of the act's 2100 is 'O'. An act
// without a CCAM detail sets *indicateur to 1 and answers 0 without a call.
int32_t CCAM22_IndicateurActe(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                              int32_t* indicateur);
// "CCAM-25" with the act's code (empty when it has none); 1 when answered.
int32_t CCAM25_Consulter(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                         char* caractere);
// "TB07-1" with the practitioner's fund, traced; 1 when a threshold was found and the act's
// "CCAM-25" indicator is not '5' (the threshold does not apply to such acts).
int32_t Acte_SeuilTB07(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                       int64_t* seuil);
// The control "C-Ccam" (3200 executing speciality on 2 digits, the act's code field): 1 when
// it answers 'O'; 1 without a call when the framework is not open or the CCAM controls are off.
int32_t ControlerCCcam(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise);
// "CCAM-1": 1 when the act is accepted; otherwise, with the local table on, its answer.
int32_t CCAM1_Consulter(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise);
// "CCAM-2": 1 when one of the act's activities starts with the activity of its 2100 ('0' when
// absent).
int32_t CCAM2_ActiviteValide(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise);

// Installs CCAM22_IndicateurActe as the invoice builder's FSE test indicator.
void ConsultationsCCAM_Installer();
