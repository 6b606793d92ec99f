// An invoice part built from the test norm (fixtures/norme: the dictionary and kob/b2.txt) and
// the B2 scripts of fixtures/scripts/kobosx: the fill from the input groups, the remaining
// fields and the detailed-act copies, compared byte for byte with the records the norm's
// positions describe.
#include "champs_restants.h"
#include "essai_b2.h"
#include "essai_recherches.h"
#include "remplissage_b2.h"

namespace {

using kob::essai::ZoneEssai;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::octets;
using kob::test::Octets;

class FactureNorme : public kob::test::TablesNorme {
 protected:
  void SetUp() override {
    TablesNorme::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "factb2"));
  }
  void TearDown() override {
    scripts_.arreter();
    TablesNorme::TearDown();
  }
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
};

TEST_F(FactureNorme, PartieFseConstruiteDepuisLaNorme) {
  const Octets entree = concat({groupe(101, {octets("123456789"), octets("DURAND"), octets("")}),
                                groupe(102, {octets("3"), octets("07")}),
                                groupe(110, {octets("1234567890123"), octets("MARTIN"),
                                             octets("19800101")}),
                                groupe(120, {octets("987654321"), octets("20261214"), octets("1")}),
                                groupe(130, {octets("AB"), octets("1500"), octets("")}),
                                groupe(130, {octets("XY"), octets("25"), octets("")})});
  const Octets vierge = concat({enregistrement("2A"), enregistrement("3A"), enregistrement("1A"),
                                enregistrement("4A"), enregistrement("4A"), enregistrement("5A")});
  ZoneEssai in = ZoneEssai::decoupee(entree, {entree.size()});
  ZoneEssai out = ZoneEssai::decoupee(vierge, {300, vierge.size() - 300});
  ASSERT_EQ(kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, vierge.size(), in.zdata(), out.zdata()), 0);
  ASSERT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '1', {0, 0}, vierge.size(), out.zdata()), 0);
  ASSERT_EQ(kob::usFSEMajChampB2ActeDet({0, 0}, vierge.size(), 1, out.zdata()), 0);

  // Offsets from 0 below (the norm's 1-based position less one).
  Octets attendu = vierge;
  const auto ecrire = [&](int rec, int offset, const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
      attendu[rec * 128 + offset + i] = static_cast<uint8_t>(t[i]);
  };
  ecrire(0, 11, "1234567890123");                 // 2A beneficiary number
  ecrire(0, 37, "MARTIN");                        // and name
  ecrire(1, 1, "123456789");                      // 3A practitioner number
  ecrire(1, 10, "N");                             // convention 3 -> "NC", one character
  ecrire(1, 11, "07");                            // speciality under convention 3
  ecrire(1, 36, "DURAND");
  ecrire(2, 11, "987654321");                     // 1A invoice number
  ecrire(2, 20, "261214");                        // its date without the century
  ecrire(2, 28, "1");                             // the part, an FSE
  ecrire(3, 11, "AB   ");                         // act 1: code and amount
  ecrire(3, 16, "00001500");
  ecrire(4, 11, "XY   ");                         // act 2
  ecrire(4, 16, "00000025");
  ecrire(3, 119, "01");                           // sequence counters
  ecrire(4, 119, "02");
  ecrire(5, 99, "S");                             // securing mode 1
  ecrire(5, 123, std::string(4, '\0'));           // certification marks: none yet
  ecrire(3, 109, "987654321");                    // the invoice number in each act
  ecrire(4, 109, "987654321");
  EXPECT_EQ(out.octets(), attendu);
}

}  // namespace
