#pragma once
// The CCAM consultation and search commands: the professional looks into the CCAM reference
// data of the act-coding framework by type of data (132) or finds act codes by filter (134).
// Which data a consultation concerns is not fixed here: table "CCAMTables" of the tables
// directory gives one line per type of data, so the consultable data follow the installed
// tables.
//
// CCAMTables, columns separated by ',' (column 3 and 4 list group numbers joined by '+'):
//   0 key "01" to "54" | 1 type name | 2 request identifier ("CCAM-8") | 3 request groups (the
//   first decides the first group; "3103" second adds the sector group of a modification) |
//   4 consultation: answer groups shown; modification: the group of the new value
//
// Answer texts by group: 3113 AAAAMMJJ as JJ/MM/AAAA; 3114 a '.' before the last 3 digits;
// 3116 "Oui"/"Non"; 3117 a '.' before the last 2 digits; 3118 field 1 " : " field 2; 3119
// fields 2, 3... one a line; any other field 1 as it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One line of CCAMTables.
struct TypeDonneeCCAM {
  std::string cle, nom, identifiant, groupes, reponses;
};
// The line whose type name equals `nom` (a-z compared without case when `sans_casse`).
std::optional<TypeDonneeCCAM> TypeDonneeCCAM_Trouver(const char* nom, bool sans_casse);
// The type name of each key of `cles` ('+'-joined), a single blank for a key without a line,
// joined by '+': the choice list of the dialogs.
std::string TypesDonneeCCAM_Liste(const char* cles);

// Consults one type of data of an act. `date` "JJ/MM/AA" or "JJ/MM/AAAA" (null or empty: the
// working date); `activite` one character; the two codes one character each, may be empty.
// Without a caller's buffer the text goes to the result window (title "Résultat") and a failed
// call is shown in a message box; into a caller's buffer (`taille` bytes) the text, or "Erreur
// pour : <code>", stays with the caller (occurrences and lines joined by '+'). A type without
// its line or columns ends silently. 0.
int32_t CCAM_ConsulterDonnee(int64_t fenetre, const char* type, const char* code, const char* date,
                             const char* activite, const char* code1, const char* code2,
                             char* tampon, std::size_t taille);
// The filter search shown in the result window: "Recherche par filtre (<filter>) :" and one line
// "<code> - <long label>" per code. 1 when the framework answered, else 0 (message shown).
int32_t CCAM_RechercherParFiltre(int64_t fenetre, const char* filtre);
// The check of the code dialogs: 1 when the code has exactly 7 characters or is "*" alone;
// else "Erreur de saisie du code" (title "Code CCAM") and 0.
int32_t CCAM_ValiderCode(int64_t fenetre, const char* code);

// Commands 132 and 134: their dialogs, then the consultation or the search. 1 confirmed, 0
// cancelled.
int32_t CCAM_DialogueConsulter(int64_t fenetre);
int32_t CCAM_DialogueRechercherFiltre(int64_t fenetre);

// The answer text of a consultation's answer groups (`reponses` '+'-joined) over an answer zone;
// `saut` joins occurrences and lines.
std::string CCAM_TexteReponse(const std::string& reponses, const uint8_t* zone,
                              uint64_t longueur, const char* saut);

// Installs commands 132 and 134.
void CommandesCCAM_Installer();
