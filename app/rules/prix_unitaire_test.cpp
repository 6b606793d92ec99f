/*
 * Builds invoice zones from pipe-separated text, prices acts and allowances in them and compares
 * the amounts the pricing writes back. `facture` composes the invoice, `poser` makes it the global
 * ZoneFacture, and `prix` runs the pricing and rereads its results from the same zone. The hooks
 * set in SetUp answer by act code and record their calls in `appels()`; hooks, zone and trace
 * window are shared state, so they are set up before a test prices anything and hooks and window
 * are released after it. Other tests call the rate, surcharge, allowance and reporting functions
 * directly, and the last pricing test goes through the installed services.
 */
#include "prix_unitaire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cloture_facture.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "saisie_actes.h"
#include "support_test.h"
#include "tarifs_essai_test.h"
#include "tarifs_conventionnels.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;

// An act line 1610 as the act entry writes it: every field present, those not given empty;
// date 5 January 2026, coefficient 1, quantity 1 unless set.
struct Acte1610 {
  // Indexed by field number, so champs[4] is field 4 of the group. Entries 0 and 1 are never
  // written out: field 1 is the act number, which `texte` receives as its argument.
  std::string champs[17];
  std::string groupes_bloc;  // the groups of the act's block after its act line

  // Quantities are plain numbers but the coefficient is in hundredths: "100" is 1.00 and "150" is
  // 1.50. The date carries four digits after yyyymmdd.
  explicit Acte1610(const std::string& code) {
    champs[2] = "202601050000";
    champs[4] = code;
    champs[8] = "100";
    champs[9] = "1";
  }
  Acte1610& date(const std::string& v) { return champ(2, v); }
  Acte1610& jour(const std::string& v) { return champ(5, v); }
  Acte1610& honoraires(const std::string& v) { return champ(6, v); }
  Acte1610& qualificatif(const std::string& v) { return champ(7, v); }
  Acte1610& coefficient(const std::string& v) { return champ(8, v); }
  Acte1610& quantite(const std::string& v) { return champ(9, v); }
  Acte1610& nombre(const std::string& v) { return champ(10, v); }
  Acte1610& taux(const std::string& v) { return champ(13, v); }
  Acte1610& bloc(const std::string& v) {
    groupes_bloc = v;
    return *this;
  }
  // The named setters go through here and return the act itself, so calls chain on a temporary. n
  // must stay from 2 to 16: a lower one is not written out, and 17 lies outside the array.
  Acte1610& champ(int n, const std::string& v) {
    champs[n] = v;
    return *this;
  }
  // Empty fields keep their separator, so positions never shift: code "C" with number "1" gives
  // "1610|1|202601050000||C||||100|1|||||||". The block's groups follow directly and must bring
  // their own line ends.
  std::string texte(const std::string& numero) const {
    std::string t = "1610|" + numero;
    for (int n = 2; n <= 16; ++n) t += "|" + champs[n];
    return t + "\n" + groupes_bloc;
  }
};

// What the replaced hooks saw: the occurrences handed to Acte_AppliquerMTM, in call order, and the
// number of calls to AppliquerRegleCBase.
struct Appels {
  std::vector<int32_t> mtm;
  int32_t cbase = 0;
};
// The hook lambdas capture nothing, so they reach their record through this static. It outlives a
// test, which is why SetUp resets it.
Appels& appels() {
  static Appels a;
  return a;
}

// The test norm's tariff and rate tables, the working date 15 June 2026, an invoice of a
// practitioner (convention, speciality, tariff zone) with its acts; the act-code classes the
// pricing asks of other subsystems are answered here: "LPP" an LPP product, "GHS" a stay,
// "TR" priced at its fee; an act "LPP" holds an LPP detail.
class PrixUnitaire : public essai_tarifs::EssaiTarifs {
 public:
  // Public because the free function PrintTo names it. The defaulted comparison lets one EXPECT_EQ
  // check the four amounts together, in the order unit price, total, base, copy.
  struct Prix {
    int64_t pu, total, base, copie;
    bool operator==(const Prix&) const = default;
  };

