/*
 * Exercises the containers and the integer conversions through their public operations, and reads
 * public fields directly where the storage or the links matter. A test builds its own container,
 * changes it, compares the result with literal values or with a standard vector kept alongside,
 * then frees it. Tables of cases run one body over several inputs, with the input streamed into
 * many messages so that a failure names its case. The linked-list tests share a fixture that holds
 * three integers and a list of their addresses, so a test can alter the integers without touching
 * the nodes.
 */
#include "conteneurs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Tableau

struct Element16 {
  // Two halves with opposite signs, so a copy of the wrong width or from the wrong offset shows up
  // in one of them.
  int64_t a;
  int64_t b;
};

// Growth comes one element early: with 31 elements in use, 31 reaches 32 - 1 and the next addition
// doubles the storage to 64; at 63 it becomes 128, which is enough for the remaining additions.
TEST(Tableau, keeps_a_hundred_elements_in_order_across_two_doublings) {
  Tableau* t = Tableau_Creer(sizeof(Element16));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacite, 32);
  for (int64_t i = 0; i < 100; ++i) {
    const Element16 e{i, -i};
    ASSERT_EQ(Tableau_Ajouter(t, &e), 1);
    // 31 elements fit in the first storage; the 32nd and the 64th additions double it.
    EXPECT_EQ(t->capacite, i < 31 ? 32 : i < 63 ? 64 : 128) << i;
  }
  EXPECT_EQ(Tableau_Nombre(t), 100);
  EXPECT_EQ(Tableau_NombreBis(t), 100);
  for (int32_t i = 0; i < 100; ++i) {
    Element16 e{};
    // `e` starts at zero, so a read that copied nothing would fail from element 1 onwards.
    Tableau_LireElement(t, i, &e);
    EXPECT_EQ(e.a, i);
    EXPECT_EQ(e.b, -i);
  }
  Tableau_Liberer(t);
}

TEST(Tableau, out_of_range_reads_and_writes_do_nothing) {
  Tableau* t = Tableau_CreerPointeurs(nullptr);
  int x = 0, y = 0;
  Tableau_AjouterPointeur(t, &x);
  // With one element stored, 1 is the first index past the end, -1 needs the lower bound checked,
  // and 1000 lies beyond the storage itself.
  for (int32_t n : {-1, 1, 1000}) {
    EXPECT_EQ(Tableau_Lire(t, n), nullptr) << n;
    // Preset to a known address rather than null, so that an untouched buffer can be told from one
    // that was cleared.
    void* tampon = &y;
    Tableau_LireElement(t, n, &tampon);
    EXPECT_EQ(tampon, &y) << n;
    Tableau_EcrirePointeur(t, n, &y);
  }
  // Element 0 still holds &x, which proves that the three rejected writes above did not land on
  // it.
  EXPECT_EQ(Tableau_Lire(t, 0), &x);
  Tableau_EcrirePointeur(t, 0, &y);
  EXPECT_EQ(Tableau_Lire(t, 0), &y);
  EXPECT_EQ(Tableau_Nombre(t), 1);
  Tableau_Liberer(t);
}

// The destructor is a plain function pointer with no context argument, so the values it receives
// are gathered in a variable outside the test.
std::vector<void*> detruits;
void noter_detruit(void* valeur) { detruits.push_back(valeur); }

TEST(Tableau, destroying_calls_the_destructor_on_each_value_in_order) {
  detruits.clear();
  int a = 0, b = 0, c = 0;
  Tableau* t = Tableau_CreerPointeurs(noter_detruit);
  for (int* p : {&a, &b, &c}) Tableau_AjouterPointeur(t, p);
  // This also frees the storage and the record, so no Tableau_Liberer may follow.
  Tableau_Detruire(t);
  EXPECT_EQ(detruits, (std::vector<void*>{&a, &b, &c}));
}

// ---------------------------------------------------------------------------------------------
// Tampon

