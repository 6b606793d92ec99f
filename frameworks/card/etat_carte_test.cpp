// The card access layer's reader slots: numbering, growth one reader at a time, an allocation
// failure injected in the middle, the card index tables, the reset and release of the state, and
// the CPS module's own reset and data cache tables.
#include "etat_carte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocation_carte.h"
#include "cps_commandes.h"
#include "essai_carte.h"

namespace {

using namespace carte;

// Adds a reader the way a transport does: the counter's value is the new number.
Statut ajouter_lecteur(uint8_t type) {
  // The number is read before growth and the counter moves only at the end, so a failed Allocinit
  // leaves both as they were and the next try takes the same number. From a counter of 1, the
  // first reader gets number 1 and slot 0, and the counter becomes 2.
  EtatTorval& e = etat_torval();
  const uint16_t n = e.G_usCompteurLecteurs;
  if (const Statut s = Allocinit(n); s != TOR_OK) return s;
  // lecteur(n) is usable only once Allocinit has made slot n - 1; the type is written first,
  // before the counter makes the number pass controle_num_lect.
  lecteur(n).G_sTypeLecteur = type;
  ++e.G_usCompteurLecteurs;
  return TOR_OK;
}

// Allocations fail from the chosen call on.
struct Echec {
  // Successes still allowed, shared by both functions below. The test comes before the decrement:
  // with 3, three calls succeed, the fourth fails and so do the later ones. It is static because
  // plain function addresses carry no object.
  static inline int avant_echec = 0;
  static void* allouer(std::size_t t) { return avant_echec-- > 0 ? std::malloc(t) : nullptr; }
  static void* reallouer(void* b, std::size_t t) { return avant_echec-- > 0 ? std::realloc(b, t) : nullptr; }
};

// Scope guard around the failing allocator. Tests open an inner block for it, so the normal
// allocator is back at the closing brace, even when an ASSERT leaves the test early. The
// destructor withdraws the member's address before the member itself goes.
class AllocationQuiEchoue {
 public:
  explicit AllocationQuiEchoue(int reussites) {
    Echec::avant_echec = reussites;
    essai::remplacer_allocateur(&allocateur_);
  }
  ~AllocationQuiEchoue() { essai::remplacer_allocateur(nullptr); }

 private:
  essai::Allocateur allocateur_{&Echec::allouer, &Echec::reallouer};
};

TEST(EtatCarte, numbers_readers_in_order_and_grows_their_slots_one_at_a_time) {
  essai::TracesCapturees traces;
  EXPECT_EQ(controle_num_lect(1), TOR_NON_INIT);
  EXPECT_EQ(controle_num_lect(0), TOR_ERR_PARAM);

  ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  // Bytes are copied and compared with an explicit length because the sequence holds a zero, where
  // a string function would stop.
  std::memcpy(lecteur(1).G_sAtrCarte, "\x3B\x65\x00", 3);
  lecteur(1).G_sMe1Me2 = 0x9000;
  ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_TRELM), TOR_OK);
  // Allocinit is called directly here, without the helper, to look at slot 2 before a type is
  // written. The counter is still 3, so reader 3 would not pass controle_num_lect and the slot is
  // reached through the array.
  ASSERT_EQ(Allocinit(3), TOR_OK);

  // A new slot before its transport fills it: nothing known of a card or of a transport.
  const EtatLecteur& neuf = etat_torval().lecteurs[2];
  EXPECT_EQ(neuf.G_sLastEtat, 255);
  EXPECT_EQ(neuf.G_sTypeLecteur, 255);
  // The signed counters show the unknown value, all bits set, as -1; the unsigned 16-bit fields
  // show the same pattern as 0xFFFF.
  EXPECT_EQ(neuf.G_sLastCompteurEtat, -1);
  EXPECT_EQ(neuf.G_sCompteurEtatPrecedentCARTE, -1);
  EXPECT_EQ(neuf.G_sMiseSousTensionParTORVAL, 0xFFFF);
  EXPECT_EQ(neuf.G_sLongueurReponseReset, 0xFFFF);
  EXPECT_EQ(neuf.G_sLgAtrCarte, 0xFFFF);
  EXPECT_EQ(neuf.G_sModeleCarte, 0);
  EXPECT_EQ(neuf.G_sFlagOn, 0);
  EXPECT_EQ(neuf.G_sAtrCarte[0], 0);
  EXPECT_EQ(neuf.G_DebTabMat, 0);
  // Finishes by hand what the helper does after Allocinit: the type first, then the counter.
  etat_torval().lecteurs[2].G_sTypeLecteur = TYPE_LECTEUR_PCSC;
  ++etat_torval().G_usCompteurLecteurs;

  EXPECT_EQ(etat_torval().G_usCompteurLecteurs, 4);
  EXPECT_EQ(controle_num_lect(3), TOR_OK);
  EXPECT_EQ(controle_num_lect(4), TOR_NON_INIT);
  // The readers already there keep what they held while the table grew.
  EXPECT_EQ(std::memcmp(lecteur(1).G_sAtrCarte, "\x3B\x65\x00", 3), 0);
  EXPECT_EQ(lecteur(1).G_sMe1Me2, 0x9000);
  EXPECT_EQ(lecteur(2).G_sTypeLecteur, TYPE_LECTEUR_TRELM);
  EXPECT_NE(lecteur(3).G_sTypeLecteur, 255);
}

