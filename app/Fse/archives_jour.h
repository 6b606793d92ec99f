#pragma once
// The invoice day archives: old invoice files are moved out of the invoice folder into one tar
// archive per invoice day, "<folder>/Fact<AAAAMMJJ>.tar". A file of a stored invoice that must
// be read again is taken back from the archive of its day; the day comes from the folder's
// history cache, so that no archive is searched blindly.
//
// History cache line of an invoice (the cache's lines, leading blanks skipped): the invoice
// number on its first 9 bytes and, when the entry is dated, "JJ/MM/AAAA" right after the date
// sequence 0xFF 0x80 0x3C.
//
// Safety: only a file of that invoice ("File<number>.<extension>", a bare name) is taken out,
// only from a regular entry of at most kTailleMaxFichierArchive bytes; the extracted file is
// the invoice's owner's alone (0600).
#include <cstddef>
#include <cstdint>

// The largest invoice file taken out of a day archive.
inline constexpr int64_t kTailleMaxFichierArchive = 16 * 1024 * 1024;

// 1 when the folder's history cache holds the invoice with a date, written as AAAAMMJJ into
// `jour` (9 bytes); 0 otherwise (no cache, no entry, an entry without a date).
int32_t CacheHistorique_DateFacture(const char* numero, const char* dossier, char* jour);
// 1 when the file was found in the invoice's day archive and extracted into the folder.
int32_t ArchiveFactures_Extraire(const char* numero, const char* dossier, const char* nom);
// The same, the entry then marked removed in the archive ("~" appended to its name).
int32_t ArchiveFactures_ExtraireEtRetirer(const char* numero, const char* dossier,
                                          const char* nom);