 protected:
  void SetUp() override {
    preparer({"Tarifcv", "Tarifcv_011", "Tarifncv", "categspe", "TableB6", "Specialx", "Table4b",
              "Table4", "Ghs", "TableB1b", "Tablcomp"});
    appels() = {};
    ServicesPrixUnitaire s;
    // The code comes as a pointer and a length, so the string is built from exactly n bytes and
    // only the whole code matches.
    s.EstCodeProduitLPP = [](const char* c, uint64_t n) { return std::string(c, n) == "LPP" ? 1 : 0; };
    s.EstCodeTablgh = [](const char* c, uint64_t n) { return std::string(c, n) == "GHS" ? 1 : 0; };
    s.EstCodeTabcodtr = [](const char* c, uint64_t n) { return std::string(c, n) == "TR" ? 1 : 0; };
    s.Acte_EstLPP = [](int32_t, int32_t o) {
      return Acte_LireDate(1610, o) != 0 && code(o) == "LPP" ? 1 : 0;
    };
    // Answers 0 and writes no price, so a CCAM act is priced here as if the coding rules had found
    // nothing; only the call is counted.
    s.AppliquerRegleCBase = [](int32_t, int32_t, uint8_t*, uint64_t, uint64_t) -> int64_t {
      ++appels().cbase;
      return 0;
    };
    s.Acte_AppliquerMTM = [](int32_t, int32_t o) {
      appels().mtm.push_back(o);
      return 0;
    };
    // Installing a set of services returns the one in place before, which is kept for TearDown to
    // put back.
    services_ = PrixUnitaire_DefinirServices(s);
    Fen_Ouvrir(kFenetre);
  }
  // Undoes SetUp in reverse: the window and the hooks belong to this fixture and go before the
  // base fixture takes down its tables.
  void TearDown() override {
    Fen_Fermer(kFenetre);
    PrixUnitaire_DefinirServices(services_);
    EssaiTarifs::TearDown();
  }

  static std::string code(int32_t o) { return texte(1610, o, 4); }

  // The invoice: convention code, speciality, tariff zone, régime, then the acts.
  void facture(const std::vector<Acte1610>& actes, const std::string& convention = "1",
               const std::string& specialite = "01", const std::string& zone_tarif = "",
               const std::string& regime = "01") {
    // Positions count from the first separator: convention is field 5 of 1120, speciality field 6
    // and tariff zone field 7; the régime is field 1 of 1310.
    std::string t = "1100" + std::string(10, '|') + "\n1120|||||" + convention + "|" + specialite +
                    "|" + zone_tarif + std::string(10, '|') + "\n1130||||20000101|||||\n1310|" +
                    regime + "||||\n";
    for (std::size_t i = 0; i < actes.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      // Act i gets an index entry, its act line with its block, then an empty 2020 for the base's
      // copy. With one of each per act, occurrence o of 1600, 1610 and 2020 belongs to the same
      // act, which `prix` relies on.
      t += "1600|" + n + "|1610|" + n + std::string(10, '|') + "\n" + actes[i].texte(n) + "2020||\n";
    }
    poser(t);
  }
  // The buffer is far larger than the text because pricing lengthens fields in place: capacity is
  // 65536 while the used length starts at the text's size. ZoneFacture points into zone_, so zone_
  // must not be resized while a test uses it, and the text must fit the buffer.
  void poser(const std::string& texte) {
    const thelvane::test::Octets z = thelvane::test::depuis_texte(texte);
    zone_.assign(65536, 0);
    std::copy(z.begin(), z.end(), zone_.begin());
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), z.size(), 0};
  }
  // Answers "?" for a field that is not found, so a test can tell it from a field that is present
  // and empty.
  static std::string texte(int32_t g, int32_t o, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return "?";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  // Starts from -1, an amount no case expects, so a read that delivers nothing cannot pass for a
  // price of 0.
  static int64_t lire(int32_t g, int32_t o, int32_t n) {
    int64_t v = -1;
    KOB_Get_field_int(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &v);
    return v;
  }
  // Unit price, total, base and the base's copy in 2020 of act o after closing's pricing.
  static Prix prix(int32_t o) {
    // The known-tariff flag is set again before each pricing, so a Tarif_EstConnu() read
    // afterwards speaks of this act and not of an earlier one.
    Tarif_MarquerConnu();
    Acte_CalculerPrixUnitaire(kFenetre, o);
    return {lire(1610, o, 11), lire(1600, o, 10), lire(1610, o, 12), lire(2020, o, 2)};
  }
  // Reads the window line by line until a negative answer marks the end, and joins the lines so
  // that tests can search for a phrase wherever it stands.
  static std::string trace() {
    char t[4096] = {};
    std::string texte;
    for (int32_t i = 0; Fen_LireLigne(kFenetre, i, t, sizeof t) >= 0; ++i) texte += std::string(t) + "\n";
    return texte;
  }

  // Identifier of the text window opened in SetUp; passing it to the pricing calls is what makes
  // their messages readable through `trace`.
  static constexpr int64_t kFenetre = 4242;
  thelvane::test::Octets zone_;
  ServicesPrixUnitaire services_;
};

