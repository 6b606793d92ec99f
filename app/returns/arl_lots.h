#pragma once
// Acknowledgements applied to their batches. The translation gives one group 31 per batch
// acknowledged:
//   2 date AAAAMMJJHHMM   3 "2"   4 emitter (14)   5 destination (14)   6 batch number (3)
//   7 batch date          8 (not read)             9 error code, empty when accepted
//   10 text
// The batch number is right-aligned on 3 characters with '0'; a first capital letter makes it
// a batch of DRE. Only a number of exactly 3 characters of [0-9A-Z] names an index file
// ("File0<batch>.hil" of the batches directory): any other field 6 comes from outside unchecked
// and matches no batch.
//
// A batch takes one acknowledgement: once its `Erreur` is set, later ones are unmatched, logged
// in "ARL_nrap.log" of the application folder, and the taken file becomes "<name>.nrp".
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kTailleResultatARL = 131072;

// 1 when group 30 field 1 exists and is empty: the box "Réception d'un ARL vide (éliminé
// automatiquement)" is shown; the file stays taken.
int32_t ARL_EstVide(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
// Applies each group 31 to its batch and sets the pending result "Décodage des ARL". 0.
int32_t ARL_MettreAJourLots(int64_t fenetre, const uint8_t* sortie, uint64_t longueur);
// 1 when occurrence `o` applies to the batch of that index file.
int32_t ARL_LotCorrespond(int32_t o, const uint8_t* sortie, uint64_t longueur, const char* lot,
                          const char* index);

namespace thelvane::retours {

// The batch number of a field 6, or "" when it names no batch.
std::string numero_lot_arl(std::string_view champ);

// The result text: lines separated by '+', a piece appended only when shorter than the room
// left (131071 bytes at first).
struct TexteResultat {
  std::string texte;
  std::size_t reste = kTailleResultatARL - 1;
  int32_t lignes = 0;
  // The length appended, 0 when it did not fit (nothing appended).
  std::size_t ajouter(std::string_view morceau);
};

}  // namespace thelvane::retours
