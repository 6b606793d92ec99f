// The reader-message, reader-configuration, component and script-choice lookups
// (recherches_lecteur.h). Each walks the module-global arrays of tables_reference.h through the
// searches of parcours.h; a child index taken from a record is bounded by the child table.
#include "recherches_lecteur.h"

#include <cstring>

#include "cadre_kob.h"
#include "parcours.h"
#include "statuts_kob.h"
#include "tables_reference.h"

// Every cursor starts at 0, so a rank lookup made before any super-group enumeration works on
// record 0 of that table, if it has one.
CurseursLecteur g_stCurseursLecteur;
// This array is owned here: usGTAddLAD replaces it with a larger one and usGTSupprTabConfigPdt
// releases it. A pointer to an entry is therefore good only until the next call to either.
ConfigPdt* g_stConfigPdt = nullptr;
uint16_t g_usNbConfigPdt = 0;

namespace {

namespace rch = kob::recherche;
using kob::KOB_NON_TROUVE;
using kob::KOB_OK;

constexpr uint16_t INVALIDE = 0xFFFF;
// usGTAddLAD answers this when the 16-bit count is full or the larger table cannot be allocated; a
// failure of the temporary copy gives KOB_ERR_MEMOIRE instead.
constexpr uint16_t AGRANDISSEMENT_IMPOSSIBLE = 0x8FFF;
constexpr uint8_t MODE_PREMIER = 1;
constexpr uint8_t MODE_SUIVANT = 2;
// This value acts as a wildcard in the table's rows, not in the request: asking for part 0x99
// matches just the rows that carry 0x99 themselves.
constexpr uint8_t TOUTES_PARTIES = 0x99;
constexpr uint8_t CANAL_LECTEUR = 1;
constexpr uint8_t TRAITEMENT_NATIF = 2;
// The two selectors name the table in which a field index is resolved: g_stChampCfg for 3,
// g_stLectChampLg for 1.
constexpr uint8_t SELECTEUR_CHAMP_CFG = 3;
constexpr uint8_t SELECTEUR_CHAMP_LG = 1;
// The size counts the terminating zero, which leaves 8 characters for the name.
constexpr std::size_t TAILLE_NOM_RESSOURCE = sizeof(ConfigPdt::szNomRessource);

bool mode_valide(uint8_t mode) { return mode == MODE_PREMIER || mode == MODE_SUIVANT; }

// The record of the certification search, from the start rank on, or the count.
uint16_t chercher_certif(const CERTIFMsg* t, uint16_t n, uint16_t debut, uint8_t partie,
                         uint8_t fonction, uint8_t type) {
  return rch::premier(
      t, n,
      [&](const CERTIFMsg& r) {
        // Table order decides, not precision: for part 2, a 0x99 row placed before the row of part
        // 2 is the one taken.
        return r.ucNumFonction == fonction && r.ucTypeCertif == type &&
               (r.cPartie == partie || r.cPartie == TOUTES_PARTIES);
      },
      debut);
}

// Finds a resource by name for the PAD, LAD and channel lookups. The comparison includes the
// terminator, so "AB" does not match "ABC". When a name was added twice, the earlier entry
// answers.
const ConfigPdt* ressource(const char* nom) {
  const uint16_t i = rch::premier(g_stConfigPdt, g_usNbConfigPdt, [&](const ConfigPdt& c) {
    return std::strncmp(c.szNomRessource, nom, TAILLE_NOM_RESSOURCE) == 0;
  });
  // The result points into the table itself, so callers copy what they need from it at once and do
  // not keep it.
  return i < g_usNbConfigPdt ? &g_stConfigPdt[i] : nullptr;
}

}  // namespace

uint16_t usGTGetTailleMsg(uint8_t ucNumFonction, uint16_t* pusTailleMsg) {
  KOB_GARDE();
  if (pusTailleMsg == nullptr) return INVALIDE;
  const uint16_t n = g_usNbPosteTabLectMsgOut;
  // If a function had several rows, the first in table order would give the size.
  const uint16_t i = rch::premier(g_stLectMsgOut, n, [&](const LectMsgOut& r) {
    return r.ucNumFonction == ucNumFonction;
  });
  if (i >= n) return KOB_NON_TROUVE;
  *pusTailleMsg = g_stLectMsgOut[i].usTailleMsg;
  return KOB_OK;
}

