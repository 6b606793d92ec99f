// The professional's signature of a batch with the CPS card (KOB_SignerLotCPS) and the batch
// operations it shares with the batch hash and the insertion of a batch signature made elsewhere
// (see signature_lot_cps.h). Every record walk steps over whole 128-byte records inside the
// field it walks; every length read from a run of typed records is checked against what the
// batch holds before it is used.
#include "signature_lot_cps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api_mgc.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "dictionnaire.h"
#include "enregistrements_b2.h"
#include "etape_signature.h"
#include "formatage_lot.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "lecteurs_mgc.h"
#include "liste_clefs.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_facture_cps.h"
#include "zone_sortie.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

// MODULE and NOM label the traces and the operation. NOM_ZONE_ENTREE is the name under which the
// input zone is registered before its format check, and LIBELLE_TRELM goes with the TRELM check.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM = "KOB_SignerLotCPS";
constexpr const char* NOM_ZONE_ENTREE = "ZoneEntree";
constexpr const char* LIBELLE_TRELM = "KOB_SecurFacture";
// Values compared with the access mode MGC_InfosLecteur reports: 1 leads to the PC/SC reader data,
// 3 to the TRELM check, and 2 is refused. A value outside these three is refused too.
constexpr uint8_t MODE_ACCES_PCSC = 1;
constexpr uint8_t MODE_ACCES_PCSC_TRELM = 2;
constexpr uint8_t MODE_ACCES_TRELM = 3;
// Type-6 record.
constexpr uint64_t POS_ID_PS_1 = 1;
// Positions count from 0 inside a 128-byte record. The nine identifier bytes at 1 end at 9, so the
// three digits start at 10; the second identifier place covers 87 to 95, just before the bytes
// usMAJType6 rewrites from 96 on.
constexpr uint64_t POS_TROIS_CHIFFRES = 10;
constexpr uint64_t POS_FLUX_LOT = 54;
constexpr uint64_t POS_AGREMENT = 60;
constexpr uint64_t LG_AGREMENT = 12;
constexpr uint64_t POS_ID_PS_87 = 87;
constexpr uint64_t LG_ID_PS = 9;
// Last byte of the record. A space means the batch is not signed yet; usRecupDataEntreeSignerLot
// refuses anything else, and usMAJType6 writes the mark there.
constexpr uint64_t POS_MARQUE_LOT = 127;
// The certification zone runs from POS_ZONE_CERTIF to the end of the record, so its length follows
// from the record size.
constexpr uint64_t LG_ZONE_CERTIF = LG_B2 - POS_ZONE_CERTIF;
// Room for a group's number and the coded lengths of a group and of a field, and one more byte.
constexpr uint64_t MARGE_GROUPE = 13;
// Used in place of MARGE_GROUPE when a second group holding the hash follows the first: 36 bytes
// more than the 13 for a single group.
constexpr uint64_t MARGE_GROUPE_CONDENSAT = 49;

using Etape = EtapeSignature;

// A zone of one block from the common allocator, freed with it unless handed over.
struct ZoneUnBloc {
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  // z points at the two members above, so whatever the codec writes through z shows at once in
  // bloc and taille, and the destructor frees the block that z last received.
  ZData z{1, &bloc, &taille};
  ZoneUnBloc() = default;
  // Copying is forbidden because the copy's z would still point into the source object, and both
  // destructors would free the same block.
  ZoneUnBloc(const ZoneUnBloc&) = delete;
  ZoneUnBloc& operator=(const ZoneUnBloc&) = delete;
  ~ZoneUnBloc() { liberer(bloc); }
  bool vide() const { return bloc == nullptr; }
};

// A caller's read-only buffer seen as a zone of one block (the codec never writes through it).
struct VueZone {
  uint8_t* bloc;
  uint64_t taille;
  ZData z{1, &bloc, &taille};
  // Nothing is copied and nothing is freed here: the caller's buffer must outlive the view, as
  // must the pointers taken from it.
  VueZone(const uint8_t* b, uint64_t t) : bloc(const_cast<uint8_t*>(b)), taille(t) {}
  VueZone(const VueZone&) = delete;
  VueZone& operator=(const VueZone&) = delete;
};

// The field of a group of a one-block zone as a pointer and a length.
Statut champ_du_groupe(ZData z, uint16_t groupe, uint8_t champ, uint8_t** pp, uint64_t* plg) {
  PositionZData p{};
  // The codec answers with a block index and a position in that block. Only the position is used,
  // which is right only because the zone has a single block. On failure *pp keeps its former
  // value, so the status must be tested first.
  const Statut s = usMANGetAdresseChamp(groupe, 1, champ, z, &p, plg);
  if (s == KOB_OK) *pp = *z.TZData + p.szPosDansMatrice;
  return s;
}

// The first record of that type letter in the records, or null.
uint8_t* premier_de_type(uint8_t* enr, uint64_t lg, char type) {
  // The bound is on the end of the record, not its start. With lg = 300, the records at 0 and 128
  // are looked at and the 44 bytes left over are not read.
  for (uint64_t o = 0; o + LG_B2 <= lg; o += LG_B2)
    if (enr[o] == static_cast<uint8_t>(type)) return enr + o;
  return nullptr;
}

// The TRELM check is reached through this table so that it can be replaced. The pointer below it
// refers to the table in use and is never null.
const ServicesSignatureLot SERVICES_REELS{&usLECControleTrelmEtParametres};
const ServicesSignatureLot* services_en_place = &SERVICES_REELS;

}  // namespace