TEST(Tampon, appending_beyond_its_room_grows_to_twice_the_text_and_the_addition) {
  // One byte more than asked is allocated for the NUL, so ten characters fit exactly.
  Tampon* t = NouveauTamponTaille(10);
  EXPECT_EQ(t->capacite, 11u);
  AffecterTampon(t, "0123456789");
  EXPECT_EQ(t->capacite, 11u);
  // The free room is 11 - 10 = 1 byte, which the NUL needs. Adding 1 character meets n >= capacite
  // - longueur, and the capacity becomes 20 + 2 + 2 = 24.
  AjouterTampon(t, "A");
  EXPECT_EQ(t->capacite, 2u * 10 + 2 * 1 + 2);
  EXPECT_STREQ(TexteTampon(t), "0123456789A");
  EXPECT_EQ(LongueurTampon(t), 11u);
  LibererTampon(t);
}

TEST(Tampon, assigning_more_than_the_capacity_makes_it_exact) {
  Tampon* t = NouveauTamponChaine("abc");
  EXPECT_EQ(t->capacite, 4u);
  // 10 >= 4, so the storage is replaced by exactly 10 + 1 bytes, with none of the spare room that
  // appending adds.
  AffecterTamponN(t, "0123456789", 10);
  EXPECT_EQ(t->capacite, 11u);
  // A shorter text leaves the storage at its size; assigning does not shrink it.
  AffecterTampon(t, "xy");
  EXPECT_EQ(t->capacite, 11u);
  EXPECT_STREQ(TexteTampon(t), "xy");
  LibererTampon(t);
  t = NouveauTampon();
  EXPECT_EQ(t->capacite, 1024u);
  LibererTampon(t);
}

// Removing the same n bytes at the same position undoes the insertion, so one table serves both
// operations. In the null case, opening 2 bytes at position 1 of "abc" moves "bc" to position 3
// and leaves the old "bc" in the gap, hence "abcbc".
TEST(Tampon, inserts_and_removes_keep_the_text_terminated) {
  struct Cas {
    const char* depart;
    const char* insere;  // null: open room only
    uint32_t n;
    uint32_t position;
    const char* attendu;
  };
  for (const Cas c : {Cas{"abef", "cd", 2, 2, "abcdef"}, Cas{"abc", "xy", 2, 0, "xyabc"},
                      Cas{"abc", "xy", 2, 3, "abcxy"}, Cas{"abc", nullptr, 2, 1, "abcbc"},
                      Cas{"", "z", 1, 0, "z"}}) {
    Tampon* t = NouveauTamponChaine(c.depart);
    InsererTamponN(t, c.insere, c.n, c.position);
    EXPECT_STREQ(TexteTampon(t), c.attendu) << c.depart;
    EXPECT_EQ(LongueurTampon(t), std::strlen(c.attendu));
    SupprimerTampon(t, c.n, c.position);
    EXPECT_STREQ(TexteTampon(t), c.depart);
    LibererTampon(t);
  }
}

TEST(Tampon, reserving_then_counting_what_the_caller_wrote) {
  Tampon* t = NouveauTamponChaine("ab");
  // The capacity is 3 and the length 2, so 5 >= 1 forces growth to 2 + 5 + 1 = 8. The address must
  // be taken from the result, because the text may have moved.
  char* fin = ReserverTampon(t, 5);
  EXPECT_EQ(t->capacite, 2u + 5 + 1);
  // No NUL is copied here; the comparison after AllongerTampon relies on that call to terminate
  // the text.
  std::memcpy(fin, "cde", 3);
  EXPECT_EQ(AllongerTampon(t, 3), 1);
  EXPECT_STREQ(TexteTampon(t), "abcde");
  EXPECT_EQ(AllongerTampon(t, 3), 0);  // room for 2 only with the NUL
  EXPECT_EQ(LongueurTampon(t), 5u);

  // 8 - 5 leaves 3 bytes, so reserving 1 keeps the storage. strcpy writes the NUL that
  // AjusterTampon needs to find the new end.
  std::strcpy(ReserverTampon(t, 1), "f");
  EXPECT_EQ(AjusterTampon(t), 1);
  EXPECT_STREQ(TexteTampon(t), "abcdef");
  // A text without its NUL inside the storage is not counted.
  std::memset(t->texte + t->longueur, 'x', t->capacite - t->longueur);
  EXPECT_EQ(AjusterTampon(t), 0);
  EXPECT_EQ(LongueurTampon(t), 6u);
  LibererTampon(t);
}

