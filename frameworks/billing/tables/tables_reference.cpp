// Loading and releasing the reference tables (list and rules in tables_reference.h).
//
// Loading one table (usGTInit<Name>):
//   1. the sibling guard; its status is returned at once, nothing changed and nothing traced;
//   2. RT_LIBERER tables release what they hold through their Suppr (its trace lines appear); the
//      others release it silently, so that a table loaded twice never loses its first array;
//   3. the array is allocated for the announced count and cleared, so that every text pointer of
//      a record never read is null and the release after a failed load frees exactly the texts
//      that were read. A failed allocation leaves no array, the count 0 and the status 0xF801;
//   4. the records are read field after field in file order; a record's status is the OR of all
//      its reads (every field is read even after one failed); the first record whose status is
//      not 0 ends the load with that status, the records before it staying loaded and the count
//      staying as announced. Each derived index is the running sum of its count field;
//   5. RT_FICHIER_110: a declared data size other than 0 turns success into 0xF640. Tables of
//      tablebin.ssp: the data size bounds every read, and bytes left over after the last record
//      turn success into 0xF640.
#include "tables_reference.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "cadre_kob.h"
#include "fichier_binaire.h"
#include "lecteur_blocs.h"
#include "statuts_kob.h"

using kob::tables::VisiteurChamps;

// ---- The arrays and counts --------------------------------------------------------------------

#define KOB_DEFINIR_TABLE(id, Init, Suppr, Enreg, tableau, nombre, regles) \
  Enreg* tableau = nullptr;                                                 \
  uint16_t nombre = 0;
// Both lists expand here to a null array and a count of 0, the state that supprimer sees as
// "nothing loaded". The same lists are expanded again below for the descriptors, the Init/Suppr
// pairs, the dispatch arrays and the switch, so one new entry also needs a champs_<Init> function
// in this file.
KOB_TABLES_FICHIER(KOB_DEFINIR_TABLE)
KOB_TABLES_SSP(KOB_DEFINIR_TABLE)
#undef KOB_DEFINIR_TABLE

uint16_t* g_usDYNChampEntite = nullptr;

// ---- The fields of each record, in file order ---------------------------------------------------