// Declared before the tests so that a failed comparison shows the amounts by name; without it
// GoogleTest prints the raw bytes of the struct.
void PrintTo(const PrixUnitaire::Prix& p, std::ostream* os);

// The total is price by coefficient by quantity, plus the surcharge, and the base is normally the
// lower of total and fee. IK at 61 with 1.50 and quantity 3 gives 274.5, rounded to 275. The
// Sunday case gives 2 x 2500 + 1950 = 6950, the surcharge not doubled. The LPP case has three
// details but field 10 says 2, so 300 + 200 = 500 and the 999 is ignored; its base stays 500
// although the fee is 100.
TEST_F(PrixUnitaire, an_act_is_priced_totalled_and_based_on_its_fee) {
  struct Cas {
    const char* quoi;
    Acte1610 acte;
    std::string convention;
    PrixUnitaire::Prix attendu;
  };
  const std::vector<Cas> cas = {
      {"2500 x 2, fee 6000", Acte1610("C").honoraires("6000").quantite("2"), "1",
       {2500, 5000, 5000, 5000}},
      {"a fee below the total caps the base", Acte1610("C").honoraires("3000").quantite("2"),
       "1", {2500, 5000, 3000, 3000}},
      {"qualifier G keeps the total", Acte1610("C").honoraires("3000").qualificatif("G").quantite("2"),
       "1", {2500, 5000, 5000, 5000}},
      {"qualifier N has no base", Acte1610("C").honoraires("6000").qualificatif("N"), "1",
       {2500, 2500, 0, 0}},
      {"coefficient 1.50 rounds halves up", Acte1610("IK").honoraires("9000").coefficient("150").quantite("3"),
       "1", {61, 275, 275, 275}},
      {"no coefficient counts once", Acte1610("C").honoraires("9000").coefficient(""), "1",
       {2500, 2500, 2500, 2500}},
      {"emergency under convention", Acte1610("C").jour("U").honoraires("9000"), "1",
       {2500, 4760, 4760, 4760}},
      {"emergency outside convention", Acte1610("C").jour("U").honoraires("9000"), "0",
       {2801, 2801, 2801, 2801}},
      {"HN: the fee, no base", Acte1610("HN").honoraires("4000"), "1", {4000, 4000, 0, 0}},
      {"complement act with quantity 0 keeps its fee", Acte1610("MCG").honoraires("700").quantite("0"),
       "1", {700, 0, 0, 0}},
      {"complement act divides its fee", Acte1610("MCG").honoraires("700").quantite("2"), "1",
       {350, 700, 700, 700}},
      {"code priced at its fee", Acte1610("TR").honoraires("1234"), "1", {1234, 1234, 1234, 1234}},
      {"stay of GHS 42", Acte1610("GHS").honoraires("200000").bloc("1700||||42\n"), "1",
       {150000, 150000, 150000, 150000}},
      {"stay without GHS", Acte1610("GHS").honoraires("200000"), "1", {0, 0, 0, 0}},
      {"LPP details summed, base not capped",
       Acte1610("LPP").honoraires("100").nombre("2").bloc("1730" + std::string(10, '|') + "300\n1730" + std::string(10, '|') + "200\n1730" +
                std::string(10, '|') + "999\n"),
       "1", {500, 500, 500, 500}},
      {"LPP without details: fee by quantity", Acte1610("LPP").honoraires("1000").quantite("4"),
       "1", {250, 1000, 1000, 1000}},
      {"night, percentage form below the table", Acte1610("V").jour("N").honoraires("9000"),
       "1", {2500, 2800, 2800, 2800}},
      {"night, percentage form above the table", Acte1610("VN").jour("N").honoraires("9000"),
       "1", {2500, 2750, 2750, 2750}},
      {"night of category 1 takes the table", Acte1610("C").jour("N").honoraires("9000"),
       "1", {2500, 3500, 3500, 3500}},
      {"Sunday surcharge once whatever the quantity", Acte1610("C").jour("F").honoraires("9000").quantite("2"),
       "1", {2500, 6950, 6950, 6950}},
  };
  // Every case gets a fresh invoice with speciality 01 and tariff zone 41, so only the act and the
  // convention vary. The flag is checked too: even a price of 0, as for the stay without GHS, must
  // leave the tariff known.
  for (const Cas& c : cas) {
    facture({c.acte}, c.convention, "01", "41");
    EXPECT_EQ(prix(1), c.attendu) << c.quoi;
    EXPECT_EQ(Tarif_EstConnu(), 1) << c.quoi;
  }
}

