// The load answers of the portable terminal, read within the bytes received; the fuzz harness's
// seeds run through the same readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chargement_tla.h"
#include "transfert_factures_pdt.h"

namespace {

using Octets = std::vector<uint8_t>;

// Each answer in its own exact allocation, so that a read past it is caught.
std::unique_ptr<uint8_t[]> copie(const Octets& o) {
  // An empty answer still gets one zeroed byte, so the reader is handed a real pointer with size 0
  // and its length check alone must refuse it.
  auto p = std::make_unique<uint8_t[]>(o.empty() ? 1 : o.size());
  std::copy(o.begin(), o.end(), p.get());
  return p;
}

TEST(ReponsesChargement, the_request_answer_gives_k_within_1_to_64_or_the_refusal) {
  struct Cas {
    Octets reponse;
    uint8_t nature;
    kob::Statut attendu;
    uint8_t kilo;
  };
  // An accepted answer is three bytes: 0x00, the nature asked for, then K. 0x40 (64) is the last K
  // taken, while 0x00, 0x41 (65) and 0x80 are refused with 0xF0FF. In the other refusals byte 1 is
  // added to 0xF000 when there is one: a nature of 0x01 where 0x02 was asked gives 0xF001, and a
  // fourth byte after a good answer gives 0xF002.
  const Cas cas[] = {
      {{0x00, 0x02, 0x04}, 0x02, 0, 4},         {{0x00, 0x01, 0x40}, 0x01, 0, 64},
      {{0x00, 0x02, 0x00}, 0x02, 0xF0FF, 0},    {{0x00, 0x02, 0x41}, 0x02, 0xF0FF, 0},
      {{0x00, 0x02, 0x80}, 0x02, 0xF0FF, 0},    {{0x00, 0x01, 0x04}, 0x02, 0xF001, 0},
      {{0x01, 0x22}, 0x02, 0xF022, 0},          {{0x01}, 0x01, 0xF0FF, 0},
      {{}, 0x01, 0xF0FF, 0},                    {Octets(52, 0x31), 0x02, 0xF031, 0},
      {{0x00, 0x02, 0x04, 0x00}, 0x02, 0xF002, 0},
  };
  for (const Cas& c : cas) {
    auto r = copie(c.reponse);
    uint8_t kilo = 0;
    EXPECT_EQ(kob::usLECLireReponseDemandeChargement(r.get(), c.reponse.size(), c.nature, &kilo), c.attendu)
        << c.reponse.size();
    // Refused rows expect 0, the starting value, so a K out of range such as 65 must not reach the
    // caller.
    EXPECT_EQ(kilo, c.kilo);
  }
}

TEST(ReponsesChargement, a_block_answer_goes_on_ends_the_dialogue_or_is_refused) {
  struct Cas {
    Octets reponse;
    kob::Statut avant_dernier, dernier, donnees;
  };
  // For the application readers byte 1 says go on (0) or finished (1), and a value that does not
  // fit the block's place gives 0xF100: finished before the last block, or go on after it. The TLA
  // reader takes the same bytes otherwise: 0x00 0x03 and a lone 0x02 are its successes, and one
  // byte more turns 0x00 0x03 into 0xF003.
  const Cas cas[] = {
      {{0x00, 0x00}, 0, 0xF100, 0xF000},
      {{0x00, 0x01}, 0xF100, 0, 0xF001},
      {{0x00, 0x03}, 0xF003, 0xF003, 0},
      {{0x02}, 0xF0FF, 0xF0FF, 0},
      {{0x05}, 0xF0FF, 0xF0FF, 0xF100},
      {{0x01, 0x07}, 0xF007, 0xF007, 0xF007},
      {{0x00, 0x03, 0x00}, 0xF003, 0xF003, 0xF003},
      {{}, 0xF0FF, 0xF0FF, 0xF0FF},
  };
  for (const Cas& c : cas) {
    auto r = copie(c.reponse);
    const uint64_t n = c.reponse.size();
    EXPECT_EQ(kob::usLECLireReponseBlocAppli(r.get(), n, false), c.avant_dernier) << n;
    EXPECT_EQ(kob::usLECLireReponseBlocAppli(r.get(), n, true), c.dernier) << n;
    EXPECT_EQ(kob::usLECLireReponseBlocTLA(r.get(), n), c.donnees) << n;
  }
}

TEST(ReponsesChargement, an_invoice_answer_goes_on_ends_or_refuses_with_its_unsigned_reason) {
  struct Cas {
    Octets reponse;
    bool dernier_complet;
    kob::Statut attendu;
    bool fin;
  };
  // A lone 0x02 ends the dialogue: it is a success after the last complete invoice and 0xF100
  // before it, with the end flag set in both. The reasons 0x80 and 0xFF guard against sign
  // extension: read as a signed char, 0x80 would give 0xF000 - 128 = 0xEF80 in place of 0xF080.
  const Cas cas[] = {
      {{0x00}, false, 0, false},          {{0x00, 0x00}, true, 0, false},
      {{0x02}, true, 0, true},            {{0x02}, false, 0xF100, true},
      {{0x01, 0x07}, false, 0xF007, false}, {{0x01, 0x80}, false, 0xF080, false},
      {{0x01, 0xFF}, true, 0xF0FF, false},  {{0x01}, false, 0xF0FF, false},
      {{}, false, 0xF0FF, false},
  };
  for (const Cas& c : cas) {
    auto r = copie(c.reponse);
    // Starting from the opposite of the expected value proves that the reader writes the flag in
    // each case, the refusals included.
    bool fin = !c.fin;
    EXPECT_EQ(kob::usLECLireReponseFacturePdT(r.get(), c.reponse.size(), c.dernier_complet, &fin), c.attendu)
        << c.reponse.size();
    EXPECT_EQ(fin, c.fin) << c.reponse.size();
  }
}

TEST(ReponsesChargement, the_harness_seeds_read_within_their_bytes) {
  const auto dossier = std::filesystem::path(GRAINES_TERMINAL).parent_path() / "chargement_tla_fuzz";
  int vues = 0;
  for (const auto& f : std::filesystem::directory_iterator(dossier)) {
    std::ifstream in(f.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Octets o((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = copie(o);
    uint8_t kilo = 0;
    // K is checked only on success. The calls below have no expected status, since a seed may be
    // any bytes: what counts is that they stay inside the copy.
    if (kob::usLECLireReponseDemandeChargement(r.get(), o.size(), 0x02, &kilo) == kob::KOB_OK) {
      EXPECT_GE(kilo, 1);
      EXPECT_LE(kilo, kob::KILO_MAX);
    }
    kob::usLECLireReponseBlocAppli(r.get(), o.size(), true);
    kob::usLECLireReponseBlocTLA(r.get(), o.size());
    bool fin = false;
    kob::usLECLireReponseFacturePdT(r.get(), o.size(), true, &fin);
    ++vues;
  }
  // Without this floor an emptied seed folder would pass with nothing read.
  EXPECT_GE(vues, 10);
}

}  // namespace
