// Working zones, field copies, record searches and the batch operations shared by the digests and
// the insertions of outside signatures (see lot_externe.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "lot_externe.h"
#include "masquage_factures.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_externe.h"

namespace kob::externe {

namespace {

// Reads fields out of a zone through the codec, checks a batch, rewrites its type-6 record,
// assembles the bytes to sign, and writes a batch back as a new zone. Records are 128 bytes with
// their type character in byte 0, and the loops skip a partial one at the end, so
// controles_entree_lot belongs before the other batch steps to refuse it. Nothing is remembered
// between calls: the certificate extraction keeps its place in the caller's offset. Failures come
// back as a Statut, often the codec's own.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint64_t LG_ZONE_CERTIF = 32;

}  // namespace

Statut ZoneUnBloc::copier(const uint8_t* octets, uint64_t taille) {
  // The old block goes before `octets` is read, so the source must not lie inside this object's
  // own block.
  liberer(bloc_);
  // At least one byte is requested, so an empty copy still has a block and a null pointer can only
  // mean that the allocation failed.
  bloc_ = static_cast<uint8_t*>(allouer(taille == 0 ? 1 : taille));
  taille_ = 0;
  if (bloc_ == nullptr) return KOB_ERR_MEMOIRE;
  if (taille > 0) std::memcpy(bloc_, octets, taille);
  taille_ = taille;
  return KOB_OK;
}

// Ownership passes here: the destructor or the next copier or adopter frees the block, so the
// caller must not.
void ZoneUnBloc::adopter(uint8_t* bloc, uint64_t taille) {
  liberer(bloc_);
  bloc_ = bloc;
  taille_ = taille;
}

Statut champ_du_groupe(ZData z, PositionZData groupe, uint8_t num, Octets& valeur) {
  PositionZData p{};
  uint64_t lg = 0;
  Statut s = usMANGetAdresseChampGroupeCourant(num, z, groupe, &p, &lg);
  if (s != KOB_OK) return s;
  valeur.assign(lg, 0);
  // An empty field is a success with an empty `valeur`; a failed lookup above leaves `valeur` as
  // it was.
  return lg == 0 ? KOB_OK : usMANExtraitDonneesZDataDansSegment(z, p, lg, valeur.data());
}

Statut position_groupe(ZData z, uint16_t id, PositionZData* pos) {
  uint16_t rang = 0;
  return usMANGetCompteurGroupe(id, 1, z, pos, &rang);
}

int64_t premier_type(const uint8_t* enr, uint64_t lg, char type, uint64_t depuis) {
  // The step starts from `depuis`, which must fall on a record boundary for byte 0 to be a type.
  // With lg = 300 only offsets 0 and 128 are tested, since 256 + 128 exceeds 300.
  for (uint64_t o = depuis; o + LG_B2 <= lg; o += LG_B2)
    if (enr[o] == static_cast<uint8_t>(type)) return static_cast<int64_t>(o);
  return -1;
}

Statut controles_entree_lot(ZData z, uint16_t* groupe) {
  PositionZData p11{};
  PositionZData p91{};
  Statut s11 = position_groupe(z, GROUPE_LOT_FSE, &p11);
  Statut s91 = position_groupe(z, GROUPE_LOT_DRE, &p91);
  // Only "group absent" is tolerated; any other codec status is returned, so that an unreadable
  // zone is not reported as a missing batch.
  if (s11 != KOB_OK && !groupe_absent(s11)) return s11;
  if (s91 != KOB_OK && !groupe_absent(s91)) return s91;
  if (s11 == KOB_OK && s91 == KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : goupe 11 et 91 pr\xE9sents simultan\xE8ment");
    return KOB_FACT_NON_INTEGRE;
  }
  if (s11 != KOB_OK && s91 != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : pas de groupe 11 ou 91");
    return KOB_ERR_LOT_ABSENT;
  }
  *groupe = s11 == KOB_OK ? GROUPE_LOT_FSE : GROUPE_LOT_DRE;
  const PositionZData pg = s11 == KOB_OK ? p11 : p91;
  Octets enr;
  Octets hmac;
  Statut s = champ_du_groupe(z, pg, 1, enr);
  if (s == KOB_OK) s = champ_du_groupe(z, pg, 2, hmac);
  if (s != KOB_OK) return s;
  if (!estHmacValide(enr.data(), enr.size(), hmac.data(), static_cast<uint32_t>(hmac.size()))) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Le lot n'est pas int\xE8gre");
    return KOB_FACT_NON_INTEGRE;
  }
  if (enr.size() % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : La taille du lot n'est pas un multiple de 128");
    return KOB_FACT_NON_INTEGRE;
  }
  return KOB_OK;
}

