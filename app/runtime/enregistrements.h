#pragma once
// Fixed-width record files shared with other programs ("ListDoss.ind" of the invoice directory
// among them).
//
// Layout: the caller's list of field widths (int32), ended by a negative value, at most 1 024
// entries looked at; field 0 is the key. A record is
//     field 0 "," field 1 "," ... last field CR LF
// that is w0 + w1 + ... + (number of fields) + 1 bytes, at most 1 024; every field is padded
// with blanks to its width and read back without its trailing blanks.
// File: "<directory>/<name>" followed by "." and the extension when it is not empty (one final
// "/" of the directory ignored); the directory must exist.
//
// Reading walks the file record by record. A stretch that is not a record (wrong length, no
// CR LF at its end, or a line end inside it) sets the format error indicator; the walk takes
// it up to its next LF and goes on from there, so the well-formed records after it are still
// found. Records are numbered 1, 2... counting well-formed records only.
//
// A read remembers the number of the record it found; the deletion that follows removes that
// record, only when the last read found one and that record's key matches the key given to the
// deletion. Both must run on the same thread with no other read in between.
#include <cstdint>

// 1 when a record whose key matches `cle` (same length, '?' on either side matching any byte;
// the stored key without its trailing blanks) holds field `champ`: `tampon` receives that
// field without its trailing blanks (field 0 the stored key, a number beyond the layout an
// empty text), cut to taille - 1 bytes. 0 otherwise.
int Fiche_Lire(const char* cle, int32_t longueurCle, int32_t champ, const char* repertoire,
               const char* nom, const char* extension, const int32_t* disposition,
               char* tampon, uint32_t taille);
// 1 when a record whose field `champ` matches `valeur` by the same masked rule exists:
// `tampon` receives its key (cut to taille - 1 bytes). The buffer receives each record's key as
// the walk reads it, so after 0 it holds the last key read. 0 otherwise.
int Fiche_ChercherParChamp(const char* valeur, int32_t champ, const char* repertoire,
                           const char* nom, const char* extension, const int32_t* disposition,
                           char* tampon, uint32_t taille);
// Deletes the record found by the last Fiche_Lire or Fiche_ChercherParChamp when that read
// found one and its key matches `cle`; the file is rewritten through a temporary file renamed
// over it, keeping its permissions. 1 when removed, 0 otherwise (the file unchanged).
int Fiche_Supprimer(const char* cle, int32_t longueurCle, const char* repertoire,
                    const char* nom, const char* extension, const int32_t* disposition);
// 1 when the last read met a stretch that is not a record, else 0.
int32_t Fiche_ErreurFormat();