TEST(EtatCarte, a_failed_allocation_keeps_every_reader_and_reports_memory) {
  essai::TracesCapturees traces;
  ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  lecteur(2).G_sMe1Me2 = 0x6A81;
  // Address and block count are taken before the failure, to prove afterwards that the table was
  // neither moved nor partly replaced.
  const EtatLecteur* avant = etat_torval().lecteurs;
  const std::size_t blocs = blocs_alloues();
  {
    // No success is allowed, so the first request of each of the three calls below is refused.
    AllocationQuiEchoue echec(0);
    EXPECT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_ERR_MEMOIRE);

    uint16_t* table = nullptr;
    EXPECT_EQ(AllocDynUShort(1, table), TOR_ERR_MEMOIRE);
    EXPECT_EQ(table, nullptr);

    InfosLecteur* liste = nullptr;
    EXPECT_EQ(AllocDynListeLecteur(2, &liste), TOR_ERR_MEMOIRE);
    EXPECT_EQ(liste, nullptr);
  }
  EXPECT_EQ(etat_torval().lecteurs, avant);
  EXPECT_EQ(etat_torval().G_usCompteurLecteurs, 3);
  EXPECT_EQ(lecteur(2).G_sMe1Me2, 0x6A81);
  EXPECT_EQ(lecteur(1).G_sTypeLecteur, TYPE_LECTEUR_PCSC);
  EXPECT_EQ(blocs_alloues(), blocs);
  // Three refused requests leave three lines in all; the two successful additions before them left
  // none. The accented letter is the single byte E9.
  ASSERT_EQ(traces.lignes().size(), 3u);
  EXPECT_EQ(traces.lignes()[0],
            (essai::LigneTrace{"ligne", "TORVAL", 300, "\t 0\tErreur d'allocation m\xE9moire.."}));

  // A table of several elements whose resize fails keeps its elements.
  uint16_t* table = nullptr;
  ASSERT_EQ(AllocDynUShort(1, table), TOR_OK);
  table[0] = 42;
  {
    AllocationQuiEchoue echec(0);
    EXPECT_EQ(AllocDynUShort(2, table), TOR_ERR_MEMOIRE);
  }
  EXPECT_EQ(table[0], 42);
  // The same table goes from one element to two: the 42 survives the refused resize and the
  // successful one, and the added element starts at zero.
  ASSERT_EQ(AllocDynUShort(2, table), TOR_OK);
  EXPECT_EQ(table[0], 42);
  EXPECT_EQ(table[1], 0);
  liberer(table);

  // Once memory is back the reader is added.
  EXPECT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  EXPECT_EQ(lecteur(2).G_sMe1Me2, 0x6A81);
}

