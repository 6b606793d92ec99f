/*
 * Checks block splitting, release, copying and output sizing against figures worked out by hand.
 * Two substitutions make this possible: an allocator that maps untouched pages, so zones of
 * several gigabytes can be requested and a chosen allocation can fail, and a set of lookup
 * functions answering from global rows in place of the reference tables. Each is installed by an
 * object whose destructor puts the default back. A table test first fills the globals, then calls
 * the sizing, which drives the lookups through their shared cursor.
 */
#include "zone_sortie.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "essai_kob.h"
#include "services_attendus.h"

namespace {

using kob::test::CaptureTraces;
using kob::test::Lie;
using kob::ZData;

constexpr uint64_t kMax = kob::MAXBLOC;

// Blocks of fresh anonymous pages, reserved but never touched, so that zones of several
// gigabytes cost nothing; the allocation numbered `echec` (from 1) fails. Counts what is live.
struct AllocateurPages {
  // Address and size of each mapping still held; munmap needs the size, which the release call
  // does not receive. An empty map after a release proves that nothing leaked.
  static inline std::map<void*, uint64_t> vivants;
  static inline int appels = 0;
  // 0 disables the failure, since the first call already brings the counter to 1.
  static inline int echec = 0;
  static void* allouer(uint64_t taille) {
    if (++appels == echec) return nullptr;
    // Anonymous pages read as zero, so the same function can also serve where a zeroed block is
    // expected. MAP_NORESERVE avoids reserving swap for the sizes requested.
    void* p = ::mmap(nullptr, taille, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    vivants[p] = taille;
    return p;
  }
  static void liberer(void* p) {
    auto it = vivants.find(p);
    // A pointer that was not handed out here, or was already released, fails the test and returns
    // before the munmap. The ASSERT form requires this function to return void.
    ASSERT_NE(it, vivants.end());
    ::munmap(p, it->second);
    // Erased after the munmap, which still reads the size through the iterator.
    vivants.erase(it);
  }
};

// Installs the page allocator for the lifetime of the object. Blocks obtained during that time
// must be released before it is destroyed, or they would go to another allocator.
class AvecPages {
 public:
  explicit AvecPages(int echec = 0) {
    // The counter restarts with each instance, so the failing rank is relative to this object. The
    // map of live blocks is not cleared and would reveal a leak left by an earlier case.
    AllocateurPages::appels = 0;
    AllocateurPages::echec = echec;
    kob::essai::remplacer_allocateur(&allocateur_);
  }
  ~AvecPages() { kob::essai::remplacer_allocateur(nullptr); }

