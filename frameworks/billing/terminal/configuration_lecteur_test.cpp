// A reader terminal's configuration answer read by the reading tables of function 13, laid out in
// memory: a hardware part of 40 bytes (group 61: the reader's name on 15, a hardware text on 25,
// then the count of applications) and application records of 30 bytes (group 62: a name on 10, a
// version on 20).
#include "configuration_lecteur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_zone.h"
#include "cadre_operation.h"
#include "essai_facturation.h"
#include "services_attendus.h"
#include "support_test.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"

namespace {

using kob::test::TableEnPlace;
using Octets = std::vector<uint8_t>;

// Resizes to exactly n characters: a shorter text is padded with spaces, a longer one would be
// cut, so the fields after it keep their offsets.
std::string espaces(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Status byte, the hardware part, then `applications` records.
Octets configuration(int applications, std::size_t en_plus = 0) {
  std::string r(1, '\0');
  // 1 + 15 + 25 = 41 bytes before the first application record; the functions that count
  // applications are given a size without the leading status byte, hence 40 in the cases below.
  r += espaces("LECTEUR1", 15) + espaces("MATERIEL", 25);
  // Each record is 10 + 16 + 4 = 30 bytes. The version is four digits behind sixteen zeros, so
  // record 1 ends in 1111 and record 2 in 1222.
  for (int i = 1; i <= applications; ++i)
    r += espaces("APPLI" + std::to_string(i), 10) + std::string(16, '0') + std::to_string(1000 + i * 111);
  r += std::string(en_plus, 'z');
  return Octets(r.begin(), r.end());
}

// Puts small reading tables in place of the global ones for each test. Group 61 takes three field
// rows from index 0, group 62 one row from index 3, whose two sub-fields of 10 and 20 bytes make
// up the 30-byte record. The 2-byte count row belongs to the output only and takes nothing from
// the answer.
class ConfigurationLecteur : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    // The cursors are global, so they are cleared here and again before later calls; otherwise a
    // call could start from the position left by the one before.
    g_stCurseursLecteur = {};
  }

  // The fields of the group's occurrence, as texts.
  static std::vector<std::string> champs(uint16_t groupe, kob::ZData z) {
    std::vector<std::string> v;
    for (uint8_t n = 1; n < 20; ++n) {
      kob::PositionZData p{};
      uint64_t lg = 0;
      // The first field that is not found ends the list, so comparing the whole vector also checks
      // how many fields the group has.
      if (usMANGetAdresseChamp(groupe, 1, n, z, &p, &lg) != 0) break;
      std::string s(lg, '\0');
      if (lg != 0) usMANExtraitDonneesZDataDansSegment(z, p, lg, reinterpret_cast<uint8_t*>(s.data()));
      v.push_back(s);
    }
    return v;
  }

  TableEnPlace<SuperGrpOutLect, uint16_t> super_groupes_{g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect,
                                                         {{13, 1, 1, 0, 0}, {13, 1, 4, 0, 1}}};
  TableEnPlace<GrpOutLect, uint16_t> groupes_{g_stGrpOutLect, g_usNbPosteTabGrpOutLect, {{61, 1, 3, 0}, {62, 1, 1, 3}}};
  TableEnPlace<ChampCfg, uint16_t> champs_{
      g_stChampCfg, g_usNbPosteTabChampCfg, {{15, 3, 0, 1, 0, 0}, {25, 3, 0, 1, 0, 0}, {2, 7, 0, 1, 0, 0}, {0, 3, 2, 5, 0, 0}}};
  TableEnPlace<SsChampCfg, uint16_t> sous_champs_{g_stSsChampCfg, g_usNbPosteTabSsChampCfg, {{10, 3}, {20, 1}}};
};

