// The unload answers' readers on answers laid out by hand, and the harness's seeds through them.
#include "reponses_dechargement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support_test.h"

namespace {

using Octets = std::vector<uint8_t>;

Octets octets(const std::string& s) { return Octets(s.begin(), s.end()); }
// The 2 + 43 = 45 bytes in front put corps at offset 45, where both the patients count and the
// invoice total begin. The explicit length 2 is needed because a plain C string would stop at the
// leading zero.
Octets annonce(const std::string& corps) { return octets(std::string("\x00\x04", 2) + std::string(43, '\0') + corps); }

TEST(ReponsesDechargement, reads_the_invoice_announce_within_the_answer) {
  // The rows sit on the limits: 54 bytes give an empty approval block, 255 bytes of block are the
  // most accepted and 256 are refused. An X among the digits of the total is refused, and so is an
  // answer of 45 + 8 = 53 bytes, which lacks the block size.
  struct Cas {
    Octets reponse;
    uint16_t statut;
    uint16_t nombre;
    uint8_t lg_homologation;
  } const cas[] = {
      {annonce("000030" "02" "\x01" "HOMOLOGATION"), 0, 2, 12},
      {annonce("000030" "02" "\x01"), 0, 2, 0},
      {annonce("000030" "02" "\x01" + std::string(255, 'A')), 0, 2, 255},
      {annonce("000030" "02" "\x01" + std::string(256, 'A')), 0xF0FF, 0, 0},
      {annonce("00003X" "02" "\x01" "H"), 0xF0FF, 0, 0},
      {annonce("000030" "02"), 0xF0FF, 0, 0},
  };
  for (const Cas& c : cas) {
    kob::AnnonceFactures a;
    EXPECT_EQ(kob::usLECLireAnnonceFactures(c.reponse.data(), c.reponse.size(), &a), c.statut) << c.reponse.size();
    // A refusal is judged by its status alone; the fields are compared only for accepted answers.
    if (c.statut != 0) continue;
    EXPECT_EQ(a.total, 30u);
    EXPECT_EQ(a.nombre, c.nombre);
    // The block size is a raw byte, 0x01, unlike the total and the count, which are sent as
    // digits.
    EXPECT_EQ(a.bloc_max, 1);
    EXPECT_EQ(a.lg_homologation, c.lg_homologation);
  }
}

TEST(ReponsesDechargement, reads_an_invoice_block_and_its_marks) {
  // The answers hold zero bytes, hence the explicit lengths, and the literals are split because
  // the D of DATA or the F of FIN would be taken into the hex escape. With L = 2 the data starts
  // at 7, so 6 bytes are refused; with L = 0, 5 bytes are enough and the start equals the size. A
  // later block needs 4 bytes, so 3 are refused.
  struct Cas {
    std::string reponse;
    bool premier;
    uint16_t statut;
    uint8_t complement, dernier, fin;
    uint64_t debut;
  } const cas[] = {
      {std::string("\x00\x00\x02XY\x00\x01" "DATA", 9), true, 0, 2, 0, 1, 7},
      {std::string("\x00\x00\x00\x01\x01", 5), true, 0, 0, 1, 1, 5},
      {std::string("\x00\x00\x02XY\x00", 6), true, 0xF0FF, 0, 0, 0, 0},
      {std::string("\x00\x00", 2), true, 0xF0FF, 0, 0, 0, 0},
      {std::string("\x00\x00\x01\x00" "FIN", 7), false, 0, 0, 1, 0, 4},
      {std::string("\x00\x00\x01", 3), false, 0xF0FF, 0, 0, 0, 0},
  };
  for (const Cas& c : cas) {
    const Octets r = octets(c.reponse);
    kob::BlocFacture b;
    EXPECT_EQ(kob::usLECLireBlocFacture(r.data(), r.size(), c.premier, &b), c.statut) << r.size();
    if (c.statut != 0) continue;
    EXPECT_EQ(b.lg_complement, c.complement);
    EXPECT_EQ(b.dernier, c.dernier);
    EXPECT_EQ(b.fin_facture, c.fin);
    EXPECT_EQ(b.debut_donnees, c.debut);
  }
  uint16_t n = 0;
  // This answer is 45 + 2 = 47 bytes, the shortest that holds the count; one byte less must be
  // refused.
  const Octets p = annonce("07");
  EXPECT_EQ(kob::usLECLireNombrePatients(p.data(), p.size(), &n), 0);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(kob::usLECLireNombrePatients(p.data(), p.size() - 1, &n), 0xF0FF);
}

TEST(ReponsesDechargement, the_harness_seeds_read_within_their_bytes) {
  const auto graines = std::filesystem::path(GRAINES_TERMINAL).parent_path() / "reponses_dechargement_fuzz";
  int n = 0;
  for (const auto& f : std::filesystem::directory_iterator(graines)) {
    const Octets r = octets(thelvane::test::lire_fichier(f.path().string()));
    kob::AnnonceFactures a;
    // A null block means a length of 0, so there is no end to compare.
    if (kob::usLECLireAnnonceFactures(r.data(), r.size(), &a) == 0 && a.homologation != nullptr) {
      EXPECT_LE(a.homologation + a.lg_homologation, r.data() + r.size()) << f.path();
    }
    kob::BlocFacture b;
    // Equality is allowed, since an answer may stop right after its marks and carry no data.
    if (kob::usLECLireBlocFacture(r.data(), r.size(), true, &b) == 0) {
      EXPECT_LE(b.debut_donnees, r.size()) << f.path();
    }
    ++n;
  }
  // A seed folder that has lost its files fails here, where the loop alone would pass.
  EXPECT_GE(n, 5);
}

}  // namespace
