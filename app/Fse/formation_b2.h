#pragma once
// B2 file formation: recorded lots gathered into B2 files, the unit mailed to a receiving
// centre. A B2 file holds lots of one practitioner and one regroup key, FSE lots and DRE lots
// apart, at most `NBMAX_LOTS` (section "KORUM-Orbile", default 999) of them. The card-system
// framework gives the head and the tail of the file (KOB_FormaterFichier); the file is head +
// the lots' plain bytes + tail, optionally kept plain as ".xb2", compressed, enciphered, its
// digest recorded, and its lots marked as filed. Command 68 forms one file per run.
//
// Request zone of KOB_FormaterFichier (16 384 bytes). Groups of a file of FSE lots; a file of
// DRE lots uses the same numbers plus 80 (90, 92, 94) and group 92 has fields 1 to 4 only:
//
//   10.1  the regroup key of the file's first lot (up to 64 characters)
//   12.1  the reference date AAAAMMJJ0000 (working day)
//   12.2  the first two characters of the B2 name and its last four
//   12.3  number of lots        12.4  total bytes of the lots
//   12.5  FSE: [Fichiers] `Application` (default "TR"), upper-cased, accents folded
//   12.6  FSE: the destination type, when it comes from [Fichiers] `Type_destinataire` or from
//         column 1 of table Typedest whose column 2 is "0"
//   12.7  FSE: [Fichiers] `Numéro_destinataire`, `Numero_destinataire`, else the last lot's
//         `NumDest` (up to 14 characters)
//   14.1  the last lot's `TypEmet` (default "TP")    14.2  its `NumEmet`, '0'-padded to 14
//   14.3  [Fichiers] `Message_<scheme>` (FSE files), else `Message`: 37 characters, upper-cased,
//         accents folded
// Output: group 20 (FSE) or 25 (DRE) field 1 the head, 21 or 26 field 1 the tail.
//
// Name: <prefix>ER<3-digit B2 number>; the prefix is "CT" for DRE lots, else the destination
// type: `Type_destinataire`, else column 1 of Typedest for the scheme (characters 7-8 of the
// last lot's `NumDest`), else "XX". The name is kept in key `Fichier_B2` of "KORUM-Orbile" of
// the main profile between the preparation and the recording. "En_cours.bx" of the B2 folder
// carries the lots' bytes from the one to the other.
//
// What a run leaves on the disk, whatever stops it:
//   - the B2 file is built in a temporary file beside it (head, lots, tail, then compressed and
//     enciphered there) and takes its name only once whole, after its index section holds its
//     `Type` marks and `SHA256Fic`; the ".xb2" copy (the plain file, 0600) takes its name just
//     before it. A failed step removes the temporary files: no B2 file, the lots stay ".lot"
//     without `Dans`, the B2 counter is not committed and the next file takes the same number;
//   - once the file has its name, the lots receive `Dans` (each before its ".lot" moves to
//     ".lo_"), the journal its entry, and the B2 counter is committed. A run killed within
//     these steps is completed by the next preparation: the file named by `Fichier_B2` exists,
//     its number is the counter's next one, and its digest is the section's `SHA256Fic`.
// So a lot is never lost nor filed twice, no B2 file is left half written and no number serves
// two files.
#include <cstdint>

// The next B2 file: the request zone (allocated with Appel_KOB_AllouerZoneMem) and its length,
// *fin = 0; or *fin = 1 when nothing is left. 0 done; 1 error (reported). A simulation case
// other than 0 does nothing (*fin = 1).
int32_t B2_Preparer(int32_t cas, int64_t fenetre, uint8_t** zone, uint64_t* longueur,
                    int32_t* fin);
// Groups 10, 12 and 14 (90, 92, 94 for `dre`) appended empty at `utilise`, the date written in
// field 1 of group 12; the zone's new length (`utilise` when they do not fit).
uint64_t B2_PreparerEntete(int32_t dre, const char* date, uint8_t* zone, uint64_t capacite,
                           uint64_t utilise);
// The B2 file from KOB_FormaterFichier's output. 1 when every step succeeded, 0 otherwise.
int32_t B2_Enregistrer(int64_t fenetre, const uint8_t* sortie, uint64_t longueur);
// After KOB_FormaterFichier refused the file: with `Eliminer_blocages` "O", the lots already
// marked with `Incident` are offered for neutralisation, every lot of the file gets `Incident`
// = the status (4 upper-case hexadecimal digits), journaled and reported.
void B2_TraiterErreurFormatage(int64_t fenetre, uint16_t statut);
// The neutralisation question of a lot that blocks the file formation ("Oui" only, and only
// with `Eliminer_blocages` "O"); 1 when neutralised. With a reason: the lot moves to ".lo_"
// with `Erreur`, `Info` and its invoices marked; without (the lot's content is in doubt): to
// ".l__".
int32_t Lot_ProposerNeutralisation(int64_t fenetre, const char* lot, const char* index,
                                   const char* raison);
int32_t Lot_ProposerNeutralisationEnFichier(int64_t fenetre, const char* lot, const char* index);

// Command 68's services (ServicesCommandesLots): B2_Preparer; the recording (0 written, 1 not:
// an empty output is no file and stops the chain); the formatting error.
int32_t FichierB2_PreparerSuivant(int32_t cas, int64_t fenetre, uint8_t** zone, uint64_t* longueur,
                                  int32_t* fin);
int32_t FichierB2_Ecrire(int64_t fenetre, const uint8_t* fichier, uint64_t longueur);
void FichierB2_EcrireErreur(int64_t fenetre, uint16_t statut, const uint8_t* zone,
                           uint64_t longueur);
