/*
 * Checks the dictionary through its queries and the format control, after loading a generated
 * tablebin.smc by a real initialisation. Zones are built in memory from lists of groups and field
 * values, and the expected statuses show which group or field was found at fault. Most cases use a
 * well-formed dictionary of six groups; one fixture loads another whose indexes run past its
 * tables. The dictionary is shared by the process, so each fixture test terminates what it
 * initialised, and the test of an empty dictionary depends on that.
 */
#include "dictionnaire.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "allocation.h"
#include "cycle_vie.h"
#include "korum.h"
#include "statuts.h"
#include "support_test.h"
#include "zone_memoire.h"

namespace {

// A generated dictionary of fixtures/tables/dictionnaire, loaded by the library's first
// initialisation and unloaded by its termination.
std::string dossier_dictionnaire(const std::string& variante) {
  return thelvane::test::dossier_fixtures() + "/tables/dictionnaire/" + variante;
}

class DictionnaireCharge : public ::testing::Test {
 protected:
  void charger(const std::string& variante) {
    const std::string dossier = dossier_dictionnaire(variante);
    ASSERT_TRUE(thelvane::test::existe(dossier + "/tablebin.smc"))
        << "generated dictionary missing: " << dossier;
    thelvane::test::ecrire_fichier(korum_,
                                   "[commun]\nRepertoireTable=" + dossier + "\n");
    ASSERT_EQ(MC_usSetFichierKorum(korum_.c_str()), 0);
    // korum.ini names no working directory here, so a successful load answers with this warning
    // and not with MC_OK.
    ASSERT_EQ(MC_usInitLIB(nullptr, nullptr), mc::MC_ERR_PAS_DE_REPERTOIRE);
    // Reached only when the assertions above held, so TearDown does not expect a termination to
    // succeed after a failed load.
    initialise_ = true;
  }
  void SetUp() override { charger("valide"); }
  void TearDown() override {
    if (initialise_) {
      EXPECT_EQ(MC_usTermLIB(), mc::MC_OK);
    }
  }

  thelvane::test::RacineTemporaire racine_;
  std::string korum_ = racine_ / "korum.ini";
  bool initialise_ = false;
};

using Groupes = std::vector<std::pair<uint16_t, std::vector<std::string>>>;

// A structured zone holding the groups and their field values; freed with its buffer.
class Zone {
 public:
  // Uses EXPECT because the ASSERT macros contain a return that a constructor does not allow; a
  // failed step is reported and building goes on.
  explicit Zone(const Groupes& groupes) {
    EXPECT_EQ(MC_usCreerZoneMemoire(4096, 1, &numero_), mc::MC_OK);
    for (const auto& [identifiant, champs] : groupes) {
      EXPECT_EQ(MC_usAjouterGroupe(numero_, identifiant), mc::MC_OK);
      for (const auto& valeur : champs)
        EXPECT_EQ(MC_usAjouterChamp(numero_, reinterpret_cast<const uint8_t*>(valeur.data()),
                                    valeur.size()),
                  mc::MC_OK);
    }
  }
  // A copy would release the same zone number and buffer a second time.
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  ~Zone() {
    size_t taille = 0;
    uint8_t* buffer = nullptr;
    // The buffer address has to be fetched while the zone still exists; after the release the
    // number no longer leads to it.
    MC_pucLireBuffer(numero_, &taille, &buffer);
    MC_usLibererZoneMemoire(numero_);
    MC_Liberer(buffer);
  }
  uint16_t numero() const { return numero_; }
  // Serves to observe the cursor: 0 at the start of the zone, 2 once it stands on the second
  // group.
  uint16_t compteur_groupes() const {
    uint16_t n = 0;
    MC_usLireCompteurGroupe(numero_, &n);
    return n;
  }