uint16_t usGTGetEnteteMessage(uint8_t ucNumFonction, uint8_t* pucAppli, uint8_t* pucFctUnit,
                              uint8_t* pucNatMsg, uint8_t* pucCodeFct, uint8_t* pucEnteteOctet5) {
  KOB_GARDE();
  // Outputs are checked together before the search, so a call fills the five of them or none.
  if (!pucAppli || !pucFctUnit || !pucNatMsg || !pucCodeFct || !pucEnteteOctet5) return INVALIDE;
  const uint16_t n = g_usNbPosteTabEnteteLect;
  const uint16_t i = rch::premier(g_stEnteteLect, n, [&](const EnteteLect& r) {
    return r.ucNumFonction == ucNumFonction;
  });
  if (i >= n) return KOB_NON_TROUVE;
  const EnteteLect& r = g_stEnteteLect[i];
  *pucAppli = r.ucAppli;
  *pucFctUnit = r.ucFctUnit;
  *pucNatMsg = r.ucNatMsg;
  *pucCodeFct = r.ucCodeFct;
  *pucEnteteOctet5 = r.ucEnteteOctet5;
  return KOB_OK;
}

// Steps through the fields to insert in a function's message. The shared cursor does not remember
// which function it was started for, so the caller must pass the same number from the first call
// to the last.
uint16_t usGTGetChampInsereMessage(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupe,
                                   uint8_t* pucNumChamp, uint8_t* pucModeInsertion,
                                   uint8_t* pucLgDansMsg, uint8_t* pucFormat) {
  KOB_GARDE();
  if (!pusIdGroupe || !pucNumChamp || !pucModeInsertion || !pucLgDansMsg || !pucFormat ||
      !mode_valide(ucMode))
    return INVALIDE;
  // The cursor is taken by reference: the enumeration moves the shared value itself, and that is
  // how the next call knows where to resume.
  uint16_t& courant = g_stCurseursLecteur.usChampInMsg;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stChampInMsg, g_usNbPosteTabChampInMsg, courant,
                     [&](const ChampInMsg& r) { return r.ucNumFonction == ucNumFonction; }))
    return KOB_NON_TROUVE;
  const ChampInMsg& r = g_stChampInMsg[courant];
  *pusIdGroupe = r.usIdGroupe;
  *pucNumChamp = r.ucNumChamp;
  *pucModeInsertion = r.ucModeInsertion;
  *pucLgDansMsg = r.ucLgDansMsg;
  *pucFormat = r.ucFormat;
  return KOB_OK;
}

// Selects a super-group as well as describing it: the cursor it moves is the base of the group,
// field and sub-field lookups. Groups of one super-group must be read before asking for the next,
// or the same ranks will designate other records.
uint16_t usGTGetLectSuperGroupe(uint8_t ucMode, uint8_t ucNumFonction, uint8_t* pucNbGroupes,
                                uint8_t* pucNbOccMax, uint8_t* pucInfoSuperGroupe) {
  KOB_GARDE();
  if (!pucNbGroupes || !pucNbOccMax || !pucInfoSuperGroupe || !mode_valide(ucMode))
    return INVALIDE;
  uint16_t& courant = g_stCurseursLecteur.usSuperGrpOutLect;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect,
                     courant,
                     [&](const SuperGrpOutLect& r) { return r.ucNumFonction == ucNumFonction; }))
    return KOB_NON_TROUVE;
  const SuperGrpOutLect& r = g_stSuperGrpOutLect[courant];
  *pucNbGroupes = r.ucNbGroupes;
  *pucNbOccMax = r.ucNbOccMax;
  *pucInfoSuperGroupe = r.ucInfoSuperGroupe;
  return KOB_OK;
}

// Turns a group rank into a table index, relative to the super-group last selected by
// usGTGetLectSuperGroupe. There is no guard here because the public lookups run theirs first, and
// each failure is 0xFFFF, never "not found".
uint16_t usGetIndiceGroupeCourant(uint8_t ucRangGroupe, uint16_t* pusIndice) {
  if (pusIndice == nullptr) return INVALIDE;
  const uint16_t sg = g_stCurseursLecteur.usSuperGrpOutLect;
  // The cursor outlives the call that set it, so it is checked against the table again before use.
  if (g_stSuperGrpOutLect == nullptr || sg >= g_usNbPosteTabSuperGrpOutLect) return INVALIDE;
  const SuperGrpOutLect& s = g_stSuperGrpOutLect[sg];
  // If a super-group's first group is at index 4 and it has 3 groups, ranks 1 to 3 give indexes 4
  // to 6; a rank outside them, or an index past the group table, comes back negative.
  const int32_t i =
      rch::enfant(s.ucIndPremierGroupe, s.ucNbGroupes, ucRangGroupe, g_usNbPosteTabGrpOutLect);
  if (i < 0 || g_stGrpOutLect == nullptr) return INVALIDE;
  *pusIndice = static_cast<uint16_t>(i);
  return KOB_OK;
}

