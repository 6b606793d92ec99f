// Automatic secondary acts: the dental pass and the excess pass run as closing runs them, on an
// invoice zone written here; the zone is read back by python3 (a reader of the group format
// written for the test), never by the zone library that wrote it.
#include "actes_secondaires.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rapport_regles_essai_test.h"
#include "support_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::test::GroupeEssai;

// The pricing doubles are plain function pointers and cannot capture, so the base rate requests
// (group, occurrence) are recorded in this static list, which SetUp empties.
std::vector<std::pair<int32_t, int32_t>>& taux_demandes() {
  static std::vector<std::pair<int32_t, int32_t>> t;
  return t;
}

// The invoice's groups: head, then one prestation per act (fee, base, code).
struct Acte {
  std::string code;
  int64_t honoraires, base;
};

// Fixture that writes its own small tables, replaces the act pricing, runs the passes over an
// invoice built by groupes and reads the result back as short strings.
class ActesSecondaires : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    std::filesystem::create_directories(dossier_ / "Tables");
    // Dental acts SC and PRO; ATL and DXX are secondary by Table12, DXX without supports.
    thelvane::test::ecrire_fichier(dossier_ / "Tables/TablDent.tab",
                                   "Dentaire\r\nVersion: 1\r\n#DEBUT\r\nSC,Soins,1\r\n"
                                   "PRO,Prothese,1\r\nINL,Inlay,0\r\n#FIN\r\n");
    table12("");
    // The acts come priced: the pricing leaves fee and base as written.
    taux_demandes().clear();
    // The former services are kept because the table outlives the test; TearDown puts them back.
    avant_ = ActesSecondaires_DefinirServices(
        {[](int64_t, int32_t) {},
         [](int64_t, int32_t g, int32_t o) { taux_demandes().push_back({g, o}); }});
  }
  void TearDown() override {
    ActesSecondaires_DefinirServices(avant_);
    EssaiRegles::TearDown();
  }
  // The extra lines go before #FIN, after the two that each test has. There is no "ATD" line by
  // default, so any support is accepted until a test adds one.
  void table12(const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_ / "Tables/Table12.tab",
                                   "Actes lies\r\nVersion: 1\r\n#DEBUT\r\nDXX,\r\nATL,C\r\n" +
                                       lignes + "#FIN\r\n");
  }
  static std::vector<GroupeEssai> groupes(const std::vector<Acte>& actes, const std::string& droits,
                                          const std::vector<uint16_t>& natures,
                                          const std::string& specialite = "19") {
    // `droits` is field 2 of group 1100, where "4" sets the terrorism bit, and `specialite` is
    // field 6 of 1120.
    std::vector<GroupeEssai> g = {
        {1100, {"0", droits, "", "", "", "", "", "", "", ""}},
        {1120, {"1", "", "", "", "1", specialite, "", "", "", "", "", "", "", "", "", "", ""}}};
    for (uint16_t n : natures) g.push_back({n, {"", ""}});
    for (std::size_t i = 0; i < actes.size(); ++i) {
      const std::string p = std::to_string(i + 1);
      // All the acts are in group 1610, so the occurrence in field 3 of each 1600 equals its
      // prestation number. In the 1610 the fee is field 6 and the base field 12.
      g.push_back({1600, {p, "1610", p, "0", "", "", "3", "", "", "", "", "", ""}});
      g.push_back({1610, {p, "202612010000", "D", actes[i].code, "", std::to_string(actes[i].honoraires),
                          "", "100", "1", "1", "", std::to_string(actes[i].base), "", "", "", ""}});
      g.push_back({2020, {p, ""}});
    }
    return g;
  }
  // The two passes as closing runs them: the prestations read afresh at each step.
  int32_t passes() {
    // An absent field reads as text starting with "<", which ends the walk. The condition is
    // evaluated again after each split, so the prestations just inserted are visited too.
    for (int32_t k = 1; !champ(1600, k, 1).starts_with("<"); ++k) {
      const int32_t g = std::stoi(champ(1600, k, 2)), o = std::stoi(champ(1600, k, 3));
      if (Acte_DepassementATD(g, o) != 0 && Acte_GenererATD(0, g, o) == 0) return 0;
    }
    // A second walk from the start, once all the ATD acts are in place: the choice between DHT and
    // DDT depends on the act that follows.
    for (int32_t k = 1; !champ(1600, k, 1).starts_with("<"); ++k) {
      const int32_t g = std::stoi(champ(1600, k, 2)), o = std::stoi(champ(1600, k, 3));
      if (Acte_DepassementAttentat(g, o) != 0) Acte_GenererDepassement(0, g, o);
    }
    return 1;
  }
  // The bytes of ZoneFacture.
  static std::string octets() {
    return std::string(reinterpret_cast<const char*>(ZoneFacture.donnees), ZoneFacture.utilise);
  }
  // python3's reading of zones (one run for them all): per zone, one line per group,
  // "id|field|field...".
  std::vector<std::vector<std::string>> lecture(const std::vector<std::string>& zones) {
    std::string arguments;
    for (std::size_t k = 0; k < zones.size(); ++k) {
      const std::string fichier = dossier_ / ("zone" + std::to_string(k) + ".bin");
      thelvane::test::ecrire_fichier(fichier, zones[k]);
      arguments += " " + thelvane::test::entre_apostrophes(fichier);
    }
    // A length byte below 0x80 is the length itself; otherwise its low bits tell how many
    // big-endian length bytes follow, so 0x81 0xC8 reads as 200. The assertions require the fields
    // to fill their group exactly and the groups to fill the zone. Each printed line starts with
    // the index of its zone.
    const std::string script =
        "import sys\n"
        "def lon(z, i):\n"
        "    b = z[i]\n"
        "    if b < 0x80: return b, i + 1\n"
        "    n = b - 0x80\n"
        "    return int.from_bytes(z[i + 1:i + 1 + n], 'big'), i + 1 + n\n"
        "for a, nom in enumerate(sys.argv[1:]):\n"
        "    z = open(nom, 'rb').read()\n"
        "    i = 0\n"
        "    while i < len(z):\n"
        "        g = int.from_bytes(z[i:i + 2], 'big')\n"
        "        l, d = lon(z, i + 2)\n"
        "        f, j = [], d\n"
        "        while j < d + l:\n"
        "            m, k = lon(z, j)\n"
        "            f.append(z[k:k + m].decode('cp1252'))\n"
        "            j = k + m\n"
        "        assert j == d + l\n"
        "        print('%d|' % a + '|'.join([str(g)] + f))\n"
        "        i = d + l\n"
        "    assert i == len(z)\n";
    std::string sortie;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "python3 -c " + thelvane::test::entre_apostrophes(script) + arguments, &sortie),
              0)
        << sortie;
    std::vector<std::vector<std::string>> r(zones.size());
    // The zone index before the first '|' tells which result the line belongs to, so "1|1600|2"
    // adds "1600|2" to r[1].
    for (std::size_t d = 0; d < sortie.size();) {
      const std::size_t f = sortie.find('\n', d);
      const std::string l = sortie.substr(d, f - d);
      const std::size_t barre = l.find('|');
      if (barre != std::string::npos) r[std::stoul(l.substr(0, barre))].push_back(l.substr(barre + 1));
      d = f == std::string::npos ? sortie.size() : f + 1;
    }
    return r;
  }
  // The acts as "prestation:code:fee" in zone order, with their 1600 "prestation/occurrence",
  // 1820 and 2020, for each zone.
  std::vector<std::vector<std::string>> actes_lus(const std::vector<std::string>& zones) {
    std::vector<std::vector<std::string>> r;
    for (const std::vector<std::string>& lignes : lecture(zones)) {
      std::vector<std::string> a;
      for (const std::string& l : lignes) {
        std::vector<std::string> f;
        for (std::size_t d = 0;;) {
          const std::size_t e = l.find('|', d);
          // At the last field `e` is npos and the count is very large; substr stops at the end of
          // the line. Since f[0] is the group id, f[n] is field n.
          f.push_back(l.substr(d, e - d));
          if (e == std::string::npos) break;
          d = e + 1;
        }
        if (f[0] == "1600") a.push_back("1600:" + f[1] + "/" + f[3]);
        if (f[0] == "1610") a.push_back(f[1] + ":" + f[4] + ":" + f[6]);
        if (f[0] == "1820") a.push_back("1820:" + f[1] + ":" + f[2]);
        if (f[0] == "2020") a.push_back("2020:" + f[1]);
      }
      r.push_back(a);
    }
    return r;
  }
  std::vector<std::string> actes_lus() { return actes_lus({octets()})[0]; }
  ServicesActesSecondaires avant_;
};