TEST(EtatCarte, buffer_tables_give_each_new_element_fresh_zeroed_buffers) {
  essai::TracesCapturees traces;
  const std::size_t blocs = blocs_alloues();
  uint8_t** tampons = nullptr;
  ASSERT_EQ(AllocDynTableauUChar(1, tampons, 8), TOR_OK);
  ASSERT_EQ(AllocDynTableauUChar(2, tampons, 8), TOR_OK);
  EXPECT_EQ(tampons[1][7], 0);
  uint8_t*** deux = nullptr;
  ASSERT_EQ(AllocDynTableau2DimUChar(1, deux, 3, 4), TOR_OK);
  EXPECT_EQ(deux[0][2][3], 0);
  {
    // The pointer table grows, then the second of the three buffers fails: nothing is kept of
    // the new element and what was taken is given back.
    AllocationQuiEchoue echec(3);
    // The three successes go to the pointer table, the new element's array of pointers and its
    // first buffer.
    EXPECT_EQ(AllocDynTableau2DimUChar(2, deux, 3, 4), TOR_ERR_MEMOIRE);
  }
  EXPECT_EQ(deux[0][2][3], 0);
  // Inner buffers are freed before the arrays that hold their addresses. The final count also
  // covers the failed growth above, which must not have left a block behind.
  for (int i = 0; i < 3; ++i) liberer(deux[0][i]);
  liberer(deux[0]);
  liberer(deux);
  liberer(tampons[0]);
  liberer(tampons[1]);
  liberer(tampons);
  EXPECT_EQ(blocs_alloues(), blocs);
}

TEST(EtatCarte, card_index_tables_hold_the_readers_of_their_module) {
  essai::TracesCapturees traces;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  // Three readers make the counter 4, so the table needs 4 - 1 = 3 entries. The 7s make the
  // clearing visible.
  uint16_t table[3] = {7, 7, 7};
  InitTableIndice(table);
  EXPECT_EQ(table[0] | table[1] | table[2], 0);
  // The last argument is the entry's index from 0, so reader 2 goes to entry 1. Removal takes only
  // the reader number and looks for the entry that holds it.
  EXPECT_EQ(AddCarteTableIndice(table, 2, 1), TOR_OK);
  EXPECT_EQ(AddCarteTableIndice(table, 3, 2), TOR_OK);
  EXPECT_EQ(SuppCarteTableIndice(table, 1), TOR_NON_TROUVE);
  EXPECT_EQ(table[1], 2);
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(SuppCarteTableIndice(table, 2), TOR_OK);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(SuppCarteTableIndice(table, 2), TOR_NON_TROUVE);
}

TEST(EtatCarte, reset_forgets_the_cards_and_the_end_releases_every_slot) {
  essai::TracesCapturees traces;
  const std::size_t blocs = blocs_alloues();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  EtatTorval& e = etat_torval();
  // This reference points into the slot table, so it holds only while no reader is added and must
  // not be used after FinTORVAL frees the slots.
  EtatLecteur& l = lecteur(2);
  l.G_sAtrCarte[0] = 0x3B;
  l.G_sLgAtrCarte = 17;
  l.G_sModeleCarte = 2;
  l.G_sFlagOn = 1;
  l.G_sTabNumSerie[0] = '1';
  l.G_sTabMCHCarte = 0x40;
  l.G_DebTabMat = 0;
  l.G_TabMat[0] = {1, 52, 1, 0x100};
  e.G_sFlagGestionExclu = 2;
  std::strcpy(e.G_acApplication, "TOR12345");

  RazTabMat(2);
  EXPECT_EQ(l.G_DebTabMat, 0xFFFF);
  EXPECT_EQ(l.G_TabMat[0].type, 0xFF);
  EXPECT_EQ(l.G_TabMat[0].adresse, 0xFFFF);

  // RazVar keeps the slots and the counter but forgets even the transport type, so a type must be
  // written again before the reader counts as a PC/SC one.
  RazVar();
  EXPECT_EQ(l.G_sAtrCarte[0], 0);
  EXPECT_EQ(l.G_sLgAtrCarte, 0xFFFF);
  EXPECT_EQ(l.G_sModeleCarte, 255);
  EXPECT_EQ(l.G_sFlagOn, 255);
  EXPECT_EQ(l.G_sTypeLecteur, 255);
  EXPECT_EQ(l.G_sTabNumSerie[0], 0);
  EXPECT_EQ(l.G_sTabMCHCarte, 0xFFFF);
  EXPECT_EQ(e.G_sFlagGestionExclu, 1);
  EXPECT_STREQ(e.G_acApplication, "");

  e.G_sErreurGest_LectNonInit = 0x9002;
  EXPECT_EQ(FinTORVAL(), 0);
  // The layer-wide values stay readable through e after the end; only the slots are gone. The
  // counter back at 1 makes every reader number fail the check.
  EXPECT_EQ(e.lecteurs, nullptr);
  EXPECT_EQ(e.G_usCompteurLecteurs, 1);
  EXPECT_EQ(e.G_sErreurGest_LectNonInit, 0xFFFF);
  EXPECT_EQ(blocs_alloues(), blocs);
  EXPECT_EQ(controle_num_lect(1), TOR_NON_INIT);
  bool trace_fin = false;
  for (const auto& t : traces.lignes())
    trace_fin = trace_fin || t.texte == "\t 0\tFinGlobales : Desallocation des variables globales";
  EXPECT_TRUE(trace_fin);
}