// Goes one level below usGetIndiceGroupeCourant. The group record holds a single first-field index
// and count, applied to whichever of the two field tables the selector names.
uint16_t usGetIndiceChampCourant(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint8_t ucSelecteur,
                                 uint16_t* pusIndice) {
  if (pusIndice == nullptr) return INVALIDE;
  // The bound stays 0 when the selector is known but its table is absent, so the child search
  // below refuses each rank instead of reading through a null pointer.
  uint16_t nombre = 0;
  if (ucSelecteur == SELECTEUR_CHAMP_CFG && g_stChampCfg != nullptr)
    nombre = g_usNbPosteTabChampCfg;
  else if (ucSelecteur == SELECTEUR_CHAMP_LG && g_stLectChampLg != nullptr)
    nombre = g_usNbPosteTabLectChampLg;
  else if (ucSelecteur != SELECTEUR_CHAMP_CFG && ucSelecteur != SELECTEUR_CHAMP_LG)
    return INVALIDE;
  uint16_t g = 0;
  // Success here also guarantees that g_stGrpOutLect is not null, which the next line relies on.
  if (usGetIndiceGroupeCourant(ucRangGroupe, &g) != KOB_OK) return INVALIDE;
  const GrpOutLect& groupe = g_stGrpOutLect[g];
  const int32_t i = rch::enfant(groupe.ucIndPremierChamp, groupe.ucNbChamps, ucRangChamp, nombre);
  if (i < 0) return INVALIDE;
  *pusIndice = static_cast<uint16_t>(i);
  return KOB_OK;
}

// Completes the chain super-group, group, field, sub-field. The selector is fixed because the
// sub-field index and count are read from g_stChampCfg records.
uint16_t usGetIndiceSousChampCfgCourant(uint8_t ucRangGroupe, uint8_t ucRangChamp,
                                        uint8_t ucRangSousChamp, uint16_t* pusIndice) {
  if (pusIndice == nullptr) return INVALIDE;
  uint16_t c = 0;
  if (usGetIndiceChampCourant(ucRangGroupe, ucRangChamp, SELECTEUR_CHAMP_CFG, &c) != KOB_OK)
    return INVALIDE;
  const ChampCfg& champ = g_stChampCfg[c];
  // An absent sub-field table counts as empty, which makes the search below fail for any rank.
  const uint16_t nombre = g_stSsChampCfg != nullptr ? g_usNbPosteTabSsChampCfg : 0;
  const int32_t i =
      rch::enfant(champ.ucIndPremierSousChamp, champ.ucNbSousChamps, ucRangSousChamp, nombre);
  if (i < 0) return INVALIDE;
  *pusIndice = static_cast<uint16_t>(i);
  return KOB_OK;
}

// Reads a group of the current super-group without moving any cursor, so ranks may be asked in any
// order and repeated. The field count returned is the highest field rank to pass to the field
// lookups.
uint16_t usGTGetLectGroupe(uint8_t ucRangGroupe, uint16_t* pusIdGroupe,
                           uint8_t* pucModeTraitement, uint8_t* pucNbChamps) {
  KOB_GARDE();
  if (!pusIdGroupe || !pucModeTraitement || !pucNbChamps) return INVALIDE;
  uint16_t i = 0;
  if (usGetIndiceGroupeCourant(ucRangGroupe, &i) != KOB_OK) return INVALIDE;
  const GrpOutLect& r = g_stGrpOutLect[i];
  *pusIdGroupe = r.usIdGroupe;
  *pucModeTraitement = r.ucModeTraitement;
  *pucNbChamps = r.ucNbChamps;
  return KOB_OK;
}

// Describes a field from the configuration table. Its sub-field count bounds the last rank of
// usGTGetSousChampCfg, and 0 means there is none to ask for.
uint16_t usGTGetChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                         uint8_t* pucTypeChamp, uint8_t* pucNbSousChamps,
                         uint8_t* pucNbOccMaxChamp, uint16_t* pusInfoChamp) {
  KOB_GARDE();
  if (!pusLgChamp || !pucTypeChamp || !pucNbSousChamps || !pucNbOccMaxChamp || !pusInfoChamp)
    return INVALIDE;
  uint16_t i = 0;
  if (usGetIndiceChampCourant(ucRangGroupe, ucRangChamp, SELECTEUR_CHAMP_CFG, &i) != KOB_OK)
    return INVALIDE;
  const ChampCfg& r = g_stChampCfg[i];
  *pusLgChamp = r.usLgChamp;
  *pucTypeChamp = r.ucTypeChamp;
  *pucNbSousChamps = r.ucNbSousChamps;
  *pucNbOccMaxChamp = r.ucNbOccMaxChamp;
  *pusInfoChamp = r.usInfoChamp;
  return KOB_OK;
}

