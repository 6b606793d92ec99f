// The patient card's rights record: the date and number helpers, the stores of the card zones
// and the checks that accept, normalise or reject them.
#include "droits_orbile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "essai_carte.h"

#define FUZZ_EXERCER_SEUL
#include "droits_orbile_fuzz.cpp"

namespace carte {

// Day and month are cast to int because a byte would stream as a character: the unset date {'?',
// '?', 0} prints as 63/63/0.
std::ostream& operator<<(std::ostream& o, const DateMGC& d) {
  return o << int(d.jour) << '/' << int(d.mois) << '/' << d.annee;
}

namespace {

namespace fs = std::filesystem;

// A zone of the given length: the text, then '?' up to the length.
std::string zone(std::string texte, std::size_t longueur, char bourrage = '?') {
  texte.resize(longueur, bourrage);
  return texte;
}

// Each test gets its own zeroed record put through UTIL_InitStruct. It stores a zone, runs the
// matching check, then reads the raw bytes back by offset. texte has no bound and stops at the
// first zero byte, so the field it reads has to be terminated.
class Droits : public ::testing::Test {
 protected:
  Droits() : r_(TAILLE_DROITS, 0) { UTIL_InitStruct(p(), 6); }
  uint8_t* p() { return r_.data(); }
  uint8_t* e(std::size_t i) { return entree_beneficiaire(p(), i); }
  std::string texte(const uint8_t* base, std::size_t off) { return reinterpret_cast<const char*>(base + off); }
  DateMGC date(const uint8_t* base, std::size_t off) { return lire_date(base + off); }

