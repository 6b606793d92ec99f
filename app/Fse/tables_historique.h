#pragma once
// The history tables the history windows and the history commands read by cell number
// (table_historique.h holds the table itself). Each loader renews the table, then fills it from
// the index files of a directory or, when the directory has a history cache, from its listing
// lines (historique_liste.h). Loaders answer 1 (HistoriqueLots_ChargerFactures: 0 for n out of
// range).
//
// Invoice row (10 cells from a cached line, 9 from the index file):
//   0 identifier   1 Date "JJ/MM/AAAA" (ISO with Iso_date)   2 name text of Info
//   3 amount text of Info   4 FSE state number   5 DRE state number   6, 7 "O"/"N" paid by the
//   insurer (compulsory, complementary)   8 lot date AAAAMMJJ and DansFSE   9 (cache only) the
//   three attachments run together, trailing blanks removed.
// Cached line: identifier bytes 0-8, date 23-32, state codes at 12 and 18, marks at 13 and 19,
// lot 35-42 and 45-47, six 10-byte attachment cells from byte 49, then FF 80 4E and Info.
//
// Detailed row (17 cells) from the invoice's workspace image File<id>.inf and its index: an
// image that cannot be read gives the identifier and empty image cells, never the data of the
// invoice read before. The single-lot row always has its Info cell (empty when none), so that
// the cells after it keep their numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Tableau;

int32_t HistoriqueFactures_Charger(const char* dossier);
int32_t HistoriqueFactures_Filtrer(const char* dossier, const char* masque, int32_t longueur);
int32_t HistoriqueFactures_ChargerEtats(const char* dossier);
int32_t HistoriqueFactures_FiltrerEtats(const char* dossier, const char* masque,
                                        int32_t longueur);
int32_t HistoriqueFactures_ChargerLignes(const char* dossier, int32_t premiere, int32_t derniere);
int32_t HistoriqueFactures_ChargerResume(const char* dossier, const char* identifiant);
int32_t HistoriqueFactures_ChargerDetail(const char* dossier, const char* identifiant);
int32_t HistoriqueFactures_AjouterLigne(Tableau* table, const char* dossier,
                                        const char* identifiant);
int32_t HistoriqueFactures_AjouterPrestations(Tableau* table, const char* dossier,
                                              const char* identifiant);
int32_t HistoriqueLots_Charger(const char* dossier, int32_t numeros_seuls, int32_t avec_listes);
int32_t HistoriqueLots_ChargerFactures(const char* dossier, int32_t n);
int32_t HistoriquePaiements_Charger(const char* dossier, int32_t avec_details);

// The cells of an invoice row read from one cached listing line (any bytes: positions past the
// line's end read as nothing).
std::vector<std::string> LigneHistorique_CellulesFacture(std::string_view ligne, bool iso);
// The name text and the amount text of an Info text.
std::string Info_TexteNom(std::string_view info);
std::string Info_TexteMontant(std::string_view info);