 private:
  // The allocating function fills both the first and the third slot, so both kinds of request are
  // counted together and share the failing rank.
  kob::Allocateur allocateur_{&AllocateurPages::allouer, &AllocateurPages::liberer,
                              &AllocateurPages::allouer};
};

// Provides four entries whatever capacity is announced, so a write past a smaller capacity lands
// in an entry the test can inspect. The zone points into the object itself; a copy would still
// refer to the original's arrays.
struct Matrice {
  uint8_t* blocs[4] = {};
  uint64_t tailles[4] = {};
  ZData zone{};
  explicit Matrice(int16_t capacite) { zone = ZData{capacite, blocs, tailles}; }
};

TEST(ZoneSortie, splits_a_zone_into_blocks_of_at_most_2_pow_31_minus_1_bytes) {
  Lie lie;
  struct Cas {
    uint64_t taille;
    int16_t capacite;
    kob::Statut attendu;
    std::vector<uint64_t> blocs;
  };
  // The sizes sit on either side of a block boundary: kMax fills one block, kMax + 1 needs a
  // second one of 1 byte, and 4294967294 is exactly two full blocks. The fourth case has one entry
  // too few.
  for (const Cas& c : {Cas{kMax, 1, 0, {kMax}},
                       Cas{kMax + 1, 2, 0, {kMax, 1}},
                       Cas{4294967294u, 2, 0, {kMax, kMax}},
                       Cas{kMax + 1, 1, 0xF801, {}},
                       Cas{3 * kMax + 5, 4, 0, {kMax, kMax, kMax, 5}}}) {
    SCOPED_TRACE(c.taille);
    AvecPages pages;
    Matrice m(c.capacite);
    EXPECT_EQ(kob::usMEMAllouerZoneSortie(c.taille, &m.zone), c.attendu);
    // The refused case lists no blocks, so this line also checks that its count falls to 0.
    EXPECT_EQ(m.zone.sNbZData, static_cast<int16_t>(c.blocs.size()));
    for (std::size_t i = 0; i < c.blocs.size(); ++i) {
      EXPECT_NE(m.blocs[i], nullptr);
      EXPECT_EQ(m.tailles[i], c.blocs[i]);
    }
    // Valid after the refusal too: with a count of 0 the release visits nothing and returns 0.
    EXPECT_EQ(kob::usMEMLibererZone(&m.zone), 0);
    EXPECT_TRUE(AllocateurPages::vivants.empty());
  }
}

TEST(ZoneSortie, a_failure_in_the_middle_frees_every_block_obtained) {
  Lie lie;
  // The size below needs four blocks, so failing the third leaves two to be given back.
  AvecPages pages(/*echec=*/3);
  Matrice m(4);
  CaptureTraces capture;
  EXPECT_EQ(kob::usMEMAllouerZoneSortie(3 * kMax + 5, &m.zone), 0xF801);
  EXPECT_EQ(m.zone.sNbZData, 0);
  EXPECT_TRUE(AllocateurPages::vivants.empty());
  // Covers all four entries: the two that were filled and cleared again, and the two that were
  // never reached.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.blocs[i], nullptr);
    EXPECT_EQ(m.tailles[i], 0u);
  }
  // Only the blocks allocated before the failure are traced.
  int blocs_traces = 0;
  for (const auto& t : capture.textes(kob::NIVEAU_DEBUG))
    if (t.starts_with("Indice ")) ++blocs_traces;
  EXPECT_EQ(blocs_traces, 2);
}

TEST(ZoneSortie, too_small_a_capacity_allocates_nothing) {
  Lie lie;
  AvecPages pages;
  Matrice m(1);
  CaptureTraces capture;
  EXPECT_EQ(kob::usMEMAllouerZoneSortie(kMax + 1, &m.zone), 0xF801);
  EXPECT_EQ(m.zone.sNbZData, 0);
  // No call reached the allocator, which shows that the capacity is compared before the first
  // block is requested.
  EXPECT_EQ(AllocateurPages::appels, 0);
  EXPECT_EQ(capture.textes(kob::NIVEAU_ERREUR),
            std::vector<std::string>{"Nombre de zones en sortie (1) insuffisant, il en faut 2"});
}

TEST(ZoneSortie, the_size_given_by_the_caller_is_allocated_zeroed) {
  Lie lie;
  Matrice m(1);
  // Code 23 takes its hint as the size, so no table is needed to obtain a zone of 5000 bytes.
  EXPECT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(23, 5000, &m.zone), 0);
  ASSERT_EQ(m.zone.sNbZData, 1);
  EXPECT_EQ(m.tailles[0], 5000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.blocs[0]), 5000), std::string(5000, '\0'));
  EXPECT_EQ(kob::usMEMLibererZone(&m.zone), 0);
  EXPECT_EQ(m.blocs[0], nullptr);
  EXPECT_EQ(m.zone.sNbZData, 0);
  // A size of 0, and codes that no function has.
  Matrice n(1);
  // Code 32 accepts the hint of 0 as a size; it is the combined call that refuses it, with 0xFFFF
  // and not the 0xF802 of the allocation.
  EXPECT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(32, 0, &n.zone), 0xFFFF);
  uint64_t taille = 0;
  CaptureTraces capture;
  // 54 lies just past the batch codes 50 to 53; 0 and 255 are the ends of the code's type.
  for (uint8_t code : {7, 54, 0, 255}) EXPECT_EQ(kob::usMEMCalculerTailleDataOut(code, 1, &taille), 0xFFFF);
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(23, 1, nullptr), 0xFFFF);
  EXPECT_TRUE(capture.contient("erreur dans usMEMCalculerTailleDataOut => usResultat = 0xffff"));
  EXPECT_EQ(kob::usMEMLibererZone(nullptr), 0xF802);
}

