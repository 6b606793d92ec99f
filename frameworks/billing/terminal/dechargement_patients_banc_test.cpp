// KOB_DechargerBeneficiaires on the unloads' rig (banc_dechargement_essai.h): a patient record
// read by the test norm's own reading rows of function 38; then the reading tables of the record
// answer laid out in memory for the time of a test (one group 210: the card type, a number, a
// date): the physical mode refused and the logical one taken in the same session, both refused,
// nothing to unload, and a last record without its mark.
#include "banc_dechargement_essai.h"

#include "allocation_kob.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai_dechargement;
using kob::essai::groupe;
using kob::essai::texte;

// Puts rows in place of a loaded table while it lives, and the loaded one back after.
template <class T>
class TableTemporaire {
 public:
  TableTemporaire(T*& tableau, uint16_t& nombre, std::vector<T> lignes)
      : tableau_(tableau), nombre_(nombre), avant_(tableau), nombre_avant_(nombre), lignes_(std::move(lignes)) {
    tableau_ = lignes_.data();
    nombre_ = static_cast<uint16_t>(lignes_.size());
  }
  ~TableTemporaire() {
    tableau_ = avant_;
    nombre_ = nombre_avant_;
  }

 private:
  T*& tableau_;
  uint16_t& nombre_;
  T* avant_;
  uint16_t nombre_avant_;
  std::vector<T> lignes_;
};

class DechargementPatients : public BancDechargement {
 protected:
  // With `contexte`, the card type is followed by the record's V1ter context group (type 2).
  uint16_t decharger(Sortie& s, bool contexte = false) {
    g_stCurseursLecteur = {};
    TableTemporaire<SuperGrpOutLect> sg(g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect,
                                        {{38, static_cast<uint8_t>(contexte ? 3 : 1), 1, 0, 0}});
    TableTemporaire<GrpOutLect> g(g_stGrpOutLect, g_usNbPosteTabGrpOutLect,
                                  contexte ? std::vector<GrpOutLect>{{211, 1, 1, 0}, {230, 2, 1, 1}, {212, 1, 2, 2}}
                                           : std::vector<GrpOutLect>{{210, 1, 3, 0}});
    // The context group's field is read by its script; its row sizes the output for it.
    TableTemporaire<ChampCfg> c(g_stChampCfg, g_usNbPosteTabChampCfg,
                                contexte ? std::vector<ChampCfg>{{1, 3, 0, 1, 0, 0},
                                                                 {3, 3, 0, 1, 0, 0},
                                                                 {4, 1, 0, 1, 0, 0},
                                                                 {12, 5, 0, 1, 0, 0}}
                                         : std::vector<ChampCfg>{{1, 3, 0, 1, 0, 0}, {4, 1, 0, 1, 0, 0}, {12, 5, 0, 1, 0, 0}});
    return KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles);
  }
};

TEST_F(DechargementPatients, a_record_is_read_by_the_norms_reading_rows) {
  ASSERT_TRUE(demarrer("patients_norme.txt"));
  Sortie s;
  g_stCurseursLecteur = {};
  ASSERT_EQ(KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  using kob::essai::operator+;
  const Octets attendu =
      groupe(40, {texte("1"), texte("B"), texte("C"), texte("1234567"), texte("1"), texte("1"), texte("11"),
                  texte("42")}) +
      groupe(41, {texte("DUPONT"), texte("X"), texte("JEAN"), texte("Y"), texte("197000000000"), texte("1"),
                  texte("2")});
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  EXPECT_EQ(Octets(s.blocs[0], s.blocs[0] + s.tailles[0]), attendu);
}

TEST_F(DechargementPatients, a_terminal_without_the_physical_mode_is_unloaded_in_logical_mode) {
  ASSERT_TRUE(demarrer("patients_logique.txt"));
  Sortie s;
  ASSERT_EQ(decharger(s), 0);
  const Octets attendu = groupe(210, {texte("1"), texte("42"), texte("202612150000")});
  Octets tout = attendu;
  const Octets second = groupe(210, {texte("1"), texte("7"), texte("202600000000")});
  tout.insert(tout.end(), second.begin(), second.end());
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  EXPECT_EQ(Octets(s.blocs[0], s.blocs[0] + s.tailles[0]), tout);
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0A, 0x01},
                                        {0x01, 0x04, 0x00, 0x00, 0x0A, 0x02}, {0x01, 0x04, 0x00, 0x00, 0x0A, 0x03},
                                        {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);
  const std::vector<Octets> m = simulateur_.messages();
  ASSERT_EQ(m[1].size(), 72u);
  EXPECT_EQ(std::string(m[1].begin() + 63, m[1].end()), NUMFACT);
  EXPECT_EQ(appels("DebutExclu"), appels("FinExclu"));
}