const ServicesSignatureLot& services_signature_lot() { return *services_en_place; }
namespace essai {
// Passing null puts the real services back. The table is kept by address, not copied, so it must
// stay alive until it is replaced.
void remplacer_services_signature_lot(const ServicesSignatureLot* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

// One state for the whole process, created at the first call. It carries the configuration data
// from the first batch of a series to the following ones, so it must not be reset between two
// calls of the same series.
EtatSignatureLot& etat_signature_lot() {
  static EtatSignatureLot etat;
  return etat;
}

// ---- Batch operations --------------------------------------------------------------------------

Statut usControlesEntreeSignerLot(uint8_t ucUsage, const uint8_t* pucZone, uint64_t szTaille, uint8_t* pbLotFSE) {
  KOB_GARDE();
  Etape e("usControlesEntreeSignerLot");
  if (pucZone == nullptr || pbLotFSE == nullptr) return e.fin(KOB_ERR_ZONE);
  VueZone vue(pucZone, szTaille);
  uint8_t* enr = nullptr;
  uint64_t lg = 0;
  PositionZData p{};
  uint64_t n = 0;
  // The batch kind is told by looking for field 2, the HMAC, of group 11 and then of group 91.
  // Finding both is refused, as nothing would say which one to sign. Only the "group absent" code
  // leads on to the second group; another error, such as a damaged zone, is returned as it is.
  Statut s = usMANGetAdresseChamp(GROUPE_LOT_FSE, 1, 2, vue.z, &p, &n);
  if (s == KOB_OK) {
    if (usMANGetAdresseChamp(GROUPE_LOT_DRE, 1, 2, vue.z, &p, &n) == KOB_OK) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : goupe 11 et 91 présents simultanèment"_w1252.c_str());
      return e.fin(KOB_FACT_NON_INTEGRE);
    }
    *pbLotFSE = 1;
  } else if (s == code_groupe_absent(GROUPE_LOT_FSE)) {
    s = usMANGetAdresseChamp(GROUPE_LOT_DRE, 1, 2, vue.z, &p, &n);
    if (s == code_groupe_absent(GROUPE_LOT_DRE)) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : pas de groupe 11 ou 91");
      return e.fin(KOB_ERR_GROUPE_LOT_ABSENT);
    }
    if (s != KOB_OK) return e.fin(s);
    *pbLotFSE = 0;
  } else {
    return e.fin(s);
  }
  const uint16_t groupe = *pbLotFSE == 1 ? GROUPE_LOT_FSE : GROUPE_LOT_DRE;
  uint8_t* hmac = nullptr;
  uint64_t lg_hmac = 0;
  if ((s = champ_du_groupe(vue.z, groupe, 1, &enr, &lg)) != KOB_OK) return e.fin(s);
  if ((s = champ_du_groupe(vue.z, groupe, 2, &hmac, &lg_hmac)) != KOB_OK) return e.fin(s);
  // The HMAC is compared before the records are interpreted, so an altered batch is reported as
  // such. The length check after it then guarantees to the later steps that the field holds whole
  // 128-byte records.
  if (!estHmacValide(enr, lg, hmac, static_cast<uint32_t>(lg_hmac))) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Le lot n'est pas intègre"_w1252.c_str());
    return e.fin(KOB_FACT_NON_INTEGRE);
  }
  if (lg % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : La taille du lot n'est pas un multiple de 128");
    return e.fin(KOB_FACT_NON_INTEGRE);
  }
  // Group 16 carries the rank of the batch in its series. Only signing needs it, so the other
  // usages pass without it, and a failed lookup here is reported as an absent group whatever the
  // cause.
  if (ucUsage == USAGE_SIGNER_LOT && usMANGetAdresseChamp(GROUPE_RANG_LOT, 1, 1, vue.z, &p, &n) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : groupe 16 non trouvé"_w1252.c_str());
    return e.fin(KOB_ERR_GROUPE_16_ABSENT);
  }
  return e.fin(KOB_OK);
}

// Fills *d from the first type-6 record and from group 16. It expects a zone already accepted by
// usControlesEntreeSignerLot, whose answer gives bLotFSE. *d is emptied first, so after an error
// it may be partly filled and must not be used.
Statut usRecupDataEntreeSignerLot(const uint8_t* pucZone, uint64_t szTaille, uint8_t bLotFSE, DonneesLot* d) {
  KOB_GARDE();
  Etape e("usRecupDataEntreeSignerLot");
  if (pucZone == nullptr || d == nullptr) return e.fin(KOB_ERR_ZONE);
  *d = DonneesLot{};
  VueZone vue(pucZone, szTaille);
  uint8_t* enr = nullptr;
  uint64_t lg = 0;
  Statut s = champ_du_groupe(vue.z, bLotFSE == 1 ? GROUPE_LOT_FSE : GROUPE_LOT_DRE, 1, &enr, &lg);
  if (s != KOB_OK) return e.fin(s);
  // The search runs over whole records, so when a record is found its 128 bytes are inside the
  // field and the fixed positions read below need no further bound check.
  const uint8_t* t6 = premier_de_type(enr, lg, '6');
  if (t6 == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 6 non trouvé dans le lot"_w1252.c_str());
    return e.fin(KOB_FACT_NON_INTEGRE);
  }
  if (t6[POS_MARQUE_LOT] != ' ') {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Lot déjà signé"_w1252.c_str());
    return e.fin(KOB_FACT_DEJA_SIGNEE);
  }
  std::memcpy(d->acTroisChiffres, t6 + POS_TROIS_CHIFFRES, 3);
  // The identifier at 87 wins when its first byte is not a space; otherwise the one at 1 is taken.
  // Only that first byte decides, and nine bytes are copied in both cases, with no terminator.
  std::memcpy(d->acIdPS, t6 + (t6[POS_ID_PS_87] == ' ' ? POS_ID_PS_1 : POS_ID_PS_87), LG_ID_PS);
  std::memcpy(d->acNumAgrement, t6 + POS_AGREMENT, LG_AGREMENT);
  d->cTypeFlux = static_cast<char>(t6[POS_FLUX_LOT]);
  uint8_t* champ = nullptr;
  uint64_t n = 0;
  if ((s = champ_du_groupe(vue.z, GROUPE_RANG_LOT, 1, &champ, &n)) != KOB_OK) return e.fin(s);
  // The rank stays a character, for example '5'; usLOTSignerLotCPS turns it into a number. An
  // empty field gives 0, which matches none of the ranks '4' to '7'.
  d->cRang = n > 0 ? static_cast<char>(champ[0]) : 0;
  // Fields 2 and 3 are read and not used: a longer one than its place is refused, never cut.
  const struct {
    uint8_t numero;
    uint8_t* dest;
    uint64_t* lg;
  } autres[] = {{2, d->aucChamp2, &d->ulLgChamp2}, {3, d->aucChamp3, &d->ulLgChamp3}};
  for (const auto& a : autres) {
    if ((s = champ_du_groupe(vue.z, GROUPE_RANG_LOT, a.numero, &champ, &n)) != KOB_OK) return e.fin(s);
    // The destinations are fixed arrays of LG_CHAMP_GROUPE16 bytes, so this test must come before
    // the copy.
    if (n > LG_CHAMP_GROUPE16) return e.fin(KOB_ERR_ARGUMENT);
    std::memcpy(a.dest, champ, n);
    *a.lg = n;
  }
  return e.fin(KOB_OK);
}

