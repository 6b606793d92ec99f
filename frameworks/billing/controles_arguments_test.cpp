/*
 * Exercises the checks on input and output arguments, comparing the status returned with the exact
 * trace lines written. Tests begin by building a Lie, because CaptureTraces puts its recorder in a
 * slot that a later binding would write again. Captured lines go to one list shared by the process
 * and emptied whenever a CaptureTraces is built, so captures follow one another and do not
 * overlap. Refusals are read at the error level, values and framing lines at the debug level. The
 * output checks and the resets are also judged by what they leave in the caller's variables.
 */
#include "controles_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "essai_kob.h"
#include "zdata.h"

namespace {

using kob::test::CaptureTraces;
using kob::test::Lie;

// 64 bits wide, so kMax + 1 is really 2147483648 and does not wrap to a negative or small size.
constexpr uint64_t kMax = kob::MAXBLOC;
constexpr int kErreur = kob::NIVEAU_ERREUR;

// One check with its arguments, the status it gives and the refusal lines it writes (level 5),
// then the value lines (level 2) other than the entry, exit and result lines.
struct Cas {
  const char* nom;
  // Deferred so that the call runs inside the loop, once the capture is in place.
  std::function<kob::Statut()> appel;
  kob::Statut attendu;
  std::vector<std::string> erreurs;
  std::vector<std::string> valeurs;
};

// Drops the framing by its text, not by its position: a null argument writes only the IN, OUT and
// usResultat lines at this level, so the result is then empty.
std::vector<std::string> valeurs(const CaptureTraces& c) {
  std::vector<std::string> v;
  for (const auto& t : c.textes(kob::NIVEAU_DEBUG))
    if (!t.ends_with(" >> IN") && !t.ends_with(" << OUT") && !t.starts_with("usResultat"))
      v.push_back(t);
  return v;
}

// One byte is enough even where kMax bytes are announced, as long as the checks look at the
// pointer and the size and never read the data.
const uint8_t kOctet = 0x42;
const uint8_t* kDonnee = &kOctet;

TEST(ControlesArguments, each_check_gives_its_status_and_its_trace_lines) {
  Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  // The multi-block check takes an array of non-const pointers, hence the cast; kOctet itself is
  // const, so nothing may write through it.
  uint8_t* bloc = const_cast<uint8_t*>(kDonnee);
  // These arrays have a single entry, so the case announcing 2 blocks relies on the count being
  // refused before a second entry is looked at.
  uint8_t* blocs[1] = {bloc};
  uint8_t* blocs_nuls[1] = {nullptr};
  uint64_t tailles[1] = {5};
  uint64_t tailles_trop[1] = {kMax + 1};
  uint64_t tailles_nulles[1] = {0};
  // The two prefixes differ in more than the number: the simple check says "de la donnee", the
  // zone check "des donnees", and lines are compared in full.
  const std::string taille_simple = "Taille de la donnee d'entree (szTailleDataIn) = ";
  const std::string taille_mono = "Taille des donnees d'entree (szTailleDataIn) = ";
  // The limit is spelled out in digits, so a change of MAXBLOC has to be carried here and into the
  // 2147483648 of the cases.
  const std::string max = ", MAXBLOC = 2147483647";
  // A null pointer gives an error line and no value line, a size above the limit gives both, and a
  // size of 0 gives only the value line. In the multi-block check, a bad count or a missing array
  // gives 0xF802 while a bad entry gives 0xF803. A count of 0 is expected to write its line twice.
  // The lambdas capturing by reference use the local arrays above, which outlive the table.
  const std::vector<Cas> cas = {
      {"simple accepted at MAXBLOC", [] { return kob::usIAControleParametreEntreeSimple(kDonnee, kMax); }, 0, {}, {}},
      {"simple null", [] { return kob::usIAControleParametreEntreeSimple(nullptr, 5); }, 0xF802,
       {"Pointeur sur la donnee d'entree (pDataIn) = NULL"}, {}},
      {"simple above MAXBLOC", [] { return kob::usIAControleParametreEntreeSimple(kDonnee, kMax + 1); }, 0xF802,
       {"szTailleDataIn > MAXBLOC"}, {taille_simple + "2147483648" + max}},
      {"simple of 0 bytes", [] { return kob::usIAControleParametreEntreeSimple(kDonnee, 0); }, 0xF802,
       {}, {taille_simple + "0" + max}},
      {"string accepted", [] { return kob::usIAControleParametreEntreeChaine("A"); }, 0, {}, {}},
      {"string null", [] { return kob::usIAControleParametreEntreeChaine(nullptr); }, 0xF802,
       {"Pointeur sur la donnee d'entree (pcDataIn) = NULL"}, {}},
      {"string empty", [] { return kob::usIAControleParametreEntreeChaine(""); }, 0xF802,
       {}, {"Taille de la donnee d'entree (strlen(pcDataIn)) = 0" + max}},
      {"zone accepted at MAXBLOC", [] { return kob::usIAControleParametresEntreeMono(kDonnee, kMax); }, 0, {}, {}},
      {"zone null", [] { return kob::usIAControleParametresEntreeMono(nullptr, 5); }, 0xF803,
       {"Pointeur sur les donnees d'entree (pZDataIn) = NULL"}, {}},
      {"zone above MAXBLOC", [] { return kob::usIAControleParametresEntreeMono(kDonnee, kMax + 1); }, 0xF803,
       {"szTailleDataIn > MAXBLOC"}, {taille_mono + "2147483648" + max}},
      {"zone of 0 bytes", [] { return kob::usIAControleParametresEntreeMono(kDonnee, 0); }, 0xF803,
       {}, {taille_mono + "0" + max}},
      {"multi accepted", [&] { return kob::usIAControleParametresEntreeMulti(1, blocs, tailles); }, 0, {}, {}},
      {"multi of 0 blocks", [&] { return kob::usIAControleParametresEntreeMulti(0, blocs, tailles); }, 0xF802,
       {"Nombre de zones d'entree (sNbZDataIn) = 0", "Nombre de zones d'entree (sNbZDataIn) = 0"}, {}},
      {"multi of 2 blocks", [&] { return kob::usIAControleParametresEntreeMulti(2, blocs, tailles); }, 0xF802,
       {"Nombre de zones d'entree (sNbZDataIn) = 2"}, {}},
      {"multi without blocks", [&] { return kob::usIAControleParametresEntreeMulti(1, nullptr, tailles); }, 0xF802,
       {"Tableau des zones d'entree (TZDataIn) = NULL"}, {}},
      {"multi without sizes", [&] { return kob::usIAControleParametresEntreeMulti(1, blocs, nullptr); }, 0xF802,
       {"Tableau de tailles des zones d'entree (TTailleZoneIn) = NULL"}, {}},
      {"multi null block", [&] { return kob::usIAControleParametresEntreeMulti(1, blocs_nuls, tailles); }, 0xF803,
       {"Pointeur sur la zone d'entree (TZDataIn[0]) == NULL"}, {}},
      {"multi block above MAXBLOC", [&] { return kob::usIAControleParametresEntreeMulti(1, blocs, tailles_trop); }, 0xF803,
       {"Taille d'une zone de donnees d'entree (TTailleZoneIn[0]) = 2147483648"}, {}},
      {"multi block of 0 bytes", [&] { return kob::usIAControleParametresEntreeMulti(1, blocs, tailles_nulles); }, 0xF803,
       {"Taille d'une zone de donnees d'entree (TTailleZoneIn[0]) = 0"}, {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new capture for each case starts from an empty list, so the lines compared come from this
    // call alone.
    CaptureTraces capture;
    EXPECT_EQ(c.appel(), c.attendu);
    EXPECT_EQ(capture.textes(kErreur), c.erreurs);
    EXPECT_EQ(valeurs(capture), c.valeurs);
    // Looks at the lines of all levels, framing included, which the two comparisons above do not
    // fully cover.
    for (const auto& l : capture.lignes()) {
      EXPECT_EQ(l.categorie, "KOB");
      EXPECT_EQ(l.module, 6);
    }
  }
}

TEST(ControlesArguments, entry_exit_and_result_lines_frame_every_check) {
  Lie lie;
  CaptureTraces capture;
  kob::usIAControleParametreEntreeSimple(nullptr, 1);
  // The comparison fixes the order too: the result line comes after the OUT line.
  EXPECT_EQ(capture.textes(kob::NIVEAU_DEBUG),
            (std::vector<std::string>{"usIAControleParametreEntreeSimple >> IN",
                                      "usIAControleParametreEntreeSimple << OUT",
                                      "usResultat = 0xF802"}));
  // Without this the second comparison would also find the three lines of the first call.
  capture.vider();
  // Two null pointers are accepted by the reset, and a status of 0 is traced as "OK" instead of in
  // hexadecimal.
  kob::usIARAZParametresSortieMono(nullptr, nullptr);
  EXPECT_EQ(capture.textes(kob::NIVEAU_DEBUG),
            (std::vector<std::string>{"usIARAZParametresSortieMono >> IN",
                                      "usIARAZParametresSortieMono << OUT", "usResultat = OK"}));
}

TEST(ControlesArguments, the_single_output_check_clears_what_is_given_and_reports_one_line) {
  Lie lie;
  struct CasSortie {
    bool zone, taille;
    kob::Statut attendu;
    std::vector<std::string> erreurs;
  };
  // With both pointers missing, only the zone's line is expected: the first refusal hides the
  // second.
  for (const CasSortie& c : {
           CasSortie{true, true, 0, {}},
           CasSortie{false, true, 0xF800, {"Pointeur sur la zone de sortie (pZDataOut) = NULL"}},
           CasSortie{true, false, 0xF800,
                     {"Pointeur sur la taille des donnees de sortie (pszTailleDataOut) = NULL"}},
           CasSortie{false, false, 0xF800, {"Pointeur sur la zone de sortie (pZDataOut) = NULL"}},
       }) {
    SCOPED_TRACE(testing::Message() << c.zone << c.taille);
    uint8_t octet = 0;
    // Points at a local byte, so the check may only set the pointer to null; freeing it, as the
    // resets do, would be an error here.
    uint8_t* zone = &octet;
    uint64_t taille = 77;
    CaptureTraces capture;
    EXPECT_EQ(kob::usIAControleParametresSortieMono(c.zone ? &zone : nullptr,
                                                    c.taille ? &taille : nullptr),
              c.attendu);
    EXPECT_EQ(capture.textes(kErreur), c.erreurs);
    // Tested whatever the status: the output that was given is cleared even when the other one is
    // missing and the call gives 0xF800.
    if (c.zone) {
      EXPECT_EQ(zone, nullptr);
    }
    if (c.taille) {
      EXPECT_EQ(taille, 0u);
    }
  }
}

TEST(ControlesArguments, the_multi_block_output_check_clears_the_announced_entries) {
  Lie lie;
  uint8_t octet = 0;
  // Refills all three entries before each case, since the case before may have cleared them.
  auto remplir = [&](uint8_t** z, uint64_t* t) {
    for (int i = 0; i < 3; ++i) {
      z[i] = &octet;
      t[i] = 9;
    }
  };
  uint8_t* zones[3];
  uint64_t tailles[3];
  struct CasMulti {
    const char* nom;
    // False passes a null count pointer; valeur is then unused by the check.
    bool nombre;
    int16_t valeur;
    bool avec_zones, avec_tailles;
    kob::Statut attendu;
    int effaces;  // entries cleared in each array given
    const char* erreur;
  };
  // A count of 0 is refused, yet a negative one is accepted and clears nothing. When one array is
  // missing, the other is still cleared over the whole count.
  for (const CasMulti& c : {
           CasMulti{"two of three", true, 2, true, true, 0, 2, nullptr},
           CasMulti{"no count", false, 0, true, true, 0xF800, 0,
                    "Pointeur sur le nombre de zones de sortie (psNbZDataOut) = NULL"},
           CasMulti{"count 0", true, 0, true, true, 0xF800, 0,
                    "Nombre de zones de sortie (*psNbZDataOut) = 0"},
           CasMulti{"negative count", true, -1, true, true, 0, 0, nullptr},
           CasMulti{"no block array", true, 3, false, true, 0xF800, 3,
                    "Tableau des zones de sortie (TZDataOut) = NULL"},
           CasMulti{"no size array", true, 3, true, false, 0xF800, 3,
                    "Tableau de tailles des zones de sortie (TTailleZoneOut) = NULL"},
       }) {
    SCOPED_TRACE(c.nom);
    remplir(zones, tailles);
    int16_t nombre = c.valeur;
    CaptureTraces capture;
    EXPECT_EQ(kob::usIAControleParametresSortieMulti(c.nombre ? &nombre : nullptr,
                                                     c.avec_zones ? zones : nullptr,
                                                     c.avec_tailles ? tailles : nullptr),
              c.attendu);
    EXPECT_EQ(capture.textes(kErreur),
              c.erreur ? std::vector<std::string>{c.erreur} : std::vector<std::string>{});
    for (int i = 0; i < 3; ++i) {
      // For "two of three", entries 0 and 1 must be cleared and entry 2 kept. Comparing two
      // booleans checks both directions, so an entry cleared by excess fails as well.
      const bool efface = i < c.effaces;
      EXPECT_EQ(zones[i] == nullptr, efface && c.avec_zones) << i;
      EXPECT_EQ(tailles[i] == 0, efface && c.avec_tailles) << i;
    }
  }
}

TEST(ControlesArguments, copies_a_string_only_into_a_buffer_that_holds_it) {
  Lie lie;
  struct CasChaine {
    const char* entree;
    uint64_t capacite;
    kob::Statut attendu;
    const char* sortie;  // null: the buffer untouched
  };
  // The capacity includes the terminator: "ABC" needs 4 and is refused at 3. A null input is
  // copied as an empty string, so it needs 1 and is refused at 0.
  for (const CasChaine& c : {
           CasChaine{"ABC", 4, 0, "ABC"},
           CasChaine{"ABC", 3, 0xF802, nullptr},
           CasChaine{"", 1, 0, ""},
           CasChaine{nullptr, 1, 0, ""},
           CasChaine{nullptr, 0, 0xF802, nullptr},
       }) {
    SCOPED_TRACE(c.entree ? c.entree : "(null)");
    // Seven letters and the terminator fill the buffer, so a refused call that wrote its first
    // byte would show.
    char tampon[8] = "zzzzzzz";
    EXPECT_EQ(kob::usIAChaineVideSiEntreeNulle(c.entree, tampon, c.capacite), c.attendu);
    EXPECT_STREQ(tampon, c.sortie ? c.sortie : "zzzzzzz");
  }
  CaptureTraces capture;
  EXPECT_EQ(kob::usIAChaineVideSiEntreeNulle("A", nullptr, 8), 0xF802);
  EXPECT_EQ(capture.textes(kErreur),
            std::vector<std::string>{"Pointeur sur la donnee de sortie (pcDataOut) = NULL"});
}

TEST(ControlesArguments, resets_free_the_outputs_through_the_common_allocator) {
  Lie lie;
  // The reset releases this memory, so it has to come from kob::allouer and not from new or a
  // local variable.
  uint8_t* zone = static_cast<uint8_t*>(kob::allouer(16));
  uint64_t taille = 16;
  EXPECT_EQ(kob::usIARAZParametresSortieMono(&zone, &taille), 0);
  EXPECT_EQ(zone, nullptr);
  EXPECT_EQ(taille, 0u);

  uint8_t* zones[3];
  uint64_t tailles[3];
  for (int i = 0; i < 3; ++i) {
    zones[i] = static_cast<uint8_t*>(kob::allouer(8));
    tailles[i] = 8;
  }
  int16_t nombre = 3;
  EXPECT_EQ(kob::usIARAZParametresSortieMulti(&nombre, zones, tailles), 0);
  // The count is reset as well, so the caller no longer announces any block.
  EXPECT_EQ(nombre, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(zones[i], nullptr);
    EXPECT_EQ(tailles[i], 0u);
  }
  // Without a count the arrays stay as they are.
  uint8_t octet = 0;
  // A local address serves as witness: a reset that went through the array without a count would
  // try to free it.
  zones[0] = &octet;
  EXPECT_EQ(kob::usIARAZParametresSortieMulti(nullptr, zones, tailles), 0);
  EXPECT_EQ(zones[0], &octet);
}

}  // namespace
