// The remaining fields and the detailed-act copies over parts written byte by byte, with tables
// 260, 261, 262 and 280 laid out in memory.
#include "champs_restants.h"

#include "essai_b2.h"
#include "tables_reference.h"

namespace {

using kob::essai::ZoneEssai;
using kob::test::AvecFrame;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::Octets;
using kob::test::TableEnPlace;
using kob::test::texte;

class ChampsRestants : public AvecFrame {
 protected:
  // 1A: not counted, no field. "4 " and 4S and 3A: counted; "4 " has the counter at 120 (2).
  // 5A: defaults (alphanumeric X at 10 on 4, type 6 X at 20 on 4, type 8 X at 30 on 3, numeric
  //     7 at 40 on 3, a field for the DRE only at 50, a field for kind '2' only at 60) and the
  //     securing mode at 100 (first two rows of 262).
  TableEnPlace<MefResteB2, uint16_t> t260_{g_stMefResteB2, g_usNbResteB2,
                                          {{{'1', 'A'}, 0, 0, 0, 0},
                                           {{'4', ' '}, 1, 1, 0, 0},
                                           {{'4', 'S'}, 1, 0, 0, 1},
                                           {{'3', 'A'}, 1, 0, 0, 1},
                                           {{'5', 'A'}, 0, 6, 2, 1}}};
  TableEnPlace<MefResteChpB2, uint16_t> t261_{g_stMefResteChpB2, g_usNbResteChpB2,
                                             {{0x99, 0x99, 120, 7, 2, '0'},
                                              {0x99, 0x99, 10, 3, 4, 'X'},
                                              {0x99, 0x99, 20, 6, 4, 'X'},
                                              {0x99, 0x99, 30, 8, 3, 'X'},
                                              {0x99, 0x99, 40, 1, 3, '7'},
                                              {0x99, 2, 50, 3, 2, 'D'},
                                              {'2', 0x99, 60, 3, 2, 'K'}}};
  TableEnPlace<ChpB2MajSecur, uint16_t> t262_{g_stChpB2MajSecur, g_usNbChpB2MajSecur,
                                             {{'1', 'S', 1, 100}, {'2', 'N', 1, 100}, {'3', 'Z', 1, 100}}};
};

TEST_F(ChampsRestants, CompteursDefautsEtModeDeSecurisation) {
  Octets cinq = enregistrement("5A", {{30, "abc"}, {60, "  "}});
  const Octets p = concat({enregistrement("1A"), enregistrement("4 "), enregistrement("4 "),
                           enregistrement("4 "), enregistrement("3A"), enregistrement("4 "),
                           enregistrement("4S"), enregistrement("3A"), cinq});
  ZoneEssai z = ZoneEssai::decoupee(p, {500, p.size() - 500});
  ASSERT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '2', {0, 0}, p.size(), z.zdata()), 0);
  Octets attendu = p;
  const auto ecrire = [&](int rec, int pos, const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i) attendu[rec * 128 + pos + i] = static_cast<uint8_t>(t[i]);
  };
  ecrire(1, 120, "01");
  ecrire(2, 120, "02");
  ecrire(3, 120, "03");
  ecrire(3, 35, "A");  // the last act record of its run
  ecrire(5, 120, "01");
  ecrire(5, 35, "A");  // followed by a continuation: still the last act record
  // the run ending with 4S gets no 'A' (record 6 keeps 'S')
  ecrire(8, 10, "X   ");
  ecrire(8, 20, "XXXX");
  ecrire(8, 30, "Xbc");
  ecrire(8, 40, "007");
  ecrire(8, 100, "N");
  EXPECT_EQ(z.octets(), attendu);
}

TEST_F(ChampsRestants, FiltresEtNombreDEnregistrements) {
  struct Cas {
    uint8_t partie;
    char type;
    std::vector<const char*> ids;
    kob::Statut statut;
    std::string a50, a60;
  };
  const Cas cas[] = {
      {2, '2', {"1A", "1A", "5A"}, 0, "D ", "K "},
      {1, '3', {"1A", "1A", "5A"}, 0, "  ", "  "},
      {1, '1', {"1A", "5A"}, 0xE100, "  ", "  "},   // two records
      {1, '1', {"1A", "9Z", "5A"}, 0xFFFF, "  ", "  "},  // an identifier without a row
  };
  for (const Cas& c : cas) {
    Octets p;
    for (const char* id : c.ids) p = concat({p, enregistrement(id)});
    ZoneEssai z = ZoneEssai::decoupee(p, {p.size()});
    EXPECT_EQ(kob::usFSEMajChampsB2Restants(c.partie, c.type, '1', {0, 0}, p.size(), z.zdata()),
              c.statut);
    if (c.statut == 0) {
      const Octets o = z.octets();
      EXPECT_EQ(texte(o, 256 + 50, 2), c.a50);
      EXPECT_EQ(texte(o, 256 + 60, 2), c.a60);
      EXPECT_EQ(texte(o, 256 + 100, 1), "S");
    }
  }
  // 1002 records pass, 1003 do not.
  for (const auto& [n, statut] : {std::pair{1002, 0}, std::pair{1003, 0xE100}}) {
    Octets p;
    for (int i = 0; i < n; ++i) p = concat({p, enregistrement("1A")});
    ZoneEssai z = ZoneEssai::decoupee(p, {p.size()});
    EXPECT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '1', {0, 0}, p.size(), z.zdata()), statut);
  }
}

