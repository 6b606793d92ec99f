// suppressionTypesAB: a copy of a zone of one block whose invoice groups (150, 160: field 2) and
// batch groups (11, 91: field 1) no longer hold the fleet-tracking records of types 'A' and 'B'.
// The batch signature takes it when no configuration article can be given for the batch, so that
// no stale article is signed. Every coded length is read through the zone codec and checked
// against the group and the zone that hold it before it is used.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "services_attendus.h"
#include "signature_lot_cps.h"

namespace kob {

namespace {

constexpr uint16_t GROUPES_LOT[] = {11, 91};

// The field of the group whose records lose their A and B records, or 0.
uint8_t champ_a_filtrer(uint16_t groupe) {
  if (groupe == GROUPE_FSE || groupe == GROUPE_DRE) return 2;
  for (const uint16_t g : GROUPES_LOT)
    if (groupe == g) return 1;
  return 0;
}

// A coded length at the offset, and where its data start; false past the limit.
bool lire_longueur(ZData z, uint64_t position, uint64_t limite, uint64_t* longueur, uint64_t* debut) {
  uint8_t octets = 0;
  if (position >= limite || usMANRechercheLgEtNbOctetsDejaCodes(z, {position, 0}, longueur, &octets) != KOB_OK)
    return false;
  // An empty field is its single byte 0.
  *debut = position + (octets == 0 ? 1 : octets);
  return *debut <= limite && *longueur <= limite - *debut;
}

}  // namespace

Statut suppressionTypesAB(ZData* ptZDataSortie, ZData tZDataEntree) {
  KOB_GARDE();
  tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "suppressionTypesAB >> IN");
  if (ptZDataSortie == nullptr || ptZDataSortie->sNbZData != 1 || tZDataEntree.sNbZData != 1 ||
      tZDataEntree.TZData == nullptr || *tZDataEntree.TZData == nullptr)
    return KOB_ERR_ZONE;
  const uint8_t* entree = *tZDataEntree.TZData;
  const uint64_t taille = *tZDataEntree.TTailleZone;
  // A length that another writer coded one byte shorter than this codec does may grow by a byte.
  uint64_t capacite = taille + taille / 128 + 16;
  auto* bloc = static_cast<uint8_t*>(allouer_zero(capacite));
  if (bloc == nullptr) return KOB_ERR_MEMOIRE;
  const ZData sortie{1, &bloc, &capacite};
  PositionZData fin{}, pos_groupe{}, pos_champ{};
  Statut s = KOB_OK;
  std::vector<uint8_t> filtre;
  for (uint64_t p = 0; s == KOB_OK && p < taille;) {
    uint64_t lg_groupe = 0, contenu = 0;
    if (p + 2 > taille || !lire_longueur(tZDataEntree, p + 2, taille, &lg_groupe, &contenu)) {
      s = KOB_ERR_ZONE;
      break;
    }
    const uint16_t groupe = static_cast<uint16_t>(entree[p] << 8 | entree[p + 1]);
    const uint64_t fin_groupe = contenu + lg_groupe;
    const uint8_t a_filtrer = champ_a_filtrer(groupe);
    s = usMANAddGroupeDataOut(groupe, &fin, &pos_groupe, &pos_champ, sortie);
    uint8_t numero = 1;
    for (uint64_t q = contenu; s == KOB_OK && q < fin_groupe; ++numero) {
      uint64_t lg = 0, donnees = 0;
      if (!lire_longueur(tZDataEntree, q, fin_groupe, &lg, &donnees)) {
        s = KOB_ERR_ZONE;
        break;
      }
      const uint8_t* valeur = entree + donnees;
      uint64_t lg_valeur = lg;
      if (numero == a_filtrer) {
        filtre.clear();
        for (uint64_t o = 0; o < lg; o += LG_B2) {
          const uint64_t n = std::min<uint64_t>(LG_B2, lg - o);
          if (n == LG_B2 && (valeur[o] == 'A' || valeur[o] == 'B')) continue;
          filtre.insert(filtre.end(), valeur + o, valeur + o + n);
        }
        valeur = filtre.data();
        lg_valeur = filtre.size();
      }
      static const uint8_t vide = 0;
      s = usMANAddSegmentDansDataOut(lg_valeur != 0 ? valeur : &vide, lg_valeur, 0, 0, 0, &pos_champ, sortie,
                                     pos_groupe, &fin);
      q = donnees + lg;
    }
    p = fin_groupe;
  }
  if (s != KOB_OK) {
    liberer(bloc);
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "suppressionTypesAB usResultat = 0x%04x", s);
    return s;
  }
  *ptZDataSortie->TZData = bloc;
  // A block filled to its last byte leaves the end at the start of the block after it.
  *ptZDataSortie->TTailleZone = fin.usIndiceMatrice * capacite + fin.szPosDansMatrice;
  tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "suppressionTypesAB << OUT");
  return KOB_OK;
}

}  // namespace kob