TEST(ZoneSortie, a_copied_buffer_fills_its_blocks_and_needs_room_for_them) {
  Lie lie;
  const std::string texte = "groupes et champs";
  Matrice m(1);
  EXPECT_EQ(kob::usMEMAllouerZoneEtCopierBuffer(reinterpret_cast<const uint8_t*>(texte.data()),
                                                texte.size(), &m.zone),
            0);
  ASSERT_EQ(m.zone.sNbZData, 1);
  // The string is built from the recorded block size, so a wrong size fails the comparison as well
  // as wrong bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.blocs[0]), m.tailles[0]), texte);
  kob::usMEMLibererZone(&m.zone);

  // A buffer of two blocks for arrays of one entry: refused before anything is written.
  AvecPages pages;
  Matrice petit(1);
  // The announced length far exceeds the text, which is acceptable here because the refusal comes
  // before any byte of the buffer is read.
  EXPECT_EQ(kob::usMEMAllouerZoneEtCopierBuffer(reinterpret_cast<const uint8_t*>(texte.data()),
                                                kMax + 1, &petit.zone),
            0xF801);
  EXPECT_EQ(petit.zone.sNbZData, 0);
  EXPECT_EQ(petit.blocs[1], nullptr);
  EXPECT_EQ(AllocateurPages::appels, 0);
  ZData sans_tableau{1, nullptr, nullptr};
  EXPECT_EQ(kob::usMEMAllouerZoneEtCopierBuffer(reinterpret_cast<const uint8_t*>(texte.data()),
                                                texte.size(), &sans_tableau),
            0xF802);
  // A zone without arrays also loses its count, so a later release has nothing to visit.
  EXPECT_EQ(sans_tableau.sNbZData, 0);
}

// Rows of the output tables, in place of the reference tables.
struct Ligne {
  uint16_t groupe;
  // Portion lengths of one field; 0 stands for the part sized by the hint.
  std::vector<uint8_t> portions;
};
std::vector<Ligne> g_lignes;
// Cursor shared by the two functions below: fct_group_out moves it, and lg_chp_sortie reads the
// portions of the row it points at.
std::size_t g_courante = 0;

kob::Statut fct_group_out(uint8_t mode, uint8_t, uint16_t* groupe, uint8_t* type, uint16_t* lg,
                          uint8_t* nb) {
  // Mode 1 rewinds to the first row and any other mode moves one on. Past the end the outputs are
  // left as they were, and status 1 ends the walk.
  g_courante = mode == 1 ? 0 : g_courante + 1;
  if (g_courante >= g_lignes.size()) return 1;
  *groupe = g_lignes[g_courante].groupe;
  *type = 1;
  *lg = 0;
  *nb = static_cast<uint8_t>(g_lignes[g_courante].portions.size());
  return 0;
}
kob::Statut lg_chp_sortie(uint8_t rang, uint8_t* lg) {
  const auto& p = g_lignes[g_courante].portions;
  // Ranks start at 1, as the sizing counts them.
  if (rang == 0 || rang > p.size()) return 1;
  *lg = p[rang - 1];
  return 0;
}

// Reader tables: one super-group of `occ` repetitions with groups of plain field lengths, or of
// configuration fields (a length, or sub-field lengths with their repetitions).
struct ChampCfg {
  uint16_t lg;
  std::vector<uint16_t> sous_champs;
  // Repetitions of the whole set of sub-fields; the sizing ignores it when sous_champs is empty.
  uint8_t occ;
};
uint8_t g_occ = 0;
std::vector<std::vector<ChampCfg>> g_groupes;

kob::Statut lect_super_groupe(uint8_t mode, uint8_t, uint8_t* nb, uint8_t* occ, uint8_t*) {
  // There is a single super-group, so asking for the next one ends the walk.
  if (mode != 1) return 1;
  *nb = static_cast<uint8_t>(g_groupes.size());
  *occ = g_occ;
  return 0;
}
kob::Statut lect_groupe(uint8_t g, uint16_t* id, uint8_t*, uint8_t* nb) {
  *id = g;
  *nb = static_cast<uint8_t>(g_groupes[g - 1].size());
  return 0;
}
kob::Statut champ_cfg(uint8_t g, uint8_t f, uint16_t* lg, uint8_t*, uint8_t* nb_sous, uint8_t* occ,
                      uint16_t*) {
  // Group and field ranks start at 1 and are not checked: the sizing stays within the counts
  // returned by the lookups above.
  const ChampCfg& c = g_groupes[g - 1][f - 1];
  *lg = c.lg;
  *nb_sous = static_cast<uint8_t>(c.sous_champs.size());
  *occ = c.occ;
  return 0;
}
kob::Statut sous_champ_cfg(uint8_t g, uint8_t f, uint8_t sf, uint16_t* lg, uint8_t*) {
  *lg = g_groupes[g - 1][f - 1].sous_champs[sf - 1];
  return 0;
}
// Plain fields come from the same rows as configuration fields, using just their length.
kob::Statut lect_type_lg(uint8_t g, uint8_t f, uint16_t* lg, uint8_t*) {
  *lg = g_groupes[g - 1][f - 1].lg;
  return 0;
}