// ---------------------------------------------------------------------------------------------
// ListeChaines

TEST(ListeChaines, outgrowing_its_room_keeps_every_string_readable) {
  ListeChaines* l = ListeChaines_Creer();
  std::vector<std::string> attendu;
  // These strings take 16 890 bytes with their NULs, about four times the initial room, so the
  // text has to grow while earlier strings are already indexed.
  for (int i = 0; i < 1500; ++i) {
    attendu.push_back("chaine-" + std::to_string(i));
    // The returned address is valid until the next change of the list, so it is checked for null
    // and not kept.
    ASSERT_NE(ListeChaines_Ajouter(l, attendu.back().c_str()), nullptr);
  }
  ListeChaines_AjouterRepete(l, 3, "bis");
  ListeChaines_AjouterN(l, "abcdef", 2);
  for (const char* s : {"bis", "bis", "bis", "ab"}) attendu.push_back(s);
  EXPECT_GT(l->texte->capacite, 4096u);
  ASSERT_EQ(ListeChaines_Nombre(l), attendu.size());
  for (std::size_t i = 0; i < attendu.size(); ++i)
    ASSERT_STREQ(ListeChaines_Element(l, static_cast<int32_t>(i)), attendu[i].c_str()) << i;
  ListeChaines_Liberer(l);
}

TEST(ListeChaines, walks_with_a_cursor_that_stops_at_both_ends) {
  ListeChaines* l = ListeChaines_Creer();
  EXPECT_EQ(ListeChaines_Premier(l), nullptr);
  EXPECT_EQ(ListeChaines_Dernier(l), nullptr);
  for (const char* s : {"a", "b", "c"}) ListeChaines_Ajouter(l, s);
  EXPECT_STREQ(ListeChaines_Premier(l), "a");
  // A refused step leaves the cursor on "a", which is why the next call gives "b". The same holds
  // at the other end after "c".
  EXPECT_EQ(ListeChaines_Precedent(l), nullptr);
  EXPECT_STREQ(ListeChaines_Suivant(l), "b");
  EXPECT_STREQ(ListeChaines_Dernier(l), "c");
  EXPECT_EQ(ListeChaines_Suivant(l), nullptr);
  EXPECT_STREQ(ListeChaines_Precedent(l), "b");
  EXPECT_EQ(ListeChaines_Element(l, 3), nullptr);
  EXPECT_EQ(ListeChaines_Element(l, -1), nullptr);
  EXPECT_STREQ(ListeChaines_Suivant(l), "c");  // the cursor stayed on "b"
  ListeChaines_Liberer(l);
}

// Strings lie end to end, so a change of length shifts those after it and their stored addresses
// must follow. Replacing "deuxieme" (8 bytes) by the 27-byte text moves "troisieme" from offset 18
// to 37; the empty string brings it back to 10.
TEST(ListeChaines, replacing_a_string_keeps_the_others_intact) {
  struct Cas {
    int32_t n;
    const char* nouveau;
  };
  for (const Cas c : {Cas{1, "une chaine bien plus longue"}, Cas{1, ""}, Cas{0, "x"},
                      Cas{2, "derniere, plus longue"}}) {
    ListeChaines* l = ListeChaines_Creer();
    std::vector<std::string> attendu{"premiere", "deuxieme", "troisieme"};
    for (const auto& s : attendu) ListeChaines_Ajouter(l, s.c_str());
    attendu[static_cast<std::size_t>(c.n)] = c.nouveau;
    EXPECT_STREQ(ListeChaines_Remplacer(l, c.n, c.nouveau), c.nouveau);
    // The field is read directly because ListeChaines_Element would itself move the cursor.
    EXPECT_EQ(l->courant, c.n);
    for (std::size_t i = 0; i < attendu.size(); ++i)
      EXPECT_STREQ(ListeChaines_Element(l, static_cast<int32_t>(i)), attendu[i].c_str());
    EXPECT_EQ(ListeChaines_Remplacer(l, 3, "x"), nullptr);
    ListeChaines_Liberer(l);
  }
}