// The override is in euros with a comma or a point and becomes hundredths, halves rounded up:
// 12.505 gives 1251. Text that is no number gives a price of 0, whereas an empty value leaves the
// tariff's 2500.
TEST_F(PrixUnitaire, the_pu_override_of_the_act_flux_replaces_the_price) {
  struct Cas {
    const char* valeur;
    int64_t attendu;
  };
  for (const Cas c : {Cas{"12,5", 1250}, Cas{"12.505", 1251}, Cas{"abc", 0}, Cas{"", 2500}}) {
    WritePrivateProfileString("PU", "C", c.valeur, Chemin_ProfilPrincipal());
    facture({Acte1610("C").honoraires("9000")});
    EXPECT_EQ(prix(1).pu, c.attendu) << c.valeur;
  }
}

// A price of 0 alone does not tell closing to stop; the known-tariff flag falling to 0 does, and
// this code and speciality have to clear it.
TEST_F(PrixUnitaire, a_missing_tariff_prices_zero_and_stops_closing) {
  facture({Acte1610("Z").honoraires("9000")}, "1", "02");
  EXPECT_EQ(prix(1), (Prix{0, 0, 0, 0}));
  EXPECT_EQ(Tarif_EstConnu(), 0);
}

// Two acts of the same code are dated on either side of a tariff change, 1000 before and 1100
// after. With a dental speciality the first act is priced at the second one's date and gets 1100;
// with speciality 01 it keeps its own date and 1000.
TEST_F(PrixUnitaire, dental_specialities_price_every_act_at_the_latest_date) {
  struct Cas {
    std::string specialite, code;
    int64_t premier;
  };
  for (const Cas& c : {Cas{"19", "DC", 1100}, Cas{"36", "DC", 1100}, Cas{"18", "DC", 1100},
                       Cas{"01", "DC", 1000}}) {
    facture({Acte1610(c.code).date("202006010000").honoraires("9000"),
             Acte1610(c.code).date("202103010000").honoraires("9000")},
            "1", c.specialite);
    EXPECT_EQ(Acte_DateTarif(1610, 1), c.specialite == "01" ? 20200601u : 20210301u) << c.specialite;
    EXPECT_EQ(prix(1).pu, c.premier) << c.specialite;
    EXPECT_EQ(prix(2).pu, 1100) << c.specialite;
  }
  // Speciality 18 with a code that TableB1b does not mark keeps the act's own date.
  facture({Acte1610("D0").date("202006010000"), Acte1610("C").date("202103010000")}, "1", "18");
  EXPECT_EQ(Acte_DateTarif(1610, 1), 20200601u);
}

// The coefficient is in hundredths, so 100 and 2500 give 10 % = 250 at night and 5 % = 125 on a
// holiday; a table value of 300 beats both. With 100000 and 10 the percentages are 1000 and 500,
// capped at 150 and 80. A table value of 500 shows that the comparison precedes the cap: 1000
// exceeds it, so the night gives 150, while 500 does not, so the holiday keeps 500.
TEST_F(PrixUnitaire, percentage_surcharges_keep_or_cap_the_table_value) {
  struct Cas {
    int64_t s, cf, pu, nuit, ferie;
  };
  for (const Cas& c : {Cas{300, 100, 2500, 300, 300}, Cas{100, 100, 2500, 250, 125},
                       Cas{0, 100, 2500, 250, 125}, Cas{0, 100000, 10, 150, 80},
                       Cas{500, 100000, 10, 150, 500}, Cas{0, 0, 2500, 0, 0}}) {
    EXPECT_EQ(Majoration_NuitPourcentage(c.s, c.cf, c.pu), c.nuit) << c.s << " " << c.cf << " " << c.pu;
    EXPECT_EQ(Majoration_FeriePourcentage(c.s, c.cf, c.pu), c.ferie) << c.s << " " << c.cf << " " << c.pu;
  }
}

