// The controls of an invoice formatting's input zone, over control tables laid out in memory,
// the test scripts of fixtures/scripts/kobosx (module "factb2") and, for the whole chain, the
// norm's data dictionary in the common services.
#include "controles_facture.h"

#include <functional>

#include "cycle_vie.h"
#include "essai_b2.h"
#include "jsapi.h"
#include "recherches_b2.h"
#include "pont_script.h"
#include "tables_reference.h"
#include "zone_memoire.h"

namespace {

using kob::essai::ZoneEssai;
using kob::test::concat;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;
using kob::test::TableEnPlace;

// Static storage, because the rows of t970_ keep the address of the name and not a copy of it.
char ETAPE1[] = "KOB_FACEssaiEtape1";
char ETAPE6[] = "KOB_FACEssaiEtape6";

// Family 0 (physicians): hyper-group 101 > super-group 101 > 101, 102, 110, 120 mandatory, 130
//   (up to 99), 140 and 141 optional; 140 and 141 form an exclusive set whose first member makes
//   130 mandatory, and exclude each other.
// Family 1: hyper-group 101 > super-group 101 (101, 110, 120) and super-group 130 (mandatory, up
//   to 5 occurrences: 130 mandatory, 131 optional).
// Family 2: the structure of family 0, without exclusive set.
// An act 131 needs a 130 before it in its super-group occurrence; 120 needs itself.
class Controles : public kob::test::AvecFrame {
 protected:
  // Leaves the scripts of "factb2" answering family 0 (setting 1) and accepting up to 1000 records
  // (setting 3). A fatal failure here makes googletest skip the test body but still run TearDown.
  void SetUp() override {
    AvecFrame::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "factb2"));
    regler(1, 0);
    regler(2, 0);
    regler(3, 1000);
    regler(4, 0);
  }
  void TearDown() override { scripts_.arreter(); }

  // Calls a global script function with two integers. The two failure values, -99 for a call the
  // engine could not complete and -98 for a result that is not an integer, stay distinct from the
  // -1 that EssaiLu gives past its last value.
  int appeler(const char* nom, int a, int b = 0) {
    const kob::EnvironnementScripts& env = kob::environnement_scripts();
    jsval args[2] = {INT_TO_JSVAL(a), INT_TO_JSVAL(b)};
    jsval r = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, nom, 2, args, &r)) return -99;
    return JSVAL_IS_INT(r) ? JSVAL_TO_INT(r) : -98;
  }
  // The assertion leaves this helper only, not the caller: in a test body the lines after a failed
  // setting still run, while in SetUp the failure is enough to skip the body.
  void regler(int quoi, int valeur) { ASSERT_EQ(appeler("EssaiRegler", quoi, valeur), 0); }

  // Declared before scripts_, so it is destroyed after it: the scripts started in this directory
  // never outlive it.
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
  // Modes '1' and '2' have a row; the chain's "mode inconnu" case relies on '9' having none.
  TableEnPlace<ModeSecurisation, uint16_t> t530_{g_stModeSecurisation, g_usNbModeSecur,
                                                {{'1', 1}, {'2', 2}}};
  // One range of group numbers to drop, both ends included: the framing test expects 950 and also
  // 999 to disappear.
  TableEnPlace<ComGrpNonTrt, uint16_t> t102_{g_stComGrpNonTrt, g_usNbComGrpNonTrt, {{900, 999}}};
  // 120 is the row that carries 99 in place of 3, and the chain expects its absence to be reported
  // even when 102 and 110 are absent too.
  TableEnPlace<ComGrp, uint16_t> t100_{g_stComGrp, g_usNbComGrp,
                                      {{101, 3, 1, 0, 0}, {102, 3, 1, 0, 0}, {110, 3, 1, 0, 0},
                                       {120, 99, 1, 0, 0}, {130, 3, 0, 0, 0}, {131, 3, 0, 0, 0},
                                       {140, 3, 0, 0, 0}, {141, 3, 0, 0, 0}}};
  // A family is the index of its row, so the rows must keep their order and family 5 falls
  // outside. The fourth column is the first row used in t241_: 0, 1, then 0 again, which gives
  // family 2 the structure of family 0.
  TableEnPlace<CtlFamillePS, uint16_t> t240_{g_stCtlFamillePS, g_usNbCtlFamillePS,
                                            {{1, 1, 1, 0, 0}, {24, 1, 0, 1, 1}, {50, 1, 0, 0, 1}}};
  // The last two columns are a count and a first index into t242_: the second row takes 2
  // super-groups from index 1, that is 101 and 130.
  TableEnPlace<CtlHyperGrp, uint16_t> t241_{g_stCtlHyperGrp, g_usNbCtlHyperGrp,
                                           {{101, 1, 1, 1, 0}, {101, 1, 1, 2, 1}}};
  // The last two columns select a slice of t243_: 7 groups from 0, 3 from 7 and 2 from 10, which
  // covers its 12 rows. Inserting a group means shifting the indexes after it.
  TableEnPlace<CtlSuperGrp, uint16_t> t242_{g_stCtlSuperGrp, g_usNbCtlSuperGrp,
                                           {{101, 1, 1, 7, 0}, {101, 1, 1, 3, 7}, {130, 1, 5, 2, 10}}};
  // Number, mandatory flag, largest number of occurrences. The same number appears in two slices,
  // so a test that edits a row by index, such as 4 for the 130 of family 0, depends on this order.
  TableEnPlace<CtlGrp, uint16_t> t243_{g_stCtlGrp, g_usNbCtlGrp,
                                      {{101, 1, 1, 0}, {102, 1, 1, 0}, {110, 1, 1, 0}, {120, 1, 1, 0},
                                       {130, 0, 99, 0}, {140, 0, 1, 0}, {141, 0, 1, 0},
                                       {101, 1, 1, 0}, {110, 1, 1, 0}, {120, 1, 1, 0},
                                       {130, 1, 1, 0}, {131, 0, 1, 0}}};
  // The 139 is no group of the zone; it is what an absent but required set is reported with:
  // 0xB000 + 139 = 0xB08B.
  TableEnPlace<CtlGrpExcl, uint16_t> t244_{g_stCtlGrpExcl, g_usNbCtlGrpExcl, {{139, 0, 2, 1, 0}}};
  TableEnPlace<uint16_t, uint16_t> t245_{g_usCtlGrpObl, g_usNbCtlGrpObl, {130, 0}};
  TableEnPlace<CtlGrpIncomp, uint16_t> t256_{g_stCtlGrpIncomp, g_usNbCtlGrpIncomp, {{140, 0}, {141, 0}}};
  TableEnPlace<CtlGrpDetObl, uint16_t> t257_{g_stCtlGrpDetObl, g_usNbCtlGrpDetObl,
                                            {{131, 130, 0}, {120, 120, 0}}};
  // The 5 in the row of 130 is the number of items that share a record. Groups without a row, such
  // as 110 and 120, add nothing to the size.
  TableEnPlace<TypesB2ACreer, uint16_t> t294_{
      g_stTypesB2ACreer, g_usNbTypesB2ACreer,
      {{101, 1, 1, {'1', 'A'}, 0x99, 1, 1, 2, 0},
       {130, 1, 1, {'4', 'A'}, 0x99, 5, 2, 2, 0},
       {131, 0, 0, {'4', 'S'}, 0x99, 1, 2, 2, 0}}};
  TableEnPlace<FamPSTypeB2, uint16_t> t295_{g_stFamPSTypeB2, g_usNbFamPSTypeB2, {{0}, {1}}};
  TableEnPlace<ScriptAExecuter, uint16_t> t970_{g_stScriptAExecuter,
                                               g_usNbPosteTabstScriptAExecuter,
                                               {{1, ETAPE1, 1}, {6, ETAPE6, 3}}};
};

