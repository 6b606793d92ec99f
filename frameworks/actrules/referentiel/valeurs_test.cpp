/*
 * Checks the value types that rules read from fixed-width zones: booleans, numbers, amounts,
 * dates, periods, texts, codes and lists. A case builds a value from bytes or plain arguments,
 * then compares its accessor, its zone form through octets or its printed form through affiche.
 * Most cases are rows of a local table, and the failing row is streamed into the message. Date
 * subtraction is also written to a file of random samples that a Python script checks
 * independently.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "date.h"
#include "controles_python_test.h"
#include "liste.h"
#include "scalaires.h"
#include "support_test.h"
#include "texte.h"

namespace {

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// A null result from lireBytes becomes "(aucun)", so a value with no zone form cannot be mistaken
// for one whose form is empty.
std::string octets(const TypeSimple& v) {
  uint64_t n = 0;
  const auto p = v.lireBytes(n);
  return p ? std::string(reinterpret_cast<const char*>(p.get()), n) : std::string("(aucun)");
}

std::string affiche(const TypeDonnee& v) {
  char* tampon = nullptr;
  std::size_t taille = 0;
  std::FILE* f = open_memstream(&tampon, &taille);
  v.afficher(f);
  // The buffer and size of open_memstream are dependable only after a flush or close, so the
  // stream is closed before the string is built. The buffer then belongs to the caller and is
  // freed once copied.
  std::fclose(f);
  std::string s(tampon, taille);
  std::free(tampon);
  return s;
}

// ---- zone forms ----

TEST(Valeurs, booleans_and_numbers_take_and_give_their_zone_forms) {
  // Anything but the capital O reads as false here, the empty zone and a small o included, and is
  // written back as "N".
  for (const char* s : {"N", "o", ""}) {
    const Booleen b(u(s), std::strlen(s));
    EXPECT_FALSE(b.lireValeur()) << s;
    EXPECT_EQ(octets(b), "N");
  }
  EXPECT_EQ(octets(Booleen(u("O"), 1)), "O");
  EXPECT_EQ(affiche(Booleen('O')), "vrai");

  // A zone of zeros has the value 0 and counts as not filled in, so estRenseigne cannot tell a
  // zero that was entered from an absent number.
  const Nombre zero(u("0000"), 4);
  EXPECT_EQ(zero.lireValeur(), 0);
  EXPECT_FALSE(zero.estRenseigne());
  EXPECT_EQ(Nombre(u("000000123"), 9).lireValeur(), 123);
  EXPECT_EQ(octets(Nombre(-42)), "-42");
  struct Cas {
    const char* s;
    bool valide;
  };
  // One to nine digits pass: the empty zone, ten digits and a letter among digits are refused,
  // while a lone "0" is valid.
  for (const Cas& c : {Cas{"", false}, Cas{"1234567890", false}, Cas{"12a", false},
                       Cas{"123456789", true}, Cas{"0", true}})
    EXPECT_EQ(Nombre::estValide(u(c.s), std::strlen(c.s)), c.valide) << c.s;
  // Unchecked bytes past the range wrap instead of overflowing.
  Nombre(u("99999999999999999999999999"), 26);
}

TEST(Valeurs, amounts_and_coefficients_scale_to_implied_decimals) {
  const Montant m(u("12345"), 5);
  EXPECT_DOUBLE_EQ(m.lireValeur(), 123.45);
  EXPECT_EQ(octets(m), "12345");
  struct Cas {
    double valeur;
    const char* montant;
    const char* coefficient;
  };
  // Extra decimals are cut, not rounded: 0.9999 gives "099". Yet 0.29 must give "029", although
  // 0.29 * 100 is slightly under 29 in binary, so a bare cast to integer would give 028. Zeros pad
  // on the left, before the sign as well: -0.05 is -5 hundredths, hence "0-5".
  for (const Cas& c : {Cas{12.30, "1230", "12300"}, Cas{0.05, "005", "0050"},
                       Cas{1.5, "150", "1500"}, Cas{0, "000", "0000"},
                       Cas{0.005, "000", "0005"}, Cas{0.29, "029", "0290"},
                       Cas{0.9999, "099", "0999"}, Cas{-0.05, "0-5", "0-50"}}) {
    EXPECT_EQ(octets(Montant(c.valeur)), c.montant) << c.valeur;
    EXPECT_EQ(octets(Coefficient(c.valeur)), c.coefficient) << c.valeur;
  }
  // Seven characters is the limit: 99999.99 gives 9999999, which fits, while 100000.00 gives eight
  // digits. With its sign, -10000.00 gives "-1000000", also eight.
  EXPECT_FALSE(Montant(99999.99).isOverFlow());
  EXPECT_TRUE(Montant(100000.00).isOverFlow());
  EXPECT_TRUE(Montant(-10000.00).isOverFlow());  // the sign takes a byte
  EXPECT_EQ(affiche(Montant(3.5)), "3.50E");
  // The third argument is the number of implied decimals: 1500 with 3 decimals is 1.5.
  EXPECT_DOUBLE_EQ(Coefficient(u("1500"), 4, 3).lireValeur(), 1.5);
}

TEST(Valeurs, the_two_tolerances_differ) {
  // Coefficient comparisons accept a gap of 0.000009 and refuse 0.00002; doubleIsEgal is about ten
  // times looser, accepting 0.00009 and refusing 0.0002. Ordering follows the same tolerance as
  // equality, so two coefficients that count as equal are not less than one another.
  EXPECT_TRUE(Coefficient(1.0) == Coefficient(1.000009));
  EXPECT_FALSE(Coefficient(1.0) == Coefficient(1.00002));
  EXPECT_TRUE(Coefficient(1.0) < Coefficient(1.00002));
  EXPECT_FALSE(Coefficient(1.0) < Coefficient(1.000009));
  EXPECT_TRUE(Coefficient(1.000009) <= Coefficient(1.0));
  EXPECT_TRUE(doubleIsEgal(1.0, 1.00009));
  EXPECT_FALSE(doubleIsEgal(1.0, 1.0002));
  EXPECT_TRUE(doubleIsZero(-0.0001));
  // Being zero and being filled in are not opposites: 0.0001 is zero for isZero, while the smaller
  // 0.00002 already counts as filled in.
  EXPECT_TRUE(Coefficient(0.0001).isZero());
  EXPECT_FALSE(Coefficient(0.00001).estRenseigne());
  EXPECT_TRUE(Coefficient(0.00002).estRenseigne());
}

TEST(Valeurs, rounds_half_away_from_zero_and_truncates_toward_zero) {
  struct Cas {
    double valeur;
    int decimales;
    bool arrondi;
    double attendu;
  };
  // Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Truncation drops
  // digits toward zero, so -2.39 at one decimal gives -2.3, and a count of -1 decimals acts here
  // as 0, turning 2.99 into 2.
  for (const Cas& c : {Cas{2.345, 2, true, 2.35}, Cas{2.3449, 2, true, 2.34},
                       Cas{-2.345, 2, true, -2.35}, Cas{7, 2, true, 7}, Cas{2.5, 0, true, 3},
                       Cas{-2.5, 0, true, -3}, Cas{-2.39, 1, false, -2.3},
                       Cas{2.39, 1, false, 2.3}, Cas{2.99, -1, false, 2}}) {
    Coefficient v(c.valeur);
    c.arrondi ? v.arrondir(c.decimales) : v.tronquer(c.decimales);
    EXPECT_DOUBLE_EQ(v.lireValeur(), c.attendu) << c.valeur << (c.arrondi ? " arrondi " : " tronque ")
                                                << c.decimales;
  }
}

// ---- dates and periods ----

TEST(Dates, take_eight_or_twelve_zone_bytes_and_check_the_calendar) {
  struct Cas {
    const char* octets;
    bool valide;
  };
  // The check covers the calendar as well as the digits: 29 February needs a leap year, and month
  // 13 and day 0 are refused. Of the twelve-byte forms, the one ending in 0000 passes and the one
  // ending in 0001 does not. Year 0 is accepted.
  for (const Cas& c : {Cas{"20240229", true}, Cas{"20230229", false}, Cas{"20231301", false},
                       Cas{"20230100", false}, Cas{"202401150000", true},
                       Cas{"202401150001", false}, Cas{"00000101", true},
                       Cas{"2024011", false}, Cas{"2024a115", false}})
    EXPECT_EQ(Date::estValide(u(c.octets), std::strlen(c.octets)), c.valide) << c.octets;
  EXPECT_FALSE(Date(u("202401151"), 9).estRenseigne());  // nine bytes: the zero date
  const Date d("20240115");
  // A date read from eight bytes is written back on twelve, with four zeros added; the zero date
  // has no zone form at all.
  EXPECT_EQ(octets(d), "202401150000");
  EXPECT_EQ(octets(Date()), "(aucun)");
  EXPECT_STREQ(d.lireValeur(), "15/01/2024");
  EXPECT_EQ(affiche(d), "15/01/2024");
  EXPECT_TRUE(Date(2024, 1, 15) < Date(2024, 2, 1));
}

TEST(Dates, leap_years_and_month_lengths) {
  for (unsigned short a : {1900, 2100, 2023}) EXPECT_FALSE(Date::estAnneeBissextile(a)) << a;
  for (unsigned short a : {2000, 2400, 2024}) EXPECT_TRUE(Date::estAnneeBissextile(a)) << a;
  // A month outside 1 to 12 has 0 days instead of raising an error, so callers must not take the
  // result as a usable upper bound without checking the month.
  EXPECT_EQ(Date::nombreJoursParMois(13, 2024), 0);
  EXPECT_EQ(Date::nombreJoursParMois(0, 2024), 0);
  EXPECT_EQ(Date::nombreJoursParMois(2, 2024), 29);
  EXPECT_EQ(Date::nombreJoursParMois(2, 1900), 28);
  // The arguments are the end day and month, then the start day and month, then the year: 1
  // January to 1 March 2024 is 31 + 29 = 60 days.
  EXPECT_EQ(Date::nombreJours(1, 3, 1, 1, 2024), 60);
  EXPECT_EQ(Date::nombreJours(20, 5, 5, 5, 2024), 15);
}

TEST(Dates, difference_gives_years_and_days) {
  struct Cas {
    Date fin, debut;
    unsigned short annees, jours;
  };
  // Whole years are counted first, then the days left over. From 11 May 2023 to 10 May 2024 is one
  // day short of a year, hence 0 years and 365 days, 29 February included. From 5 June 2024 to 20
  // August 2030 is 6 years, then 25 + 31 + 20 = 76 days.
  for (const Cas& c : {Cas{Date(2020, 1, 1), Date(2019, 12, 31), 0, 1},
                       Cas{Date(2024, 5, 10), Date(2023, 5, 11), 0, 365},
                       Cas{Date(2024, 5, 10), Date(2023, 5, 10), 1, 0},
                       Cas{Date(2021, 2, 28), Date(2020, 3, 1), 0, 364},
                       Cas{Date(2021, 3, 1), Date(2020, 2, 29), 1, 0},
                       Cas{Date(2024, 7, 14), Date(2024, 7, 14), 0, 0},
                       Cas{Date(2024, 13, 5), Date(2023, 1, 1), 1, 0},   // month 13: 1 January
                       Cas{Date(2024, 3, 1), Date(2020, 14, 9), 4, 60},
                       Cas{Date(2030, 8, 20), Date(2024, 6, 5), 6, 76}}) {
    unsigned short a, j;
    (c.fin - c.debut).lireValeur(a, j);
    EXPECT_EQ(a, c.annees) << c.fin.lireValeur();
    EXPECT_EQ(j, c.jours) << c.fin.lireValeur();
  }
}

TEST(Dates, minus_days_steps_back_month_by_month) {
  struct Cas {
    Date d;
    unsigned short n;
    Date attendu;
  };
  // Taking 45 days from 15 January 2020 uses 15 to reach 31 December, then 30 more to reach 1
  // December. Going below 1 January of year 1 gives the zero date, and the zero date stays as it
  // is.
  for (const Cas& c : {Cas{Date(2020, 3, 1), 1, Date(2020, 2, 29)},
                       Cas{Date(2020, 1, 15), 45, Date(2019, 12, 1)},
                       Cas{Date(2020, 1, 1), 1, Date(2019, 12, 31)},
                       Cas{Date(2021, 3, 1), 1, Date(2021, 2, 28)},
                       Cas{Date(1, 1, 1), 1, Date()},
                       Cas{Date(), 5, Date()},
                       Cas{Date(2024, 5, 5), 0, Date(2024, 5, 5)}}) {
    unsigned short a, b;
    unsigned char m, n, j, k;
    (c.d - c.n).lireValeur(a, m, j);
    c.attendu.lireValeur(b, n, k);
    EXPECT_EQ(std::tie(a, m, j), std::tie(b, n, k)) << c.d.lireValeur() << " - " << c.n;
  }
}

TEST(Dates, minus_days_agrees_with_python_datetime) {
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "dates.txt";
  std::FILE* f = std::fopen(chemin.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The fixed seed repeats the same draws from run to run, so a failing row can be found again.
  std::mt19937 alea(20240229);
  for (int i = 0; i < 10000; ++i) {
    const auto a = static_cast<unsigned short>(std::uniform_int_distribution<int>(1, 9999)(alea));
    const auto m = static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 12)(alea));
    // The day is drawn last because its upper bound depends on the month and year; every starting
    // date therefore exists in the calendar.
    const auto j = static_cast<unsigned char>(
        std::uniform_int_distribution<int>(1, Date::nombreJoursParMois(m, a))(alea));
    // Small years reach below year 1 now and then.
    const auto n = static_cast<unsigned short>(std::uniform_int_distribution<int>(0, 65535)(alea));
    unsigned short ra;
    unsigned char rm, rj;
    (Date(a, m, j) - n).lireValeur(ra, rm, rj);
    std::fprintf(f, "%u %u %u %u %u %u %u\n", a, m, j, n, ra, rm, rj);
  }
  // These two rows are written by hand, without calling Date, so results below year 1 are always
  // present. 1 February of year 3 is 761 days after 1 January of year 1, so 800 days back falls
  // before the calendar starts.
  std::fprintf(f, "1 1 1 1 0 0 0\n3 2 1 800 0 0 0\n");
  // Closing flushes the rows, which the script must find complete when it opens the file.
  std::fclose(f);
  std::string sortie;
  const std::string script = vod::test::script_controles();
  EXPECT_EQ(vod::test::python3({script, "date", chemin}, sortie), 0) << sortie;
  // The count proves that the script read each row: 10000 drawn and 2 fixed.
  EXPECT_EQ(sortie, "OK 10002\n");
}

TEST(Periodes, compare_add_and_print) {
  unsigned short a, j;
  (Periode(0, 300) + Periode(0, 100)).lireValeur(a, j);
  // Days carry into years of 365: 300 + 100 = 400 gives 1 year and 35 days.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(j, 35);
  // Years are compared before days, so 1 year 200 days is below 2 years even though 200 exceeds 0.
  EXPECT_TRUE(Periode(1, 200) < Periode(2, 0));
  EXPECT_FALSE(Periode(2, 0) < Periode(1, 200));
  EXPECT_TRUE(Periode(2, 10) <= Periode(2, 10));
  EXPECT_FALSE(Periode(2, 11) <= Periode(2, 10));
  EXPECT_FALSE(Periode().estRenseigne());
  EXPECT_EQ(octets(Periode(3, 12)), "3A12J");
  EXPECT_EQ(affiche(Periode(0, 12)), "12J");
  EXPECT_EQ(affiche(Periode(3, 0)), "3A");
  EXPECT_EQ(affiche(Periode(3, 12)), "3A 12J");
}

// ---- texts and codes ----

TEST(Textes, set_copy_concatenate_and_split) {
  struct Cas {
    const char* texte;
    bool renseigne;
  };
  for (const Cas& c : {Cas{"", false}, Cas{"   ", false}, Cas{"\t", false}, Cas{" x", true}})
    EXPECT_EQ(Texte(c.texte).estRenseigne(), c.renseigne) << '"' << c.texte << '"';

  Texte vide;
  vide += Texte();
  EXPECT_STREQ(vide.lireValeur(), "");
  // EXPECT_EQ on two char pointers compares addresses, not characters, which is what shows that
  // appending an empty text allocated nothing of its own.
  EXPECT_EQ(vide.lireValeur(), Texte().lireValeur());  // still the shared empty string

  Texte t("abcdef");
  const char* avant = t.lireValeur();
  t.copier("xyz");
  EXPECT_EQ(t.lireValeur(), avant);  // storage kept
  EXPECT_STREQ(t.lireValeur(), "xyz");
  t.copier("0123456789");
  EXPECT_STREQ(t.lireValeur(), "0123456789");
  // A null source empties the text and is not recorded as a failure: ok() stays true.
  t.copier(nullptr);
  EXPECT_STREQ(t.lireValeur(), "");
  EXPECT_TRUE(t.ok());

  EXPECT_STREQ((Texte("ab") + Texte("cd")).lireValeur(), "abcd");
  Texte s("ab");
  // Source and destination are the same object, so growing the storage must not lose the
  // characters still to be copied.
  s += s;
  EXPECT_STREQ(s.lireValeur(), "abab");
  EXPECT_EQ(octets(Texte(u("a\0b"), 3)), "a");  // the zone form stops at the terminator

  TypeListe<Texte> morceaux;
  morceaux.ajouterElement(Texte("reste"));
  // The list's earlier content is replaced, not extended. Capitals and digits form the pieces, the
  // other characters separate them, and the small letters of "cd" yield no piece.
  EXPECT_EQ(Texte("AB-12 cd,EF").decouperListeTextes(morceaux), 0);
  ASSERT_EQ(morceaux.lireNombreElements(), 3);
  EXPECT_STREQ(morceaux[0].lireValeur(), "AB");
  EXPECT_STREQ(morceaux[1].lireValeur(), "12");
  EXPECT_STREQ(morceaux[2].lireValeur(), "EF");
}

TEST(Textes, canonical_forms_fold_letters_and_drop_or_blank_the_rest) {
  struct Cas {
    const char* texte;
    const char* motCle;
    const char* affichage;
  };
  // The bytes are Latin-1. With true, characters that are not letters are dropped; with false,
  // each becomes a space. The punctuation row is the exception: with no letter to keep, the
  // keyword form leaves the text as it was. Signs such as \xD7 and \xF7 sit among the accented
  // letters but are not folded to one.
  for (const Cas& c :
       {Cas{"Radiographie de l'\xE9paule", "RADIOGRAPHIEDELEPAULE", "RADIOGRAPHIE DE L EPAULE"},
        Cas{" -;, ", " -;, ", "     "},
        Cas{"", "", ""},
        Cas{"abc", "ABC", "ABC"},
        Cas{"\xC6\xE7\xD0\xF1\xF8\xFC\xFF\xDF\xD7\xF7", "ACDNOUYB", "ACDNOUYB  "}}) {
    Texte a(c.texte), b(c.texte);
    a.transformerFormeCanonique(true);
    b.transformerFormeCanonique(false);
    EXPECT_STREQ(a.lireValeur(), c.motCle) << c.texte;
    EXPECT_STREQ(b.lireValeur(), c.affichage) << c.texte;
  }
}

TEST(Codes, drop_trailing_spaces_check_and_extract) {
  EXPECT_STREQ(Code("ABC   ", 6).lireValeur(), "ABC");
  EXPECT_STREQ(Code("      ", 6).lireValeur(), "");
  EXPECT_STREQ(Code(u("AB "), 3).lireValeur(), "AB ");  // zone bytes: nothing dropped
  EXPECT_STREQ(Code('P').lireValeur(), "P");
  Code c;
  c = static_cast<unsigned char>('Z');
  EXPECT_STREQ(c.lireValeur(), "Z");
  struct Valide {
    const char* s;
    bool valide;
  };
  // An empty code is valid, while an inner space or a small letter is not.
  for (const Valide& v : {Valide{"A B", false}, Valide{"abc", false}, Valide{"", true},
                          Valide{"YYYY001", true}})
    EXPECT_EQ(Code::estValide(u(v.s), std::strlen(v.s)), v.valide) << v.s;
  struct Partie {
    unsigned long debut, nombre;
    const char* attendu;
  };
  const Code abcd("ABCD");
  // Positions start at 1. A count running past the end is cut, so 5 characters from position 3 of
  // "ABCD" give "CD", and a start beyond the end gives an empty code.
  for (const Partie& p : {Partie{2, 2, "BC"}, Partie{3, 5, "CD"}, Partie{4, 1, "D"},
                          Partie{5, 1, ""}})
    EXPECT_STREQ(abcd.extrairePartie(p.debut, p.nombre).lireValeur(), p.attendu) << p.debut;
}

// ---- lists ----

ListeCodes liste(std::initializer_list<const char*> codes) {
  ListeCodes l;
  for (const char* c : codes) l.ajouterElement(Code(c));
  return l;
}

std::vector<std::string> contenu(const ListeCodes& l) {
  std::vector<std::string> v;
  for (uint16_t i = 0; i < l.lireNombreElements(); ++i) v.emplace_back(l[i].lireValeur());
  return v;
}

TEST(Listes, double_when_full_keeping_the_order) {
  // Five elements exactly fill the starting capacity; the sixth doubles it to 10.
  ListeCodes l = liste({"A", "B", "C", "D", "E"});
  EXPECT_EQ(l.lireCapacite(), 5);
  EXPECT_EQ(l.ajouterElement(Code("F")), 0);
  EXPECT_EQ(l.lireCapacite(), 10);
  EXPECT_EQ(contenu(l), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(TypeListe<Nombre>(0, false).lireCapacite(), 5);
  // With true, the list starts with its 3 elements already present at their default value, so the
  // count equals the capacity.
  TypeListe<Nombre> pleine(3, true);
  EXPECT_EQ(pleine.lireNombreElements(), 3);
  EXPECT_EQ(pleine[2].lireValeur(), 0);
}

TEST(Listes, stop_growing_at_65535_with_a_status) {
  TypeListe<Nombre> l(32768, true);
  EXPECT_EQ(l.ajouterElement(Nombre(7)), 0);  // 32768 doubles to the largest, not to 0
  EXPECT_EQ(l.lireCapacite(), 65535);
  EXPECT_EQ(l[32768].lireValeur(), 7);
  while (l.lireNombreElements() < 65535) ASSERT_EQ(l.ajouterElement(Nombre(1)), 0);
  // A full list refuses the element, and its count does not move.
  EXPECT_EQ(l.ajouterElement(Nombre(2)), vod::VOD_ERR_MEMOIRE);
  EXPECT_EQ(l.lireNombreElements(), 65535);

  ListeCodes pleine(65535);
  for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(pleine.ajouterElement(Code("A")), 0);
  ListeCodes resultat;
  // The union keeps the duplicates of its first list: were the 65535 "A" merged into one, "B"
  // would fit. As they are not, it would be element 65536 and the status reports it.
  EXPECT_EQ(resultat.unionListe(pleine, liste({"B"})), vod::VOD_ERR_MEMOIRE);
  EXPECT_EQ(resultat.intersectionListe(pleine, liste({"A"})), 0);
  EXPECT_EQ(resultat.lireNombreElements(), 65535);
}

TEST(Listes, set_operations_on_codes) {
  // This local list hides the helper u inside the test.
  ListeCodes u;
  // Elements of the second list are appended only if not yet present, so "C" enters once and the
  // order of first appearance is kept.
  EXPECT_EQ(u.unionListe(liste({"A", "B"}), liste({"B", "C", "C"})), 0);
  EXPECT_EQ(contenu(u), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(u.unionListe(liste({"D", "A"})), 0);
  EXPECT_EQ(contenu(u), (std::vector<std::string>{"A", "B", "C", "D"}));
  ListeCodes i = liste({"Z"});
  // The result replaces "Z" and keeps each element of the first list found in the second, repeats
  // included.
  EXPECT_EQ(i.intersectionListe(liste({"A", "B", "A"}), liste({"A"})), 0);
  EXPECT_EQ(contenu(i), (std::vector<std::string>{"A", "A"}));
  // Equality ignores order.
  EXPECT_TRUE(liste({"A", "B"}) == liste({"B", "A"}));
  EXPECT_FALSE(liste({"A", "B"}) == liste({"A", "B", "C"}));
  EXPECT_TRUE(liste({}) == liste({}));
  // A valid list has neither a repeated code nor an empty one; the empty list is valid.
  EXPECT_FALSE(liste({"A", "A"}).estValide());
  EXPECT_FALSE(liste({"A", ""}).estValide());
  EXPECT_TRUE(liste({}).estValide());
  EXPECT_TRUE(liste({"A", "B"}).estValide());
  ListeCodes copie;
  copie = liste({"X", "Y", "Z", "T", "U", "V"});  // beyond the capacity of 5
  EXPECT_EQ(contenu(copie).size(), 6u);
  EXPECT_EQ(affiche(liste({"A", "B"})), "{\n  A\n  B\n}");
}

}  // namespace