// The function answers the rate it found, whether or not it wrote it: with "80" on the act and 70
// in the table it answers 70 and the field stays "80". Régime 10 gives 20 points more than régime
// 01 in both pairs. A rate of 0 leaves the field as it was, empty or "40".
TEST_F(PrixUnitaire, the_base_rate_is_raised_never_lowered) {
  struct Cas {
    std::string code, specialite, regime, date, avant;
    int16_t taux;
    std::string apres;
  };
  const std::vector<Cas> cas = {
      {"C", "01", "01", "202601050000", "50", 70, "70"},  // Table4b, raised
      {"C", "01", "01", "202601050000", "80", 70, "80"},  // a higher rate is kept
      {"C", "01", "10", "202601050000", "", 90, "90"},    // régime 10, "90 %"
      {"C", "05", "01", "202601050000", "", 60, "60"},    // not listed: Table4
      {"C", "05", "10", "202601050000", "", 80, "80"},
      {"K", "01", "01", "202006050000", "", 65, "65"},    // Table4 by validity
      {"K", "01", "01", "202106050000", "", 75, "75"},
      {"K", "01", "01", "201906050000", "", 0, ""},       // no period: nothing written
      {"X", "01", "01", "202601050000", "40", 0, "40"},
  };
  for (const Cas& c : cas) {
    facture({Acte1610(c.code).date(c.date).taux(c.avant)}, "1", c.specialite, "", c.regime);
    EXPECT_EQ(Acte_TauxBase(kFenetre, 1610, 1), c.taux) << c.code << " " << c.specialite;
    EXPECT_EQ(texte(1610, 1, 13), c.apres) << c.code << " " << c.specialite;
  }
  // The window is not cleared between cases, so the line left by the last one, code X, is still
  // there to find.
  EXPECT_NE(trace().find("Taux de base pour X = 0%"), std::string::npos);
}

// Ten units at 61 make a total of 610. The base follows the fee, 500 when the fee is 500 and 0
// when it is empty, but the copy in 2020 stays at 610; qualifier N is the case that brings both to
// 0.
TEST_F(PrixUnitaire, an_allowance_is_priced_by_its_quantity) {
  struct Cas {
    std::string qualificatif, honoraires;
    int64_t base, copie;
  };
  for (const Cas& c : {Cas{"", "500", 500, 610}, Cas{"", "700", 610, 610}, Cas{"G", "500", 610, 610},
                       Cas{"N", "500", 0, 0}, Cas{"", "", 0, 610}}) {
    // 1630: 1 act, 2 date, 3 code, 4 quantity, 5 fee, 6 unit price, 7 base, 11 qualifier.
    poser("1100" + std::string(10, '|') + "\n1120|||||1|01" + std::string(11, '|') +
          "\n1600|1|1630|1" + std::string(10, '|') + "\n1630|1|202601050000|IK|10|" + c.honoraires +
          "||||||" + c.qualificatif + "|\n2020||\n");
    Tarif_MarquerConnu();
    Indemnite_CalculerPrixUnitaire(kFenetre, 1630, 1);
    EXPECT_EQ(lire(1630, 1, 6), 61) << c.qualificatif << c.honoraires;
    EXPECT_EQ(lire(1600, 1, 10), 610) << c.qualificatif << c.honoraires;
    EXPECT_EQ(lire(1630, 1, 7), c.base) << c.qualificatif << c.honoraires;
    EXPECT_EQ(lire(2020, 1, 2), c.copie) << c.qualificatif << c.honoraires;
  }
}

TEST_F(PrixUnitaire, a_ccam_act_takes_the_coding_rules_and_surcharges_the_acts_before_it) {
  facture({Acte1610("C").honoraires("9000"),
           Acte1610("CCAM").honoraires("4000").qualificatif("N"),
           Acte1610("CCAM").honoraires("4000").qualificatif("N")});
  // Only the third act is priced, so whatever happens to the first two comes from this one call.
  Acte_CalculerPrixUnitaire(kFenetre, 3);
  // Without a price from the coding rules, an act of qualifier N takes its fee.
  EXPECT_EQ(lire(1610, 3, 11), 4000);
  EXPECT_EQ(appels().cbase, 1);
  // The acts before the priced one are surcharged in invoice order, whether ordinary or CCAM, and
  // the priced act itself is not among them.
  EXPECT_EQ(appels().mtm, (std::vector<int32_t>{1, 2}));
  // Nothing of the ordinary pricing: no total, no base.
  EXPECT_EQ(texte(1600, 3, 10), "");
  EXPECT_EQ(texte(1610, 3, 12), "");
}