namespace {

// Data dictionary.
void champs_ComGrp(VisiteurChamps& v, ComGrp& r) {
  // The order of these calls is the byte order of the record: the readers consume the data as the
  // calls come, so moving one line shifts every field after it. The same function also serves to
  // free the texts and to walk a loaded table.
  v.u16("usIdGroupe", r.usIdGroupe);
  v.s8("ucNumFonction", r.ucNumFonction);
  v.s8("ucNbOccMax", r.ucNbOccMax);
  v.s8("ucNbChamps", r.ucNbChamps);
  // Takes no byte from the data. It must follow the read of ucNbChamps, whose value is passed as
  // it stands at this moment. Counts 3, 0, 2 in three successive records give the indexes 0, 3, 3,
  // and a fourth record would start at 5.
  v.derive("usIndPremierChamp", r.usIndPremierChamp, r.ucNbChamps);
}
void champs_ComChpGrp(VisiteurChamps& v, ComChpGrp& r) {
  v.u8("ucTypeChamp", r.ucTypeChamp);
  v.u8("ucLgMin", r.ucLgMin);
  v.u8("ucLgMax", r.ucLgMax);
  v.u8("ucPresence", r.ucPresence);
  v.u8("ucNbDefB2", r.ucNbDefB2);
  v.u8("ucNbValeurs", r.ucNbValeurs);
  // Two derived indexes in one record keep two separate sums, told apart only by the order of the
  // derive calls. With ucNbDefB2 = 1 and ucNbValeurs = 4 in the first record, the second one gets
  // 1 here and 4 on the next line.
  v.derive("usIndPremiereDefB2", r.usIndPremiereDefB2, r.ucNbDefB2);
  v.derive("usIndPremiereValeur", r.usIndPremiereValeur, r.ucNbValeurs);
}
void champs_ComGrpNonTrt(VisiteurChamps& v, ComGrpNonTrt& r) {
  v.u16("usIdGroupeDebut", r.usIdGroupeDebut);
  v.u16("usIdGroupeFin", r.usIdGroupeFin);
}
void champs_ComLgValElem(VisiteurChamps& v, ComLgValElem& r) {
  v.u8("ucLgValeur", r.ucLgValeur);
  // The amount summed is ucLgValeur itself: lengths 2 then 5 give the starts 0 then 2, and the
  // next record starts at 7.
  v.derive("usIndPremierCar", r.usIndPremierCar, r.ucLgValeur);
}
// The record is a bare int8_t rather than a struct, so the field and the record are the same
// object. The templates below work on it unchanged because they only need a type and a champs
// function.
void champs_ComValElem(VisiteurChamps& v, int8_t& r) { v.s8("cValElem", r); }

// B2 record formatting.
void champs_MefDefTypeB2(VisiteurChamps& v, MefDefTypeB2& r) {
  // Exactly two characters fill the whole char[2] field, which leaves no room for a terminating
  // zero. Compare or copy it with an explicit length of 2, not as a C string.
  v.fixe2("IdTypeB2", r.IdTypeB2);
  v.u8("ucAttributTypeB2", r.ucAttributTypeB2);
  v.u8("ucRelationActe", r.ucRelationActe);
  v.u8("TousTypeB2Identiques", r.TousTypeB2Identiques);
  v.fixe2("IdTypeB2Bis", r.IdTypeB2Bis);
  v.u8("NbMaxGrpInTypeB2", r.NbMaxGrpInTypeB2);
  v.u8("NbChpB2", r.NbChpB2);
  v.derive("usIndPremChpB2", r.usIndPremChpB2, r.NbChpB2);
}
void champs_MefDefChpB2(VisiteurChamps& v, MefDefChpB2& r) {
  v.u8("ucFiltreTypeFacture", r.ucFiltreTypeFacture);
  v.u8("ucFiltreFacturesAElaborer", r.ucFiltreFacturesAElaborer);
  v.u8("ucPosChpB2", r.ucPosChpB2);
  v.u8("ucLgChpB2", r.ucLgChpB2);
  v.u8("ucTypeChpB2", r.ucTypeChpB2);
  v.u8("ucDecalPos", r.ucDecalPos);
  v.u8("ucValeurDefaut", r.ucValeurDefaut);
  v.u8("ucNbCorresp", r.ucNbCorresp);
  v.u8("ucNumCondition", r.ucNumCondition);
  v.u8("ucAttributChpB2", r.ucAttributChpB2);
  // This index is read from the data like any other field, not summed from ucNbCorresp. The loader
  // therefore does not check that it agrees with the counts of the records before it.
  v.u16("usIndPremCorresp", r.usIndPremCorresp);
}
void champs_ValChpB2(VisiteurChamps& v, ValChpB2& r) {
  v.u8("ucValeurEntree", r.ucValeurEntree);
  v.fixe2("ValeurB2", r.ValeurB2);
}
// KOB_DESCRIPTEUR pastes the Init name after champs_, so each table needs a function of that exact
// name even when it shares its record type with another. A change in champs_ValChpB2 reaches both
// of the tables forwarded here.
void champs_MefDefValChpB2(VisiteurChamps& v, ValChpB2& r) { champs_ValChpB2(v, r); }
void champs_MefCRL2Val(VisiteurChamps& v, ValChpB2& r) { champs_ValChpB2(v, r); }
void champs_MefDefChpB2Cond(VisiteurChamps& v, MefDefChpB2Cond& r) {
  v.u16("usIdGroupeCond", r.usIdGroupeCond);
  v.u8("ucNumChampCond", r.ucNumChampCond);
  v.u8("ucPosCond", r.ucPosCond);
  v.u8("ucLgCond", r.ucLgCond);
  // A text is held through a pointer that the record owns until LiberateurTextes releases it. In a
  // table loaded with RT_VIDE_NUL an empty text ends up as a null pointer, so code that uses the
  // field has to accept null.
  v.texte("pcValeurCond", r.pcValeurCond);
  v.u8("ucBlancSiEgal", r.ucBlancSiEgal);
  v.texte("pcValeurSinon", r.pcValeurSinon);
}
void champs_MefResteB2(VisiteurChamps& v, MefResteB2& r) {
  v.fixe2("IdTypeB2", r.IdTypeB2);
  v.u8("ucBoolIncr", r.ucBoolIncr);
  v.u8("ucNbChpB2", r.ucNbChpB2);
  v.u8("ucNbChpB2Secur", r.ucNbChpB2Secur);
  // Only ucNbChpB2 advances the sum; ucNbChpB2Secur is stored but plays no part in the index.
  v.derive("usIndPremChpReste", r.usIndPremChpReste, r.ucNbChpB2);
}
void champs_MefResteChpB2(VisiteurChamps& v, MefResteChpB2& r) {
  v.u8("ucFiltreFacturesAElaborer", r.ucFiltreFacturesAElaborer);
  v.u8("ucFiltreTypeFacture", r.ucFiltreTypeFacture);
  v.u8("ucPosChpB2", r.ucPosChpB2);
  v.u8("ucTypeChpB2", r.ucTypeChpB2);
  v.u8("ucLgChpB2", r.ucLgChpB2);
  v.u8("ucValeurDefaut", r.ucValeurDefaut);
}
void champs_ChpB2MajSecur(VisiteurChamps& v, ChpB2MajSecur& r) {
  v.u8("ucCodeSecur", r.ucCodeSecur);
  v.u8("ucValeurSecur", r.ucValeurSecur);
  v.u8("ucLgSecur", r.ucLgSecur);
  v.u8("ucPosSecur", r.ucPosSecur);
}
void champs_MefMCChpGrp(VisiteurChamps& v, MefMCChpGrp& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u16("usChamp5", r.usChamp5);
}
void champs_MefMCVal1Chp(VisiteurChamps& v, MefMCVal1Chp& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  // The count behind this index is ucChamp4, the field read just before. ucChamp4 of 2 then 3
  // gives the indexes 0 then 2.
  v.derive("usIndPremier", r.usIndPremier, r.ucChamp4);
}
void champs_MefMCVal2Chp(VisiteurChamps& v, MefMCVal2Chp& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u16("usChamp5", r.usChamp5);
}
void champs_MefMCValChpB2(VisiteurChamps& v, MefMCValChpB2& r) {
  v.u16("usChamp1", r.usChamp1);
  v.fixe2("Texte2", r.Texte2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.fixe2("Texte5", r.Texte5);
}
void champs_MefChpActeDet(VisiteurChamps& v, MefChpActeDet& r) {
  v.u8("ucFiltreTypeFacture", r.ucFiltreTypeFacture);
  v.fixe2("IdTypeB2Ref", r.IdTypeB2Ref);
  v.u8("ucPosRef", r.ucPosRef);
  v.u8("ucLgRef", r.ucLgRef);
  v.fixe2("IdTypeB2AMaj", r.IdTypeB2AMaj);
  v.u8("ucPosChpVerif", r.ucPosChpVerif);
  v.u8("ucLgChpVerif", r.ucLgChpVerif);
  v.u8("ucLgCycle", r.ucLgCycle);
  v.u8("ucCarVide", r.ucCarVide);
  v.u8("ucNbCycles", r.ucNbCycles);
  v.u8("ucPosMaj", r.ucPosMaj);
  v.u8("ucChamp12", r.ucChamp12);
}
void champs_MefCRL1(VisiteurChamps& v, MefCRL1& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  // Here ucChamp2 is the count that feeds the running sum, whereas champs_MefMCVal1Chp uses its
  // fourth field for the same purpose.
  v.derive("usIndPremier", r.usIndPremier, r.ucChamp2);
}
void champs_MefCRL1Val(VisiteurChamps& v, uint8_t& r) { v.u8("ucOctet", r); }
void champs_MefCRL2(VisiteurChamps& v, MefCRL2& r) {
  v.u8("ucTypeCRL", r.ucTypeCRL);
  v.u16("usGroupeCRL", r.usGroupeCRL);
  v.u8("ucCodePortion", r.ucCodePortion);
  v.u8("LgPortionCRL", r.LgPortionCRL);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u16("usPosPortion", r.usPosPortion);
}

// Invoice structure controls.
void champs_Specialite(VisiteurChamps& v, Specialite& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.fixe2("Texte3", r.Texte3);
  v.u8("ucChamp4", r.ucChamp4);
}
void champs_CtlEgChpRef(VisiteurChamps& v, CtlEgChpRef& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucNumChamp", r.ucNumChamp);
  v.u8("ucNbChpVerif", r.ucNbChpVerif);
  v.derive("usIndPremChpVerif", r.usIndPremChpVerif, r.ucNbChpVerif);
}
void champs_CtlEgChpVerif(VisiteurChamps& v, CtlEgChpVerif& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucNumChamp", r.ucNumChamp);
}
void champs_CtlFamillePS(VisiteurChamps& v, CtlFamillePS& r) {
  v.u8("ucFamillePS", r.ucFamillePS);
  v.u8("ucNbHyperGrp", r.ucNbHyperGrp);
  v.u8("ucNbGrpExcl", r.ucNbGrpExcl);
  // A running sum finds the right first element only if the records it points at are stored in the
  // order of these records and without gaps. The two sums of this layout advance independently: 2
  // and 1 in the first record put the second at 2 and 1.
  v.derive("usIndPremHyperGrp", r.usIndPremHyperGrp, r.ucNbHyperGrp);
  v.derive("usIndPremGrpExcl", r.usIndPremGrpExcl, r.ucNbGrpExcl);
}
void champs_CtlHyperGrp(VisiteurChamps& v, CtlHyperGrp& r) {
  v.u16("usIdHyperGrp", r.usIdHyperGrp);
  v.u8("ucObligatoire", r.ucObligatoire);
  v.u8("ucOccMax", r.ucOccMax);
  v.u8("ucNbSuperGrp", r.ucNbSuperGrp);
  v.derive("usIndPremSuperGrp", r.usIndPremSuperGrp, r.ucNbSuperGrp);
}
void champs_CtlSuperGrp(VisiteurChamps& v, CtlSuperGrp& r) {
  v.u16("usIdSuperGrp", r.usIdSuperGrp);
  v.u8("ucObligatoire", r.ucObligatoire);
  v.u8("ucOccMax", r.ucOccMax);
  v.u8("ucNbGrp", r.ucNbGrp);
  v.derive("usIndPremGrp", r.usIndPremGrp, r.ucNbGrp);
}
void champs_CtlGrp(VisiteurChamps& v, CtlGrp& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucObligatoire", r.ucObligatoire);
  v.u8("ucOccMax", r.ucOccMax);
  v.u8("ucAttributGrp", r.ucAttributGrp);
}
void champs_CtlGrpExcl(VisiteurChamps& v, CtlGrpExcl& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucPresenceRequise", r.ucPresenceRequise);
  v.u8("ucNbGrpPlage", r.ucNbGrpPlage);
  v.u8("ucRendObl", r.ucRendObl);
  // Stored in the data and read as it is, unlike the two derived indexes of champs_CtlFamillePS.
  // Turning it into a derive call would skip two bytes of the record and misplace everything that
  // follows.
  v.u16("usIndPremGrpRenduObl", r.usIndPremGrpRenduObl);
}
// Another bare record, this time a uint16_t: the array of this table is a plain array of group
// numbers.
void champs_CtlGrpObl(VisiteurChamps& v, uint16_t& r) { v.u16("usIdGroupe", r); }
void champs_CtlCIZGrp(VisiteurChamps& v, CtlCIZGrp& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u16("usChamp3", r.usChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u16("usChamp5", r.usChamp5);
}
void champs_CtlCIZChp(VisiteurChamps& v, CtlCIZChp& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.derive("usIndPremier", r.usIndPremier, r.ucChamp2);
}
void champs_CtlCIZValChp(VisiteurChamps& v, CtlCIZValChp& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u16("usChamp3", r.usChamp3);
}
void champs_CtlCIZGrpCtl(VisiteurChamps& v, CtlCIZGrpCtl& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u8("ucChamp7", r.ucChamp7);
  v.u16("usChamp8", r.usChamp8);
}
void champs_CtlCIZChpObl(VisiteurChamps& v, CtlCIZChpObl& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u16("usChamp3", r.usChamp3);
}
void champs_CtlGrpIncomp(VisiteurChamps& v, CtlGrpIncomp& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucPresent", r.ucPresent);
}
void champs_CtlGrpDetObl(VisiteurChamps& v, CtlGrpDetObl& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u16("usIdGroupeObl", r.usIdGroupeObl);
  v.u8("ucPresent", r.ucPresent);
}
void champs_CtlCIZGrpValCond(VisiteurChamps& v, CtlCIZGrpValCond& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  // A text of variable length in the middle of the record means that the three fields after it
  // have no fixed offset. They can be reached only by reading the text first.
  v.texte("pcTexte5", r.pcTexte5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u8("ucChamp7", r.ucChamp7);
  v.u16("usChamp8", r.usChamp8);
}
void champs_CtlCIZChpCond(VisiteurChamps& v, CtlCIZChpCond& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.texte("pcTexte3", r.pcTexte3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u16("usChamp7", r.usChamp7);
}
void champs_CtlCIZGrpChpObl(VisiteurChamps& v, CtlCIZGrpChpObl& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
}

// B2 types to create, batch and file outputs.
void champs_TypesB2ACreer(VisiteurChamps& v, TypesB2ACreer& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucFlagComptageDefaut", r.ucFlagComptageDefaut);
  v.u8("ucFlagComptage", r.ucFlagComptage);
  v.fixe2("acTypeB2", r.acTypeB2);
  v.u8("ucCritere", r.ucCritere);
  v.u8("ucInfo1", r.ucInfo1);
  v.u8("ucInfo2", r.ucInfo2);
  v.u8("ucNbFamillesPS", r.ucNbFamillesPS);
  // The sum follows ucNbFamillesPS, read just above. A record with a count of 0 receives the same
  // index as the record after it, so the count has to be tested before the index is used.
  v.derive("usIndPremiereFamillePS", r.usIndPremiereFamillePS, r.ucNbFamillesPS);
}
void champs_FamPSTypeB2(VisiteurChamps& v, FamPSTypeB2& r) { v.u8("ucFamillePS", r.ucFamillePS); }
void champs_ConstGrpOut(VisiteurChamps& v, ConstGrpOut& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u16("usIdGroupeSortie", r.usIdGroupeSortie);
  v.u8("ucTypeChamp", r.ucTypeChamp);
  v.u16("usLgChamp", r.usLgChamp);
  v.u8("ucNbParam", r.ucNbParam);
  // ucNbParam must already hold the value of this record. Called earlier, derive would see the 0
  // left by the clearing of the array and each index would stay at 0.
  v.derive("usIndPremierParam", r.usIndPremierParam, r.ucNbParam);
}
void champs_ParamApp(VisiteurChamps& v, ParamApp& r) {
  v.u16("usIdGroupeEntree", r.usIdGroupeEntree);
  v.u8("ucNumChamp", r.ucNumChamp);
  v.u8("ucPortion", r.ucPortion);
  v.u16("usDebutPortion", r.usDebutPortion);
  v.u8("ucLgPortion", r.ucLgPortion);
  v.u8("ucTypePortion", r.ucTypePortion);
  v.texte("pcValeurParDefaut", r.pcValeurParDefaut);
  v.u8("ucChampCalcule", r.ucChampCalcule);
  v.u8("ucIndiceChampCalc", r.ucIndiceChampCalc);
  v.u16("usValeurAAjouter", r.usValeurAAjouter);
  v.u8("ucLgChamp", r.ucLgChamp);
}
void champs_DefChampCalc(VisiteurChamps& v, DefChampCalc& r) {
  v.s8("cChamp1", r.cChamp1);
  v.s8("cChamp2", r.cChamp2);
  v.s8("cChamp3", r.cChamp3);
  v.s8("cChamp4", r.cChamp4);
  // The only 32-bit field among these layouts. The memory reader receives it through a wider
  // variable and narrows it, see LecteurMemoire::s32.
  v.s32("lValeurCalculee", r.lValeurCalculee);
}
void champs_DefChampCRL(VisiteurChamps& v, DefChampCRL& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
}
void champs_DefCertifLot(VisiteurChamps& v, DefCertifLot& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
}
void champs_RegDest(VisiteurChamps& v, RegDest& r) {
  v.u16("usRegime", r.usRegime);
  v.texte("pcTypeDestinataire", r.pcTypeDestinataire);
}
void champs_ControleCRF(VisiteurChamps& v, ControleCRF& r) {
  v.u16("IdGroupeCRF", r.IdGroupeCRF);
  v.u8("NumChampCRF", r.NumChampCRF);
  v.u8("PositionCRF", r.PositionCRF);
  v.u8("LgPortionCRF", r.LgPortionCRF);
  v.u16("IdGroupeIn", r.IdGroupeIn);
  v.u8("NumChampIn", r.NumChampIn);
  v.u8("TypeChamp", r.TypeChamp);
}
// A table of its own with the same record layout, so its fields must change together with those of
// champs_ControleCRF.
void champs_ControleCRFDRE(VisiteurChamps& v, ControleCRF& r) { champs_ControleCRF(v, r); }

// Acknowledgement entities.
void champs_CompoEntite(VisiteurChamps& v, CompoEntite& r) {
  v.u16("usIdEntite", r.usIdEntite);
  // No derive call follows this count: the matching first index does not live in the record but in
  // g_usDYNChampEntite. lire_enregistrements fills that array during the load, and visiter hands
  // it out as an additional derived field.
  v.u8("ucNbChampEntite", r.ucNbChampEntite);
}
void champs_ChampEntite(VisiteurChamps& v, ChampEntite& r) {
  v.u8("ucAvance", r.ucAvance);
  v.u8("ucLgChamp", r.ucLgChamp);
  v.u8("ucIndSortie", r.ucIndSortie);
}
void champs_Entites(VisiteurChamps& v, Entites& r) {
  v.u8("ucNiveauEntite", r.ucNiveauEntite);
  v.u16("usIdEntite", r.usIdEntite);
  v.u8("ucLgEntite", r.ucLgEntite);
  v.u16("usIdEntiteFin", r.usIdEntiteFin);
  v.u8("ucLgEntiteFin", r.ucLgEntiteFin);
}

// Reader messages and reader configuration.
void champs_LectMsgOut(VisiteurChamps& v, LectMsgOut& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u16("usTailleMsg", r.usTailleMsg);
}
void champs_SuperGrpOutLect(VisiteurChamps& v, SuperGrpOutLect& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u8("ucNbGroupes", r.ucNbGroupes);
  v.u8("ucNbOccMax", r.ucNbOccMax);
  v.u8("ucInfoSuperGroupe", r.ucInfoSuperGroupe);
  // Derived from ucNbGroupes although two other fields stand between the count and this call. That
  // is harmless to the layout, since derive reads nothing.
  v.derive("ucIndPremierGroupe", r.ucIndPremierGroupe, r.ucNbGroupes);
}
void champs_GrpOutLect(VisiteurChamps& v, GrpOutLect& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucModeTraitement", r.ucModeTraitement);
  v.u8("ucNbChamps", r.ucNbChamps);
  // This first index comes from the data, whereas the one in champs_SuperGrpOutLect is computed.
  // The same holds for ucIndPremierSousChamp in the next layout.
  v.u8("ucIndPremierChamp", r.ucIndPremierChamp);
}
void champs_ChampCfg(VisiteurChamps& v, ChampCfg& r) {
  v.u16("usLgChamp", r.usLgChamp);
  v.u8("ucTypeChamp", r.ucTypeChamp);
  v.u8("ucNbSousChamps", r.ucNbSousChamps);
  v.u8("ucNbOccMaxChamp", r.ucNbOccMaxChamp);
  v.u16("usInfoChamp", r.usInfoChamp);
  v.u8("ucIndPremierSousChamp", r.ucIndPremierSousChamp);
}
void champs_SsChampCfg(VisiteurChamps& v, SsChampCfg& r) {
  v.u16("usLgSousChamp", r.usLgSousChamp);
  v.u8("ucTypeSousChamp", r.ucTypeSousChamp);
}
void champs_LectChampLg(VisiteurChamps& v, LectChampLg& r) {
  v.u16("usLgChamp", r.usLgChamp);
  v.u8("ucTypeChamp", r.ucTypeChamp);
}
void champs_EnteteLect(VisiteurChamps& v, EnteteLect& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u8("ucAppli", r.ucAppli);
  v.u8("ucFctUnit", r.ucFctUnit);
  v.u8("ucNatMsg", r.ucNatMsg);
  v.u8("ucCodeFct", r.ucCodeFct);
  v.u8("ucEnteteOctet5", r.ucEnteteOctet5);
}
void champs_ChampInMsg(VisiteurChamps& v, ChampInMsg& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucNumChamp", r.ucNumChamp);
  v.u8("ucModeInsertion", r.ucModeInsertion);
  v.u8("ucLgDansMsg", r.ucLgDansMsg);
  v.u8("ucFormat", r.ucFormat);
}
// The function carries the Init name of the table, which here differs from the name of the record
// type.
void champs_Table520(VisiteurChamps& v, NomComposant& r) {
  v.u16("usIdComposant", r.usIdComposant);
  v.texte("pcNomComposant", r.pcNomComposant);
}
void champs_ModeSecurisation(VisiteurChamps& v, ModeSecurisation& r) {
  v.u8("cModeSecur", r.cModeSecur);
  v.u8("ucValeurMode", r.ucValeurMode);
}
void champs_ConstChamp(VisiteurChamps& v, ConstChamp& r) {
  v.u8("ucCle", r.ucCle);
  v.u8("ucModeAjout", r.ucModeAjout);
  v.u16("usIdGroupeSource", r.usIdGroupeSource);
  v.u8("ucNumChampSource", r.ucNumChampSource);
  v.u8("ucInfo", r.ucInfo);
  v.u8("ucDebut", r.ucDebut);
  v.u8("ucLongueur", r.ucLongueur);
  v.texte("pcValeur", r.pcValeur);
}
// The two tables below share the layout of ConstChamp, text included. Each still owns its array
// and its texts, and is loaded and released on its own.
void champs_ConstChampDechargement(VisiteurChamps& v, ConstChamp& r) { champs_ConstChamp(v, r); }
void champs_ConstChampSecurisation(VisiteurChamps& v, ConstChamp& r) { champs_ConstChamp(v, r); }
void champs_CERTIFMsg(VisiteurChamps& v, CERTIFMsg& r) {
  v.u8("ucNumFonction", r.ucNumFonction);
  v.u8("cPartie", r.cPartie);
  v.u8("ucTypeCertif", r.ucTypeCertif);
  v.u16("usNbZones", r.usNbZones);
  // Both usNbZones and this index are read as stored, so the reader keeps no running sum for this
  // layout.
  v.u16("usIndPremiereZone", r.usIndPremiereZone);
}
void champs_CERTIFMsgIn(VisiteurChamps& v, CERTIFMsg& r) { champs_CERTIFMsg(v, r); }
void champs_CERTIFMsgOut(VisiteurChamps& v, CERTIFMsg& r) { champs_CERTIFMsg(v, r); }
void champs_CERTIFMsgInZones(VisiteurChamps& v, CERTIFMsgInZones& r) {
  v.u8("cTypeZone", r.cTypeZone);
  v.fixe2("acTypeB2", r.acTypeB2);
  v.u16("usPosition", r.usPosition);
  v.u16("usLongueur", r.usLongueur);
  v.u16("usValeur", r.usValeur);
  v.u16("usInfoZone", r.usInfoZone);
}
void champs_CERTIFMsgOutZones(VisiteurChamps& v, CERTIFMsgOutZones& r) {
  v.u8("cTypeZone", r.cTypeZone);
  v.fixe2("acTypeB2", r.acTypeB2);
  v.u16("usPosSource", r.usPosSource);
  v.u16("usLongueur", r.usLongueur);
  v.u8("cAjout", r.cAjout);
  v.u16("usPosDestination", r.usPosDestination);
}
void champs_GrpInSecurisation(VisiteurChamps& v, GrpInSecurisation& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
}
void champs_LectCodCouv(VisiteurChamps& v, LectCodCouv& r) {
  v.texte("pcCodCouvLect", r.pcCodCouvLect);
  v.texte("pcCodCouvPdT", r.pcCodCouvPdT);
}
void champs_LectChpProv(VisiteurChamps& v, LectChpProv& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
  v.u16("usChamp4", r.usChamp4);
}
// This record and the two after it are single signed values, read with the reader that matches
// their type: one int8_t, then two int16_t tables.
void champs_TypeTraitPeriode(VisiteurChamps& v, int8_t& r) { v.s8("cTypeTraitPeriode", r); }
void champs_DroitGroupeExclusif(VisiteurChamps& v, int16_t& r) { v.s16("sIdGroupe", r); }
void champs_DroitGroupeBenef(VisiteurChamps& v, int16_t& r) { v.s16("sIdGroupe", r); }

// Invoice translation.
void champs_TrdGrp(VisiteurChamps& v, TrdGrp& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucSelecteurTrd", r.ucSelecteurTrd);
  v.u8("ucTypeGroupeTrd", r.ucTypeGroupeTrd);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucNbAffectations", r.ucNbAffectations);
  // Only ucNbAffectations counts here; the fields before it do not influence the index.
  v.derive("usIndPremiereAffectation", r.usIndPremiereAffectation, r.ucNbAffectations);
}
void champs_TrdTst(VisiteurChamps& v, TrdTst& r) {
  v.fixe2("acTypeB2", r.acTypeB2);
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u8("ucChamp3", r.ucChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u8("ucNbConditions", r.ucNbConditions);
  v.derive("usIndPremiereCondition", r.usIndPremiereCondition, r.ucNbConditions);
}
void champs_TrdNumCond(VisiteurChamps& v, uint8_t& r) { v.u8("ucNumCondition", r); }
void champs_TrdCond(VisiteurChamps& v, TrdCond& r) {
  v.u8("ucPosChp", r.ucPosChp);
  v.u8("ucLgChp", r.ucLgChp);
  v.u8("ucNbVal", r.ucNbVal);
  v.u8("ucPremOctet", r.ucPremOctet);
  v.u8("bTypeCond", r.bTypeCond);
}
void champs_TrdValElem(VisiteurChamps& v, uint8_t& r) { v.u8("ucValElem", r); }
void champs_TrdAff(VisiteurChamps& v, TrdAff& r) {
  v.u8("ucAff1", r.ucAff1);
  v.u8("ucAff2", r.ucAff2);
  v.fixe2("acAff3", r.acAff3);
  v.u8("ucAff4", r.ucAff4);
  v.u8("ucAff5", r.ucAff5);
  v.u8("ucAff6", r.ucAff6);
}

// Invoice ciphering.
void champs_FACTCHIFCles(VisiteurChamps& v, FACTCHIFCles& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u8("ucNumCle", r.ucNumCle);
  v.u16("usNbTypeB2", r.usNbTypeB2);
  v.u8("ucApplication", r.ucApplication);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.texte("pcTexte1", r.pcTexte1);
  v.texte("pcTexte2", r.pcTexte2);
  v.texte("pcTexte3", r.pcTexte3);
  v.u16("usChamp10", r.usChamp10);
  v.u8("ucChamp11", r.ucChamp11);
  // The count was read much earlier in the record. The position of this line is free as long as it
  // stays after usNbTypeB2. The count has 16 bits, so the sum can go round past 65535 sooner than
  // with 8-bit counts.
  v.derive("usIndPremTypeB2", r.usIndPremTypeB2, r.usNbTypeB2);
}
void champs_FACTCHIFTypeB2(VisiteurChamps& v, FACTCHIFTypeB2& r) {
  v.fixe2("IdTypeB2", r.IdTypeB2);
  v.u8("ucNbChpB2", r.ucNbChpB2);
  v.derive("usIndPremChpB2", r.usIndPremChpB2, r.ucNbChpB2);
}
void champs_FACTCHIFChpB2(VisiteurChamps& v, FACTCHIFChpB2& r) {
  v.u8("ucPosPortion", r.ucPosPortion);
  v.u8("ucLgPortion", r.ucLgPortion);
}
void champs_CHIFFlag(VisiteurChamps& v, CHIFFlag& r) {
  v.u8("ucCode", r.ucCode);
  v.u8("ucFlag", r.ucFlag);
}
void champs_CHIFFlagDefaut(VisiteurChamps& v, CHIFFlag& r) { champs_CHIFFlag(v, r); }
void champs_CHIFCertMaj(VisiteurChamps& v, CHIFCertMaj& r) {
  v.u16("usCode", r.usCode);
  v.u16("usNbFicat", r.usNbFicat);
  v.derive("usIndPremFicat", r.usIndPremFicat, r.usNbFicat);
}
// The TL and PCSC tables have separate arrays and separate running sums, because each load creates
// a new reader. An index of one of them has no meaning in the other.
void champs_CHIFCertMajTL(VisiteurChamps& v, CHIFCertMaj& r) { champs_CHIFCertMaj(v, r); }
void champs_CHIFCertMajPCSC(VisiteurChamps& v, CHIFCertMaj& r) { champs_CHIFCertMaj(v, r); }
void champs_CHIFFicatMaj(VisiteurChamps& v, CHIFFicatMaj& r) {
  v.u8("ucSelecteur1", r.ucSelecteur1);
  v.u8("ucSelecteur2", r.ucSelecteur2);
  v.u8("ucChamp3", r.ucChamp3);
  v.fixe2("IdTypeB2", r.IdTypeB2);
  v.u16("usPos", r.usPos);
  v.u16("usLg", r.usLg);
  v.fixe2("Caracteres", r.Caracteres);
  v.u16("usPosMessage", r.usPosMessage);
}
void champs_CHIFFicatMajTL(VisiteurChamps& v, CHIFFicatMaj& r) { champs_CHIFFicatMaj(v, r); }
void champs_CHIFFicatMajPCSC(VisiteurChamps& v, CHIFFicatMaj& r) { champs_CHIFFicatMaj(v, r); }

// Components, masking, scripts.
void champs_idxTypeComposant(VisiteurChamps& v, IdxTypeComposant& r) {
  v.u16("usTypeComposant", r.usTypeComposant);
  v.u16("usIdxTypeComposant", r.usIdxTypeComposant);
  // The text lies before the last field, so ucComposantClef is found only once the text has been
  // read to its end.
  v.texte("pcNomFichier", r.pcNomFichier);
  v.u8("ucComposantClef", r.ucComposantClef);
}
void champs_nomFichier(VisiteurChamps& v, NomFichier& r) {
  v.u16("usNumFichier", r.usNumFichier);
  v.texte("pcNomFichier", r.pcNomFichier);
}
void champs_groupeTypeComposant(VisiteurChamps& v, GroupeTypeComposant& r) {
  v.u16("usIdGroupe", r.usIdGroupe);
  v.u16("usNumChamp", r.usNumChamp);
  v.u16("usChamp3", r.usChamp3);
  v.texte("pcChamp4", r.pcChamp4);
  v.u16("usNumInfo", r.usNumInfo);
  v.u16("usChamp6", r.usChamp6);
  v.u16("usPasChamp", r.usPasChamp);
  v.u16("usChampNbOcc", r.usChampNbOcc);
  v.texte("pcChamp9", r.pcChamp9);
  v.u8("ucTexte", r.ucTexte);
  v.u8("ucChamp11", r.ucChamp11);
  v.u16("usDebut", r.usDebut);
  v.u16("usLongueur", r.usLongueur);
}
void champs_lecteurIniRelire(VisiteurChamps& v, LecteurIniRelire& r) {
  v.u16("usChamp1", r.usChamp1);
}
void champs_typeMasque(VisiteurChamps& v, TypeMasque& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u16("usCleSelection", r.usCleSelection);
  v.texte("pcOperations", r.pcOperations);
  v.u16("usNbConditions", r.usNbConditions);
  // The two first indexes of this record are stored values, each read right after its count. They
  // are not recomputed, so the data itself must keep them in step with the tables they point into.
  v.u16("usIndPremiereCondition", r.usIndPremiereCondition);
  v.u16("usNbTypesB2", r.usNbTypesB2);
  v.u16("usIndPremierTypeB2", r.usIndPremierTypeB2);
  v.s8("cTypeB2Marque", r.cTypeB2Marque);
  v.s8("cComplementMarque", r.cComplementMarque);
  v.u16("usPositionMarque", r.usPositionMarque);
  v.u8("ucMarqueOption1", r.ucMarqueOption1);
  v.u8("ucMarqueOption2", r.ucMarqueOption2);
}
void champs_masqueCondB2(VisiteurChamps& v, MasqueCondB2& r) {
  v.u16("usChamp1", r.usChamp1);
  v.s8("cTypeB2", r.cTypeB2);
  v.s8("cComplement", r.cComplement);
  v.u16("usPositionValeur", r.usPositionValeur);
  v.u16("usLongueurValeur", r.usLongueurValeur);
  v.texte("pcValeur", r.pcValeur);
}
void champs_masqueTypeB2(VisiteurChamps& v, MasqueTypeB2& r) {
  v.u16("usChamp1", r.usChamp1);
  v.s8("cTypeB2", r.cTypeB2);
  v.s8("cComplement", r.cComplement);
  v.u16("usNbChampsMasques", r.usNbChampsMasques);
  // Read as stored, like the indexes of champs_typeMasque.
  v.u16("usIndPremierChampMasque", r.usIndPremierChampMasque);
}
void champs_masqueTypeChpB2(VisiteurChamps& v, MasqueTypeChpB2& r) {
  v.u16("usPositionChamp", r.usPositionChamp);
  v.u16("usLongueurChamp", r.usLongueurChamp);
  v.u8("cRemplissage", r.cRemplissage);
}
void champs_ScriptAExecuter(VisiteurChamps& v, ScriptAExecuter& r) {
  v.u16("usNumFonction", r.usNumFonction);
  v.texte("pcNomScript", r.pcNomScript);
  v.u8("ucTypeTraitement", r.ucTypeTraitement);
}

// Portable reader terminal invoices.
void champs_outChgFactTla(VisiteurChamps& v, OutChgFactTla& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u16("usChamp3", r.usChamp3);
  v.u16("usChamp4", r.usChamp4);
}
void champs_outChgFactTlaChp(VisiteurChamps& v, OutChgFactTlaChp& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u16("usChamp3", r.usChamp3);
  v.u16("usChamp4", r.usChamp4);
  v.u16("usChamp5", r.usChamp5);
  v.u16("usChamp6", r.usChamp6);
  v.u16("usChamp7", r.usChamp7);
}
void champs_outChgFactTlaMaj(VisiteurChamps& v, OutChgFactTlaMaj& r) {
  v.s16("sChamp1", r.sChamp1);
  v.u8("ucChamp2", r.ucChamp2);
  v.u8("ucChamp3", r.ucChamp3);
}
void champs_outChgFactTlaMsg(VisiteurChamps& v, OutChgFactTlaMsg& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u16("usNbConst", r.usNbConst);
  // A stored index again: usNbConst is kept beside it but is not summed.
  v.u16("usIndPremiereConst", r.usIndPremiereConst);
}
void champs_outChgFactTlaMsgConst(VisiteurChamps& v, OutChgFactTlaMsgConst& r) {
  v.u16("usChamp1", r.usChamp1);
  v.s16("sChamp2", r.sChamp2);
  v.u16("usLgConst", r.usLgConst);
}
void champs_outChgFactTlaMsg131(VisiteurChamps& v, OutChgFactTlaMsg131& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u16("usChamp2", r.usChamp2);
  v.u8("ucChamp3", r.ucChamp3);
}
void champs_outChgFactTlaNox(VisiteurChamps& v, OutChgFactTlaNox& r) {
  v.s8("cChamp1", r.cChamp1);
  v.s8("cChamp2", r.cChamp2);
  v.u16("usChamp3", r.usChamp3);
  v.u8("ucChamp4", r.ucChamp4);
  v.u8("ucChamp5", r.ucChamp5);
  v.u8("ucChamp6", r.ucChamp6);
  v.u8("ucChamp7", r.ucChamp7);
  v.u8("ucChamp8", r.ucChamp8);
}
void champs_outChgFactTlaOut(VisiteurChamps& v, OutChgFactTlaOut& r) {
  v.u8("ucChamp1", r.ucChamp1);
  v.s8("cChamp2", r.cChamp2);
  v.s8("cChamp3", r.cChamp3);
  v.u16("usChamp4", r.usChamp4);
  v.u8("ucChamp5", r.ucChamp5);
}

// Fleet tracking (tablebin.ssp): M16, M8 and MSTR fields.
void champs_delaiLot(VisiteurChamps& v, DelaiLot& r) {
  v.u16("usIdDelai", r.usIdDelai);
  v.s8("cCodeDelai", r.cCodeDelai);
  v.texte("pcDelaiMin", r.pcDelaiMin);
  v.texte("pcDelaiMax", r.pcDelaiMax);
}
void champs_caracIdentifiant(VisiteurChamps& v, CaracIdentifiant& r) {
  v.u16("usIdCarac", r.usIdCarac);
  v.texte("pcCarac", r.pcCarac);
}
void champs_sspValeur(VisiteurChamps& v, SSPValeur& r) {
  v.u16("usIdValeur", r.usIdValeur);
  v.texte("pcValeur", r.pcValeur);
}
void champs_sspSectionClef(VisiteurChamps& v, SSPSectionClef& r) {
  v.u16("usIdSectionClef", r.usIdSectionClef);
  v.texte("pcSectionClef", r.pcSectionClef);
}
void champs_grpLotFacture(VisiteurChamps& v, TGrpLotFacture& r) {
  v.u16("usChamp1", r.usChamp1);
  v.u16("usIdGroupe", r.usIdGroupe);
}
void champs_typeComposantExtract(VisiteurChamps& v, TypeComposantExtract& r) {
  // A struct with one field, unlike the bare numbers used as records elsewhere.
  v.u16("usTypeComposant", r.usTypeComposant);
}

// ---- Readers of the fields --------------------------------------------------------------------

// What both readers share: the running sums of the derived indexes (one per derived field of
// the layout, in layout order), the OR of the statuses of one record, and empty texts as none.
class LecteurChamps : public VisiteurChamps {
 public:
  // vide_nul comes from the RT_VIDE_NUL rule of the table. The sums start at 0 with the object, so
  // a reader must serve one load of one table and then be dropped.
  explicit LecteurChamps(bool vide_nul) : vide_nul_(vide_nul) {}

  // To be called before the fields of each record. The status and the rank of the next derived
  // field restart, while the sums are kept, since they run across the whole table.
  void debut_enregistrement() {
    statut_ = kob::KOB_OK;
    // Without this reset the second record would use the next slots of sommes_ instead of
    // continuing the sums of the first, and the rank would soon run past the end of the array.
    rang_derive_ = 0;
  }
  uint16_t statut() const { return statut_; }

  void derive(const char*, uint16_t& index, unsigned compte) override {
    // The rank of the derive call within the record selects its sum. That is why a layout must
    // make its derive calls in the same order and number for each record, with no condition around
    // them.
    uint32_t& somme = sommes_[rang_derive_++];
    // The index receives the sum before the count of this record is added, so it designates the
    // first element belonging to this record.
    index = static_cast<uint16_t>(somme);
    // Kept to 16 bits at each step: a sum of 65535 followed by a count of 2 becomes 1. No status
    // reports the passage through 0.
    somme = static_cast<uint16_t>(somme + compte);
  }
  // Same method for an index held in 8 bits, with the sum cut to 8 bits as well: 250 followed by a
  // count of 10 becomes 4.
  void derive(const char*, uint8_t& index, unsigned compte) override {
    uint32_t& somme = sommes_[rang_derive_++];
    index = static_cast<uint8_t>(somme);
    somme = static_cast<uint8_t>(somme + compte);
  }

 protected:
  // Statuses are combined bit by bit. Two different failures in one record can give a value equal
  // to neither, for example 0xF640 and 0xF801 give 0xFE41, so callers should test the result
  // against KOB_OK first.
  void noter(uint16_t statut) { statut_ |= statut; }
  // A text read whole: held as none when empty and the table wants it so.
  void garder_texte(char*& champ, char* lu, uint16_t statut) {
    // The pointer is stored even when the read failed. Whatever the reader returned is then owned
    // by the record and is freed with the table.
    champ = lu;
    // The empty text is freed here because the record will no longer point at it. Without
    // RT_VIDE_NUL the field keeps pointing at an empty string, and a failed read is left as it
    // came.
    if (statut == kob::KOB_OK && vide_nul_ && lu != nullptr && lu[0] == '\0') {
      kob::liberer(lu);
      champ = nullptr;
    }
  }

 private:
  bool vide_nul_;
  uint16_t statut_ = kob::KOB_OK;
  unsigned rang_derive_ = 0;
  // One slot per derived field of a record, four at most; the layouts above use up to two. A
  // layout with a fifth derive call would write outside the array.
  uint32_t sommes_[4] = {};
};

// Records of tablebin.kob, through the common binary readers bound from kobcommonosx. A reader
// that the frame did not bind answers as an unbound sibling would.
class LecteurFichier final : public LecteurChamps {
 public:
  // The file is known only by its number, passed on to each reader call. The object holds no
  // position, so the progress through the file is kept outside it.
  LecteurFichier(uint16_t fichier, bool vide_nul) : LecteurChamps(vide_nul), fichier_(fichier) {}

  void u8(const char*, uint8_t& v) override { noter(appel(uc_, &v)); }
  // Some fields read as signed bytes are declared unsigned in their record. A byte 0xFF is read as
  // -1 and stored as 255: the bits are unchanged.
  void s8(const char*, uint8_t& v) override {
    int8_t lu = 0;
    const uint16_t s = appel(sc_, &lu);
    // The field is written only after a good read. Otherwise it keeps the 0 given by the clearing
    // of the array.
    if (s == kob::KOB_OK) v = static_cast<uint8_t>(lu);
    noter(s);
  }
  void s8(const char*, int8_t& v) override { noter(appel(sc_, &v)); }
  void u16(const char*, uint16_t& v) override { noter(appel(us_, &v)); }
  void s16(const char*, int16_t& v) override { noter(appel(ss_, &v)); }
  void s32(const char*, int32_t& v) override { noter(appel(sl_, &v)); }
  void fixe2(const char*, char (&v)[2]) override {
    // The length 2 is the size of the destination, which the parameter type char (&)[2] enforces
    // at compile time.
    noter(cf_ != nullptr ? cf_(fichier_, v, 2) : kob::KOB_ERR_LIAISON_COMMUN);
  }
  void texte(const char*, char*& v) override {
    // Starts as null so that a read which delivers nothing, or a reader that is not bound, leaves
    // a null pointer in the record and nothing to free.
    char* lu = nullptr;
    const uint16_t s = appel(cv_, &lu);
    // Comes before noter, which only records the status; a failed text still reaches the field so
    // that its memory is not lost.
    garder_texte(v, lu, s);
    noter(s);
  }

 private:
  // One test for all the typed readers: a null function pointer is never called, and
  // KOB_ERR_LIAISON_COMMUN goes into the status of the record like a read error. fixe2 makes the
  // same test itself because its reader takes a length too.
  template <class F, class T>
  uint16_t appel(F f, T* valeur) {
    return f != nullptr ? f(fichier_, valeur) : kob::KOB_ERR_LIAISON_COMMUN;
  }

  uint16_t fichier_;
  // These pointers are taken each time a reader is constructed, hence once per load. The decltype
  // ties each one to the declared signature, so a changed prototype shows up when compiling.
  decltype(&::MC_usLireUnsignedChar) uc_ = KOB_LIE(MC_usLireUnsignedChar);
  decltype(&::MC_usLireSignedChar) sc_ = KOB_LIE(MC_usLireSignedChar);
  decltype(&::MC_usLireUnsignedShort) us_ = KOB_LIE(MC_usLireUnsignedShort);
  decltype(&::MC_usLireSignedShort) ss_ = KOB_LIE(MC_usLireSignedShort);
  decltype(&::MC_usLireSignedLong) sl_ = KOB_LIE(MC_usLireSignedLong);
  decltype(&::MC_usLireChampFixe) cf_ = KOB_LIE(MC_usLireChampFixe);
  decltype(&::MC_usLireChaineVariable) cv_ = KOB_LIE(MC_usLireChaineVariable);
};

// Records of a block of tablebin.ssp, through the bounded buffer readers.
class LecteurMemoire final : public LecteurChamps {
 public:
  // The block is borrowed, not copied: it must stay valid until the last record is read. The texts
  // come back through separate pointers that the records own.
  LecteurMemoire(const uint8_t* data, uint16_t taille, bool vide_nul)
      : LecteurChamps(vide_nul), data_(data), taille_(taille) {}

  // Number of bytes consumed so far. charger_memoire compares it with the size of the block once
  // the records are read.
  uint64_t position() const { return position_; }

  void u8(const char*, uint8_t& v) override { noter(usGTGetUInt8(data_, taille_, &position_, &v)); }
  // No signed detour is needed here: the byte goes straight into an unsigned field, which gives
  // the same bits as the file reader.
  void s8(const char*, uint8_t& v) override { u8(nullptr, v); }
  void s8(const char*, int8_t& v) override { noter(usGTGetInt8(data_, taille_, &position_, &v)); }
  void u16(const char*, uint16_t& v) override {
    noter(usGTGetUInt16(data_, taille_, &position_, &v));
  }
  void s16(const char*, int16_t& v) override { noter(usGTGetInt16(data_, taille_, &position_, &v)); }
  // The buffer reader delivers its value in 64 bits, so it cannot be given the int32_t field
  // directly.
  void s32(const char*, int32_t& v) override {
    int64_t lu = 0;
    const uint16_t s = usGTGetInt32(data_, taille_, &position_, &lu);
    // Keeps the low 32 bits and reads them as signed. Both -1 and 4294967295 therefore end up as
    // -1 in the field.
    if (s == kob::KOB_OK) v = static_cast<int32_t>(static_cast<uint32_t>(lu));
    noter(s);
  }
  void fixe2(const char*, char (&v)[2]) override {
    noter(usGTGetChaineFixe(data_, taille_, &position_, v, 2));
  }
  void texte(const char*, char*& v) override {
    char* lu = nullptr;
    const uint16_t s = usGTGetChaineVariable(data_, taille_, &position_, &lu);
    // Ownership works as in the file reader: the record takes the pointer, or null when an empty
    // text is not to be kept.
    garder_texte(v, lu, s);
    noter(s);
  }

 private:
  const uint8_t* data_;
  uint64_t taille_;
  // Shared by all the reads below through its address, which makes each field start where the
  // previous one ended, across records as well.
  uint64_t position_ = 0;
};

// Frees the texts of a record and leaves their pointers null.
class LiberateurTextes final : public VisiteurChamps {
 public:
  // The visitor runs through the complete layout, so each kind of field needs an override; the
  // ones without memory of their own do nothing.
  void u8(const char*, uint8_t&) override {}
  void s8(const char*, uint8_t&) override {}
  void s8(const char*, int8_t&) override {}
  void u16(const char*, uint16_t&) override {}
  void s16(const char*, int16_t&) override {}
  void s32(const char*, int32_t&) override {}
  void fixe2(const char*, char (&)[2]) override {}
  void texte(const char*, char*& v) override {
    // The null written afterwards makes the release repeatable: a second pass over the same record
    // can no longer reach the freed text.
    kob::liberer(v);
    v = nullptr;
  }
  // Must leave the index alone: a release computes no sums.
  void derive(const char*, uint16_t&, unsigned) override {}
  void derive(const char*, uint8_t&, unsigned) override {}
};

// ---- One table --------------------------------------------------------------------------------

template <class R>
struct Table {
  // The names are literals built by KOB_DESCRIPTEUR and serve the trace lines only. Init and Suppr
  // are kept apart because the two halves of a pair may carry different names.
  const char* init;         // names of the pair, for the trace lines
  const char* suppr;
  const char* nom_tableau;  // names of the globals, for the trace lines
  const char* nom_nombre;
  // References to the global array and count, not copies. This is why the functions below can take
  // a const Table and still replace the array: only the descriptor is constant, not what it refers
  // to.
  R*& tableau;
  uint16_t& nombre;
  // The RT_ bits of the table. They choose between traced and silent release, empty text or null,
  // the result of the release, and the test of the declared size.
  unsigned regles;
  // One function per table used for reading, freeing and walking, so the three can never disagree
  // about the fields of a record.
  void (*champs)(VisiteurChamps&, R&);
};

// Table 400 keeps its first-field indexes in an array of their own (g_usDYNChampEntite).
template <class R>
constexpr bool est_compo_entite = std::is_same_v<R, CompoEntite>;

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// the arguments of each call against its format string.
void tracer_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tracer_debug(const char* format, ...) {
  // Tested first, so that no text is formatted when the trace is off.
  if (!kob::trace_active()) return;
  char ligne[512];
  va_list args;
  va_start(args, format);
  // Bounded by the size of the buffer: a longer line is cut at 511 characters and still ends with
  // a zero.
  std::vsnprintf(ligne, sizeof ligne, format, args);
  va_end(args);
  // The finished line goes through "%s", so a percent sign inside it is not interpreted a second
  // time.
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "%s", ligne);
}

// Releases without guard, trace or status, for use by both supprimer and preparer. The texts have
// to go before the array, since their pointers are stored in it.
template <class R>
void liberer_contenu(const Table<R>& t) {
  if (t.tableau != nullptr) {
    LiberateurTextes liberateur;
    // Goes over the whole count, including records that a failed load never reached. Their text
    // pointers are null because the array was cleared when it was allocated.
    for (uint16_t i = 0; i < t.nombre; ++i) t.champs(liberateur, t.tableau[i]);
    kob::liberer(t.tableau);
  }
  // Pointer and count are reset together; a count left behind would send the next walk or release
  // into memory that is gone.
  t.tableau = nullptr;
  t.nombre = 0;
}

// Body shared by the usGTSuppr functions. A non-zero guard status leaves the table as it is, still
// loaded.
template <class R>
uint16_t supprimer(const Table<R>& t) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  tracer_debug("%s >> IN", t.suppr);
  // Decided before the release, which sets the pointer to null. Releasing a table that holds no
  // array gives KOB_NON_TROUVE, unless one of the two tests below changes it.
  uint16_t resultat = t.tableau != nullptr ? kob::KOB_OK : kob::KOB_NON_TROUVE;
  liberer_contenu(t);
  // Table 400 owns a second array. Finding that one alone is enough to report success, even if the
  // record array was null.
  if (est_compo_entite<R> && g_usDYNChampEntite != nullptr) {
    kob::liberer(g_usDYNChampEntite);
    g_usDYNChampEntite = nullptr;
    resultat = kob::KOB_OK;
  }
  // Tables with this rule answer KOB_OK even when there was nothing to release, so their callers
  // cannot tell a second release from the first.
  if ((t.regles & RT_SUPPR_0) != 0) resultat = kob::KOB_OK;
  tracer_debug("%s << OUT", t.suppr);
  tracer_debug("usResultat = 0x%04x", resultat);
  return resultat;
}

// Steps 2 and 3 of the load; false when the array could not be allocated.
template <class R>
bool preparer(const Table<R>& t, uint16_t nombre) {
  if ((t.regles & RT_LIBERER) != 0) {
    // The status is dropped on purpose: on a first load it may be KOB_NON_TROUVE, which is no
    // reason to stop. The trace lines of the release appear between the IN and OUT lines of the
    // load.
    supprimer(t);
  } else {
    liberer_contenu(t);
    // liberer_contenu knows only the record array, so the index array of table 400 is released
    // here. On the other branch supprimer has already done it.
    if constexpr (est_compo_entite<R>) {
      kob::liberer(g_usDYNChampEntite);
      g_usDYNChampEntite = nullptr;
    }
  }
  // The product is made in 64 bits: a count is at most 65535, so multiplying it by the record size
  // cannot overflow.
  auto* tableau = static_cast<R*>(kob::allouer(uint64_t{nombre} * sizeof(R)));
  // Turns raw memory into records with each field at zero. The later release depends on it,
  // because it follows the text pointers of all the records.
  if (tableau != nullptr) std::uninitialized_value_construct_n(tableau, nombre);
  bool alloue = tableau != nullptr;
  if constexpr (est_compo_entite<R>) {
    // Attempted even when the first allocation failed, and given one entry per record so that the
    // same subscript serves both arrays.
    g_usDYNChampEntite = static_cast<uint16_t*>(kob::allouer(uint64_t{nombre} * sizeof(uint16_t)));
    if (g_usDYNChampEntite != nullptr)
      std::uninitialized_value_construct_n(g_usDYNChampEntite, nombre);
    alloue = alloue && g_usDYNChampEntite != nullptr;
  }
  // The table was released above: after a failed allocation it holds no record.
  t.tableau = tableau;
  // If table 400 obtained only one of its two arrays, that one stays held with a count of 0. The
  // next load or release frees it without visiting a record.
  t.nombre = alloue ? nombre : 0;
  if constexpr (est_compo_entite<R>)
    tracer_debug("g_stCompoEntite = %p, g_usDYNChampEntite = %p, g_usNbCompoEntite = %hu",
                 static_cast<void*>(tableau), static_cast<void*>(g_usDYNChampEntite), t.nombre);
  else
    tracer_debug("%s = %p, %s = %hu", t.nom_tableau, static_cast<void*>(t.tableau), t.nom_nombre,
                 t.nombre);
  // On false the callers skip the reading and keep the memory error they prepared beforehand.
  return alloue;
}

// Step 4: the records, with table 400's first-field indexes beside them.
template <class R>
uint16_t lire_enregistrements(const Table<R>& t, LecteurChamps& lecteur, uint16_t nombre) {
  // Plays the part of a derived sum for table 400, whose index lies outside the record. It is cut
  // to 16 bits at each step like the others.
  uint16_t somme_entites = 0;
  for (uint16_t i = 0; i < nombre; ++i) {
    lecteur.debut_enregistrement();
    t.champs(lecteur, t.tableau[i]);
    if constexpr (std::is_same_v<R, CompoEntite>) {
      // Written before the count is added: entities with 4, 1 and 3 fields get 0, 4 and 5. The
      // assignment also takes place for a record whose read failed, as the status is looked at
      // only afterwards.
      g_usDYNChampEntite[i] = somme_entites;
      somme_entites = static_cast<uint16_t>(somme_entites + t.tableau[i].ucNbChampEntite);
    }
    // Tested once per record, after all its fields. The record that failed stays in the array with
    // the fields it did receive, and the texts among them are freed with the table.
    if (lecteur.statut() != kob::KOB_OK) return lecteur.statut();
  }
  return kob::KOB_OK;
}

// Common end of both loaders. The OUT line and the result are traced for a failed load too,
// whereas a refusal by the guard returns before any trace.
template <class R>
uint16_t conclure(const Table<R>& t, uint16_t resultat) {
  tracer_debug("%s << OUT", t.init);
  tracer_debug("usResultat = 0x%04x", resultat);
  return resultat;
}

// Body shared by the usGTInit functions of the file tables. taille does not bound the reads; it is
// only traced and tested at the end.
template <class R>
uint16_t charger_fichier(const Table<R>& t, uint16_t fichier, uint64_t taille, uint16_t nombre) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  tracer_debug("%s >> IN", t.init);
  // The result that stands if preparer returns false; a reading that takes place replaces it.
  uint16_t resultat = kob::KOB_ERR_MEMOIRE;
  if (preparer(t, nombre)) {
    LecteurFichier lecteur(fichier, (t.regles & RT_VIDE_NUL) != 0);
    resultat = lire_enregistrements(t, lecteur, nombre);
  }
  // The offset is a constant 0 because the file reader has no position to show. The size is cut to
  // the width of unsigned in the trace, while the test below uses all 64 bits.
  tracer_debug("TailleData = %u, Offset = %u", static_cast<unsigned>(taille), 0u);
  // Applies only to a load that succeeded, so an earlier read error keeps its own status. The
  // records stay loaded in spite of the error returned here.
  if (resultat == kob::KOB_OK && taille != 0 && (t.regles & RT_FICHIER_110) != 0)
    resultat = kob::KOB_ERR_LECTURE;
  return conclure(t, resultat);
}

// Body shared by the usGTInit functions of the memory tables. Unlike the file variant, the size
// limits the reads and must be consumed exactly.
template <class R>
uint16_t charger_memoire(const Table<R>& t, const uint8_t* data, uint16_t taille, uint16_t nombre) {
  if (const uint16_t g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  tracer_debug("%s >> IN", t.init);
  uint16_t resultat = kob::KOB_ERR_MEMOIRE;
  // Declared outside the block because the reader exists only inside it. After a failed allocation
  // it stays 0 and is traced as such.
  uint64_t consommes = 0;
  if (preparer(t, nombre)) {
    LecteurMemoire lecteur(data, taille, (t.regles & RT_VIDE_NUL) != 0);
    resultat = lire_enregistrements(t, lecteur, nombre);
    consommes = lecteur.position();
  }
  tracer_debug("TailleData = %u, Offset = %u", static_cast<unsigned>(taille),
               static_cast<unsigned>(consommes));
  // A block of 10 bytes whose records end at byte 8 gives KOB_ERR_LECTURE, with all its records
  // loaded. With a count of 0 only an empty block can succeed.
  if (resultat == kob::KOB_OK && consommes != taille) resultat = kob::KOB_ERR_LECTURE;
  return conclure(t, resultat);
}

// Builds one descriptor per table, named after its Init function. The initialisers follow the
// member order of Table, so a member added or moved there must be moved here as well.
#define KOB_DESCRIPTEUR(id, Init, Suppr, Enreg, tableau, nombre, regles)                          \
  const Table<Enreg> table_##Init{"usGTInit" #Init, "usGTSuppr" #Suppr, #tableau, #nombre,        \
                                  tableau,          nombre,              regles, champs_##Init};
KOB_TABLES_FICHIER(KOB_DESCRIPTEUR)
KOB_TABLES_SSP(KOB_DESCRIPTEUR)
#undef KOB_DESCRIPTEUR

}  // namespace

// ---- The pairs --------------------------------------------------------------------------------

#define KOB_PAIRE_FICHIER(id, Init, Suppr, Enreg, tableau, nombre, regles)                  \
  uint16_t usGTInit##Init(uint16_t usNumFichier, uint64_t ulTailleData, uint16_t usNombre) { \
    return charger_fichier(table_##Init, usNumFichier, ulTailleData, usNombre);              \
  }                                                                                         \
  uint16_t usGTSuppr##Suppr() { return supprimer(table_##Init); }
// Same pair for the memory tables, with a pointer to the data in place of a file number. The Suppr
// function uses the descriptor named after Init, which keeps both halves on the same globals.
#define KOB_PAIRE_SSP(id, Init, Suppr, Enreg, tableau, nombre, regles)                         \
  uint16_t usGTInit##Init(const uint8_t* pucData, uint16_t usTailleData, uint16_t usNombre) { \
    return charger_memoire(table_##Init, pucData, usTailleData, usNombre);                    \
  }                                                                                            \
  uint16_t usGTSuppr##Suppr() { return supprimer(table_##Init); }
// Defines the functions themselves, outside the anonymous namespace so that they can be called
// from elsewhere.
KOB_TABLES_FICHIER(KOB_PAIRE_FICHIER)
KOB_TABLES_SSP(KOB_PAIRE_SSP)
#undef KOB_PAIRE_FICHIER
#undef KOB_PAIRE_SSP

// ---- Dispatch and walks -----------------------------------------------------------------------

namespace kob::tables {

// One row per table: its number and the addresses of its two functions. No array pointer is kept
// here, so the rows stay right through loads and releases.
#define KOB_ENTREE(id, Init, Suppr, Enreg, tableau, nombre, regles) {id, usGTInit##Init, usGTSuppr##Suppr},
// Rows follow the order of the list, which must be ascending by id for chercher. Too many entries
// for the declared size do not compile; too few would leave zero rows at the end and break that
// order.
const TableFichier TABLES_KOB[NOMBRE_TABLES_KOB] = {KOB_TABLES_FICHIER(KOB_ENTREE)};
const TableMemoire TABLES_SSP[NOMBRE_TABLES_SSP] = {KOB_TABLES_SSP(KOB_ENTREE)};
#undef KOB_ENTREE

namespace {
// Binary search shared by both arrays. The size N is deduced from the argument, so a resized table
// needs no change here.
template <class T, std::size_t N>
const T* chercher(const T (&tables)[N], uint16_t id) {
  const auto* it = std::lower_bound(std::begin(tables), std::end(tables), id,
                                    [](const T& t, uint16_t i) { return t.id < i; });
  // lower_bound gives the first row whose id is not smaller, which may belong to another table:
  // with ids 100 and 120, a search for 110 stops at 120. The equality test turns that into null.
  return it != std::end(tables) && it->id == id ? it : nullptr;
}

// Hands out the loaded records in array order. The visitor receives references to the live fields,
// so whatever it writes changes the table.
template <class R>
void visiter(const Table<R>& t, VisiteurTable& visiteur) {
  // A table that is not loaded produces no call at all to the visitor.
  if (t.tableau == nullptr) return;
  // The count remains as announced after a failed load, so the walk then also shows the failing
  // record and the zeroed ones behind it.
  for (uint16_t i = 0; i < t.nombre; ++i) {
    visiteur.debut(i);
    t.champs(visiteur, t.tableau[i]);
    // Adds the index of table 400 after its two stored fields, under a name of its own, so a
    // visitor meets it like the derived fields of other tables.
    if constexpr (std::is_same_v<R, CompoEntite>) {
      if (g_usDYNChampEntite != nullptr)
        visiteur.derive("usIndPremierChamp", g_usDYNChampEntite[i], t.tableau[i].ucNbChampEntite);
    }
  }
}
}  // namespace

// Returns a pointer into the constant array, or null for an unknown id. The caller must test it
// and has nothing to free.
const TableFichier* table_kob(uint16_t id) { return chercher(TABLES_KOB, id); }
const TableMemoire* table_ssp(uint16_t id) { return chercher(TABLES_SSP, id); }

// The result tells whether the id exists, not whether the table is loaded: a known table without
// an array returns true and the visitor sees nothing.
bool visiter_table(uint16_t id, VisiteurTable& visiteur) {
  switch (id) {
// A switch is used because each descriptor has its own record type, so they cannot share one
// array; each case calls the matching instance of visiter.
#define KOB_CAS(ident, Init, Suppr, Enreg, tableau, nombre, regles) \
  case ident:                                                       \
    visiter(table_##Init, visiteur);                                \
    return true;
    // Both lists share this switch, so an id present twice, in one list or across the two, is a
    // compile error.
    KOB_TABLES_FICHIER(KOB_CAS)
    KOB_TABLES_SSP(KOB_CAS)
#undef KOB_CAS
    default:
      return false;
  }
}

}  // namespace kob::tables
