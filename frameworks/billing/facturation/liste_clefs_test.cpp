// The keyed list of fleet tracking over the real common allocator.
#include "liste_clefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "essai_facturation.h"
#include "portabilite.h"
#include "support_test.h"

namespace {

using kob::DataElement;
using kob::ListeElement;
using kob::ObjetElement;

// A key or value of the tests: a data element over the text's bytes (not owned by a list).
struct Texte {
  // The element points into this object's own string, so it is usable only while the Texte lives
  // and its string keeps its buffer. A copied Texte would still point at the bytes of the one it
  // was copied from.
  explicit Texte(const std::string& t) : octets(t) {
    element.usLongueur = static_cast<uint16_t>(octets.size());
    // Empty text becomes a null pointer, which keeps the rule that length 0 goes with null.
    element.pucDonnees = octets.empty() ? nullptr : reinterpret_cast<uint8_t*>(octets.data());
  }
  std::string octets;
  DataElement element;
};

// Fixture with one list head, initially empty. Tests fill it through ajouter and read it back as
// plain strings, so expectations can compare whole sequences at once.
class ListeClefs : public kob::test::AvecFrame {
 protected:
  void TearDown() override { kob::usSupprimerTous(&liste_); }

  // Builds the key and value on the stack for the duration of the call only; this works because
  // the insertion stores copies. A null `liste` selects the fixture's own list.
  kob::Statut ajouter(const std::string& cle, const std::string& valeur,
                      ListeElement** liste = nullptr) {
    Texte c(cle), v(valeur);
    ObjetElement o{&c.element, &v.element, nullptr};
    return kob::usAjouterElement(liste != nullptr ? liste : &liste_, &o);
  }

  // Uses the stored length rather than a terminator, so bytes after an embedded zero are kept. A
  // null element and an element without bytes both read as an empty string.
  static std::string texte(const DataElement* d) {
    return d == nullptr || d->pucDonnees == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(d->pucDonnees), d->usLongueur);
  }

  // A null argument means the fixture's list, so an empty linked list passed here would return the
  // keys of liste_ instead of none.
  std::vector<std::string> cles(ListeElement* e = nullptr) const {
    std::vector<std::string> c;
    for (e = e != nullptr ? e : liste_; e != nullptr; e = e->pSuivant)
      c.push_back(texte(e->pObjet->pCle));
    return c;
  }
  std::vector<std::string> valeurs() const {
    std::vector<std::string> v;
    for (ListeElement* e = liste_; e != nullptr; e = e->pSuivant)
      v.push_back(texte(e->pObjet->pValeur));
    return v;
  }

  ListeElement* liste_ = nullptr;
};

TEST_F(ListeClefs, keys_are_ordered_as_texts_and_equal_keys_keep_their_documented_places) {
  // The insertion order is neither the text order nor the numeric one, so the expected "1", "10",
  // "2" can only come from sorting as texts: "10" precedes "2" because '1' is below '2'.
  for (const char* c : {"2", "10", "1"}) ASSERT_EQ(ajouter(c, std::string("v") + c), 0);
  EXPECT_EQ(cles(), (std::vector<std::string>{"1", "10", "2"}));
  // Equal to the first key: second; equal to a later key: before it.
  ASSERT_EQ(ajouter("1", "bis1"), 0);
  ASSERT_EQ(ajouter("2", "bis2"), 0);
  // "bis1" follows "v1" because its key equals the first element's, while "bis2" lands before "v2"
  // because its key equals a later one's. The last element therefore remains "v2".
  EXPECT_EQ(valeurs(), (std::vector<std::string>{"v1", "bis1", "v10", "bis2", "v2"}));
  ListeElement* dernier = nullptr;
  ASSERT_EQ(kob::usDonneDernierElement(&liste_, &dernier), 0);
  EXPECT_EQ(texte(dernier->pObjet->pValeur), "v2");
  uint16_t nombre = 0;
  EXPECT_EQ(kob::usCompteElement(&liste_, &nombre), 0);
  EXPECT_EQ(nombre, 5);
}