TEST(ListeChaines, replacing_with_a_longer_string_when_the_text_must_move) {
  ListeChaines* l = ListeChaines_Creer();
  ListeChaines_Ajouter(l, "a");
  ListeChaines_Ajouter(l, "b");
  // 6 000 bytes exceed the 4 096 of initial room, so both the shift of "b" and the growth of the
  // storage affect the stored addresses.
  const std::string long_texte(6000, 'z');
  ListeChaines_Remplacer(l, 0, long_texte.c_str());
  EXPECT_EQ(ListeChaines_Element(l, 0), long_texte);
  EXPECT_STREQ(ListeChaines_Element(l, 1), "b");
  ListeChaines_Liberer(l);
}

// ---------------------------------------------------------------------------------------------
// Champs

std::vector<std::string> textes(Champs* c) {
  std::vector<std::string> v;
  Champ f{};
  // The walk stops on a null start, not on a zero length: an empty field still has an address in
  // the text and must be collected. Fields carry no NUL of their own, so the length bounds the
  // copy.
  for (const char* p = Champs_Premier(c, &f); p != nullptr; p = Champs_Suivant(c, &f))
    v.emplace_back(f.debut, static_cast<std::size_t>(f.longueur));
  return v;
}

TEST(Champs, splits_by_operation_with_and_without_trimming) {
  using V = std::vector<std::string>;
  struct Cas {
    const char* nom;
    Champs* champs;
    V attendu;
  };
  // Nine characters without the NUL: a,"b,c",d. The quoted comma separates the "csv" case, with
  // three fields, from the "n" case, with four.
  const char csv[] = "a,\"b,c\",d";
  // The length of 3 covers "x;y" alone, so "z" must not appear although the text continues.
  const Champ champ{"x;y;z", 3};
  for (Cas& c : std::vector<Cas>{
           {"csv", Champs_DecouperCsv(csv, 9, ',', 0), V{"a", "\"b,c\"", "d"}},
           {"n", Champs_DecouperN(csv, 9, ',', 0), V{"a", "\"b", "c\"", "d"}},
           {"empty", Champs_DecouperN("", 0, ',', 1), V{""}},
           {"trim", Champs_DecouperN(" a ; ;b", 7, ';', 1), V{"a", "", "b"}},
           {"no trim", Champs_DecouperN(" a ; ;b", 7, ';', 0), V{" a ", " ", "b"}},
           {"until", Champs_DecouperJusqua("1|2|3#4|5", '|', '#', 0), V{"1", "2", "3"}},
           {"until, no end", Champs_DecouperJusqua("1|2", '|', '#', 0), V{"1", "2"}},
           {"line", Champs_DecouperLigne("a;b\r\nc;d", ';', 0), V{"a", "b"}},
           {"line lf", Champs_DecouperLigne("a;;b\nc", ';', 0), V{"a", "", "b"}},
           {"field", Champs_DecouperChamp(&champ, ';', 0), V{"x", "y"}},
       }) {
    ASSERT_NE(c.champs, nullptr) << c.nom;
    EXPECT_EQ(Champs_Nombre(c.champs), c.attendu.size()) << c.nom;
    EXPECT_EQ(textes(c.champs), c.attendu) << c.nom;
    Champs_Liberer(c.champs);
  }
}