// Keeps the series flag in step with the rank: 5 opens a series, 4 continues it, 6 closes it and 7
// stands alone. The ranks 5, 4, 4, 6 take the flag through 1, 1, 1, 0. A refusal leaves the flag
// untouched. Since acceptance changes it at once, a caller that fails later has to put the former
// value back.
Statut usVerifieSerieEnCours(uint8_t ucRangLot) {
  KOB_GARDE();
  Etape e("usVerifieSerieEnCours");
  tracer(MODULE, NIVEAU_DEBUG, "usRangLot = %u", ucRangLot);
  // A reference to the shared state, not a copy: the assignments in the switch below change the
  // flag for the next calls as well.
  uint8_t& serie = etat_kob().bSerieEnCours;
  const auto refus = [&](const char* trace) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", trace);
    return e.fin(KOB_ERR_SERIE_LOT);
  };
  switch (ucRangLot) {
    case 4:
      if (serie == 0) return refus("Lot courant alors qu'aucune serie n'est en cours => ERR_SECUR_LOT");
      break;
    case 5:
      if (serie != 0) return refus("Premier lot alors qu'une serie est deja en cours => ERR_SECUR_LOT");
      tracer(MODULE, NIVEAU_DEBUG, "Premier lot => MAJ du booleen bSerieEnCours");
      serie = 1;
      break;
    case 6:
      if (serie == 0) return refus("Dernier lot alors qu'aucune serie n'est en cours => ERR_SECUR_LOT");
      serie = 0;
      break;
    case 7:
      if (serie != 0) return refus("Lot unique alors qu'une serie est en cours => ERR_SECUR_LOT");
      break;
    // Any other rank is accepted and leaves the flag alone, including the 208 that results from an
    // empty rank field.
    default:
      break;
  }
  return e.fin(KOB_OK);
}

namespace {

// Writes the group with its fields into a new zeroed block of `capacite` bytes; the zone's size
// becomes the bytes written.
Statut ecrire_groupe(ZoneUnBloc& sortie, uint64_t capacite, uint16_t groupe,
                     std::initializer_list<std::pair<const uint8_t*, uint64_t>> champs) {
  sortie.bloc = static_cast<uint8_t*>(allouer_zero(capacite));
  if (sortie.bloc == nullptr) return KOB_ERR_MEMOIRE;
  // The codec is first given the whole capacity as the zone's size so that it has room to write.
  // The size is brought down to the bytes really written once every field is in.
  sortie.taille = capacite;
  PositionZData fin{}, pos_groupe{}, pos_champ{};
  Statut s = usMANAddGroupeDataOut(groupe, &fin, &pos_groupe, &pos_champ, sortie.z);
  // Each field is added only if the previous step succeeded, so the first error is the one
  // returned. The block stays in sortie even then, and the caller's ZoneUnBloc frees it.
  for (const auto& [octets, lg] : champs)
    if (s == KOB_OK) s = usMANAddSegmentDansDataOut(octets, lg, 0, 0, 0, &pos_champ, sortie.z, pos_groupe, &fin);
  // A block filled to its last byte leaves the end at the start of the block after it.
  if (s == KOB_OK) sortie.taille = fin.usIndiceMatrice * capacite + fin.szPosDansMatrice;
  return s;
}

}  // namespace

// Builds a new zone holding the group with the article inserted just before the first type-6
// record. The input is left as it was. With 640 bytes of records, a type 6 at 512 and a 128-byte
// article, the new field has 768 bytes in a block of 781. Only field 1 is written: the HMAC is
// added later by usCreationZoutLot, over the final records.
Statut usLOTAjSPDataOut(uint16_t usGroupe, const uint8_t* pucArticle, uint64_t ulLgArticle, ZData* ptZDataSortie,
                        ZData tZDataEntree) {
  KOB_GARDE();
  Etape e("usLOTAjSPDataOut");
  if (ptZDataSortie == nullptr || ptZDataSortie->sNbZData != 1 || (pucArticle == nullptr && ulLgArticle != 0))
    return e.fin(KOB_ERR_ZONE);
  uint8_t* enr = nullptr;
  uint64_t lg = 0;
  Statut s = champ_du_groupe(tZDataEntree, usGroupe, 1, &enr, &lg);
  if (s != KOB_OK) return e.fin(s);
  const uint8_t* t6 = premier_de_type(enr, lg, '6');
  if (t6 == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 6 non trouvé dans le lot"_w1252.c_str());
    return e.fin(KOB_FACT_NON_INTEGRE);
  }
  const uint64_t avant = static_cast<uint64_t>(t6 - enr);
  std::vector<uint8_t> champ1;
  champ1.reserve(lg + ulLgArticle);
  champ1.insert(champ1.end(), enr, enr + avant);
  if (ulLgArticle != 0) champ1.insert(champ1.end(), pucArticle, pucArticle + ulLgArticle);
  champ1.insert(champ1.end(), enr + avant, enr + lg);
  ZoneUnBloc nouvelle;
  s = ecrire_groupe(nouvelle, champ1.size() + MARGE_GROUPE, usGroupe, {{champ1.data(), champ1.size()}});
  // Callers see a failed allocation as a zone error. The output zone is written only on success;
  // its former pointer is overwritten without being freed, so it must come in empty.
  if (s == KOB_ERR_MEMOIRE) s = KOB_ERR_ZONE;
  if (s != KOB_OK) return e.fin(s);
  *ptZDataSortie->TZData = nouvelle.bloc;
  *ptZDataSortie->TTailleZone = nouvelle.taille;
  // The block now belongs to the output zone. Without this line the destructor would free it while
  // the caller still points at it.
  nouvelle.bloc = nullptr;
  return e.fin(KOB_OK);
}

