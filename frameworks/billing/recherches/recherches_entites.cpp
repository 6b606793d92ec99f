// The entity and translation-table lookups (recherches_entites.h).
#include "recherches_entites.h"

#include <cstring>

#include "cadre_kob.h"
#include "parcours.h"
#include "services_attendus.h"
#include "statuts_kob.h"
#include "tables_reference.h"

namespace {

namespace rch = kob::recherche;
using kob::KOB_NON_TROUVE;
using kob::KOB_OK;

// Answers questions about entities, groups and translation records from tables held in globals,
// keeping no position between calls. Some lookups search by identifier and stop at the first
// match; others take an index and only check its bounds. The two kinds chain: bGTGetIndiceGrp
// gives the index that usGTGetTRDGrpNbChp takes, and bGTGetIndTrdGrp the one for usGTGetTrdGrp.
// Most functions trace their entry and exit and leave the outputs untouched when nothing is found.
constexpr uint16_t INVALIDE = 0xFFFF;
// A record with this level can never be found by level, even when the caller asks for 127.
constexpr uint8_t NIVEAU_IGNORE = 127;
constexpr uint8_t NUMERO_CHAMP_MAX = 128;
// Records of this group type are the ones vTRDCumulTailleGrpSys adds up.
constexpr uint8_t GROUPE_SYSTEME = 1;
constexpr int MODULE_TRADUCTION = 10;

void entree(int module, const char* nom) {
  kob::tracer(module, kob::NIVEAU_INFO, "%s >> IN", nom);
}
// Hands the status back unchanged, so that an exit can trace and return in one statement; a plain
// return after entree would leave an IN without its OUT.
uint16_t sortie(int module, const char* nom, uint16_t statut) {
  kob::tracer(module, kob::NIVEAU_INFO, "%s << OUT", nom);
  return statut;
}

// An absent entity gives an index not below g_usNbCompoEntite, which callers must test before use.
// The index also serves for g_usDYNChampEntite, which runs parallel to g_stCompoEntite.
uint16_t compo(uint16_t usIdEntite) {
  return rch::premier(g_stCompoEntite, g_usNbCompoEntite,
                      [&](const CompoEntite& r) { return r.usIdEntite == usIdEntite; });
}

}  // namespace

uint16_t usGTGetParamTblNivEntite(uint8_t ucNiveau, uint16_t* pusIdEnteteEntite,
                                  uint8_t* pucLgEnteteEntite, uint16_t* pusIdFinEntite,
                                  uint8_t* pucLgFinEntite) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetParamTblNivEntite";
  // Tested before the entry trace, so a call with a null output leaves neither IN nor OUT.
  // INVALIDE keeps this case apart from KOB_NON_TROUVE.
  if (!pusIdEnteteEntite || !pucLgEnteteEntite || !pusIdFinEntite || !pucLgFinEntite)
    return INVALIDE;
  entree(kob::MODULE_TABLES, NOM);
  // Several entities may share a level; the first in table order answers for it.
  const uint16_t i = rch::premier(g_stEntites, g_usNbEntites, [&](const Entites& r) {
    return r.ucNiveauEntite != NIVEAU_IGNORE && r.ucNiveauEntite == ucNiveau;
  });
  if (i >= g_usNbEntites) return sortie(kob::MODULE_TABLES, NOM, KOB_NON_TROUVE);
  const Entites& r = g_stEntites[i];
  *pusIdEnteteEntite = r.usIdEntite;
  *pucLgEnteteEntite = r.ucLgEntite;
  *pusIdFinEntite = r.usIdEntiteFin;
  *pucLgFinEntite = r.ucLgEntiteFin;
  return sortie(kob::MODULE_TABLES, NOM, KOB_OK);
}

