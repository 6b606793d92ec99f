#pragma once
// The blocks of the current invoice's data file "File<id>.kob" (fichier_donnees.h) found again
// and dumped in readable form for support (commands 140 "obd", 141 "kob", 142 "zuv"): to the
// trace window and to "File<id>.ob.txt", "File<id>.kob.txt" or "File<id>.zuv.txt" beside the
// data file, text lines ended by "\r\n".
//
// A block lies between its two marker groups (group 0 whose field 1 is the marker text). Files
// written before markers existed are cut by position instead:
//   card block    from the first group 101 to the first group 1 when the file holds a group
//                 3700, else to the first group 1110
//   output block  from group 1110 occurrence 1, 2 or 3 (no, one, two groups 3700) to the first
//                 group 7000, or the end of the file
//   tariff block  from group 1 occurrence 1 to group 1110 occurrence 2 (one group 3700), from
//                 group 1 occurrence 2 to group 1110 occurrence 3 (two); empty without 3700
// A group missing at the start gives an empty block; missing at the end, the end of the file.
//
// The dumps hold the patient's card data in clear: they are created for their owner only (0600).
#include <cstdint>
#include <string_view>

// The three kinds of block.
enum class SorteBloc : uint8_t { Carte, KOB, ZUV };

// [debut, fin) of a block in a content; debut == fin for an empty block.
struct EtendueBloc {
  uint64_t debut = 0;
  uint64_t fin = 0;
  uint64_t longueur() const { return fin - debut; }
};

// Scans occurrences 1, 2 ... of group `groupe`; for the first whose field 1 equals the key
// (same length, same bytes) answers its offset, or the offset just behind it when `apres` is 1.
// 0 when none matches (an offset of 0 also reads "not found").
uint64_t ChercherGroupeParCle(const uint8_t* zone, uint64_t taille, int32_t groupe,
                              const void* cle, uint64_t longueur_cle, int32_t apres);

// The block of that kind in a data file's plain content, by its markers when both are there,
// else by position. Always within [0, taille].
EtendueBloc BlocDonnees_Localiser(SorteBloc sorte, const uint8_t* contenu, uint64_t taille);

// The invoice's groups a data file keeps, as the re-reads of a sent DRE (its cancellation, its
// rectification) rebuild it from. The card-system block when it holds the invoice (its group
// 1110). A block written by this workstation holds instead the formatter's output, the B2
// records of the FSE and the DRE, with no invoice group in it: the invoice's groups are then
// those the complementary pricing stored in its block, its request from the invoice's first
// group (flags 1100, else head 1110) up to the first closing group 3500 the pricing appends.
// Empty when neither holds them. Always within [0, taille].
EtendueBloc BlocDonnees_LocaliserFacture(const uint8_t* contenu, uint64_t taille);

// Writes each line of the text window followed by "\r\n" into `chemin`, created or truncated for
// its owner only; a line of more than 4 095 characters is written empty. 0 written, 1 when the
// file cannot be created or written whole.
int32_t Fen_EnregistrerTexte(int64_t fenetre, const char* chemin);

// The dump of kind "obd", "kob" or "zuv" of the current invoice's data file. Nothing happens
// when the invoice folder, the invoice number or the file is missing, or the kind is unknown. 0.
int32_t FichierDonnees_ExporterBloc(std::string_view sorte);

// Wires commands 140, 141 and 142.
void VidageBlocs_Installer();