// Completes the closing record of the batch in place and returns a copy of it for the bytes to
// sign. The zone must therefore be a working copy, never the caller's input, and the batch must
// end with its type-6 record, because the last whole record is taken without looking at its type.
Statut usMAJType6(uint16_t usGroupe, const uint8_t* pucNumSerie, uint8_t bIdentifiantBlanc, uint8_t ucMarque,
                  uint8_t* pucType6, ZData tZData) {
  KOB_GARDE();
  Etape e("usMAJType6");
  if (pucNumSerie == nullptr || pucType6 == nullptr) return e.fin(KOB_ERR_ZONE);
  uint8_t* enr = nullptr;
  uint64_t lg = 0;
  const Statut s = champ_du_groupe(tZData, usGroupe, 1, &enr, &lg);
  if (s != KOB_OK) return e.fin(s);
  if (lg < LG_B2) return e.fin(KOB_FACT_NON_INTEGRE);
  // Start of the last whole record: 768 bytes give 768 / 128 - 1 = 5, so offset 640. The length
  // test above keeps the subtraction from going below zero.
  uint8_t* t6 = enr + (lg / LG_B2 - 1) * LG_B2;
  // Despite the parameter's name, the place at 87 receives nine '0' characters, not spaces.
  if (bIdentifiantBlanc == 1) std::memset(t6 + POS_ID_PS_87, '0', LG_ID_PS);
  // From here bytes 96 to 127 are rewritten without a gap: 4 bytes FF, the 4-byte serial number,
  // 16 bytes FF, 7 bytes 00 and the mark, 32 in all. The copy is taken after the last write, so
  // that what is signed is what the batch holds.
  std::memset(t6 + 96, 0xFF, 4);
  std::memcpy(t6 + 100, pucNumSerie, 4);
  std::memset(t6 + 104, 0xFF, 16);
  std::memset(t6 + 120, 0x00, 7);
  t6[POS_MARQUE_LOT] = ucMarque;
  std::memcpy(pucType6, t6, LG_B2);
  return e.fin(KOB_OK);
}

namespace {

// The records' share of the bytes signed: D and E records whole, type-5 records by their
// certification zone; measured only when the destination is null.
uint64_t usConstituionBufferASigner(const uint8_t* enr, uint64_t lg, uint8_t* destination) {
  uint64_t n = 0;
  for (uint64_t o = 0; o + LG_B2 <= lg; o += LG_B2) {
    const uint8_t type = enr[o];
    const uint8_t* debut = nullptr;
    uint64_t taille = 0;
    if (type == 'D' || type == 'E') {
      debut = enr + o;
      taille = LG_B2;
    } else if (type == '5') {
      debut = enr + o + POS_ZONE_CERTIF;
      taille = LG_ZONE_CERTIF;
    }
    // The length is added even with no destination, so the measuring pass and the copying pass
    // walk the same way and agree on the size. A type outside D, E and 5 leaves taille at 0 and
    // adds nothing.
    if (destination != nullptr && taille != 0) std::memcpy(destination + n, debut, taille);
    n += taille;
  }
  return n;
}

}  // namespace

// Lays out the bytes to sign in this order: the completed type-6 record, the share of the batch
// records, then the article. The signature depends on that order. The type 6 comes from
// usMAJType6, which must run first. The buffer comes from malloc and the caller releases it with
// std::free.
Statut usCreatBufASigner(ZData tZData, uint16_t usGroupe, const uint8_t* pucArticle, uint64_t ulLgArticle,
                         const uint8_t* pucType6, uint8_t** ppucBuffer, uint64_t* pulLgBuffer) {
  KOB_GARDE();
  Etape e("usCreatBufASigner");
  if (pucType6 == nullptr || ppucBuffer == nullptr || pulLgBuffer == nullptr ||
      (pucArticle == nullptr && ulLgArticle != 0))
    return e.fin(KOB_ERR_ZONE);
  uint8_t* enr = nullptr;
  uint64_t lg = 0;
  const Statut s = champ_du_groupe(tZData, usGroupe, 1, &enr, &lg);
  if (s != KOB_OK) return e.fin(s);
  // First pass with no destination, to know the size to allocate; the second pass below writes
  // exactly that many bytes after the type-6 record.
  const uint64_t part = usConstituionBufferASigner(enr, lg, nullptr);
  const uint64_t total = LG_B2 + part + ulLgArticle;
  auto* buffer = static_cast<uint8_t*>(std::malloc(total));
  if (buffer == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pucBufferASigner NULL");
    return e.fin(KOB_ERR_MEMOIRE);
  }
  std::memcpy(buffer, pucType6, LG_B2);
  usConstituionBufferASigner(enr, lg, buffer + LG_B2);
  if (ulLgArticle != 0) std::memcpy(buffer + LG_B2 + part, pucArticle, ulLgArticle);
  *ppucBuffer = buffer;
  *pulLgBuffer = total;
  return e.fin(KOB_OK);
}

// Moves through the certificates found in the batch and adds each different one to the CMS. Both
// the CMS pointer and the lengths are passed by address, so after the call the caller must use the
// updated values, even on failure.
Statut usExtraireCertificatsFactures(uint8_t** ppucCms, uint64_t* pulLgCms, uint8_t* pucLot, uint64_t* pulLgLot,
                                     const uint8_t* pucCertSignataire, uint64_t ulLgCertSignataire) {
  KOB_GARDE();
  Etape e("usExtraireCertificatsFactures");
  if (ppucCms == nullptr || *ppucCms == nullptr || pulLgCms == nullptr || pucLot == nullptr || pulLgLot == nullptr)
    return e.fin(KOB_ERR_ZONE);
  std::vector<std::vector<uint8_t>> vus;
  // The signer's certificate counts as already seen, so an invoice carrying the same one does not
  // add it to the CMS again.
  if (pucCertSignataire != nullptr) vus.emplace_back(pucCertSignataire, pucCertSignataire + ulLgCertSignataire);
  uint64_t offset = 0;
  for (;;) {
    uint8_t* cert = nullptr;
    uint64_t lg = 0;
    Statut s = usExtraireProchainCertificat(pucLot, pulLgLot, &offset, &cert, &lg);
    if (s != KOB_OK) return e.fin(s);
    // A null certificate with a good status marks the end of the batch.
    if (cert == nullptr) break;
    std::vector<uint8_t> c(cert, cert + lg);
    bool deja = false;
    // Certificates are compared byte for byte. If three invoices carry A, B and A, only A and B
    // are added.
    for (const auto& v : vus) deja |= v == c;
    if (!deja) {
      s = usAjouteCertificatDansCMS(ppucCms, pulLgCms, cert, lg);
      vus.push_back(std::move(c));
    }
    // Freed before the status is tested, so a failed addition does not leak the certificate; the
    // list keeps its own copy.
    std::free(cert);
    if (s != KOB_OK) return e.fin(s);
  }
  return e.fin(KOB_OK);
}