uint16_t usGTGetSousChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint8_t ucRangSousChamp,
                             uint16_t* pusLgSousChamp, uint8_t* pucTypeSousChamp) {
  KOB_GARDE();
  if (!pusLgSousChamp || !pucTypeSousChamp) return INVALIDE;
  uint16_t i = 0;
  // The index was bounded and the table found present by this call, so the two reads after it need
  // no further check.
  if (usGetIndiceSousChampCfgCourant(ucRangGroupe, ucRangChamp, ucRangSousChamp, &i) != KOB_OK)
    return INVALIDE;
  *pusLgSousChamp = g_stSsChampCfg[i].usLgSousChamp;
  *pucTypeSousChamp = g_stSsChampCfg[i].ucTypeSousChamp;
  return KOB_OK;
}

// Uses the same group and field ranks as usGTGetChampCfg but reads g_stLectChampLg, which gives
// just a length and a type.
uint16_t usGTGetLectTypeLg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                           uint8_t* pucTypeChamp) {
  KOB_GARDE();
  if (!pusLgChamp || !pucTypeChamp) return INVALIDE;
  uint16_t i = 0;
  if (usGetIndiceChampCourant(ucRangGroupe, ucRangChamp, SELECTEUR_CHAMP_LG, &i) != KOB_OK)
    return INVALIDE;
  *pusLgChamp = g_stLectChampLg[i].usLgChamp;
  *pucTypeChamp = g_stLectChampLg[i].ucTypeChamp;
  return KOB_OK;
}

// Enumerates the rows of one key with a cursor of its own, so it can run in the middle of a
// super-group walk without disturbing it.
uint16_t usGTGetConstChampDechargement(uint8_t ucMode, uint8_t ucCle, uint8_t* pucModeAjout,
                                       uint16_t* pusIdGroupeSource, uint8_t* pucNumChampSource,
                                       uint8_t* pucInfo, uint8_t* pucDebut, uint8_t* pucLongueur,
                                       const char** ppcValeur) {
  KOB_GARDE();
  if (!pucModeAjout || !pusIdGroupeSource || !pucNumChampSource || !pucInfo || !pucDebut ||
      !pucLongueur || !ppcValeur || !mode_valide(ucMode))
    return INVALIDE;
  uint16_t& courant = g_stCurseursLecteur.usConstChampDechargement;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stConstChampDechargement,
                     g_usNbPosteTabConstChampDechg, courant,
                     [&](const ConstChamp& r) { return r.ucCle == ucCle; }))
    return KOB_NON_TROUVE;
  // After a successful step the cursor is the index of the matching row.
  const ConstChamp& r = g_stConstChampDechargement[courant];
  *pucModeAjout = r.ucModeAjout;
  *pusIdGroupeSource = r.usIdGroupeSource;
  *pucNumChampSource = r.ucNumChampSource;
  *pucInfo = r.ucInfo;
  *pucDebut = r.ucDebut;
  *pucLongueur = r.ucLongueur;
  *ppcValeur = r.pcValeur;
  return KOB_OK;
}

// Finds an input certification message and makes it current for usGTGETCERTIFInMsgZones. Since a
// search without match also answers 0, a caller should preset the outputs, for example the zone
// count to 0, to tell the two cases apart.
uint16_t usGTGETCERTIFInMsg(uint16_t usRangDebut, uint8_t cPartie, uint8_t ucNumFonction,
                            uint8_t ucTypeCertif, uint16_t* pusNbZones,
                            uint16_t* pusIndPremiereZone) {
  KOB_GARDE();
  const uint16_t n = g_stCERTIFInMsg != nullptr ? g_usNbCERTIFInMsg : 0;
  // An absent table has n = 0, so any start rank is refused. This return comes before the cursor
  // is touched, and the message selected earlier stays current.
  if (!pusNbZones || !pusIndPremiereZone || usRangDebut == 0 || usRangDebut > n) return INVALIDE;
  // Every record examined becomes current: after a failed search the cursor is the count.
  const uint16_t i = chercher_certif(g_stCERTIFInMsg, n, static_cast<uint16_t>(usRangDebut - 1),
                                     cPartie, ucNumFonction, ucTypeCertif);
  // Storing the count after a failed search is deliberate in effect: the zone lookup then answers
  // 0xFFFF instead of reading the zones of an older message.
  g_stCurseursLecteur.usCERTIFMsgIn = i;
  if (i < n) {
    *pusNbZones = g_stCERTIFInMsg[i].usNbZones;
    *pusIndPremiereZone = g_stCERTIFInMsg[i].usIndPremiereZone;
  }
  return KOB_OK;
}

