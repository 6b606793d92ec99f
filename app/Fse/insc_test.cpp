#include "insc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cp1252.h"
#include "oracle_python_test.h"

namespace {

using namespace thelvane::cp1252;

struct Identite {
  std::string prenom, date, nir;
};

// The published INS-C over Python's hashlib, with the first name filtered by the application's
// fixed-field filter as it is documented: blanks, digits and A-Z stay; the lower-case accented
// vowels of Windows-1252 and of code page 850 fold to their letter; any other byte b becomes
// b - 32 when that is kept, else a blank. Input lines: the first name in hexadecimal, the birth
// date, the NIR.
constexpr const char* kModeleINSC = R"(
import sys, hashlib
PLIS = {0xE0: 'A', 0xE2: 'A', 0xE4: 'A', 0xE8: 'E', 0xE9: 'E', 0xEA: 'E', 0xEB: 'E',
        0xEE: 'I', 0xEF: 'I', 0xF4: 'O', 0xF6: 'O', 0xF9: 'U', 0xFB: 'U', 0xFC: 'U',
        0x83: 'A', 0x84: 'A', 0x85: 'A', 0x82: 'E', 0x88: 'E', 0x89: 'E', 0x8A: 'E',
        0x8B: 'I', 0x8C: 'I', 0x93: 'O', 0x94: 'O', 0x81: 'U', 0x96: 'U', 0x97: 'U'}
def garde(b): return b == 0x20 or 0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A
def filtre(octets):
    r = bytearray()
    for b in octets:
        if garde(b): r.append(b)
        elif b in PLIS: r.append(ord(PLIS[b]))
        elif garde((b - 32) % 256): r.append((b - 32) % 256)
        else: r.append(0x20)
    return bytes(r)
for ligne in sys.stdin.read().split('\n')[:-1]:
    prenom, date, nir = ligne.split(' ')
    p = filtre(bytes.fromhex(prenom)[:79]).replace(b' ', b'')[:10].ljust(10, b' ')
    valeur = int(hashlib.sha256(p + date.encode() + nir.encode()).hexdigest()[:16], 16)
    insc = '%020d' % valeur
    print(insc, '%02d' % (97 - int(insc) % 97))
)";

std::string hexa(const std::string& octets) {
  std::string h;
  char c[3];
  for (unsigned char o : octets) {
    std::snprintf(c, sizeof c, "%02x", o);
    h += c;
  }
  return h;
}

// First names with accents (the Windows-1252 bytes), case changes, hyphens, apostrophes and
// blanks, often over 10 letters and sometimes over the 79 characters read; dates AAMMJJ; NIRs
// with leading zeros and Corsican departments.
std::vector<Identite> identites_generees(int nombre) {
  static const std::vector<std::string> morceaux = {
      "a", "b", "c", "d", "e", "h", "l", "m", "n", "o", "r", "s", "t", "y", "z", "A", "E",
      "J", "L", "M", "P", "X", "\xE9", "\xE8", "\xEA", "\xEB", "\xE0", "\xE2", "\xE4",
      "\xEE", "\xEF", "\xF4", "\xF6", "\xF9", "\xFB", "\xFC", "\xE7", "\xC9", "-", "'",
      " ", "\x92", "7"};
  std::mt19937 alea(4242);
  std::uniform_int_distribution<std::size_t> morceau(0, morceaux.size() - 1);
  std::uniform_int_distribution<int> longueur(0, 24), sorte(0, 19), chiffre(0, 9);
  std::vector<Identite> identites;
  for (int i = 0; i < nombre; ++i) {
    Identite id;
    const int n = sorte(alea) == 0 ? 70 + longueur(alea) : longueur(alea);
    for (int k = 0; k < n; ++k) id.prenom += morceaux[morceau(alea)];
    for (int k = 0; k < 6; ++k) id.date += static_cast<char>('0' + chiffre(alea));
    for (int k = 0; k < 13; ++k) id.nir += static_cast<char>('0' + chiffre(alea));
    const int s = sorte(alea);
    if (s == 1) id.nir.replace(0, 6, "000000");
    if (s == 2) id.nir.replace(5, 2, "2A");
    if (s == 3) id.nir.replace(5, 2, "2B");
    identites.push_back(id);
  }
  return identites;
}