// Accepts either the opening or the closing number of an entity. Both give the same level, but the
// length is that of the number asked.
uint16_t usGTGetParamTblEntite(uint16_t usIdEntite, uint8_t* pucNiveauEntite,
                               uint8_t* pucLgEntite) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetParamTblEntite";
  if (!pucNiveauEntite || !pucLgEntite) return INVALIDE;
  entree(kob::MODULE_TABLES, NOM);
  // One pass tests both numbers of each record, so an earlier record matching by its closing
  // number wins over a later one matching by its opening number.
  const uint16_t i = rch::premier(g_stEntites, g_usNbEntites, [&](const Entites& r) {
    return r.usIdEntite == usIdEntite || r.usIdEntiteFin == usIdEntite;
  });
  if (i >= g_usNbEntites) return sortie(kob::MODULE_TABLES, NOM, KOB_NON_TROUVE);
  const Entites& r = g_stEntites[i];
  *pucNiveauEntite = r.ucNiveauEntite;
  // Within a record the opening number is tested first.
  *pucLgEntite = r.usIdEntite == usIdEntite ? r.ucLgEntite : r.ucLgEntiteFin;
  return sortie(kob::MODULE_TABLES, NOM, KOB_OK);
}

// With only a bool to return, false means either an unknown entity or a library whose status is
// not KOB_OK; the second case leaves no trace.
bool bGTGetIfEntiteValide(uint16_t usIdEntite) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK) return false;
  entree(kob::MODULE_TABLES, "bGTGetIfEntiteValide");
  const bool valide =
      rch::premier(g_stEntites, g_usNbEntites, [&](const Entites& r) {
        return r.usIdEntite == usIdEntite || r.usIdEntiteFin == usIdEntite;
      }) < g_usNbEntites;
  // Traces the answer in place of the usual OUT line.
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "%s", valide ? "VRAI" : "FAUX");
  return valide;
}

uint16_t usGTGetNbChampEntite(uint16_t usIdEntite, uint8_t* pucNbChampsEntite) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetNbChampEntite";
  if (pucNbChampsEntite == nullptr) return INVALIDE;
  entree(kob::MODULE_TABLES, NOM);
  const uint16_t i = compo(usIdEntite);
  if (i >= g_usNbCompoEntite) return sortie(kob::MODULE_TABLES, NOM, KOB_NON_TROUVE);
  *pucNbChampsEntite = g_stCompoEntite[i].ucNbChampEntite;
  return sortie(kob::MODULE_TABLES, NOM, KOB_OK);
}

// Goes from the entity to its first field index, then adds the field number, which counts from 1:
// a first index of 10 and field 3 read record 12 of the field table.
uint16_t usGTGetFormatEntite(uint16_t usIdEntite, uint8_t ucNumChamp, uint8_t* pucPosChamp,
                             uint8_t* pucLgChamp, uint8_t* pucIndChampUtile) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetFormatEntite";
  if (!pucPosChamp || !pucLgChamp || !pucIndChampUtile) return INVALIDE;
  entree(kob::MODULE_TABLES, NOM);
  const uint16_t i = compo(usIdEntite);
  // Field 0 has to be refused here: with a first index of 10 it would give 9, a valid index in
  // front of the entity's own fields.
  if (i >= g_usNbCompoEntite || g_usDYNChampEntite == nullptr || ucNumChamp == 0 ||
      ucNumChamp > NUMERO_CHAMP_MAX)
    return sortie(kob::MODULE_TABLES, NOM, KOB_NON_TROUVE);
  // The field number is not bounded by the entity's field count (callers ask for 1 to that
  // count); the index is bounded by table 401.
  const uint32_t index = uint32_t{g_usDYNChampEntite[i]} + ucNumChamp - 1;
  if (g_stChampEntite == nullptr || index >= g_usNbChampEntite)
    return sortie(kob::MODULE_TABLES, NOM, KOB_NON_TROUVE);
  const ChampEntite& c = g_stChampEntite[index];
  *pucPosChamp = c.ucAvance;
  *pucLgChamp = c.ucLgChamp;
  *pucIndChampUtile = c.ucIndSortie;
  return sortie(kob::MODULE_TABLES, NOM, KOB_OK);
}

