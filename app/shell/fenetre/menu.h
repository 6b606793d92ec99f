#pragma once
// The menu bar: one static table of the commands the user can start by hand, with their
// titles (Windows-1252). Each item carries its command code as its tag; choosing it stores the
// code as the pending command. The window implementation builds its menus from the table
// through a builder, so the table and its walk are the same with or without a display.
//
// An entry: a null title is a separator; a tag ≥ 0 an item (key equivalent: one character
// used with the Command key, an upper-case letter adding Shift; a disabled item shows greyed and
// cannot be chosen); a tag < 0 a submenu (nothing when it has no table).
#include <cstdint>

struct EntreeMenu {
  const char* titre;
  int32_t tag;
  EntreeMenu* sous_menu;
  int32_t nombre;
  char touche;
  int32_t actif;
};

// The top-level table: ten submenus.
EntreeMenu* Menu_Table();
int32_t Menu_NombreEntrees();

// What a window implementation does with the entries, in the table's order.
class ConstructeurMenu {
 public:
  virtual ~ConstructeurMenu() = default;
  virtual void separateur() = 0;
  // An item: choosing it (only when `actif`) stores `tag` as the pending command.
  virtual void article(const char* titre, int32_t tag, char touche, bool actif) = 0;
  // A submenu of that title: the entries that follow, up to fin_sous_menu, are its own.
  virtual void debut_sous_menu(const char* titre) = 0;
  virtual void fin_sous_menu() = 0;
};

// Builds the entries of a table (recursively for submenus).
void Menu_Construire(ConstructeurMenu& menu, const EntreeMenu* table, int32_t nombre);
// 1 when an item with that tag was found (depth first, in order) and its enabled flag set, 0
// otherwise. It changes the table only: call it before Menu_Construire.
int32_t Menu_Activer(EntreeMenu* table, int32_t nombre, int32_t tag, int32_t actif);

// Start-up: in approval-test mode the items 931 and 31 are enabled.
void Menu_Preparer();
// The action of every enabled item: its tag becomes the pending command.
void Menu_Choisir(int32_t tag);

// FOR TESTS ONLY: puts the enabled flags back as built in.
void Menu_ReinitialiserPourTests();