// Reads a zone of the message selected by the last usGTGETCERTIFInMsg, which must have found one.
uint16_t usGTGETCERTIFInMsgZones(uint16_t usRangZone, uint8_t* pcTypeZone, char* pacTypeB2,
                                 uint16_t* pusPosition, uint16_t* pusLongueur,
                                 uint16_t* pusValeur, uint16_t* pusInfoZone) {
  KOB_GARDE();
  if (!pcTypeZone || !pacTypeB2 || !pusPosition || !pusLongueur || !pusValeur || !pusInfoZone)
    return INVALIDE;
  const uint16_t m = g_stCurseursLecteur.usCERTIFMsgIn;
  if (g_stCERTIFInMsg == nullptr || m >= g_usNbCERTIFInMsg) return INVALIDE;
  const CERTIFMsg& msg = g_stCERTIFInMsg[m];
  // With a first zone at index 10 and 4 zones, rank 2 gives index 11 and rank 5 is refused.
  const int32_t i = rch::enfant(msg.usIndPremiereZone, msg.usNbZones, usRangZone,
                                g_stCERTIFInMsgZones != nullptr ? g_usNbCERTIFInMsgZones : 0);
  if (i < 0) return INVALIDE;
  g_stCurseursLecteur.usCERTIFMsgInZones = static_cast<uint16_t>(i);
  const CERTIFMsgInZones& z = g_stCERTIFInMsgZones[i];
  *pcTypeZone = z.cTypeZone;
  // The bytes are copied raw with no terminator added, so the caller must provide the full array
  // size and not treat the result as a C string by itself.
  std::memcpy(pacTypeB2, z.acTypeB2, sizeof z.acTypeB2);
  *pusPosition = z.usPosition;
  *pusLongueur = z.usLongueur;
  *pusValeur = z.usValeur;
  *pusInfoZone = z.usInfoZone;
  return KOB_OK;
}

// Same search as for input messages, but it leaves no current record: the caller keeps the first
// zone index and the zone count to address the zones.
uint16_t usGTGETCERTIFOutMsg(uint16_t usRangDebut, uint8_t cPartie, uint8_t ucNumFonction,
                             uint8_t ucTypeCertif, uint16_t* pusNbZones,
                             uint16_t* pusIndPremiereZone) {
  KOB_GARDE();
  const uint16_t n = g_stCERTIFOutMsg != nullptr ? g_usNbCERTIFOutMsg : 0;
  if (!pusNbZones || !pusIndPremiereZone || usRangDebut == 0 || usRangDebut > n) return INVALIDE;
  // The start rank counts from 1 and the search from 0: rank 3 begins at index 2.
  const uint16_t i = chercher_certif(g_stCERTIFOutMsg, n, static_cast<uint16_t>(usRangDebut - 1),
                                     cPartie, ucNumFonction, ucTypeCertif);
  if (i < n) {
    *pusNbZones = g_stCERTIFOutMsg[i].usNbZones;
    *pusIndPremiereZone = g_stCERTIFOutMsg[i].usIndPremiereZone;
  }
  return KOB_OK;
}

uint16_t usGTGETCERTIFOutMsgZones(uint16_t usIndexZone, uint8_t* pcTypeZone, char* pacTypeB2,
                                  uint16_t* pusPosSource, uint16_t* pusLongueur,
                                  uint8_t* pcAjout, uint16_t* pusPosDestination) {
  KOB_GARDE();
  if (!pcTypeZone || !pacTypeB2 || !pusPosSource || !pusLongueur || !pcAjout ||
      !pusPosDestination)
    return INVALIDE;
  // The index is bounded by the whole zone table, not by one message, so staying within the zone
  // count of usGTGETCERTIFOutMsg is up to the caller.
  if (g_stCERTIFOutMsgZones == nullptr || usIndexZone >= g_usNbCERTIFOutMsgZones) return INVALIDE;
  g_stCurseursLecteur.usCERTIFMsgOutZones = usIndexZone;
  const CERTIFMsgOutZones& z = g_stCERTIFOutMsgZones[usIndexZone];
  *pcTypeZone = z.cTypeZone;
  std::memcpy(pacTypeB2, z.acTypeB2, sizeof z.acTypeB2);
  *pusPosSource = z.usPosSource;
  *pusLongueur = z.usLongueur;
  *pcAjout = z.cAjout;
  *pusPosDestination = z.usPosDestination;
  return KOB_OK;
}