// Neither checks the library status nor traces, unlike the usGTGet functions; on false the output
// keeps its value.
bool bGTGetIndiceGrp(uint16_t usIdGroupe, uint16_t* pusIndice) {
  if (pusIndice == nullptr) return false;
  const uint16_t i = rch::premier(g_stComGrp, g_usNbComGrp,
                                  [&](const ComGrp& r) { return r.usIdGroupe == usIdGroupe; });
  if (i >= g_usNbComGrp) return false;
  *pusIndice = i;
  return true;
}

// All three values must match, since one group may have several translation records. The index is
// into g_stTrdGrp and must not be mixed with the one from bGTGetIndiceGrp, which is into
// g_stComGrp.
bool bGTGetIndTrdGrp(uint16_t usIdGroupe, uint8_t ucSelecteurTrd, uint8_t ucTypeGroupeTrd,
                     uint16_t* pusIndice) {
  if (pusIndice == nullptr) return false;
  const uint16_t i = rch::premier(g_stTrdGrp, g_usNbTrdGrp, [&](const TrdGrp& r) {
    return r.usIdGroupe == usIdGroupe && r.ucSelecteurTrd == ucSelecteurTrd &&
           r.ucTypeGroupeTrd == ucTypeGroupeTrd;
  });
  if (i >= g_usNbTrdGrp) return false;
  *pusIndice = i;
  return true;
}

// Takes an index from 0, not a rank: with five conditions, 0 to 4 are valid and 5 answers
// KOB_NON_TROUVE.
uint16_t usTrdGetInfoCond(uint16_t usIndice, uint8_t* pucPosChp, uint8_t* pucLgChp,
                          uint8_t* pucNbVal, uint8_t* pucPremOctet, uint8_t* pbTypeCond) {
  KOB_GARDE();
  constexpr const char* NOM = "usTrdGetInfoCond";
  if (!pucPosChp || !pucLgChp || !pucNbVal || !pucPremOctet || !pbTypeCond) return INVALIDE;
  entree(MODULE_TRADUCTION, NOM);
  if (g_stTrdCond == nullptr || usIndice >= g_usNbTrdCond)
    return sortie(MODULE_TRADUCTION, NOM, KOB_NON_TROUVE);
  const TrdCond& c = g_stTrdCond[usIndice];
  *pucPosChp = c.ucPosChp;
  *pucLgChp = c.ucLgChp;
  *pucNbVal = c.ucNbVal;
  *pucPremOctet = c.ucPremOctet;
  *pbTypeCond = c.bTypeCond;
  // The values are traced through the output pointers, so these lines have to stay after the
  // assignments.
  kob::tracer(MODULE_TRADUCTION, kob::NIVEAU_DEBUG, "*pucPosChp = %d ", *pucPosChp);
  kob::tracer(MODULE_TRADUCTION, kob::NIVEAU_DEBUG, "*pucLgChp = %d ", *pucLgChp);
  kob::tracer(MODULE_TRADUCTION, kob::NIVEAU_DEBUG, "*pucNbVal = %d ", *pucNbVal);
  kob::tracer(MODULE_TRADUCTION, kob::NIVEAU_DEBUG, "*pucPremOctet = %d ", *pucPremOctet);
  kob::tracer(MODULE_TRADUCTION, kob::NIVEAU_DEBUG, "*pbTypeCond = %d ", *pbTypeCond);
  return sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}

uint16_t usGTGetTRDGrpNbChp(uint16_t usIndice, uint8_t* pucNbChamps,
                            uint16_t* pusIndPremierChamp) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetTRDGrpNbChp";
  if (!pucNbChamps || !pusIndPremierChamp) return INVALIDE;
  entree(MODULE_TRADUCTION, NOM);
  // The index is checked again because it comes from the caller; a null table is refused whatever
  // its count says.
  if (g_stComGrp == nullptr || usIndice >= g_usNbComGrp)
    return sortie(MODULE_TRADUCTION, NOM, KOB_NON_TROUVE);
  *pucNbChamps = g_stComGrp[usIndice].ucNbChamps;
  *pusIndPremierChamp = g_stComGrp[usIndice].usIndPremierChamp;
  return sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}