TEST(Champs, element_copies_the_field_and_moves_the_cursor) {
  const char texte[] = "aa,bb,cc";
  Champs* c = Champs_DecouperN(texte, 8, ',', 0);
  // Values that no successful read gives, so the failed call below can be seen to leave `f` alone.
  Champ f{nullptr, -1};
  EXPECT_EQ(Champs_Element(c, 3, &f), nullptr);
  EXPECT_EQ(f.debut, nullptr);
  // Fields are addresses inside `texte`, not copies: "bb" starts at offset 3 and "cc" at 6.
  EXPECT_EQ(Champs_Element(c, 1, &f), texte + 3);
  EXPECT_EQ(f.longueur, 2);
  EXPECT_EQ(Champs_Suivant(c, &f), texte + 6);
  EXPECT_EQ(Champs_Suivant(c, &f), nullptr);
  EXPECT_EQ(Champs_Dernier(c, &f), texte + 6);
  EXPECT_EQ(Champs_Precedent(c, &f), texte + 3);
  Champs_Liberer(c);
}

// ---------------------------------------------------------------------------------------------
// Decoupage

TEST(Decoupage, splits_in_place_and_freeing_restores_the_text) {
  struct Cas {
    const char* texte;
    std::vector<std::string> items;
  };
  for (const Cas& c : {Cas{"A;B;;C", {"A", "B", "", "C"}}, Cas{"", {""}}, Cas{";", {"", ""}},
                       Cas{"ABC", {"ABC"}}}) {
    // The split writes NULs into the text, so it needs a modifiable copy and not the literal.
    std::string texte = c.texte;
    Decoupage* d = Decoupage_Creer(texte.data(), ';');
    ASSERT_EQ(Decoupage_Nombre(d), c.items.size()) << c.texte;
    std::vector<std::string> lus;
    for (char* p = Decoupage_Premier(d); p != nullptr; p = Decoupage_Suivant(d))
      lus.emplace_back(p);
    EXPECT_EQ(lus, c.items) << c.texte;
    EXPECT_STREQ(Decoupage_Dernier(d), c.items.back().c_str());
    EXPECT_EQ(Decoupage_Element(d, static_cast<int32_t>(c.items.size())), nullptr);
    // Must come before the comparison, since the separators are put back here. The string keeps
    // its length throughout, so a NUL left in place of a separator would make the comparison fail.
    Decoupage_Liberer(d);
    EXPECT_EQ(texte, c.texte);
  }
}

// ---------------------------------------------------------------------------------------------
// ListeChainee

struct ListeDeTrois : ::testing::Test {
  int a = 1, b = 2, c = 3;
  ListeChainee* l = nullptr;
  void SetUp() override {
    l = ListeChainee_Creer();
    for (int* p : {&a, &b, &c}) ListeChainee_Ajouter(l, p);
  }
  void TearDown() override { EXPECT_EQ(ListeChainee_Detruire(l), 0); }
  // Walks with the list's own cursor and so moves it; check the position or the current data
  // before calling this.
  std::vector<int> valeurs() {
    std::vector<int> v;
    for (void* p = ListeChainee_Premier(l); p != nullptr; p = ListeChainee_Suivant(l))
      v.push_back(*static_cast<int*>(p));
    return v;
  }
};

TEST_F(ListeDeTrois, element_counts_steps_from_the_first) {
  struct Cas {
    int32_t n;
    void* attendu;
  };
  // The cases share one list, so the cursor left by one must not affect the next. -1 gives the
  // same data as 0. Past the end the result depends on n: null for 3, the last data for 7.
  for (const Cas cas : {Cas{-1, &a}, Cas{0, &a}, Cas{2, &c}, Cas{3, nullptr}, Cas{7, &c}})
    EXPECT_EQ(ListeChainee_Element(l, cas.n), cas.attendu) << cas.n;
}

