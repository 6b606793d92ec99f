/*
 * Exercises reading, searching by field and deletion on real record files written into a temporary
 * folder. The fixture writes four records before each test, and its helpers fix the folder, file
 * name and layout, so that a test mostly gives keys and fields. The functions under test keep
 * state between calls: a successful read or field search designates the record a deletion may
 * remove, and the format indicator speaks of the latest read. The order of calls inside a test is
 * therefore part of what it checks.
 */
#include "enregistrements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// Key of 6, a code of 3, a label of 10: records of 6 + 3 + 10 + 3 + 1 = 23 bytes.
constexpr int32_t kDisposition[] = {6, 3, 10, -1};

// Pads with blanks to the widths of kDisposition, so "K1" is stored as "K1" and four blanks. A
// longer text would be cut by the same resize, which keeps each record at 23 bytes.
std::string fiche(std::string cle, std::string code, std::string libelle) {
  cle.resize(6, ' ');
  code.resize(3, ' ');
  libelle.resize(10, ' ');
  return cle + "," + code + "," + libelle + "\r\n";
}

// The folder is declared before the path built from it, because members are initialised in that
// order.
struct Fiches : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string chemin = dossier / "ListDoss.ind";
  // The third record is K4; the last one's key "K?" matches any two-character key from "K".
  const std::string contenu = fiche("K1", "AB", "first") + fiche("K2", "CD", "second") +
                              fiche("K4", "AB", "fourth") + fiche("K?", "EF", "third");
  void SetUp() override { ecrire_fichier(chemin, contenu); }

  int lire(const char* cle, int32_t champ, std::string* valeur, uint32_t taille = 64,
           const int32_t* disposition = kDisposition) const {
    // One byte more than the size announced to the call, filled with 'x' and ended by a NUL
    // outside that size. The copy into *valeur thus stops inside the vector even when the call
    // leaves the buffer untouched.
    std::vector<char> t(taille + 1, 'x');
    t[taille] = '\0';
    const int r = Fiche_Lire(cle, static_cast<int32_t>(std::strlen(cle)), champ,
                             dossier.chemin().c_str(), "ListDoss", "ind", disposition, t.data(),
                             taille);
    *valeur = t.data();
    return r;
  }
  int chercher(const char* valeur, int32_t champ, std::string* cle) const {
    // Starts empty, so that the key copied out is a valid text whatever the result.
    char t[64] = "";
    const int r = Fiche_ChercherParChamp(valeur, champ, dossier.chemin().c_str(), "ListDoss",
                                         "ind", kDisposition, t, sizeof t);
    *cle = t;
    return r;
  }
  int supprimer(const char* cle) const {
    return Fiche_Supprimer(cle, static_cast<int32_t>(std::strlen(cle)), dossier.chemin().c_str(),
                           "ListDoss", "ind", kDisposition);
  }
};