// Converts a code through the first row whose reader code matches. As 0 is returned with or
// without a match, the caller must preset the destination to notice that nothing was written.
uint16_t usGTGetCodCouvPdT(const char* pcCodCouvLect, char* pcCodCouvPdT) {
  KOB_GARDE();
  if (pcCodCouvLect == nullptr || pcCodCouvPdT == nullptr) return INVALIDE;
  // The codes are compared on their first 4 bytes; a text of the table shorter than that is
  // taken with zeros after its end, never with the bytes that follow it in memory.
  constexpr std::size_t N = 4;
  // Gives each table text a fixed four-byte form: "AB" becomes 'A', 'B', 0, 0, and a null text
  // becomes four zeros.
  const auto quatre = [](const char* texte, char (&octets)[N]) {
    std::memset(octets, 0, N);
    if (texte != nullptr) std::memcpy(octets, texte, strnlen(texte, N));
  };
  char lect[N];
  // Four bytes are read whatever the text holds, so the caller's buffer must be at least that
  // long.
  std::memcpy(lect, pcCodCouvLect, N);
  // The integer form serves the traces alone, and its value depends on the machine's byte order;
  // matching is done on the bytes.
  uint32_t cle = 0;
  std::memcpy(&cle, lect, N);
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG,
              "ACCES TABLE CONVERSION CodCouvLect = %u  >> IN", cle);
  for (uint16_t i = 0; g_stLectCodeCouverture != nullptr && i < g_usNbPosteTabLectCodeCouverture;
       ++i) {
    char ligne[N];
    quatre(g_stLectCodeCouverture[i].pcCodCouvLect, ligne);
    if (std::memcmp(ligne, lect, N) != 0) continue;
    char pdt[N];
    quatre(g_stLectCodeCouverture[i].pcCodCouvPdT, pdt);
    // Exactly four bytes are written, without a terminator after them.
    std::memcpy(pcCodCouvPdT, pdt, N);
    uint32_t valeur = 0;
    std::memcpy(&valeur, pdt, N);
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG,
                "bCodCouvTrouve = VRAI //// CodCouvLect = %u  CodCouvPdT= %u", cle, valeur);
    break;
  }
  return KOB_OK;
}

uint16_t usGTGetModeSecur(uint8_t cModeSecur, uint8_t* pucValeurMode) {
  KOB_GARDE();
  if (pucValeurMode == nullptr) return INVALIDE;
  const uint16_t n = g_usNbModeSecur;
  const uint16_t i = rch::premier(g_stModeSecurisation, n, [&](const ModeSecurisation& r) {
    return r.cModeSecur == cModeSecur;
  });
  // Unlike the coverage conversion, an unknown mode is reported as not found.
  if (i >= n) return KOB_NON_TROUVE;
  *pucValeurMode = g_stModeSecurisation[i].ucValeurMode;
  return KOB_OK;
}

// Appends one resource at the end of the table without looking for the name first. Existing
// entries keep their index, so a usGTGetNomRessPAD enumeration in progress keeps its place.
uint16_t usGTAddLAD(const char* pcNomRessource, uint8_t ucLAD, uint8_t ucPAD, uint8_t ucTypeCanal,
                    uint8_t ucIndexCanal) {
  KOB_GARDE();
  if (pcNomRessource == nullptr) return kob::KOB_ERR_ARGUMENT;
  const uint16_t n = g_usNbConfigPdt;
  // One more entry would wrap the 16-bit count from 65535 to 0.
  if (n == UINT16_MAX) return AGRANDISSEMENT_IMPOSSIBLE;
  // The old entries go to a temporary copy, then into the table one entry larger; a table that
  // cannot grow keeps its entries.
  ConfigPdt* copie = nullptr;
  if (n > 0) {
    // The size is computed in 64 bits so that the product cannot overflow before it reaches the
    // allocator.
    copie = static_cast<ConfigPdt*>(kob::allouer(uint64_t{n} * sizeof(ConfigPdt)));
    if (copie == nullptr) return kob::KOB_ERR_MEMOIRE;
    std::memcpy(copie, g_stConfigPdt, n * sizeof(ConfigPdt));
  }
  auto* table = static_cast<ConfigPdt*>(kob::allouer((uint64_t{n} + 1) * sizeof(ConfigPdt)));
  // The global table has not been touched yet, so releasing the temporary copy is enough to undo
  // the call.
  if (table == nullptr) {
    kob::liberer(copie);
    return AGRANDISSEMENT_IMPOSSIBLE;
  }
  if (n > 0) std::memcpy(table, copie, n * sizeof(ConfigPdt));
  kob::liberer(copie);
  // The old table is released once its entries are in the new one; from here nothing can fail.
  kob::liberer(g_stConfigPdt);
  ConfigPdt& c = table[n];
  // Clearing the entry first guarantees the final zero of the name, because the copy below writes
  // at most 8 of the 9 bytes. A name such as "ABCDEFGHIJ" is kept as "ABCDEFGH".
  std::memset(&c, 0, sizeof c);
  std::strncpy(c.szNomRessource, pcNomRessource, TAILLE_NOM_RESSOURCE - 1);
  c.ucLAD = ucLAD;
  c.ucPAD = ucPAD;
  c.ucTypeCanal = ucTypeCanal;
  c.ucIndexCanal = ucIndexCanal;
  // Pointer and count change together at the end, so the count never exceeds the entries present.
  g_stConfigPdt = table;
  g_usNbConfigPdt = static_cast<uint16_t>(n + 1);
  return KOB_OK;
}