TEST_F(ConfigurationLecteur, counts_the_applications_by_the_tables) {
  // Sizes leave out the status byte. 100 is 40 + 2 * 30, so two applications; 101 leaves one byte
  // over and 39 is short of the hardware part, both refused with 0xF0FF; 40 alone is valid with no
  // application.
  struct Cas {
    uint16_t taille;
    kob::Statut attendu;
    uint8_t applications;
  } const cas[] = {
      {100, 0, 2}, {101, 0xF0FF, 0}, {40, 0, 0}, {70, 0, 1}, {39, 0xF0FF, 0}, {0, 0xFFFF, 0},
  };
  for (const Cas& c : cas) {
    // A value no case expects, so a count left unwritten on success fails the comparison.
    uint8_t n = 0xEE;
    g_stCurseursLecteur = {};
    EXPECT_EQ(kob::usLECCalculerNbAppli(c.taille, &n), c.attendu) << c.taille;
    if (c.attendu == 0) {
      EXPECT_EQ(n, c.applications) << c.taille;
    }
  }
  // Tables without an application part.
  sous_champs_.lignes().clear();
  // With no sub-field and no length of its own, the application row gives no record size to divide
  // by: the 100 bytes accepted above now give 0xFFFF.
  champs_.lignes()[3].ucNbSousChamps = 0;
  champs_.lignes()[3].usLgChamp = 0;
  uint8_t n = 0;
  g_stCurseursLecteur = {};
  EXPECT_EQ(kob::usLECCalculerNbAppli(100, &n), 0xFFFF);
}

TEST_F(ConfigurationLecteur, converts_the_configuration_with_the_reader_versions) {
  // The last argument of the conversion changes only the reader's name: "PCSC" when it is not 0,
  // the name from the answer otherwise.
  for (const uint8_t tl : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(tl));
    g_stCurseursLecteur = {};
    const Octets reponse = configuration(2);
    ASSERT_EQ(reponse.size(), 101u);
    uint8_t n = 0;
    ASSERT_EQ(kob::usLECCalculerNbAppli(static_cast<uint16_t>(reponse.size() - 1), &n), 0);
    ASSERT_EQ(n, 2);
    Octets bloc(2048, 0);
    uint8_t* pbloc = bloc.data();
    uint64_t taille = bloc.size();
    const kob::ZData z{1, &pbloc, &taille};
    kob::PositionZData champ{}, fin{};
    const uint8_t noyau[] = {'0', '1', '0', '4'}, supdc[] = {'0', '2', '0', '7'};
    g_stCurseursLecteur = {};
    // The count passed is n + 2 because the kernel and SupDC versions are listed in group 61 along
    // with the applications: 2 + 2 gives the "4" expected in its third field. Unlike the count
    // above, this call takes the answer with its status byte.
    ASSERT_EQ(kob::usLECConverMsgLecteurCfgDataOut(13, reponse.data(), reponse.size(), noyau, supdc, 1,
                                                    static_cast<uint8_t>(n + 2), z, {}, &champ, &fin, tl),
              0);
    // z holds the address of taille, so this shortens the zone to the bytes written before the
    // groups are read back.
    taille = fin.szPosDansMatrice;
    EXPECT_EQ(champs(61, z), (std::vector<std::string>{tl != 0 ? "PCSC" : "LECTEUR1", "MATERIEL", "4", "Noyau", "0104",
                                                       "", "", "SupDC", "0207", "", ""}));
    EXPECT_EQ(champs(62, z), (std::vector<std::string>{"APPLI1", "1111", "APPLI2", "1222"}));
  }
}

TEST_F(ConfigurationLecteur, refuses_a_field_past_the_answer) {
  const Octets reponse = configuration(0);
  // 30 bytes hold the status and the name (16) but not the hardware text, which ends at byte 41.
  Octets court(reponse.begin(), reponse.begin() + 30);
  Octets bloc(2048, 0);
  uint8_t* pbloc = bloc.data();
  uint64_t taille = bloc.size();
  kob::PositionZData champ{}, fin{};
  const uint8_t v[4] = {};
  EXPECT_EQ(kob::usLECConverMsgLecteurCfgDataOut(13, court.data(), court.size(), v, v, 1, 2, kob::ZData{1, &pbloc, &taille},
                                                 {}, &champ, &fin, 0),
            0xF0FF);
}