TEST_F(ListeDeTrois, inserts_around_the_current_node) {
  int x = 10, y = 20, z = 30;
  ListeChainee_Element(l, 1);
  EXPECT_EQ(ListeChainee_InsererAvant(l, &x), &x);
  // The inserted node becomes current: the list is now a, x, b, c, and position 1 is x, while b
  // has moved to 2.
  EXPECT_EQ(ListeChainee_Position(l), 1);
  ListeChainee_Dernier(l);
  ListeChainee_InsererApres(l, &y);
  ListeChainee_Premier(l);
  ListeChainee_InsererAvant(l, &z);
  EXPECT_EQ(ListeChainee_Position(l), 0);
  EXPECT_EQ(valeurs(), (std::vector<int>{30, 1, 10, 2, 3, 20}));
  EXPECT_EQ(ListeChainee_Nombre(l), 6);
  // Inserting at either end must also update the list's end pointers, which a forward walk alone
  // would not fully show.
  EXPECT_EQ(l->dernier->donnee, &y);
  EXPECT_EQ(l->premier->precedent, nullptr);
}

TEST_F(ListeDeTrois, removing_moves_the_cursor_to_the_next_else_the_previous) {
  ListeChainee_Element(l, 1);
  EXPECT_EQ(ListeChainee_Supprimer(l), &b);
  EXPECT_EQ(ListeChainee_Courant(l), &c);
  // `c` has no next node, so the cursor falls back to `a`.
  EXPECT_EQ(ListeChainee_Supprimer(l), &c);
  EXPECT_EQ(ListeChainee_Courant(l), &a);
  EXPECT_EQ(ListeChainee_SupprimerDernier(l), &a);
  EXPECT_EQ(ListeChainee_Courant(l), nullptr);
  EXPECT_EQ(ListeChainee_Supprimer(l), nullptr);
  EXPECT_EQ(ListeChainee_Position(l), -1);
  EXPECT_EQ(ListeChainee_Nombre(l), 0);
  EXPECT_EQ(l->premier, nullptr);
  EXPECT_EQ(l->dernier, nullptr);
  int x = 9;
  EXPECT_EQ(ListeChainee_InsererAvant(l, &x), &x);  // the only node of an empty list
  EXPECT_EQ(ListeChainee_SupprimerPremier(l), &x);
}

TEST_F(ListeDeTrois, finds_replaces_and_walks) {
  int x = 7;
  // No comparison function is set in this test; the search goes by the address held in the node.
  EXPECT_EQ(ListeChainee_Chercher(l, &x), nullptr);
  EXPECT_EQ(ListeChainee_Chercher(l, &b), &b);
  EXPECT_EQ(ListeChainee_Position(l), 1);
  // Returns the pointer that was replaced, so the caller can still release what it refers to.
  EXPECT_EQ(ListeChainee_Remplacer(l, &x), &b);
  EXPECT_EQ(ListeChainee_Precedent(l), &a);
  EXPECT_EQ(ListeChainee_Precedent(l), nullptr);
  EXPECT_EQ(ListeChainee_Courant(l), &a);
  // Static so that the lambda needs no capture and converts to the plain function pointer
  // expected. It is reset separately because the initial zero applies once per process.
  static int somme;
  somme = 0;
  ListeChainee_Parcourir(l, [](void* p) { somme += *static_cast<int*>(p); });
  EXPECT_EQ(somme, 1 + 7 + 3);
}

// Minimum and Maximum pass data pointers; the sort passes the addresses of the array's elements.
int comparer_donnees(const void* x, const void* y) {
  // The difference gives the sign wanted and cannot overflow with the small values used here.
  return *static_cast<const int*>(x) - *static_cast<const int*>(y);
}
int comparer_elements(const void* x, const void* y) {
  return comparer_donnees(*static_cast<void* const*>(x), *static_cast<void* const*>(y));
}