TEST(INSC, equals_the_published_rule_over_generated_identities) {
  const std::vector<Identite> identites = identites_generees(1000);
  std::string entree;
  for (const Identite& id : identites) entree += hexa(id.prenom) + " " + id.date + " " + id.nir + "\n";
  const auto sortie = thelvane::test::executer_python(kModeleINSC, entree);
  ASSERT_TRUE(sortie) << "python3 cannot run the model";
  const auto attendues = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(attendues.size(), identites.size());
  int zeros_en_tete = 0, longs = 0;
  for (std::size_t i = 0; i < identites.size(); ++i) {
    const Identite& id = identites[i];
    char insc[kTailleINSC + 1], cle[kTailleCleINSC + 1];
    ASSERT_EQ(INSC_Calculer(id.prenom.c_str(), id.date.c_str(), id.nir.c_str(), insc, cle), 1);
    ASSERT_EQ(std::string(insc) + " " + cle, attendues[i]) << hexa(id.prenom);
    zeros_en_tete += insc[0] == '0';
    longs += id.prenom.size() > 10;
  }
  // The draw covers what the rule has to get right.
  EXPECT_GT(zeros_en_tete, 100);
  EXPECT_GT(longs, 300);
}

TEST(INSC, first_names_that_differ_only_by_accents_case_hyphens_or_blanks_agree) {
  const auto calculer = [](const std::string& prenom) {
    char insc[kTailleINSC + 1] = {}, cle[kTailleCleINSC + 1] = {};
    EXPECT_EQ(INSC_Calculer(prenom.c_str(), "750601", "1750569123456", insc, cle), 1);
    return std::string(insc) + cle;
  };
  const std::string reference = calculer("HELENEMARIE");
  for (const std::string variante :
       {"Hélène-Marie"_w1252.c_str(), "hélène marie"_w1252.c_str(), "hélène'Marie"_w1252.c_str(),
        " HeLeNe - MaRiE ", "Helene-Marie-Sophie"})
    EXPECT_EQ(calculer(variante), reference) << variante;
  // Cut to 10: "HELENEMARI" is what both keep; an 11th letter changes nothing.
  EXPECT_EQ(calculer("HELENEMARIX"), reference);
  EXPECT_NE(calculer("HELENEMAR"), reference);
  // The filter leaves the caller's text as it was.
  std::string prenom = "hélène"_w1252.c_str();
  const std::string avant = prenom;
  calculer(prenom);
  EXPECT_EQ(prenom, avant);
}

TEST(INSC, refuses_a_birth_date_or_number_of_another_length_and_writes_nothing) {
  const struct {
    const char* date;
    const char* nir;
  } refus[] = {
      {"19750601", "1750569123456"},   // AAAAMMJJ instead of AAMMJJ
      {"750601", "175056912345646"},  // the NIR with its key
      {"75061", "1750569123456"},
      {"750601", ""},
      {"750601", nullptr},
  };
  for (const auto& r : refus) {
    char insc[kTailleINSC + 1], cle[kTailleCleINSC + 1];
    std::memset(insc, 'x', sizeof insc);
    std::memset(cle, 'x', sizeof cle);
    EXPECT_EQ(INSC_Calculer("PAUL", r.date, r.nir, insc, cle), 0) << r.date;
    EXPECT_EQ(std::string(insc, sizeof insc), std::string(sizeof insc, 'x'));
    EXPECT_EQ(std::string(cle, sizeof cle), std::string(sizeof cle, 'x'));
  }
}

}  // namespace