// Wraps the finished records into an output zone: the group with the records and their HMAC, then,
// if pucHash is given, a second group with the hash. The HMAC is computed here, so the records
// must not change afterwards. On success the caller owns the block, which comes from the common
// allocator.
Statut usCreationZoutLot(uint16_t usGroupe, const uint8_t* pucLot, uint64_t ulLgLot, const uint8_t* pucHash,
                         uint8_t** ppucSortie, uint64_t* pulLgSortie) {
  KOB_GARDE();
  Etape e("usCreationZoutLot");
  if (pucLot == nullptr || ppucSortie == nullptr || pulLgSortie == nullptr) return e.fin(KOB_ERR_ZONE);
  uint8_t hmac[LG_HMAC] = {};
  uint32_t lg_hmac = 0;
  Statut s = usCalculerHMAC(pucLot, ulLgLot, hmac, &lg_hmac);
  if (s != KOB_OK) return e.fin(s);
  ZoneUnBloc sortie;
  const uint64_t capacite = ulLgLot + LG_HMAC + (pucHash != nullptr ? MARGE_GROUPE_CONDENSAT : MARGE_GROUPE);
  s = ecrire_groupe(sortie, capacite, usGroupe, {{pucLot, ulLgLot}, {hmac, lg_hmac}});
  if (s == KOB_OK && pucHash != nullptr) {
    // The second group starts where the first one ended. The size had been cut down to the bytes
    // written, so it is raised to the full capacity again to give the codec room, then cut once
    // more at the new end.
    PositionZData fin{sortie.taille, 0}, pos_groupe{}, pos_champ{};
    sortie.taille = capacite;
    s = usMANAddGroupeDataOut(GROUPE_CONDENSAT_LOT, &fin, &pos_groupe, &pos_champ, sortie.z);
    if (s == KOB_OK) s = usMANAddSegmentDansDataOut(pucHash, LG_HMAC, 0, 0, 0, &pos_champ, sortie.z, pos_groupe, &fin);
    if (s == KOB_OK) sortie.taille = fin.usIndiceMatrice * capacite + fin.szPosDansMatrice;
  }
  if (s != KOB_OK) return e.fin(s);
  *ppucSortie = sortie.bloc;
  *pulLgSortie = sortie.taille;
  sortie.bloc = nullptr;
  return e.fin(KOB_OK);
}

// Does nothing unless the flag is 1. Null zones are skipped, and the article pointer is set to
// null once freed, so a later release by the caller does not free it twice.
Statut usRAZDonneesParc(uint8_t ucDrapeau, ZData* ptZData1, ZData* ptZData2, uint8_t** ppucArticle) {
  KOB_GARDE();
  if (ucDrapeau != 1) return KOB_OK;
  usSSP_KOBTraitement(1);
  for (ZData* z : {ptZData1, ptZData2})
    if (z != nullptr && z->sNbZData > 0) usMEMLibererZone(z);
  if (ppucArticle != nullptr) {
    liberer(*ppucArticle);
    *ppucArticle = nullptr;
  }
  return KOB_OK;
}