  // Declared before r_, so the capturing host is in place when the constructor body calls
  // UTIL_InitStruct and is removed only after the record is gone.
  essai::TracesCapturees traces_;
  std::vector<uint8_t> r_;
};

TEST(UtilitairesDroits, LesDatesDeSixEtHuitCaracteres) {
  struct Cas {
    const char* texte;
    DateMGC attendue;
  } const six[] = {
      {"??????", {0, 0, 0}},      {"390101", {1, 1, 2039}}, {"400101", {1, 1, 1940}},
      {"991231", {31, 12, 1999}}, {"000229", {29, 2, 2000}}, {"?91231", {0, 0, 0}},
  };
  for (const Cas& c : six) {
    // Starts at 9/9/9 so that a text with '?' must be written as 0/0/0, not merely skipped. The
    // two-digit year turns over at 40: "39" gives 2039 and "40" gives 1940.
    DateMGC d{9, 9, 9};
    UTIL_TransDate(c.texte, &d);
    EXPECT_EQ(d, c.attendue) << c.texte;
  }
  DateMGC d{};
  // The literal is in two parts because "\00315" would be read as the octal escape \003 followed
  // by "15". The explicit length keeps the leading zero bytes, which would otherwise end the
  // string at once.
  UTIL_TransDate(std::string("\0\0" "0315", 6).c_str(), &d);  // an empty year is 2000
  EXPECT_EQ(d.annee, 2000);
  const Cas huit[] = {{"????????", {0, 0, 0}}, {"20240229", {29, 2, 2024}}, {"18991231", {31, 12, 1899}}};
  for (const Cas& c : huit) {
    UTIL_TransAAAAMMJJ(c.texte, &d);
    EXPECT_EQ(d, c.attendue) << c.texte;
  }
}

// DATE_TstValide answers 0 for an accepted date and 1 for a refused one. 1900 divides by 100 but
// not by 400, so its 29 February is refused. '?' is 63: out of range for mode 0, but not zero,
// which is enough for mode 1.
TEST(UtilitairesDroits, ValiditeDesDatesEtAnneesBissextiles) {
  struct Cas {
    DateMGC d;
    int mode, attendu;
  } const cas[] = {
      {{29, 2, 2000}, 0, 0}, {{29, 2, 2024}, 0, 0}, {{29, 2, 1900}, 0, 1}, {{29, 2, 2023}, 0, 1},
      {{28, 2, 2023}, 0, 0}, {{31, 4, 2024}, 0, 1}, {{30, 4, 2024}, 0, 0}, {{31, 12, 2024}, 0, 0},
      {{1, 13, 2024}, 0, 1}, {{0, 5, 2024}, 0, 1},  {{5, 0, 2024}, 0, 1},  {{0, 5, 2024}, 1, 1},
      {{31, 2, 2023}, 1, 0},  // mode 1 only asks for a day and a month
      {{'?', '?', 0}, 0, 1},  {{'?', '?', 0}, 1, 0},
  };
  for (const Cas& c : cas) EXPECT_EQ(DATE_TstValide(c.d, c.mode), c.attendu) << c.d << " mode " << c.mode;
  EXPECT_EQ(DATE_TstRenseigne({0, 0, 0}), 1);
  EXPECT_EQ(DATE_TstRenseigne({'?', '?', 0}), 0);
  DateMGC init{};
  DATE_InitDate(&init);
  EXPECT_EQ(init, (DateMGC{'?', '?', 0}));
}

// DATE_CmpDate answers 0 for equal, 1 when a is earlier and 2 when it is later; UTIL_CompDat
// answers 0 when a is earlier, otherwise 1. They part on 28/5 against 40/5: the first finds 28
// before 40, the second counts 40 as 28 and finds no earlier date.
TEST(UtilitairesDroits, ComparaisonsDeDates) {
  struct Cas {
    DateMGC a, b;
    int cmp, comp_dat;
  } const cas[] = {
      {{1, 1, 2024}, {1, 1, 2024}, 0, 1},   {{31, 12, 2023}, {1, 1, 2024}, 1, 0},
      {{2, 1, 2024}, {1, 1, 2024}, 2, 1},   {{1, 3, 2024}, {28, 2, 2024}, 2, 1},
      {{28, 5, 2024}, {40, 5, 2024}, 1, 1},  // a day of b above 31 counts as 28
      {{1, 14, 2024}, {1, 12, 2024}, 2, 1},  // months above 12 count as 12
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(DATE_CmpDate(c.a, c.b), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(UTIL_CompDat(c.a, c.b), c.comp_dat) << c.a << " " << c.b;
  }
}

TEST(UtilitairesDroits, NombresEtTextes) {
  struct Bcd {
    std::string entree, attendu;
  } const bcd[] = {
      {"1234", "\x12\x34"}, {"12345", std::string("\x01\x23\x45")}, {"???", "\x99\x99"}, {"", ""}, {"7", "\x07"},
  };
  for (const Bcd& c : bcd) {
    // The packing is done in place, so it needs a writable, terminated buffer. A zero must follow
    // the packed bytes: "12345" becomes 01 23 45, and t[3], which held '4', must then be 0.
    std::string t = c.entree + '\xEE';
    t.back() = '\0';
    UTIL_NumBCD(t.data());
    EXPECT_EQ(std::string(t.data(), c.attendu.size()), c.attendu) << c.entree;
    EXPECT_EQ(t[c.attendu.size()], '\0') << c.entree;
  }
  char n[8];
  // The text has a fixed width, padded with zeros, and the answer is the quotient left over: 1234
  // on two decimal digits gives "34" and 12, 0xAB on three hexadecimal digits gives "0AB" and 0.
  EXPECT_EQ(UTIL_ItoA(15, n, 2, 10), 0);
  EXPECT_STREQ(n, "15");
  EXPECT_EQ(UTIL_ItoA(1234, n, 2, 10), 12);  // what does not fit is answered
  EXPECT_STREQ(n, "34");
  EXPECT_EQ(UTIL_ItoA(0xAB, n, 3, 16), 0);
  EXPECT_STREQ(n, "0AB");
  EXPECT_EQ(UTIL_AtoL("1A", 16), 26);
  EXPECT_EQ(UTIL_NNtoByte("42x"), 42);
  char t[] = "A_B[C  \t";
  UTIL_ReplNonRens(t, 5, '_', '[', ' ');
  UTIL_Rstrip(t, 8);
  EXPECT_STREQ(t, "A B C");
  EXPECT_EQ(UTIL_TestChampRens("???", 3, 3), 1);
  EXPECT_EQ(UTIL_TestChampRens("???", 3, 0), 0);
  EXPECT_EQ(UTIL_TestChampRens("___", 3, 1), 1);
  EXPECT_EQ(UTIL_TestChampRens("x", 0, 1), 1);
  EXPECT_TRUE(ORB_estSansEtm("04"));
  EXPECT_FALSE(ORB_estSansEtm("15"));
}

TEST_F(Droits, LInitialisationPoseLesCodesEtLesDatesDeDepart) {
  EXPECT_EQ(texte(p(), carte_part::CODE_ETM), "15");
  EXPECT_EQ(date(p(), carte_part::ADMIN_FIN), (DateMGC{'?', '?', 0}));
  for (std::size_t i : {std::size_t{0}, std::size_t{18}}) {
    EXPECT_EQ(texte(e(i), benef::CODE_ETM), "15");
    EXPECT_EQ(texte(e(i), benef::COMP_CODE_2), "15");
    EXPECT_EQ(date(e(i), benef::AMOB_FIN), (DateMGC{'?', '?', 0}));
    EXPECT_EQ(e(i)[benef::AMC_271], ' ');
  }
  EXPECT_EQ(entree_beneficiaire(p(), 19), nullptr);
}

TEST_F(Droits, LaNaissanceSansSiecleNeTombeJamaisApresAujourdhui) {
  const DateMGC aujourdhui{15, 6, 2024};
  struct Cas {
    const char* siecle_aa_mm_jj;  // characters 7..14
    DateMGC attendue;
  } const cas[] = {
      {"19240101", {1, 1, 1924}},  // the century given by the card
      {"??240614", {14, 6, 2024}}, {"??240616", {16, 6, 1924}},  // tomorrow goes back 100 years
      {"??991231", {31, 12, 1999}}, {"????????", {0, 0, 0}},
  };
  for (const Cas& c : cas) {
    // Seven characters come first, so the date starts at character 7 in each case. Slot 0 is
    // reused without a reset, so each store must replace the birth date left by the case before.
    const std::string z = zone(std::string("AB1234?") + c.siecle_aa_mm_jj + "10" + "??????", LG_BENEFICIAIRE, '_');
    ORB_memzBen(p(), 0, z.c_str(), aujourdhui, false);
    EXPECT_EQ(date(e(0), benef::NAISSANCE), c.attendue) << c.siecle_aa_mm_jj;
  }
}

// Refusal and reset are separate outcomes. VAL_ZoneBenef answers 20 or 1 for a refused entry, but
// a bad exoneration only puts the code back to "15" and still answers 0. Character 6 gives the
// code, '4' becoming "04"; it stays when the start and the later date given with it are valid.
TEST_F(Droits, LeControleDuBeneficiaire) {
  const DateMGC aujourdhui{15, 6, 2024};
  struct Cas {
    const char* nom;
    std::string debut;  // characters 0..22
    std::string dates;  // characters 23..40
    int attendu;
    const char* code;
  } const cas[] = {
      {"valide", "AB1234?19850312" "10" "??????", "??????????????????", 0, "15"},
      {"sans_naissance", "AB1234??????????" "1" "??????", "", 20, "15"},
      {"rang_0", "AB1234?19850312" "00" "??????", "", 20, "15"},
      {"qualite_A", "AB1234?19850312" "1A" "??????", "", 20, "15"},
      {"date_16_jour_0", "AB1234?19850312" "10" "240600", "", 1, "15"},
      {"exoneration_gardee", "AB1234419850312" "10" "??????", "240101" "??????" "251231", 0, "04"},
      {"exoneration_sans_debut", "AB1234419850312" "10" "??????", "??????" "??????" "251231", 0, "15"},
      {"exoneration_fin_invalide", "AB1234419850312" "10" "??????", "240101" "??????" "251332", 0, "15"},
      {"exoneration_milieu", "AB1234419850312" "10" "??????", "240101" "250101" "??????", 0, "04"},
  };
  for (const Cas& c : cas) {
    // The inner call fills the start to 23 characters so that the dates fall at 23; the outer one
    // turns an empty dates text into eighteen '?', that is, three absent dates.
    std::string z = zone(zone(c.debut, 23) + c.dates, 41) + std::string(42, '_');
    ORB_memzBen(p(), 3, z.c_str(), aujourdhui, false);
    EXPECT_EQ(VAL_ZoneBenef(p(), 3), c.attendu) << c.nom;
    EXPECT_EQ(texte(e(3), benef::CODE_ETM), c.code) << c.nom;
  }
}

// The third byte is the code: \x34 is '4' and gives "04", \x3F is '?' and gives "15". With a valid
// start, the last date is checked if there is one, else the middle one, so 30 February in the
// middle only matters when the last is absent.
TEST_F(Droits, LeControleDeLExonerationDeLaCarte) {
  struct Cas {
    std::string zone;  // "2B" then the code character, 2 more, then three dates
    const char* code;
  } const cas[] = {
      {"\x01\x01\x34??" "240101" "??????" "??????", "04"},
      {"\x01\x01\x34??" "??????" "??????" "??????", "15"},
      {"\x01\x01\x34??" "240101" "250230" "??????", "15"},  // the middle date, the last absent
      {"\x01\x01\x34??" "240101" "250230" "251231", "04"},  // the last date decides
      {"\x01\x01\x3F??" "240101" "??????" "??????", "15"},
  };
  for (const Cas& c : cas) {
    ORB_memzETM(p(), zone(c.zone, LG_ETM).c_str());
    VAL_ZoneETM(p());
    EXPECT_EQ(texte(p(), carte_part::CODE_ETM), c.code) << c.zone.substr(5);
  }
}

TEST_F(Droits, LaDateAdministrativeDeFin) {
  const DateMGC aujourdhui{15, 6, 2024};
  struct Cas {
    const char* fin;
    int attendu;
    DateMGC gardee;
  } const cas[] = {
      {"20240614", 20, {14, 6, 2024}},  // yesterday: the card is refused
      {"20240615", 0, {15, 6, 2024}},   // today: accepted
      {"????????", 0, {0, 0, 0}},
      {"20241340", 0, {0, 0, 0}},  // invalid: set to 0 and accepted
  };
  for (const Cas& c : cas) {
    ORB_memzAdminCarte(p(), zone(std::string(c.fin) + "?" + "CAISSE_DU_NORD", LG_ADMIN, '_').c_str());
    EXPECT_EQ(VAL_ZoneAdminCarte(p(), aujourdhui), c.attendu) << c.fin;
    EXPECT_EQ(date(p(), carte_part::ADMIN_FIN), c.gardee) << c.fin;
  }
  // These read what the last case stored: the '?' at character 8 becomes an empty text, and '_'
  // becomes a space inside the name but is dropped at its end.
  EXPECT_EQ(texte(p(), carte_part::ADMIN_8), "");
  EXPECT_EQ(texte(p(), carte_part::ADMIN_TEXTE), "CAISSE DU NORD");
}

// '[' separates the lines and becomes a line feed. The store wants exactly four of them and lines
// of at most 32 characters, otherwise it empties the field; a well-formed address that is too long
// is cut instead, with its own answer.
TEST_F(Droits, LAdresseNeDepasseJamaisSonChamp) {
  const std::string ligne32(32, 'L');
  struct Cas {
    const char* nom;
    std::string adresse;
    int resultat;
    std::string attendue;
  } const cas[] = {
      {"courte", "1 RUE DES LILAS[[[75000[PARIS_", ADRESSE_GARDEE, "1 RUE DES LILAS\n\n\n75000\nPARIS"},
      // Five full lines and four line feeds are 164 characters: the field keeps 160.
      {"cinq_lignes_pleines", ligne32 + "[" + ligne32 + "[" + ligne32 + "[" + ligne32 + "[" + ligne32,
       ADRESSE_COUPEE,
       (ligne32 + "\n" + ligne32 + "\n" + ligne32 + "\n" + ligne32 + "\n" + ligne32).substr(0, ADRESSE_MAX)},
      {"ligne_de_33", std::string(33, 'X') + "[[[[_", ADRESSE_VIDEE, ""},
      {"trois_separateurs", "A[B[C[D_", ADRESSE_VIDEE, ""},
      {"cinquieme_separateur", "A[B[C[D[E[F_", ADRESSE_VIDEE, ""},
      {"vide", "_", ADRESSE_VIDEE, ""},
  };
  for (const Cas& c : cas) {
    // The old content is all 'Z', so a terminator or an empty text seen afterwards was written by
    // this store and not left by the case before.
    std::memset(p() + carte_part::ADRESSE, 'Z', ADRESSE_MAX + 2);  // the neighbour's first byte too
    p()[carte_part::ADRESSE + ADRESSE_MAX + 1] = 'N';
    EXPECT_EQ(ORB_memzAdresse(p(), zone(c.adresse, LG_ADRESSE, '_').c_str()), c.resultat) << c.nom;
    EXPECT_EQ(texte(p(), carte_part::ADRESSE), c.attendue) << c.nom;
    EXPECT_EQ(p()[carte_part::ADRESSE + ADRESSE_MAX], 0) << c.nom;
    EXPECT_EQ(p()[carte_part::ADRESSE + ADRESSE_MAX + 1], 'N') << c.nom;  // the next field untouched
  }
}

TEST_F(Droits, LaFamilleEtSonCaractereConverti) {
  struct Cas {
    const char* champ_18;
    char car_90;
    char attendu;
  } const cas[] = {{"01", 'A', '1'}, {"01", 'I', '9'}, {"01", '_', ' '}, {"01", ' ', '0'},
                   {"02", 'A', 'A'}, {"11", 'A', 'A'}, {"04", '5', '5'}};
  for (const Cas& c : cas) {
    // The pieces before car_90 add up to 13 + 2 + 1 + 3 + 4 + 6 + 60 + 1 = 90, which puts it at
    // character 90. After "01" the letters 'A' and 'I' become '1' and '9'; after "02" or "11" an
    // 'A' stays.
    const std::string z = zone(std::string("1234567890123") + c.champ_18 + "1" + "234" + "5678" + "850312" +
                                   std::string(60, 'N') + "7" + c.car_90,
                               LG_FAMILLE, '9');
    ORB_memzFam(p(), z.c_str());
    EXPECT_EQ(p()[carte_part::FAMILLE_98], static_cast<uint8_t>(c.attendu)) << c.champ_18 << c.car_90;
    EXPECT_EQ(VAL_ZoneFAM(p()), 0);
  }
  EXPECT_EQ(texte(p(), carte_part::FAMILLE_TEXTE), "1234567890123");
  EXPECT_EQ(date(p(), carte_part::DATE_FAMILLE), (DateMGC{12, 3, 1985}));
  const std::string mauvaise = zone(std::string("1234567890123") + "0A" + "1234" + "5678" + "850312", LG_FAMILLE, '9');
  ORB_memzFam(p(), mauvaise.c_str());
  EXPECT_EQ(VAL_ZoneFAM(p()), 20);
  const std::string date_fausse = zone(std::string("1234567890123") + "01" + "1234" + "5678" + "850230", LG_FAMILLE, '9');
  ORB_memzFam(p(), date_fausse.c_str());
  EXPECT_EQ(VAL_ZoneFAM(p()), 20);
}

TEST_F(Droits, LesZonesComplementairesEffaceesOuGardees) {
  // AMC: name, codes and dates; cleared when both dates are empty or a rule fails.
  struct Amc {
    const char* nom;
    std::string zone;
    bool gardee;
  } const amc[] = {
      {"valide", std::string("ORGANISME_") + std::string(27, 'x') + "12" + "20240101" + "20241231" + "AB" + "C1D",
       true},
      {"sans_dates", std::string("ORGANISME_") + std::string(27, 'x') + "12" + "????????" + "????????" + "AB" + "C1D",
       false},
      {"debut_apres_fin",
       std::string("ORGANISME_") + std::string(27, 'x') + "12" + "20250101" + "20241231" + "AB" + "C1D", false},
      {"nom_vide", std::string(10, '_') + std::string(27, 'x') + "12" + "20240101" + "????????" + "AB" + "C1D", false},
      {"lettres_minuscules",
       std::string("ORGANISME_") + std::string(27, 'x') + "12" + "20240101" + "????????" + "ab" + "C1D", false},
  };
  for (const Amc& c : amc) {
    ORB_memzAMC(p(), 1, zone(c.zone, LG_AMC, ' ').c_str());
    VAL_ZoneAMC(p(), 1);
    EXPECT_EQ(texte(e(1), benef::AMC) == "ORGANISME_", c.gardee) << c.nom;
    EXPECT_EQ(e(1)[benef::AMC_230] == '1', c.gardee) << c.nom;
  }
  // The complementary exoneration: "??" stands for "15"; a code without a valid start resets all.
  ORB_memzCompETM(p(), 2, zone(std::string("??????????????????") + "04" + "20240101" + "20231231", LG_COMP_ETM).c_str());
  // The entry's own code already starts at "15", so it is set to "04" first; otherwise the reset
  // checked below would pass even if nothing had been done.
  ASSERT_EQ(UTIL_ItoA(4, reinterpret_cast<char*>(e(2) + benef::CODE_ETM), 2, 10), 0);
  VAL_ZoneCompETM(p(), 2);  // the end before the start
  EXPECT_EQ(texte(e(2), benef::COMP_CODE_1), "15");
  EXPECT_EQ(texte(e(2), benef::COMP_CODE_2), "15");
  EXPECT_EQ(texte(e(2), benef::CODE_ETM), "15");
  // The zone holds two groups of 18 characters: code, start, end. The first is all '?'; the second
  // has a start and no end, which is enough to keep "04".
  ORB_memzCompETM(p(), 2, zone(std::string("??????????????????") + "04" + "20240101" + "????????", LG_COMP_ETM).c_str());
  VAL_ZoneCompETM(p(), 2);
  EXPECT_EQ(texte(e(2), benef::COMP_CODE_1), "15");
  EXPECT_EQ(texte(e(2), benef::COMP_CODE_2), "04");
  // The health-insurance service: without an end, the start is needed unless the code is "00".
  struct Amo {
    std::string zone;
    bool gardee;
  } const amo[] = {{"01????????????????", false}, {"00????????????????", true}, {"0120240101????????", true},
                   {"012024010120231231", false}, {"012024013120240131", true}};
  for (const Amo& c : amo) {
    ORB_memzAMOB(p(), 4, c.zone.c_str());
    VAL_ZoneServiceAMOB(p(), 4);
    // Both codes used here start with '0', so the first byte tells whether the entry survived.
    // Equal start and end dates are kept.
    EXPECT_EQ(e(4)[benef::AMOB_CODE] == '0', c.gardee) << c.zone;
  }
  // The mutual insurer: eight digits and a month of 1 to 12.
  const std::string mutuelle = zone(std::string("?") + "12345678" + std::string(50, 'M') + "87654321" + "2413", LG_MUTUELLE);
  ORB_memzMutuelle(p(), 5, mutuelle.c_str());
  // The check takes its date from the zone itself: 1 + 8 + 50 + 8 = 67 characters come before the
  // four digits, year then month. "2413" has month 13, so the insurer is emptied.
  VAL_ZoneMutuelle(p(), 5, mutuelle.c_str() + 67);
  EXPECT_EQ(texte(e(5), benef::MUTUELLE), "");
  const std::string bonne = zone(std::string("?") + "12345678" + std::string(50, 'M') + "87654321" + "2412", LG_MUTUELLE);
  ORB_memzMutuelle(p(), 5, bonne.c_str());
  VAL_ZoneMutuelle(p(), 5, bonne.c_str() + 67);
  EXPECT_EQ(texte(e(5), benef::MUTUELLE), "12345678");
  EXPECT_EQ(date(e(5), benef::DATE_MUTUELLE), (DateMGC{0, 12, 2024}));
  // The NIR: digits and 'A'..'F' only; an invalid date goes to 0.
  ORB_memzNIRc(p(), 6, "1850312ABCDEF20241301");
  // The two parts fail separately: month 13 clears the date but keeps the number, while the 'G' of
  // the next zone clears the number.
  VAL_ZoneNIRC(p(), 6);
  EXPECT_EQ(texte(e(6), benef::NIRC), "1850312ABCDEF");
  EXPECT_EQ(date(e(6), benef::DATE_NIRC), (DateMGC{0, 0, 0}));
  ORB_memzNIRc(p(), 6, "1850312ABCDEG20240101");
  VAL_ZoneNIRC(p(), 6);
  EXPECT_EQ(texte(e(6), benef::NIRC), "");
}

TEST_F(Droits, LesAccidentsDuTravailSansNumeroSontVides) {
  const std::string groupe_plein = std::string("012345678") + "A1" + "987654321";
  const std::string groupe_vide = std::string("?????????") + "A1" + "987654321";
  const std::string sans_fin = std::string("112345678") + "A1" + "?????????";
  // Each group is 9 + 2 + 9 characters in the zone but 10 + 3 + 10 = 23 bytes in the record, with
  // a terminator after each text, hence the offsets 23 and 46. The third group lacks its second
  // number: its first is emptied, but its two-character code stays.
  ORB_memzAT(p(), (groupe_plein + groupe_vide + sans_fin).c_str());
  VAL_ZoneAT(p());
  EXPECT_EQ(texte(p(), carte_part::AT), "012345678");
  EXPECT_EQ(texte(p(), carte_part::AT + 10), "11");  // 'A' converted: group starting "01"
  EXPECT_EQ(texte(p(), carte_part::AT + 23), "");
  EXPECT_EQ(texte(p(), carte_part::AT + 46), "");
  EXPECT_EQ(texte(p(), carte_part::AT + 46 + 10), "A1");  // group starting "11": not converted
}

// A broken rule inside exercer aborts the whole test program instead of failing one assertion. The
// last call covers empty input: with size 0 the null pointer is not read and the zones are all
// zero bytes.
TEST(DroitsOrbileFuzz, LesGrainesDuHarnaisPassent) {
  essai::TracesCapturees traces;
  for (const auto& e : fs::directory_iterator(std::string(GRAINES_CARTE) + "/droits_orbile_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<uint8_t> v(std::istreambuf_iterator<char>(f), {});
    droits_orbile_fuzz::exercer(v.data(), v.size());
  }
  droits_orbile_fuzz::exercer(nullptr, 0);
}

}  // namespace
}  // namespace carte