// Returns the table to its initial empty state, and may be called when it is already empty.
uint16_t usGTSupprTabConfigPdt() {
  KOB_GARDE();
  if (g_usNbConfigPdt > 0) kob::liberer(g_stConfigPdt);
  g_stConfigPdt = nullptr;
  g_usNbConfigPdt = 0;
  // Without this reset, the cursor could designate an entry of the released table once a new one
  // is built.
  g_stCurseursLecteur.usConfigPdt = 0;
  return KOB_OK;
}

// Walks the entries of channel type 1, starting with mode 1 and going on with mode 2. An empty
// table is answered as invalid, whereas a table without any such entry is answered as not found.
uint16_t usGTGetNomRessPAD(uint8_t ucMode, char* pcNomRessource) {
  KOB_GARDE();
  const uint16_t n = g_stConfigPdt != nullptr ? g_usNbConfigPdt : 0;
  if (n == 0 || pcNomRessource == nullptr || !mode_valide(ucMode)) return INVALIDE;
  uint16_t& courant = g_stCurseursLecteur.usConfigPdt;
  uint16_t i = 0;
  if (ucMode == MODE_PREMIER) {
    i = rch::premier(g_stConfigPdt, n,
                     [](const ConfigPdt& c) { return c.ucTypeCanal == CANAL_LECTEUR; });
  } else {
    // The table may have been rebuilt smaller since the cursor was set.
    if (courant >= n) return INVALIDE;
    // A reader position already given (same PAD, channel type and index) is passed over.
    const ConfigPdt vu = g_stConfigPdt[courant];
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG,
                "ucPAD = %u; ucTypeCanal = %u; ucIndexCanal = %u", vu.ucPAD, vu.ucTypeCanal,
                vu.ucIndexCanal);
    i = rch::premier(
        g_stConfigPdt, n,
        [&](const ConfigPdt& c) {
          const bool meme = c.ucPAD == vu.ucPAD && c.ucTypeCanal == vu.ucTypeCanal &&
                            c.ucIndexCanal == vu.ucIndexCanal;
          return !meme && c.ucTypeCanal == CANAL_LECTEUR;
        },
        static_cast<uint16_t>(courant + 1));
  }
  if (i >= n) return KOB_NON_TROUVE;
  // The cursor moves on success only, so after the end of the walk another "next" call again
  // answers not found while the table is unchanged.
  courant = i;
  // The whole field is copied with its terminating zero, hence the minimum buffer size of 9 bytes.
  std::memcpy(pcNomRessource, g_stConfigPdt[i].szNomRessource, TAILLE_NOM_RESSOURCE);
  return KOB_OK;
}

uint16_t usGTGetPAD(const char* pcNomRessource, uint8_t* pucPAD) {
  KOB_GARDE();
  if (pcNomRessource == nullptr || pucPAD == nullptr) return INVALIDE;
  const ConfigPdt* c = ressource(pcNomRessource);
  // A name that was never added is told apart from a bad argument, which gives 0xFFFF.
  if (c == nullptr) return KOB_NON_TROUVE;
  *pucPAD = c->ucPAD;
  return KOB_OK;
}

uint16_t usGTGetLAD(const char* pcNomRessource, uint8_t* pucLAD) {
  KOB_GARDE();
  if (pcNomRessource == nullptr || pucLAD == nullptr) return INVALIDE;
  const ConfigPdt* c = ressource(pcNomRessource);
  if (c == nullptr) return KOB_NON_TROUVE;
  *pucLAD = c->ucLAD;
  return KOB_OK;
}

