/*
 * Writes small binary table files with the common library's writer, reopens them, and runs the
 * table load and release functions on them. TableEcrite builds the file and leaves it positioned
 * on the first record; the test then calls a load with that file number, a size and a record
 * count, and checks the status, the global array and its count. The loaded tables are globals
 * shared by the tests, so the fixture releases them after each test and compares allocated memory
 * with the value taken before it. Allocation failures, traces and the guard status are switched on
 * through kob::essai and reset at the same point.
 */
#include "tables_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cadre_essai.h"
#include "fichier_binaire.h"
#include "statuts_kob.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;

template <class F>
F mc(const char* nom) {
  return reinterpret_cast<F>(kob::essai::symbole_commun(nom));
}
// The name serves twice: decltype takes the pointer type from the declared prototype, so arguments
// are checked at compile time, and the string form is what symbole_commun looks up at run time.
#define MC(nom) mc<decltype(&::nom)>(#nom)

// The common writer of kobcommonosx, for the records of one table.
struct Ecrivain {
  uint16_t n;
  void u8(uint8_t v) const { MC(MC_usEcrireUnsignedChar)(n, v); }
  void u16(uint16_t v) const { MC(MC_usEcrireUnsignedShort)(n, v); }
  void texte(const char* t) const { MC(MC_usEcrireChaineVariable)(n, t); }
  // Writes the bytes as given, which lets a test forge a length prefix or cut a text short; texte
  // leaves the coding of the length to the common writer.
  void brut(const std::string& octets) const {
    MC(MC_usEcrireChampFixe)(n, octets.data(), static_cast<uint32_t>(octets.size()));
  }
};

// A table file written with the common writer (CRC kind), one table of `nombre` announced
// records and optionally a second table after it, opened again and positioned on the first
// record, as the loader of tablebin.kob hands it to a record reader.
class TableEcrite {
 public:
  TableEcrite(uint16_t nombre, const std::function<void(const Ecrivain&)>& enregistrements,
              bool table_suivante = false) {
    EnteteFichierBinaire e{};
    std::strcpy(e.szNomFichier, "t.bin");
    // memcpy copies the characters without a terminator, whereas strcpy above adds one. Whatever
    // these copies leave untouched stays zero from the e{} initialisation.
    std::memcpy(e.szVersion, "0812", 4);
    std::memcpy(e.szTailleRuntime, "00000", 5);
    std::memcpy(e.szDate, "20260101", 8);
    std::memcpy(e.szVersionMinimale, "0812", 4);
    std::memcpy(e.szReserve2, "00000", 5);
    std::memcpy(e.szReserve3, "0000000000", 10);
    uint16_t n = 0;
    EXPECT_EQ(MC(MC_usCreerFichierBinaire)(d_.chemin().c_str(), "t.bin", TYPE_CONTROLE_CRC, &e, &n), 0);
    EnteteTable t{};
    std::strcpy(t.szNom, "1");
    // The announced count is independent of what the callback writes, so a test can announce three
    // records and write one and a half.
    t.ulNombre = nombre;
    MC(MC_usEcrireEnteteTable)(n, &t);
    enregistrements(Ecrivain{n});
    if (table_suivante) {
      std::strcpy(t.szNom, "2");
      t.ulNombre = 0;
      MC(MC_usEcrireEnteteTable)(n, &t);
    }
    // The file is closed before it is opened for reading; the same file name and control type are
    // given to both openings.
    EXPECT_EQ(MC(MC_usLibererFichierBinaire)(n, nullptr), 0);
    EXPECT_EQ(MC(MC_usInitialiserFichierBinaire)(d_.chemin().c_str(), "t.bin", TYPE_CONTROLE_CRC,
                                                  &fichier_, &e),
              0);
    // Reading the table header moves the file to the first record, where the load functions expect
    // it.
    EXPECT_EQ(MC(MC_usLireEnteteTable)(fichier_, &t), 0);
  }
  ~TableEcrite() { MC(MC_usLibererFichierBinaire)(fichier_, nullptr); }
  uint16_t fichier() const { return fichier_; }
  // The name of the next table header.
  std::string table_suivante() const {
    EnteteTable t{};
    return MC(MC_usLireEnteteTable)(fichier_, &t) == 0 ? t.szNom : "";
  }

 private:
  DossierTemporaire d_;
  uint16_t fichier_ = 0;
};