TEST_F(ChampsRestants, LongueursHorsLimitesRefuseesAvantToutEcrit) {
  t261_.lignes()[1].ucLgChpB2 = 17;  // beyond the 16 bytes of a remaining field
  const Octets p = concat({enregistrement("1A"), enregistrement("1A"), enregistrement("5A")});
  ZoneEssai z = ZoneEssai::decoupee(p, {p.size()});
  EXPECT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '1', {0, 0}, p.size(), z.zdata()), 0xFFFF);
  t261_.lignes()[1].ucLgChpB2 = 4;
  t261_.lignes()[1].ucPosChpB2 = 126;  // leaves the record
  EXPECT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '1', {0, 0}, p.size(), z.zdata()), 0xFFFF);
  EXPECT_EQ(z.octets(), p);
  // A securing row count beyond table 262.
  t261_.lignes()[1].ucPosChpB2 = 10;
  t260_.lignes()[4].ucNbChpB2Secur = 4;
  EXPECT_EQ(kob::usFSEMajChampsB2Restants(1, '1', '1', {0, 0}, p.size(), z.zdata()), 0xFFFF);
}

class ActesDetailles : public AvecFrame {
 protected:
  // The invoice number of 1A (2, 9 bytes) into every 4A that follows it, at 60 and 100, when the
  // checked field (2, then 42; 5 bytes) is not blank.
  TableEnPlace<MefChpActeDet, uint16_t> t280_{
      g_stMefChpActeDet, g_usNbChpActeDet,
      {{0x99, {'1', 'A'}, 2, 9, {'4', 'A'}, 2, 5, 40, ' ', 2, 60, 0},
       {2, {'2', 'A'}, 2, 3, {'4', 'A'}, 0, 0, 0, ' ', 1, 110, 0}}};
};

TEST_F(ActesDetailles, CopieParCycle) {
  const Octets p = concat({enregistrement("4A", {{2, "AAAAA"}}),            // before any reference
                           enregistrement("1A", {{2, "111111111"}}),
                           enregistrement("4A", {{2, "ACTE1"}}),            // cycle 1 only
                           enregistrement("4A", {{42, "ACTE2"}}),           // cycle 2 only
                           enregistrement("2A", {{2, "XYZ"}}),
                           enregistrement("4A", {{2, "ACTE3"}}),            // not after a 1A
                           enregistrement("1A", {{2, "222222222"}}),
                           enregistrement("4S"),
                           enregistrement("4A", {{2, "ACTE4"}, {42, "ACTE5"}}),
                           enregistrement("4A")});                           // all blank
  for (uint8_t partie : {1, 2}) {
    ZoneEssai z = ZoneEssai::decoupee(p, {700, p.size() - 700});
    ASSERT_EQ(kob::usFSEMajChampB2ActeDet({0, 0}, p.size(), partie, z.zdata()), 0);
    Octets attendu = p;
    const auto ecrire = [&](int rec, int pos, const std::string& t) {
      for (std::size_t i = 0; i < t.size(); ++i)
        attendu[rec * 128 + pos + i] = static_cast<uint8_t>(t[i]);
    };
    ecrire(2, 60, "111111111");
    ecrire(3, 100, "111111111");
    ecrire(8, 60, "222222222");
    ecrire(8, 100, "222222222");
    if (partie == 2) ecrire(5, 110, "XYZ");  // the DRE's rule: no checked field
    EXPECT_EQ(z.octets(), attendu) << int(partie);
  }
}

TEST_F(ActesDetailles, ReglesAbsentesOuHorsLimites) {
  const Octets p = concat({enregistrement("1A"), enregistrement("4A")});
  ZoneEssai z = ZoneEssai::decoupee(p, {p.size()});
  t280_.lignes()[0].ucFiltreTypeFacture = 2;
  EXPECT_EQ(kob::usFSEMajChampB2ActeDet({0, 0}, p.size(), 1, z.zdata()), 0xFFFF);
  t280_.lignes()[0].ucFiltreTypeFacture = 1;
  t280_.lignes()[0].ucLgRef = 14;
  EXPECT_EQ(kob::usFSEMajChampB2ActeDet({0, 0}, p.size(), 1, z.zdata()), 0xFFFF);
  t280_.lignes()[0].ucLgRef = 9;
  t280_.lignes()[0].ucNbCycles = 3;  // the third cycle's field would end at 149
  EXPECT_EQ(kob::usFSEMajChampB2ActeDet({0, 0}, p.size(), 1, z.zdata()), 0xFFFF);
  EXPECT_EQ(z.octets(), p);
}

}  // namespace
