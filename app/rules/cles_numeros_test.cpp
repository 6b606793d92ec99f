#include "cles_numeros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calendrier.h"
#include "fichiers_memoire.h"
#include "oracle_python_test.h"
#include "support_test.h"

namespace {

using thelvane::test::executer_python;
using thelvane::test::lignes_de;

constexpr int kTirages = 10000;

int32_t taille(const std::string& s) { return static_cast<int32_t>(s.size()); }

std::string deux_chiffres(int32_t cle) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%02d", cle);
  return texte;
}

// Random texts of `longueur` characters drawn from `alphabet`.
std::string tirer(std::mt19937& alea, std::size_t longueur, const std::string& alphabet) {
  std::uniform_int_distribution<std::size_t> choix(0, alphabet.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < longueur; ++i) s += alphabet[choix(alea)];
  return s;
}

// The published NIR key: the department pair 2A / 2B read as 19 / 18, then 97 - N mod 97.
constexpr const char* kModeleCleNIR = R"(
import sys
for n in sys.stdin.read().split():
    if len(n) >= 7 and n[5] == '2' and n[6] in 'Aa': n = n[:5] + '19' + n[7:]
    elif len(n) >= 7 and n[5] == '2' and n[6] in 'Bb': n = n[:5] + '18' + n[7:]
    print(97 - int(n) % 97)
)";

TEST(ClesNumeros, nir_keys_equal_the_published_rule_with_the_corsican_departments) {
  std::mt19937 alea(1975);
  std::uniform_int_distribution<int> sorte(0, 9);
  std::vector<std::string> nirs;
  std::string entree;
  for (int i = 0; i < kTirages; ++i) {
    std::string nir = tirer(alea, 13, "0123456789");
    const int s = sorte(alea);
    if (s < 4) nir.replace(5, 2, std::string("2") + "AaBb"[s]);  // 2A, 2a, 2B, 2b
    if (s == 4) nir.replace(0, 7, "0000000");                   // leading zeros
    nirs.push_back(nir);
    entree += nir + "\n";
  }
  const auto sortie = executer_python(kModeleCleNIR, entree);
  ASSERT_TRUE(sortie) << "python3 cannot run the model";
  const auto attendues = lignes_de(*sortie);
  ASSERT_EQ(attendues.size(), nirs.size());
  for (std::size_t i = 0; i < nirs.size(); ++i) {
    const std::string& nir = nirs[i];
    const int32_t cle = CleNIR_Calculer(nir.c_str(), 13);
    ASSERT_EQ(std::to_string(cle), attendues[i]) << nir;
    const std::string juste = deux_chiffres(cle), fausse = deux_chiffres(cle % 97 + 1);
    ASSERT_EQ(CleNIR_Verifier(nir.c_str(), 13, juste.c_str(), 2), 1) << nir;
    ASSERT_EQ(CleNIR_Verifier(nir.c_str(), 13, fausse.c_str(), 2), 0) << nir;
    ASSERT_EQ(NIR_FormatValide(nir.c_str(), 13), 1) << nir;
  }
}

// The published form: 13 characters or more, digits but character 7, which may be A or B in
// either case when character 6 is 2; characters past the 13th are not looked at.
constexpr const char* kModeleFormeNIR = R"(
import sys
def valide(s):
    if len(s) < 13: return 0
    for i, c in enumerate(s[:13]):
        if c in '0123456789': continue
        if i == 6 and s[5] == '2' and c in 'ABab': continue
        return 0
    return 1
for s in sys.stdin.read().split('\n')[:-1]:
    print(valide(s))
)";

