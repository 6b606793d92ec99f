/*
 * Checks the panel store by sending it numbered field codes and light states, then reading the
 * whole state back through Panneaux_Lire. A CoquilleSansEcran stands in as the installed shell
 * while each test runs. The store outlives a single test, so the fixture resets it on both sides,
 * and the table-driven test also resets it before each row. The cases cover field sizes, appends,
 * list building, light limits and what a general clear leaves in place.
 */
#include "panneaux.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "coquille.h"
#include "coquille_sans_ecran.h"

namespace {

// The length is bounded by N, so a field filled to its last byte without a terminator is still
// read within the array.
template <std::size_t N>
std::string texte(const std::array<char, N>& champ) {
  return std::string(champ.data(), strnlen(champ.data(), N));
}

// installer hands back the shell that was in place before. TearDown must reinstall it, because
// coquille_ is destroyed with the fixture and would otherwise stay installed as a dangling
// pointer.
class Panneaux : public ::testing::Test {
 protected:
  void SetUp() override {
    Panneaux_Reinitialiser();
    avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Panneaux_Reinitialiser();
  }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// A run of field codes, and the field the case looks at afterwards.
struct Cas {
  const char* nom;
  std::vector<std::pair<int32_t, std::string>> codes;
  // Returning a string lets one table compare a text, a number turned into text, or two fields
  // joined together.
  std::function<std::string(const PanneauxInformation&)> champ;
  std::string attendu;
};

TEST_F(Panneaux, fields_keep_their_sizes_and_follow_their_operations) {
  // These two lengths sit on either side of the limit: 127 characters are stored, 128 are not.
  const std::string l127(127, 'm');
  const std::string l128(128, 'n');
  // Many rows first store a good value and then send one that is too long, so the expected result
  // shows that a refused text leaves the old one whole instead of cutting it: a 16-character
  // billing number leaves "1234". An append that does not fit is dropped entirely as well. For
  // lists, codes build up the text step by step: three uses of code 79 with A, B and C followed by
  // code 179 end as "A+B".
  const std::vector<Cas> cas = {
      {"status of 127 characters", {{2, l127}}, [](auto& p) { return texte(p.etat_texte); }, l127},
      {"status of 128 characters is ignored", {{2, "avant"}, {2, l128}},
       [](auto& p) { return texte(p.etat_texte); }, "avant"},
      {"error status", {{3, "Erreur"}}, [](auto& p) { return std::to_string(p.etat_sorte); }, "2"},
      {"clearing the status", {{3, "Erreur"}, {1, ""}},
       [](auto& p) { return std::to_string(p.etat_sorte) + texte(p.etat_texte); }, "1"},
      {"billing number of 15", {{15, "123456789012345"}},
       [](auto& p) { return texte(p.ps_num_facturation); }, "123456789012345"},
      {"billing number of 16 is ignored", {{15, "1234"}, {15, "1234567890123456"}},
       [](auto& p) { return texte(p.ps_num_facturation); }, "1234"},
      {"birth date append on an empty field", {{30, "02"}},
       [](auto& p) { return texte(p.benef_naissance); }, "-02"},
      {"birth date set then append", {{29, "01/02"}, {30, "1960"}},
       [](auto& p) { return texte(p.benef_naissance); }, "01/02-1960"},
      {"number append that does not fit", {{27, "123456789012"}, {28, "9999"}},
       [](auto& p) { return texte(p.benef_numero); }, "123456789012"},
      {"name with its parenthesis", {{22, "DUPONT"}, {33, "MARTIN"}},
       [](auto& p) { return texte(p.benef_nom); }, "DUPONT (MARTIN)"},
      {"flag of one character", {{31, "X"}}, [](auto& p) { return texte(p.benef_marque); }, "X"},
      {"flag text of two characters is ignored", {{31, "X"}, {31, "YZ"}},
       [](auto& p) { return texte(p.benef_marque); }, "X"},
      {"long-illness flag takes the first character", {{55, "Oui"}},
       [](auto& p) { return texte(p.benef_ald); }, "O"},
      {"insurer identifier appends", {{58, "AB"}, {59, "CD"}, {67, "EF"}},
       [](auto& p) { return texte(p.benef_amc_identifiant); }, "AB-CD_<EF>"},
      {"dollars become blanks", {{66, "a$b$"}}, [](auto& p) { return texte(p.benef_texte66); },
       "a b "},
      {"act list a and its last item removed", {{79, "A"}, {79, "B"}, {79, "C"}, {179, ""}},
       [](auto& p) { return texte(p.liste_a); }, "A+B"},
      {"list g of o and blanks", {{90, "O"}, {90, "x"}, {90, "o"}},
       [](auto& p) { return texte(p.liste_g); }, "o+ +o"},
      {"list c items after a separator", {{82, "A"}, {81, ""}, {82, "B"}},
       [](auto& p) { return texte(p.liste_c); }, "A +B "},
      {"list d kind letter and trailing plus", {{85, "x"}, {86, ""}, {185, ""}},
       [](auto& p) { return std::string(1, p.liste_d_sorte).append(texte(p.liste_d)); }, "Dx+"},
      {"list e kind letter from code 87", {{87, "y"}, {196, "a_b"}},
       [](auto& p) { return std::string(1, p.liste_d_sorte).append(texte(p.liste_e)); }, "Ay a-b"},
      {"invoice number of 9, then 10 ignored", {{73, "123456789"}, {73, "1234567890"}},
       [](auto& p) { return texte(p.facture_numero); }, "123456789"},
      {"invoice clear", {{73, "12"}, {79, "A"}, {71, ""}},
       [](auto& p) { return texte(p.facture_numero) + texte(p.liste_a); }, ""},
      {"situation code of 2", {{103, "AB"}, {103, "ABC"}},
       [](auto& p) { return texte(p.situation_code); }, "AB"},
      {"short texts", {{112, "un"}, {114, "trois"}, {111, ""}, {113, "deux"}},
       [](auto& p) { return texte(p.textes_courts[0]) + texte(p.textes_courts[1]); }, "deux"},
      {"unknown code", {{24, "rien"}, {999, "rien"}},
       [](auto& p) { return texte(p.benef_nom); }, ""},
  };
  for (const Cas& c : cas) {
    Panneaux_Reinitialiser();
    // The codes are applied in row order on one store, since appends and removals depend on what
    // came before.
    for (const auto& [code, t] : c.codes) AfficherChampPanneau(0, code, t.c_str());
    EXPECT_EQ(c.champ(Panneaux_Lire()), c.attendu) << c.nom;
  }
}

TEST_F(Panneaux, answers_whether_something_was_stored) {
  EXPECT_NE(AfficherChampPanneau(0, 22, "DUPONT"), 0);
  // 32 characters are too many for the name, and the answer 0 is how a caller learns that nothing
  // was stored.
  EXPECT_EQ(AfficherChampPanneau(0, 22, std::string(32, 'x').c_str()), 0);
  EXPECT_EQ(AfficherChampPanneau(0, 24, "x"), 0);
  // Clearing through code 21 counts as storing, even with an empty text; the next check confirms
  // that "DUPONT" is gone.
  EXPECT_NE(AfficherChampPanneau(0, 21, ""), 0);
  EXPECT_EQ(texte(Panneaux_Lire().benef_nom), "");
}

TEST_F(Panneaux, lights_are_held_to_their_maximum) {
  struct CasVoyant {
    int32_t panneau, valeur, maximum, attendu;
  };
  // The rows cover a value above its maximum (5 with 2 gives 2), a value whose low 16 bits are
  // negative when read as signed (0x8001 gives 0, not 2), a maximum of 0 (3 gives 1) and a value
  // already in range (1 stays 1).
  for (const CasVoyant& c : {CasVoyant{10, 5, 2, 2}, CasVoyant{20, 0x8001, 2, 0},
                             CasVoyant{70, 3, 0, 1}, CasVoyant{70, 1, 2, 1}}) {
    AfficherEtatPanneau(0, c.panneau, c.valeur, c.maximum);
    const PanneauxInformation p = Panneaux_Lire();
    const int32_t voyant =
        c.panneau == 10 ? p.ps_voyant : (c.panneau == 20 ? p.benef_voyant : p.facture_voyant);
    EXPECT_EQ(voyant, c.attendu) << c.panneau << " " << c.valeur;
    // A panel is active only when its light is exactly 1, so panel 10 held at 2 answers 0.
    EXPECT_EQ(EtatPanneauActif(0, c.panneau), c.attendu == 1 ? 1 : 0);
  }
  // Panel 30 answers inactive even after being given the state 1.
  AfficherEtatPanneau(0, 30, 1, 1);
  EXPECT_EQ(EtatPanneauActif(0, 30), 0);
}

TEST_F(Panneaux, clearing_the_panels_keeps_the_invoice_and_the_insured) {
  // The fields checked below are filled first, so an empty one afterwards proves a clear and not
  // merely the initial state.
  Panneaux_Stocker(3, "Erreur");
  Panneaux_Stocker(13, "DOCTEUR");
  Panneaux_Stocker(22, "NOM");
  Panneaux_Stocker(42, "ASSURE");
  Panneaux_Stocker(73, "000001");
  Panneaux_DefinirEtat(10, 1, 2);
  Panneaux_DefinirEtat(20, 2, 2);
  EffacerPanneaux();
  const PanneauxInformation p = Panneaux_Lire();
  EXPECT_EQ(texte(p.etat_texte), "");
  // The error text had set the kind to 2; clearing brings it to 1, not to 0.
  EXPECT_EQ(p.etat_sorte, 1);
  EXPECT_EQ(p.ps_voyant, 0);
  EXPECT_EQ(p.benef_voyant, 0);
  EXPECT_EQ(texte(p.benef_nom), "");
  EXPECT_EQ(texte(p.assure_nom), "ASSURE");
  EXPECT_EQ(texte(p.facture_numero), "000001");
}

}  // namespace
