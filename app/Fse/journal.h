#pragma once
// The teletransmission journal and the incident report: text files that the batch, B2 and mail
// operations, the local servers and the error reports append to, and that nothing reads back.
//
// Journal (JournalTeletransmission): key `Log` of "Paramètres" of the main profile, default
// "Thelvane.log"; a path without "/" lies in the application folder. A writer that finds it
// missing creates it with its own header, so the first writer decides the header for good:
//   "Journal étendu de télétransmission:\n"   Journal_Ecrire and the dated writers
//   "Journal de télétransmission:\n"          Journal_EcrireErreur
//   "Historique:\n"                           JournalMessagerie_Creer
// Dated journal (the extended journal): the journal path cut at the last "." of its file name,
// then "_", the day AAAAMMJJ and ".log" ("Thelvane.log" gives "Thelvane_20490105.log"; a name
// without "." is kept whole). The day is key `Date_du_jour` of "Paramètres" (JJ/MM/AA, years
// below 50 in the 2000s) when set, else today; the times inside the lines are the clock's.
//
// Entry line: "JJ/MM/AA HH:MM:SS", a blank, the first text; " " and the second text when it is
// not empty; the third text when not empty, after a blank only when the second text is not
// empty and does not end with a line feed; a line feed unless the third text ends with one.
// Mail transfer line: "AAAAMMJJ HHMMSS <text>\n".
//
// Level, key `Type_log` of "Paramètres" (default "N"; its first byte, a to z upper-cased):
//   "D"            Journal_Ecrire: journal and dated journal; the dated writers: dated journal
//   "E", 0xE9 (é)  Journal_Ecrire: journal; the dated writers: nothing
//   anything else  nothing
// Journal_EcrireErreur, the mail transfer writers and Incident_Rapporter write at every level.
//
// Incident report: "Incident.txt" in the reports directory (key `Rapports` of "Répertoires",
// created when missing), or the path of key `Incident` of "Paramètres"; header
// "Rapport d'incident:\n"; entry lines whose third text is the reporting place
// "<module>:<line>" (module at most 119 characters, line on four digits with leading zeros).
//
// Every writer reads its keys afresh, creates the file (0644) when missing and appends its
// whole line in one write; a file that cannot be created is skipped, one that cannot be opened
// for appending is reported ("Erreur à l'ouverture du fichier %s !") and the entry is lost.
// The worker thread and the main thread both write: one process lock covers the creation with
// its header and the append, so lines never mix and no header lands twice. The window argument
// is accepted and not used.
#include <cstdint>
#include <string>
#include <string_view>

void Journal_Ecrire(int64_t fenetre, const char* message, const char* nom, const char* detail);
void Journal_EcrireDate(int64_t fenetre, const char* message, const char* nom,
                        const char* detail);
// At level D: one dated-journal entry whose texts are the path, ":\n" and the file's whole
// content; nothing when the file cannot be read.
void Journal_EcrireFichier(int64_t fenetre, const char* chemin);
// At level D: "JJ/MM/AA HH:MM:SS ", exactly `longueur` bytes of the text and a line feed when
// they do not end with one (requests and answers of the local servers).
void Journal_EcrireTexte(int64_t fenetre, const char* texte, int64_t longueur);
void Journal_EcrireErreur(int64_t fenetre, const char* libelle, const char* code,
                          const char* message);
void Incident_Rapporter(int64_t fenetre, const char* message, const char* nom,
                        const char* module, int32_t ligne);
// Creates the journal with the header "Historique:\n" when it does not exist.
void JournalMessagerie_Creer(int64_t fenetre);
// Appends a mail transfer line to the journal (which JournalMessagerie_Creer made).
void JournalMessagerie_Ajouter(int64_t fenetre, const char* texte);

namespace thelvane::fse {
// The dated journal's path for a journal path and a day AAAAMMJJ.
std::string chemin_journal_date(std::string_view journal, std::string_view jour);
}  // namespace thelvane::fse