TEST(ClesNumeros, nir_form_equals_the_published_form) {
  std::mt19937 alea(2026);
  std::uniform_int_distribution<std::size_t> longueur(11, 15);
  std::uniform_int_distribution<int> sorte(0, 3);
  std::vector<std::string> textes;
  std::string entree;
  for (int i = 0; i < kTirages; ++i) {
    // Mostly digits, so that the letters and the department pair decide.
    std::string s = tirer(alea, longueur(alea), "0123456789012345678901234567892ABabCZ-");
    if (sorte(alea) == 0 && s.size() >= 7) s.replace(5, 2, tirer(alea, 1, "23") + tirer(alea, 1, "ABabC"));
    textes.push_back(s);
    entree += s + "\n";
  }
  const auto sortie = executer_python(kModeleFormeNIR, entree);
  ASSERT_TRUE(sortie) << "python3 cannot run the model";
  const auto attendues = lignes_de(*sortie);
  ASSERT_EQ(attendues.size(), textes.size());
  int valides = 0;
  for (std::size_t i = 0; i < textes.size(); ++i) {
    ASSERT_EQ(std::to_string(NIR_FormatValide(textes[i].c_str(), taille(textes[i]))), attendues[i])
        << textes[i];
    valides += attendues[i] == "1";
  }
  EXPECT_GT(valides, 100);  // the draw reaches both answers
  EXPECT_GT(kTirages - valides, 100);
}

// ISO/IEC 7812-1: from the right, the rightmost digit and every second one after it doubled
// (a doubled digit counts its digit sum); the check digit is (10 - sum mod 10) mod 10.
constexpr const char* kModeleLuhn = R"(
import sys
for d in sys.stdin.read().split():
    s = 0
    for i, c in enumerate(reversed(d)):
        v = int(c) * (2 if i % 2 == 0 else 1)
        s += v - 9 if v > 9 else v
    print((10 - s % 10) % 10)
)";

TEST(ClesNumeros, luhn_keys_equal_the_published_rule_and_an_all_zero_number_never_checks) {
  std::mt19937 alea(7812);
  std::uniform_int_distribution<std::size_t> longueur(1, 24);
  std::uniform_int_distribution<int> sorte(0, 19);
  std::vector<std::string> nombres;
  std::string entree;
  for (int i = 0; i < kTirages; ++i) {
    const std::size_t n = longueur(alea);
    std::string d = sorte(alea) == 0 ? std::string(n, '0') : tirer(alea, n, "0123456789");
    nombres.push_back(d);
    entree += d + "\n";
  }
  const auto sortie = executer_python(kModeleLuhn, entree);
  ASSERT_TRUE(sortie) << "python3 cannot run the model";
  const auto attendues = lignes_de(*sortie);
  ASSERT_EQ(attendues.size(), nombres.size());
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    const std::string& d = nombres[i];
    const char cle = CleLuhn_Calculer(d.c_str(), d.size());
    ASSERT_EQ(std::string(1, cle), attendues[i]) << d;
    const bool zeros = d.find_first_not_of('0') == std::string::npos;
    const char fausse = static_cast<char>('0' + (cle - '0' + 1) % 10);
    ASSERT_EQ(CleLuhn_Verifier(d.c_str(), taille(d), &cle, 1), zeros ? 0 : 1) << d;
    ASSERT_EQ(CleLuhn_Verifier(d.c_str(), taille(d), &fausse, 1), 0) << d;
  }
}