namespace {

// ---- The signature -------------------------------------------------------------------------

std::string hexa(const uint8_t* o, std::size_t n) {
  std::string t;
  // Two digits and the terminator for each byte: the 20 bytes of a SHA-1 give 40 characters.
  char c[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(c, sizeof c, "%02X", o[i]);
    t += c;
  }
  return t;
}

// The caller's texts copied into places of fixed size, for one call. A null code and an empty one
// both end up as empty text, so code_nul keeps the difference for the traces.
struct Appel {
  char pcNomRessourcePS[LG_NOM_RESSOURCE + 1] = {};
  char pcNomRessourceLecteur[LG_NOM_RESSOURCE + 1] = {};
  char pcCodePorteur[LG_NOM_RESSOURCE + 1] = {};
  bool code_nul = true;
  uint8_t ucNumeroSituation = 0;
};

// The certificate of the card and the data it gives, with the card-management resource that
// owns it.
struct CertificatCPS {
  // der points into memory held by the resource behind handle, so it must not be used once that
  // resource is released. There is no destructor: whoever calls lire must also call
  // liberer_ressource.
  uint16_t lg = 0;
  uint8_t* der = nullptr;
  uint64_t handle = 0;
  char type = 0;
  uint8_t serie[4] = {};
  char serie_texte[21] = {};
  void liberer_ressource() {
    // A handle of 0 means nothing is held, which makes a second call harmless. The type and serial
    // numbers are plain copies and remain after the release.
    if (handle != 0) MGC_LibererRessource(handle);
    handle = 0;
    der = nullptr;
    lg = 0;
  }
  // Overwrites handle, so an earlier resource must be released first. If the extraction fails the
  // resource is still held, and the caller's final release takes care of it.
  Statut lire(const char* ressource, char flux) {
    Statut s = usLireCertificatCPS(ressource, flux, &lg, &der, &handle);
    if (s == KOB_OK) s = usExtractDonnDuCertifCPS(der, lg, &type, serie, serie_texte);
    return s;
  }
};

// Steps 9: the card must be the one whose certificate was read; another card (or a card that
// went and came back) restarts the card management and the certificate is read again.
Statut controler_presence(const Appel& a, char flux, CertificatCPS& cert) {
  uint8_t etat = 0xFF;
  char serie[sizeof cert.serie_texte] = {};
  // The call receives a copy of the serial number, so the one read from the certificate stays as
  // it was.
  std::memcpy(serie, cert.serie_texte, sizeof serie);
  uint16_t r = MGC_ControlePresenceCarteCPS(a.pcNomRessourcePS, serie, &etat);
  uint8_t type = 0;
  if (r != 0) return usConverCodeRetourMGC(r, &type);
  if (etat == 1) return KOB_OK;
  // The resource belongs to the card management about to be stopped, so it is released before
  // MGC_Terminer.
  cert.liberer_ressource();
  r = MGC_Terminer();
  if (r == 0) {
    const ListeInitMGC& liste = etat_kob().init_liste;
    r = MGC_Init(&liste);
    // When only the traces prevent the start, it is tried again without the list. If that works,
    // the trace error is kept as the result so that the conversion below still classifies it.
    if (r == carte::MGC_ERR_TRACES) {
      r = MGC_Init(nullptr);
      if (r == 0) r = carte::MGC_ERR_TRACES;
    }
  }
  Statut s = usConverCodeRetourMGC(r, &type);
  // A return code the conversion puts in class 3 does not stop the signature; the certificate is
  // then read again, since the former one was released above.
  if (type == 3) s = KOB_OK;
  if (s == KOB_OK) s = cert.lire(a.pcNomRessourcePS, flux);
  return s;
}

// Runs the whole signature as a chain on s: each step starts only if the previous ones succeeded,
// and the method never returns early. This matters because the clean-up at the end is shared by
// success and failure. A new step must test s and must not return on its own.
Statut usLOTSignerLotCPS(Appel& a, const uint8_t* pucZone, uint64_t szTaille, int16_t* psNbZDataOut,
                         uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  Etape e("usLOTSignerLotCPS");
  EtatKOB& kob = etat_kob();
  EtatSignatureLot& etat = etat_signature_lot();
  // Taken before any step so that a later failure can restore the series flag.
  const uint8_t serie_avant = kob.bSerieEnCours;
  const bool lot_fse = parametres_lot().bLotFSE;
  const uint16_t groupe = lot_fse ? GROUPE_LOT_FSE : GROUPE_LOT_DRE;
  DonneesLot d;
  uint8_t rang = 0;
  ZoneScript zone_entree;
  VueZone vue(pucZone, szTaille);
  ZoneUnBloc travail;
  ZoneUnBloc signee;
  uint8_t* article = nullptr;
  uint32_t lg_article = 0;
  bool traite_parc = false;
  CertificatCPS cert;
  uint8_t* buffer = nullptr;
  uint64_t lg_buffer = 0;
  uint8_t* cms = nullptr;
  uint64_t lg_cms = 0;
  uint8_t* lot = nullptr;
  uint8_t* lot_f = nullptr;
  carte::InfosLecteur infos{};
  uint8_t identite[LG_IDENTITE_ETENDUE] = {};
  InfoLecteurPCSC lecteur_parc{};

  Statut s = zone_entree.enregistrer(vue.bloc, vue.taille, 1, NOM_ZONE_ENTREE);
  if (s == KOB_OK) s = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone_entree.numero());
  if (s == KOB_OK) s = usRecupDataEntreeSignerLot(pucZone, szTaille, lot_fse ? 1 : 0, &d);
  if (s == KOB_OK) {
    // '5' becomes 5. With an empty rank field the character is 0 and the subtraction gives 208 in
    // a byte, a rank no test below matches.
    rang = static_cast<uint8_t>(d.cRang - '0');
    tracer(MODULE, NIVEAU_DEBUG, "pcNomRessourcePS=%s", a.pcNomRessourcePS);
    uint16_t lg_ident = LG_IDENTITE_ETENDUE;
    uint16_t r = MGC_InfosLecteur(a.pcNomRessourcePS, carte::CARTE_CPS, &infos, identite, &lg_ident);
    // The second try does without the identity. If it succeeds, the reader information is usable
    // even though the identity could not be obtained.
    if (r != 0) r = MGC_InfosLecteur(a.pcNomRessourcePS, carte::CARTE_CPS, &infos, nullptr, nullptr);
    uint8_t type = 0;
    if (r != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR 0x%04X retournée par MGC_InfosLecteur"_w1252.c_str(), r);
      s = usConverCodeRetourMGC(r, &type);
    } else {
      // The field may be full with no terminator, hence the bounded length and the 0 written after
      // the copy. From here on, the name reported for the card replaces the caller's.
      const std::size_t n = strnlen(infos.nom_ressource, sizeof infos.nom_ressource);
      std::memcpy(a.pcNomRessourcePS, infos.nom_ressource, n);
      a.pcNomRessourcePS[n] = 0;
    }
  }
  if (s == KOB_OK && infos.mode_acces == MODE_ACCES_TRELM) {
    carte::InfosLecteur infos_lecteur{};
    const uint16_t r = MGC_InfosLecteur(a.pcNomRessourceLecteur, carte::CARTE_ORBILE, &infos_lecteur, nullptr, nullptr);
    uint8_t type = 0;
    // Only an access error to the reader stops the signature at this point; other codes are left
    // aside and the TRELM check below has its own say.
    if (r != 0 && usConverCodeRetourMGC(r, &type) == KOB_ERR_ACCES_LECTEUR) s = KOB_ERR_ACCES_LECTEUR;
  }
  // Kept apart from s because a failure to obtain the configuration does not stop the signature:
  // it only chooses, further down, how the batch is prepared.
  Statut config = KOB_OK;
  if (s == KOB_OK) {
    switch (infos.mode_acces) {
      case MODE_ACCES_PCSC:
        lecteur_parc = lecteur_pcsc_depuis_identite(identite);
        config = usCalculNumSerFictifPCSC(a.pcNomRessourcePS, &lecteur_parc, identite);
        break;
      case MODE_ACCES_TRELM:
        s = services_signature_lot().controle_trelm(a.pcNomRessourcePS, a.pcNomRessourceLecteur, LIBELLE_TRELM);
        break;
      case MODE_ACCES_PCSC_TRELM:
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : accès à un lecteur PC/SC via le TRELM interdit"_w1252.c_str());
        s = KOB_ERR_ACCES_LECTEUR;
        break;
      default:
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
        s = KOB_ERR_ZONE;
        break;
    }
  }
  // Only the first batch of a series and a single batch must bring the code, whatever the access
  // mode. Batches of rank 4 and 6 skip both this test and the configuration reading, and use the
  // data stored by the first batch.
  if (s == KOB_OK && (rang == 5 || rang == 7)) {
    if (a.code_nul) {
      tracer(MODULE, NIVEAU_ERREUR, "Code porteur null en PCSC dans le cas d un lot unique ou premier lot");
      s = KOB_ERR_CODE_CPS;
    } else if (a.pcCodePorteur[0] == 0) {
      tracer(MODULE, NIVEAU_ERREUR,
             "Code porteur de mlongueur nulle en PCSC dans le cas d un lot unique ou premier lot");
      s = KOB_ERR_CODE_CPS;
    } else {
      usSPMajInfoComposant(vue.z);
      usSPMajNumAgreement("6", d.acNumAgrement);
      // Data may remain from an earlier series. It is freed before the call stores a new pointer
      // over it.
      liberer(etat.pcDataOutSSP);
      etat.pcDataOutSSP = nullptr;
      etat.szTailleSSP = 0;
      config = usSPDonneArticleConfiguration(a.pcNomRessourcePS, 1, 1, &etat.pcDataOutSSP, &etat.szTailleSSP,
                                             lecteur_parc);
    }
  }
  if (s == KOB_OK && lot_fse) {
    // For ranks 4 and 6, config is still the result of the PC/SC step, or KOB_OK in TRELM mode. If
    // preparing the article fails, the batch is signed without one: the length goes to 0 and s is
    // not touched.
    if (config == KOB_OK) {
      if (usSSP_DonneArticleConfigurationLot(etat.pcDataOutSSP, etat.szTailleSSP, d.cTypeFlux, &travail.z, &article,
                                             &lg_article, vue.z) == KOB_OK)
        traite_parc = true;
      else
        lg_article = 0;
    } else {
      s = suppressionTypesAB(&travail.z, vue.z);
    }
  }
  // Tells the end of the method whether the series flag may have moved. The rank is checked before
  // the code is presented to the card, so a batch out of order is refused without using the card
  // for it.
  bool serie_verifiee = false;
  if (s == KOB_OK) {
    s = usVerifieSerieEnCours(rang);
    serie_verifiee = true;
  }
  uint8_t octet_lot = 0;
  uint8_t donnees_lot[LG_DONNEES_LOT_CPS] = {};
  if (s == KOB_OK) {
    char id[9] = {};
    // Only the first eight of the nine identifier characters are passed on; the ninth place of id
    // stays 0 and ends the text.
    std::memcpy(id, d.acIdPS, 8);
    usCS_traceBin(reinterpret_cast<const uint8_t*>(id), 8, "%s", "aucIdFacPS");
    s = usControlesSecurisationCPS(a.pcNomRessourcePS, a.pcNomRessourceLecteur, infos.mode_acces, a.pcCodePorteur,
                                   a.ucNumeroSituation, id, USAGE_CPS_LOT, nullptr, nullptr, &octet_lot, donnees_lot);
  }
  if (s == KOB_OK) s = cert.lire(a.pcNomRessourcePS, d.cTypeFlux);
  // The certificate must be read first, since its serial number is what the card in the reader is
  // compared with. The read may be redone inside, so cert is used only after this step.
  if (s == KOB_OK) s = controler_presence(a, d.cTypeFlux, cert);
  if (s == KOB_OK) {
    // An 'R' card with a 'T' flow is refused, and the reverse too. A 'D' flow passes with both
    // card types. A card of another type falls into the next branch with a different error code.
    if ((cert.type == 'R' && d.cTypeFlux == 'T') || (cert.type == 'T' && d.cTypeFlux == 'R')) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR, carte CPS (ucTypeCPS=%c) incompatible avec le type de flux (cTypeFlux=%c)",
             cert.type, d.cTypeFlux);
      s = KOB_ERR_TYPE_FLUX_CARTE;
    } else if (cert.type != 'R' && cert.type != 'T') {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR, type CPS inconnu : ucTypeCPS=%u", static_cast<uint8_t>(cert.type));
      s = KOB_ERR_ZONE;
    }
  }
  if (s == KOB_OK) {
    // True only when the control returned '6' or '8' and its first nine bytes equal the identifier
    // taken from the batch. usMAJType6 then fills the second identifier place with zeros.
    const bool blanc =
        (octet_lot == '6' || octet_lot == '8') && std::memcmp(donnees_lot, d.acIdPS, LG_ID_PS) == 0;
    // The prepared copy is used if a step above made one, otherwise the caller's zone, as for a
    // group 91 batch. Either way usLOTAjSPDataOut writes a new block, so the type-6 update never
    // touches the input.
    const ZData source = travail.vide() ? vue.z : travail.z;
    s = usLOTAjSPDataOut(groupe, article, lg_article, &signee.z, source);
    uint8_t type6[LG_B2] = {};
    if (s == KOB_OK) s = usMAJType6(groupe, cert.serie, blanc ? 1 : 0, MARQUE_LOT_SIGNE, type6, signee.z);
    if (s == KOB_OK) s = usCreatBufASigner(signee.z, groupe, article, lg_article, type6, &buffer, &lg_buffer);
  }
  if (s == KOB_OK)
    s = usSignature(a.pcNomRessourcePS, a.pcCodePorteur, USAGE_CMS_LOT, lg_buffer, buffer, cert.lg, cert.der, &lg_cms,
                    &cms);
  if (s == KOB_OK) {
    uint8_t sha1[20] = {};
    SHA_Condensat(buffer, lg_buffer, sha1);
    tracer(MODULE, NIVEAU_DEBUG, "SignerLot - SHA1 des donnees signees par la CPS : %s", hexa(sha1, 20).c_str());
    SHA_Condensat(cms, lg_cms, sha1);
    tracer(MODULE, NIVEAU_DEBUG, "SignerLot - SHA1 du du CMS de signature CPS : %s", hexa(sha1, 20).c_str());
    const bool flux_essai = d.cTypeFlux == 'T' || d.cTypeFlux == 'D';
    // Both conditions are needed to skip the check: the setting and a 'T' or 'D' flow. With any
    // other flow the signature just made is verified against the signed bytes and the card's
    // certificate before it is used.
    if (kob.bDesactCrlSigCPS == 1 && flux_essai)
      tracer(MODULE, NIVEAU_ERREUR,
             "ATTENTION : verification de la signature CPS desactivee (DesactiverControleSignatureCPSTest)");
    else
      s = verifieSignature(cms, lg_cms, buffer, lg_buffer, cert.der, cert.lg);
  }
  if (s == KOB_OK) {
    uint8_t* enr = nullptr;
    uint64_t lg_lot = 0;
    s = champ_du_groupe(signee.z, groupe, 1, &enr, &lg_lot);
    if (s == KOB_OK) {
      // At least one byte is requested, so that a null result can only mean a failed allocation.
      lot = static_cast<uint8_t*>(allouer(lg_lot != 0 ? lg_lot : 1));
      if (lot == nullptr) {
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : problème allocation mémoire pucLot"_w1252.c_str());
        s = KOB_ERR_ZONE;
      } else {
        std::memcpy(lot, enr, lg_lot);
      }
    }
    // The order counts: the certificates go into the CMS first, as usCreationTypeF receives the
    // finished CMS, and the HMAC comes last, over the batch it produced. lg_lot may have changed
    // here, and the next step uses the new value.
    if (s == KOB_OK) s = usExtraireCertificatsFactures(&cms, &lg_cms, lot, &lg_lot, cert.der, cert.lg);
    uint64_t lg_f = 0;
    if (s == KOB_OK) s = usCreationTypeF(lg_cms, cms, lg_lot, lot, &lg_f, &lot_f);
    uint8_t* sortie = nullptr;
    uint64_t lg_sortie = 0;
    if (s == KOB_OK) s = usCreationZoutLot(groupe, lot_f, lg_f, nullptr, &sortie, &lg_sortie);
    if (s == KOB_OK) {
      TZDataOut[0] = sortie;
      TTailleZoneOut[0] = lg_sortie;
      *psNbZDataOut = 1;
    }
  }
  // A failed batch leaves the series as it found it: a last batch can be signed again, a first
  // one leaves no series open.
  if (s != KOB_OK && s != KOB_ERR_SERIE_LOT && serie_verifiee) kob.bSerieEnCours = serie_avant;
  // Must come before the release of article below, which then finds a null pointer. When the fleet
  // processing did not take place, the two zones are freed by their destructors.
  if (traite_parc) usRAZDonneesParc(1, &travail.z, &signee.z, &article);
  liberer(article);
  cert.liberer_ressource();
  // After ranks 5 and 4 the configuration data stays in the shared state for the next batch; ranks
  // 6 and 7 drop it.
  if (rang == 6 || rang == 7) {
    liberer(etat.pcDataOutSSP);
    etat.pcDataOutSSP = nullptr;
    etat.szTailleSSP = 0;
  }
  // Each block goes back to the allocator it came from: the bytes to sign were taken with malloc,
  // whereas the lot copy came from allouer and goes to liberer.
  std::free(buffer);
  std::free(cms);
  liberer(lot);
  liberer(lot_f);
  zone_entree.liberer();
  return e.fin(s);
}

