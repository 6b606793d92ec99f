#pragma once
// The history listing: one entry per index file of a directory, written into a text window as
// lines carrying the state colours and the column positions (0xFF sequences), and kept as the
// directory's history cache (cache_historique.h) so that a large history is read from one file.
//
// An entry is a first line beginning with its key, then continuation lines beginning with 0xFF.
// Keys by kind, from the index file's name (positions from 0):
//   hif  invoice directory     the name without "File" and its extension (9 characters)
//   hil  lot directory         3 characters at position 5 (File0<lot>.hil)
//   hip  return directory      the name without its first 4 characters and its extension
//   his  attachment directory  9 characters from position 2
//   hir  claim directory       5 characters from position 27
//
// First line of an invoice (".hif") or lot entry, byte for byte:
//   key, 2 blanks
//   invoice: FF <FSE state> <A> FF 80 36 FF <DRE state> <B>  (A, B: 0xB0 when the compulsory,
//            resp. complementary, part is paid by the insurer (key begins with "O"), else blank)
//   lot:     FF <lot state> blank FF 80 36 FF 84 blank
//   Date non-empty:      FF 80 3C "JJ/MM/AAAA"
//   invoice only:        FF 8F <Date_lotFSE 8 chars | 8 blanks> FF 8E <DansFSE 3 | 3 blanks> blank
//   invoice only, the 60-byte attachment block, three items of 20 bytes:
//                        FF 8F <type 4> 3 blanks <number[0]> FF 8F <number[1..8]>
//                        (missing item: FF 8F 8 blanks FF 8F 8 blanks)
//   Info non-empty:      FF 80 4E <Info rewritten>
// Info rewriting: its first sequence's third byte becomes 0x84; while the text after the current
// sequence still holds "envoyée le ", the next sequence's third byte becomes 0x2F (0x34 on the
// error listing) and those words are removed when they follow it directly.
//
// Lot continuation lines: FF 80 3B FF A8 " n° " FF 80 42 <id> (" - " <id>)..., ten identifiers
// per line, each further line FF 80 42 <id>...; no line feed after the last.
//
// Values read are cut at their buffers: 12 characters of Date, 255 of Info and Libelle_refus,
// 64 of Virement. Lists are read into the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first line of an invoice or lot entry (no final line feed).
void HistoriqueLigne_Ecrire(int64_t fenetre, const char* cle, const char* index);
// The first line of an invoice in error: key, states, date and Info (later sequences 0x34), then
// " - " and Libelle_refus of "Tarification" when set.
void HistoriqueLigne_EcrireErreur(int64_t fenetre, const char* cle, const char* index);
// The continuation lines of a lot (its Liste split at '+' and ','); the number of lines, 0
// without a list.
int32_t HistoriqueLigne_EcrireListe(int64_t fenetre, const char* cle, const char* index,
                                    char* tampon, int32_t taille);
// The first line of a payment statement: key, 2 blanks, FF 80 42 "JJ/MM/AA" (Date), FF 80 5C
// Virement, FF 80 B6 Info (its first sequence ending in 0x34), each when set.
void HistoriqueLigne_EcrirePaiement(int64_t fenetre, const char* cle, const char* index);
// The continuation lines of a payment statement, one per item of Liste (with the item of
// Identification at the same position, the last repeating) that the filter (when given) does
// not take out; the number of items written.
using FiltrePaiement = bool (*)(const char* element);
int32_t HistoriqueLigne_EcrireDetailsPaiement(int64_t fenetre, const char* cle, const char* index,
                                              char* tampon, int32_t taille, FiltrePaiement filtre);
// The line of a claim report: key, 2 blanks, FF <state>, FF 80 3B "JJ/MM/AAAA", FF 80 4E the
// invoice, FF 80 64 Info (each when set); its state code from Erreur, Envoi and Date.
void HistoriqueLigne_EcrireReclamation(int64_t fenetre, const char* cle, const char* index);
uint8_t Reclamation_Etat(const char* cle, const char* index);

// Lists a directory for a kind ("hif", "hil", "hip", "his", "hir"): from its cache when there is
// one, else from its index files (at most 20 000, in byte order; the lots of File.gil when a lot
// directory has no .hil), then kept as its cache. 0 done; 1 for a kind of more than 3
// characters, without memory for the names, or when the cache cannot be loaded or written.
int32_t Historique_Lister(int64_t fenetre, const char* dossier, const char* sorte);
// The entries in error only ("hif", "hil"), never from or into the cache; 0 (1 as above).
int32_t Historique_ListerErreurs(int64_t fenetre, const char* dossier, const char* sorte);
// The invoice listing with the invoices stored in the directory's archives (*.tar) first, then
// its own index files; kept as its cache. The archived index files are taken out into a private
// folder of the directory and removed there, so that no index file of the directory is replaced.
int32_t Historique_ListerAvecArchives(int64_t fenetre, const char* dossier);
// The back-up history of the invoice directory rebuilt: the cache of "<dossier>bak" deleted and
// made again from its files and archives (scratch window -1).
int32_t Historique_Reconstruire(int64_t fenetre, const char* dossier);

// The index files of a kind in the directory ("<dossier>/<name>", at most 20 000, in byte
// order); for "hil" without any, the lots of the global lot index File.gil. Nothing without
// memory for the names.
std::optional<std::vector<std::string>> Historique_NomsIndex(const char* dossier,
                                                            std::string_view sorte);
// What the listing and the history tables read alike: a key of an index file cut at `taille`
// bytes ("" when missing), and dates "JJ/MM/AAAA" and "JJ/MM/AA" from AAAAMMJJ... (missing
// characters as blanks).
std::string Historique_LireCle(const char* section, const char* cle, const char* index,
                               std::size_t taille);
std::string Historique_DateLongue(std::string_view aaaammjj);
// The items of a text split at the separator, empty items kept ("" gives one empty item).
std::vector<std::string> Historique_Champs(std::string_view texte, char separateur);
std::string Historique_DateCourte(std::string_view aaaammjj);

// The claim report's entry in the cache of its folder: appended (0; 2 without a cache; 1 when
// it cannot be read or written; 0 and nothing done while caching is off), or put in place of
// the first entry whose line begins with the key (0, also when none does or there is no cache;
// 1 when it cannot be read or written). The cache keeps its protected form; the claim line is
// cut at 255 bytes.
int32_t CacheHistorique_AjouterReclamation(const char* dossier, const char* index,
                                           const char* cle);
int32_t CacheHistorique_RemplacerEntree(const char* dossier, const char* index, const char* cle);

// A text window's lines, whole (the unfinished last one when it is not empty).
std::vector<std::string> Historique_LignesFenetre(int64_t fenetre);

// The attachments' line writer (his) belongs to the scanned-prescriptions subsystem; until it is
// installed the listing names it as not available.
using EcrivainLignePJ = void (*)(int64_t fenetre, const char* cle, const char* index);
EcrivainLignePJ HistoriqueListe_DefinirLignePJ(EcrivainLignePJ ecrivain);

// Installs the listing writers into the history cache and the listing, rebuild and history
// table services of the history commands.
void HistoriqueListe_Installer();