// Any answer bytes, of any length, through the application count and the conversion: every field
// is taken inside the answer and every write inside the zone (AddressSanitizer watches both, over
// exact-size copies).
TEST_F(ConfigurationLecteur, reads_no_byte_outside_any_configuration_answer) {
  std::vector<std::string> graines;
  for (const int n : {0, 1, 2, 5}) {
    const Octets o = configuration(n, n == 5 ? 7 : 0);
    graines.emplace_back(o.begin(), o.end());
  }
  thelvane::test::exercer_graines_et_variantes(
      graines, 104, 1500, std::string("\0 0A\xff", 5), [](const std::string& s) {
        const Octets reponse(s.begin(), s.end());
        uint8_t n = 0;
        g_stCurseursLecteur = {};
        // An empty answer is skipped because size - 1 would wrap to 65535 once cast; n then stays
        // 0 and the conversion still runs.
        if (!reponse.empty()) kob::usLECCalculerNbAppli(static_cast<uint16_t>(reponse.size() - 1), &n);
        Octets bloc(512, 0);
        uint8_t* pbloc = bloc.data();
        uint64_t taille = bloc.size();
        kob::PositionZData champ{}, fin{};
        const uint8_t v[4] = {'0', '1', '0', '4'};
        g_stCurseursLecteur = {};
        // The status is ignored, as refusals are expected here; the parity of the length exercises
        // both reader modes.
        kob::usLECConverMsgLecteurCfgDataOut(13, reponse.data(), reponse.size(), v, v, 1, static_cast<uint8_t>(n + 2),
                                             kob::ZData{1, &pbloc, &taille}, {}, &champ, &fin, s.size() % 2);
        uint8_t noyau[4], supdc[4];
        kob::lire_versions_etat(reponse.data(), reponse.size(), noyau, supdc);
      });
}

TEST_F(ConfigurationLecteur, takes_the_versions_only_from_a_state_answer_that_reaches_them) {
  // The two versions fill bytes 114 to 117 and 118 to 121, so 118 bytes are needed for the first
  // and 122 for both.
  Octets etat(122, 'x');
  std::memcpy(&etat[114], "01040207", 8);
  struct Cas {
    std::size_t taille;
    std::string noyau, supdc;
  } const cas[] = {
      {122, "0104", "0207"}, {121, "0104", std::string(4, '\0')}, {117, std::string(4, '\0'), std::string(4, '\0')},
      {0, std::string(4, '\0'), std::string(4, '\0')}};
  for (const Cas& c : cas) {
    // Filled with 9 to show that a version out of reach is written as zeros, not left alone. The
    // buffer behind always has 122 bytes, so only the size given can stop the read.
    uint8_t noyau[4] = {9, 9, 9, 9}, supdc[4] = {9, 9, 9, 9};
    kob::lire_versions_etat(etat.data(), c.taille, noyau, supdc);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(noyau), 4), c.noyau) << c.taille;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(supdc), 4), c.supdc) << c.taille;
  }
}

}  // namespace

namespace {

TEST_F(ConfigurationLecteur, the_workstation_configuration_keeps_the_frame_rules) {
  uint8_t* zone = nullptr;
  // Starts at 7 so that the clearing on refusal can be seen.
  uint64_t taille = 7;
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(KOB_LireConfig(&zone, &taille), kob::KOB_ERR_NON_INITIALISE);
  EXPECT_EQ(taille, 0u) << "outputs cleared while not initialised";
  kob::etat_initialisation().usEtatInitialisation = 0;
  EXPECT_EQ(KOB_LireConfig(nullptr, &taille), 0xF800);
  // The initialisation state is global; it is set back to not initialised so that the 0 set above
  // does not outlive this test.
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
}

}  // namespace