// Both values come from the same entry, the first bearing the name, so they are consistent with
// each other.
uint16_t usGTGetTypeIndexCanal(const char* pcNomRessource, uint8_t* pucTypeCanal,
                               uint8_t* pucIndexCanal) {
  KOB_GARDE();
  if (pcNomRessource == nullptr || pucTypeCanal == nullptr || pucIndexCanal == nullptr)
    return INVALIDE;
  const ConfigPdt* c = ressource(pcNomRessource);
  if (c == nullptr) return KOB_NON_TROUVE;
  *pucTypeCanal = c->ucTypeCanal;
  *pucIndexCanal = c->ucIndexCanal;
  return KOB_OK;
}

// A number without a name gives status 0 and a null pointer, so the caller must test the pointer
// and not the status. The text stays valid until usSetNomComposant replaces the name of that same
// number.
uint16_t usGetNomComposant(uint16_t usIdComposant, const char** ppcNomComposant) {
  KOB_GARDE();
  if (ppcNomComposant == nullptr) return INVALIDE;
  const uint16_t n = g_usNbPosteTab520;
  const uint16_t i = rch::premier(g_stNomComposant, n, [&](const NomComposant& r) {
    return r.usIdComposant == usIdComposant;
  });
  *ppcNomComposant = i < n ? g_stNomComposant[i].pcNomComposant : nullptr;
  return KOB_OK;
}

// Sets or replaces a component's name with a private copy, so the caller's text can be released
// afterwards. When memory runs out, the table is left as it was.
uint16_t usSetNomComposant(uint16_t usIdComposant, const char* pcNomComposant) {
  KOB_GARDE();
  if (pcNomComposant == nullptr) return kob::KOB_ERR_ARGUMENT;
  const std::size_t longueur = std::strlen(pcNomComposant) + 1;
  auto* copie = static_cast<char*>(kob::allouer(longueur));
  if (copie == nullptr) return kob::KOB_ERR_MEMOIRE;
  // The copy is made before any release, which lets a caller pass the very text the table already
  // holds for that number.
  std::memcpy(copie, pcNomComposant, longueur);
  const uint16_t n = g_stNomComposant != nullptr ? g_usNbPosteTab520 : 0;
  const uint16_t i = rch::premier(g_stNomComposant, n, [&](const NomComposant& r) {
    return r.usIdComposant == usIdComposant;
  });
  if (i < n) {
    // The old text is released here, so pointers given earlier by usGetNomComposant for this
    // number become stale. The names in the table must therefore come from the matching allocator.
    kob::liberer(g_stNomComposant[i].pcNomComposant);
    g_stNomComposant[i].pcNomComposant = copie;
    return KOB_OK;
  }
  // A full 16-bit count is treated as a failed allocation and takes the same exit.
  auto* table = n == UINT16_MAX ? nullptr
                                : static_cast<NomComposant*>(
                                      kob::allouer((uint64_t{n} + 1) * sizeof(NomComposant)));
  if (table == nullptr) {
    // The new text belongs to no table entry yet and would be lost if it were not released.
    kob::liberer(copie);
    return kob::KOB_ERR_MEMOIRE;
  }
  if (n > 0) std::memcpy(table, g_stNomComposant, n * sizeof(NomComposant));
  table[n] = NomComposant{usIdComposant, copie};
  // Just the old array goes; its texts now belong to the new array, so names handed out for other
  // numbers remain valid.
  kob::liberer(g_stNomComposant);
  g_stNomComposant = table;
  g_usNbPosteTab520 = static_cast<uint16_t>(n + 1);
  return KOB_OK;
}

// Tells the caller whether a function runs its native step or a script. The kind is set to native
// before the search, so a function without a row needs nothing more.
uint16_t usScriptAExecuter(uint16_t usNumFonction, const char** ppcNomScript,
                           uint8_t* pucTypeTraitement) {
  KOB_GARDE();
  if (ppcNomScript == nullptr || pucTypeTraitement == nullptr) return INVALIDE;
  *pucTypeTraitement = TRAITEMENT_NATIF;
  const uint16_t n = g_usNbPosteTabstScriptAExecuter;
  const uint16_t i = rch::premier(g_stScriptAExecuter, n, [&](const ScriptAExecuter& r) {
    return r.usNumFonction == usNumFonction;
  });
  // The script name is left unwritten in this case, so the caller must look at the kind before
  // using it.
  if (i >= n) return KOB_OK;
  const ScriptAExecuter& r = g_stScriptAExecuter[i];
  // A row must name a script whatever its kind. On this error the kind output already holds 2, so
  // the status must be tested before the kind is trusted.
  if (r.pcNomScript == nullptr || r.pcNomScript[0] == '\0') {
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_ERREUR,
                " Nom de fonction javascript non declare pour la fonction : %d", usNumFonction);
    return INVALIDE;
  }
  *ppcNomScript = r.pcNomScript;
  *pucTypeTraitement = r.ucTypeTraitement;
  return KOB_OK;
}
