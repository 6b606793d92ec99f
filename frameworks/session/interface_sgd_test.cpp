/*
 * Drives the exported SGD_* session calls against the real kobcommonosx library. Input zones are
 * built group by group and field by field and read back as raw bytes; output zones are handed
 * over, then walked, copied into buffers or written to files. The fixture binds the library for
 * the suite, captures trace lines so that refusals sharing one status can be told apart by their
 * message, and frees the sessions after a test. The last tests run SGD_Init on configuration files
 * written into a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cp1252.h"
#include "liaison_commun.h"
#include "sgd.h"
#include "statuts_sgd.h"
#include "support_test.h"
#include "trace.h"
#include "traces_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using Octets = std::vector<uint8_t>;

// Output buffers handed to sessions are released through this function, which counts.
std::vector<void*>& liberes() {
  // The list is shared by the whole process, so the fixture has to clear it before a test relies
  // on its content.
  static std::vector<void*> l;
  return l;
}
void liberer_sortie(void* p) {
  // The address is kept in release order, so a test can compare which buffers came back and when.
  liberes().push_back(p);
  std::free(p);
}

uint8_t* copie_malloc(const Octets& o) {
  // malloc(0) may return null, and a null zone means something else to SGD_EcrireZoneOut, so an
  // empty output still gets one byte. The copy is skipped then because data() of an empty vector
  // may be null.
  auto* p = static_cast<uint8_t*>(std::malloc(o.empty() ? 1 : o.size()));
  if (!o.empty()) std::memcpy(p, o.data(), o.size());
  return p;
}

// Groups 3, 5, 3: group 3 holds "0123456789" and "x", group 5 nothing, the second 3 "y".
const Octets kSortie = {0, 3, 13, 10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 1, 'x',
                        0, 5, 0,
                        0, 3, 2, 1, 'y'};

// The framework bound to the built kobcommonosx for the whole suite; every test captures the
// trace lines and leaves all sessions free.
class Sessions : public ::testing::Test {
 protected:
  // Saves the folder found at load, points SGD_dllPath at the build's lib folder and binds
  // explicitly. The order matters: the bind reads the folder from SGD_dllPath. Copying size() + 1
  // bytes carries the NUL along.
  static void SetUpTestSuite() {
    std::memcpy(avant_, SGD_dllPath, sizeof avant_);
    const std::string d = thelvane::test::dossier_sortie() + "/lib";
    std::memcpy(SGD_dllPath, d.c_str(), d.size() + 1);
    ASSERT_EQ(SGD_chargementDesLibrairiesExterne(), 0);
  }
  // Unbinding also clears the kept status, so whatever runs next starts as if no bind had been
  // tried, with the original folder back in place.
  static void TearDownTestSuite() {
    SGD_deChargementDesLibrairiesExtern();
    std::memcpy(SGD_dllPath, avant_, sizeof avant_);
  }
  // Cleared here rather than in TearDown, because freeing sessions in the previous TearDown can
  // itself add released buffers to the list.
  void SetUp() override { liberes().clear(); }
  void TearDown() override {
    // The sweep covers numbers the test did not reserve too, so the returned statuses are ignored.
    for (uint16_t n = 1; n <= 100; ++n) SGD_LibererSession(n);
    // A test that ran SGD_Init may have left the call-sequence trace pointing into its temporary
    // folder. It is stopped here, while that folder still exists: dossier_ is destroyed after
    // TearDown.
    Trace::endCinematiqueTrace();
  }

  // Size 0 gives a session with no input zone. The check is EXPECT and not ASSERT because the
  // ASSERT macros need a function returning void.
  uint16_t reserver(uint64_t taille) {
    uint16_t n = 0;
    EXPECT_EQ(SGD_ReserverSession(taille, &n), 0);
    return n;
  }
  // A session whose output zone is a copy of `sortie`.
  uint16_t avec_sortie(const Octets& sortie) {
    const uint16_t n = reserver(0);
    // A successful call passes the malloc'ed copy to the session, which later gives it back
    // through liberer_sortie; the test must not free it.
    EXPECT_EQ(SGD_EcrireZoneOut(n, copie_malloc(sortie), sortie.size(), liberer_sortie), 0);
    return n;
  }
  // Returns a copy, so the bytes stay usable after the session is resized or freed. A null zone
  // reads as an empty vector.
  Octets zone_in(uint16_t n) {
    uint8_t* p = nullptr;
    uint64_t t = 0;
    EXPECT_EQ(SGD_LireZoneIn(n, &p, &t), 0);
    return p ? Octets(p, p + t) : Octets{};
  }
  bool trace(std::string_view texte) const { return traces_.trouver(texte) != nullptr; }

  sgd::test::CaptureTraces traces_;
  DossierTemporaire dossier_;

 private:
  // Static because SetUpTestSuite fills it before a fixture object exists.
  static char avant_[260];
};
char Sessions::avant_[260];

TEST_F(Sessions, reserves_the_lowest_free_of_100_sessions) {
  // Odd numbers get 16 bytes of input and even ones get none, which shows that the numbering does
  // not depend on having an input zone.
  for (uint16_t i = 1; i <= 100; ++i) ASSERT_EQ(reserver(i % 2 ? 16 : 0), i);
  // 77 is a marker: the refusal must overwrite it with 0, not leave the caller with a number that
  // looks usable.
  uint16_t n = 77;
  EXPECT_EQ(SGD_ReserverSession(16, &n), sgd::SGD_ERR_PLUS_DE_SESSION);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(trace("plus de sessions d'échange disponible."_w1252.vue()));
  // With the pool full, 5 is the one free number, so the next reservation has to return it.
  ASSERT_EQ(SGD_LibererSession(5), 0);
  EXPECT_EQ(reserver(16), 5);
  // The pool is full again here, yet the status is the one for a null output, so that check comes
  // before the search for a free session.
  EXPECT_EQ(SGD_ReserverSession(16, nullptr), mc::MC_ERR_SORTIE_NULLE);
}

TEST_F(Sessions, finds_sessions_and_their_zones_or_says_why_not) {
  const uint16_t sans_zone = reserver(0);
  const uint16_t libre = reserver(8);
  ASSERT_EQ(SGD_LibererSession(libre), 0);
  char valeur[8];
  // One byte is held back for the NUL that SGD_LireChamp writes after the value.
  uint64_t taille = sizeof valeur - 1;
  struct Cas {
    const char* nom;
    std::function<uint16_t()> appel;
    std::string message;
  };
  // These refusals share the status MC_ERR_NUMERO, so the message is what identifies the reason.
  // The accented texts are compared in their Windows-1252 form.
  const std::vector<Cas> cas = {
      {"number 0", [] { return SGD_LibererSession(0); }, "numéro de session invalide."_w1252.c_str()},
      {"number 101", [] { return SGD_AjouterGroupe(101, 1); },
       "numéro de session invalide."_w1252.c_str()},
      {"freed number", [=] { return SGD_AjouterGroupe(libre, 1); },
       "session non réservée."_w1252.c_str()},
      {"no input zone", [=] { return SGD_AjouterGroupe(sans_zone, 1); },
       "Pas de zone d'entrée associée à la session."_w1252.c_str()},
      {"no output zone", [&] { return SGD_LireChamp(sans_zone, 1, 1, 1, valeur, &taille); },
       "Pas de zone de sortie associée à la session."_w1252.c_str()},
      {"zone in of a free session",
       [=] {
         uint8_t* p;
         uint64_t t;
         return SGD_LireZoneIn(libre, &p, &t);
       },
       "session non réservée."_w1252.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Two cases expect "session non réservée."; without emptying the capture, the line left by the
    // first would satisfy the second.
    traces_.vider();
    EXPECT_EQ(c.appel(), mc::MC_ERR_NUMERO);
    EXPECT_TRUE(trace(c.message));
  }
}

TEST_F(Sessions, builds_the_input_zone_from_text_bytes_and_a_file) {
  const std::string fichier = dossier_ / "champ.bin";
  // The explicit length 4 keeps the NUL inside the content; building the string from the literal
  // alone would stop after "xy".
  ecrire_fichier(fichier, std::string("xy\0z", 4));
  const uint16_t n = reserver(64);
  const uint8_t bin[] = {0, 1, 2};
  // The two bytes of 0x0102 differ, so the expected 1, 2 proves that the high byte of the group
  // number is written first.
  ASSERT_EQ(SGD_AjouterGroupe(n, 0x0102), 0);
  ASSERT_EQ(SGD_AjouterChamp(n, "AB"), 0);
  // Null text is accepted and becomes an empty field, a lone length byte 0, like the null bytes of
  // size 0 below.
  ASSERT_EQ(SGD_AjouterChamp(n, nullptr), 0);
  ASSERT_EQ(SGD_AjouterChampBin(n, bin, 3), 0);
  ASSERT_EQ(SGD_AjouterChampBin(n, nullptr, 0), 0);
  ASSERT_EQ(SGD_AjouterChampFichier(n, fichier.c_str()), 0);
  // Opening group 7 ends group 0x0102, whose length byte counts its fields with their own length
  // bytes: 3 + 1 + 4 + 1 + 5 = 14. Group 7 has no field and so takes three bytes, 0, 7, 0.
  ASSERT_EQ(SGD_AjouterGroupe(n, 7), 0);
  // The data only, not the 64-byte capacity.
  EXPECT_EQ(zone_in(n), (Octets{1, 2, 14, 2, 'A', 'B', 0, 3, 0, 1, 2, 0, 4, 'x', 'y', 0, 'z',
                               0, 7, 0}));
}

TEST_F(Sessions, refuses_inconsistent_input_and_says_why) {
  // The 8 bytes are chosen for the "full" case: the empty group takes 3, and "abcde" with its
  // length byte needs 6 more, 9 in total.
  const uint16_t n = reserver(8);
  const std::string dossier = dossier_.chemin();
  struct Cas {
    const char* nom;
    std::function<uint16_t()> appel;
    uint16_t statut;
    std::string message;
  };
  // The cases share one session and depend on their order: the first needs that no group exists
  // yet, the second adds the group, and the later ones fail with that group in place.
  const std::vector<Cas> cas = {
      {"field before a group", [=] { return SGD_AjouterChamp(n, "a"); },
       sgd::SGD_ERR_PAS_DE_GROUPE, "ERREUR: groupe courant invalide."},
      {"group", [=] { return SGD_AjouterGroupe(n, 1); }, 0, ""},
      {"null bytes with a size", [=] { return SGD_AjouterChampBin(n, nullptr, 3); },
       mc::MC_ERR_PARAMETRE, "valeurChamp = NULL et tailleChamp = 3"},
      {"null file name", [=] { return SGD_AjouterChampFichier(n, nullptr); }, mc::MC_ERR_PARAMETRE,
       "nomFichier est un pointeur nul ou une chaine vide."},
      {"empty file name", [=] { return SGD_AjouterChampFichier(n, ""); }, mc::MC_ERR_PARAMETRE,
       "nomFichier est un pointeur nul ou une chaine vide."},
      {"missing file", [=] { return SGD_AjouterChampFichier(n, (dossier + "/absent").c_str()); },
       mc::MC_ERR_PARAMETRE, "Ouverture du fichier impossible."},
      {"a folder", [=] { return SGD_AjouterChampFichier(n, dossier.c_str()); },
       mc::MC_ERR_PARAMETRE, "Ouverture du fichier impossible."},
      {"full", [=] { return SGD_AjouterChamp(n, "abcde"); }, mc::MC_ERR_PLACE,
       "ERREUR: buffer plein (tailleBuffer = 8)."},
      {"resize to 0", [=] { return SGD_RedimensionnerBuffer(n, 0); }, mc::MC_ERR_MEMOIRE,
       "nouvelleTaille = 0."},
      {"resize below the data", [=] { return SGD_RedimensionnerBuffer(n, 2); }, mc::MC_ERR_MEMOIRE,
       "ERREUR: Nouvelle taille (2) inférieure à la taille des données (3)."_w1252.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    traces_.vider();
    EXPECT_EQ(c.appel(), c.statut);
    // An empty message marks the call that succeeds, for which no trace line is required.
    if (!c.message.empty()) {
      EXPECT_TRUE(trace(c.message));
    }
  }
  EXPECT_EQ(zone_in(n), (Octets{0, 1, 0}));  // the group alone, kept through the failures
}

TEST_F(Sessions, a_session_without_input_accepts_groups_after_a_resize) {
  const uint16_t n = reserver(0);
  // A session reserved with size 0 has no input zone, hence the session status here; the resize
  // that follows creates one.
  EXPECT_EQ(SGD_AjouterGroupe(n, 1), mc::MC_ERR_NUMERO);
  ASSERT_EQ(SGD_RedimensionnerBuffer(n, 100), 0);
  ASSERT_EQ(SGD_AjouterGroupe(n, 1), 0);
  ASSERT_EQ(SGD_AjouterChamp(n, "abc"), 0);
  // The data is 3 bytes of group header plus 1 + 3 for "abc". At capacity 7 even an empty field is
  // refused, since its length byte needs an eighth byte.
  ASSERT_EQ(SGD_RedimensionnerBuffer(n, 7), 0);  // exactly the data
  EXPECT_EQ(SGD_AjouterChamp(n, ""), mc::MC_ERR_PLACE);
  ASSERT_EQ(SGD_RedimensionnerBuffer(n, 8), 0);
  ASSERT_EQ(SGD_AjouterChamp(n, ""), 0);
  // The group's length byte reads 5: 1 + 3 for "abc" and 1 for the empty field.
  EXPECT_EQ(zone_in(n), (Octets{0, 1, 5, 3, 'a', 'b', 'c', 0}));
  uint8_t* p = nullptr;
  uint64_t t = 0;
  // A null output pointer gives MC_ERR_PARAMETRE here, unlike SGD_ReserverSession, which answers
  // MC_ERR_SORTIE_NULLE.
  EXPECT_EQ(SGD_LireZoneIn(n, nullptr, &t), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(SGD_LireZoneIn(n, &p, nullptr), mc::MC_ERR_PARAMETRE);
}

TEST_F(Sessions, owns_each_output_and_releases_it_exactly_once) {
  const uint16_t n = reserver(0);
  uint8_t* premiere = copie_malloc(kSortie);
  uint8_t* seconde = copie_malloc(kSortie);
  ASSERT_EQ(SGD_EcrireZoneOut(n, premiere, kSortie.size(), liberer_sortie), 0);
  // Handing a buffer over releases nothing; the first release comes when another buffer takes its
  // place.
  EXPECT_TRUE(liberes().empty());
  ASSERT_EQ(SGD_EcrireZoneOut(n, seconde, kSortie.size(), liberer_sortie), 0);
  EXPECT_EQ(liberes(), std::vector<void*>{premiere});
  // Handed over again, the same buffer stays owned once.
  ASSERT_EQ(SGD_EcrireZoneOut(n, seconde, kSortie.size(), liberer_sortie), 0);
  EXPECT_EQ(liberes(), std::vector<void*>{premiere});
  // An empty output replaces it.
  ASSERT_EQ(SGD_EcrireZoneOut(n, nullptr, 0, nullptr), 0);
  EXPECT_EQ(liberes(), (std::vector<void*>{premiere, seconde}));
  uint16_t id = 0, occ = 0;
  // An empty output still counts as an output: the walk ends at once with SGD_ERR_PAS_DE_SUIVANT,
  // whereas a session that was given none answers MC_ERR_NUMERO.
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 0, 0, &id, &occ), sgd::SGD_ERR_PAS_DE_SUIVANT);

  uint8_t* troisieme = copie_malloc(kSortie);
  ASSERT_EQ(SGD_EcrireZoneOut(n, troisieme, kSortie.size(), liberer_sortie), 0);
  // Freeing the session is the other way a buffer comes back, through the function supplied with
  // it.
  ASSERT_EQ(SGD_LibererSession(n), 0);
  EXPECT_EQ(liberes(), (std::vector<void*>{premiere, seconde, troisieme}));
}

TEST_F(Sessions, a_refused_output_stays_with_the_caller) {
  const uint16_t n = reserver(0);
  uint8_t* sortie = copie_malloc(kSortie);
  // The size and the pointer have to agree, and a non-null buffer needs a release function. A
  // refusal takes no ownership.
  EXPECT_EQ(SGD_EcrireZoneOut(n, nullptr, 4, liberer_sortie), mc::MC_ERR_PARAMETRE);
  EXPECT_TRUE(trace("tailleZoneOut > 0 alors que zoneOut == NULL"));
  EXPECT_EQ(SGD_EcrireZoneOut(n, sortie, kSortie.size(), nullptr), mc::MC_ERR_PARAMETRE);
  EXPECT_TRUE(trace("fonction == NULL alors que zoneOut != NULL"));
  EXPECT_EQ(SGD_EcrireZoneOut(0, sortie, kSortie.size(), liberer_sortie), mc::MC_ERR_NUMERO);
  // n is the sole reserved session, so n + 1 is a valid number that is not reserved.
  EXPECT_EQ(SGD_EcrireZoneOut(n + 1, sortie, kSortie.size(), liberer_sortie), mc::MC_ERR_NUMERO);
  ASSERT_EQ(SGD_LibererSession(n), 0);
  EXPECT_TRUE(liberes().empty());
  // No refused call took the buffer, so the caller releases it directly and the list stays empty.
  std::free(sortie);
}

TEST_F(Sessions, walks_the_output_groups_to_the_end) {
  const uint16_t n = avec_sortie(kSortie);
  std::vector<std::pair<uint16_t, uint16_t>> lus;
  uint16_t id = 0, occ = 0, cr = 0;
  // The pair (0, 0) asks for the first group, and the pair received is passed back as the position
  // to continue from. The same variables can serve as input and output because the position is
  // passed by value.
  while ((cr = SGD_LireGroupeSuivant(n, id, occ, &id, &occ)) == 0) {
    lus.emplace_back(id, occ);
    // Stops the test if the position ever fails to advance, which would otherwise loop forever.
    ASSERT_LT(lus.size(), 10u);
  }
  EXPECT_EQ(cr, sgd::SGD_ERR_PAS_DE_SUIVANT);
  // The occurrence counts groups with the same number, not places in the zone: the third group is
  // 3/2 because it is the second one numbered 3.
  EXPECT_EQ(lus, (std::vector<std::pair<uint16_t, uint16_t>>{{3, 1}, {5, 1}, {3, 2}}));

  struct Cas {
    uint16_t id, occurrence, statut;
  };
  // A number that is present but has too few occurrences gives MC_ERR_OCCURRENCE, while an absent
  // number, or occurrence 0 of a present one, gives MC_ERR_FIN. 3/2 exists but is the last group,
  // so it has no successor.
  for (const Cas& c : std::vector<Cas>{{3, 0, mc::MC_ERR_FIN},
                                       {3, 3, mc::MC_ERR_OCCURRENCE},
                                       {4, 1, mc::MC_ERR_FIN},
                                       {3, 2, sgd::SGD_ERR_PAS_DE_SUIVANT}}) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.occurrence);
    EXPECT_EQ(SGD_LireGroupeSuivant(n, c.id, c.occurrence, &id, &occ), c.statut);
  }
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 0, 0, nullptr, &occ), mc::MC_ERR_SORTIE_NULLE);
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 0, 0, &id, nullptr), mc::MC_ERR_SORTIE_NULLE);
}

TEST_F(Sessions, reports_a_malformed_output_zone) {
  // Group 3 is sound, with one empty field. Group 5 announces 9 bytes and has 1. The zone is
  // accepted when handed over; the fault surfaces once a read reaches the second group.
  const uint16_t n = avec_sortie({0, 3, 1, 0, 0, 5, 9, 1});  // the second group overruns
  uint16_t id = 0, occ = 0;
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 0, 0, &id, &occ), 0);
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 3, 1, &id, &occ), mc::MC_ERR_CODAGE);
  char valeur[16];
  uint64_t taille = 15;
  EXPECT_EQ(SGD_LireChamp(n, 5, 1, 1, valeur, &taille), mc::MC_ERR_CODAGE);
}

TEST_F(Sessions, copies_a_field_only_into_a_buffer_large_enough) {
  const uint16_t n = avec_sortie(kSortie);
  char texte[16];
  std::memset(texte, '#', sizeof texte);
  uint64_t taille = 9;
  // The size goes in as the room without the NUL and comes out as the field's length. With 9 for a
  // field of 10 the copy is refused, the buffer stays untouched and the 10 written back is exactly
  // what the next call needs.
  EXPECT_EQ(SGD_LireChamp(n, 3, 1, 1, texte, &taille), mc::MC_ERR_SORTIE_NULLE);
  EXPECT_EQ(taille, 10u);
  EXPECT_EQ(texte[0], '#');
  EXPECT_TRUE(trace("tailleMax (9) insuffisante pour la taille du champ (10)."));

  ASSERT_EQ(SGD_LireChamp(n, 3, 1, 1, texte, &taille), 0);  // 10: the value and a NUL
  EXPECT_EQ(std::string(texte, 11), std::string("0123456789\0", 11));
  // The value fills indexes 0 to 9 and the NUL index 10, so the marker at 11 has to survive.
  EXPECT_EQ(texte[11], '#');

  uint8_t bin[4];
  std::memset(bin, '#', sizeof bin);
  taille = 1;
  // Reads "y", the first field of the second group 3. The marker in the next byte shows that the
  // binary variant adds no terminator.
  ASSERT_EQ(SGD_LireChampBin(n, 3, 2, 1, bin, &taille), 0);
  EXPECT_EQ(taille, 1u);
  EXPECT_EQ(bin[0], 'y');
  EXPECT_EQ(bin[1], '#');  // no NUL

  struct Cas {
    const char* nom;
    uint16_t id, occurrence, numero;
    uint16_t statut;
  };
  for (const Cas& c : std::vector<Cas>{{"occurrence 0", 3, 0, 1, mc::MC_ERR_FIN},
                                       {"field 0", 3, 1, 0, mc::MC_ERR_FIN},
                                       {"field 3 of 2", 3, 1, 3, mc::MC_ERR_FIN},
                                       {"second group 5", 5, 2, 1, mc::MC_ERR_OCCURRENCE},
                                       {"no group 4", 4, 1, 1, mc::MC_ERR_FIN}}) {
    SCOPED_TRACE(c.nom);
    // The size is also an output, so a value left by the previous case must not decide this one.
    taille = 15;
    EXPECT_EQ(SGD_LireChamp(n, c.id, c.occurrence, c.numero, texte, &taille), c.statut);
    EXPECT_EQ(SGD_LireChampBin(n, c.id, c.occurrence, c.numero, bin, &taille), c.statut);
  }
  EXPECT_EQ(SGD_LireChamp(n, 3, 1, 1, nullptr, &taille), mc::MC_ERR_SORTIE_NULLE);
  EXPECT_EQ(SGD_LireChampBin(n, 3, 1, 1, bin, nullptr), mc::MC_ERR_SORTIE_NULLE);
}

TEST_F(Sessions, writes_a_field_into_a_file) {
  const uint16_t n = avec_sortie(kSortie);
  const std::string fichier = dossier_ / "sortie.bin";
  // The old content is longer than the new, so a file that was not truncated would still show its
  // tail.
  ecrire_fichier(fichier, "ancien contenu plus long");
  ASSERT_EQ(SGD_LireChampFichier(n, 3, 1, 2, fichier.c_str()), 0);
  EXPECT_EQ(lire_fichier(fichier), "x");
  struct stat st {};
  ASSERT_EQ(stat(fichier.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_EQ(SGD_LireChampFichier(n, 3, 1, 2, nullptr), mc::MC_ERR_SORTIE_NULLE);
  EXPECT_TRUE(trace("nomFichier est un pointeur nul ou une chaîne vide."_w1252.vue()));
  EXPECT_EQ(SGD_LireChampFichier(n, 3, 0, 2, fichier.c_str()), mc::MC_ERR_FIN);
  // The parent folder does not exist, so the file cannot be created; the status equals the one for
  // a null name and the message tells them apart.
  EXPECT_EQ(SGD_LireChampFichier(n, 3, 1, 2, (dossier_ / "absent/f").c_str()),
            mc::MC_ERR_SORTIE_NULLE);
  EXPECT_TRUE(trace("Ouverture du fichier en ecriture impossible."));
}

TEST_F(Sessions, init_writes_the_version_file_and_starts_the_call_sequence_trace) {
  const std::string travail = dossier_ / "travail";
  thelvane::test::creer_dossiers(travail);
  const std::string cinematique = dossier_ / "cinematique.log";
  const std::string korum = dossier_ / "korum.ini";
  ecrire_fichier(korum, "[COMMUN]\nrepertoiretravail=" + travail + "\nfichiertrace=" +
                            cinematique + "\n");
  ASSERT_EQ(SGD_Init(korum.c_str()), 0);
  EXPECT_EQ(lire_fichier(travail + "/49.adm"), "0203");
  EXPECT_TRUE(trace("Le numero de version du composant 0203 est copie dans le fichier " + travail));

  uint16_t n = 0, id = 0, occ = 0;
  ASSERT_EQ(SGD_ReserverSession(0, &n), 0);
  // The session has no output zone, so this call fails, and the exact match below then proves that
  // a failed call leaves no pair in the file.
  EXPECT_EQ(SGD_LireGroupeSuivant(n, 0, 0, &id, &occ), mc::MC_ERR_NUMERO);  // no lines
  const std::string date = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3})";
  // The call that started the trace has its start and its end in it.
  EXPECT_TRUE(std::regex_match(lire_fichier(cinematique),
                               std::regex(date + "\tDEBUT\tSGD_Init\n" + date + "\tFIN  \tSGD_Init\n" +
                                          date + "\tDEBUT\tSGD_ReserverSession\n" +
                                          date + "\tFIN  \tSGD_ReserverSession\n")))
      << lire_fichier(cinematique);

  // A second file: the call that moves the trace ends its pair in the first, starts it in the
  // second; the same file again writes one pair.
  const std::string seconde = dossier_ / "cinematique2.log";
  ecrire_fichier(korum, "[COMMUN]\nrepertoiretravail=" + travail + "\nfichiertrace=" + seconde + "\n");
  // The first call moves the trace and the second finds it already on that file. Both leave one
  // pair there, hence the two pairs expected below.
  ASSERT_EQ(SGD_Init(korum.c_str()), 0);
  ASSERT_EQ(SGD_Init(korum.c_str()), 0);
  const std::string paire = date + "\tDEBUT\tSGD_Init\n" + date + "\tFIN  \tSGD_Init\n";
  // A search anchored at the end, because the file already holds earlier lines: the moving call
  // must have closed its pair here as the last thing written.
  EXPECT_TRUE(std::regex_search(lire_fichier(cinematique), std::regex("SGD_ReserverSession\n" + paire + "$")))
      << lire_fichier(cinematique);
  EXPECT_TRUE(std::regex_match(lire_fichier(seconde), std::regex(paire + paire))) << lire_fichier(seconde);

  // Without the key, the call-sequence trace stops, the call's pair whole in the file it leaves.
  ecrire_fichier(korum, "[COMMUN]\nrepertoiretravail=" + travail + "\n");
  ASSERT_EQ(SGD_Init(korum.c_str()), 0);
  EXPECT_TRUE(std::regex_match(lire_fichier(seconde), std::regex(paire + paire + paire))) << lire_fichier(seconde);
  // Taken after the trace has stopped; freeing a session would normally add a pair, so identical
  // content shows that nothing is written any more.
  const std::string avant = lire_fichier(seconde);
  ASSERT_EQ(SGD_LibererSession(n), 0);
  EXPECT_EQ(lire_fichier(seconde), avant);
}

TEST_F(Sessions, init_needs_a_working_directory) {
  const std::string korum = dossier_ / "korum.ini";
  struct Cas {
    const char* nom;
    std::string contenu;
  };
  // A missing key, an empty one, an overlong path and a folder that was not created end in the
  // same status and the same message.
  for (const Cas& c : std::vector<Cas>{
           {"no key", "[COMMUN]\nfichiertrace=/tmp/x\n"},
           {"empty key", "[COMMUN]\nrepertoiretravail=\n"},
           {"1018 characters", "[COMMUN]\nrepertoiretravail=/" + std::string(1017, 'r') + "\n"},
           {"no such directory", "[COMMUN]\nrepertoiretravail=" + (dossier_ / "absent") + "\n"}}) {
    SCOPED_TRACE(c.nom);
    traces_.vider();
    // One quick attempt at the version file.
    ecrire_fichier(korum, c.contenu + "[kob]\ntempoaccesfichier=1\nrepetitionaccesfichier=1\n");
    EXPECT_EQ(SGD_Init(korum.c_str()), mc::MC_ERR_VERSION_COMPOSANT);
    EXPECT_TRUE(trace("Pas d'informations suffisantes dans le fichier d'initialisation."));
  }
}

TEST_F(Sessions, init_starts_the_traces_when_asked) {
  const std::string travail = dossier_ / "travail";
  thelvane::test::creer_dossiers(travail);
  const std::string korum = dossier_ / "korum.ini";
  // One existing folder serves as both working directory and trace configuration folder, so the
  // version file step succeeds and the call gets as far as starting the traces.
  ecrire_fichier(korum, "[COMMUN]\nrepertoiretravail=" + travail +
                            "\nActivationTracesLog4c=1\nRepertoireConfigTrace=" + travail + "\n");
  ASSERT_EQ(SGD_Init(korum.c_str()), 0);
  EXPECT_TRUE(trace("Activation traces log4c dans les SGD"));
  EXPECT_TRUE(trace("SGD_InitTrace >> IN : nomFichier = , modeOuverture = 1, module = 0, niveau = 0"));
}

}  // namespace