TEST_F(ActesSecondaires, the_dental_and_excess_passes_split_the_fee_of_the_act) {
  struct Cas {
    const char* nom;
    Acte acte;
    std::string droits;
    std::vector<uint16_t> natures;
    std::vector<std::string> attendu;
  };
  // In the terrorism case the ATD takes 1500 of 10000, then the excess pass brings the remaining
  // 8500 down to 3000 and the DDT gets 5500. Under 1515 no ATD is made, so the whole 7000 goes to
  // a DHT. The support's own 1820 keeps its empty field; only the added acts have "0".
  const std::vector<Cas> cas = {
      {"half the base to the ATD", {"SC", 10000, 3000}, "0", {},
       {"1600:1/1", "1:SC:8500", "2020:1", "1600:2/2", "2:ATD:1500", "2020:2"}},
      {"victim of terrorism: the DDT after the ATD takes the rest", {"SC", 10000, 3000}, "4", {1511},
       {"1600:1/1", "1:SC:3000", "1820:1:", "2020:1", "1600:2/2", "2:ATD:1500", "1820:2:0", "2020:2",
        "1600:3/3", "3:DDT:5500", "1820:3:0", "2020:3"}},
      {"half of an odd base rounds up", {"SC", 10000, 3001}, "0", {},
       {"1600:1/1", "1:SC:8499", "2020:1", "1600:2/2", "2:ATD:1501", "2020:2"}},
      {"the excess is smaller than half the base", {"SC", 4000, 3000}, "0", {},
       {"1600:1/1", "1:SC:3000", "2020:1", "1600:2/2", "2:ATD:1000", "2020:2"}},
      {"fees equal to the base", {"SC", 3000, 3000}, "4", {}, {"1600:1/1", "1:SC:3000", "2020:1"}},
      {"free medical care: no ATD", {"SC", 10000, 3000}, "4", {1515},
       {"1600:1/1", "1:SC:3000", "2020:1", "1600:2/2", "2:DHT:7000", "2020:2"}},
      {"sickness insurance out of the terrorism situation", {"SC", 10000, 3000}, "0", {1511},
       {"1600:1/1", "1:SC:10000", "1820:1:", "2020:1"}},
      {"a secondary code gets no excess act", {"ATL", 10000, 3000}, "4", {},
       {"1600:1/1", "1:ATL:10000", "2020:1"}},
      {"a secondary act of Table12 gets none either", {"DXX", 10000, 3000}, "4", {},
       {"1600:1/1", "1:DXX:3000", "2020:1", "1600:2/2", "2:DHT:7000", "2020:2"}},
      {"an act TablDent does not mark: the excess act only", {"INL", 10000, 3000}, "4", {},
       {"1600:1/1", "1:INL:3000", "2020:1", "1600:2/2", "2:DHT:7000", "2020:2"}},
  };
  std::vector<std::string> zones;
  for (const Cas& c : cas) {
    std::vector<GroupeEssai> g = groupes({c.acte}, c.droits, c.natures);
    // 1820 of the support under 1511 (the act entry writes it).
    if (!c.natures.empty() && c.natures[0] == 1511) g.insert(g.end() - 1, {1820, {"1", ""}});
    facture(g);
    EXPECT_EQ(passes(), 1) << c.nom;
    zones.push_back(octets());
  }
  // The zones of all the cases are read in one go, which starts python3 once instead of once per
  // case.
  const std::vector<std::vector<std::string>> lus = actes_lus(zones);
  for (std::size_t k = 0; k < cas.size(); ++k) EXPECT_EQ(lus[k], cas[k].attendu) << cas[k].nom;
}