// The low digits of a refusal tell where it happened: 0xF900 plus the ordinal of the group read,
// 0xA000 plus the ordinal for an unknown number, and 0xB000 plus the number of the mandatory group
// when the data ends before it, so 120 gives 0xB078.
TEST_F(Controles, MarcheDeLaStructure) {
  // 4 + 296 groups put the last 120 at ordinal 301, which does not fit in a byte, hence the
  // expected 0xF9FF. The case also relies on the 296 repeats of 130 being accepted: a refusal at
  // the 100th would be at ordinal 104 and give 0xF968.
  std::vector<uint16_t> longue = {101, 102, 110, 120};
  for (int i = 0; i < 296; ++i) longue.push_back(130);
  longue.push_back(120);  // at ordinal 301
  struct Cas {
    const char* nom;
    uint8_t famille;
    std::vector<uint16_t> groupes;
    kob::Statut statut;
  };
  // In family 1 a second 130 is accepted because it heads its super-group and opens a new
  // occurrence, whereas a second 131 exceeds its maximum of 1 and heads nothing, so it is refused
  // at ordinal 6. In family 0 a 130 after 140 comes too late, since the walk does not go back.
  const Cas cas[] = {
      {"complete", 0, {101, 102, 110, 120}, 0},
      {"actes repetes", 0, {101, 102, 110, 120, 130, 130}, 0},
      {"obligatoire absent, suite presente", 0, {101, 102, 120}, 0xF903},
      {"obligatoire absent en fin", 0, {101, 102, 110}, 0xB078},
      {"groupe inconnu", 0, {101, 102, 777}, 0xA003},
      {"groupe repete au maximum 1", 0, {101, 101}, 0xF902},
      {"incompatibles", 0, {101, 102, 110, 120, 130, 140, 141}, 0xF907},
      {"ordre non attendu", 0, {101, 102, 110, 120, 140, 130}, 0xF906},
      {"ordinal plafonne", 0, longue, 0xF9FF},
      {"super-groupe repete", 1, {101, 110, 120, 130, 131, 130}, 0},
      {"super-groupe repete par son groupe de tete", 1, {101, 110, 120, 130, 130}, 0},
      {"super-groupe obligatoire absent", 1, {101, 110, 120}, 0xB082},
      {"groupe repete dans le super-groupe", 1, {101, 110, 120, 130, 131, 131}, 0xF906},
      {"famille hors table", 5, {101}, 0xFFFF},
      {"zone vide", 0, {}, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Octets z;
    for (uint16_t g : c.groupes) z = concat({z, groupe(g, {octets("1")})});
    ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
    EXPECT_EQ(kob::usFSEControlerStructureFSE(c.famille, zone.zdata()), c.statut);
  }
}

// The edited rows belong to this test alone, as googletest builds a new fixture for each one. Both
// refusals carry ordinal 1: the walk stops on the 101 it could not consume instead of looping on
// it.
TEST_F(Controles, RepetitionSansGroupeConsommeRefusee) {
  // A repeatable hyper-group whose only super-group is optional and carries another number: the
  // group read would be walked again and again without being consumed.
  t241_.lignes()[0].ucOccMax = 2;
  t242_.lignes()[0].usIdSuperGrp = 999;
  t242_.lignes()[0].ucObligatoire = 0;
  const Octets z = groupe(101, {octets("1")});
  ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
  EXPECT_EQ(kob::usFSEControlerStructureFSE(0, zone.zdata()), 0xF901);
  // The same for a repeatable super-group whose first group is optional and another one.
  t242_.lignes()[0] = {101, 1, 2, 1, 5};  // its only group: 140, optional
  // The super-group now bears the right number, 101, but its slice starts at index 5, so nothing
  // in it can consume the group read.
  EXPECT_EQ(kob::usFSEControlerStructureFSE(0, zone.zdata()), 0xF901);
}

TEST_F(Controles, ReglesDesGroupesIncompatiblesEtRequisParUnActe) {
  // The marks of groups already seen last from one call to the next, so they are cleared first and
  // the order of the calls below matters.
  usGTMAZPresenceGrpIncomp();
  EXPECT_EQ(kob::usFSEControleGrpIncomp(140, 3), 0);
  EXPECT_EQ(kob::usFSEControleGrpIncomp(140, 4), 0);  // the same group again
  // Refused because 140 was seen two calls earlier; the 5 is the ordinal passed in.
  EXPECT_EQ(kob::usFSEControleGrpIncomp(141, 5), 0xF905);
  EXPECT_EQ(kob::usFSEControleGrpIncomp(110, 6), 0);  // not listed
  usGTMAZPresenceGrpDetObl();
  EXPECT_EQ(kob::usFSEControleGrpNivActeRdObl(131, 2), 0xF902);  // 130 not seen
  // This call records the 130, which is what lets the same act 131 pass on the next line after
  // being refused above.
  EXPECT_EQ(kob::usFSEControleGrpNivActeRdObl(130, 3), 0);
  EXPECT_EQ(kob::usFSEControleGrpNivActeRdObl(131, 4), 0);
  EXPECT_EQ(kob::usFSEControleGrpNivActeRdObl(120, 5), 0);       // (A, A) never fails
  // The arguments are the group expected, the group read, whether the expected one is mandatory,
  // whether the data is finished, and the ordinal. An optional group that is not the one read is
  // stepped over: the index goes from 4 to 5 with status 0.
  uint8_t indice = 4;
  EXPECT_EQ(kob::usFSEControleGroupeLu(130, 120, 0, false, 3, &indice), 0);
  EXPECT_EQ(indice, 5);
  // With the data finished the absent group itself is named: 0xB000 + 130 = 0xB082. The two calls
  // after it still have a group to read and so report its ordinal, 3.
  EXPECT_EQ(kob::usFSEControleGroupeLu(130, 120, 1, true, 3, &indice), 0xB082);
  EXPECT_EQ(kob::usFSEControleGroupeLu(130, 777, 1, false, 3, &indice), 0xA003);
  EXPECT_EQ(kob::usFSEControleGroupeLu(130, 120, 1, false, 3, &indice), 0xF903);
}

TEST_F(Controles, TailleDeLaFactureEnEnregistrements) {
  Octets z;
  // 110 and 120 take an ordinal but reach no script call, which is why the expected ordinals run
  // 1, 4, 5, 6, 7.
  for (uint16_t g : {101, 110, 120, 130, 131, 130, 131})
    z = concat({z, groupe(g, {octets("1")})});
  ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
  ASSERT_EQ(kob::usFSEControlerStructureFSE(1, zone.zdata()), 0);
  // (records, grouped items, single items, first occurrence not counted, ordinal, kind, state)
  const std::vector<std::vector<int>> attendus = {{1, 0, 0, 0, 1, 1, 1},
                                                  {2, 1, 0, 0, 4, 2, 1},
                                                  {2, 1, 0, 1, 5, 2, 0},
                                                  {3, 1, 0, 0, 6, 2, 1},
                                                  {4, 1, 1, 0, 7, 2, 1}};
  // The script keeps what it received as one flat list, seven values a call, so value i of call k
  // is at k * 7 + i. The second 130 opens record 3 instead of joining the first one's, with the
  // grouped count back at 1.
  for (std::size_t k = 0; k < attendus.size(); ++k)
    for (std::size_t i = 0; i < 7; ++i)
      EXPECT_EQ(appeler("EssaiLu", static_cast<int>(k * 7 + i)), attendus[k][i]) << k << "," << i;
  // Five calls fill the indexes 0 to 34; the -1 at 35 proves that there was no sixth.
  EXPECT_EQ(appeler("EssaiLu", 35), -1);
  // The script refuses a fourth record; the counting states start again from the table's.
  regler(3, 3);
  usGTRazCompteurs();
  // The limit of 3 lets the walk reach the last 131, whose record would be the fourth.
  EXPECT_EQ(kob::usFSEControlerStructureFSE(1, zone.zdata()), 0xF950);
  // Grouped items: the 1st, 6th, 11th... add a record.
  uint16_t enr = 0, groupes = 0, uniques = 0;
  // Lifts the limit of 3 set above, so that the script does not interfere with the counting.
  regler(3, 1000);
  for (int i = 1; i <= 11; ++i)
    ASSERT_EQ(kob::usFSEControleTailleFacture(130, 0x99, 0, 1, &enr, &groupes, &uniques), 0);
  EXPECT_EQ(enr, 3);
  EXPECT_EQ(groupes, 11);
  // A group without a row in t294_ is accepted without being counted.
  EXPECT_EQ(kob::usFSEControleTailleFacture(110, 0x99, 0, 1, &enr, &groupes, &uniques), 0);
}

TEST_F(Controles, EnsemblesExclusifs) {
  struct Cas {
    std::vector<uint16_t> groupes;
    uint8_t requis;
    kob::Statut statut;
    int obligatoire_130;  // -1: not looked at
  };
  const Cas cas[] = {
      {{101, 140, 120}, 0, 0, 1},
      {{101, 120}, 0, 0, 0},
      {{101, 140, 120, 141}, 0, 0xF904, -1},
      {{140, 101, 140}, 0, 0xF903, -1},
      {{101, 120}, 1, 0xB08B, -1},
  };
  // The cases run in this order on purpose: the first leaves 130 mandatory, and the second,
  // without a member of the set, expects the flag back at 0.
  for (const Cas& c : cas) {
    t244_.lignes()[0].ucPresenceRequise = c.requis;
    Octets z;
    for (uint16_t g : c.groupes) z = concat({z, groupe(g, {octets("1")})});
    ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
    EXPECT_EQ(kob::usFSEControlerGrpExcl(0, zone.zdata()), c.statut);
    if (c.obligatoire_130 >= 0) {
      EXPECT_EQ(t243_.lignes()[4].ucObligatoire, c.obligatoire_130);
    }
  }
  // The member present makes 130 mandatory for the walk of the same call.
  t244_.lignes()[0].ucPresenceRequise = 0;
  // Without the exclusive set 130 would be optional and this zone would pass; once it is
  // mandatory, the 140 at ordinal 5 is read where 130 is due.
  const Octets z = concat({groupe(101, {octets("1")}), groupe(102, {octets("1")}),
                           groupe(110, {octets("1")}), groupe(120, {octets("1")}),
                           groupe(140, {octets("1")})});
  ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
  ASSERT_EQ(kob::usFSEControlerGrpExcl(0, zone.zdata()), 0);
  EXPECT_EQ(kob::usFSEControlerStructureFSE(0, zone.zdata()), 0xF905);
  // Family 9 has no row, yet the status is 1: an empty zone is reported before the family matters.
  ZoneEssai vide = ZoneEssai::decoupee(Octets{}, {0});
  EXPECT_EQ(kob::usFSEControlerGrpExcl(9, vide.zdata()), 1);
}

TEST_F(Controles, CadrageEtGroupesNonTraites) {
  struct Cas {
    const char* nom;
    Octets zone;
    kob::Statut statut;
    Octets reste;
  };
  const Octets a = groupe(101, {octets("A")});
  const Octets b = groupe(950, {octets("B")});
  const Octets c = groupe(999, {octets("CC")});
  // A group is a two-byte number (0x00 0x65 is 101), a length, then its data. A header that is cut
  // short, a length over 5 bytes or a length of 0 gives 0xF810, while a readable length that runs
  // past the data, here 9 with 2 bytes left, gives 1.
  const Cas cas[] = {
      {"deux exclus consecutifs", concat({a, b, c, a}), 0, concat({a, a})},
      {"rien a retirer", concat({a, a}), 0, concat({a, a})},
      {"premier octet seul", concat({a, Octets{0x00}}), 0xF810, {}},
      {"identifiant seul", concat({a, Octets{0x00, 0x65}}), 0xF810, {}},
      {"longueur coupee", concat({a, Octets{0x00, 0x65, 0x82, 0x01}}), 0xF810, {}},
      {"longueur sur 5 octets", concat({a, Octets{0x00, 0x65, 0x85, 1, 1, 1, 1, 1}}), 0xF810, {}},
      {"groupe de longueur 0", concat({a, Octets{0x00, 0x65, 0x00}}), 0xF810, {}},
      {"groupe au-dela des donnees", concat({a, Octets{0x00, 0x65, 0x09, 1, 'x'}}), 1, {}},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto* bloc = static_cast<uint8_t*>(kob::allouer(k.zone.size()));
    std::memcpy(bloc, k.zone.data(), k.zone.size());
    uint8_t* p = bloc;
    uint64_t taille = k.zone.size();
    // The view holds the addresses of p and taille, so a zone shortened by the control shows in
    // these locals.
    kob::ZData z{1, &p, &taille};
    uint16_t numero = 0xFF;
    JSObject* objet = nullptr;
    ASSERT_EQ(kob::usScriptInitialiserZoneMemoire(bloc, taille, 1, kob::NOM_ZONE_ENTREE, &numero, &objet), 0);
    // The object was rooted at the address of this local; the root goes before the local does, or
    // the collector would later follow a dead address.
    KOB_LIE(JS_RemoveRoot)(kob::environnement_scripts().contextJS, &objet);
    const uint16_t avant = numero;
    EXPECT_EQ(kob::usCTCtrlFormatGrpNonTraite(&numero, &z), k.statut);
    if (k.statut == 0) {
      EXPECT_EQ(Octets(bloc, bloc + taille), k.reste);
      // The zone seen by the scripts and the common services has the new length.
      std::size_t lg = 0;
      uint8_t* vu = nullptr;
      ASSERT_EQ(KOB_LIE(MC_pucLireBuffer)(numero, &lg, &vu), 0);
      EXPECT_EQ(lg, k.reste.size());
      EXPECT_EQ(vu, bloc);
      // With nothing to remove the zone must keep its number; otherwise numero is the one the
      // control left, which is why it is used for the calls that follow.
      if (k.reste.size() == k.zone.size()) {
        EXPECT_EQ(numero, avant);
      }
    }
    // The zone refers to bloc itself and not to a copy, so it is released before the block.
    KOB_LIE(MC_usLibererZoneMemoire)(numero);
    kob::liberer(bloc);
  }
}

// The whole chain, with the norm's data dictionary in the common services.
class ChaineControles : public Controles {
 protected:
  void SetUp() override {
    Controles::SetUp();
    // The dictionary has to be in place before the common services are initialised below.
    thelvane::test::ecrire_fichier(
        (racine_ / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    ASSERT_EQ(KOB_LIE(MC_usInitLIB)(nullptr, nullptr), 0);
  }
  void TearDown() override {
    KOB_LIE(MC_usTermLIB)();
    Controles::TearDown();
  }

  // Registers the input as a zone, runs the controls on it and gives back their status, with what
  // remains of the input if asked. The controls run only when the registration succeeded; the
  // cleanup runs in both cases.
  kob::Statut chaine(char mode, char type, const Octets& entree, uint8_t* famille,
                     Octets* reste = nullptr) {
    // The extra byte keeps the allocation from being empty for an empty input.
    auto* bloc = static_cast<uint8_t*>(kob::allouer(entree.size() + 1));
    std::memcpy(bloc, entree.data(), entree.size());
    uint8_t* p = bloc;
    uint64_t taille = entree.size();
    kob::ZData z{1, &p, &taille};
    uint16_t numero = 0xFF;
    JSObject* objet = nullptr;
    kob::Statut s = kob::usScriptInitialiserZoneMemoire(bloc, taille, 1, kob::NOM_ZONE_ENTREE,
                                                        &numero, &objet);
    if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(kob::environnement_scripts().contextJS, &objet);
    if (s == 0) s = kob::usFSEControle(mode, type, famille, &numero, &z);
    // Copied before the block is freed, with the length as the controls left it.
    if (reste != nullptr) *reste = Octets(bloc, bloc + taille);
    if (numero != 0xFF) KOB_LIE(MC_usLibererZoneMemoire)(numero);
    kob::liberer(bloc);
    return s;
  }
};

// The four groups that family 0 requires, in order. The optional 950 lies in the dropped range, so
// the controls must turn the first variant into the second.
Octets entree_valide(bool avec_non_traite) {
  return concat({groupe(101, {octets("123456789"), octets("DURAND"), octets("")}),
                 groupe(102, {octets("1"), octets("01")}),
                 avec_non_traite ? groupe(950, {octets("ignore")}) : Octets{},
                 groupe(110, {octets("1234567890123"), octets("MARTIN"), octets("19800101")}),
                 groupe(120, {octets("987654321"), octets("20261214"), octets("1")})});
}

TEST_F(ChaineControles, StatutsDeLaChaine) {
  // A value no script answers here, so that the 0 expected below proves the family was written.
  uint8_t famille = 0xEE;
  Octets reste;
  EXPECT_EQ(chaine('1', '1', entree_valide(true), &famille, &reste), 0);
  EXPECT_EQ(famille, 0);
  EXPECT_EQ(reste, entree_valide(false));
  struct Cas {
    const char* nom;
    char mode, type;
    int famille_script;
    Octets entree;
    kob::Statut statut;
  };
  // A negative answer of the family script becomes the status, -33 giving 33. Under family 1 the
  // 102 at ordinal 2 is refused because 110 is due there. The two step cases end in 0xF960 plus
  // the step number.
  const Cas cas[] = {
      {"mode inconnu", '9', '1', 0, entree_valide(false), 0xF802},
      {"type 4", '1', '4', 0, entree_valide(false), 0xF802},
      {"que des groupes non traites", '1', '1', 0, groupe(950, {octets("x")}), 0xF802},
      {"groupe de la fonction 99 absent", '1', '1', 0,
       concat({groupe(101, {octets("123456789"), octets("DURAND"), octets("")})}), 0xB078},
      {"famille refusee par le script", '1', '1', -33, entree_valide(false), 33},
      {"structure", '2', '1', 1, entree_valide(false), 0xF902},
      {"etape 1", '1', '2', 0, entree_valide(false), 0xF961},
      {"etape 6", '1', '3', 2, entree_valide(false), 0xF966},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(1, c.famille_script);
    EXPECT_EQ(chaine(c.mode, c.type, c.entree, &famille), c.statut);
  }
  // Without a row in table 970 the steps pass.
  t970_.lignes().clear();
  // The global pointer and count are reset by hand, since clearing the rows does not by itself
  // change them.
  g_stScriptAExecuter = nullptr;
  g_usNbPosteTabstScriptAExecuter = 0;
  regler(1, 0);
  EXPECT_EQ(chaine('1', '2', entree_valide(false), &famille), 0);
}

// A script the engine cannot run: 0xFFFF and the error line, which names the family search
// without a final space and the other scripts of the controls with one.
class ScriptsAbsents : public kob::test::AvecFrame {
 protected:
  // Another module is loaded, so the engine runs but the functions called by the controls do not
  // exist.
  void SetUp() override {
    AvecFrame::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "masquage"));
  }
  void TearDown() override { scripts_.arreter(); }

  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
};

TEST_F(ScriptsAbsents, LigneDErreurDuScript) {
  uint8_t famille = 0;
  struct Cas {
    const char* nom;
    std::function<kob::Statut()> appel;
    const char* trace;
  } const cas[] = {
      {"famille", [&] { return kob::usFSERechercherFamillePS(&famille); },
       "Erreur durant l'execution du script KOB_FACRechercherFamillePS"},
      {"taille", [] { return kob::usSCRIPTFACTCtrlNbType4(1, 0, 0, 0, 1, 1, 1); },
       "Erreur durant l'execution du script KOB_FACT_CtrlNbType4 "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new capture for each case, since the comparison wants exactly one error line, final space
    // included.
    kob::test::CaptureTraces traces;
    EXPECT_EQ(c.appel(), 0xFFFF);
    EXPECT_EQ(traces.textes(kob::NIVEAU_ERREUR), std::vector<std::string>{c.trace});
  }
}

}  // namespace
