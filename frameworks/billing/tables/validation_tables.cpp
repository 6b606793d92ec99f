// The rules a loaded tablebin.kob must keep (validation_tables.h).
#include "validation_tables.h"

#include <cstring>
#include <utility>

#include "cadre_kob.h"
#include "statuts_kob.h"
#include "tables_reference.h"

namespace kob::tables {
namespace {

// The cipher request carries 255 bytes of each key text of table 610.
constexpr std::size_t LONGUEUR_MAX_TEXTE_CLE = 255;
// The parity lookup reads table 613 as its first three (code, flag) pairs.
constexpr uint16_t NOMBRE_MIN_CHIF_FLAG = 3;

// Rule 1: walks a table's records adding up each derived index's count field without bounds, and
// stops at the first record whose index would have wrapped.
class ControleDerives final : public VisiteurTable {
 public:
  // One object serves one table: the sums and the verdict build up over its records and are not
  // reset. The table number is used in the error message.
  explicit ControleDerives(uint16_t id) : id_(id) {}
  bool valide() const { return valide_; }

  // Starts a record. Resetting rang_ while keeping sommes_ makes the nth derived field of every
  // record add to the same sum, which relies on records presenting their derived fields in the
  // same order.
  void debut(uint16_t index) override {
    index_ = index;
    rang_ = 0;
  }
  // Plain fields have no running sum, so these overrides do nothing. The references give write
  // access to the loaded record, and this visitor leaves the values as they are.
  void u8(const char*, uint8_t&) override {}
  void s8(const char*, uint8_t&) override {}
  void s8(const char*, int8_t&) override {}
  void u16(const char*, uint16_t&) override {}
  void s16(const char*, int16_t&) override {}
  void s32(const char*, int32_t&) override {}
  void fixe2(const char*, char (&)[2]) override {}
  void texte(const char*, char*&) override {}
  // The overload chosen by the field's type gives the largest index it can store, 65535 here and
  // 255 for the eight-bit form below. The stored value is not read, because it may already have
  // wrapped and would look valid.
  void derive(const char* nom, uint16_t&, unsigned compte) override { sommer(nom, compte, 0xFFFF); }
  void derive(const char* nom, uint8_t&, unsigned compte) override { sommer(nom, compte, 0xFF); }

 private:
  // On entry the sum is the true index of this record, the total of the counts before it, so it is
  // compared before this record's count is added. With eight-bit counts 200, 100, 1 the sums are
  // 0, 200 and 300, and the third record fails. With 200 and 100 alone the total of 300 passes,
  // since no stored index exceeds 200.
  void sommer(const char* nom, unsigned compte, uint64_t maximum) {
    uint64_t& somme = sommes_[rang_++];
    // A failure does not end the visit; the test on valide_ keeps later overflows in the same
    // table from being traced, so the message names the first one.
    if (valide_ && somme > maximum) {
      valide_ = false;
      tracer(MODULE_TABLES, NIVEAU_ERREUR,
             "Table %u, enregistrement %u : l'index %s (%llu) depasse %llu", id_, index_, nom,
             static_cast<unsigned long long>(somme), static_cast<unsigned long long>(maximum));
    }
    somme += compte;
  }