TEST_F(ListeDeTrois, sorts_and_keeps_the_current_data_current) {
  EXPECT_EQ(ListeChainee_Trier(l), 1);  // no function yet
  EXPECT_EQ(ListeChainee_Minimum(l), nullptr);
  EXPECT_EQ(ListeChainee_DefinirComparaison(l, nullptr), -2);
  EXPECT_EQ(ListeChainee_DefinirComparaison(nullptr, comparer_donnees), -1);
  // Changing the integers in place makes the list read 5, 2, 0, the reverse of sorted order, with
  // the nodes untouched.
  c = 0;
  a = 5;
  ListeChainee_DefinirComparaison(l, comparer_donnees);
  EXPECT_EQ(ListeChainee_Minimum(l), &c);
  EXPECT_EQ(ListeChainee_Maximum(l), &a);

  ListeChainee_Chercher(l, &b);
  // The sort needs the function that goes through one more level of address; comparer_donnees
  // would read the stored pointers' own bytes as integers.
  ListeChainee_DefinirComparaison(l, comparer_elements);
  EXPECT_EQ(ListeChainee_Trier(l), 0);
  EXPECT_EQ(ListeChainee_Courant(l), &b);
  EXPECT_EQ(ListeChainee_Position(l), 1);
  EXPECT_EQ(valeurs(), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(l->dernier->donnee, &a);
  // Sorting must leave the backward links consistent too, which valeurs() does not follow.
  EXPECT_EQ(l->premier->suivant->precedent, l->premier);
}

TEST(ListeChainee, a_null_list_does_nothing) {
  int x = 0;
  EXPECT_EQ(ListeChainee_Ajouter(nullptr, &x), nullptr);
  EXPECT_EQ(ListeChainee_Premier(nullptr), nullptr);
  EXPECT_EQ(ListeChainee_Element(nullptr, 0), nullptr);
  EXPECT_EQ(ListeChainee_Supprimer(nullptr), nullptr);
  EXPECT_EQ(ListeChainee_Nombre(nullptr), -1);
  EXPECT_EQ(ListeChainee_Position(nullptr), -1);
  EXPECT_EQ(ListeChainee_Trier(nullptr), -1);
  // Destroying a null list gives 0, unlike the -1 of the counts and of the sort above.
  EXPECT_EQ(ListeChainee_Detruire(nullptr), 0);

  ListeChainee* vide = ListeChainee_Creer();
  // With a function set, the 1 returned by the sort can come only from the list being empty.
  EXPECT_EQ(ListeChainee_DefinirComparaison(vide, comparer_elements), 0);
  EXPECT_EQ(ListeChainee_Trier(vide), 1);
  EXPECT_EQ(ListeChainee_Element(vide, 0), nullptr);
  ListeChainee_Detruire(vide);
}

// ---------------------------------------------------------------------------------------------
// Integer conversions

TEST(Conversions, integer_texts_report_a_small_or_too_small_buffer) {
  struct Cas {
    bool long_;
    int64_t valeur;
    int32_t taille;
    const char* texte;
    int resultat;
  };
  // A text that does not fit takes precedence over a small buffer: 42 in 3 bytes fits and gives 1,
  // in 2 bytes it keeps "2" and gives 2. INT64_MIN needs 20 characters and a NUL, so 21 bytes
  // suffice and 20 lose the sign.
  for (const Cas c : {
           Cas{false, -123, 7, "-123", 0}, Cas{false, 1234567, 7, "234567", 2},
           Cas{false, 42, 3, "42", 1}, Cas{false, 42, 2, "2", 2},
           Cas{false, INT32_MIN, 12, "-2147483648", 0}, Cas{true, 0, 12, "0", 0},
           Cas{true, 0, 11, "0", 1}, Cas{true, INT64_MIN, 21, "-9223372036854775808", 0},
           Cas{true, INT64_MIN, 20, "9223372036854775808", 2},
           Cas{true, -9, 12, "-9", 0},
       }) {
    char tampon[32];
    std::memset(tampon, '#', sizeof tampon);
    const int r = c.long_ ? LongVersTexte(c.valeur, tampon, c.taille)
                          : EntierVersTexte(static_cast<int32_t>(c.valeur), tampon, c.taille);
    EXPECT_EQ(r, c.resultat) << c.valeur << " " << c.taille;
    EXPECT_STREQ(tampon, c.texte) << c.valeur << " " << c.taille;
    // The byte just past the declared size still has its filler, so nothing was written there. The
    // largest size is 21, within the 32 bytes of `tampon`.
    EXPECT_EQ(tampon[c.taille], '#');
  }
}

}  // namespace