TEST(EtatCarte, the_reader_list_grows_shrinks_and_is_freed_at_count_zero) {
  essai::TracesCapturees traces;
  const std::size_t blocs = blocs_alloues();
  InfosLecteur* liste = nullptr;
  EXPECT_EQ(AllocDynListeLecteur(0, &liste), TOR_OK);
  EXPECT_EQ(liste, nullptr);
  ASSERT_EQ(AllocDynListeLecteur(2, &liste), TOR_OK);
  // The name sits in the second record, so the growth from 2 to 5 must carry over more than the
  // first one.
  std::strcpy(liste[1].nom_ressource, "Lecteur 2");
  ASSERT_EQ(AllocDynListeLecteur(5, &liste), TOR_OK);
  EXPECT_STREQ(liste[1].nom_ressource, "Lecteur 2");
  EXPECT_EQ(AllocDynListeLecteur(0, &liste), TOR_OK);
  EXPECT_EQ(liste, nullptr);
  EXPECT_EQ(blocs_alloues(), blocs);
}

TEST(EtatCarte, error_reset_clears_the_kept_code_of_a_pcsc_reader_only) {
  essai::TracesCapturees traces;
  ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  // The unknown type stands for a slot without a transport, which resetErreur must leave alone
  // even though a code is kept there.
  ASSERT_EQ(ajouter_lecteur(INCONNU_8), TOR_OK);
  lecteur(1).G_usErrRMPcsc = 0x9002;
  lecteur(2).G_usErrRMPcsc = 0x9004;
  resetErreur(3);  // no such reader: nothing happens
  resetErreur(2);  // no transport: nothing to clear
  EXPECT_EQ(lecteur(2).G_usErrRMPcsc, 0x9004);
  resetErreur(1);
  EXPECT_EQ(lecteur(1).G_usErrRMPcsc, 0);
}

}  // namespace

namespace {

TEST(EtatCarte, the_cps_module_forgets_its_cards_and_grows_a_data_cache_table) {
  essai::TracesCapturees traces;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ajouter_lecteur(TYPE_LECTEUR_PCSC), TOR_OK);
  ASSERT_EQ(OnCCPS(2), TOR_OK);
  EXPECT_EQ(controle_appel_CCPS(2), TOR_OK);
  InitCPS();
  EXPECT_EQ(controle_appel_CCPS(2), TOR_NON_INIT);
  EXPECT_EQ(RazCCPS(2), TOR_NON_TROUVE);  // gone from the index table too

  std::vector<DonneesCacheCPS> table;
  // Zero is refused here as a bad parameter, whereas for the reader list it means freeing.
  EXPECT_EQ(AllocDynT_CPS_DataCache(0, table), TOR_ERR_PARAM);
  ASSERT_EQ(AllocDynT_CPS_DataCache(1, table), TOR_OK);
  table[0].sit_fact = 3;
  ASSERT_EQ(AllocDynT_CPS_DataCache(2, table), TOR_OK);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].sit_fact, 3);
  EXPECT_EQ(table[1].sit_fact, 0);
}

}  // namespace
