// The cipher-table lookups over the norm's tables (fixtures/norme/kob/chiffrement.txt), the key
// choice answered by the business script KOB_CHIFFactCle of fixtures/scripts/kobosx/chiffre.js
// through the real script host and engine.
#include "recherches_chiffrement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_recherches.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "korum.h"
#include "pont_script.h"
#include "zone_memoire.h"

namespace {

// The norm's tables and the framework's script environment with the module "chiffre" run in it.
class Chiffrement : public kob::test::TablesNorme {
 protected:
  // The tables are loaded before the scripts start. A fatal assertion inside demarrer leaves only
  // demarrer, so the wrapper is needed to stop SetUp as well.
  void SetUp() override {
    TablesNorme::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "chiffre"));
  }
  // Undone in the reverse order of SetUp.
  void TearDown() override {
    scripts_.arreter();
    TablesNorme::TearDown();
  }

  // Every output starts with a marker, 0xEE bytes or "-", so that a value left alone can be told
  // from one written as 0 or as an empty text.
  struct Cle {
    uint8_t cle2 = 0xEE, info1 = 0xEE, info2 = 0xEE, info4 = 0xEE;
    uint16_t nb_types = 0xEEEE, info3 = 0xEEEE;
    char texte1[TAILLE_TEXTE_CLE] = "-", texte2[TAILLE_TEXTE_CLE] = "-",
         texte3[TAILLE_TEXTE_CLE] = "-";
  };
  uint16_t cle(uint16_t rang, uint8_t mode, Cle& c) {
    return usGTGETCHIFFactCle(rang, mode, &c.cle2, &c.nb_types, &c.info1, &c.info2, c.texte1,
                              c.texte2, c.texte3, &c.info3, &c.info4, facture_,
                              sizeof facture_);
  }

  // Declared before scripts_, which is started with it, so it is destroyed after scripts_.
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
  uint8_t facture_[128] = {'2', 'A'};
};

// Record 1 serves every mode, so the mode serves as a switch for the script's behaviour: 2
// applies, 4 declines, 5 returns 42, 6 throws, 8 gives no status. cle2 is expected in each case
// with a valid rank, since it is written before the script runs.
TEST_F(Chiffrement, key_record_applies_as_the_script_decides) {
  struct Cas {
    const char* nom;
    uint16_t rang;
    uint8_t mode;
    uint16_t statut;
    uint8_t cle2;
    uint16_t nb_types;  // 0xEEEE: not given
  };
  for (const Cas& c : {
           Cas{"every mode, the script applies it", 1, 2, 0, 1, 2},
           Cas{"another mode than the record's: no script", 2, 2, 0, 2, 0xEEEE},
           Cas{"the record's mode", 2, 1, 0, 2, 1},
           Cas{"the script says it does not apply", 1, 4, 0, 1, 0xEEEE},
           Cas{"the script's own status", 1, 5, 42, 1, 0xEEEE},
           Cas{"a script that throws", 1, 6, 0xFFFF, 1, 0xEEEE},
           Cas{"a script that answers no status", 1, 8, 0xFFFF, 1, 0xEEEE},
           Cas{"rank beyond the table", 3, 1, 1, 0xEE, 0xEEEE},
           Cas{"rank 0", 0, 1, 1, 0xEE, 0xEEEE},
       }) {
    SCOPED_TRACE(c.nom);
    // A new record for each case, so that outputs of one case cannot pass for those of the next.
    Cle k;
    EXPECT_EQ(cle(c.rang, c.mode, k), c.statut);
    EXPECT_EQ(k.cle2, c.cle2);
    EXPECT_EQ(k.nb_types, c.nb_types);
  }
  Cle k;
  ASSERT_EQ(cle(2, 1, k), 0);
  EXPECT_STREQ(k.texte1, "amc-essai.pem");
  // 130 characters fit below the limit of 254, so the text must arrive whole.
  EXPECT_EQ(std::string(k.texte3).size(), 130u);
  EXPECT_EQ(k.info3, 8) << "key 2's warning bit";
}

TEST_F(Chiffrement, the_scripts_failure_is_traced) {
  // Must exist before the call to catch its trace.
  kob::test::CaptureTraces capture;
  Cle k;
  EXPECT_EQ(cle(1, 6, k), 0xFFFF);
  EXPECT_TRUE(capture.contient("Erreur durant l'execution du script usSCRIPT_CHIFFactCle"));
}

