/*
 * Checks how sent batches without an acknowledgement are closed or put back, and how the reception
 * date is recorded. Each test lays out batches and invoices on disk, sets the last reception, runs
 * the call, then reads the keys back from the batch and invoice index files. Batch age is measured
 * against the recorded reception rather than the clock, so the results do not depend on the day of
 * the run.
 */
#include "lots_en_erreur.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "retours_test.h"

namespace thelvane::test {
namespace {

struct LotsSansARL : RacineRetours {
  void SetUp() override {
    RacineRetours::SetUp();
    // "N" closes overdue batches without asking, so no test waits on a question box.
    parametre("Recyclage", "N");
    WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  void reception(const char* date) {
    // The literal is split after \xE9 because the "ce" that follows would be read as more
    // hexadecimal digits.
    ecrire_fichier(lots() + "/Recept", std::string("[Derni\xE8re_r\xE9" "ception]\r\nDate=") + date);
  }
};

TEST_F(LotsSansARL, a_batch_is_closed_only_after_48_hours_and_only_for_its_practitioner) {
  // Both limits are inclusive. Batch 001 is exactly 2880 minutes old and batch 002 is 2879. Batch
  // 005 has waited from 2 to 17 January at 09:30, exactly 21600 minutes.
  construire(std::string(kTeteLots) +
             "facture 000000011\nfacture 000000012\nfacture 000000013\nfacture 000000014\n"
             "facture 000000015\n" +
             lot_envoye("001", "000000011", "  Envoi=202401150930\n") +
             lot_envoye("002", "000000012", "  Envoi=202401150931\n") +
             lot_envoye("003", "000000013", "  Envoi=202401150930\n  NumEmet=00000876543219\n") +
             lot_envoye("004", "000000014", "  Envoi=202401150930\n  Type=OSKA\n") +
             lot_envoye("005", "000000015",
                        "  Envoi=202401150930\n  Attente=202401020930\n"));
  reception("202401170930");  // 48:00 after batch 001, 47:59 after 002
  ASSERT_EQ(Lots_DeverrouillerSansARL(0), 0);
  struct Cas {
    const char* lot;
    const char* facture;
    const char* erreur;
  };
  // An empty value means the batch was left untouched, while "0" means it was closed as accepted.
  const Cas cas[] = {{"001", "000000011", "sans ARL"},
                     {"002", "000000012", ""},
                     {"003", "000000013", ""},  // another practitioner's
                     {"004", "000000014", "0"},
                     {"005", "000000015", "sans ARL"}};  // 15 days waiting
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.lot);
    EXPECT_EQ(cle(hil(k.lot), k.lot, "Erreur"), k.erreur);
    EXPECT_EQ(cle(hif(k.facture), k.facture, "ErreurFSE"), k.erreur);
  }
  EXPECT_NE(cle(hil("001"), "001", "Info").find(" - Lot sans ARL"), std::string::npos);
  EXPECT_NE(cle(hil("004"), "004", "Info").find("Lot en mode d\xE9grad\xE9"), std::string::npos);
  EXPECT_NE(cle(hil("005"), "005", "Info").find("Erreur persistante"), std::string::npos);
  EXPECT_NE(cle(hif("000000015"), "000000015", "Info").find("\xFF\x81\x60" "Erreur persistante"),
            std::string::npos);
}

TEST_F(LotsSansARL, a_batch_unlocked_waits_to_be_sent_again) {
  parametre("Recyclage", "O");
  construire(std::string(kTeteLots) + "facture 000000011\n" +
             lot_envoye("001", "000000011", "  Envoi=202401150930\n  Dans=01ER012\n"));
  // 110.5 hours after sending, well past the limit; with no `Attente` key, the batch may still be
  // put back.
  reception("202401200000");
  ASSERT_EQ(Lots_DeverrouillerSansARL(0), 0);
  EXPECT_TRUE(existe(lots() + "/File0001.lot"));
  EXPECT_EQ(cle(hil("001"), "001", "Envoi"), "");
  EXPECT_EQ(cle(hil("001"), "001", "Dans"), "");
  EXPECT_EQ(cle(hil("001"), "001", "R\xE9\xE9mission"), "O");
  EXPECT_EQ(cle(hif("000000011"), "000000011", "R\xE9\xE9missionFSE"), "O");
  EXPECT_EQ(cle(hil("001"), "001", "Erreur"), "");
}

TEST_F(LotsSansARL, no_recorded_reception_refuses_and_the_reception_date_is_recorded) {
  // Must run before any date is recorded, since the next call creates the file whose absence is
  // tested here.
  EXPECT_EQ(Lots_DeverrouillerSansARL(0), 1);
  parametre("Date_du_jour", "05/03/24");
  EXPECT_EQ(Reception_EnregistrerDate(), 0);
  EXPECT_EQ(cle(lots() + "/Recept", "Derni\xE8re_r\xE9" "ception", "Date"), "202403050000");

  // The attachment directory keeps the same date, which the attachment batches' follow-up reads.
  const std::string pj = std::string(Chemin_DossierApplication()) + "/PJ";
  std::filesystem::create_directories(pj);
  WritePrivateProfileString("R\xE9pertoires", "PJ", pj.c_str(), Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  // A different day from the first call, so a date left over from it cannot satisfy the checks
  // below.
  parametre("Date_du_jour", "06/03/24");
  EXPECT_EQ(Reception_EnregistrerDate(), 0);
  EXPECT_EQ(cle(pj + "/Recept", "Derni\xE8re_r\xE9" "ception", "Date"), "202403060000");
  EXPECT_EQ(cle(lots() + "/Recept", "Derni\xE8re_r\xE9" "ception", "Date"), "202403060000");
}

}  // namespace
}  // namespace thelvane::test