TEST_F(Fiches, reads_a_field_of_the_record_whose_key_matches) {
  struct Cas {
    const char* nom;
    const char* cle;
    int32_t champ;
    uint32_t taille;
    int resultat;
    const char* valeur;  // what the buffer holds when found
  };
  // A '?' stands for one character on either side: "?4" passes over K1 and K2 and stops at K4,
  // while "K3" equals no stored key and is caught by the stored "K?". Trailing blanks are ignored
  // in the stored key but count in the given one, so "K2 " finds nothing.
  const Cas cas[] = {
      {"key stored with trailing blanks", "K2", 1, 64, 1, "CD"},
      {"last field without its blanks", "K2", 2, 64, 1, "second"},
      {"field 0 is the stored key", "K4", 0, 64, 1, "K4"},
      {"'?' in the given key", "?4", 1, 64, 1, "AB"},
      {"'?' in the stored key", "K3", 2, 64, 1, "third"},
      {"first match wins", "K?", 2, 64, 1, "first"},
      {"beyond the layout: empty", "K1", 7, 64, 1, ""},
      {"cut to the size less one", "K2", 2, 4, 1, "sec"},
      {"a key longer than the stored one", "K2 ", 1, 64, 0, nullptr},
      {"no such key", "X9", 1, 64, 0, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::string valeur;
    EXPECT_EQ(lire(c.cle, c.champ, &valeur, c.taille), c.resultat);
    if (c.valeur != nullptr) {
      EXPECT_EQ(valeur, c.valeur);
    }
    EXPECT_EQ(Fiche_ErreurFormat(), 0);
  }
}

TEST_F(Fiches, finds_a_key_by_the_value_of_a_field) {
  struct Cas {
    const char* valeur;
    int32_t champ;
    int resultat;
    const char* cle;  // the key buffer afterwards
  };
  // "AB" is held by both K1 and K4 and gives K1, the first in file order. The failed search leaves
  // "K?" in the buffer, so the result and not the buffer tells whether a key was found.
  for (const Cas c : {Cas{"CD", 1, 1, "K2"}, Cas{"fourth", 2, 1, "K4"}, Cas{"th?rd", 2, 1, "K?"},
                      Cas{"AB", 1, 1, "K1"}, Cas{"K2", 0, 1, "K2"},
                      Cas{"missing", 2, 0, "K?" /* the last key read */}}) {
    SCOPED_TRACE(c.valeur);
    std::string cle;
    EXPECT_EQ(chercher(c.valeur, c.champ, &cle), c.resultat);
    EXPECT_EQ(cle, c.cle);
  }
}

TEST_F(Fiches, refuses_what_cannot_be_read) {
  std::string v;
  // 600 + 1 + 500 + 2 for the line end makes the 1 103 bytes.
  const int32_t trop_large[] = {600, 500, -1};  // 1 103 bytes a record
  EXPECT_EQ(lire("K1", 1, &v, 64, trop_large), 0);
  // The end mark alone: a layout without any field, hence without a key to compare.
  const int32_t vide[] = {-1};
  EXPECT_EQ(lire("K1", 1, &v, 64, vide), 0);
  char t[16];
  EXPECT_EQ(Fiche_Lire("K1", 2, 1, (dossier / "absent").c_str(), "ListDoss", "ind", kDisposition,
                       t, sizeof t),
            0);
  EXPECT_EQ(Fiche_Lire("K1", 2, 1, dossier.chemin().c_str(), "Autre", "ind", kDisposition, t,
                       sizeof t),
            0);
  // One final "/" of the directory is ignored; no extension, no ".".
  ecrire_fichier(dossier / "Sans", contenu);
  EXPECT_EQ(Fiche_Lire("K1", 2, 1, (dossier.chemin() + "/").c_str(), "Sans", "", kDisposition, t,
                       sizeof t),
            1);
  EXPECT_STREQ(t, "AB");
}

TEST_F(Fiches, a_malformed_stretch_sets_the_indicator_and_the_records_after_it_are_found) {
  // A record one byte short, then one with a line end inside, then one without its CR.
  ecrire_fichier(chemin, fiche("K1", "AB", "first") + "K2   ,CD,second\r\n" + "K5\r\n" +
                             std::string(fiche("K6", "GH", "sixth")).replace(21, 1, " ") +
                             fiche("K3", "EF", "third"));
  std::string v;
  // K3 stands after all the malformed bytes, so finding it shows that the reader gets back in
  // step. The indicator is still set: success and a malformed stretch are reported separately.
  EXPECT_EQ(lire("K3", 2, &v), 1);
  EXPECT_EQ(v, "third");
  EXPECT_EQ(Fiche_ErreurFormat(), 1);
  EXPECT_EQ(lire("K2", 1, &v), 0);
  // Byte 21 of a record is its CR (6 + 1 + 3 + 1 + 10 bytes come before it). With a blank there,
  // the record is not accepted although its key and fields are whole.
  EXPECT_EQ(lire("K6", 1, &v), 0);
  EXPECT_EQ(Fiche_ErreurFormat(), 1);

  ecrire_fichier(chemin, contenu);
  // The same process reads a well-formed file after a bad one: the indicator must not survive from
  // the earlier read.
  EXPECT_EQ(lire("K1", 1, &v), 1);
  EXPECT_EQ(Fiche_ErreurFormat(), 0);
}

TEST_F(Fiches, deletes_only_the_record_found_under_its_key) {
  const std::string f1 = fiche("K1", "AB", "first"), f2 = fiche("K2", "CD", "second"),
                    f3 = fiche("K?", "EF", "third"), f4 = fiche("K4", "AB", "fourth");
  // The expected remains below are sums of these pieces. f3 and f4 are not numbered by their place
  // in the file, so this makes sure the pieces really add up to it.
  ASSERT_EQ(contenu, f1 + f2 + f4 + f3);
  struct Cas {
    const char* nom;
    const char* lu;        // key read before the deletion (null: no read)
    const char* supprime;  // key given to the deletion
    int resultat;
    std::string reste;
  };
  // A deletion needs a successful read just before it and the same key. "K3" removes the record
  // stored as "K?", since that is the one the read had found under K3.
  const Cas cas[] = {
      {"the third record", "K4", "K4", 1, f1 + f2 + f3},
      {"the last record", "K3", "K3", 1, f1 + f2 + f4},
      {"after a failed read nothing", "X9", "X9", 0, contenu},
      {"after a failed read not even the last record", "X9", "K3", 0, contenu},
      {"another key than the one found", "K2", "K1", 0, contenu},
      {"no read before", nullptr, "K1", 0, contenu},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(chemin, contenu);
    // A deletion that succeeded consumes its read: start each case without one.
    std::string v;
    lire("K1", 1, &v);
    supprimer("K1");
    // The deletion above has just removed K1, so the file is written again before the case itself.
    ecrire_fichier(chemin, contenu);
    if (c.lu != nullptr) lire(c.lu, 1, &v);
    EXPECT_EQ(supprimer(c.supprime), c.resultat);
    EXPECT_EQ(lire_fichier(chemin), c.reste);
  }
}

TEST_F(Fiches, a_deletion_is_not_repeated_without_a_new_read) {
  std::string v;
  ASSERT_EQ(lire("K2", 1, &v), 1);
  EXPECT_EQ(supprimer("K2"), 1);
  // After the first deletion K4 starts at byte 23, where K2 stood. The refusal and the file
  // compared below show that it is not removed in its turn.
  EXPECT_EQ(supprimer("K2"), 0);
  EXPECT_EQ(lire_fichier(chemin),
            fiche("K1", "AB", "first") + fiche("K4", "AB", "fourth") + fiche("K?", "EF", "third"));
}

TEST_F(Fiches, deletes_the_record_found_by_a_field_and_keeps_every_other_byte) {
  const std::string malforme = "garbage\r\n";
  // The first 21 bytes of a record: everything but its CR LF.
  const std::string sans_fin = std::string(fiche("K7", "ZZ", "seventh"), 0, 21);
  // The malformed line puts K2 at byte 23 + 9 = 32, which is no multiple of the record length. A
  // deletion that computed the place from a record number would cut the wrong bytes.
  ecrire_fichier(chemin, fiche("K1", "AB", "first") + malforme + fiche("K2", "CD", "second") +
                             fiche("K4", "AB", "fourth") + sans_fin);
  ::chmod(chemin.c_str(), 0600);
  std::string cle;
  // A search by field designates the record for deletion just as a read by key does; no read comes
  // in between.
  ASSERT_EQ(chercher("second", 2, &cle), 1);
  ASSERT_EQ(cle, "K2");
  EXPECT_EQ(supprimer(cle.c_str()), 1);
  EXPECT_EQ(lire_fichier(chemin),
            fiche("K1", "AB", "first") + malforme + fiche("K4", "AB", "fourth") + sans_fin);
  struct stat s{};
  ASSERT_EQ(::stat(chemin.c_str(), &s), 0);
  // The mask drops the file type bits and keeps the permissions, which must still be those set
  // before the deletion.
  EXPECT_EQ(s.st_mode & 07777, 0600u);
  EXPECT_FALSE(thelvane::test::existe(chemin + "_"));
}

}  // namespace
