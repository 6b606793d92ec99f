#pragma once
// The shared medical record (DMP): the access settings and the patient access command. What the
// request templates need of the patient, the practitioner and a search is kept in [Standard] of
// the main profile: the patient's INS-C (INSC), the access mode (Acces "Accès normal", absent in
// the exceptional "bris de glace" access whose reason is Motif), the practice setting
// (Cadre_exercice), the authorisation action and role, and the search criteria (TypeCode,
// DateFrom, DateTo, Filtre). The dialogs set them; the choices of a list come from the tables
// Cadresex, Actions, Roles, Typecode and Statdoc (the code stored is column 1 of the row whose
// key is the field's text; an empty field or an unknown choice deletes the key).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Normal access: [DMP] Envelope deleted, [Standard] Acces = "Accès normal", Motif deleted.
void DMP_ReinitialiserAcces();
// The report header: the beneficiary (INS-C, else name and first name), then the warning line of
// an emergency access while [Standard] Motif is set.
void DMP_EcrireEnteteBeneficiaire(int64_t fenetre);

// The dialogs: 1 when confirmed and every value stored was accepted, else 0.
int32_t DMP_DialogueINSC();
int32_t DMP_DialogueCadreExercice();
int32_t DMP_DialogueAutorisation();
int32_t DMP_DialogueMotif();
int32_t DMP_DialogueRechercheDocuments();
int32_t DMP_DialogueRechercheLots();

// The patient access command: tests the record and the practitioner's authorisation, then offers
// to set one or to enter in emergency access. 1, or 0 when memory is short, the exchange failed
// or the authorisation dialog was cancelled.
int32_t DMP_AccesPatient(int64_t fenetre);

// A search date as typed: "AAAA" (1901 to 2099) kept as it is; "JJ/MM/AA" or "JJ/MM/AAAA" as
// AAAAMMJJ (a two-digit year below 50 is 20xx, else 19xx; a four-digit year is kept), followed by
// "0800" for the submission-set search; "" for an empty text (the key is deleted); nothing when
// the text is no such date or not a calendar date of 1800 to 2100.
std::optional<std::string> DMP_LireDateRecherche(std::string_view texte, bool lot);
// A stored search date as shown: "JJ/MM/AAAA" from the first eight characters of a value longer
// than four, any other value unchanged.
std::string DMP_MontrerDateRecherche(std::string_view stockee);
// The choices of a list field: the keys of the table's rows between "#DEBUT" and "#FIN", joined
// with '+' ("" without the table).
std::string DMP_ListeChoix(const char* table);