// A CCAM act nobody prices, its expense reimbursable, would go out with a base of 0 whatever its
// fee: it is priced on (the final rules may report what it breaks), noted, and reported once,
// which stops the closing; an act of qualifier N, priced at its fee, is not.
TEST_F(PrixUnitaire, a_ccam_act_without_a_price_is_reported_once_and_stops_the_closing) {
  // The two acts differ by qualifier as well as fee: the first has nothing to fall back on, the
  // second falls back on its 4000.
  facture({Acte1610("CCAM").honoraires("50000"), Acte1610("CCAM").honoraires("4000").qualificatif("N")});
  Tarif_MarquerConnu();
  Acte_CalculerPrixUnitaire(kFenetre, 1);
  Acte_CalculerPrixUnitaire(kFenetre, 2);
  // A CCAM act left at 0 does not clear the known-tariff flag, unlike an ordinary act without a
  // tariff; the stop comes from the separate report below.
  EXPECT_EQ(Tarif_EstConnu(), 1);
  EXPECT_EQ(lire(1610, 1, 11), 0);
  EXPECT_EQ(appels().cbase, 2);
  // The first call answers 1 for the act noted during pricing. The second gets the same unchanged
  // zone and answers 0, so the report depends on what pricing noted and not on the price of 0
  // still in the zone.
  EXPECT_EQ(Actes_SignalerSansPrix(kFenetre, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  EXPECT_EQ(Actes_SignalerSansPrix(kFenetre, ZoneFacture.donnees, ZoneFacture.utilise), 0) << "reported once";
}

TEST_F(PrixUnitaire, the_price_is_traced_with_its_surcharge) {
  facture({Acte1610("V").jour("N").honoraires("9000")});
  // Run for its trace; the amounts are checked elsewhere. The 300 is the table value, kept because
  // 10 % of 2500 is only 250.
  prix(1);
  const std::string t = trace();
  EXPECT_NE(t.find("Prix unitaire : 2500centi\xDEmes"), std::string::npos) << t;
  EXPECT_NE(t.find("Majoration de nuit : 300c (au pourcentage)"), std::string::npos) << t;
}

TEST_F(PrixUnitaire, the_installer_puts_the_pricing_in_closings_and_act_entrys_places) {
  // The services can only be read by replacing them: an empty set goes in, the current one comes
  // out and is put straight back. After the installer has run, putting the saved sets back hands
  // over what it installed, so the shared state is already restored before the first expectation.
  const ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  ClotureFacture_DefinirServices(cloture);
  const ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  SaisieActes_DefinirServices(saisie);
  PrixUnitaire_Installer();
  const ServicesClotureFacture c = ClotureFacture_DefinirServices(cloture);
  const ServicesSaisieActes e = SaisieActes_DefinirServices(saisie);

  facture({Acte1610("C").honoraires("6000").quantite("2").taux("10"),
           Acte1610("NONE").honoraires("6000")}, "1", "01");
  // Arming comes before each pricing, as closing does it: the first act is valid, and the second,
  // whose code has no tariff, must turn the answer to 0 by itself.
  c.PrixUnitaire_Armer();
  c.Acte_CalculerPrixUnitaire(kFenetre, 1);
  EXPECT_EQ(c.PrixUnitaire_Valide(), 1);
  EXPECT_EQ(lire(1600, 1, 10), 5000);
  // The act entry's service raises the rate of 10 given above to the 70 of the table.
  e.Acte_TauxBase(kFenetre, 1610, 1);
  EXPECT_EQ(lire(1610, 1, 13), 70);
  c.PrixUnitaire_Armer();
  c.Acte_CalculerPrixUnitaire(kFenetre, 2);
  EXPECT_EQ(c.PrixUnitaire_Valide(), 0);
  // Free medical care raises the rate to 100 without the exoneration decision.
  poser("1515|\n1600|1|1610|1" + std::string(10, '|') + "\n" + Acte1610("C").taux("70").texte("1"));
  // Here 0 means closing may go on, the reverse of PrixUnitaire_Valide, where 0 means stop.
  EXPECT_EQ(c.Acte_Taux100Nature(1610, 1), 0);
  EXPECT_EQ(lire(1610, 1, 13), 100);
  // Without any of the three natures there is nothing to raise: closing stops.
  poser("1511||\n1600|1|1610|1" + std::string(10, '|') + "\n" + Acte1610("C").taux("70").texte("1"));
  EXPECT_EQ(c.Acte_Taux100Nature(1610, 1), 1);
}

void PrintTo(const PrixUnitaire::Prix& p, std::ostream* os) {
  *os << "{pu " << p.pu << ", total " << p.total << ", base " << p.base << ", copy " << p.copie << "}";
}

}  // namespace