// Brackets each test with a memory measurement. TableEcrite objects are locals of the test body,
// so they are already destroyed when TearDown compares the totals.
class TablesReference : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kob::essai::lier_commun());
    memoire_avant_ = kob::essai::memoire_allouee();
  }
  void TearDown() override {
    // Tables must be released before the memory comparison, because a test may leave its table
    // loaded. The results are ignored, since releasing an absent table can answer 1.
    for (const auto& t : kob::tables::TABLES_KOB) t.suppr();
    kob::essai::activer_traces(false);
    kob::essai::definir_statut_garde(0);
    kob::essai::echouer_allocation(0);
    EXPECT_EQ(kob::essai::memoire_allouee(), memoire_avant_) << "the tables leaked";
  }

 private:
  uint64_t memoire_avant_ = 0;
};

// Writes one five-byte record for usGTInitComGrp. The last byte, champs, is the count from which
// the loader derives usIndPremierChamp; that index is not in the file.
void groupe(const Ecrivain& e, uint16_t id, uint8_t champs) {
  e.u16(id);
  e.u8(3);
  e.u8(1);
  e.u8(champs);
}

TEST_F(TablesReference, a_count_of_zero_loads_an_empty_table_without_reading) {
  // The second header, named "2", is a marker: reading it correctly after the load shows that no
  // byte was consumed as a record.
  TableEcrite f(0, [](const Ecrivain&) {}, true);
  EXPECT_EQ(usGTInitComGrp(f.fichier(), 0, 0), 0);
  EXPECT_EQ(g_usNbComGrp, 0);
  EXPECT_EQ(f.table_suivante(), "2") << "the file stays on the next table header";
  EXPECT_EQ(usGTSupprComGrp(), 0) << "an empty table is a loaded table";
}

// Counts 3, 0, 5 give first indexes 0, 0 + 3 = 3 and 3 + 0 = 3. A record with no fields shares its
// index with the next one, and the last count enters no index.
TEST_F(TablesReference, derived_indexes_are_running_sums_of_the_counts) {
  TableEcrite f(3, [](const Ecrivain& e) {
    groupe(e, 101, 3);
    groupe(e, 102, 0);
    groupe(e, 103, 5);
  });
  ASSERT_EQ(usGTInitComGrp(f.fichier(), 0, 3), 0);
  ASSERT_EQ(g_usNbComGrp, 3);
  EXPECT_EQ(g_stComGrp[0].usIndPremierChamp, 0);
  EXPECT_EQ(g_stComGrp[1].usIndPremierChamp, 3);
  EXPECT_EQ(g_stComGrp[2].usIndPremierChamp, 3);
  EXPECT_EQ(g_stComGrp[2].ucNbChamps, 5);
}

TEST_F(TablesReference, an_index_kept_on_eight_bits_wraps_past_255) {
  TableEcrite f(3, [](const Ecrivain& e) {
    for (uint8_t groupes : {200, 100, 1}) {
      e.u8(13);
      e.u8(groupes);
      e.u8(1);
      e.u8(0);
    }
  });
  ASSERT_EQ(usGTInitSuperGrpOutLect(f.fichier(), 0, 3), 0);
  EXPECT_EQ(g_stSuperGrpOutLect[0].ucIndPremierGroupe, 0);
  EXPECT_EQ(g_stSuperGrpOutLect[1].ucIndPremierGroupe, 200);
  // 200 + 100 = 300, which keeps 300 - 256 = 44 on eight bits. The loader reports no error for
  // this.
  EXPECT_EQ(g_stSuperGrpOutLect[2].ucIndPremierGroupe, 44);
}

