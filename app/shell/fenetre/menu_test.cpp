/*
 * Walks the built-in menu table with a builder that writes text, then compares that text with a
 * listing on disk or looks for single lines in it. Other tests switch enabled flags or choose an
 * item and read the pending command. The flags, the resource identifier and the pending command
 * outlive a test, so the test class resets them after each one. A flag shows in the text only when
 * it is set before the walk.
 */
#include "menu.h"

#include <gtest/gtest.h>

#include <string>

#include "boucle.h"
#include "ressources.h"
#include "support_test.h"

namespace {

// Windows-1252 to UTF-8 for the titles (the table holds no byte of 0x80 to 0x9F).
std::string utf8(const char* w1252) {
  std::string r;
  // Read as unsigned, so that an accented letter compares as 0x80 or more even where char is
  // signed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(w1252); *p != 0; ++p) {
    if (*p < 0x80) {
      r += static_cast<char>(*p);
    } else {
      // From 0xA0 up the byte equals its Unicode code point, so two UTF-8 bytes are enough: 0xE9
      // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      r += static_cast<char>(0xC0 | (*p >> 6));
      r += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return r;
}

// Writes the menus as the fixture lists them.
class Listage final : public ConstructeurMenu {
 public:
  void separateur() override { ligne("-"); }
  void article(const char* titre, int32_t tag, char touche, bool actif) override {
    std::string l = utf8(titre) + " | " + std::to_string(tag);
    if (touche != 0) l += std::string(" | key ") + touche;
    if (!actif) l += " | disabled";
    ligne(l);
  }
  void debut_sous_menu(const char* titre) override {
    // The title is written before the level rises, so it stands at its parent's indent and its
    // entries two spaces further in.
    ligne(utf8(titre) + ":");
    ++niveau_;
  }
  void fin_sous_menu() override { --niveau_; }
  std::string texte;

 private:
  void ligne(const std::string& l) { texte += std::string(2 * niveau_, ' ') + l + "\n"; }
  int niveau_ = 0;
};

std::string sans_commentaires(const std::string& texte) {
  std::string r;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    const std::string l = texte.substr(debut, fin - debut);
    // Each kept line gets its own newline, even a last line that had none, to match what Listage
    // writes.
    if (!l.empty() && l[0] != '#') r += l + "\n";
    debut = fin + 1;
  }
  return r;
}

class Menu : public ::testing::Test {
 protected:
  void TearDown() override {
    Menu_ReinitialiserPourTests();
    Ressource_DefinirIdentifiantPourTests(nullptr);
    CommandeEnAttente = 0;
  }
};

TEST_F(Menu, the_menu_bar_lists_every_title_tag_key_and_greyed_item) {
  Listage listage;
  Menu_Construire(listage, Menu_Table(), Menu_NombreEntrees());
  const std::string fixture = thelvane::test::dossier_sources() + "/fixtures/fenetre/menu.txt";
  const std::string attendu = sans_commentaires(thelvane::test::lire_fichier(fixture));
  EXPECT_EQ(listage.texte, attendu);
  EXPECT_EQ(Menu_NombreEntrees(), 10);
}

TEST_F(Menu, approval_test_mode_makes_the_virtual_card_and_the_working_date_choosable) {
  struct Cas {
    const char* identifiant;
    bool actifs;
  };
  for (const Cas& c : {Cas{"THELVANEOSX1", false}, Cas{"TEST00000001", true}}) {
    // The table keeps its flags between passes, so each identifier starts from the built-in ones.
    Menu_ReinitialiserPourTests();
    Ressource_DefinirIdentifiantPourTests(c.identifiant);
    Menu_Preparer();
    Listage listage;
    Menu_Construire(listage, Menu_Table(), Menu_NombreEntrees());
    for (const char* article : {"Carte virtuelle... | 931", "Date du jour... | 31"}) {
      // The newline right after the tag proves that no disabled mark follows.
      const std::string l = std::string(article) + (c.actifs ? "\n" : " | disabled\n");
      EXPECT_NE(listage.texte.find(l), std::string::npos) << c.identifiant << " " << article;
    }
    // Other disabled items stay so.
    EXPECT_NE(listage.texte.find("Options de test fichier... | 38 | disabled"), std::string::npos);
  }
}

TEST_F(Menu, enabling_finds_items_in_submenus_and_ignores_unknown_tags) {
  EntreeMenu* table = Menu_Table();
  EXPECT_EQ(Menu_Activer(table, Menu_NombreEntrees(), 97, 1), 1);  // "Accès distants" submenu
  EXPECT_EQ(Menu_Activer(table, Menu_NombreEntrees(), 4242, 1), 0);
  // A negative tag marks a submenu, so searching for one must not count as finding an item.
  EXPECT_EQ(Menu_Activer(table, Menu_NombreEntrees(), -1, 1), 0);
  Listage listage;
  Menu_Construire(listage, table, Menu_NombreEntrees());
  // Four spaces of indent mean the item lies two submenus deep.
  EXPECT_NE(listage.texte.find("    Exporter FSE | 97\n"), std::string::npos);
  Menu_Activer(table, Menu_NombreEntrees(), 97, 0);
}

TEST_F(Menu, choosing_an_item_stores_its_tag_as_the_pending_command) {
  Menu_Choisir(42);
  EXPECT_EQ(CommandeEnAttente.load(), 42);
  Menu_Choisir(42);
  EXPECT_EQ(CommandeEnAttente.load(), 42);
}

}  // namespace
