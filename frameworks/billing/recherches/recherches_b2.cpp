// The B2 and group-control lookups (recherches_b2.h), over the module-global arrays of
// tables_reference.h through the searches of parcours.h.
#include "recherches_b2.h"

#include <cstring>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "parcours.h"
#include "statuts_kob.h"
#include "tables_reference.h"

// Positions shared by the lookups below: a parent lookup leaves its record here and the child
// lookup starts from it, so the order of calls matters. All start at 0, which means that a child
// lookup made before its parent works on the parent table's record 0. There is one set for the
// whole module, so two enumerations over the same cursor disturb each other.
CurseursB2 g_stCurseursB2;

namespace {

namespace rch = kob::recherche;
using kob::KOB_NON_TROUVE;
using kob::KOB_OK;

// Answer to a null output pointer, given before any cursor moves, so that a wrong call does not
// skip a record. usGTGetResteTypeB2 also gives it for an unknown type.
constexpr uint16_t INVALIDE = 0xFFFF;
// The one mode value that is tested: any other, not just MODE_SUIVANT, continues from the cursor.
constexpr uint8_t MODE_PREMIER = 1;
constexpr uint8_t MODE_SUIVANT = 2;
// Wildcard of a table's selector. usGTGetTypesB2ACreer also takes it as the caller's criterion.
constexpr uint8_t TOUS = 0x99;
constexpr std::size_t TAILLE_TYPE_DESTINATAIRE = 8;

// The wildcard works from the table's side: a record holding 0x99 accepts 5, but an argument of
// 0x99 does not match a record holding 5.
bool accepte(uint8_t selecteur_table, uint8_t argument) {
  return selecteur_table == argument || selecteur_table == TOUS;
}

// The current record of a parent table, or null when the cursor is past it.
template <class R>
const R* courant(const R* tableau, uint16_t nombre, uint16_t index) {
  // An enumeration that ran off the end leaves its cursor equal to the count; that gives null
  // here, and the child lookups answer KOB_NON_TROUVE.
  return tableau != nullptr && index < nombre ? &tableau[index] : nullptr;
}

// The child of that rank of the parent, or -1.
template <class R>
int32_t enfant_de(const R* tableau_enfants, uint16_t nombre, uint32_t premier, uint32_t compte,
                  uint32_t rang) {
  // A null child array is passed on as a table of 0 records, so that each rank gives -1 instead of
  // an index into nothing.
  return rch::enfant(premier, compte, rang, tableau_enfants != nullptr ? nombre : 0);
}

// Finds the field of that rank in the current group, set by usGTGetIdGroupeEntree or
// usGTGetGrpDef, and makes it the current field that usGTGetTypeB2Def starts from. With
// usIndPremierChamp 10 and ucNbChamps 3, rank 2 gives record 11 and rank 4 is not found.
uint16_t champ_groupe(uint8_t ucRang, const ComChpGrp** champ) {
  const ComGrp* g = courant(g_stComGrp, g_usNbComGrp, g_stCurseursB2.usGroupe);
  if (g == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_stComChpGrp, g_usNbComChpGrp, g->usIndPremierChamp, g->ucNbChamps, ucRang);
  // A wrong rank leaves the cursor on the field found before.
  if (i < 0) return KOB_NON_TROUVE;
  g_stCurseursB2.usChampGroupe = static_cast<uint16_t>(i);
  *champ = &g_stComChpGrp[i];
  return KOB_OK;
}

// Walks a whole control table without a key, for the two tables that share this record type. The
// caller passes the cursor by reference, so each table keeps its own place. With 3 records the
// calls give 0, 1, 2, then KOB_NON_TROUVE; the cursor stops at 3 and later calls repeat that
// answer until the first mode is used again.
uint16_t controle_crf(uint8_t ucMode, const ControleCRF* t, uint16_t n, uint16_t& curseur,
                      uint16_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint16_t* e, uint8_t* f,
                      uint8_t* g) {
  if (!a || !b || !c || !d || !e || !f || !g) return INVALIDE;
  if (ucMode == MODE_PREMIER)
    curseur = 0;
  else if (curseur < n)
    ++curseur;
  if (t == nullptr || curseur >= n) return KOB_NON_TROUVE;
  const ControleCRF& r = t[curseur];
  *a = r.IdGroupeCRF;
  *b = r.NumChampCRF;
  *c = r.PositionCRF;
  *d = r.LgPortionCRF;
  *e = r.IdGroupeIn;
  *f = r.NumChampIn;
  *g = r.TypeChamp;
  return KOB_OK;
}

}  // namespace

// Gives the groups of a function one per call. Its records must be contiguous in the table: the
// enumeration ends at the first record with another number, even if a later one would match. That
// record then stays current, so the fields of a group have to be read before the next group is
// requested.
uint16_t usGTGetIdGroupeEntree(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupe,
                               uint8_t* pucNbOccMax) {
  KOB_GARDE();
  if (pusIdGroupe == nullptr || pucNbOccMax == nullptr) return INVALIDE;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stComGrp, g_usNbComGrp, g_stCurseursB2.usGroupe,
                     [&](const ComGrp& r) { return r.ucNumFonction == ucNumFonction; }))
    return KOB_NON_TROUVE;
  *pusIdGroupe = g_stComGrp[g_stCurseursB2.usGroupe].usIdGroupe;
  *pucNbOccMax = g_stComGrp[g_stCurseursB2.usGroupe].ucNbOccMax;
  return KOB_OK;
}

// Direct access by group id, taking the first record that has it. It sets the same cursor as
// usGTGetIdGroupeEntree, so a call in the middle of that enumeration moves it.
uint16_t usGTGetGrpDef(uint16_t usIdGroupe, uint8_t* pucNumFonction, uint8_t* pucNbOccMax,
                       uint8_t* pucNbChamps) {
  KOB_GARDE();
  if (!pucNumFonction || !pucNbOccMax || !pucNbChamps) return INVALIDE;
  const uint16_t i = rch::premier(g_stComGrp, g_usNbComGrp,
                                  [&](const ComGrp& r) { return r.usIdGroupe == usIdGroupe; });
  // Covers a null array as well, since the search then returns the count.
  if (i >= g_usNbComGrp) return KOB_NON_TROUVE;
  g_stCurseursB2.usGroupe = i;
  *pucNumFonction = g_stComGrp[i].ucNumFonction;
  *pucNbOccMax = g_stComGrp[i].ucNbOccMax;
  *pucNbChamps = g_stComGrp[i].ucNbChamps;
  return KOB_OK;
}