uint16_t usGTGetTRDChpType(uint16_t usIndice, uint8_t* pucTypeChamp) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetTRDChpType";
  if (pucTypeChamp == nullptr) return INVALIDE;
  entree(MODULE_TRADUCTION, NOM);
  // The index is into the whole field table, not relative to a group, so nothing here checks that
  // the field belongs to the group the caller has in mind.
  if (g_stComChpGrp == nullptr || usIndice >= g_usNbComChpGrp)
    return sortie(MODULE_TRADUCTION, NOM, KOB_NON_TROUVE);
  *pucTypeChamp = g_stComChpGrp[usIndice].ucTypeChamp;
  return sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}

uint16_t usGTGetTrdGrp(uint16_t usIndice, uint8_t* pucNbAffectations,
                       uint16_t* pusIndPremiereAffectation) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetTrdGrp";
  if (!pucNbAffectations || !pusIndPremiereAffectation) return INVALIDE;
  entree(MODULE_TRADUCTION, NOM);
  if (g_stTrdGrp == nullptr || usIndice >= g_usNbTrdGrp)
    return sortie(MODULE_TRADUCTION, NOM, KOB_NON_TROUVE);
  *pucNbAffectations = g_stTrdGrp[usIndice].ucNbAffectations;
  *pusIndPremiereAffectation = g_stTrdGrp[usIndice].usIndPremiereAffectation;
  return sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}

// The outputs are not in numeric order: 2, 3, 1, 5, 4, 6. Five of them share one pointer type, so
// the compiler would not notice two being swapped.
uint16_t usGTGetTrdAffectation(uint16_t usIndice, uint8_t* pucAff2, uint16_t* pusAff3,
                               uint8_t* pucAff1, uint8_t* pucAff5, uint8_t* pucAff4,
                               uint8_t* pucAff6) {
  KOB_GARDE();
  constexpr const char* NOM = "usGTGetTrdAffectation";
  if (!pucAff2 || !pusAff3 || !pucAff1 || !pucAff5 || !pucAff4 || !pucAff6) return INVALIDE;
  entree(MODULE_TRADUCTION, NOM);
  if (g_stTrdAff == nullptr || usIndice >= g_usNbTrdAff)
    return sortie(MODULE_TRADUCTION, NOM, KOB_NON_TROUVE);
  const TrdAff& a = g_stTrdAff[usIndice];
  *pucAff2 = a.ucAff2;
  // Keeps the two bytes in their memory order. The length comes from the table field, which must
  // therefore not outgrow the 16-bit output.
  std::memcpy(pusAff3, a.acAff3, sizeof a.acAff3);
  *pucAff1 = a.ucAff1;
  *pucAff5 = a.ucAff5;
  *pucAff4 = a.ucAff4;
  *pucAff6 = a.ucAff6;
  return sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}

// Adds to the caller's total without resetting it, so the caller must initialise it. A total of 10
// with system groups of 20 and 5 becomes 35.
void vTRDCumulTailleGrpSys(uint16_t* pusTotal) {
  // With no status to return, a library that is not ready or a null total simply ends the call,
  // the total unchanged.
  if (KOB_getStatuslibrairieExtern() != KOB_OK || pusTotal == nullptr) return;
  // The traces carry this name and not the function's own; search the logs for it.
  constexpr const char* NOM = "vTRDCalculerTailleGrpSys";
  entree(MODULE_TRADUCTION, NOM);
  for (uint16_t i = 0; g_stTrdGrp != nullptr && i < g_usNbTrdGrp; ++i) {
    // Each record of the system type counts, so a group identifier present in two such records is
    // added twice.
    if (g_stTrdGrp[i].ucTypeGroupeTrd != GROUPE_SYSTEME) continue;
    uint16_t taille = 0;
    // A group whose size cannot be computed is skipped and the sum goes on, so the caller is not
    // told that the total is partial.
    if (kob::usTRDCalculTailleMaxGrp(g_stTrdGrp[i].usIdGroupe, &taille) == KOB_OK)
      *pusTotal = static_cast<uint16_t>(*pusTotal + taille);
  }
  // Called for its trace alone; the status it returns is dropped.
  sortie(MODULE_TRADUCTION, NOM, KOB_OK);
}
