// The trace of the invoice digests computed for an outside signer: both exported operations run
// the digest step, whose own entry, result and exit lines stand between the operation's, in that
// order, for a digest made and for one refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "signature_externe.h"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::Octets;

// A ciphered FSE of flux 'T' in securing mode 'F': its first record, the type-5 record, a cipher
// record; field 3 its invoice HMAC.
Octets facture_chiffree() {
  Octets e5 = enregistrement("5 ");
  std::memset(e5.data() + 96, 0x11, 32);
  e5[122] = 0;
  e5[123] = 0;
  e5[124] = 0;
  e5[125] = '~';
  e5[126] = 9;
  const Octets enr = concat({enregistrement("2A", {{36, "T"}}), e5, enregistrement("C1")});
  Octets hmac(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), hmac.data(), &lg), 0);
  Octets crl(40, 'c');
  crl[18] = 'F';
  return groupe(150, {crl, enr, hmac, {}});
}

using Operation = uint16_t (*)(const char*, const uint8_t*, uint64_t, uint8_t**, uint64_t*);

struct Cas {
  const char* nom;
  Operation operation;
  const char* entree;  // the operation's own entry line
  const char* serie;
  uint16_t statut;
};

// The lines of the operation's run, from its entry line to its exit line.
std::vector<std::string> lignes_de(const kob::test::CaptureTraces& traces, const std::string& operation) {
  std::vector<std::string> r;
  bool dedans = false;
  for (const auto& l : traces.lignes()) {
    if (l.texte == operation + " >> IN") dedans = true;
    if (dedans) r.push_back(l.texte);
    if (l.texte == operation + " << OUT") break;
  }
  return r;
}

TEST(TracesCondensat, the_digest_step_writes_its_entry_result_and_exit_lines_inside_the_operations) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  kob::etat_initialisation().usEtatInitialisation = 0;
  const Octets entree = facture_chiffree();
  const Cas cas[] = {
      {"assure", &KOB_CalculerHashFactureAssure, "KOB_CalculerHashFactureAssure", "12", 0},
      {"professionnel", &KOB_CalculerHashFacturePS, "KOB_CalculerHashFacturePS", "", 0},
      {"numero refuse", &KOB_CalculerHashFactureAssure, "KOB_CalculerHashFactureAssure", "12a", 0xF802},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kob::test::CaptureTraces traces;
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(c.operation(c.serie, entree.data(), entree.size(), &sortie, &taille), c.statut);
    if (sortie != nullptr) KOB_LibererZoneMem(sortie);
    const std::vector<std::string> l = lignes_de(traces, c.entree);
    char resultat[32];
    std::snprintf(resultat, sizeof resultat, "usResultat = 0x%04x", c.statut);
    auto position = [&](const std::string& t) {
      for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == t) return static_cast<long>(i);
      return -1L;
    };
    const long entre = position("usCalculerHashFacture >> IN"), fin = position("usCalculerHashFacture << OUT");
    ASSERT_GE(entre, 1) << "the step's entry line, after the operation's";
    ASSERT_GT(fin, entre);
    EXPECT_EQ(l[static_cast<std::size_t>(fin - 1)], resultat) << "the step's result just before its exit";
    EXPECT_EQ(l.back(), std::string(c.entree) + " << OUT") << "the operation's exit line last";
  }
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
}

}  // namespace