TEST_F(ListeClefs, compares_keys_as_texts_then_by_length) {
  // The "b" / "ab" row shows that bytes decide before length. In the last row the zero byte ends
  // the comparison before 'x' and 'y' are reached, and the equal lengths of 3 give 0; the explicit
  // 3 is needed because a string built from the literal alone would stop at that zero.
  const struct {
    std::string a, b;
    int attendu;
  } cas[] = {{"1", "10", -1}, {"10", "2", -1}, {"2", "10", 1}, {"abc", "abc", 0},
             {"", "a", -1},   {"", "", 0},     {"b", "ab", 1},
             {std::string("a\0x", 3), std::string("a\0y", 3), 0}};
  for (const auto& c : cas) {
    Texte a(c.a), b(c.b);
    EXPECT_EQ(kob::compareDataElement(&a.element, &b.element), c.attendu) << c.a << " / " << c.b;
  }
  Texte a("a");
  // Null on either side gives -1, so swapping the arguments does not flip the sign as it does for
  // two real elements.
  EXPECT_EQ(kob::compareDataElement(nullptr, &a.element), -1);
  EXPECT_EQ(kob::compareDataElement(&a.element, nullptr), -1);
}

TEST_F(ListeClefs, search_removal_and_sizes) {
  Texte absente("9"), un("1"), deux("2");
  // A marker address that is never dereferenced: while `trouve` still holds it, no search has
  // written its output.
  ObjetElement* trouve = reinterpret_cast<ObjetElement*>(0x1);
  // Empty list.
  EXPECT_EQ(kob::usSupprimerElement(&liste_, &un.element), 0);
  EXPECT_EQ(kob::usRechercheElement(&liste_, &un.element, &trouve), 1);
  EXPECT_EQ(kob::usGetObjetElement(&liste_, &un.element, &trouve), 1);
  EXPECT_EQ(kob::usClefExiste(&liste_, &un.element), 0);
  ListeElement* dernier = nullptr;
  EXPECT_EQ(kob::usDonneDernierElement(&liste_, &dernier), 1);
  // Starts at a non-zero value so that the 0 expected below must have been written by the call.
  uint64_t taille = 7;
  EXPECT_EQ(kob::usGetTailleListe(&liste_, &taille), 0);
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(kob::usGetTailleListe(nullptr, &taille), 1);
  uint16_t nombre = 0;
  EXPECT_EQ(kob::usCompteElement(nullptr, &nombre), 1);

  ASSERT_EQ(ajouter("1", "12345"), 0);
  ASSERT_EQ(ajouter("2", ""), 0);
  EXPECT_EQ(kob::usGetTailleListe(&liste_, &taille), 0);
  // Each value counts 2 bytes of length plus its own bytes: 2 + 5 for "12345" and 2 + 0 for the
  // empty value make 9.
  EXPECT_EQ(taille, 9u);
  EXPECT_EQ(kob::usClefExiste(&liste_, &deux.element), 1);
  // Not found in a list that is not empty: the search answers 0 and leaves its output.
  EXPECT_EQ(kob::usRechercheElement(&liste_, &absente.element, &trouve), 0);
  EXPECT_EQ(trouve, reinterpret_cast<ObjetElement*>(0x1));
  EXPECT_EQ(kob::usGetObjetElement(&liste_, &absente.element, &trouve), 1);
  EXPECT_EQ(kob::usRechercheElement(&liste_, &un.element, &trouve), 0);
  EXPECT_EQ(texte(trouve->pValeur), "12345");
  EXPECT_EQ(kob::usSupprimerElement(&liste_, &absente.element), 1);
  EXPECT_EQ(cles(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(kob::usSupprimerElement(&liste_, &un.element), 0);
  EXPECT_EQ(cles(), (std::vector<std::string>{"2"}));
}

TEST_F(ListeClefs, linked_lists_are_filled_by_key_and_freed_with_their_element) {
  // Measured before the first insertion, so the final comparison covers the cells, copies and
  // linked lists created by this test.
  const uint64_t avant = kob::test::memoire_allouee();
  ASSERT_EQ(ajouter("B", "lecteurs"), 0);
  // "A" sorts ahead of "B", so the linked insertions below have to look past the first element to
  // find their key.
  ASSERT_EQ(ajouter("A", "config"), 0);
  Texte b("B"), z("Z"), c2("2"), v2("L2"), c1("1"), v1("L1");
  ObjetElement o2{&c2.element, &v2.element, nullptr}, o1{&c1.element, &v1.element, nullptr};
  // The linked pairs go in as "2" then "1" and are read back as "1", "2": a linked list is sorted
  // by the same rule as the main one.
  EXPECT_EQ(kob::usAjouterElementLie(&liste_, &b.element, &o2), 0);
  EXPECT_EQ(kob::usAjouterElementLie(&liste_, &b.element, &o1), 0);
  EXPECT_EQ(kob::usAjouterElementLie(&liste_, &z.element, &o1), 1);
  ListeElement* vide = nullptr;
  EXPECT_EQ(kob::usAjouterElementLie(&vide, &b.element, &o1), 1);
  ObjetElement* objet = nullptr;
  ASSERT_EQ(kob::usGetObjetElement(&liste_, &b.element, &objet), 0);
  EXPECT_EQ(cles(*objet->ppListeLiee), (std::vector<std::string>{"1", "2"}));
  // Removing everything frees the linked lists too: the common allocator is back where it was.
  EXPECT_EQ(kob::usSupprimerTous(&liste_), 0);
  EXPECT_EQ(liste_, nullptr);
  EXPECT_EQ(kob::test::memoire_allouee(), avant);
}

TEST_F(ListeClefs, data_and_list_elements_are_copies) {
  DataElement* d = nullptr;
  const uint8_t octets[] = {'x', 'y', 'z'};
  kob::createDataElement(&d, 3, octets);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->pucDonnees, octets);
  EXPECT_EQ(texte(d), "xyz");
  Texte court("ab");
  // Replaces three bytes by two; the length must follow, or the old 'z' would still show.
  kob::setDataElement(d, &court.element);
  EXPECT_EQ(texte(d), "ab");
  kob::setDataElement(d, nullptr);
  EXPECT_EQ(d->usLongueur, 0);
  EXPECT_EQ(d->pucDonnees, nullptr);
  kob::libererDataElement(d);
  DataElement* rien = nullptr;
  kob::createDataElement(&rien, 3, nullptr);
  EXPECT_EQ(rien, nullptr);

  ObjetElement* o = nullptr;
  kob::createObjetElement(&o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->pCle, nullptr);
  // The head cell exists even though the linked list is empty: ppListeLiee points to a null
  // pointer and is not null itself.
  ASSERT_NE(o->ppListeLiee, nullptr);
  EXPECT_EQ(*o->ppListeLiee, nullptr);
  ASSERT_EQ(ajouter("k", "v"), 0);
  Texte k("cle"), v("valeur");
  ObjetElement source{&k.element, &v.element, nullptr};
  // The cell is on the stack but its object comes from the allocator. The marker in the next
  // pointer proves that setElement clears it.
  ListeElement cellule{o, reinterpret_cast<ListeElement*>(0x1)};
  kob::setElement(&cellule, &source);
  EXPECT_EQ(cellule.pSuivant, nullptr);
  EXPECT_EQ(texte(o->pCle), "cle");
  EXPECT_EQ(texte(o->pValeur), "valeur");
  // Changing the source after the copy must not show through in the element.
  k.octets[0] = 'X';
  EXPECT_EQ(texte(o->pCle), "cle");
  // libererElement frees the cell as well as its contents, so the stack cell is first transferred
  // to one from the common allocator. That cell then owns `o`, which must not be used or freed
  // afterwards.
  auto* tas = static_cast<ListeElement*>(kob::allouer(sizeof(ListeElement)));
  *tas = cellule;
  kob::libererElement(tas);
}

// The fleet-tracking file, held open and locked as fleet tracking holds it.
class FichierParc : public ListeClefs {
 protected:
  void SetUp() override {
    ListeClefs::SetUp();
    chemin_ = dossier_ / "parc.bin";
    // The 300 filler bytes are longer than the 6 bytes of the first rewrite, so any old content
    // left behind would be visible.
    thelvane::test::ecrire_fichier(chemin_, std::string(300, '#'));
    ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin_.c_str(), "r+b", &fichier_, 10, 1), 0);
    kob::etat_parc().pvFichier = fichier_;
  }
  // The shared state is cleared before the file is closed, so it never holds a closed handle.
  // Closing goes through fichier_, because a test may have put another value in the shared state.
  void TearDown() override {
    kob::etat_parc().pvFichier = nullptr;
    kob::usKOB_DeverrouillerFermerFichier(fichier_);
    ListeClefs::TearDown();
  }
  thelvane::test::DossierTemporaire dossier_;
  std::string chemin_;
  FILE* fichier_ = nullptr;
};