TEST_F(ActesSecondaires, an_empty_table12_column_is_a_secondary_act_only_when_filled) {
  // DXX's line has an empty column 1: it is not a secondary act and gets its excess act (above);
  // a filled column makes the code secondary.
  table12("DYY,SC\r\n");
  // The fee stays at 10000 although the terrorism bit is set and it exceeds the base: the column
  // "SC" alone keeps the excess act away.
  facture(groupes({{"DYY", 10000, 3000}}, "4", {}));
  ASSERT_EQ(passes(), 1);
  EXPECT_EQ(actes_lus(), (std::vector<std::string>{"1600:1/1", "1:DYY:10000", "2020:1"}));
}

TEST_F(ActesSecondaires, table12_limits_the_supports_of_an_atd) {
  table12("ATD,PRO-INL\r\n");
  facture(groupes({{"SC", 10000, 3000}}, "0", {}));
  const std::string avant = octets();
  // The decision does not look at the "ATD" line; the refusal comes from the split, before any
  // byte is written.
  EXPECT_EQ(Acte_DepassementATD(1610, 1), 1);
  EXPECT_EQ(Acte_GenererATD(0, 1610, 1), 0);
  EXPECT_EQ(octets(), avant);
  facture(groupes({{"PRO", 10000, 3000}}, "0", {}));
  EXPECT_EQ(Acte_GenererATD(0, 1610, 1), 1);
  EXPECT_EQ(actes_lus()[4], "2:ATD:1500");
  // The list holds a single request, for occurrence 2: the refused SC act made none, and the
  // accepted one asked for the rate of the new act, not of its support.
  EXPECT_EQ(taux_demandes(), (std::vector<std::pair<int32_t, int32_t>>{{1610, 2}}));
  // The new act copies the support's date and home-visit indicator, and its exoneration.
  EXPECT_EQ(champ(1610, 2, 2), "202612010000");
  EXPECT_EQ(champ(1610, 2, 3), "D");
  EXPECT_EQ(champ(1610, 2, 8), "100");
  EXPECT_EQ(champ(1600, 2, 7), "3");
}

