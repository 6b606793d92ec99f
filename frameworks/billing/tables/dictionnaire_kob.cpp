// The dictionary lookups (dictionnaire_kob.h). Every index taken from a record (first field,
// first value) is checked against the count of the table it points into before it is used: a
// dictionary whose counts do not add up answers "not found", never a read past an array.
#include "dictionnaire_kob.h"

#include "cadre_kob.h"
#include "statuts_kob.h"
#include "tables_reference.h"

// One set of cursors serves the whole process, so two interleaved walks would move each other's
// position. They start at 0: before any group lookup, the current group is record 0.
uint16_t g_usIndComGrp = 0;
uint16_t g_usIndComChpGrp = 0;
uint16_t g_usIndComLgValElem = 0;
uint16_t g_usIndComValElem = 0;

namespace {
constexpr uint16_t ARGUMENT_INVALIDE = 0xFFFF;
}

// Scans table 100 in order and stops at the first match. Only the group cursor moves; the field
// and value cursors keep their old place until usGTGetInfoChpGrp and usGTGetLgValElt are called in
// turn.
uint16_t usGTGetGrpDefFonc(uint16_t usIdGroupe, uint8_t ucNumFonction, uint8_t* pucNbOccMax,
                           uint8_t* pucNbChamps) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pucNbOccMax == nullptr || pucNbChamps == nullptr) return ARGUMENT_INVALIDE;
  // The null test sits in the loop condition, so an empty table takes the same path as an unknown
  // group, trace included.
  for (uint16_t i = 0; g_stComGrp != nullptr && i < g_usNbComGrp; ++i) {
    const ComGrp& g = g_stComGrp[i];
    if (g.usIdGroupe == usIdGroupe && g.ucNumFonction == ucNumFonction) {
      g_usIndComGrp = i;
      *pucNbOccMax = g.ucNbOccMax;
      *pucNbChamps = g.ucNbChamps;
      return kob::KOB_OK;
    }
  }
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG,
              "Id du groupe numero %u n'est pas autorise pour la fonction %u", usIdGroupe,
              ucNumFonction);
  return kob::KOB_NON_TROUVE;
}

uint16_t usGTGetInfoChpGrp(uint16_t usNumChamp, uint8_t* pucTypeChamp, uint8_t* pucLgMin,
                           uint8_t* pucLgMax, uint8_t* pucPresence, uint8_t* pucNbDefB2,
                           uint8_t* pucNbValeurs) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pucTypeChamp == nullptr || pucLgMin == nullptr || pucLgMax == nullptr ||
      pucPresence == nullptr || pucNbDefB2 == nullptr || pucNbValeurs == nullptr)
    return ARGUMENT_INVALIDE;
  // The cursor may date from tables since released or replaced, so it is checked again on each
  // call.
  if (g_stComGrp == nullptr || g_usIndComGrp >= g_usNbComGrp) return kob::KOB_NON_TROUVE;
  const ComGrp& groupe = g_stComGrp[g_usIndComGrp];
  const auto rang = static_cast<uint16_t>(usNumChamp - 1);  // field 0 counts as 65535
  // ucNbChamps is at most 255, so this one comparison refuses both field 0 and fields past the
  // last. With 3 fields, 1 to 3 give ranks 0 to 2 and 4 gives 3, which is refused.
  if (rang >= groupe.ucNbChamps) return kob::KOB_NON_TROUVE;
  // Added on 32 bits: 65500 + 100 gives 65600, which the next check can refuse, where 16 bits
  // would wrap to 64, a record of another group.
  const uint32_t index = uint32_t{groupe.usIndPremierChamp} + rang;
  if (g_stComChpGrp == nullptr || index >= g_usNbComChpGrp) return kob::KOB_NON_TROUVE;
  // Moved only after the last check, so a refused field leaves the current one in place.
  g_usIndComChpGrp = static_cast<uint16_t>(index);
  const ComChpGrp& c = g_stComChpGrp[index];
  *pucTypeChamp = c.ucTypeChamp;
  *pucLgMin = c.ucLgMin;
  *pucLgMax = c.ucLgMax;
  *pucPresence = c.ucPresence;
  *pucNbDefB2 = c.ucNbDefB2;
  *pucNbValeurs = c.ucNbValeurs;
  return kob::KOB_OK;
}

uint16_t usGTGetLgValElt(uint16_t usNumValeur, uint8_t* pucLgValeur) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pucLgValeur == nullptr) return ARGUMENT_INVALIDE;
  if (g_stComChpGrp == nullptr || g_usIndComChpGrp >= g_usNbComChpGrp) return kob::KOB_NON_TROUVE;
  const ComChpGrp& champ = g_stComChpGrp[g_usIndComChpGrp];
  const auto rang = static_cast<uint16_t>(usNumValeur - 1);
  // A field with ucNbValeurs 0 accepts any value, so every rank ends here as not found.
  if (rang >= champ.ucNbValeurs) return kob::KOB_NON_TROUVE;
  const uint32_t index = uint32_t{champ.usIndPremiereValeur} + rang;
  if (g_stComLgValElem == nullptr || index >= g_usNbComLgValElem) return kob::KOB_NON_TROUVE;
  g_usIndComLgValElem = static_cast<uint16_t>(index);
  *pucLgValeur = g_stComLgValElem[index].ucLgValeur;
  g_usIndComValElem = g_stComLgValElem[index].usIndPremierCar;
  return kob::KOB_OK;
}