TEST(ClesNumeros, keys_at_their_edges) {
  // A number leaving 6 modulo 97 has the key 91; 97 x 10309278350 leaves 0: key 97.
  EXPECT_EQ(CleNIR_Calculer("0000000000006", 13), 91);
  EXPECT_EQ(CleNIR_Calculer("0999999999956", 13), 91);
  EXPECT_EQ(CleNIR_Calculer("0999999999950", 13), 97);
  EXPECT_EQ(CleNIR_Calculer("", 0), 97);
  EXPECT_EQ(CleNIR_Calculer("123", -4), 97);
  // The 2A number has the key of the same number with 19 in its place.
  EXPECT_EQ(CleNIR_Calculer("210032A004012", 13), CleNIR_Calculer("2100319004012", 13));
  EXPECT_EQ(CleNIR_Calculer("210032b004012", 13), CleNIR_Calculer("2100318004012", 13));
  // A 20-digit identifier reads exactly: 18446744073709551615 = 2^64 - 1 leaves 60 modulo 97.
  EXPECT_EQ(Cle97_Calculer("18446744073709551615", 20), 37);

  const struct {
    const char* nir;
    int32_t attendu;
  } formes[] = {
      {"180022A123456", 1}, {"180022b123456", 1}, {"180023A123456", 0}, {"18002A2123456", 0},
      {"180022C123456", 0}, {"180022A12345", 0},  {"1800221234567XY", 1}, {"1 00221234567", 0},
  };
  for (const auto& f : formes)
    EXPECT_EQ(NIR_FormatValide(f.nir, taille(f.nir)), f.attendu) << f.nir;

  // The key text is read as a number: "5" and "05" are the same key; no digit, no key.
  const std::string nir = "1750569123456";  // key 46
  const struct {
    const char* cle;
    int32_t attendu;
  } cles[] = {{"46", 1}, {"046", 1}, {"46x", 1}, {"45", 0}, {"", 0}, {"x46", 0}, {"146", 0}};
  for (const auto& c : cles)
    EXPECT_EQ(CleNIR_Verifier(nir.c_str(), 13, c.cle, taille(c.cle)), c.attendu) << c.cle;
  EXPECT_EQ(CleNIR_Verifier("175056912345", 12, "46", 2), 0);  // too short

  for (char cle = '0'; cle <= '9'; ++cle) EXPECT_EQ(CleLuhn_Verifier("000000000", 9, &cle, 1), 0);
  EXPECT_EQ(CleLuhn_Verifier("", 0, "0", 1), 0);
  EXPECT_EQ(CleLuhn_Verifier("7992739871", 10, "3", 1), 1);
  EXPECT_EQ(CleLuhn_Verifier("7992739871", 10, "", 0), 0);
}

class FichiersIdentiques : public ::testing::Test {
 protected:
  void TearDown() override { FichiersMemoire_ReinitialiserPourTests(); }
  std::string fichier(const std::string& nom, const std::string& contenu) {
    const std::string chemin = dossier_ / nom;
    thelvane::test::ecrire_fichier(chemin, contenu);
    return chemin;
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(FichiersIdentiques, same_size_and_bytes_across_blocks) {
  const std::string bloc(8192, 'b');
  std::string deuxieme_bloc_change = bloc + bloc;
  deuxieme_bloc_change.back() = 'c';
  const struct {
    std::string a, b;
    int32_t attendu;
  } cas[] = {
      {"", "", 1},
      {bloc, bloc + "b", 0},
      {bloc + "b", bloc, 0},
      {bloc + bloc + "xyz", bloc + bloc + "xyz", 1},
      {bloc + bloc, deuxieme_bloc_change, 0},
      {"abc", "abd", 0},
  };
  for (const auto& c : cas) {
    const std::string a = fichier("a.lot", c.a), b = fichier("b.lot", c.b);
    EXPECT_EQ(Fichiers_Identiques(a.c_str(), b.c_str()), c.attendu)
        << c.a.size() << " against " << c.b.size();
  }
}

TEST_F(FichiersIdentiques, a_file_that_cannot_be_opened_answers_0_and_leaves_no_slot_taken) {
  const std::string a = fichier("f.lot", "x");
  const std::string absent = dossier_ / "absent.lot";
  EXPECT_EQ(Fichiers_Identiques(a.c_str(), absent.c_str()), 0);
  EXPECT_EQ(Fichiers_Identiques(absent.c_str(), a.c_str()), 0);
  EXPECT_EQ(Fichiers_Identiques(nullptr, a.c_str()), 0);
  // A name that is missing is looked for again in lower case.
  EXPECT_EQ(Fichiers_Identiques((dossier_ / "F.LOT").c_str(), a.c_str()), 1);
  // Every slot is free again.
  std::vector<int32_t> slots;
  for (int i = 0; i < kNombreFichiersOuverts; ++i) slots.push_back(Fichier_Ouvrir(a.c_str(), 1, 0));
  for (int32_t s : slots) EXPECT_GE(s, 0);
}

}  // namespace