 private:
  uint16_t numero_ = 0;
};

// Values that satisfy groups 1 and 2 of the "valide" dictionary. Group 1 has 3 fields, so the
// fields of a group placed after it have the ranks 4 and up.
const std::vector<std::string> kGroupe1 = {"12", "AB", "20240229"};
const std::vector<std::string> kGroupe2 = {"abc", "007"};

struct CasFormat {
  const char* nom;
  Groupes groupes;
  uint16_t attendu;
};

TEST_F(DictionnaireCharge, format_control_reports_the_first_fault_with_its_rank) {
  // Most cases break one rule so that the status points to it. "0012", for example, fits the 2 to
  // 4 characters allowed, so the comparison is what refuses it: with its zeros kept it equals
  // neither "007" nor "12".
  const CasFormat cas[] = {
      {"valid zone", {{1, kGroupe1}, {2, kGroupe2}}, 0},
      {"unknown second group", {{1, kGroupe1}, {99, {"x"}}}, 0xA002},
      {"unknown first group", {{99, {"x"}}}, 0xA001},
      {"one field fewer", {{1, {"12", "AB"}}}, 0xA801},
      {"one field more", {{1, {"12", "AB", "", "x"}}}, 0xA801},
      {"second group one field fewer", {{1, kGroupe1}, {2, {"abc"}}}, 0xA802},
      {"faulty second field of the second group", {{1, kGroupe1}, {2, {"abc", "7x"}}}, 0x9005},
      {"required numeric empty", {{1, {"", "AB", ""}}}, 0x9001},
      {"numeric too long", {{1, {"1234", "", ""}}}, 0x9001},
      {"optional field empty passes its minimum", {{1, kGroupe1}, {2, {"", "12"}}}, 0},
      {"optional field below its minimum", {{1, kGroupe1}, {2, {"ab", "12"}}}, 0x9004},
      {"trailing space not significant for A", {{1, {"1", "AB ", ""}}}, 0},
      {"trailing space refused by N", {{1, {"AB ", "AB", ""}}}, 0x9001},
      {"A value too long", {{1, {"1", "ABC", ""}}}, 0x9002},
      {"empty date", {{1, {"1", "", ""}}}, 0},
      {"30 February", {{1, {"1", "", "20230230"}}}, 0x9003},
      {"required date empty", {{5, {""}}}, 0x9001},
      {"date and time", {{5, {"202402291230"}}}, 0},
      {"allowed value in another case", {{3, {"oui"}}, {3, {"NON"}}}, 0},
      {"value not allowed", {{3, {"peut"}}}, 0x9001},
      {"allowed value after reduction of trailing spaces", {{3, {"OUI  "}}}, 0},
      {"numeric compared with its leading zeros", {{1, kGroupe1}, {2, {"abc", "7"}}}, 0x9005},
      {"numeric with extra leading zeros", {{1, kGroupe1}, {2, {"abc", "0012"}}}, 0x9005},
      {"group without described fields accepts any", {{4, {"!!", "", "xyz"}}, {6, {"-"}}}, 0},
      {"undescribed group adds no rank", {{4, {"a", "b"}}, {3, {"peut"}}}, 0x9001},
      {"required free value empty", {{6, {""}}}, 0x9001},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new zone for each case, so neither contents nor cursor position carry over.
    Zone zone(c.groupes);
    EXPECT_EQ(MC_usControlerFormatZoneMemoire(zone.numero()), c.attendu);
  }
}

TEST_F(DictionnaireCharge, format_control_leaves_the_cursor_as_the_fault_requires) {
  {
    Zone zone({{1, kGroupe1}, {2, kGroupe2}});
    ASSERT_EQ(MC_usControlerFormatZoneMemoire(zone.numero()), 0);
    EXPECT_EQ(zone.compteur_groupes(), 0);  // back at the start
  }
  {
    Zone zone({{1, kGroupe1}, {2, {"abc", "7x"}}});
    ASSERT_EQ(MC_usControlerFormatZoneMemoire(zone.numero()), 0x9005);
    // A fault inside a group also rewinds the zone, unlike the unknown group below.
    EXPECT_EQ(zone.compteur_groupes(), 0);
  }
  {
    Zone zone({{1, kGroupe1}, {99, {"x"}}});
    ASSERT_EQ(MC_usControlerFormatZoneMemoire(zone.numero()), 0xA002);
    EXPECT_EQ(zone.compteur_groupes(), 2);  // stays on the unknown group
  }
}

TEST_F(DictionnaireCharge, format_control_runs_the_syntax_control_first) {
  Zone vide(Groupes{});
  // A zone without groups is refused by the syntax control, whose status comes back unchanged
  // before the dictionary is consulted.
  EXPECT_EQ(MC_usControlerFormatZoneMemoire(vide.numero()), mc::MC_ERR_CODAGE);
  EXPECT_EQ(MC_usControlerFormatZoneMemoire(100), mc::MC_ERR_NUMERO);
}

TEST_F(DictionnaireCharge, queries_hand_out_copies_of_the_rows) {
  uint16_t* groupes = nullptr;
  uint16_t nombre = 0;
  ASSERT_EQ(MC_usDonnerListeGroupes(&groupes, &nombre), mc::MC_OK);
  EXPECT_EQ(std::vector<uint16_t>(groupes, groupes + nombre),
            (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
  MC_Liberer(groupes);

  ChampDictionnaire* champs = nullptr;
  ASSERT_EQ(MC_usDonnerInformationChamp(2, &champs, &nombre), mc::MC_OK);
  // An ASSERT, because the lines below index two rows.
  ASSERT_EQ(nombre, 2);
  EXPECT_EQ(champs[0].FormatControle, 'L');
  EXPECT_EQ(champs[0].LongueurMin, 3);
  EXPECT_EQ(champs[1].Presence, 1);
  EXPECT_EQ(champs[1].LongueurMin, 2);
  EXPECT_EQ(champs[1].LongueurMax, 4);
  EXPECT_EQ(champs[1].FormatControle, 'N');
  // A negative number shows that the signed 32-bit read keeps its sign.
  EXPECT_EQ(champs[1].Complement, -5);
  EXPECT_EQ(champs[1].PremiereValeur, 0);
  EXPECT_EQ(champs[1].NbValeurs, 2);
  MC_Liberer(champs);

  // A known group without fields is a success with 0 rows, whereas the unknown group 99 below is
  // refused.
  ASSERT_EQ(MC_usDonnerInformationChamp(4, &champs, &nombre), mc::MC_OK);
  EXPECT_EQ(nombre, 0);
  MC_Liberer(champs);
  EXPECT_EQ(MC_usDonnerInformationChamp(99, &champs, &nombre), mc::MC_ERR_FIN);
  EXPECT_EQ(MC_usDonnerInformationChamp(2, nullptr, &nombre), mc::MC_ERR_MEMOIRE);
  EXPECT_EQ(MC_usDonnerListeGroupes(nullptr, &nombre), mc::MC_ERR_MEMOIRE);

  // Group 3 has one field with two allowed values, so value 3, field 2 and either number at 0 are
  // each refused. Field 1 of group 1 exists but has no list of values.
  struct {
    uint16_t groupe;
    uint8_t champ, valeur;
    const char* attendu;  // nullptr: 0xF805
  } const cas[] = {
      {3, 1, 2, "Non"}, {2, 2, 1, "007"}, {3, 1, 3, nullptr}, {3, 2, 1, nullptr},
      {3, 0, 1, nullptr}, {3, 1, 0, nullptr}, {99, 1, 1, nullptr}, {1, 1, 1, nullptr},
  };
  for (const auto& c : cas) {
    // The int conversions matter: a uint8_t would be streamed as a character and not as a number.
    SCOPED_TRACE(testing::Message() << c.groupe << "/" << int{c.champ} << "/" << int{c.valeur});
    char* valeur = nullptr;
    const uint16_t statut = MC_usDonnerChampValeur(c.groupe, c.champ, c.valeur, &valeur);
    if (c.attendu != nullptr) {
      ASSERT_EQ(statut, mc::MC_OK);
      EXPECT_STREQ(valeur, c.attendu);
      MC_Liberer(valeur);
    } else {
      EXPECT_EQ(statut, mc::MC_ERR_FIN);
      EXPECT_EQ(valeur, nullptr);
    }
  }
}

TEST(Dictionnaire, an_empty_dictionary_finds_no_group) {
  // Starting values other than null and 0 prove that the query resets both outputs even when there
  // is nothing to list.
  uint16_t* groupes = reinterpret_cast<uint16_t*>(1);
  uint16_t nombre = 9;
  EXPECT_EQ(MC_usDonnerListeGroupes(&groupes, &nombre), mc::MC_OK);
  EXPECT_EQ(nombre, 0);
  EXPECT_EQ(groupes, nullptr);
  ChampDictionnaire* champs = nullptr;
  EXPECT_EQ(MC_usDonnerInformationChamp(1, &champs, &nombre), mc::MC_ERR_FIN);
  char* valeur = nullptr;
  EXPECT_EQ(MC_usDonnerChampValeur(1, 1, 1, &valeur), mc::MC_ERR_FIN);
  // 1 confirms that no table was loaded, and so that earlier tests left nothing behind.
  EXPECT_EQ(usSupprTables(), 1);

  Zone zone({{1, {"1"}}});
  EXPECT_EQ(MC_usControlerFormatZoneMemoire(zone.numero()), 0xA001);
}

class IndicesHorsLimites : public DictionnaireCharge {
 protected:
  // Replaces the base SetUp, so "valide" is not loaded first; a second initialisation would only
  // count and keep the tables already there.
  void SetUp() override { charger("indices_hors_limites"); }
};

// Indexes read from the file are checked against the loaded tables: rows beyond them are
// treated as a group or a value that cannot be read, never read.
TEST_F(IndicesHorsLimites, rows_beyond_the_tables_are_refused_not_read) {
  ChampDictionnaire* champs = nullptr;
  uint16_t nombre = 0;
  // Group 1 is listed, but its field rows lie beyond TCHAMP, which gives the same status as an
  // unknown group.
  EXPECT_EQ(MC_usDonnerInformationChamp(1, &champs, &nombre), mc::MC_ERR_FIN);
  EXPECT_EQ(champs, nullptr);
  char* valeur = nullptr;
  ASSERT_EQ(MC_usDonnerChampValeur(2, 1, 1, &valeur), mc::MC_OK);
  EXPECT_STREQ(valeur, "A");
  MC_Liberer(valeur);
  // The second allowed value is within the field's count but beyond TVALEUR, while the first could
  // be read above.
  EXPECT_EQ(MC_usDonnerChampValeur(2, 1, 2, &valeur), mc::MC_ERR_FIN);

  // "A" matches the first allowed value before the unreadable second one is reached, so group 2
  // passes and the fault falls on the second group of the zone.
  Zone fields_beyond({{2, {"A"}}, {1, {"x", "y"}}});
  EXPECT_EQ(MC_usControlerFormatZoneMemoire(fields_beyond.numero()), 0xA002);
  // "B" does not match the first value, so the check goes on to the unreadable one and answers
  // 0xA001 instead of the 0x9001 of a refused value.
  Zone values_beyond({{2, {"B"}}});
  EXPECT_EQ(MC_usControlerFormatZoneMemoire(values_beyond.numero()), 0xA001);
}

}  // namespace