TEST_F(FichierParc, rewrites_the_file_with_the_values_in_key_order_and_nothing_of_the_old_content) {
  // In text order the keys are "100", "20", "3", hence "aaa", "bb", "c" on the file.
  ASSERT_EQ(ajouter("20", "bb"), 0);
  ASSERT_EQ(ajouter("100", "aaa"), 0);
  ASSERT_EQ(ajouter("3", "c"), 0);
  ASSERT_EQ(kob::usEcrireTous(&liste_), 0);
  // Read through another descriptor: the bytes are on the file, not in a buffer.
  EXPECT_EQ(thelvane::test::lire_fichier(chemin_), "aaabbc");
  // A second rewrite with a shorter list leaves no tail of the first.
  Texte cent("100");
  ASSERT_EQ(kob::usSupprimerElement(&liste_, &cent.element), 0);
  // Writing "bbc" over "aaabbc" without emptying the file first would leave "bbcbbc".
  ASSERT_EQ(kob::usEcrireTous(&liste_), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin_), "bbc");
  // The file stays locked by its holder all along.
  const int autre = ::open(chemin_.c_str(), O_RDWR);
  ASSERT_GE(autre, 0);
  // flock locks belong to the open file description, so a second open of the same path conflicts
  // even within one process. LOCK_NB makes the attempt fail at once instead of waiting.
  EXPECT_NE(::flock(autre, LOCK_EX | LOCK_NB), 0);
  ::close(autre);
  // An empty list writes nothing.
  kob::usSupprimerTous(&liste_);
  EXPECT_EQ(kob::usEcrireTous(&liste_), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin_), "bbc");
}

