// The registry of zone descriptions over the test norm: every function number this framework
// dispatches on is described in its own family, found whatever the case of its letters, and
// nowhere else; the builder refuses roots out of order, which the registry never sorts.
#include <cstdio>
#include <string>
#include <vector>

#include "essai_vod_test.h"
#include "etat_vod.h"
#include "gestionnaires_vod.h"
#include "interface_descriptions.h"
#include "statuts_vod.h"

namespace {

using vod::Famille;
using vod::test::CadreVOD;
using vod::test::Installation;

// Turns an operation name into the identifier the lookups take: underscores become hyphens and, on
// request, ASCII capitals become small letters. "CCAM_37" gives "CCAM-37", or "ccam-37" with
// minuscules set.
std::string identifiant(const char* operation, bool minuscules) {
  std::string s = operation;
  for (char& c : s) {
    if (c == '_') c = '-';
    if (minuscules && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

using Lecture = uint16_t (Interface::*)(const char*, const SuperGroupe*&, Interface::Identifiant&) const;

// Walks the dispatch tables rather than a fixed list, so an operation added to a family without a
// matching root in the descriptions fails here. Each lookup goes through a member pointer, which
// lets one loop body serve the five families.
TEST_F(CadreVOD, every_dispatched_number_is_described_in_its_family_only) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  const struct {
    Famille famille;
    Lecture lecture;
    // Status expected when the identifier is not in this family; it differs between the first
    // three families and the last two.
    uint16_t absent;
  } familles[] = {
      {Famille::consulter, &Interface::lireSuperGroupeConsulter, 0xD000},
      {Famille::modifier, &Interface::lireSuperGroupeModifier, 0xD000},
      {Famille::annuler, &Interface::lireSuperGroupeAnnuler, 0xD000},
      {Famille::controler, &Interface::lireSuperGroupeControler, 0xD100},
      {Famille::appliquer, &Interface::lireSuperGroupeRegle, 0xD100},
  };
  std::size_t racines = 0;
  for (const auto& f : familles) {
    for (const vod::Operation& op : vod::operations(f.famille)) {
      // Counted once per family and operation: a name served by two families has a root in each
      // and counts twice in the total checked below.
      ++racines;
      for (bool minuscules : {false, true}) {
        const SuperGroupe* s = nullptr;
        Interface::Identifiant n;
        const std::string id = identifiant(op.nom, minuscules);
        // An assertion rather than an expectation: on failure s may still be null, and it is
        // dereferenced just below.
        ASSERT_EQ((interfaceApp.*f.lecture)(id.c_str(), s, n), 0) << id;
        EXPECT_EQ(n.numero, op.numero) << id;
        EXPECT_EQ(s->lireNumero(), op.numero) << id;
      }
      // The identifier is in no other family, unless that family serves it too.
      for (const auto& autre : familles) {
        if (autre.famille == f.famille) continue;
        bool servi = false;
        // Both names are raw table names here, so they compare without the hyphen conversion. A
        // name the other family serves too is rightly found there, and its number is checked when
        // the outer loop reaches that family.
        for (const vod::Operation& o : vod::operations(autre.famille)) servi |= std::string(o.nom) == op.nom;
        const SuperGroupe* s = nullptr;
        Interface::Identifiant n;
        const uint16_t cr = (interfaceApp.*autre.lecture)(identifiant(op.nom, false).c_str(), s, n);
        if (!servi) {
          EXPECT_EQ(cr, autre.absent) << op.nom;
        }
      }
    }
  }
  // Plus the full control, after the rule family.
  EXPECT_EQ(interfaceApp.lireNombreRacines(), racines + 1);
  const SuperGroupe* complet = nullptr;
  ASSERT_EQ(interfaceApp.lireSuperGroupeControleComplet(complet), 0);
  EXPECT_STREQ(complet->lireNom(), "Controle-Complet");
}

TEST_F(CadreVOD, descriptions_give_the_groups_a_function_expects) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  const SuperGroupe* s = nullptr;
  Interface::Identifiant n;
  ASSERT_EQ(interfaceApp.lireSuperGroupeConsulter("CCAM-37", s, n), 0);
  // Checked before the children are read, since lireFils indexes its array without a bounds test.
  ASSERT_EQ(s->lireNombreFils(), 2);
  EXPECT_EQ(s->lireFils(0).lireIdentifiantAttendu(), 3102);
  EXPECT_EQ(s->lireFils(1).lireIdentifiantAttendu(), 3103);
  // Null when the child is a nested super-group, hence the assertion before the fields are read.
  const Groupe* g = s->lireFils(0).lireGroupe();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->lireNombreChamps(), 3);
  EXPECT_EQ(g->lireChamp(0).lireFormat(), Champ::ALPHANUMERIQUE);
  EXPECT_EQ(g->lireChamp(0).lireType(), Champ::CODE);
  EXPECT_EQ(g->lireChamp(0).lireLongueurMaximale(), 13);
  // A root may have no children at all; the lookup still succeeds and replaces the pointer left by
  // the previous one.
  ASSERT_EQ(interfaceApp.lireSuperGroupeConsulter("TB23", s, n), 0);
  EXPECT_EQ(s->lireNombreFils(), 0);
}

// A family without roots has an empty range: the next family never reaches back into the roots
// of the families before it.
TEST_F(CadreVOD, a_family_without_roots_finds_nothing_and_hides_nothing) {
  std::vector<vod::test::Remplacement> sansModifier;
  for (const vod::Operation& op : vod::operations(Famille::modifier)) {
    const std::string id = identifiant(op.nom, false);
    // Blanks the function code of each modify root, so that family 2 is left without any.
    sansModifier.push_back({"t049_super_groupes.txt", "V:\"" + id + "\" C:\"2\"", "V:\"" + id + "\" C:\" \""});
  }
  Installation::Options o;
  o.octets = vod::test::norme(sansModifier);
  Installation inst(o);
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  uint8_t z[] = {0x0C, 0x1C, 8, 7, 'A', 'A', 'F', 'A', '0', '0', '1'};
  EXPECT_EQ(VOD_ModifierDonnee("CCAM-37", "20200101", z, sizeof z), 0xD000);
  // CCAM-10 is a consult root but not a cancel one: finding it here would mean that the cancel
  // range had swallowed earlier families.
  EXPECT_EQ(VOD_AnnulerModification("CCAM-10", z, sizeof z), 0xD000);
  // Found: its controller misses the mandatory group 3102.
  EXPECT_EQ(VOD_AnnulerModification("CCAM-37", z, sizeof z), 0xBC1E);
}

// Each case edits one line of the referential so that a single ordering rule breaks. CCAM-99 lands
// ahead of smaller identifiers, and ccam-1 folds to the same text as CCAM-1, which shows that
// equal neighbours are refused as well.
TEST(OrdreDescriptions, the_builder_refuses_roots_out_of_order) {
  struct Cas {
    const char* nom;
    std::string avant, apres;
  } cas[] = {
      {"two identifiers of a family swapped", "V:\"CCAM-1\" C:\"1\"", "V:\"CCAM-99\" C:\"1\""},
      {"a consult root after the rule family", "V:\"Controle-Complet\" C:\"6\"", "V:\"Controle-Complet\" C:\"1\""},
      {"an identifier twice, letters in another case", "V:\"CCAM-10\" C:\"1\"", "V:\"ccam-1\" C:\"1\""},
  };
  for (const Cas& c : cas) {
    bool refuse = false;
    try {
      vod::test::norme({{"t049_super_groupes.txt", c.avant, c.apres}});
    } catch (const vodbin::Erreur& e) {
      // The message is checked too, so an error raised for another reason does not count as a
      // refusal.
      refuse = std::string(e.what()).find("out of order") != std::string::npos;
    }
    EXPECT_TRUE(refuse) << c.nom;
  }
}

}  // namespace