  uint16_t id_;
  uint16_t index_ = 0;
  unsigned rang_ = 0;
  // One running sum per derived field of a record. A table with more than four derived fields
  // would need a larger array, since sommer does not check the rank.
  uint64_t sommes_[4] = {};
  bool valide_ = true;
};

bool derives_valides() {
  for (const TableFichier& t : TABLES_KOB) {
    // A new visitor for each table starts the sums at zero. The first table that fails ends the
    // search.
    ControleDerives controle(t.id);
    visiter_table(t.id, controle);
    if (!controle.valide()) return false;
  }
  return true;
}

// Rule 2 for one parent table: `enfants(record, index)` gives the first child's index and the
// number of children of a record.
template <class R, class F>
bool enfants_dans_la_table(uint16_t id_parent, const R* parent, uint16_t nombre, uint16_t id_enfant,
                           uint16_t nombre_enfants, F enfants) {
  // A null parent array has no records to follow, so an absent parent table is accepted. An absent
  // child table is not excused: its count of 0 rejects any parent that has children.
  if (parent == nullptr) return true;
  for (uint16_t i = 0; i < nombre; ++i) {
    const auto [premier, compte] = enfants(parent[i], i);
    const uint32_t p = premier;
    const uint32_t c = compte;
    // A record without children is skipped because its first index may lie just past the end:
    // counts 3 and 0 over three children give the second parent index 3. An end equal to the child
    // count is accepted. The sum is made on 32 bits, so 65535 + 2 is compared as 65537 and not as
    // 1.
    if (c != 0 && p + c > nombre_enfants) {
      tracer(MODULE_TABLES, NIVEAU_ERREUR,
             "Table %u, enregistrement %u : enregistrements %u a %u hors de la table %u "
             "(%u enregistrements)",
             id_parent, i, p, p + c - 1, id_enfant, nombre_enfants);
      // Returning at the first bad record leaves one message for the maintainer; p + c - 1 in it
      // is the last child wanted, valid because c is not 0 here.
      return false;
    }
  }
  return true;
}

using Plage = std::pair<uint32_t, uint32_t>;

// Checks each link from a parent table to its child table, stopping at the first that fails.
// Tables such as 211, 241 and 602 appear as child and then as parent, so a reader going down
// several levels has every step covered. A new parent and child pair needs its own call here.
bool enfants_valides() {
  return enfants_dans_la_table(210, g_stMefDefTypeB2, g_usNbMefDefTypeB2, 211, g_usNbMefDefChpB2,
                               [](const MefDefTypeB2& r, uint16_t) {
                                 return Plage{r.usIndPremChpB2, r.NbChpB2};
                               }) &&
         enfants_dans_la_table(211, g_stMefDefChpB2, g_usNbMefDefChpB2, 293, g_usNbMefCRL2Val,
                               [](const MefDefChpB2& r, uint16_t) {
                                 return Plage{r.usIndPremCorresp, r.ucNbCorresp};
                               }) &&
         // Condition n is record n - 1 of table 213; 0 is no condition.
         enfants_dans_la_table(211, g_stMefDefChpB2, g_usNbMefDefChpB2, 213,
                               g_usNbMefDefChpB2Cond,
                               [](const MefDefChpB2& r, uint16_t) {
                                 // Number 4 becomes Plage{3, 1} and needs at least four
                                 // conditions. Zero is handled apart because the unsigned
                                 // subtraction would turn it into 4294967295; the empty range
                                 // makes the check skip the record.
                                 return r.ucNumCondition == 0 ? Plage{0, 0}
                                                              : Plage{r.ucNumCondition - 1u, 1};
                               }) &&
         enfants_dans_la_table(240, g_stCtlFamillePS, g_usNbCtlFamillePS, 241, g_usNbCtlHyperGrp,
                               [](const CtlFamillePS& r, uint16_t) {
                                 return Plage{r.usIndPremHyperGrp, r.ucNbHyperGrp};
                               }) &&
         enfants_dans_la_table(240, g_stCtlFamillePS, g_usNbCtlFamillePS, 244, g_usNbCtlGrpExcl,
                               [](const CtlFamillePS& r, uint16_t) {
                                 // Table 240 has two separate sets of children, so it is walked
                                 // twice, once against table 241 and once against table 244.
                                 return Plage{r.usIndPremGrpExcl, r.ucNbGrpExcl};
                               }) &&
         enfants_dans_la_table(241, g_stCtlHyperGrp, g_usNbCtlHyperGrp, 242, g_usNbCtlSuperGrp,
                               [](const CtlHyperGrp& r, uint16_t) {
                                 return Plage{r.usIndPremSuperGrp, r.ucNbSuperGrp};
                               }) &&
         enfants_dans_la_table(242, g_stCtlSuperGrp, g_usNbCtlSuperGrp, 243, g_usNbCtlGrp,
                               [](const CtlSuperGrp& r, uint16_t) {
                                 return Plage{r.usIndPremGrp, r.ucNbGrp};
                               }) &&
         enfants_dans_la_table(244, g_stCtlGrpExcl, g_usNbCtlGrpExcl, 245, g_usNbCtlGrpObl,
                               [](const CtlGrpExcl& r, uint16_t) {
                                 return Plage{r.usIndPremGrpRenduObl, r.ucNbGrpPlage};
                               }) &&
         enfants_dans_la_table(260, g_stMefResteB2, g_usNbResteB2, 261, g_usNbResteChpB2,
                               [](const MefResteB2& r, uint16_t) {
                                 return Plage{r.usIndPremChpReste, r.ucNbChpB2};
                               }) &&
         // The leading records of table 262 searched for the type.
         enfants_dans_la_table(260, g_stMefResteB2, g_usNbResteB2, 262, g_usNbChpB2MajSecur,
                               [](const MefResteB2& r, uint16_t) {
                                 // The range starts at 0 for every record, so the check comes down
                                 // to ucNbChpB2Secur not exceeding the size of table 262. Records
                                 // of table 260 may share these leading entries.
                                 return Plage{0, r.ucNbChpB2Secur};
                               }) &&
         // A portion of the CRL value buffer, which the invoice update writes into.
         enfants_dans_la_table(292, g_stMefCRL2, g_usNbMefCRL2, 291, g_usNbMefCRL1Val,
                               [](const MefCRL2& r, uint16_t) {
                                 // An end past the table would mean a write outside the array, not
                                 // just a bad read. Position 120 with length 8 requires at least
                                 // 128 records in table 291.
                                 return Plage{r.usPosPortion, r.LgPortionCRL};
                               }) &&
         enfants_dans_la_table(294, g_stTypesB2ACreer, g_usNbTypesB2ACreer, 295,
                               g_usNbFamPSTypeB2,
                               [](const TypesB2ACreer& r, uint16_t) {
                                 return Plage{r.usIndPremiereFamillePS, r.ucNbFamillesPS};
                               }) &&
         enfants_dans_la_table(300, g_stConstGrpOut, g_usNbPosteTabGroupOut, 301,
                               g_usNbPosteTabParam,
                               [](const ConstGrpOut& r, uint16_t) {
                                 return Plage{r.usIndPremierParam, r.ucNbParam};
                               }) &&
         enfants_dans_la_table(400, g_stCompoEntite, g_usNbCompoEntite, 401, g_usNbChampEntite,
                               [](const CompoEntite& r, uint16_t i) {
                                 // Table 400 keeps its derived index in a separate array, parallel
                                 // to the records, instead of in the record itself. This is the
                                 // one link that uses the record number passed to the callback.
                                 return Plage{g_usDYNChampEntite[i], r.ucNbChampEntite};
                               }) &&
         enfants_dans_la_table(501, g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect, 502,
                               g_usNbPosteTabGrpOutLect,
                               [](const SuperGrpOutLect& r, uint16_t) {
                                 // This index is stored on eight bits, so the check depends on
                                 // derives_valides having passed first. A true index of 300 is
                                 // stored as 44, and 44 could fall inside table 502 and be
                                 // accepted while pointing at the wrong groups.
                                 return Plage{r.ucIndPremierGroupe, r.ucNbGroupes};
                               }) &&
         enfants_dans_la_table(551, g_stCERTIFInMsg, g_usNbCERTIFInMsg, 552,
                               g_usNbCERTIFInMsgZones,
                               [](const CERTIFMsg& r, uint16_t) {
                                 return Plage{r.usIndPremiereZone, r.usNbZones};
                               }) &&
         enfants_dans_la_table(553, g_stCERTIFOutMsg, g_usNbCERTIFOutMsg, 554,
                               g_usNbCERTIFOutMsgZones,
                               [](const CERTIFMsg& r, uint16_t) {
                                 // Tables 551 and 553 share the CERTIFMsg record type but have
                                 // different children, 552 and 554. The child table given in the
                                 // call is what tells them apart.
                                 return Plage{r.usIndPremiereZone, r.usNbZones};
                               }) &&
         enfants_dans_la_table(600, g_stTrdGrp, g_usNbTrdGrp, 605, g_usNbTrdAff,
                               [](const TrdGrp& r, uint16_t) {
                                 return Plage{r.usIndPremiereAffectation, r.ucNbAffectations};
                               }) &&
         enfants_dans_la_table(601, g_stTrdTst, g_usNbTrdTst, 602, g_usNbTrdNumCond,
                               [](const TrdTst& r, uint16_t) {
                                 return Plage{r.usIndPremiereCondition, r.ucNbConditions};
                               }) &&
         enfants_dans_la_table(602, g_aucTrdNumCond, g_usNbTrdNumCond, 603, g_usNbTrdCond,
                               [](const uint8_t& r, uint16_t) { return Plage{r, 1}; }) &&
         enfants_dans_la_table(610, g_stFACTCHIFCles, g_usNbFACTCHIFCles, 611,
                               g_usNbFACTCHIFTypeB2,
                               [](const FACTCHIFCles& r, uint16_t) {
                                 return Plage{r.usIndPremTypeB2, r.usNbTypeB2};
                               }) &&
         enfants_dans_la_table(611, g_stFACTCHIFTypeB2, g_usNbFACTCHIFTypeB2, 612,
                               g_usNbFACTCHIFChpB2,
                               [](const FACTCHIFTypeB2& r, uint16_t) {
                                 return Plage{r.usIndPremChpB2, r.ucNbChpB2};
                               }) &&
         enfants_dans_la_table(614, g_stCHIFCertMajTL, g_usNbCHIFCertMajTL, 615,
                               g_usNbCHIFFicatMajTL,
                               [](const CHIFCertMaj& r, uint16_t) {
                                 // As with the message tables, 614 and 617 share a record type,
                                 // CHIFCertMaj, and differ in their child table, 615 here and 618
                                 // below.
                                 return Plage{r.usIndPremFicat, r.usNbFicat};
                               }) &&
         enfants_dans_la_table(617, g_stCHIFCertMajPCSC, g_usNbCHIFCertMajPCSC, 618,
                               g_usNbCHIFFicatMajPCSC,
                               [](const CHIFCertMaj& r, uint16_t) {
                                 return Plage{r.usIndPremFicat, r.usNbFicat};
                               }) &&
         enfants_dans_la_table(900, g_stTypeMasque, g_usNbPosteTabstTypeMasque, 901,
                               g_usNbPosteTabstMasqueCondB2,
                               [](const TypeMasque& r, uint16_t) {
                                 return Plage{r.usIndPremiereCondition, r.usNbConditions};
                               }) &&
         enfants_dans_la_table(900, g_stTypeMasque, g_usNbPosteTabstTypeMasque, 902,
                               g_usNbPosteTabstMasqueTypeB2,
                               [](const TypeMasque& r, uint16_t) {
                                 // Second set of children of table 900, independent of its
                                 // conditions in table 901. The records reached here are parents
                                 // in turn, checked against table 903 by the next call.
                                 return Plage{r.usIndPremierTypeB2, r.usNbTypesB2};
                               }) &&
         enfants_dans_la_table(902, g_stMasqueTypeB2, g_usNbPosteTabstMasqueTypeB2, 903,
                               g_usNbPosteTabstMasqueTypeChpB2,
                               [](const MasqueTypeB2& r, uint16_t) {
                                 return Plage{r.usIndPremierChampMasque, r.usNbChampsMasques};
                               }) &&
         enfants_dans_la_table(953, g_stoutChgFactTlaMsg, g_usNbPosteTabstoutChgFactTlaMsg, 954,
                               g_usNbPosteTabstoutChgFactTlaMsgConst,
                               [](const OutChgFactTlaMsg& r, uint16_t) {
                                 return Plage{r.usIndPremiereConst, r.usNbConst};
                               });
}

// Rule 3.
bool drapeaux_suffisants() {
  // Unlike the links above, an absent table is refused here, because its count is 0. More than
  // three records are accepted, and the codes and flags themselves are not examined.
  if (g_usNbCHIFFlag >= NOMBRE_MIN_CHIF_FLAG) return true;
  tracer(MODULE_TABLES, NIVEAU_ERREUR, "Table 613 : %u enregistrements, %u au moins",
         g_usNbCHIFFlag, NOMBRE_MIN_CHIF_FLAG);
  return false;
}

// Rule 4.
bool textes_de_cle_valides() {
  if (g_stFACTCHIFCles == nullptr) return true;
  for (uint16_t i = 0; i < g_usNbFACTCHIFCles; ++i) {
    const FACTCHIFCles& r = g_stFACTCHIFCles[i];
    // Each text is paired with its field name so that the message can say which of the three is
    // too long.
    const std::pair<const char*, const char*> textes[] = {
        {"pcTexte1", r.pcTexte1}, {"pcTexte2", r.pcTexte2}, {"pcTexte3", r.pcTexte3}};
    for (const auto& [nom, texte] : textes) {
      // A missing text counts as length 0, which also keeps a null pointer away from strlen. A
      // text of 255 characters passes and one of 256 is refused; the terminator is not counted.
      const std::size_t longueur = texte != nullptr ? std::strlen(texte) : 0;
      if (longueur > LONGUEUR_MAX_TEXTE_CLE) {
        tracer(MODULE_TABLES, NIVEAU_ERREUR,
               "Table 610, enregistrement %u : %s de %zu caracteres, %zu au plus", i, nom,
               longueur, LONGUEUR_MAX_TEXTE_CLE);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// To be called once the tables are loaded, since it reads the global arrays and counts. The order
// matters: the link checks trust stored indexes, so the wrap check comes first. Evaluation stops
// at the first broken rule, which is traced, and the caller gets the same status whichever rule it
// was. The tables stay loaded after a failure.
uint16_t valider_tables() {
  return derives_valides() && enfants_valides() && drapeaux_suffisants() && textes_de_cle_valides()
             ? KOB_OK
             : KOB_ERR_COHERENCE_KOB;
}

}  // namespace kob::tables
