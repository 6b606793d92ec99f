/*
 * Checks the two array sorts on hand-built buffers of fixed 1 024-byte slots. Texts are packed
 * into slots by `cases`, sorted in place, then read back by `textes`, so both the order and the
 * swap count can be compared. The text sort is measured against a Python model fed through
 * standard input, with arrays and texts passed as hexadecimal. Stability, tiny inputs and file
 * sizes have their own direct cases.
 */
#include "tris.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fichiers_memoire.h"
#include "oracle_python_test.h"
#include "support_test.h"

namespace {

// Each text must stay under 1 024 characters, or its terminator would land in the next slot or
// past the buffer.
std::vector<char> cases(const std::vector<std::string>& textes) {
  std::vector<char> t(textes.size() * kTailleCaseTri, '\x55');  // filler past each terminator
  for (std::size_t i = 0; i < textes.size(); ++i) {
    std::copy(textes[i].begin(), textes[i].end(), t.begin() + static_cast<long>(i * kTailleCaseTri));
    t[i * kTailleCaseTri + textes[i].size()] = '\0';
  }
  return t;
}

// Every slot must hold a terminator, since each string is read up to its first NUL.
std::vector<std::string> textes(const std::vector<char>& t) {
  std::vector<std::string> r;
  for (std::size_t i = 0; i < t.size(); i += kTailleCaseTri) r.emplace_back(&t[i]);
  return r;
}

std::string hex(const std::string& s) {
  static const char* k = "0123456789abcdef";
  std::string h;
  // The bytes are taken as unsigned so that 0xE9 gives indexes 14 and 9; a signed char would index
  // before the digits.
  for (unsigned char c : s) {
    h += k[c >> 4];
    h += k[c & 15];
  }
  return h;
}

// The exchange sort in python3, bytes compared as signed with the end of a text as a 0 byte:
// the sorted texts and the swap count modulo 65 536, one array per input line.
constexpr const char* kModeleTri = R"(
import sys
def cle(t): return [b - 256 if b > 127 else b for b in t] + [0]
for ligne in sys.stdin.read().split('\n'):
    if not ligne: continue
    t = [bytes.fromhex(x) for x in ligne.split(' ')[1:]]
    n = 0
    encore = True
    while encore:
        encore = False
        for i in range(len(t) - 1):
            if cle(t[i]) > cle(t[i + 1]):
                t[i], t[i + 1] = t[i + 1], t[i]
                n += 1
                encore = True
    print(n % 65536, ' '.join(x.hex() for x in t))
)";

TEST(Tris, text_sort_equals_the_python_model_in_order_and_swap_count) {
  // The fixed seed gives the same arrays on every run, so a failing array number can be replayed.
  std::mt19937 alea(84);
  const std::string alphabet = std::string("aAbB0\x7f\x80\xe9\xff", 9);
  std::vector<std::vector<std::string>> tableaux{
      {}, {"seul"}, {"a", "b", "c"}, {"b", "a", "b", "a"},
      // A prefix against a longer text whose next byte is high: the high byte is negative.
      {"a\xe9", "a", "ab", "A"}, {"File000000012.fse", "File000000002.fse", "File000000012.dre"}};
  // Reversed: 400 * 399 / 2 = 79 800 swaps, past 65 535.
  std::vector<std::string> inverse;
  // The numbers 1400 down to 1001 all have four digits, so text order is numeric order and every
  // pair starts reversed.
  for (int i = 400; i > 0; --i) inverse.push_back(std::to_string(1000 + i));
  tableaux.push_back(inverse);
  for (int k = 0; k < 60; ++k) {
    std::vector<std::string> t(alea() % 40);
    for (auto& s : t)
      for (std::size_t n = alea() % 6; n > 0; --n) s += alphabet[alea() % alphabet.size()];
    tableaux.push_back(t);
  }
  std::ostringstream entree;
  for (const auto& t : tableaux) {
    // The leading "x" keeps an empty array's line from being blank, which the model would skip;
    // the model drops this first field.
    entree << "x";
    for (const auto& s : t) entree << " " << hex(s);
    entree << "\n";
  }
  const auto sortie = thelvane::test::executer_python(kModeleTri, entree.str());
  ASSERT_TRUE(sortie);
  const auto lignes = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(lignes.size(), tableaux.size());
  for (std::size_t k = 0; k < tableaux.size(); ++k) {
    std::vector<char> t = cases(tableaux[k]);
    // The reversed array returns 79 800 - 65 536 = 14 264.
    const uint16_t echanges = TrierTableauChaines(t.data(), static_cast<int32_t>(tableaux[k].size()));
    std::string obtenu = std::to_string(echanges);
    for (const auto& s : textes(t)) obtenu += " " + hex(s);
    // Python prints a space between the count and the joined texts even when there are none.
    if (tableaux[k].empty()) obtenu += " ";
    EXPECT_EQ(obtenu, lignes[k]) << "array " << k;
  }
}

TEST(Tris, sorted_input_takes_one_pass_and_equal_texts_keep_their_slots) {
  // Equal texts carry different bytes after their terminator: their slots must not move.
  std::vector<char> t = cases({"a", "b", "b", "c"});
  t[1 * kTailleCaseTri + 5] = '1';
  t[2 * kTailleCaseTri + 5] = '2';
  // A swap of equal texts would count here and also keep the passes from ending.
  EXPECT_EQ(TrierTableauChaines(t.data(), 4), 0);
  EXPECT_EQ(t[1 * kTailleCaseTri + 5], '1');
  EXPECT_EQ(t[2 * kTailleCaseTri + 5], '2');
  EXPECT_EQ(TrierTableauChaines(nullptr, 3), 0);
  EXPECT_EQ(TrierTableauChaines(t.data(), 1), 0);
  // A slot without terminator compares within its 1 024 bytes.
  std::vector<char> plein(2 * kTailleCaseTri, 'z');
  plein[kTailleCaseTri] = 'a';
  plein[kTailleCaseTri + 1] = '\0';
  EXPECT_EQ(TrierTableauChaines(plein.data(), 2), 1);
  // Only the first byte is checked: the unterminated slot is now last, and reading it as a string
  // would run past the buffer.
  EXPECT_EQ(plein[0], 'a');
}

TEST(Tris, files_by_decreasing_size_a_missing_file_last) {
  thelvane::test::DossierTemporaire d;
  thelvane::test::ecrire_fichier(d / "dix", std::string(10, 'x'));
  thelvane::test::ecrire_fichier(d / "trente", std::string(30, 'x'));
  thelvane::test::ecrire_fichier(d / "dix_bis", std::string(10, 'y'));
  std::vector<char> t = cases({d / "dix", d / "absent", d / "trente", d / "dix_bis"});
  // dix|absent|trente|dix_bis -> dix|trente|absent|dix_bis -> trente|dix|dix_bis|absent.
  EXPECT_EQ(TrierFichiersParTaille(t.data(), 4), 3);
  EXPECT_EQ(textes(t),
            (std::vector<std::string>{d / "trente", d / "dix", d / "dix_bis", d / "absent"}));
  // The two 10-byte files compare equal, so a second sort leaves them in place.
  EXPECT_EQ(TrierFichiersParTaille(t.data(), 4), 0);
  FichiersMemoire_ReinitialiserPourTests();
}

}  // namespace
