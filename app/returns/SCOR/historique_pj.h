#pragma once
// The attachments' history as the history window and the listing show it: the state of an
// attachment, its listing line, its entry in the listing cache of the attachment directory, and
// the history table loaded for the window.
//
// State code (first matching row wins), and the table's state digit:
//   Erreur exactly "A"        148 accepted      "5"
//   Erreur not empty          150 in error      "6"
//   Envoi not empty           152 sent          "4"
//   Dans not empty            156 in a batch    "3"
//   Identification not empty  160 associated    "1"
//   none of these             132 no data       "0" (as every other code)
//
// Listing line (no line feed): the number, 2 blanks, FF <state code>; then for each field that
// is not empty FF 80 <column> and its value: Date "JJ/MM/AAAA" at column 59 (0x3B), Facture at
// 78 (0x4E), Info (255 characters at most) at 100 (0x64), Envoi "JJ/MM/AA" at 152 (0x98),
// Mention (255 at most) at 172 (0xAC). With every field, the number is at offsets 0-8, the state
// byte at 12, the date at 16-25, the invoice at 29-37 and the label from 41 to the next FF.
//
// Table row (5 cells): number, date "JJ/MM/AAAA" (empty without one), invoice, label, digit.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kEtatPJAccepte = 148;
inline constexpr uint8_t kEtatPJErreur = 150;
inline constexpr uint8_t kEtatPJEnvoye = 152;
inline constexpr uint8_t kEtatPJDansLot = 156;
inline constexpr uint8_t kEtatPJAssocie = 160;
inline constexpr uint8_t kEtatPJSansDonnees = 132;

// The state code of attachment `numero` from its history file (132 when it is missing).
uint8_t HistoriquePJ_CodeEtat(const char* numero, const char* historique);
// The table's state digit of a code.
char HistoriquePJ_EtatVersChiffre(uint8_t code);

// The listing line of an attachment, and the same appended to a text window.
std::string HistoriquePJ_Ligne(const char* numero, const char* historique);
void HistoriquePJ_EcrireLigne(int64_t fenetre, const char* numero, const char* historique);

// The listing cache "<dossier>/cache": the attachment's line and "\n" appended (0 done or
// caching off, 2 no cache in the directory, 1 it cannot be read or written); or put in place of
// the entry whose first line begins with the number, that entry's continuation lines (first
// byte FF) dropped and every other line kept (0, also when no entry has the number, caching is
// off or there is no cache; 1 it cannot be read or written).
int32_t CacheHistoriquePJ_AjouterEntree(const char* dossier, const char* historique,
                                        const char* numero);
// The replacement is what CacheHistoriquePJ_RemplacerEntree (pieces_jointes_historique.h) runs
// once installed.
int32_t CacheHistoriquePJ_Remplacer(const char* dossier, const char* historique,
                                    const char* numero);

// Fills the history table from the directory's listing cache (made first from the history
// files when missing), else from the history files themselves (at most 20 000 "*.his", in byte
// order). 0 loaded; 1 when no table can be had.
int32_t HistoriquePJ_Charger(const char* dossier);
// The five cells of a row read from one cached listing line (positions past its end read as
// nothing).
struct Tableau;
int32_t HistoriquePJ_AjouterLigneCache(Tableau* table, std::string_view ligne);

// Installs the attachment line writer into the history listing, the cache replacement into the
// attachment histories and the history table's loader (of the attachment directory) into the
// history page.
void PiecesJointes_Installer();