// Works in place on a full 128-byte record. The writes from 96 to 127 leave no gap, so nothing of
// an earlier certification zone survives, and the nine blanked bytes stop at 95, just before it.
void maj_type6(uint8_t* e6, const uint8_t* serie, bool blanchir_identifiant, uint8_t marque) {
  if (blanchir_identifiant) std::memset(e6 + 87, '0', 9);
  std::memset(e6 + 96, 0xFF, 4);
  std::memcpy(e6 + 100, serie, 4);
  std::memset(e6 + 104, 0xFF, 16);
  std::memset(e6 + 120, 0x00, 7);
  e6[POS_MARQUE_LOT] = marque;
}

// The order is part of the signed content: digest and verification must build it identically. The
// loop passes over the batch's own type-6 record, already placed first. Records 1, 2, 5, E, 6 give
// 128 + 32 + 128 = 288 bytes, then the article.
Octets buffer_a_signer(const uint8_t* lot, uint64_t lg, const uint8_t* type6, const uint8_t* article,
                       uint64_t lg_article) {
  Octets b(type6, type6 + LG_B2);
  for (uint64_t o = 0; o + LG_B2 <= lg; o += LG_B2) {
    const uint8_t t = lot[o];
    if (t == 'D' || t == 'E')
      b.insert(b.end(), lot + o, lot + o + LG_B2);
    else if (t == '5')
      b.insert(b.end(), lot + o + POS_ZONE_CERTIF, lot + o + POS_ZONE_CERTIF + LG_ZONE_CERTIF);
  }
  if (article != nullptr && lg_article > 0) b.insert(b.end(), article, article + lg_article);
  return b;
}

Statut creation_zout_lot(uint16_t groupe, const uint8_t* enr, uint64_t lg, const uint8_t* condensat,
                         uint8_t** sortie, uint64_t* taille) {
  uint8_t hmac[LG_HMAC] = {};
  uint32_t lg_hmac = 0;
  if (usCalculerHMAC(enr, lg, hmac, &lg_hmac) != KOB_OK) return KOB_ERR_ZONE;
  // Room for the coded lengths as the codec writes them.
  const uint64_t contenu = stMANCalculerTailleLongueur(lg) + lg + 1 + lg_hmac;
  uint64_t capacite = 2 + stMANCalculerTailleLongueur(contenu) + contenu;
  // The digest group takes 36 bytes: 2 for its number, 1 for its length, 1 for the field's length,
  // 32 for the digest.
  if (condensat != nullptr) capacite += 2 + 1 + 1 + LG_CONDENSAT;
  auto* bloc = static_cast<uint8_t*>(allouer_zero(capacite));
  if (bloc == nullptr) return KOB_ERR_MEMOIRE;
  uint64_t t = capacite;
  ZData z{1, &bloc, &t};
  PositionZData fin{};
  PositionZData pg{};
  PositionZData pc{};
  Statut s = usMANAddGroupeDataOut(groupe, &fin, &pg, &pc, z);
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(enr, lg, 0, 0, 0, &pc, z, pg, &fin);
  // No field number is passed: the order of the calls makes the records field 1 and the HMAC field
  // 2.
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(hmac, lg_hmac, 0, 0, 0, &pc, z, pg, &fin);
  if (s == KOB_OK && condensat != nullptr) {
    s = usMANAddGroupeDataOut(GROUPE_CONDENSAT_LOT, &fin, &pg, &pc, z);
    if (s == KOB_OK) s = usMANAddSegmentDansDataOut(condensat, LG_CONDENSAT, 0, 0, 0, &pc, z, pg, &fin);
  }
  // On failure the block is freed here and the outputs stay untouched; on success it belongs to
  // the caller.
  if (s != KOB_OK) {
    liberer(bloc);
    return s;
  }
  *sortie = bloc;
  *taille = octets_ecrits(fin, capacite);
  return KOB_OK;
}