TEST_F(ActesSecondaires, an_insertion_before_prestation_9_of_12_renumbers_what_follows) {
  std::vector<Acte> actes(12, Acte{"INL", 2000, 2000});
  // Act 8 is the only one above its base, by 7000. TablDent does not mark INL, so no ATD comes
  // between and the DHT becomes prestation 9.
  actes[7] = Acte{"INL", 9000, 2000};
  facture(groupes(actes, "4", {}));
  ASSERT_EQ(passes(), 1);
  std::vector<std::string> attendu;
  // The former prestations 9 to 12 must read 10 to 13. The first of them goes from one digit to
  // two, which lengthens its groups while the renumbering walks over them.
  for (int i = 1; i <= 13; ++i) {
    const std::string p = std::to_string(i);
    attendu.push_back("1600:" + p + "/" + p);
    attendu.push_back(p + ":" + (i == 9 ? "DHT:7000" : "INL:2000"));
    attendu.push_back("2020:" + p);
  }
  EXPECT_EQ(actes_lus(), attendu);
}

TEST_F(ActesSecondaires, a_full_zone_refuses_the_secondary_act_and_keeps_the_zone) {
  // Room for the split fee but not for the new prestation.
  const std::vector<GroupeEssai> g = groupes({{"SC", 10000, 3000}}, "4", {});
  facture(g);
  const uint64_t utilise = ZoneFacture.utilise;
  // The same invoice again, with a capacity only 20 bytes above its length. The lowered fee "8500"
  // is shorter than "10000" and is written, so the refusal comes from the new prestation.
  facture(g, utilise + 20);
  const std::string avant = octets();
  EXPECT_EQ(Acte_DepassementATD(1610, 1), 1);
  EXPECT_EQ(Acte_GenererATD(0, 1610, 1), 0);
  EXPECT_EQ(ZoneFacture.utilise, utilise);
  // Equal bytes show that the lowered fee was undone as well, not just the insertion.
  EXPECT_EQ(octets(), avant);
  EXPECT_EQ(Acte_GenererDepassement(0, 1610, 1), 0);
  EXPECT_EQ(octets(), avant);
  // One report for each of the two refused splits.
  ASSERT_EQ(essai_regles::monde().boites.size(), 2u);
  EXPECT_EQ(essai_regles::monde().boites[0].titre, "Acte secondaire automatique");
  // The base rate is asked for only after the new prestation is in place, so a refused one leaves
  // no request.
  EXPECT_TRUE(taux_demandes().empty());
}

}  // namespace