// Each level relies on the cursor left by the one above, so the order of the calls is part of the
// test.
TEST_F(Chiffrement, walks_key_types_and_fields) {
  Cle k;
  ASSERT_EQ(cle(2, 1, k), 0);
  uint16_t type = 0;
  uint8_t nb = 0;
  ASSERT_EQ(usGTGETCHIFFactTypeB2(1, &type, &nb), 0);
  // Compares the bytes in memory and not the number, so the check holds for either byte order.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&type), 2), "4A");
  ASSERT_EQ(nb, 2);
  // Key 2 has a single type. This failure must leave type 1 current, since the field checks below
  // depend on it.
  EXPECT_EQ(usGTGETCHIFFactTypeB2(2, &type, &nb), 1);
  uint8_t pos = 0, lg = 0;
  EXPECT_EQ(usGTGETCHIFFactChpB2(2, &pos, &lg), 0);
  EXPECT_EQ(pos, 16);
  EXPECT_EQ(lg, 8);
  EXPECT_EQ(usGTGETCHIFFactChpB2(3, &pos, &lg), 1);
  // With two fields, ranks 0 and 3 are the nearest invalid ones on either side.
  EXPECT_EQ(usGTGETCHIFFactChpB2(0, &pos, &lg), 1);
}

}  // namespace

// The flag and certificate-update lookups need no script.
namespace {

using kob::test::TablesNorme;

TEST_F(TablesNorme, flags_answer_the_last_match_or_leave_the_default) {
  uint8_t v = 0xAA;
  EXPECT_EQ(usGTGetFlagParite(2, &v), 0);
  EXPECT_EQ(v, 49);
  v = 0xAA;
  EXPECT_EQ(usGTGetFlagParite(9, &v), 0);
  // The status was 0 although code 9 is absent; the untouched 0xAA is the only sign of it.
  EXPECT_EQ(v, 0xAA);
  EXPECT_EQ(usGTGetFlagDefaut(2, &v), 0);
  // The same code gave 49 from the parity table, which shows that the two functions read different
  // tables.
  EXPECT_EQ(v, 48);
}

TEST_F(TablesNorme, certificate_updates_of_each_reader_kind) {
  uint16_t nb = 0;
  ASSERT_EQ(usGTGETCHIFCertMajTL(1, 1, &nb), 0);
  ASSERT_EQ(nb, 2);
  uint8_t zone = 0, choix = 0;
  uint16_t type = 0, v1 = 0, v2 = 0, v3 = 0;
  // Reads the updates of the certificate made current just above; without that search it would use
  // whatever the cursor held.
  ASSERT_EQ(usGTGETCHIFFicatMajTL(1, 1, 1, &zone, &type, &v1, &v2, &choix, &v3), 0);
  EXPECT_EQ(choix, 'C') << "both criteria match";
  // Same record with only the second criterion changed, which is enough to switch the choice from
  // 'C' to 'T'.
  ASSERT_EQ(usGTGETCHIFFicatMajTL(1, 1, 2, &zone, &type, &v1, &v2, &choix, &v3), 0);
  EXPECT_EQ(choix, 'T');
  EXPECT_EQ(v1, 101);
  // The certificate announced two updates, so rank 3 is refused.
  EXPECT_EQ(usGTGETCHIFFicatMajTL(3, 1, 1, &zone, &type, &v1, &v2, &choix, &v3), 1);

  // A value no record is expected to give, so that an unchanged output shows.
  nb = 77;
  EXPECT_EQ(usGTGETCHIFCertMajTL(1, 9, &nb), 0) << "no record with the code";
  EXPECT_EQ(nb, 77);
  EXPECT_EQ(usGTGETCHIFCertMajTL(0, 1, &nb), 1);
  EXPECT_EQ(usGTGETCHIFCertMajTL(3, 1, &nb), 1) << "rank beyond the table";
  ASSERT_EQ(usGTGETCHIFCertMajTL(1, '3', &nb), 0);
  EXPECT_EQ(nb, 0) << "the invoice load's selector: no update line";

  // The PCSC search has its own table and cursor, so the TL calls above do not influence it.
  ASSERT_EQ(usGTGETCHIFCertMajPCSC(1, 2, &nb), 0);
  EXPECT_EQ(nb, 1);
  ASSERT_EQ(usGTGETCHIFFicatMajPCSC(1, 2, 1, &zone, &type, &v1, &v2, &choix, &v3), 0);
  EXPECT_EQ(choix, 'D');
}

}  // namespace