TEST_F(DechargementPatients, the_records_context_goes_through_its_script_within_the_record) {
  ASSERT_TRUE(demarrer("patients_contexte_un.txt"));
  Sortie un;
  ASSERT_EQ(decharger(un, true), 0);
  Octets attendu = groupe(211, {texte("1")});
  for (const Octets& g : {groupe(230, {texte("ABC")}), groupe(212, {texte("42"), texte("202612150000")})})
    attendu.insert(attendu.end(), g.begin(), g.end());
  ASSERT_EQ(un.nb, 1);
  EXPECT_EQ(Octets(un.blocs[0], un.blocs[0] + un.tailles[0]), attendu);

  ASSERT_TRUE(demarrer("patients_contexte.txt"));
  Sortie s;
  // The second record's context script places the reading past the record: refused, and the
  // failed dialogue is closed.
  EXPECT_EQ(decharger(s, true), 0xF0FF);
  EXPECT_EQ(s.nb, 0);
  EXPECT_EQ(s.blocs[0], nullptr);
  const std::vector<Octets> m = simulateur_.messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), (Octets{0x01, 0x04, 0x00, 0x01}));
}

TEST_F(DechargementPatients, physical_records_are_converted_by_the_scripts_and_an_inconsistent_one_dropped) {
  ASSERT_TRUE(demarrer("patients_physique.txt"));
  Sortie s;
  ASSERT_EQ(decharger(s), 0);
  Octets tout = groupe(220, {texte("DUPONT    ")});
  const Octets second = groupe(220, {texte("MARTIN    ")});
  tout.insert(tout.end(), second.begin(), second.end());
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  EXPECT_EQ(Octets(s.blocs[0], s.blocs[0] + s.tailles[0]), tout);
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0C, 0x02},
                                        {0x01, 0x04, 0x00, 0x00, 0x0C, 0x03}, {0x01, 0x04, 0x00, 0x00, 0x0C, 0x03},
                                        {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);

  // No patient converted: no data, so no block (never the block's allocated size as data).
  ASSERT_TRUE(demarrer("patients_physique_incoherent.txt"));
  Sortie vide;
  EXPECT_EQ(decharger(vide), 0);
  EXPECT_EQ(vide.nb, 0);
  EXPECT_EQ(vide.blocs[0], nullptr);
  EXPECT_EQ(vide.tailles[0], 0u);
}

TEST_F(DechargementPatients, an_output_that_cannot_be_sized_still_ends_the_dialogue_as_failed) {
  ASSERT_TRUE(demarrer("patients_logique.txt"));
  g_stCurseursLecteur = {};
  // No reading row of function 38: the output of a record cannot be sized.
  TableTemporaire<SuperGrpOutLect> sg(g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect, {{99, 1, 1, 0, 0}});
  Sortie s;
  EXPECT_NE(KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  EXPECT_EQ(s.nb, 0);
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0A, 0x01},
                                        {0x01, 0x04, 0x00, 0x01}};
  EXPECT_EQ(messages_dechargement(), attendus);
}

TEST_F(DechargementPatients, refusals_nothing_to_unload_and_a_missing_last_mark) {
  struct Cas {
    const char* scenario;
    uint16_t attendu;
    std::vector<Octets> messages;
  } const cas[] = {
      {"patients_refus.txt", 0xF022, {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0A, 0x01}}},
      {"patients_vide.txt", 0, {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}}},
      {"patients_sans_marque.txt", 0xF100,
       {{0x01, 0x04, 0x00, 0x00, 0x0C, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0A, 0x01},
        {0x01, 0x04, 0x00, 0x00, 0x0A, 0x02}, {0x01, 0x04, 0x00, 0x01}}},
  };
  for (const Cas& c : cas) {
    ASSERT_TRUE(demarrer(c.scenario));
    Sortie s;
    EXPECT_EQ(decharger(s), c.attendu) << c.scenario;
    EXPECT_EQ(s.nb, 0) << c.scenario;
    EXPECT_EQ(s.blocs[0], nullptr) << c.scenario;
    EXPECT_EQ(messages_dechargement(), c.messages) << c.scenario;
  }
  // Output arguments missing: refused, nothing sent.
  ASSERT_TRUE(demarrer("patients_vide.txt"));
  int16_t zero = 0;
  uint8_t* blocs[1] = {};
  uint64_t tailles[1] = {};
  EXPECT_EQ(KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, NUMFACT, &zero, blocs, tailles), 0xF800);
  EXPECT_EQ(KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, "23450000", &zero, blocs, tailles), 0xF800);
  int16_t un = 1;
  EXPECT_EQ(KOB_DechargerBeneficiaires(CPS, LECTEUR, CODE, "23450000", &un, blocs, tailles), 0xF802);
  EXPECT_EQ(un, 0);
  EXPECT_TRUE(simulateur_.messages().empty());
}

}  // namespace
