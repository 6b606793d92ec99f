// The card management's resource handles and their list: numbering, release by kind (every block
// freed, counted by the card layer's allocator), the searches by number and by reader.
#include "poignees_mgc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "allocation_carte.h"
#include "cp1252.h"
#include "essai_carte.h"

using namespace thelvane::cp1252;

namespace carte {
namespace {

class Poignees : public ::testing::Test {
 protected:
  void SetUp() override {
    liberer_toutes_ressources();
    base_ = blocs_alloues();
  }
  void TearDown() override {
    liberer_toutes_ressources();
    EXPECT_EQ(blocs_alloues(), base_);
  }
  std::size_t lignes_contenant(const std::string& texte) const {
    std::size_t n = 0;
    for (const auto& l : traces_.lignes()) n += l.texte == texte;
    return n;
  }
  void* bloc(std::size_t taille) {
    void* b = allouer(taille);
    std::memset(b, 0, taille);
    return b;
  }

  essai::TracesCapturees traces_;
  std::size_t base_ = 0;
};

TEST_F(Poignees, SontNumeroteesDepuisUnEtLeRedeviennentApresLaFin) {
  EXPECT_EQ(testHandle(1), 1);
  EXPECT_EQ(lignes_contenant("Handle NULL"), 1u);
  EXPECT_EQ(new_Handle(nullptr, HANDLE_SIGNATURE), 1u);
  EXPECT_EQ(new_Handle(nullptr, HANDLE_CERTIFICAT), 2u);
  EXPECT_EQ(LibererRessourceMGC(2), 0);
  EXPECT_EQ(new_Handle(nullptr, HANDLE_CERTIFICAT), 3u);  // a released number is not given again
  EXPECT_EQ(testHandle(1), 0);
  EXPECT_EQ(testHandle(2), 1);
  EXPECT_EQ(lignes_contenant("[new_Handle] created 3"), 1u);
  liberer_toutes_ressources();
  EXPECT_EQ(handlelist(), nullptr);
  EXPECT_EQ(new_Handle(nullptr, HANDLE_SIGNATURE), 1u);
}

TEST_F(Poignees, UnDoubleRelachementEstRefuse) {
  const uint64_t h = new_Handle(bloc(16), HANDLE_SIGNATURE);
  EXPECT_EQ(LibererRessourceMGC(h), 0);
  EXPECT_EQ(LibererRessourceMGC(h), 0xA025);
  EXPECT_EQ(LibererRessourceMGC(0), 0xA025);
  EXPECT_EQ(lignes_contenant(" API=MGC_LibererRessource 1, non trouvee"), 1u);
  EXPECT_EQ(lignes_contenant("[delete handle mémoire 1]"_w1252.c_str()), 1u);
}

TEST_F(Poignees, LeRelachementLibereCeQueChaqueGenrePossede) {
  auto* cps = static_cast<LectureCPSMGC*>(bloc(sizeof(LectureCPSMGC)));
  cps->pSitExe = static_cast<uint8_t*>(bloc(114 * 2));
  cps->pCouples = static_cast<uint8_t*>(bloc(14 * 2));
  cps->pTexte = static_cast<char*>(bloc(TAILLE_MESSAGE_ORBILE));  // pSitFact absent
  auto* orbile = static_cast<ContexteLectureOrbile*>(bloc(sizeof(ContexteLectureOrbile)));
  orbile->message = static_cast<uint8_t*>(bloc(TAILLE_MESSAGE_ORBILE));
  // An answer table of three entries carries 3, 2, 1; the second answer has no data.
  auto* table = static_cast<ReponseMGC*>(bloc(3 * sizeof(ReponseMGC)));
  for (int i = 0; i < 3; ++i) table[i].usCompteur = static_cast<uint16_t>(3 - i);
  table[0].pcValeur = static_cast<char*>(bloc(8));
  table[2].pcValeur = static_cast<char*>(bloc(8));
  void* inconnu = bloc(4);

  const uint64_t h1 = new_Handle(cps, HANDLE_CPS);
  const uint64_t h2 = new_Handle(orbile, HANDLE_ORBILE);
  const uint64_t h3 = new_Handle(bloc(64), HANDLE_SIGNATURE);
  const uint64_t h4 = new_Handle(nullptr, HANDLE_CERTIFICAT);  // a result may be absent
  const uint64_t h5 = new_Handle(table, HANDLE_REPONSES);
  const uint64_t h6 = new_Handle(inconnu, 9);

  for (const uint64_t h : {h1, h2, h3, h4, h5, h6}) EXPECT_EQ(LibererRessourceMGC(h), 0);
  // Everything went but the datum of the unknown kind, which is not touched.
  EXPECT_EQ(blocs_alloues(), base_ + 1 + 1);  // the datum of kind 9, the list
  liberer(inconnu);
  for (const char* t : {"[delete handle CPS 1]", "[delete handle Orbile 2]", "[handle inconnu 6]"})
    EXPECT_EQ(lignes_contenant(t), 1u) << t;
  EXPECT_EQ(lignes_contenant("[delete handle mémoire 3]"_w1252.c_str()), 1u);
  EXPECT_EQ(lignes_contenant("[delete handle mémoire 4]"_w1252.c_str()), 1u);
  EXPECT_EQ(lignes_contenant("[delete  mémoire 5]"_w1252.c_str()), 1u);
}

TEST_F(Poignees, LaFinLibereToutCeQuiResteEnUnParcours) {
  for (int i = 0; i < 3; ++i) new_Handle(bloc(10), HANDLE_SIGNATURE);
  liberer_toutes_ressources();
  EXPECT_EQ(blocs_alloues(), base_);
  EXPECT_EQ(lignes_contenant("Liberation total ressources : 3"), 1u);
}

TEST_F(Poignees, UnLecteurNeTientQuUnResultatDeChaqueGenre) {
  auto lecture_cps = [&](uint16_t lecteur) {
    auto* l = static_cast<LectureCPSMGC*>(bloc(sizeof(LectureCPSMGC)));
    l->usLecteur = lecteur;
    return new_Handle(l, HANDLE_CPS);
  };
  auto lecture_orbile = [&](uint16_t lecteur) {
    auto* c = static_cast<ContexteLectureOrbile*>(bloc(sizeof(ContexteLectureOrbile)));
    std::memcpy(c->droits, &lecteur, 2);
    return new_Handle(c, HANDLE_ORBILE);
  };
  EXPECT_EQ(testRessourceCPS(1), 1);  // no list yet
  new_Handle(nullptr, HANDLE_SIGNATURE);  // a handle without datum does not end the search
  const uint64_t cps1 = lecture_cps(1);
  lecture_orbile(2);
  EXPECT_EQ(testRessourceCPS(1), 0);
  EXPECT_EQ(testRessourceCPS(2), 1);
  EXPECT_EQ(testRessourceOrbile(2), 0);
  EXPECT_EQ(testRessourceOrbile(1), 1);  // reader 1 holds a CPS read, not a patient-card read
  EXPECT_EQ(LibererRessourceMGC(cps1), 0);
  EXPECT_EQ(testRessourceCPS(1), 1);
  EXPECT_EQ(lignes_contenant("[testRessourceOrbile]"), 2u);
}

TEST_F(Poignees, SansMemoireAucunNumeroNEstDonne) {
  static int reste = 0;
  static const essai::Allocateur compte{[](std::size_t t) { return reste-- > 0 ? std::malloc(t) : nullptr; }, nullptr};
  for (int permis : {0, 1, 2}) {  // the list, the record, the node
    liberer_toutes_ressources();
    reste = permis;
    essai::remplacer_allocateur(&compte);
    EXPECT_EQ(new_Handle(nullptr, HANDLE_SIGNATURE), 0u) << permis;
    essai::remplacer_allocateur(nullptr);
    EXPECT_EQ(lignes_contenant("[new_Handle] Pas d'allocation memoire, Erreur"), static_cast<std::size_t>(permis + 1));
  }
  liberer_toutes_ressources();
  EXPECT_EQ(blocs_alloues(), base_);
  EXPECT_EQ(new_Handle(nullptr, HANDLE_SIGNATURE), 1u);
}

TEST(ListeMGC, LeCurseurSuitLesRetraits) {
  essai::TracesCapturees traces;
  int a = 1, b = 2, c = 3;
  ListeMGC* l = list_new();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(list_compare_set(nullptr, compareHandle), -1);
  EXPECT_EQ(list_compare_set(l, nullptr), -2);
  EXPECT_EQ(list_foreach(l, [](void*) {}), 0);
  EXPECT_EQ(list_push(nullptr, &a), nullptr);
  for (int* d : {&a, &b, &c}) EXPECT_EQ(list_push(l, d), d);
  EXPECT_EQ(l->nombre, 3);
  EXPECT_EQ(list_first(l), &a);
  EXPECT_EQ(list_next(l), &b);
  EXPECT_EQ(list_del(l), &b);  // the cursor goes to the following node
  EXPECT_EQ(l->courant->donnee, &c);
  EXPECT_EQ(list_del(l), &c);  // the last node: to the preceding one
  EXPECT_EQ(l->courant->donnee, &a);
  EXPECT_EQ(list_next(l), nullptr);  // at the end, the cursor stays
  EXPECT_EQ(list_moveto_p(l, &c), nullptr);
  EXPECT_EQ(list_moveto_p(l, &a), &a);
  list_dump(l);
  EXPECT_EQ(list_del(l), &a);  // the only node: an empty list without cursor
  EXPECT_EQ(l->nombre, 0);
  EXPECT_EQ(l->premier, nullptr);
  EXPECT_EQ(l->dernier, nullptr);
  EXPECT_EQ(l->courant, nullptr);
  EXPECT_EQ(list_del(l), nullptr);
  EXPECT_EQ(list_first(l), nullptr);
  static int appels = 0;
  EXPECT_EQ(list_foreach(l, [](void*) { ++appels; }), 0);
  EXPECT_EQ(appels, 0);
  list_destroy(l);
}

}  // namespace
}  // namespace carte