TEST_F(FichierParc, a_file_not_open_or_a_write_that_fails_is_reported) {
  ASSERT_EQ(ajouter("1", std::string(5000, 'v')), 0);
  kob::etat_parc().pvFichier = nullptr;
  EXPECT_EQ(kob::usEcrireTous(&liste_), 0xF610);
  kob::etat_parc().pvFichier = kob::fichier_parc_ferme();
  EXPECT_EQ(kob::usEcrireTous(&liste_), 0xF610);
  kob::etat_parc().pvFichier = fichier_;
  {
    // The 5000-byte value cannot fit under 1024 bytes, so the rewrite fails partway. The limit
    // ends with this block, and the same list is then written in full.
    thelvane::test::TailleFichierLimitee limite(1024);
    EXPECT_EQ(kob::usEcrireTous(&liste_), 0xF610);
  }
  EXPECT_EQ(kob::usEcrireTous(&liste_), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin_), std::string(5000, 'v'));
}

TEST_F(FichierParc, the_debug_dump_reads_configuration_articles) {
  std::string article = "HDR";
  // The literals are split because a hex escape takes in all the hex digits that follow it:
  // "\x03ABC" would be a single escape. Each entry is a type byte, a length byte and that many
  // bytes of text; the three bytes of "HDR" before them do not appear in the dump.
  article += std::string("\x05\x03" "ABC", 5);
  // The type byte 0xFF is printed as -1, so types are shown as signed.
  article += std::string("\xFF\x02" "xy", 4);
  article += std::string(1, '\0');  // filler: the next block's second byte
  // Pads the first block to 128 bytes; the "?" then opens the second block and is skipped like the
  // padding.
  article.resize(128, '~');
  article += "?";
  // Announces 9 bytes but only 7 remain, so the dump stops at the end of the value. The total of
  // 128 + 1 + 9 gives the 138 shown in the title.
  article += std::string("\x07\x09" "tronque", 9);  // cut at the value's end
  ASSERT_EQ(ajouter("", "20241214"), 0);
  ASSERT_EQ(ajouter("CFG", article), 0);
  ASSERT_EQ(ajouter("PETIT", "abc"), 0);
  const std::string vidage = dossier_ / "vidage.txt";
  ASSERT_EQ(kob::usEcrireTousDebug(&liste_, vidage.c_str()), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(vidage),
            "Date de Creation : 20241214 \r\n\r\n"
            "\r\n Article de configuration  (Taille : 138 ) \r\n\r\n"
            "Type: 5 'ABC'\r\nType: -1 'xy'\r\nType: 7 'tronque'\r\n\r\n"
            "\r\n Article de configuration  (Taille : 3 ) \r\n\r\n\r\n");
  ListeElement* vide = nullptr;
  ASSERT_EQ(kob::usEcrireTousDebug(&vide, vidage.c_str()), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(vidage), "");
  // The parent directory does not exist, so the opening fails and its status is returned.
  EXPECT_EQ(kob::usEcrireTousDebug(&liste_, (dossier_ / "absent/vidage.txt").c_str()), 0xF610);
}

}  // namespace