// The fleet-tracking history file still locked on leaving is unlocked and closed.
void liberer_verrou_parc() {
  EtatPortabilite& p = etat_portabilite();
  if (p.bIsFichierVerrouille == 0) return;
  FILE*& fichier = etat_parc().pvFichier;
  // fichier_parc_ferme() is a marker value for a file already closed, not an open file, so it must
  // not be passed to the closing function. The pointer and the flag are then reset, which makes a
  // second call do nothing.
  if (fichier != nullptr && fichier != fichier_parc_ferme()) usKOB_DeverrouillerFermerFichier(fichier);
  fichier = nullptr;
  p.bIsFichierVerrouille = 0;
}

// Checks the arguments, finds the batch kind and hands over to usLOTSignerLotCPS. The kind travels
// through the shared batch parameters, not as an argument: it is set to FSE at the start, then
// corrected just before the signature step reads it.
Statut signer_lot(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                  uint8_t ucNumeroSituation, int16_t sNbZDataIn, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                  int16_t* psNbZDataOut, uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  parametres_lot().bLotFSE = true;
  Appel a;
  a.ucNumeroSituation = ucNumeroSituation;
  a.code_nul = pcCodePorteur == nullptr;
  // The outputs are checked and cleared first, so that the frame's reset never meets a caller's
  // stale pointer; texts longer than their places are refused, never cut.
  Statut s = usIAControleParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut);
  if (s == KOB_OK) *psNbZDataOut = 0;
  if (s == KOB_OK)
    s = usIAChaineVideSiEntreeNulle(pcNomRessourcePS, a.pcNomRessourcePS, sizeof a.pcNomRessourcePS);
  if (s == KOB_OK)
    s = usIAChaineVideSiEntreeNulle(pcNomRessourceLecteur, a.pcNomRessourceLecteur, sizeof a.pcNomRessourceLecteur);
  if (s == KOB_OK) s = usIAChaineVideSiEntreeNulle(pcCodePorteur, a.pcCodePorteur, sizeof a.pcCodePorteur);
  // The one zone goes through the check of a list of zones: a count other than 1 is refused
  // (0xF802), a null zone or a size out of range too (0xF803). The zone is only read.
  uint8_t* const zones[1] = {const_cast<uint8_t*>(pZDataIn)};
  const uint64_t tailles[1] = {szTailleDataIn};
  if (s == KOB_OK) s = usIAControleParametresEntreeMulti(sNbZDataIn, zones, tailles);
  uint8_t lot_fse = 1;
  if (s == KOB_OK) s = usControlesEntreeSignerLot(USAGE_SIGNER_LOT, pZDataIn, szTailleDataIn, &lot_fse);
  if (s == KOB_OK) {
    parametres_lot().bLotFSE = lot_fse == 1;
    s = usLOTSignerLotCPS(a, pZDataIn, szTailleDataIn, psNbZDataOut, TZDataOut, TTailleZoneOut);
  }
  // No return comes before this line, so the code is wiped from the frame and the history file
  // unlocked after a refusal as well as after a signature.
  std::memset(a.pcCodePorteur, 0, sizeof a.pcCodePorteur);
  liberer_verrou_parc();
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

}  // namespace

}  // namespace kob

// Hands the operation frame two steps: one that resets the outputs and one that does the work.
// Both capture the arguments by reference, so they are valid only during this call.
uint16_t KOB_SignerLotCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                          uint8_t ucNumeroSituation, int16_t sNbZDataIn, const uint8_t* pZDataIn,
                          uint64_t szTailleDataIn, int16_t* psNbZDataOut, uint8_t** TZDataOut,
                          uint64_t* TTailleZoneOut) {
  return kob::operation(
      kob::NOM, [&] { kob::usIARAZParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut); },
      [&] {
        return kob::signer_lot(pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, ucNumeroSituation, sNbZDataIn,
                               pZDataIn, szTailleDataIn, psNbZDataOut, TZDataOut, TTailleZoneOut);
      });
}