class Tables : public ::testing::Test {
 protected:
  // Stores the address of a member, which is already initialised when the constructor body runs.
  // The destructor resets it, so later tests do not reach a dead object.
  Tables() { kob::essai::remplacer_recherches_tailles(&recherches_); }
  ~Tables() override { kob::essai::remplacer_recherches_tailles(nullptr); }
  Lie lie_;
  kob::RecherchesTailles recherches_{&fct_group_out,  &lg_chp_sortie,  &lect_super_groupe,
                                     &lect_groupe,    &champ_cfg,      &sous_champ_cfg,
                                     &lect_type_lg};
};

TEST_F(Tables, sizes_batches_and_files_from_their_output_rows) {
  struct Cas {
    const char* nom;
    std::vector<Ligne> lignes;
    uint64_t indication;
    kob::Statut attendu;
    uint64_t taille;
  };
  // The 254-byte case stays in the two-byte form: 254 + 2 = 256 of content, then 3 length bytes
  // for the group. The two-group case closes group 7 at 9 bytes and joins both rows of group 8
  // into 8 bytes, 17 in all.
  for (const Cas& c : {
           // Fields of 10 + 1 and 1256 + 3 bytes: 1270 bytes of content, 3 length bytes.
           Cas{"one group of two fields", {{7, {10}}, {7, {0}}}, 1000, 0, 2 + 3 + 1270},
           // A field of exactly 255 bytes counts 3 length bytes, as the writer codes it; its
           // group of 258 counts 3.
           Cas{"a field of 255 bytes", {{7, {200, 55}}}, 0, 0, 2 + 3 + 258},
           Cas{"a field of 254 bytes", {{7, {200, 54}}}, 0, 0, 2 + 3 + 256},
           Cas{"two groups", {{7, {5}}, {8, {1}}, {8, {2}}}, 0, 0, (2 + 1 + 6) + (2 + 1 + 2 + 3)},
           Cas{"a field without portion", {{7, {}}}, 0, 0, 2 + 1 + 1},
           Cas{"an input volume too large", {{7, {0}}}, 0xFFFFFF9C, 1, 0},
           Cas{"no row", {}, 0, 1, 0},
       }) {
    SCOPED_TRACE(c.nom);
    g_lignes = c.lignes;
    uint64_t taille = 0;
    EXPECT_EQ(kob::usMEMCalculerTailleDataOut(2, c.indication, &taille), c.attendu);
    // The two failing cases expect the initial 0, so they also check that no partial total is
    // stored.
    EXPECT_EQ(taille, c.taille);
  }
}

TEST_F(Tables, traces_the_batch_sizing_step_by_step) {
  g_lignes = {{7, {10}}, {7, {0}}};
  uint64_t taille = 0;
  CaptureTraces capture;
  // Called directly and not through the dispatcher, whose own trace lines would otherwise appear
  // in the capture.
  ASSERT_EQ(kob::usMEMCalculeTailleSortieLotFichier(50, 1000, &taille), 0);
  const std::vector<std::string> attendu = {
      "usCalculeTailleSortieLot >> IN",
      "Calcul de la taille maxi des groupes fixes",
      "IdGroupeSortie = 7; TypeChamp = 1; LgChamp = 0; NbParam = 1",
      "Longueur de la portion = 10",
      "Longueur du champ = 10",
      "1 octet pour coder la longueur du champ",
      "Ajout de la longueur du champ",
      "TailleGroupe = 11",
      "IdGroupeSortie = 7; TypeChamp = 1; LgChamp = 0; NbParam = 1",
      "Longueur de la portion = 0",
      "Ajout du volume des FSE (1000) et de 2 types B2",
      "Longueur du champ = 1256",
      "1 octet pour coder la longueur du champ",
      "1 octet supplementaire pour coder la longueur du champ",
      "1 octet supplementaire pour coder la longueur du champ",
      "Ajout de la longueur du champ",
      "TailleGroupe = 1270",
      "2 octets pour coder l'identifiant du groupe",
      "1 octet pour coder la longueur du groupe",
      "1 octet supplementaire pour coder la longueur du groupe",
      "1 octet supplementaire pour coder la longueur du groupe",
      "Ajout de la longueur du groupe",
      "TailleSortie = 1275",
      "TailleSortie = 1275",
      "TailleMaxSortie = 1275",
      "usCalculeTailleSortieLot << OUT",
      "usResultat = 0x0000",
  };
  EXPECT_EQ(capture.textes(kob::NIVEAU_DEBUG), attendu);
}

