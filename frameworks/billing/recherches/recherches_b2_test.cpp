// The B2 and group-control lookups over the norm's tables (fixtures/norme: dictionnaire.txt,
// kob/b2.txt, controles.txt, crl.txt, lots.txt, lecteur.txt).
#include "recherches_b2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_zone.h"
#include "essai_recherches.h"

namespace {

using kob::test::TablesNorme;

// The lookup keeps its place in the shared cursor, so the groups come out in table order from one
// first call followed by next calls.
TEST_F(TablesNorme, input_groups_of_a_function_enumerate_in_one_run) {
  std::vector<int> groupes;
  uint16_t id = 0;
  uint8_t occ = 0;
  // Mode 1 starts the run and 7 stands for next, since this enumeration treats every mode other
  // than 1 so. Status 1 ends the loop before the push, so the last group isn't added twice.
  for (uint8_t m = 1; usGTGetIdGroupeEntree(m, 3, &id, &occ) == 0; m = 7) groupes.push_back(id);
  EXPECT_EQ(groupes, (std::vector<int>{101, 102, 110, 120, 130}));
  EXPECT_EQ(usGTGetIdGroupeEntree(1, 99, &id, &occ), 1);
}

// Each lookup reads the record made current by the one before: group 130, its field 2, that
// field's definition 1, then the field definitions. Reordering the calls would read under another
// parent.
TEST_F(TablesNorme, walks_group_field_b2_definition_field_definition) {
  uint8_t fonction = 0, occ = 0, champs = 0;
  ASSERT_EQ(usGTGetGrpDef(130, &fonction, &occ, &champs), 0);
  EXPECT_EQ(champs, 3);
  uint8_t type = 0, nb_def = 0;
  // Ranks run from 1 to the 3 fields just read, so both 4 and 0 are refused.
  EXPECT_EQ(usGTGetTypeChpGrp(4, &type), 1);
  EXPECT_EQ(usGTGetTypeChpGrp(0, &type), 1);
  ASSERT_EQ(usGTGetNbTypeB2Def(2, &nb_def), 0);
  ASSERT_EQ(nb_def, 1);
  char b2[2] = {}, bis[2] = {};
  uint8_t relation = 0, identiques = 0, max = 0, nb_chp = 0;
  ASSERT_EQ(usGTGetTypeB2Def(1, b2, &relation, &identiques, bis, &max, &nb_chp), 0);
  EXPECT_EQ(std::string(b2, 2), "4A");
  ASSERT_EQ(nb_chp, 2);
  // The refused rank must leave definition 4A current, because the cases below read their field
  // definitions under it.
  EXPECT_EQ(usGTGetTypeB2Def(2, b2, &relation, &identiques, bis, &max, &nb_chp), 1);

  struct Cas {
    uint8_t rang, sel1, sel2, correspond, pos;
  };
  // Field 1 has selectors 0x99 0x99; field 2 serves invoice kind 1 with invoices to build 2.
  for (const Cas& c : {Cas{1, 5, 6, 1, 17}, Cas{2, 1, 2, 1, 120}, Cas{2, 1, 3, 0, 0},
                       Cas{2, 2, 2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.rang) << " " << int(c.sel1) << " " << int(c.sel2));
    // The flag starts at 9, a value the lookup never gives, so a call that left it unwritten would
    // fail. The position restarts at 0 for each case, so a mismatch can't show the position of an
    // earlier match.
    uint8_t ok = 9, pos = 0, lg = 0, t = 0, decal = 0, def = 0, nbv = 0, cond = 0, attr = 0;
    ASSERT_EQ(usGTGetChpB2Def(c.rang, c.sel1, c.sel2, &ok, &pos, &lg, &t, &decal, &def, &nbv,
                              &cond, &attr),
              0);
    EXPECT_EQ(ok, c.correspond);
    EXPECT_EQ(pos, c.pos);
  }
  uint8_t ok = 0, pos = 0, lg = 0, t = 0, decal = 0, def = 0, nbv = 0, cond = 0, attr = 0;
  EXPECT_EQ(usGTGetChpB2Def(3, 1, 2, &ok, &pos, &lg, &t, &decal, &def, &nbv, &cond, &attr), 1);
}

TEST_F(TablesNorme, excluded_groups_lie_within_a_range) {
  for (const auto& [id, attendu] : std::vector<std::pair<uint16_t, uint8_t>>{
           {900, 1}, {955, 1}, {999, 1}, {1000, 0}, {130, 0}}) {
    // The status is 0 whether or not the group is excluded; only the flag answers. Starting at 7
    // shows that it is written in both cases.
    uint8_t exclure = 7;
    EXPECT_EQ(usGTEstAExclure(id, &exclure), 0);
    EXPECT_EQ(exclure, attendu) << id;
  }
}

TEST_F(TablesNorme, expected_and_exclusive_groups_of_a_family) {
  uint8_t nb = 0;
  ASSERT_EQ(usGTGetNbHyperGrp(0, &nb), 0);
  EXPECT_EQ(nb, 1);
  // Positions count from 0, unlike ranks, so with 4 families the last valid one is 3.
  EXPECT_EQ(usGTGetNbHyperGrp(4, &nb), 1) << "position equal to the count";
  ASSERT_EQ(usGTGetNbHyperGrp(1, &nb), 0);
  uint16_t id = 0;
  uint8_t obl = 0, occ = 0, n = 0;
  ASSERT_EQ(usGTGetHyperGrpAttendu(1, &id, &obl, &occ, &n), 0);
  EXPECT_EQ(id, 101) << "led by the invoice's first group";
  EXPECT_EQ(usGTGetHyperGrpAttendu(2, &id, &obl, &occ, &n), 1);
  // Read under hyper-group 1, which stays current although rank 2 was refused just above.
  ASSERT_EQ(usGTGetSuperGrpAttendu(1, &id, &obl, &occ, &n), 0);
  ASSERT_EQ(n, 4) << "the nurses' super-group";
  std::vector<int> groupes;
  uint16_t indice = 0;
  uint8_t attribut = 0;
  for (uint8_t r = 1; usGTGetGrpAttendu(r, &id, &attribut, &obl, &occ, &indice) == 0; ++r)
    groupes.push_back(id);
  EXPECT_EQ(groupes, (std::vector<int>{101, 110, 120, 130}));
  // The index is that of the fourth group: the call for rank 5 that ended the loop left the
  // outputs unchanged.
  EXPECT_EQ(indice, 8);

  // The workstation's invoice: led by its identification 1110, its data, the act blocks of each
  // act class (optional, repeated) and the totals last.
  ASSERT_EQ(usGTGetNbHyperGrp(3, &nb), 0);
  EXPECT_EQ(nb, 1);
  ASSERT_EQ(usGTGetHyperGrpAttendu(1, &id, &obl, &occ, &n), 0);
  EXPECT_EQ(id, 1110);
  ASSERT_EQ(n, 5);
  std::vector<std::vector<int>> supers;
  for (uint8_t k = 1; k <= n; ++k) {
    // A separate count is needed here: writing it into n would change the bound of the loop.
    uint8_t nb_g = 0;
    ASSERT_EQ(usGTGetSuperGrpAttendu(k, &id, &obl, &occ, &nb_g), 0);
    supers.push_back({id, obl, occ, nb_g});
  }
  // Each row holds the identifier, mandatory flag, maximum occurrences and group count. {1610, 0,
  // 99, 17} is thus an optional block of 17 groups, repeated up to 99 times.
  EXPECT_EQ(supers, (std::vector<std::vector<int>>{{1110, 1, 1, 25}, {1610, 0, 99, 17},
                                                   {1620, 0, 99, 17}, {1630, 0, 99, 17},
                                                   {1910, 1, 1, 1}}));
  // The loop above left super-group 5 current, so rank 2 is selected again before its groups are
  // listed.
  ASSERT_EQ(usGTGetSuperGrpAttendu(2, &id, &obl, &occ, &n), 0);
  groupes.clear();
  std::vector<int> obligatoires;
  for (uint8_t r = 1; usGTGetGrpAttendu(r, &id, &attribut, &obl, &occ, &indice) == 0; ++r) {
    groupes.push_back(id);
    if (obl != 0) obligatoires.push_back(id);
  }
  // The complementary insurer's act marker 2010 follows the act's 2000; the executing
  // practitioner 1870 follows the teeth 1860.
  EXPECT_EQ(groupes, (std::vector<int>{1610, 1710, 1820, 1830, 1840, 1850, 1860, 1870, 1880,
                                       2000, 2010, 2020, 2030, 1730, 1731, 2100, 2200}));
  EXPECT_EQ(obligatoires, (std::vector<int>{1610})) << "the act's detail leads its block";
  // A family without exclusive groups is still found: status 0 with a count of 0.
  ASSERT_EQ(usGTGetNbGrpExcl(3, &nb), 0);
  EXPECT_EQ(nb, 0);

  ASSERT_EQ(usGTGetNbGrpExcl(0, &nb), 0);
  ASSERT_EQ(nb, 1);
  uint8_t rendus = 0, presence = 0, rend = 0;
  ASSERT_EQ(usGTGetGrpExcl(1, &id, &rendus, &presence, &rend), 0);
  EXPECT_EQ(id, 140);
  ASSERT_EQ(rendus, 2);
  // Reads under exclusive group 140, made current just above. Its count of 2 makes rank 3 the
  // first one refused.
  EXPECT_EQ(usGTRechGrpRenduObl(1, &id), 0);
  EXPECT_EQ(id, 130);
  EXPECT_EQ(usGTRechGrpRenduObl(3, &id), 1);
}

TEST_F(TablesNorme, output_groups_and_their_portions) {
  uint16_t groupe = 0, lg = 0;
  uint8_t type = 0, nb = 0;
  ASSERT_EQ(usGTGetFctGroupOut(1, 2, &groupe, &type, &lg, &nb), 0);
  EXPECT_EQ(groupe, 20);
  ASSERT_EQ(usGTGetFctGroupOut(5, 2, &groupe, &type, &lg, &nb), 0) << "any other mode is next";
  EXPECT_EQ(groupe, 21);
  ASSERT_EQ(nb, 2);
  uint8_t lg_champ = 0;
  // The ranks apply to group 21, the current one, whose count is 2. A length of 0 is a valid
  // answer, told apart from a refusal by the status.
  EXPECT_EQ(usGTGetLgChpSortie(2, &lg_champ), 0);
  EXPECT_EQ(lg_champ, 0);
  EXPECT_EQ(usGTGetLgChpSortie(3, &lg_champ), 1);
  EXPECT_EQ(usGTGetFctGroupOut(2, 2, &groupe, &type, &lg, &nb), 1);
  // Mode 1 starts a new run for function 50 and makes its first output group the parent of the
  // portion read below.
  ASSERT_EQ(usGTGetFctGroupOut(1, 50, &groupe, &type, &lg, &nb), 0);
  uint16_t in = 0, debut = 0, ajout = 0;
  uint8_t champ = 0, portion = 0, lgp = 0, typep = 0, calc = 0, ind = 0;
  const char* defaut = nullptr;
  ASSERT_EQ(usGTGetChpGrpIn(1, &in, &champ, &portion, &debut, &lgp, &typep, &defaut, &calc, &ind,
                            &ajout, &lg_champ),
            0);
  EXPECT_STREQ(defaut, "LOT");
  EXPECT_EQ(lg_champ, 16);
}

TEST_F(TablesNorme, types_to_create_by_group_family_and_selector) {
  struct Trouve {
    std::string type;
    uint8_t compte;
  };
  // Collects the B2 types of every matching record, each next call resuming after the record last
  // taken.
  const auto chercher = [](uint16_t groupe, uint8_t famille, uint8_t critere) {
    std::vector<std::string> types;
    uint8_t compte = 0, i1 = 0, i2 = 0;
    // The two characters have no terminator, hence the explicit length when the string is built.
    char b2[2] = {};
    for (uint8_t m = 1; usGTGetTypesB2ACreer(m, groupe, famille, critere, &compte, b2, &i1,
                                             &i2) == 0;
         m = 2)
      types.emplace_back(b2, 2);
    return types;
  };
  EXPECT_EQ(chercher(130, 1, 0x99), (std::vector<std::string>{"4A", "4B"})) << "any selector";
  EXPECT_EQ(chercher(130, 1, 2), (std::vector<std::string>{"4A", "4B"}));
  // 4A answers to both 2 and 3, so its selector is 0x99; 4B answers to 2 but not to 3, so its own
  // is 2.
  EXPECT_EQ(chercher(130, 1, 3), (std::vector<std::string>{"4A"}));
  EXPECT_EQ(chercher(130, 24, 2), (std::vector<std::string>{"4A"})) << "4B: physicians only";
  EXPECT_EQ(chercher(130, 99, 0x99), (std::vector<std::string>{}));

  // The counter of the record taken, then back to the defaults.
  uint8_t compte = 0, i1 = 0, i2 = 0;
  char b2[2] = {};
  ASSERT_EQ(usGTGetTypesB2ACreer(1, 130, 1, 0x99, &compte, b2, &i1, &i2), 0);
  EXPECT_EQ(compte, 2);
  // Writes to the record that the search just made current, so the same search in mode 1 reads 5
  // back.
  EXPECT_EQ(usGTMajIndiceCpt(5), 0);
  ASSERT_EQ(usGTGetTypesB2ACreer(1, 130, 1, 0x99, &compte, b2, &i1, &i2), 0);
  EXPECT_EQ(compte, 5);
  EXPECT_EQ(usGTRazCompteurs(), 0);
  ASSERT_EQ(usGTGetTypesB2ACreer(1, 130, 1, 0x99, &compte, b2, &i1, &i2), 0);
  EXPECT_EQ(compte, 2);
  // After a search that ran to the end the cursor is past the last record: no counter is
  // updated for a record that was not taken.
  EXPECT_EQ(usGTGetTypesB2ACreer(1, 999, 1, 0x99, &compte, b2, &i1, &i2), 1);
  EXPECT_EQ(usGTMajIndiceCpt(9), 1);
  // The counters were reset above, so a 9 written to any record would show here as a difference
  // from its default.
  for (uint16_t i = 0; i < g_usNbTypesB2ACreer; ++i)
    EXPECT_EQ(g_stTypesB2ACreer[i].ucFlagComptage, g_stTypesB2ACreer[i].ucFlagComptageDefaut)
        << "record " << i;
}

TEST_F(TablesNorme, recipient_type_of_a_scheme_is_eight_bytes_zero_padded) {
  char type[8];
  // The filler proves that the padding zeros are written by the lookup and weren't there
  // beforehand.
  std::memset(type, 'x', sizeof type);
  ASSERT_EQ(usGTGetTypeDestinataireRegime(2, type), 0);
  // The explicit length of 8 keeps the five zeros, which would otherwise end the text after three
  // letters.
  EXPECT_EQ(std::string(type, 8), std::string("MSA\0\0\0\0\0", 8));
  EXPECT_EQ(usGTGetTypeDestinataireRegime(9, type), 1);
}

// Exclusive groups of the norm: 140 and 141; the beneficiary opens with group 110.
TEST_F(TablesNorme, two_exclusive_groups_of_one_beneficiary_turn_the_flag_off) {
  struct Cas {
    const char* nom;
    std::vector<uint16_t> groupes;
    uint8_t autorise;
  };
  // In the first case 141 differs from the 140 already found. In the second, 110 opens a new
  // beneficiary and 140 is forgotten. In the third, 101 forgets nothing, but the repeated 140 is
  // not a different group.
  for (const Cas& c : {Cas{"two exclusive groups", {110, 140, 141}, 0},
                       Cas{"one per beneficiary", {110, 140, 110, 141}, 1},
                       Cas{"the same group twice", {140, 101, 140}, 1}}) {
    SCOPED_TRACE(c.nom);
    // The state between calls lives in these two variables, so each case starts with no group
    // found and the flag at 1.
    uint16_t trouve = 0;
    uint8_t autorise = 1;
    for (uint16_t g : c.groupes) EXPECT_EQ(groupeExclusifPresent(g, &trouve, &autorise), 0);
    EXPECT_EQ(autorise, c.autorise);
  }
}

// An input zone holding group 101 only (field 1 "123456789").
TEST_F(TablesNorme, at_least_one_group_of_the_function_present) {
  // The group identifier takes two bytes, high byte first; 10 is the length of what follows, made
  // of the field's length byte 9 and its nine digits.
  uint8_t octets[] = {0x00, 101, 10, 9, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint8_t* blocs[1] = {octets};
  uint64_t tailles[1] = {sizeof octets};
  const kob::ZData zone{1, blocs, tailles};
  EXPECT_EQ(usCTUnGrpInPresents(3, zone), 0);
  // Must exist before the call below, whose trace it checks.
  kob::test::CaptureTraces capture;
  // 1101 is 0x44D, the last group examined, and added to 0xB000 it gives 0xB44D.
  EXPECT_EQ(usCTUnGrpInPresents(7, zone), 0xB44D) << "groups 1100 and 1101 absent";
  EXPECT_TRUE(capture.contient("aucun groupe  1101 present"));
  EXPECT_EQ(usCTUnGrpInPresents(99, zone), 0xB000) << "a function without groups";
}

}  // namespace
