#pragma once
// What the digest and the insertion of an outside signature share: one-block working zones, field
// copies, record searches, and the batch operations they use as the CPS batch signature does
// (input controls, type-6 record, buffer to sign, certificate runs, batch output zone).
#include <cstdint>
#include <vector>

#include "cadre_kob.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob::externe {

using Octets = std::vector<uint8_t>;

inline constexpr uint64_t POS_FLUX_TYPE6 = 54;
inline constexpr uint64_t POS_AGREMENT_TYPE6 = 60;
inline constexpr uint64_t LG_AGREMENT = 12;
inline constexpr uint64_t POS_MARQUE_LOT = 127;

// A copy of a caller's zone as a one-block ZData (common allocator), freed with the object.
class ZoneUnBloc {
 public:
  ZoneUnBloc() = default;
  ~ZoneUnBloc() { liberer(bloc_); }
  ZoneUnBloc(const ZoneUnBloc&) = delete;
  ZoneUnBloc& operator=(const ZoneUnBloc&) = delete;
  // 0 or 0xF801.
  Statut copier(const uint8_t* octets, uint64_t taille);
  // Takes a block of the common allocator.
  void adopter(uint8_t* bloc, uint64_t taille);
  ZData zone() { return ZData{1, &bloc_, &taille_}; }
  uint8_t* bloc() { return bloc_; }
  uint64_t taille() const { return taille_; }

 private:
  uint8_t* bloc_ = nullptr;
  uint64_t taille_ = 0;
};

// Field `num` of the group whose id is at `groupe`: the codec's status when it is missing.
Statut champ_du_groupe(ZData z, PositionZData groupe, uint8_t num, Octets& valeur);
// The first occurrence of the group: 0 with its position, else the codec's status.
Statut position_groupe(ZData z, uint16_t id, PositionZData* pos);
constexpr bool groupe_absent(Statut s) { return (s & KOB_GROUPE_ABSENT) == KOB_GROUPE_ABSENT; }

// The bytes written into a one-block output zone of `capacite` bytes whose end of data is `fin`
// (an output filled to its last byte leaves the end at the start of the next block).
inline uint64_t octets_ecrits(PositionZData fin, uint64_t capacite) {
  return fin.usIndiceMatrice > 0 ? capacite : fin.szPosDansMatrice;
}

// Offset of the first record at or after `depuis` whose type character is `type`; -1 if none.
int64_t premier_type(const uint8_t* enr, uint64_t lg, char type, uint64_t depuis = 0);

// The batch input controls before a digest: group 11 or 91 (never both), field 2 the invoice
// HMAC of field 1, field 1 a whole number of records. The batch group's number.
Statut controles_entree_lot(ZData z, uint16_t* groupe);

// Certification zone of the type-6 record: 96-99 0xFF, 100-103 the serial, 104-119 0xFF,
// 120-126 0x00, 127 the mark; nine '0' at 87-95 when the identifier is blanked.
void maj_type6(uint8_t* e6, const uint8_t* serie, bool blanchir_identifiant, uint8_t marque);

// The buffer the CPS signs for a batch: the type-6 record (its copy), then for every record the
// 'D' and 'E' records whole and the type-5 certification zones, then the article.
Octets buffer_a_signer(const uint8_t* lot, uint64_t lg, const uint8_t* type6, const uint8_t* article,
                       uint64_t lg_article);

// The batch output zone (common allocator): the group with field 1 the records and field 2 their
// invoice HMAC, then with a digest group 17 holding it. 0, 0xFFFF or 0xF801.
Statut creation_zout_lot(uint16_t groupe, const uint8_t* enr, uint64_t lg, const uint8_t* condensat,
                         uint8_t** sortie, uint64_t* taille);

// The next certificate run ('Z') at or after the offset, taken out of the batch: 0 with the
// certificate (empty when no run remains), 0xFFFF for an offset off a record, 0xFF28 for a
// malformed run.
Statut extraire_prochain_certificat(Octets& lot, uint64_t& offset, Octets& certificat);
// Every certificate run taken out of the batch, each distinct certificate added once to the
// certificate message `cms` (empty: a new one). 0, 0xFF28 or 0xFFFF.
Statut extraire_certificats_factures(Octets& cms, Octets& lot);

// The securing mode of a part, from its field 1: offset 18 of a 40-byte field, else offset 40.
// A field too short to hold it has no mode (0).
char mode_securisation(const Octets& champ1);

// The byte selector of the masking and the masking character for a part.
struct Masquage {
  char cCaractere = 0;
  uint16_t usOption = 1;
};
// SHA-256 of the part's records masked (usage 1 and 2 as for the digest), the records back as
// they were. With `contenu` the masked bytes are kept there too.
Statut condensat_masque(uint8_t* enr, uint64_t lg, Masquage m, uint8_t index, uint8_t* condensat,
                        Octets* contenu);

}  // namespace kob::externe