// More than a read: the field becomes current through champ_groupe, which prepares
// usGTGetTypeB2Def.
uint16_t usGTGetTypeChpGrp(uint8_t ucRang, uint8_t* pucTypeChamp) {
  KOB_GARDE();
  if (pucTypeChamp == nullptr) return INVALIDE;
  const ComChpGrp* c = nullptr;
  if (const uint16_t s = champ_groupe(ucRang, &c); s != KOB_OK) return s;
  *pucTypeChamp = c->ucTypeChamp;
  return KOB_OK;
}

// The count returned is the highest rank that usGTGetTypeB2Def can accept for this field, which
// becomes current here too.
uint16_t usGTGetNbTypeB2Def(uint8_t ucRang, uint8_t* pucNbDefB2) {
  KOB_GARDE();
  if (pucNbDefB2 == nullptr) return INVALIDE;
  const ComChpGrp* c = nullptr;
  if (const uint16_t s = champ_groupe(ucRang, &c); s != KOB_OK) return s;
  *pucNbDefB2 = c->ucNbDefB2;
  return KOB_OK;
}

// Starts from the field left by usGTGetTypeChpGrp or usGTGetNbTypeB2Def; ucRang counts the
// definitions of that field from 1.
uint16_t usGTGetTypeB2Def(uint8_t ucRang, char* pacIdTypeB2, uint8_t* pucRelationActe,
                          uint8_t* pucTousTypeB2Identiques, char* pacIdTypeB2Bis,
                          uint8_t* pucNbMaxGrpInTypeB2, uint8_t* pucNbChpB2) {
  KOB_GARDE();
  if (!pacIdTypeB2 || !pucRelationActe || !pucTousTypeB2Identiques || !pacIdTypeB2Bis ||
      !pucNbMaxGrpInTypeB2 || !pucNbChpB2)
    return INVALIDE;
  const ComChpGrp* c = courant(g_stComChpGrp, g_usNbComChpGrp, g_stCurseursB2.usChampGroupe);
  if (c == nullptr) return KOB_NON_TROUVE;
  const int32_t i = enfant_de(g_stMefDefTypeB2, g_usNbMefDefTypeB2, c->usIndPremiereDefB2,
                              c->ucNbDefB2, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  // Makes this definition the parent for usGTGetChpB2Def.
  g_stCurseursB2.usDefTypeB2 = static_cast<uint16_t>(i);
  const MefDefTypeB2& r = g_stMefDefTypeB2[i];
  // Two bytes are copied and no terminator is added; the caller must not treat the result as a C
  // string as it stands.
  std::memcpy(pacIdTypeB2, r.IdTypeB2, 2);
  *pucRelationActe = r.ucRelationActe;
  *pucTousTypeB2Identiques = r.TousTypeB2Identiques;
  std::memcpy(pacIdTypeB2Bis, r.IdTypeB2Bis, 2);
  *pucNbMaxGrpInTypeB2 = r.NbMaxGrpInTypeB2;
  *pucNbChpB2 = r.NbChpB2;
  return KOB_OK;
}

// Reads one field of the current type definition and tells whether it applies to the two
// selectors. Both filters must accept: with filters 0x99 and 2, the selectors 5 and 2 correspond,
// 5 and 3 do not.
uint16_t usGTGetChpB2Def(uint8_t ucRang, uint8_t ucSelecteur1, uint8_t ucSelecteur2,
                         uint8_t* pucCorrespond, uint8_t* pucPosChpB2, uint8_t* pucLgChpB2,
                         uint8_t* pucTypeChpB2, uint8_t* pucDecalPos, uint8_t* pucValeurDefaut,
                         uint8_t* pucNbCorresp, uint8_t* pucNumCondition,
                         uint8_t* pucAttributChpB2) {
  KOB_GARDE();
  if (!pucCorrespond || !pucPosChpB2 || !pucLgChpB2 || !pucTypeChpB2 || !pucDecalPos ||
      !pucValeurDefaut || !pucNbCorresp || !pucNumCondition || !pucAttributChpB2)
    return INVALIDE;
  const MefDefTypeB2* t =
      courant(g_stMefDefTypeB2, g_usNbMefDefTypeB2, g_stCurseursB2.usDefTypeB2);
  if (t == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_stMefDefChpB2, g_usNbMefDefChpB2, t->usIndPremChpB2, t->NbChpB2, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  // Moved before the filters are tested, so usGTGetValChpB2Def refers to this field even when it
  // does not correspond.
  g_stCurseursB2.usDefChpB2 = static_cast<uint16_t>(i);
  const MefDefChpB2& r = g_stMefDefChpB2[i];
  *pucCorrespond = 0;
  // A filtered field is not an error: the answer is KOB_OK with *pucCorrespond at 0 and the other
  // outputs untouched. The caller has to test that flag before using them.
  if (!accepte(r.ucFiltreTypeFacture, ucSelecteur1) ||
      !accepte(r.ucFiltreFacturesAElaborer, ucSelecteur2))
    return KOB_OK;
  *pucCorrespond = 1;
  *pucPosChpB2 = r.ucPosChpB2;
  *pucLgChpB2 = r.ucLgChpB2;
  *pucTypeChpB2 = r.ucTypeChpB2;
  *pucDecalPos = r.ucDecalPos;
  *pucValeurDefaut = r.ucValeurDefaut;
  *pucNbCorresp = r.ucNbCorresp;
  *pucNumCondition = r.ucNumCondition;
  *pucAttributChpB2 = r.ucAttributChpB2;
  return KOB_OK;
}

// Gives one pair, input value and B2 value, of the field that usGTGetChpB2Def made current. The
// text is not copied: the pointer leads to the table's own data and depends on the tables staying
// loaded.
uint16_t usGTGetValChpB2Def(uint8_t ucRang, uint8_t* pucValeurEntree, const char** ppcValeurB2) {
  KOB_GARDE();
  if (pucValeurEntree == nullptr || ppcValeurB2 == nullptr) return INVALIDE;
  const MefDefChpB2* d = courant(g_stMefDefChpB2, g_usNbMefDefChpB2, g_stCurseursB2.usDefChpB2);
  if (d == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_stMefCRL2Val, g_usNbMefCRL2Val, d->usIndPremCorresp, d->ucNbCorresp, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  *pucValeurEntree = g_stMefCRL2Val[i].ucValeurEntree;
  *ppcValeurB2 = g_stMefCRL2Val[i].ValeurB2;
  return KOB_OK;
}

uint16_t usGTGetChpB2Cond(uint16_t usNumero, uint16_t* pusIdGroupeCond, uint8_t* pucNumChampCond,
                          uint8_t* pucPosCond, uint8_t* pucLgCond, const char** ppcValeurCond,
                          uint8_t* pucBlancSiEgal, const char** ppcValeurSinon) {
  KOB_GARDE();
  if (!pusIdGroupeCond || !pucNumChampCond || !pucPosCond || !pucLgCond || !ppcValeurCond ||
      !pucBlancSiEgal || !ppcValeurSinon)
    return INVALIDE;
  // The condition table has no parent, so it is treated as the children of one parent starting at
  // 0: number 1 is record 0, and number 0 is not found. No cursor is read or moved.
  const int32_t i = enfant_de(g_stMefDefChpB2Cond, g_usNbMefDefChpB2Cond, 0,
                              g_usNbMefDefChpB2Cond, usNumero);
  if (i < 0) return KOB_NON_TROUVE;
  const MefDefChpB2Cond& r = g_stMefDefChpB2Cond[i];
  *pusIdGroupeCond = r.usIdGroupeCond;
  *pucNumChampCond = r.ucNumChampCond;
  *pucPosCond = r.ucPosCond;
  *pucLgCond = r.ucLgCond;
  *ppcValeurCond = r.pcValeurCond;
  *pucBlancSiEgal = r.ucBlancSiEgal;
  *ppcValeurSinon = r.pcValeurSinon;
  return KOB_OK;
}

// Selects the record of a type for usGTGetResteChpB2, which then reads its fields by rank.
uint16_t usGTGetResteTypeB2(const char* pacIdTypeB2, uint8_t* pucBoolIncr, uint8_t* pucNbChpB2,
                            uint8_t* pucNbChpB2Secur) {
  KOB_GARDE();
  if (!pacIdTypeB2 || !pucBoolIncr || !pucNbChpB2 || !pucNbChpB2Secur) return INVALIDE;
  // Compares exactly two bytes, so the caller's type needs no terminator.
  const uint16_t i = rch::premier(g_stMefResteB2, g_usNbResteB2, [&](const MefResteB2& r) {
    return std::memcmp(r.IdTypeB2, pacIdTypeB2, 2) == 0;
  });
  // An unknown type gives INVALIDE here, where the other lookups give KOB_NON_TROUVE; a caller
  // cannot tell it from a null pointer by the status.
  if (i >= g_usNbResteB2) return INVALIDE;
  g_stCurseursB2.usResteTypeB2 = i;
  *pucBoolIncr = g_stMefResteB2[i].ucBoolIncr;
  *pucNbChpB2 = g_stMefResteB2[i].ucNbChpB2;
  *pucNbChpB2Secur = g_stMefResteB2[i].ucNbChpB2Secur;
  return KOB_OK;
}

// Same filtering as usGTGetChpB2Def, with KOB_OK and *pucCorrespond at 0 for a field that does not
// apply. Here the rank comes after the two selectors, and all three have the same type, so swapped
// arguments would compile.
uint16_t usGTGetResteChpB2(uint8_t ucSelecteur1, uint8_t ucSelecteur2, uint8_t ucRang,
                           uint8_t* pucCorrespond, uint8_t* pucPosChpB2, uint8_t* pucTypeChpB2,
                           uint8_t* pucLgChpB2, uint8_t* pucValeurDefaut) {
  KOB_GARDE();
  if (!pucCorrespond || !pucPosChpB2 || !pucTypeChpB2 || !pucLgChpB2 || !pucValeurDefaut)
    return INVALIDE;
  // Requires an earlier successful usGTGetResteTypeB2; a failed one leaves the previous type
  // current.
  const MefResteB2* t = courant(g_stMefResteB2, g_usNbResteB2, g_stCurseursB2.usResteTypeB2);
  if (t == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_stMefResteChpB2, g_usNbResteChpB2, t->usIndPremChpReste, t->ucNbChpB2, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  const MefResteChpB2& r = g_stMefResteChpB2[i];
  *pucCorrespond = 0;
  if (!accepte(r.ucFiltreTypeFacture, ucSelecteur1) ||
      !accepte(r.ucFiltreFacturesAElaborer, ucSelecteur2))
    return KOB_OK;
  *pucCorrespond = 1;
  *pucPosChpB2 = r.ucPosChpB2;
  *pucTypeChpB2 = r.ucTypeChpB2;
  *pucLgChpB2 = r.ucLgChpB2;
  *pucValeurDefaut = r.ucValeurDefaut;
  return KOB_OK;
}

// Searches the first ucNombre records for the code. A count of 0 or above the table's size is not
// found. A code missing from those records still gives KOB_OK and leaves the three outputs as they
// were, so the caller should give them a known value first.
uint16_t usGTGetResteChpB2Secur(uint8_t ucNombre, uint8_t ucCodeSecur, uint8_t* pucValeurSecur,
                                uint8_t* pucLgSecur, uint8_t* pucPosSecur) {
  KOB_GARDE();
  if (!pucValeurSecur || !pucLgSecur || !pucPosSecur) return INVALIDE;
  const uint16_t n = g_stChpB2MajSecur != nullptr ? g_usNbChpB2MajSecur : 0;
  if (ucNombre == 0 || ucNombre > n) return KOB_NON_TROUVE;
  // Bounded by ucNombre and not by the table: with ucNombre 2, a code held by the third record is
  // not seen.
  const uint16_t i = rch::premier(g_stChpB2MajSecur, ucNombre, [&](const ChpB2MajSecur& r) {
    return r.ucCodeSecur == ucCodeSecur;
  });
  if (i < ucNombre) {
    *pucValeurSecur = g_stChpB2MajSecur[i].ucValeurSecur;
    *pucLgSecur = g_stChpB2MajSecur[i].ucLgSecur;
    *pucPosSecur = g_stChpB2MajSecur[i].ucPosSecur;
  }
  return KOB_OK;
}

// Enumerates records that may be scattered: those whose filter refuses ucCle are skipped, whereas
// the contiguous enumerations stop at the first mismatch. The two type texts are returned as
// pointers into the table.
uint16_t usGTGetChpActeDet(uint8_t ucMode, uint8_t ucCle, const char** ppcIdTypeB2Ref,
                           uint8_t* pucPosRef, uint8_t* pucLgRef, const char** ppcIdTypeB2AMaj,
                           uint8_t* pucPosChpVerif, uint8_t* pucLgChpVerif, uint8_t* pucLgCycle,
                           uint8_t* pucCarVide, uint8_t* pucNbCycles, uint8_t* pucPosMaj,
                           uint8_t* pucChamp12) {
  KOB_GARDE();
  if (!ppcIdTypeB2Ref || !pucPosRef || !pucLgRef || !ppcIdTypeB2AMaj || !pucPosChpVerif ||
      !pucLgChpVerif || !pucLgCycle || !pucCarVide || !pucNbCycles || !pucPosMaj || !pucChamp12)
    return INVALIDE;
  const uint16_t n = g_usNbChpActeDet;
  // Computed on 32 bits, so that a cursor of 0xFFFF gives 65536, past the end, and does not wrap
  // to 0 and restart the search.
  const uint32_t debut = ucMode == MODE_PREMIER ? 0 : uint32_t{g_stCurseursB2.usChpActeDet} + 1;
  if (debut >= n) return KOB_NON_TROUVE;
  const uint16_t i = rch::premier(
      g_stMefChpActeDet, n,
      [&](const MefChpActeDet& r) { return accepte(r.ucFiltreTypeFacture, ucCle); },
      static_cast<uint16_t>(debut));
  // The cursor stays on the last record taken, so asking for the next one again repeats the same
  // answer.
  if (i >= n) return KOB_NON_TROUVE;
  g_stCurseursB2.usChpActeDet = i;
  const MefChpActeDet& r = g_stMefChpActeDet[i];
  *ppcIdTypeB2Ref = r.IdTypeB2Ref;
  *pucPosRef = r.ucPosRef;
  *pucLgRef = r.ucLgRef;
  *ppcIdTypeB2AMaj = r.IdTypeB2AMaj;
  *pucPosChpVerif = r.ucPosChpVerif;
  *pucLgChpVerif = r.ucLgChpVerif;
  *pucLgCycle = r.ucLgCycle;
  *pucCarVide = r.ucCarVide;
  *pucNbCycles = r.ucNbCycles;
  *pucPosMaj = r.ucPosMaj;
  *pucChamp12 = r.ucChamp12;
  return KOB_OK;
}

// Gives the portions of one CRL type, one per call, as long as their records follow each other. A
// new type has to start with the first mode, since the next mode looks just one record further.
uint16_t usGTGetMefCRL(uint8_t ucMode, uint8_t ucTypeCRL, uint16_t* pusGroupeCRL,
                       uint8_t* pucCodePortion, uint8_t* pucLgPortion, uint8_t* pucChamp5,
                       uint8_t* pucChamp6, uint16_t* pusPosPortion) {
  KOB_GARDE();
  if (!pusGroupeCRL || !pucCodePortion || !pucLgPortion || !pucChamp5 || !pucChamp6 ||
      !pusPosPortion)
    return INVALIDE;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stMefCRL2, g_usNbMefCRL2, g_stCurseursB2.usMefCRL,
                     [&](const MefCRL2& r) { return r.ucTypeCRL == ucTypeCRL; }))
    return KOB_NON_TROUVE;
  const MefCRL2& r = g_stMefCRL2[g_stCurseursB2.usMefCRL];
  *pusGroupeCRL = r.usGroupeCRL;
  *pucCodePortion = r.ucCodePortion;
  *pucLgPortion = r.LgPortionCRL;
  *pucChamp5 = r.ucChamp5;
  *pucChamp6 = r.ucChamp6;
  *pusPosPortion = r.usPosPortion;
  return KOB_OK;
}

// Copies a value into the shared value bytes, at the place described by the first record of group
// 0 with this portion code. pucSource must supply LgPortionCRL bytes, a length that comes from the
// table and not from the caller. The usMefCRL cursor is not used, so an enumeration under way by
// usGTGetMefCRL goes on undisturbed.
uint16_t usFACTMajTabCRL(uint8_t ucCodePortion, const uint8_t* pucSource) {
  KOB_GARDE();
  if (pucSource == nullptr) return INVALIDE;
  const uint16_t i = rch::premier(g_stMefCRL2, g_usNbMefCRL2, [&](const MefCRL2& r) {
    return r.usGroupeCRL == 0 && r.ucCodePortion == ucCodePortion;
  });
  if (i >= g_usNbMefCRL2) return KOB_NON_TROUVE;
  // The end is computed on 32 bits and may equal the size: position 10 with length 4 fits in 14
  // bytes and is refused in 13.
  const MefCRL2& r = g_stMefCRL2[i];
  // A portion that would pass the end of the value bytes is refused, not written past them.
  if (g_ucMefCRL1Val == nullptr ||
      uint32_t{r.usPosPortion} + r.LgPortionCRL > g_usNbMefCRL1Val)
    return KOB_NON_TROUVE;
  std::memcpy(g_ucMefCRL1Val + r.usPosPortion, pucSource, r.LgPortionCRL);
  return KOB_OK;
}

// The answer is in *pucExclure, not in the status: with a valid pointer the result is KOB_OK
// whether or not the group is excluded. An empty table excludes nothing.
uint16_t usGTEstAExclure(uint16_t usIdGroupe, uint8_t* pucExclure) {
  KOB_GARDE();
  if (pucExclure == nullptr) return INVALIDE;
  const uint16_t i =
      rch::premier(g_stComGrpNonTrt, g_usNbComGrpNonTrt, [&](const ComGrpNonTrt& r) {
        // Both ends belong to the range: 100 to 120 excludes 100 and 120 but not 121.
        return usIdGroupe >= r.usIdGroupeDebut && usIdGroupe <= r.usIdGroupeFin;
      });
  *pucExclure = i < g_usNbComGrpNonTrt ? 1 : 0;
  return KOB_OK;
}

// Entry to the group controls: it chooses the family from which the hyper-groups and the exclusive
// groups are then read. usPositionFamille is an index from 0, unlike the ranks of the levels
// below, which start at 1.
uint16_t usGTGetNbHyperGrp(uint16_t usPositionFamille, uint8_t* pucNbHyperGrp) {
  KOB_GARDE();
  if (pucNbHyperGrp == nullptr) return INVALIDE;
  const CtlFamillePS* f = courant(g_stCtlFamillePS, g_usNbCtlFamillePS, usPositionFamille);
  if (f == nullptr) return KOB_NON_TROUVE;
  g_stCurseursB2.usFamille = usPositionFamille;
  *pucNbHyperGrp = f->ucNbHyperGrp;
  return KOB_OK;
}

// Chooses the family through the same cursor as usGTGetNbHyperGrp, so either call prepares
// usGTGetHyperGrpAttendu and usGTGetGrpExcl.
uint16_t usGTGetNbGrpExcl(uint16_t usPositionFamille, uint8_t* pucNbGrpExcl) {
  KOB_GARDE();
  if (pucNbGrpExcl == nullptr) return INVALIDE;
  const CtlFamillePS* f = courant(g_stCtlFamillePS, g_usNbCtlFamillePS, usPositionFamille);
  if (f == nullptr) return KOB_NON_TROUVE;
  g_stCurseursB2.usFamille = usPositionFamille;
  *pucNbGrpExcl = f->ucNbGrpExcl;
  return KOB_OK;
}

// Second level of the descent from family to hyper-group, super-group and group. *pucNbSuperGrp
// bounds the ranks to use at the next level.
uint16_t usGTGetHyperGrpAttendu(uint8_t ucRang, uint16_t* pusIdHyperGrp, uint8_t* pucObligatoire,
                                uint8_t* pucOccMax, uint8_t* pucNbSuperGrp) {
  KOB_GARDE();
  if (!pusIdHyperGrp || !pucObligatoire || !pucOccMax || !pucNbSuperGrp) return INVALIDE;
  const CtlFamillePS* f = courant(g_stCtlFamillePS, g_usNbCtlFamillePS, g_stCurseursB2.usFamille);
  if (f == nullptr) return KOB_NON_TROUVE;
  const int32_t i = enfant_de(g_stCtlHyperGrp, g_usNbCtlHyperGrp, f->usIndPremHyperGrp,
                              f->ucNbHyperGrp, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  // Changing family does not reset this cursor: until this line runs again, usGTGetSuperGrpAttendu
  // keeps reading under the previous family's hyper-group.
  g_stCurseursB2.usHyperGrp = static_cast<uint16_t>(i);
  const CtlHyperGrp& r = g_stCtlHyperGrp[i];
  *pusIdHyperGrp = r.usIdHyperGrp;
  *pucObligatoire = r.ucObligatoire;
  *pucOccMax = r.ucOccMax;
  *pucNbSuperGrp = r.ucNbSuperGrp;
  return KOB_OK;
}

// Third level, under the hyper-group chosen last. All the groups of a super-group should be read
// before moving to the next rank, because usGTGetGrpAttendu follows this cursor.
uint16_t usGTGetSuperGrpAttendu(uint8_t ucRang, uint16_t* pusIdSuperGrp, uint8_t* pucObligatoire,
                                uint8_t* pucOccMax, uint8_t* pucNbGrp) {
  KOB_GARDE();
  if (!pusIdSuperGrp || !pucObligatoire || !pucOccMax || !pucNbGrp) return INVALIDE;
  const CtlHyperGrp* h = courant(g_stCtlHyperGrp, g_usNbCtlHyperGrp, g_stCurseursB2.usHyperGrp);
  if (h == nullptr) return KOB_NON_TROUVE;
  const int32_t i = enfant_de(g_stCtlSuperGrp, g_usNbCtlSuperGrp, h->usIndPremSuperGrp,
                              h->ucNbSuperGrp, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  g_stCurseursB2.usSuperGrp = static_cast<uint16_t>(i);
  const CtlSuperGrp& r = g_stCtlSuperGrp[i];
  *pusIdSuperGrp = r.usIdSuperGrp;
  *pucObligatoire = r.ucObligatoire;
  *pucOccMax = r.ucOccMax;
  *pucNbGrp = r.ucNbGrp;
  return KOB_OK;
}

// Last level of the descent. No cursor is kept for the group; its index in the table is returned
// in *pusIndice instead, counted from 0 over the whole table and not within the super-group. With
// usIndPremGrp 8, rank 1 gives 8.
uint16_t usGTGetGrpAttendu(uint8_t ucRang, uint16_t* pusIdGroupe, uint8_t* pucAttributGrp,
                           uint8_t* pucObligatoire, uint8_t* pucOccMax, uint16_t* pusIndice) {
  KOB_GARDE();
  if (!pusIdGroupe || !pucAttributGrp || !pucObligatoire || !pucOccMax || !pusIndice)
    return INVALIDE;
  const CtlSuperGrp* s = courant(g_stCtlSuperGrp, g_usNbCtlSuperGrp, g_stCurseursB2.usSuperGrp);
  if (s == nullptr) return KOB_NON_TROUVE;
  const int32_t i = enfant_de(g_stCtlGrp, g_usNbCtlGrp, s->usIndPremGrp, s->ucNbGrp, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  const CtlGrp& r = g_stCtlGrp[i];
  *pusIdGroupe = r.usIdGroupe;
  *pucAttributGrp = r.ucAttributGrp;
  *pucObligatoire = r.ucObligatoire;
  *pucOccMax = r.ucOccMax;
  *pusIndice = static_cast<uint16_t>(i);
  return KOB_OK;
}

// Reads an exclusive-group record of the current family and makes it the parent for
// usGTRechGrpRenduObl. *pucNbGrpRendusObl is the number of ranks that function accepts.
uint16_t usGTGetGrpExcl(uint8_t ucRang, uint16_t* pusIdGroupe, uint8_t* pucNbGrpRendusObl,
                        uint8_t* pucPresenceRequise, uint8_t* pucRendObl) {
  KOB_GARDE();
  if (!pusIdGroupe || !pucNbGrpRendusObl || !pucPresenceRequise || !pucRendObl) return INVALIDE;
  const CtlFamillePS* f = courant(g_stCtlFamillePS, g_usNbCtlFamillePS, g_stCurseursB2.usFamille);
  if (f == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_stCtlGrpExcl, g_usNbCtlGrpExcl, f->usIndPremGrpExcl, f->ucNbGrpExcl, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  g_stCurseursB2.usGrpExcl = static_cast<uint16_t>(i);
  const CtlGrpExcl& r = g_stCtlGrpExcl[i];
  *pusIdGroupe = r.usIdGroupe;
  *pucNbGrpRendusObl = r.ucNbGrpPlage;
  *pucPresenceRequise = r.ucPresenceRequise;
  *pucRendObl = r.ucRendObl;
  return KOB_OK;
}

// The children here are bare group ids and not records, so the value found is the answer itself.
uint16_t usGTRechGrpRenduObl(uint8_t ucRang, uint16_t* pusIdGroupe) {
  KOB_GARDE();
  if (pusIdGroupe == nullptr) return INVALIDE;
  const CtlGrpExcl* e = courant(g_stCtlGrpExcl, g_usNbCtlGrpExcl, g_stCurseursB2.usGrpExcl);
  if (e == nullptr) return KOB_NON_TROUVE;
  const int32_t i =
      enfant_de(g_usCtlGrpObl, g_usNbCtlGrpObl, e->usIndPremGrpRenduObl, e->ucNbGrpPlage, ucRang);
  if (i < 0) return KOB_NON_TROUVE;
  *pusIdGroupe = g_usCtlGrpObl[i];
  return KOB_OK;
}

// Chooses an output field of a function; its parameters are then read by rank through parametre().
// As in the other contiguous enumerations, the record that ends the series stays current, so the
// parameters must be read before the next field is requested.
uint16_t usGTGetFctGroupOut(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupeSortie,
                            uint8_t* pucTypeChamp, uint16_t* pusLgChamp, uint8_t* pucNbParam) {
  KOB_GARDE();
  if (!pusIdGroupeSortie || !pucTypeChamp || !pusLgChamp || !pucNbParam) return INVALIDE;
  uint16_t& c = g_stCurseursB2.usGroupeSortie;
  if (!rch::enumerer(ucMode == MODE_PREMIER, g_stConstGrpOut, g_usNbPosteTabGroupOut, c,
                     [&](const ConstGrpOut& r) { return r.ucNumFonction == ucNumFonction; }))
    return KOB_NON_TROUVE;
  const ConstGrpOut& r = g_stConstGrpOut[c];
  *pusIdGroupeSortie = r.usIdGroupeSortie;
  *pucTypeChamp = r.ucTypeChamp;
  *pusLgChamp = r.usLgChamp;
  *pucNbParam = r.ucNbParam;
  return KOB_OK;
}

namespace {
// Parameter of that rank for the current output field. Null stands both for a cursor past the
// table and for a wrong rank, and the two callers turn it into KOB_NON_TROUVE. With
// usIndPremierParam 20 and ucNbParam 2, ranks 1 and 2 give records 20 and 21.
const ParamApp* parametre(uint8_t ucRang) {
  const ConstGrpOut* g =
      courant(g_stConstGrpOut, g_usNbPosteTabGroupOut, g_stCurseursB2.usGroupeSortie);
  if (g == nullptr) return nullptr;
  const int32_t i =
      enfant_de(g_stParamApp, g_usNbPosteTabParam, g->usIndPremierParam, g->ucNbParam, ucRang);
  return i < 0 ? nullptr : &g_stParamApp[i];
}
}  // namespace

// Describes where a parameter's value comes from. It moves no cursor, so ranks can be read in any
// order or twice. The default value is a pointer into the table.
uint16_t usGTGetChpGrpIn(uint8_t ucRang, uint16_t* pusIdGroupeEntree, uint8_t* pucNumChamp,
                         uint8_t* pucPortion, uint16_t* pusDebutPortion, uint8_t* pucLgPortion,
                         uint8_t* pucTypePortion, const char** ppcValeurParDefaut,
                         uint8_t* pucChampCalcule, uint8_t* pucIndiceChampCalc,
                         uint16_t* pusValeurAAjouter, uint8_t* pucLgChamp) {
  KOB_GARDE();
  if (!pusIdGroupeEntree || !pucNumChamp || !pucPortion || !pusDebutPortion || !pucLgPortion ||
      !pucTypePortion || !ppcValeurParDefaut || !pucChampCalcule || !pucIndiceChampCalc ||
      !pusValeurAAjouter || !pucLgChamp)
    return INVALIDE;
  const ParamApp* p = parametre(ucRang);
  if (p == nullptr) return KOB_NON_TROUVE;
  *pusIdGroupeEntree = p->usIdGroupeEntree;
  *pucNumChamp = p->ucNumChamp;
  *pucPortion = p->ucPortion;
  *pusDebutPortion = p->usDebutPortion;
  *pucLgPortion = p->ucLgPortion;
  *pucTypePortion = p->ucTypePortion;
  *ppcValeurParDefaut = p->pcValeurParDefaut;
  *pucChampCalcule = p->ucChampCalcule;
  *pucIndiceChampCalc = p->ucIndiceChampCalc;
  *pusValeurAAjouter = p->usValeurAAjouter;
  *pucLgChamp = p->ucLgChamp;
  return KOB_OK;
}

// Reads the same parameter as usGTGetChpGrpIn at the same rank, for a caller that needs just its
// length.
uint16_t usGTGetLgChpSortie(uint8_t ucRang, uint8_t* pucLgChamp) {
  KOB_GARDE();
  if (pucLgChamp == nullptr) return INVALIDE;
  const ParamApp* p = parametre(ucRang);
  if (p == nullptr) return KOB_NON_TROUVE;
  *pucLgChamp = p->ucLgChamp;
  return KOB_OK;
}

// Enumerates the records that match the group, the criterion and the family together; they need
// not be contiguous. The record taken stays current for usGTMajIndiceCpt, which has to be called
// before the next search moves the cursor.
uint16_t usGTGetTypesB2ACreer(uint8_t ucMode, uint16_t usIdGroupe, uint8_t ucFamillePS,
                              uint8_t ucCritere, uint8_t* pucFlagComptage, char* pacTypeB2,
                              uint8_t* pucInfo1, uint8_t* pucInfo2) {
  KOB_GARDE();
  if (!pucFlagComptage || !pacTypeB2 || !pucInfo1 || !pucInfo2) return INVALIDE;
  const uint16_t n = g_stTypesB2ACreer != nullptr ? g_usNbTypesB2ACreer : 0;
  uint16_t& c = g_stCurseursB2.usTypesB2ACreer;
  // Once exhausted the cursor equals n, so the next call starts at n + 1 and is again not found.
  const uint32_t debut = ucMode == MODE_PREMIER ? 0 : uint32_t{c} + 1;
  if (debut >= n) return KOB_NON_TROUVE;
  // A record's families are a run in a separate table: first index 4 and count 2 test entries 4
  // and 5. A count of 0 includes no family, and entries beyond that table are ignored.
  const auto famille_incluse = [&](const TypesB2ACreer& r) {
    const uint32_t premier = r.usIndPremiereFamillePS;
    for (uint32_t k = premier; k < premier + r.ucNbFamillesPS; ++k)
      if (g_stFamPSTypeB2 != nullptr && k < g_usNbFamPSTypeB2 &&
          g_stFamPSTypeB2[k].ucFamillePS == ucFamillePS)
        return true;
    return false;
  };
  // Each record passed over moves the cursor; the one taken stays current.
  for (uint32_t i = debut; i < n; ++i) {
    c = static_cast<uint16_t>(i);
    const TypesB2ACreer& r = g_stTypesB2ACreer[i];
    if (r.usIdGroupe != usIdGroupe) continue;
    // Either side can lift this test: the caller with TOUS, or the record with TOUS as its own
    // criterion.
    if (ucCritere != TOUS && !accepte(r.ucCritere, ucCritere)) continue;
    if (!famille_incluse(r)) continue;
    *pucFlagComptage = r.ucFlagComptage;
    std::memcpy(pacTypeB2, r.acTypeB2, 2);
    *pucInfo1 = r.ucInfo1;
    *pucInfo2 = r.ucInfo2;
    return KOB_OK;
  }
  // The last record was passed over too: no record stays current for the counter update.
  c = n;
  return KOB_NON_TROUVE;
}

// Puts back the default of each counting flag, undoing what usGTMajIndiceCpt wrote. The cursor is
// left where it was.
uint16_t usGTRazCompteurs() {
  KOB_GARDE();
  for (uint16_t i = 0; g_stTypesB2ACreer != nullptr && i < g_usNbTypesB2ACreer; ++i)
    g_stTypesB2ACreer[i].ucFlagComptage = g_stTypesB2ACreer[i].ucFlagComptageDefaut;
  return KOB_OK;
}

// Writes into the loaded table, on the record last taken by usGTGetTypesB2ACreer. Later searches
// return the new value as *pucFlagComptage until usGTRazCompteurs runs.
uint16_t usGTMajIndiceCpt(uint8_t ucValeur) {
  KOB_GARDE();
  const uint16_t c = g_stCurseursB2.usTypesB2ACreer;
  // After an unsuccessful search over the records the cursor equals the count, so the update is
  // refused instead of changing a record that did not match.
  if (g_stTypesB2ACreer == nullptr || c >= g_usNbTypesB2ACreer) return KOB_NON_TROUVE;
  g_stTypesB2ACreer[c].ucFlagComptage = ucValeur;
  return KOB_OK;
}

// Clears the presence marks alone, leaving the rest of each record; a table that is not loaded
// counts as nothing to clear and gives KOB_OK.
uint16_t usGTMAZPresenceGrpIncomp() {
  KOB_GARDE();
  for (uint16_t i = 0; g_stCtlGrpIncomp != nullptr && i < g_usNbCtlGrpIncomp; ++i)
    g_stCtlGrpIncomp[i].ucPresent = 0;
  return KOB_OK;
}

uint16_t usGTMAZPresenceGrpDetObl() {
  KOB_GARDE();
  for (uint16_t i = 0; g_stCtlGrpDetObl != nullptr && i < g_usNbCtlGrpDetObl; ++i)
    g_stCtlGrpDetObl[i].ucPresent = 0;
  return KOB_OK;
}

// Has its own cursor, separate from that of usGTGetControleCRFDRE, so the two tables can be walked
// in turn without losing either place.
uint16_t usGTGetControleCRF(uint8_t ucMode, uint16_t* pusIdGroupeCRF, uint8_t* pucNumChampCRF,
                            uint8_t* pucPositionCRF, uint8_t* pucLgPortionCRF,
                            uint16_t* pusIdGroupeIn, uint8_t* pucNumChampIn,
                            uint8_t* pucTypeChamp) {
  KOB_GARDE();
  return controle_crf(ucMode, g_stControleCRF, g_usNbPosteTabCtrlCRF, g_stCurseursB2.usControleCRF,
                      pusIdGroupeCRF, pucNumChampCRF, pucPositionCRF, pucLgPortionCRF,
                      pusIdGroupeIn, pucNumChampIn, pucTypeChamp);
}

uint16_t usGTGetControleCRFDRE(uint8_t ucMode, uint16_t* pusIdGroupeCRF, uint8_t* pucNumChampCRF,
                               uint8_t* pucPositionCRF, uint8_t* pucLgPortionCRF,
                               uint16_t* pusIdGroupeIn, uint8_t* pucNumChampIn,
                               uint8_t* pucTypeChamp) {
  KOB_GARDE();
  return controle_crf(ucMode, g_stControleCRFDRE, g_usNbPosteTabCtrlCRFDRE,
                      g_stCurseursB2.usControleCRFDRE, pusIdGroupeCRF, pucNumChampCRF,
                      pucPositionCRF, pucLgPortionCRF, pusIdGroupeIn, pucNumChampIn,
                      pucTypeChamp);
}

// Fills exactly 8 bytes: a text of 3 characters is followed by 5 zeros, while one of 8 or more is
// cut at 8 and has no terminator. The caller should handle it by length.
uint16_t usGTGetTypeDestinataireRegime(uint16_t usRegime, char* pacTypeDestinataire) {
  KOB_GARDE();
  if (pacTypeDestinataire == nullptr) return INVALIDE;
  const uint16_t n = g_usNbPosteTabTypeDest;
  const uint16_t i =
      rch::premier(g_stRegDest, n, [&](const RegDest& r) { return r.usRegime == usRegime; });
  if (i >= n) return KOB_NON_TROUVE;
  // The value is 8 bytes; a shorter text of the table is given with zeros after its end.
  const char* texte = g_stRegDest[i].pcTypeDestinataire;
  std::memset(pacTypeDestinataire, 0, TAILLE_TYPE_DESTINATAIRE);
  if (texte != nullptr)
    std::memcpy(pacTypeDestinataire, texte, strnlen(texte, TAILLE_TYPE_DESTINATAIRE));
  return KOB_OK;
}

// Called for one group after another, with the two outputs carrying the state between calls.
// *pusGroupeExclusif remembers the exclusive group met, 0 meaning none, and *pucAutorise falls to
// 0 when a different one appears. With 20 and 30 both exclusive, the series 20, 20, 30 stores 20,
// accepts the repeat, then refuses at 30.
uint16_t groupeExclusifPresent(uint16_t usIdGroupe, uint16_t* pusGroupeExclusif,
                               uint8_t* pucAutorise) {
  KOB_GARDE();
  // Once refused, nothing changes any more: later groups cannot restore the permission. Null
  // pointers also give KOB_OK, not INVALIDE.
  if (pusGroupeExclusif == nullptr || pucAutorise == nullptr || *pucAutorise == 0) return KOB_OK;
  const auto id = static_cast<int16_t>(usIdGroupe);
  // Meeting the group in the first entry of this table forgets the exclusive group remembered so
  // far, so a different one can follow without a refusal. The remaining entries are not consulted.
  if (g_usDroitGroupeBenef != nullptr && g_usNbDroitGroupeBenef > 0 &&
      g_usDroitGroupeBenef[0] == id)
    *pusGroupeExclusif = 0;
  bool exclusif = false;
  for (uint16_t i = 0; g_usDroitGroupeExclusif != nullptr && i < g_usNbDroitGroupeExclusif; ++i)
    exclusif = exclusif || g_usDroitGroupeExclusif[i] == id;
  if (!exclusif) return KOB_OK;
  // The first exclusive group is stored and allowed; the same id again changes nothing.
  if (*pusGroupeExclusif == 0)
    *pusGroupeExclusif = usIdGroupe;
  else if (*pusGroupeExclusif != usIdGroupe)
    *pucAutorise = 0;
  return KOB_OK;
}

// Succeeds when at least one input group of the function is present in the data. It goes through
// the groups with usGTGetIdGroupeEntree and therefore moves the usGroupe cursor: a caller in the
// middle of its own enumeration of groups loses its place.
uint16_t usCTUnGrpInPresents(uint8_t ucNumFonction, kob::ZData tZDataIn) {
  KOB_GARDE();
  uint16_t groupe = 0;
  uint32_t presents = 0;
  uint16_t id = 0;
  uint8_t occurrences = 0;
  uint16_t s = usGTGetIdGroupeEntree(MODE_PREMIER, ucNumFonction, &id, &occurrences);
  while (s == KOB_OK) {
    // Keeps the last group tried, for the trace and the status; it stays 0 when the function has
    // no group at all.
    groupe = id;
    kob::PositionZData position;
    uint64_t longueur = 0;
    // Just the status counts here: the position and the length found are dropped.
    if (usMANGetAdresseChamp(id, 1, 1, tZDataIn, &position, &longueur) == KOB_OK) ++presents;
    s = usGTGetIdGroupeEntree(MODE_SUIVANT, ucNumFonction, &id, &occurrences);
  }
  if (presents > 0) return KOB_OK;
  kob::tracer(kob::MODULE_CONTROLES, kob::NIVEAU_ERREUR, "aucun groupe  %u present", groupe);
  // The group number is added to the base status, so a function whose last group is 7 gives
  // KOB_GROUPE_ABSENT + 7. The sum is reduced to 16 bits.
  return static_cast<uint16_t>(kob::KOB_GROUPE_ABSENT + groupe);
}
