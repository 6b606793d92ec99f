// The reader-message and reader-configuration lookups over the norm's tables
// (fixtures/norme/kob/lecteur.txt, masques.txt).
#include "recherches_lecteur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "essai_recherches.h"

namespace {

using kob::test::TablesNorme;

// Checks the reader-message lookups through the statuses they answer and the outputs they write. A
// typical lookup answers 0 when a row is found, 1 when none is left and 0xFFFF when an argument is
// refused; some answer 0 without a match, and there the outputs alone tell. The enumerations take
// 1 for the first row and 2 for the next, and keep a cursor between calls. The group, field and
// input-zone lookups work on what an earlier search made current, so the order of calls inside a
// test is part of what it checks.
struct SuperGroupe {
  uint8_t groupes = 0, occ = 0, info = 0;
};
// Moves the same cursor as a direct call: a successful mode 1 here makes a super-group current for
// the group and field lookups.
uint16_t super_groupe(uint8_t mode, uint8_t fonction, SuperGroupe& s) {
  return usGTGetLectSuperGroupe(mode, fonction, &s.groupes, &s.occ, &s.info);
}

TEST_F(TablesNorme, message_size_and_header_by_function) {
  uint16_t taille = 0;
  EXPECT_EQ(usGTGetTailleMsg(20, &taille), 0);
  EXPECT_EQ(taille, 120);
  EXPECT_EQ(usGTGetTailleMsg(99, &taille), 1);
  EXPECT_EQ(taille, 120) << "unchanged when not found";
  EXPECT_EQ(usGTGetTailleMsg(20, nullptr), 0xFFFF);
  // `o` starts at 9 because its expected value is 0: left at 0, it could not show that the lookup
  // wrote it.
  uint8_t a = 0, f = 0, n = 0, c = 0, o = 9;
  EXPECT_EQ(usGTGetEnteteMessage(30, &a, &f, &n, &c, &o), 0);
  EXPECT_EQ(std::vector<int>({a, f, n, c, o}), std::vector<int>({1, 2, 3, 30, 0}));
  EXPECT_EQ(usGTGetEnteteMessage(31, &a, &f, &n, &c, &o), 1);
  // Header 30 was found just above, so this refusal comes from the one null output.
  EXPECT_EQ(usGTGetEnteteMessage(30, &a, &f, nullptr, &c, &o), 0xFFFF);
}

// Function 13's super-groups lie in two runs: the enumeration gives the first run only.
TEST_F(TablesNorme, super_group_enumeration_yields_the_first_run_only) {
  SuperGroupe s;
  ASSERT_EQ(super_groupe(1, 13, s), 0);
  EXPECT_EQ(s.groupes, 4);
  EXPECT_EQ(super_groupe(2, 13, s), 1);
  // Asking again past the end still answers 1: the cursor neither wraps to the first run nor turns
  // into an error.
  EXPECT_EQ(super_groupe(2, 13, s), 1);
  EXPECT_EQ(super_groupe(3, 13, s), 0xFFFF);
  // A first for an absent function leaves the cursor at the count: next answers 1.
  EXPECT_EQ(super_groupe(1, 77, s), 1);
  EXPECT_EQ(super_groupe(2, 77, s), 1);
  uint16_t id = 0;
  uint8_t mode = 0, champs = 0;
  EXPECT_EQ(usGTGetLectGroupe(1, &id, &mode, &champs), 0xFFFF) << "no current super-group";
}

TEST_F(TablesNorme, groups_fields_and_sub_fields_by_rank_in_the_current_super_group) {
  SuperGroupe s;
  // ASSERT rather than EXPECT: without a current super-group, the checks below would fail for a
  // reason that is not theirs.
  ASSERT_EQ(super_groupe(1, 13, s), 0);
  uint16_t id = 0;
  uint8_t mode = 0, champs = 0;
  EXPECT_EQ(usGTGetLectGroupe(2, &id, &mode, &champs), 0);
  EXPECT_EQ(id, 62);
  EXPECT_EQ(champs, 3);
  EXPECT_EQ(usGTGetLectGroupe(5, &id, &mode, &champs), 0xFFFF) << "a super-group of 4 groups";
  // Ranks start at 1, so 0 is refused and not read as the first group.
  EXPECT_EQ(usGTGetLectGroupe(0, &id, &mode, &champs), 0xFFFF);

  // One lookup by group and field rank, with the status and the three outputs expected. A refused
  // lookup expects zeros.
  struct Cas {
    uint8_t groupe, champ;
    uint16_t statut, lg;
    uint8_t type, sous_champs;
  };
  for (const Cas& c : {Cas{1, 1, 0, 15, 3, 0}, Cas{1, 3, 0, 20, 1, 0}, Cas{1, 5, 0, 2, 7, 0},
                       Cas{4, 2, 0, 12, 3, 2},
                       // Beyond the group's 7 fields, although table 503 holds more records.
                       Cas{1, 8, 0xFFFF, 0, 0, 0}, Cas{1, 0, 0xFFFF, 0, 0, 0},
                       Cas{5, 1, 0xFFFF, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.groupe) << "." << int(c.champ));
    // Declared inside the loop so that they restart at 0 for each case; a refused lookup must
    // leave them so, and no value of the previous case can pass for an answer.
    uint16_t lg = 0, info = 0;
    uint8_t type = 0, ss = 0, occ = 0;
    ASSERT_EQ(usGTGetChampCfg(c.groupe, c.champ, &lg, &type, &ss, &occ, &info), c.statut);
    EXPECT_EQ(lg, c.lg);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(ss, c.sous_champs);
  }
  uint16_t lg = 0;
  uint8_t type = 0;
  // Field 4.2 reported 2 sub-fields in the cases above: rank 2 is the last one, and rank 3 is
  // refused.
  EXPECT_EQ(usGTGetSousChampCfg(4, 2, 2, &lg, &type), 0);
  EXPECT_EQ(lg, 8);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(usGTGetSousChampCfg(4, 2, 3, &lg, &type), 0xFFFF);
  EXPECT_EQ(usGTGetSousChampCfg(1, 1, 1, &lg, &type), 0xFFFF) << "a field without sub-fields";
  // Group 1 of function 13 takes its fields from 34 on: table 505 holds fewer records.
  EXPECT_EQ(usGTGetLectTypeLg(1, 2, &lg, &type), 0xFFFF);
  // Function 20's group 1 takes its fields from 2 on in table 505: its first is the third record.
  ASSERT_EQ(super_groupe(1, 20, s), 0);
  EXPECT_EQ(usGTGetLectTypeLg(1, 1, &lg, &type), 0);
  EXPECT_EQ(lg, 2);
  EXPECT_EQ(type, 1);
  uint16_t indice = 0;
  // Group 1, field 1 was resolved just above, which leaves the third argument as the reason for
  // the refusal.
  EXPECT_EQ(usGetIndiceChampCourant(1, 1, 2, &indice), 0xFFFF) << "unknown selector";
}

TEST_F(TablesNorme, inserted_fields_and_unloading_constants_enumerate_by_key) {
  uint16_t groupe = 0;
  uint8_t champ = 0, mode = 0, lg = 0, format = 0;
  EXPECT_EQ(usGTGetChampInsereMessage(1, 46, &groupe, &champ, &mode, &lg, &format), 0);
  EXPECT_EQ(groupe, 120);
  EXPECT_EQ(lg, 9);
  // Key 46 has a single row: the next after the first answers 1.
  EXPECT_EQ(usGTGetChampInsereMessage(2, 46, &groupe, &champ, &mode, &lg, &format), 1);

  std::vector<std::string> valeurs;
  uint8_t ajout = 0, num = 0, info = 0, debut = 0, longueur = 0;
  uint16_t source = 0;
  const char* valeur = nullptr;
  // `m` is 1 for the first pass and 2 afterwards, so the same call starts the enumeration and then
  // advances it, until a status other than 0 ends the loop.
  for (uint8_t m = 1;
       usGTGetConstChampDechargement(m, 41, &ajout, &source, &num, &info, &debut, &longueur,
                                     &valeur) == 0;
       m = 2)
    valeurs.push_back(valeur == nullptr ? "-" : valeur);
  EXPECT_EQ(valeurs, (std::vector<std::string>(6, "-")));
  valeurs.clear();
  for (uint8_t m = 1;
       usGTGetConstChampDechargement(m, 61, &ajout, &source, &num, &info, &debut, &longueur,
                                     &valeur) == 0;
       m = 2)
    valeurs.push_back(valeur == nullptr ? "-" : valeur);
  // `valeur` is not reset between passes, so the last "-" also shows that a row without a constant
  // writes null over the earlier "NC".
  EXPECT_EQ(valeurs, (std::vector<std::string>{"-", "NC", "-"}));
}

TEST_F(TablesNorme, certification_search_takes_a_record_of_every_part) {
  uint16_t nb = 0, premier = 0;
  // The input record of kind 2 has part 0x99: it serves part '2'.
  ASSERT_EQ(usGTGETCERTIFInMsg(1, '2', 46, 2, &nb, &premier), 0);
  EXPECT_EQ(nb, 1);
  EXPECT_EQ(premier, 2);
  uint8_t type = 0;
  // Two characters without a terminator, hence the explicit length when a string is made of them.
  char b2[2] = {};
  uint16_t pos = 0, lg = 0, val = 0, inf = 0;
  // Input zones are ranked from 1 inside the record just found, whatever `premier` says. The
  // record has one zone, so ranks 2 and 0 are refused below.
  ASSERT_EQ(usGTGETCERTIFInMsgZones(1, &type, b2, &pos, &lg, &val, &inf), 0);
  EXPECT_EQ(std::string(b2, 2), "2A");
  EXPECT_EQ(lg, 13);
  EXPECT_EQ(usGTGETCERTIFInMsgZones(2, &type, b2, &pos, &lg, &val, &inf), 0xFFFF);
  EXPECT_EQ(usGTGETCERTIFInMsgZones(0, &type, b2, &pos, &lg, &val, &inf), 0xFFFF);

  // No match: 0 with the outputs unchanged, and the current record past the end.
  nb = 7;
  EXPECT_EQ(usGTGETCERTIFInMsg(1, '1', 46, 9, &nb, &premier), 0);
  EXPECT_EQ(nb, 7);
  EXPECT_EQ(usGTGETCERTIFInMsgZones(1, &type, b2, &pos, &lg, &val, &inf), 0xFFFF);
  // The first argument is a starting rank, counted from 1: the table's count plus one is the first
  // rank refused at the top, and 0 is refused at the bottom.
  EXPECT_EQ(usGTGETCERTIFInMsg(static_cast<uint16_t>(g_usNbCERTIFInMsg + 1), '1', 46, 1, &nb,
                               &premier),
            0xFFFF)
      << "beyond the table";
  EXPECT_EQ(usGTGETCERTIFInMsg(0, '1', 46, 1, &nb, &premier), 0xFFFF);

  // Output messages: record 0x99 serves every part; zones by index from 0.
  ASSERT_EQ(usGTGETCERTIFOutMsg(1, 'Z', 46, 1, &nb, &premier), 0);
  EXPECT_EQ(nb, 2);
  uint8_t ajout = 0;
  uint16_t dest = 0;
  EXPECT_EQ(usGTGETCERTIFOutMsgZones(1, &type, b2, &pos, &lg, &ajout, &dest), 0);
  // usSECURMajCertif adds this value to a byte of the answer: with 48, an answer byte of 1 is
  // written as 49.
  EXPECT_EQ(ajout, 48);
  // Indexes run from 0, so the count itself is the first index past the end.
  EXPECT_EQ(usGTGETCERTIFOutMsgZones(g_usNbCERTIFOutMsgZones, &type, b2, &pos, &lg, &ajout, &dest),
            0xFFFF);
}

TEST_F(TablesNorme, coverage_codes_compare_on_four_bytes_zero_padded) {
  // Filled with 'x' so that the two zero bytes of the padding are seen to be written.
  char pdt[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(usGTGetCodCouvPdT("2\0\0\0", pdt), 0);
  EXPECT_EQ(std::string(pdt, 4), std::string("02\0\0", 4));
  char autre[4] = {'x', 'x', 'x', 'x'};
  // The status is 0 with or without a match: a caller can tell the two apart only by what it put
  // in the output before the call.
  EXPECT_EQ(usGTGetCodCouvPdT("9\0\0\0", autre), 0);
  EXPECT_EQ(std::string(autre, 4), "xxxx") << "unchanged when no row matches";
  uint8_t valeur = 0;
  // The key is the character '2' and the value is the number 2.
  EXPECT_EQ(usGTGetModeSecur('2', &valeur), 0);
  EXPECT_EQ(valeur, 2);
  EXPECT_EQ(usGTGetModeSecur('4', &valeur), 1);
}

TEST_F(TablesNorme, reader_resources_one_name_per_reader_position) {
  // Eight characters and the terminator: a longer resource name comes back cut.
  char nom[9] = {};
  EXPECT_EQ(usGTGetNomRessPAD(1, nom), 0xFFFF) << "empty table";
  // The third argument is the reader position that usGTGetPAD gives back. R1 and R2 share position
  // 0, R3 and R4 share position 1.
  ASSERT_EQ(usGTAddLAD("R1", 10, 0, 1, 1), 0);
  ASSERT_EQ(usGTAddLAD("R2", 11, 0, 1, 1), 0);
  ASSERT_EQ(usGTAddLAD("R3", 12, 1, 1, 1), 0);
  ASSERT_EQ(usGTAddLAD("R4", 13, 1, 2, 1), 0);
  ASSERT_EQ(usGTAddLAD("UN-NOM-TROP-LONG", 14, 2, 1, 1), 0);
  std::vector<std::string> noms;
  for (uint8_t m = 1; usGTGetNomRessPAD(m, nom) == 0; m = 2) noms.push_back(nom);
  // The first name added for a position stands for it, so R2 and R4 do not appear. The last name
  // is cut to its first 8 characters.
  EXPECT_EQ(noms, (std::vector<std::string>{"R1", "R3", "UN-NOM-T"}));
  EXPECT_EQ(usGTGetNomRessPAD(3, nom), 0xFFFF);
  EXPECT_EQ(usGTGetNomRessPAD(1, nullptr), 0xFFFF);
  uint8_t pad = 0, lad = 0, type = 0, index = 0;
  EXPECT_EQ(usGTGetPAD("R3", &pad), 0);
  EXPECT_EQ(pad, 1);
  EXPECT_EQ(usGTGetLAD("R2", &lad), 0);
  EXPECT_EQ(lad, 11);
  EXPECT_EQ(usGTGetTypeIndexCanal("R4", &type, &index), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(usGTGetPAD("r3", &pad), 1) << "names are case-sensitive";
  EXPECT_EQ(usGTGetPAD(nullptr, &pad), 0xFFFF);
  // With the table emptied, a lookup by name answers 1, whereas the enumeration on an empty table
  // answered 0xFFFF above.
  EXPECT_EQ(usGTSupprTabConfigPdt(), 0);
  EXPECT_EQ(usGTGetPAD("R3", &pad), 1);
}

TEST_F(TablesNorme, component_names_are_set_once_per_number) {
  const char* nom = nullptr;
  EXPECT_EQ(usGetNomComposant(2, &nom), 0);
  EXPECT_STREQ(nom, "kobcommonosx");
  // An unknown number is no error: the status is 0 and the name is set to null, so callers must
  // test the pointer.
  EXPECT_EQ(usGetNomComposant(40, &nom), 0);
  EXPECT_EQ(nom, nullptr);
  const uint16_t avant = g_usNbPosteTab520;
  EXPECT_EQ(usSetNomComposant(40, "premier"), 0);
  EXPECT_EQ(usSetNomComposant(40, "second"), 0);
  // The first call for number 40 adds a row and the second replaces its name, so the count grows
  // by one and not by two.
  EXPECT_EQ(g_usNbPosteTab520, avant + 1);
  EXPECT_EQ(usGetNomComposant(40, &nom), 0);
  EXPECT_STREQ(nom, "second");
  EXPECT_EQ(usSetNomComposant(2, "commun"), 0);
  EXPECT_EQ(usGetNomComposant(2, &nom), 0);
  EXPECT_STREQ(nom, "commun");
  EXPECT_EQ(usSetNomComposant(41, nullptr), 0xF802);
}

TEST_F(TablesNorme, script_choice_defaults_to_the_native_step) {
  // A marker that shows whether the lookup wrote the name.
  const char* nom = "inchange";
  uint8_t type = 0;
  EXPECT_EQ(usScriptAExecuter(2, &nom, &type), 0);
  EXPECT_STREQ(nom, "KOB_MajFact");
  EXPECT_EQ(type, 1);
  nom = "inchange";
  // Type 2 comes with the name untouched, so a caller must look at the type before it uses the
  // name.
  EXPECT_EQ(usScriptAExecuter(7, &nom, &type), 0);
  EXPECT_EQ(type, 2);
  EXPECT_STREQ(nom, "inchange");
  // Set up before the call whose trace is checked.
  kob::test::CaptureTraces capture;
  EXPECT_EQ(usScriptAExecuter(3, &nom, &type), 0xFFFF) << "a row without a script name";
  EXPECT_TRUE(capture.contient(" Nom de fonction javascript non declare pour la fonction : 3"));
}

}  // namespace
