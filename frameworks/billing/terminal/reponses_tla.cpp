// The portable terminal's answers read into values (terminal_kob.h): the identification answer
// into an output zone by the configuration tables, and the date answer. An answer is the bytes
// the terminal sent, no more: every field is checked to end inside it before a byte of it is
// taken, and an answer that does not hold what the tables or the layout say is refused with
// 0xF0FF, never read past.
#include <cstring>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "terminal_kob.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;

// The writer of the output zone: its three positions, and the answer being read.
struct Conversion {
  const uint8_t* msg;
  uint64_t taille;
  uint64_t position;
  ZData zone;
  PositionZData fin{}, groupe{}, champ{};

  // Takes `lg` bytes at the position as one field of the current group, trimmed by its type.
  Statut prendre(uint16_t lg, uint8_t type) {
    if (position > taille || lg > taille - position) {
      tracer(MODULE, NIVEAU_ERREUR, "Reponse du lecteur trop courte (%u octets) pour un champ de %u a %u",
             static_cast<unsigned>(taille), lg, static_cast<unsigned>(position));
      return KOB_ERR_REPONSE_LECTEUR;
    }
    // The segment keeps its length on 8 bits, as the zone writer takes it.
    uint8_t* segment = const_cast<uint8_t*>(msg + position);
    uint8_t longueur = static_cast<uint8_t>(lg);
    vMANReduireTailleSegment(&segment, &longueur, type);
    position += lg;
    return usMANAddSegmentDansDataOut(segment, longueur, 0, type, 0, &champ, zone, groupe, &fin);
  }
};

Statut convertir_groupe(Conversion& c, uint8_t rang) {
  uint16_t id = 0;
  uint8_t mode = 0, nb_champs = 0;
  if (const Statut r = usGTGetLectGroupe(rang, &id, &mode, &nb_champs); r != KOB_OK) return r;
  if (const Statut r = usMANAddGroupeDataOut(id, &c.fin, &c.groupe, &c.champ, c.zone); r != KOB_OK) return r;
  for (uint8_t f = 1; f <= nb_champs && f != 0; ++f) {
    uint16_t lg = 0, info = 0;
    uint8_t type = 0, nb_sous = 0, occ_max = 0;
    if (const Statut r = usGTGetChampCfg(rang, f, &lg, &type, &nb_sous, &occ_max, &info); r != KOB_OK) return r;
    tracer(MODULE, NIVEAU_DEBUG, "IdGroupe = %u; IndiceChamp = %u; LgChp = %u; TypeChp = %u NbSsChp = %u; NbMaxOccChp = %u",
           id, f, lg, type, nb_sous, occ_max);
    if (nb_sous == 0) {
      if (const Statut r = c.prendre(lg, type); r != KOB_OK) return r;
      continue;
    }
    for (uint8_t n = 0; c.position < c.taille && n < occ_max; ++n)
      for (uint8_t s = 1; s <= nb_sous && s != 0; ++s) {
        uint16_t lg_sous = 0;
        uint8_t type_sous = 0;
        if (const Statut r = usGTGetSousChampCfg(rang, f, s, &lg_sous, &type_sous); r != KOB_OK) return r;
        tracer(MODULE, NIVEAU_DEBUG, "LgSousChp = %u; TypeSousChp = %u", lg_sous, type_sous);
        if (const Statut r = c.prendre(lg_sous, type_sous); r != KOB_OK) return r;
      }
  }
  return KOB_OK;
}

}  // namespace

Statut usLECConverMsgLecteurIdTlaDataOut(uint8_t ucNumFonction, const uint8_t* pucMsg, uint64_t ulTailleMsg,
                                         uint64_t ulDebut, ZData tZDataOut, uint64_t* pszPosEcriture) {
  if (pucMsg == nullptr || pszPosEcriture == nullptr) return KOB_ERR_ZONE;
  Conversion c{pucMsg, ulTailleMsg, ulDebut, tZDataOut};
  Statut r = KOB_OK;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  for (uint8_t mode = 1; r == KOB_OK && usGTGetLectSuperGroupe(mode, ucNumFonction, &nb_groupes, &occ_max, &info) == KOB_OK;
       mode = 2) {
    // The group getters address the current super-group: it stays current for all its
    // occurrences, and the next one is asked only when they are done.
    for (uint8_t occ = 0; r == KOB_OK && c.position < c.taille && occ < occ_max; ++occ)
      for (uint8_t g = 1; r == KOB_OK && g <= nb_groupes && g != 0; ++g) r = convertir_groupe(c, g);
  }
  *pszPosEcriture = c.fin.szPosDansMatrice;
  return r;
}

Statut usLECLireReponseDate(const uint8_t* pucMsg, uint64_t ulTailleMsg, char* pcDate) {
  if (pucMsg == nullptr || pcDate == nullptr) return KOB_ERR_ZONE;
  if (ulTailleMsg >= 2 && pucMsg[1] != 0) return static_cast<Statut>(KOB_ERR_LECTEUR + pucMsg[1]);
  if (ulTailleMsg != TAILLE_REPONSE_DATE) {
    tracer(MODULE, NIVEAU_ERREUR, "Taille du message lecteur incorrect (%u)", static_cast<unsigned>(ulTailleMsg));
    return KOB_ERR_REPONSE_LECTEUR;
  }
  char date[TAILLE_DATE_LECTEUR + 1] = {};
  std::memcpy(date, pucMsg + POSITION_DATE_REPONSE, TAILLE_DATE_LECTEUR);
  if (usMANIsDate12(date) != KOB_OK) return KOB_ERR_REPONSE_LECTEUR;
  std::memcpy(pcDate, date, sizeof date);
  tracer(MODULE, NIVEAU_DEBUG, "Date = %c%c/%c%c/%c%c%c%c  Heure = %c%c:%c%c", date[6], date[7], date[4], date[5],
         date[0], date[1], date[2], date[3], date[8], date[9], date[10], date[11]);
  return KOB_OK;
}

}  // namespace kob
