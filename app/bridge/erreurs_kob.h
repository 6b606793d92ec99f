#pragma once
// Error reporting of the card-system frameworks' statuses and of the application's own errors.
//
// A 16-bit status becomes a French message (by status range, or from an error table file), is
// written as the last error into the error report file Erreurs.par of the interface directory
// for host programs, and is either shown in a message box or, during a command sent by a host
// program, kept for the command's result (ErreurRetenue). Warnings and answered questions of the
// command and the mail layer's last error go to the same file.
//
// Erreurs.par (profile format):
//   [Erreur]        Code ("%c%4.4X": kind letter and status), Titre, Message, Commentaire
//   [Signalements]  Nombre, Titre_<n>, Message_<n>
//   [Transmission]  Code, Message
// Messages are written with each CR and each LF replaced by a backslash. When FluxXML of
// "Paramètres" is "O", the file's XML form Erreurs.xml is rewritten after each write.
// Every record is on disk once its call returns. A warning is appended in place (its two lines
// at the end, then Nombre's digits) when the profile layer's rewrite would give the same bytes,
// so that a command's warnings cost in proportion to their number; otherwise the file is
// rewritten whole through the profile layer.
//
// Kind letters: 'P' application or parameter error, 'V' billing-services status, 'R' act-coding
// framework, 'S' complementary tariff front.
//
// Error table files "<tables directory>/<name>.tab": lines "XXXX,text" (the status on four
// upper-case hexadecimal digits, a comma, the text to the end of the line, commas kept; a CR
// before the LF ignored; lines cut at 1 023 bytes). Tables: "Erreurs" (billing services and
// act-coding framework), "ErreursS" (tariff front), "ErreursP" (replacement texts of kind P),
// "ErreursC", "ErreursV", "ErreursR" (comments of kinds P, V, R; kind S takes "ErreursS").
//
// Message box flags: 0x02 warning, 0x08 error, 0x10 question, 0x20 "Oui"/"Non", 0x40 first
// answer by default when not shown, 0x80 second button by default; answers 1 OK, 2 "Oui",
// 3 "Non" or cancelled.
#include <cstdint>

inline constexpr int32_t kTailleErreurRetenue = 480;  // 479 characters and the terminator

// The first error reported during a command sent by a host program; the command result writer
// consumes it (and clears `presente`).
struct ErreurRetenueKOB {
  int32_t presente = 0;
  char message[kTailleErreurRetenue] = {};
  uint64_t mode_kob = 0;  // Mode_KOB when the error was kept
};
extern ErreurRetenueKOB ErreurRetenue;

// The input zone of the failing call: field and group numbers in the next status reported are
// translated into group ids and field values of that zone. Cleared by every report.
void KOB_Err_Contexte(const uint8_t* zone, uint64_t longueur);

// A billing-services status reported by range (kind P, title "Erreur KORUM-Orbile", error icon),
// or through table "Erreurs" (kind V). The message box's answer, 0 when none was shown.
int32_t KOB_Err_Code(int64_t fenetre, uint16_t statut);
// Act-coding status: table "Erreurs", else "Erreur VOD n° %4.4X"; kind R, title "Erreur VOD".
int32_t KOB_Err_CodeVOD(int64_t fenetre, uint16_t statut);
// Tariff status: table "ErreursS", else "Erreur ZUV n° %4.4X"; kind S, title "Erreur ZUV".
int32_t KOB_Err_CodeZUV(int64_t fenetre, uint16_t statut);
// Kind P without status; kind P with status; kind R with status.
int32_t KOB_Err_Message(int64_t fenetre, const char* message, const char* titre, int32_t drapeaux);
int32_t KOB_Err_MessageCode(int64_t fenetre, uint16_t statut, const char* message,
                            const char* titre, int32_t drapeaux);
int32_t KOB_Err_MessageVOD(int64_t fenetre, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux);
// A warning reported like an error of kind P (kept for a host program's command, written to
// Erreurs.par, shown when allowed) after which the operation goes on: the command keeps its
// mode, so that a silent command stays silent and an act flux goes on with its next act, where
// a kept error reduces the mode to 1 to end the command's series.
int32_t KOB_Err_Avertir(int64_t fenetre, const char* message, const char* titre, int32_t drapeaux);
// The central report: traces it, keeps the first error of a host program's command, writes
// Erreurs.par and shows the message box when allowed. Status 0 means none.
int32_t KOB_Err_MessageBox(int64_t fenetre, char type, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux);

// 1 with the text of the status in "<tables>/<table>.tab" (at most taille - 1 bytes,
// terminated); 0 when the tables directory, the file or the line is missing.
int32_t LireTexteErreur(uint16_t statut, const char* table, char* texte, uint64_t taille);
// Writes Code and Message of [Transmission]: the message is column 1 of the code's line of table
// "ErrSMTP" (at most 127 characters), else "Erreur non répertoriée".
void EcrireErreurTransmission(const char* code);
// Deletes Erreurs.par (and Erreurs.xml when FluxXML is "O").
void EffacerErreurs();
// Shows the warning when `afficher` is set and either no host program drives the command or
// Capture_Signalements of "Paramètres" is "N"; then records it as the next warning.
void ErreursKOB_CapturerSignalement(int64_t fenetre, const char* message, const char* titre,
                                    int32_t drapeaux, int32_t afficher);
// Asks a yes/no question (or takes its default when not shown) and records the answer with
// " -> Oui" or " -> Non"; the answer.
int32_t CapturerQuestion(int64_t fenetre, const char* message, const char* titre,
                         int32_t drapeaux, int32_t afficher);
// Makes this reporting the bridge's warning capture (services of the bridge).
void ErreursKOB_Installer();

// Texts naming the n-th field (fields counted over all groups from 1) or the n-th group of a
// zone, each in a buffer of its own that the next call of the same operation overwrites:
// "<group id on 4 digits>-<field number in its group>"; its value (the first 28 bytes and "..."
// when longer); "<group id on 4 digits>". Empty when there is none.
const char* KOB_Err_RepereChamp(const uint8_t* zone, uint64_t longueur, int32_t n);
const char* KOB_Err_ValeurChamp(const uint8_t* zone, uint64_t longueur, int32_t n);
const char* KOB_Err_RepereGroupe(const uint8_t* zone, uint64_t longueur, int32_t n);

// FOR TESTS ONLY: forgets the kept error, the context and what is known of the errors file, and
// appends warnings in place again.
void ErreursKOB_ReinitialiserPourTests();
// FOR TESTS ONLY: with false, every warning goes through the profile layer (the reference the
// in-place append must match byte for byte).
void ErreursKOB_AjoutEnPlacePourTests(bool actif);