Statut extraire_prochain_certificat(Octets& lot, uint64_t& offset, Octets& certificat) {
  certificat.clear();
  if (offset % LG_B2 != 0) return KOB_ERR_ZONE;
  const int64_t debut = premier_type(lot.data(), lot.size(), 'Z', offset);
  if (debut < 0) {
    offset = lot.size();
    return KOB_OK;
  }
  const auto d = static_cast<uint64_t>(debut);
  const uint8_t* e = lot.data() + d;
  // The first record's length rules the whole run: bytes 0x01 0x2C give 300, read as 124 + 124 +
  // 52 from three records.
  const uint64_t total = (uint64_t{e[2]} << 8) | e[3];
  // A zero length must be refused, because an empty certificate returned with KOB_OK means that no
  // run remains.
  if (e[1] != '1' || total == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : enregistrement de type Z mal forme");
    return KOB_ERR_CRYPTO;
  }
  uint64_t o = d;
  while (certificat.size() < total) {
    if (o + LG_B2 > lot.size() || lot[o] != 'Z') {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : certificat de type Z incomplet");
      certificat.clear();
      return KOB_ERR_CRYPTO;
    }
    const uint64_t n = std::min<uint64_t>(DONNEES_PAR_TYPE_DE, total - certificat.size());
    certificat.insert(certificat.end(), lot.begin() + static_cast<long>(o + 4),
                      lot.begin() + static_cast<long>(o + 4 + n));
    o += LG_B2;
  }
  // Whole records go, padding included, and only once the run is complete, so a malformed run
  // leaves the batch intact. The offset stays at `d`, where the following record has moved.
  lot.erase(lot.begin() + static_cast<long>(d), lot.begin() + static_cast<long>(o));
  offset = d;
  return KOB_OK;
}

Statut extraire_certificats_factures(Octets& cms, Octets& lot) {
  std::vector<Octets> vus;
  uint8_t* message = nullptr;
  uint64_t lg_message = 0;
  if (!cms.empty()) {
    message = static_cast<uint8_t*>(std::malloc(cms.size()));
    if (message == nullptr) return KOB_ERR_ZONE;
    std::memcpy(message, cms.data(), cms.size());
    lg_message = cms.size();
  }
  uint64_t offset = 0;
  Statut s = KOB_OK;
  for (;;) {
    Octets certificat;
    s = extraire_prochain_certificat(lot, offset, certificat);
    if (s != KOB_OK || certificat.empty()) break;
    bool deja = false;
    for (const Octets& v : vus) deja = deja || v == certificat;
    // A duplicate has already left the batch, so skipping it still moves the loop forward.
    if (deja) continue;
    s = usAjouteCertificatDansCMS(&message, &lg_message, certificat.data(), certificat.size());
    if (s != KOB_OK) break;
    vus.push_back(std::move(certificat));
  }
  // `cms` changes only on full success, whereas `lot` has already lost the runs extracted before a
  // failure. With no certificate and no initial message, `cms` stays empty.
  if (s == KOB_OK && message != nullptr) cms.assign(message, message + lg_message);
  std::free(message);
  return s;
}

char mode_securisation(const Octets& champ1) {
  // A 40-byte field ends at offset 39, hence its own position; a 71-byte field is read at 40, and
  // a 5-byte one gives 0.
  const uint64_t pos = champ1.size() == 40 ? 18 : 40;
  return pos < champ1.size() ? static_cast<char>(champ1[pos]) : 0;
}

Statut condensat_masque(uint8_t* enr, uint64_t lg, Masquage m, uint8_t index, uint8_t* condensat,
                        Octets* contenu) {
  uint8_t masque = 0;
  Statut s = usMasquageFactures(m.cCaractere, index, enr, lg, MODE_MASQUER, m.usOption, &masque);
  if (s != KOB_OK) return s;
  SHA256_Condensat(enr, lg, condensat);
  // The copy must come before the unmasking, which rewrites `enr` in place.
  if (contenu != nullptr) contenu->assign(enr, enr + lg);
  uint8_t demasque = 0;
  // The unmasking status is the result, so the digest, though already written, counts only with
  // KOB_OK.
  return usMasquageFactures(m.cCaractere, index, enr, lg, MODE_DEMASQUER, m.usOption, &demasque);
}

}  // namespace kob::externe
