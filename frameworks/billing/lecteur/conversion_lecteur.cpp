// The table conversion of a card record into an output zone (reader function 20, the CPS card).
//
// Record layout: offset 0 the card type (taken by the last field of group 1, the position staying
// where it is), offsets 1 to 4 never copied (the card's serial number in binary), the fields from
// offset 5 in table order. Each field takes L bytes of the record, or L - 4 for a DATE12 (type 5),
// whose value is completed with "0" up to L in the zone.
//
// Nothing of the record is taken before it is known to be there: the record must hold the single
// part and a whole number of repeated parts, every field must lie inside it (position + length
// within the size), and a DATE12 shorter than 4 is a table the record cannot follow. Each of
// these is 0xF0FF.
#include "cadre_kob.h"
#include "codec_zone.h"
#include "lecteur_kob.h"
#include "services_attendus.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE_LECTEUR = MODULE_OPERATIONS;
constexpr uint8_t PREMIER_SUPER_GROUPE = 1, SUPER_GROUPE_SUIVANT = 2;
constexpr uint16_t GROUPE_TYPE_CARTE = 1;
constexpr uint16_t LONGUEUR_DATE12_LUE = 4;  // a DATE12 takes 4 bytes fewer than its length
constexpr uint64_t TAILLE_ENTETE = 4;        // the bytes before the fields, the card type aside
constexpr uint64_t POSITION_PREMIER_CHAMP = 5;

// The bytes a field of table length L and type T takes from the record (8 bits), or nothing for
// a DATE12 shorter than the 4 bytes it leaves out.
bool octets_du_champ(uint16_t usLg, uint8_t ucType, uint8_t* pucOctets) {
  if (ucType == TYPE_DATE12) {
    if (usLg < LONGUEUR_DATE12_LUE) return false;
    usLg = static_cast<uint16_t>(usLg - LONGUEUR_DATE12_LUE);
  }
  *pucOctets = static_cast<uint8_t>(usLg);
  return true;
}

}  // namespace

Statut usLECCalculerNbOccurences(uint8_t ucNumFonction, int64_t lTailleRestante, uint8_t* pucNbOccurrences) {
  KOB_GARDE();
  const RecherchesTailles& t = recherches_tailles();
  uint32_t mono = 0, multiple = 0;
  Statut s = KOB_OK;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  for (uint8_t mode = PREMIER_SUPER_GROUPE;
       s == KOB_OK && t.lect_super_groupe(mode, ucNumFonction, &nb_groupes, &occ_max, &info) == KOB_OK;
       mode = SUPER_GROUPE_SUIVANT) {
    for (uint8_t g = 1; s == KOB_OK && g <= nb_groupes; ++g) {
      uint16_t id = 0;
      uint8_t traitement = 0, nb_champs = 0;
      s = t.lect_groupe(g, &id, &traitement, &nb_champs);
      for (uint8_t c = 1; s == KOB_OK && c <= nb_champs; ++c) {
        uint16_t lg = 0;
        uint8_t type = 0, octets = 0;
        s = t.lect_type_lg(g, c, &lg, &type);
        if (s == KOB_OK && !octets_du_champ(lg, type, &octets)) s = KOB_ERR_REPONSE_LECTEUR;
        if (s == KOB_OK) (occ_max > 1 ? multiple : mono) += octets;
      }
    }
  }
  tracer(MODULE_LECTEUR, NIVEAU_DEBUG, "usTailleMsgOutRestant = %u; usTailleGroupeMono = %u; usTailleGroupeMultiple = %u",
         static_cast<unsigned>(lTailleRestante), mono, multiple);
  if (s != KOB_OK) return s;
  if (multiple == 0) return KOB_ERR_ZONE;
  // Fewer bytes than the single part is a record too short, not a negative count.
  if (lTailleRestante < static_cast<int64_t>(mono) || (lTailleRestante - mono) % multiple != 0)
    return KOB_ERR_REPONSE_LECTEUR;
  if (pucNbOccurrences != nullptr)
    *pucNbOccurrences = static_cast<uint8_t>((static_cast<uint64_t>(lTailleRestante) - mono) / multiple);
  return KOB_OK;
}