TEST_F(TablesReference, a_file_ending_inside_the_third_record_keeps_the_first_two) {
  TableEcrite f(3, [](const Ecrivain& e) {
    groupe(e, 101, 3);
    groupe(e, 102, 2);
    // Two of the record's five bytes are present, so the read fails inside it. The array stays
    // allocated with the earlier records and their derived indexes usable.
    e.u16(103);
  });
  EXPECT_EQ(usGTInitComGrp(f.fichier(), 0, 3), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(g_usNbComGrp, 3) << "the count stays as announced";
  EXPECT_EQ(g_stComGrp[1].usIdGroupe, 102);
  EXPECT_EQ(g_stComGrp[1].usIndPremierChamp, 3);
}

TEST_F(TablesReference, a_failed_load_frees_exactly_the_texts_read) {
  // Three records announced, one and a half written: the release after the failure must free the
  // two texts read (the second cut short) and nothing of the record never read.
  TableEcrite f(3, [](const Ecrivain& e) {
    e.u16(1);
    e.texte("CPAM");
    e.u16(2);
    // The length byte announces five characters and two follow, so the text is cut short by the
    // end of the file.
    e.brut("\x05MS");
  });
  EXPECT_EQ(usGTInitRegDest(f.fichier(), 0, 3), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(g_usNbPosteTabTypeDest, 3);
  EXPECT_STREQ(g_stRegDest[0].pcTypeDestinataire, "CPAM");
  // A record that was not reached holds a null text pointer, which is how the release can tell it
  // has nothing to free there.
  EXPECT_EQ(g_stRegDest[2].pcTypeDestinataire, nullptr);
  EXPECT_EQ(usGTSupprRegDest(), 0);
}

TEST_F(TablesReference, reads_of_one_record_combine_their_statuses) {
  // Table 213: a text announcing 5 length bytes (0xF802), then the end of the file (0xF640).
  TableEcrite f(1, [](const Ecrivain& e) {
    e.u16(102);
    e.u8(1);
    e.u8(0);
    e.u8(1);
    e.brut("\x85");
  });
  // The statuses are combined bit by bit, 0xF802 | 0xF640 = 0xFE42, so a caller cannot compare the
  // result with a single error code.
  EXPECT_EQ(usGTInitMefDefChpB2Cond(f.fichier(), 0, 1), kob::KOB_ERR_ARGUMENT | kob::KOB_ERR_LECTURE);
}

TEST_F(TablesReference, coded_text_lengths) {
  const std::string cent_vingt_huit(128, 'x');
  TableEcrite f(2, [&](const Ecrivain& e) {
    e.u16(1);
    e.brut("\x80" + cent_vingt_huit);  // 0x80 reads as 128
    e.u16(2);
    e.texte("CPAM");
  });
  ASSERT_EQ(usGTInitRegDest(f.fichier(), 0, 2), 0);
  EXPECT_EQ(std::string(g_stRegDest[0].pcTypeDestinataire), cent_vingt_huit);
  EXPECT_STREQ(g_stRegDest[1].pcTypeDestinataire, "CPAM");

  TableEcrite g(1, [](const Ecrivain& e) {
    e.u16(3);
    e.brut("\x85\x00\x00\x00\x00\x01");
  });
  EXPECT_EQ(usGTInitRegDest(g.fichier(), 0, 1), kob::KOB_ERR_ARGUMENT);
}

TEST_F(TablesReference, empty_texts_are_none_only_where_the_table_says_so) {
  TableEcrite f(1, [](const Ecrivain& e) {
    e.u8(41);
    e.u8(1);
    e.u16(0);
    e.u8(0);
    e.u8(0);
    e.u8(0);
    e.u8(2);
    e.texte("");
  });
  ASSERT_EQ(usGTInitConstChampDechargement(f.fichier(), 0, 1), 0);
  // This table turns an empty text into a null pointer, so its readers must test for null; table
  // 520 below keeps an allocated empty string.
  EXPECT_EQ(g_stConstChampDechargement[0].pcValeur, nullptr);

  TableEcrite g(1, [](const Ecrivain& e) {
    e.u16(1);
    e.texte("");
  });
  ASSERT_EQ(usGTInitTable520(g.fichier(), 0, 1), 0);
  ASSERT_NE(g_stNomComposant[0].pcNomComposant, nullptr);
  EXPECT_STREQ(g_stNomComposant[0].pcNomComposant, "");
}

TEST_F(TablesReference, a_declared_data_size_fails_the_cipher_and_control_family_only) {
  auto flags = [](const Ecrivain& e) {
    e.u8(1);
    e.u8(48);
  };
  kob::essai::activer_traces(true);
  kob::essai::vider_traces();
  TableEcrite f(1, flags);
  // The second argument is the declared data size. A non-zero value makes this load fail, but
  // after the records have been read, so the array is filled despite the error status.
  EXPECT_EQ(usGTInitCHIFFlag(f.fichier(), 5, 1), kob::KOB_ERR_LECTURE);
  EXPECT_EQ(g_stCHIFFlag[0].ucFlag, 48) << "every record was read";
  const auto& t = kob::essai::traces();
  EXPECT_NE(std::find(t.begin(), t.end(), "TailleData = 5, Offset = 0"), t.end());

  TableEcrite g(1, [](const Ecrivain& e) {
    e.u8(1);
    e.u8(2);
  });
  EXPECT_EQ(usGTInitModeSecurisation(g.fichier(), 5, 1), 0) << "other file tables ignore it";
}

TEST_F(TablesReference, traces_a_load_and_its_release_step) {
  auto condition = [](const Ecrivain& e) {
    e.u16(102);
    e.u8(1);
    e.u8(0);
    e.u8(1);
    e.texte("3");
    e.u8(0);
    e.texte(" ");
  };
  TableEcrite f(1, condition);
  // This first load runs before traces are enabled. It leaves the table loaded, so the second load
  // has something to release and its trace shows that release nested inside it.
  ASSERT_EQ(usGTInitMefDefChpB2Cond(f.fichier(), 0, 1), 0);
  TableEcrite g(1, condition);
  kob::essai::activer_traces(true);
  kob::essai::vider_traces();
  ASSERT_EQ(usGTInitMefDefChpB2Cond(g.fichier(), 0, 1), 0);
  std::vector<std::string> t = kob::essai::traces();
  ASSERT_EQ(t.size(), 8u);
  // The array's address between the two names.
  EXPECT_EQ(t[4].rfind("g_stMefDefChpB2Cond = ", 0), 0u) << t[4];
  EXPECT_NE(t[4].find(", g_usNbMefDefChpB2Cond = 1"), std::string::npos) << t[4];
  // The address changes from run to run, so the line is checked by its start and end and then
  // replaced by a fixed word for the whole-list comparison.
  t[4] = "allocation";
  EXPECT_EQ(t, (std::vector<std::string>{
                   "usGTInitMefDefChpB2Cond >> IN", "usGTSupprMefDefChpB2Cond >> IN",
                   "usGTSupprMefDefChpB2Cond << OUT", "usResultat = 0x0000", "allocation",
                   "TailleData = 0, Offset = 0", "usGTInitMefDefChpB2Cond << OUT",
                   "usResultat = 0x0000"}));
}

TEST_F(TablesReference, a_failed_allocation_leaves_the_table_absent) {
  TableEcrite f(2, [](const Ecrivain& e) {
    groupe(e, 101, 1);
    groupe(e, 102, 1);
  });
  kob::essai::echouer_allocation(1);
  EXPECT_EQ(usGTInitComGrp(f.fichier(), 0, 2), kob::KOB_ERR_MEMOIRE);
  EXPECT_EQ(g_stComGrp, nullptr);
  // After a failed allocation the count is 0, whereas a failed read leaves the announced count.
  // The release then answers 1, unlike the 0 given for a loaded empty table.
  EXPECT_EQ(g_usNbComGrp, 0);
  EXPECT_EQ(usGTSupprComGrp(), 1);
}

TEST_F(TablesReference, release_results) {
  for (const auto& t : kob::tables::TABLES_KOB) t.suppr();
  EXPECT_EQ(usGTSupprComGrp(), 1);
  EXPECT_EQ(usGTSupprCHIFCertMajTL(), 0) << "answers 0 even when nothing was loaded";
  EXPECT_EQ(usGTSupprCERTIFInMsg(), 1);
  EXPECT_EQ(usGTSupprLectCodeCouverture(), 1);

  // Table 400 whose record array could not be allocated but whose index array was.
  TableEcrite f(1, [](const Ecrivain& e) {
    e.u16(10);
    e.u8(2);
  });
  // Makes the first allocation fail and lets the next succeed, which separates the record array
  // from the index array of table 400.
  kob::essai::echouer_allocation(1);
  EXPECT_EQ(usGTInitCompoEntite(f.fichier(), 0, 1), kob::KOB_ERR_MEMOIRE);
  EXPECT_EQ(g_stCompoEntite, nullptr);
  EXPECT_NE(g_usDYNChampEntite, nullptr);
  EXPECT_EQ(usGTSupprCompoEntite(), 0) << "it freed the index array";
  EXPECT_EQ(g_usDYNChampEntite, nullptr);
}

TEST_F(TablesReference, the_guard_status_comes_first_and_changes_nothing) {
  TableEcrite f(1, [](const Ecrivain& e) { groupe(e, 101, 1); });
  kob::essai::activer_traces(true);
  kob::essai::vider_traces();
  kob::essai::definir_statut_garde(kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(usGTInitComGrp(f.fichier(), 0, 1), kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(usGTSupprComGrp(), kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(g_stComGrp, nullptr);
  // Both calls return the guard status before tracing their entry, so the trace list stays empty
  // as well as the table.
  EXPECT_TRUE(kob::essai::traces().empty());
}

}  // namespace