TEST_F(Tables, sizes_reader_outputs_by_their_super_groups) {
  struct Cas {
    const char* nom;
    uint8_t code;
    uint8_t occ;
    std::vector<std::vector<ChampCfg>> groupes;
    uint64_t indication;
    kob::Statut attendu;
    uint64_t taille;
  };
  // In the second case the table's maximum wins: min(2, 99) = 2 times 11 + 3 bytes, 28. In the
  // last the maximum is 0, so the total is 0 and the status 0xF0FF.
  for (const Cas& c : {
           // Plain fields 10 + 1 and 200 + 2: group 213 + 4; the factor is min(10, 3).
           Cas{"plain fields", 20, 10, {{{10, {}, 0}, {200, {}, 0}}}, 3, 0, 3 * (213 + 4)},
           Cas{"plain fields, hint above the maximum", 42, 2, {{{10, {}, 0}}}, 99, 0, 2 * (11 + 3)},
           // A field with sub-fields 4 + 1 and 300 + 3, repeated 2 times: 616; plus 20 + 1.
           Cas{"configuration fields", 13, 1, {{{20, {}, 0}, {0, {4, 300}, 2}}}, 5, 0, 637 + 5},
           Cas{"nothing to size", 30, 0, {{{10, {}, 0}}}, 99, 0xF0FF, 0},
       }) {
    SCOPED_TRACE(c.nom);
    g_occ = c.occ;
    g_groupes = c.groupes;
    // Starts from a value other than 0 so that the last case proves the null total is really
    // stored.
    uint64_t taille = 77;
    EXPECT_EQ(kob::usMEMCalculerTailleDataOut(c.code, c.indication, &taille), c.attendu);
    EXPECT_EQ(taille, c.taille);
  }
}

// The acknowledgement sizing is 161 bytes per acknowledgement; the sizings that only read the
// reference tables answer from them (none loaded here: no rows for the function).
TEST(ZoneSortieNonDisponible, sizings_of_stretches_not_built_fail_visibly) {
  Lie lie;
  CaptureTraces capture;
  uint64_t taille = 0;
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(4, 3, &taille), 0);
  EXPECT_EQ(taille, 3u * 161);
  // 161 times 2^40 is far above one block; the result is held at MAXBLOC with a success status,
  // not refused.
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(4, uint64_t{1} << 40, &taille), 0);
  EXPECT_EQ(taille, 0x7FFFFFFFu) << "one zone at most";
  // Any other status is accepted, as these sizings depend on tables that hold no rows here.
  for (uint8_t code : {2, 3, 13, 20, 50}) {
    EXPECT_NE(kob::usMEMCalculerTailleDataOut(code, 1, &taille), kob::KOB_ERR_NON_DISPONIBLE)
        << int(code);
  }
  EXPECT_FALSE(capture.contient("usGTGetFctGroupOut non disponible"));
  EXPECT_FALSE(capture.contient("usMEMCalculeTailleSortieARL non disponible"));
}

// The invoice output: three groups over the CRL portions of table 292 (none here: both CRL
// fields are empty) and the invoices' field. 1 byte: group 1 = 2 + 1 + (0 + 1), group 2 =
// 2 + 1 + (1 + 0 + 1), group 3 = 2 + 1 + (1 + 1): 14. Past MAXBLOC: 1, the size untouched.
TEST(ZoneSortieFactures, three_groups_around_the_invoices_field) {
  Lie lie;
  uint64_t taille = 0;
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(3, 1, &taille), 0);
  EXPECT_EQ(taille, 14u);
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(3, 300, &taille), 0);
  // Groups 1 and 2 keep their 4 and 5 bytes. The 300-byte field takes 3 length bytes, and its
  // group of 303 takes 3 more plus 2 for the number.
  EXPECT_EQ(taille, 4u + 5u + (2 + 3 + 300 + 3));
  taille = 77;
  // The field alone fits in a block, but its group comes to 0x7FFFFFF0 + 5 + 2 + 5 = 0x7FFFFFFC,
  // and the 9 bytes of the other groups bring the total to 0x80000005.
  EXPECT_EQ(kob::usMEMCalculerTailleDataOut(3, 0x7FFFFFF0, &taille), 1);
  EXPECT_EQ(taille, 77u);
}

}  // namespace