Statut usLECConverMsgLecteurDataOut(uint8_t ucNumFonction, const uint8_t* pucMessage, uint64_t szTailleMessage,
                                    ZData* ptZDataOut) {
  KOB_GARDE();
  if (ptZDataOut == nullptr || ptZDataOut->TTailleZone == nullptr) return KOB_ERR_ZONE;
  uint64_t& taille_sortie = ptZDataOut->TTailleZone[0];
  uint8_t occurrences = 0;
  Statut s = pucMessage == nullptr || szTailleMessage < TAILLE_ENTETE
                 ? KOB_ERR_REPONSE_LECTEUR
                 : usLECCalculerNbOccurences(ucNumFonction, static_cast<int64_t>(szTailleMessage - TAILLE_ENTETE),
                                             &occurrences);
  if (s == KOB_OK) s = usMEMCalculeEtAlloueZoneSortie(ucNumFonction, occurrences, ptZDataOut);
  if (s != KOB_OK) {
    taille_sortie = 0;
    return s;
  }
  const RecherchesTailles& t = recherches_tailles();
  const ZData zone = *ptZDataOut;
  PositionZData fin{}, groupe{}, champ{};
  uint64_t position = POSITION_PREMIER_CHAMP;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  s = t.lect_super_groupe(PREMIER_SUPER_GROUPE, ucNumFonction, &nb_groupes, &occ_max, &info);
  for (Statut suivant = s; suivant == KOB_OK && s == KOB_OK;
       suivant = t.lect_super_groupe(SUPER_GROUPE_SUIVANT, ucNumFonction, &nb_groupes, &occ_max, &info)) {
    for (uint16_t occurrence = 0; s == KOB_OK && position < szTailleMessage && occurrence < occ_max; ++occurrence) {
      for (uint8_t g = 1; s == KOB_OK && g <= nb_groupes; ++g) {
        uint16_t id = 0;
        uint8_t traitement = 0, nb_champs = 0;
        s = t.lect_groupe(g, &id, &traitement, &nb_champs);
        if (s == KOB_OK) s = usMANAddGroupeDataOut(id, &fin, &groupe, &champ, zone);
        for (uint8_t c = 1; s == KOB_OK && c <= nb_champs; ++c) {
          uint16_t lg = 0;
          uint8_t type = 0, octets = 0;
          s = t.lect_type_lg(g, c, &lg, &type);
          if (s == KOB_OK && !octets_du_champ(lg, type, &octets)) s = KOB_ERR_REPONSE_LECTEUR;
          if (s != KOB_OK) break;
          const bool type_carte = id == GROUPE_TYPE_CARTE && c == nb_champs;
          const uint64_t debut = type_carte ? 0 : position;
          if (debut + octets > szTailleMessage) {
            tracer(MODULE_LECTEUR, NIVEAU_ERREUR, "Champ %u du groupe %u hors du message (%lu + %u > %lu)", c, id,
                   static_cast<unsigned long>(debut), octets, static_cast<unsigned long>(szTailleMessage));
            s = KOB_ERR_REPONSE_LECTEUR;
            break;
          }
          auto* segment = const_cast<uint8_t*>(pucMessage + debut);
          uint8_t longueur = octets;
          vMANReduireTailleSegment(&segment, &longueur, type);
          s = usMANAddSegmentDansDataOut(segment, longueur, type == TYPE_DATE12 ? lg : 0, type, 0, &champ, zone,
                                         groupe, &fin);
          if (!type_carte) position += octets;
        }
      }
    }
  }
  // The bytes written: an output that fills its one block to the last byte ends at offset 0 of the
  // block after it, and its size is then the whole block.
  taille_sortie = s != KOB_OK ? 0 : fin.usIndiceMatrice == 0 ? fin.szPosDansMatrice : zone.TTailleZone[0];
  return s;
}

}  // namespace kob
