// Follow-up of a sent attachment batch: the check after a reception (two days, fifteen days of
// waiting, paper attachments, one sending again per batch), the service's rejections and
// acknowledgement of receipt, the sending recorded.
#include "suivi_lots_pj.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commandes_lots.h"
#include "courriers_retour.h"
#include "lot_envoye_essai_test.h"
#include "lots_en_erreur.h"

namespace thelvane::test {
namespace {

namespace scor = thelvane::scor;

struct B2Refait {
  std::string adresse, archive;
};
// Static and outside the fixture because the maker is a plain function pointer: the lambda given
// for it cannot capture `this`.
std::vector<B2Refait>& b2_refaits() {
  static std::vector<B2Refait> b;
  return b;
}

// Adds to the sent batch of LotPJEnvoye a maker that records its calls instead of writing a B2
// file, and the writer of Output.par through which the warnings can be read back. Both are global
// settings, so the previous ones are kept and put back.
struct SuiviLotsPJ : LotPJEnvoye {
  void SetUp() override {
    LotPJEnvoye::SetUp();
    // The list outlives a test; without this, the sizes checked would include earlier tests'
    // calls.
    b2_refaits().clear();
    createur_avant_ = LotPJ_DefinirCreateurB2([](int64_t, const char* adresse, const char* archive) {
      b2_refaits().push_back({adresse, archive});
      return int32_t{0};
    });
    // The family taken in place, its Output.par writer added.
    lots_avant_ = CommandesLots_DefinirServices({});
    // A copy of the services in place with one field changed, so the rest of the family keeps
    // working during the test.
    ServicesCommandesLots ecrivain = lots_avant_;
    ecrivain.Resultat_EcrireOutput = [] { Resultat_EcrireOutput(); };
    CommandesLots_DefinirServices(ecrivain);
  }
  // Undone in the reverse order of SetUp, the base last.
  void TearDown() override {
    CommandesLots_DefinirServices(lots_avant_);
    LotPJ_DefinirCreateurB2(createur_avant_);
    LotPJEnvoye::TearDown();
  }
  // Plays a reception at `date` by rewriting the key the check reads. The profiles are reset
  // afterwards because some tests call this twice and the second date must be the one read.
  void reception(const char* date) {
    ecrire_fichier(scor::chemin_pj("Recept"), std::string("[Derni\xE8re_r\xE9""ception]\r\nDate=") +
                                                  date + "\r\n");
    Ini_ReinitialiserPourTests();
  }
  // "" when no warning has been written yet, so a search in it simply finds nothing.
  std::string output() {
    char interface[1024];
    Chemin_FichierInterface("Output.par", interface, sizeof interface);
    return existe(interface) ? lire_fichier(interface) : std::string();
  }
  CreateurB2PJ createur_avant_ = nullptr;
  ServicesCommandesLots lots_avant_{};
};

TEST_F(SuiviLotsPJ, minutes_count_from_1997_and_an_unreadable_part_counts_as_zero) {
  // Two whole days of 1440 minutes and one minute: 2881.
  EXPECT_EQ(scor::minutes_pj("199701030001") - scor::minutes_pj("199701010000"), 2u * 1440u + 1u);
  EXPECT_EQ(scor::minutes_pj("20251218xx01"), scor::minutes_pj("202512180000"));
  // Four characters are too few for the date, so both parts count as 0, as for an empty text.
  EXPECT_EQ(scor::minutes_pj("1997"), scor::minutes_pj(""));
}

TEST_F(SuiviLotsPJ, without_a_last_reception_the_check_answers_1) {
  EXPECT_EQ(PJ_SurveillerEnvois(0), 1);
}

// Follows a batch through the whole path: too early, sent again, then given up to the paper
// circuit.
TEST_F(SuiviLotsPJ, two_days_after_sending_an_unacknowledged_batch_is_sent_again_once) {
  // One minute short of the limit: neither a B2 file nor a change of `Envoi`.
  reception("202512172359");  // 2879 minutes
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  EXPECT_TRUE(b2_refaits().empty());
  EXPECT_EQ(cle_pj("000000011", "Envoi"), kEnvoiPJ);
  reception("202512180000");  // 2880 minutes
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  // The first attachment examined clears `Envoi` on all three, so the other two are passed over in
  // the same check.
  ASSERT_EQ(b2_refaits().size(), 1u) << "three attachments of one batch: one sending";
  EXPECT_EQ(b2_refaits()[0].adresse, "01.123@01.scor.invalid");
  EXPECT_EQ(b2_refaits()[0].archive, std::string(kLotPJ) + ".zip");
  for (const std::string& n : pieces_envoyees()) {
    EXPECT_EQ(cle_pj(n, "Envoi"), "") << n;
    EXPECT_EQ(cle_pj(n, "R\xE9\xE9mission"), "O") << n;
  }
  // Sent again and still unacknowledged two days later: the paper circuit, one warning each.
  for (const std::string& n : pieces_envoyees())
    scor::ecrire_historique_pj(n, {{scor::kCleEnvoi, "202512180000"}});
  // The loop above wrote a new `Envoi` by hand, as the recording maker sends nothing that would
  // set it. The next reception is exactly 2880 minutes after it.
  parametre("Export_PJ", "O");
  reception("202512200000");
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  // Still the one call from the first part: `Réémission` "O" leads to the paper circuit instead of
  // a second sending.
  EXPECT_EQ(b2_refaits().size(), 1u);
  for (const std::string& n : pieces_envoyees()) {
    EXPECT_EQ(cle_pj(n, "Mention"), "Circuit papier") << n;
    EXPECT_EQ(cle_pj(n, "Erreur"), "sans ARL") << n;
    EXPECT_NE(export_pj().find("," + n + ",X,sans ARL\r\n"), std::string::npos) << n;
  }
  // Counts the warning's title in Output.par; circuit_papier runs once for each of the three
  // attachments.
  std::size_t avertissements = 0;
  for (std::size_t p = output().find("* Avertissement :"); p != std::string::npos;
       p = output().find("* Avertissement :", p + 1))
    ++avertissements;
  EXPECT_EQ(avertissements, 3u);
}

// `Envoi` is left as the fixture set it, more than two days old at both receptions, so `Attente`
// is what holds the batch back here.
TEST_F(SuiviLotsPJ, a_batch_on_hold_waits_fifteen_days_and_a_paper_attachment_is_accepted) {
  for (const std::string& n : pieces_envoyees())
    scor::ecrire_historique_pj(n, {{scor::kCleAttente, "202512180000"}});
  // 000000021 is a paper attachment: its external link names itself.
  scor::ecrire_historique_pj("000000021", {{scor::kClePJExterne, "000000021"}});
  reception("202601012359");  // 21599 minutes after Attente
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  EXPECT_EQ(cle_pj("000000011", "Mention"), "");
  // Accepted although it carries `Attente` as well: the paper case is tested before the hold, and
  // does not wait for the fifteen days.
  EXPECT_EQ(cle_pj("000000021", "Erreur"), "A");
  reception("202601020000");  // 21600 minutes
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  EXPECT_EQ(cle_pj("000000011", "Mention"), "Circuit papier");
  EXPECT_EQ(cle_pj("000000012", "Erreur"), "sans ARL");
  // A batch on hold goes straight to the paper circuit, without being sent again first.
  EXPECT_TRUE(b2_refaits().empty());
}

// The reception is two weeks after the sending, so the identifier is the one thing that keeps the
// attachments from being sent again.
TEST_F(SuiviLotsPJ, another_practitioners_attachments_are_not_checked) {
  WritePrivateProfileString("PS", "Identifiant", "87654321", Chemin_ProfilPrincipal());
  // Makes the check see the identifier just written.
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  reception("202512300000");
  ASSERT_EQ(PJ_SurveillerEnvois(0), 0);
  EXPECT_TRUE(b2_refaits().empty());
  EXPECT_EQ(cle_pj("000000011", "Envoi"), kEnvoiPJ);
}

TEST_F(SuiviLotsPJ, a_service_rejection_sends_the_same_archive_again_or_dissolves_the_batch) {
  ASSERT_EQ(LotPJ_TraiterRejetService(0, kLotPJ, "1001"), 0);
  ASSERT_EQ(b2_refaits().size(), 1u);
  EXPECT_EQ(b2_refaits()[0].adresse, "01.123@01.scor.invalid");
  EXPECT_EQ(b2_refaits()[0].archive, std::string(kLotPJ) + ".zip");
  // Sending again keeps the batch whole: the attachments still name it and their scans stay among
  // the batched ones, unlike a dissolved batch.
  EXPECT_EQ(cle_pj("000000012", "Dans"), kLotPJ);
  EXPECT_TRUE(existe(scor::chemin_scan_en_lot("000000012")));

  // Already sent again: the code is recorded as the error, exported.
  parametre("Export_PJ", "O");
  // "2002" does not begin with '1' and would dissolve a batch at its first rejection; recording it
  // as the error shows that the mark of a sending again is looked at first.
  ASSERT_EQ(LotPJ_TraiterRejetService(0, kLotPJ, "2002"), 0);
  EXPECT_EQ(b2_refaits().size(), 1u);
  for (const std::string& n : pieces_envoyees()) EXPECT_EQ(cle_pj(n, "Erreur"), "2002") << n;
  EXPECT_NE(export_pj().find(",000000021,X,2002\r\n"), std::string::npos);
}

TEST_F(SuiviLotsPJ, the_batch_formation_copies_the_same_archive_into_a_new_B2_file) {
  // A null maker puts LotPJ_CreerFichierB2 back in place of the recorder, so a real file is
  // written; TearDown restores the earlier maker.
  LotPJ_DefinirCreateurB2(nullptr);
  const std::string archive = scor::chemin_archive_lot(kLotPJ);
  // The explicit length keeps the zero byte inside the content and the literal's own terminator,
  // 22 bytes in all. A copy that treated the archive as text would stop short and fail the
  // comparison.
  ecrire_fichier(archive, std::string("PK\x03\x04 archive du lot\0\xFF", 22));
  ASSERT_EQ(LotPJ_TraiterRejetService(0, kLotPJ, "1001"), 0);
  std::vector<std::string> b2s;
  // Looks the file up by extension, since the test does not know the name the formation gives it;
  // exactly one must exist.
  for (const auto& e : std::filesystem::directory_iterator(b2()))
    if (e.path().extension() == ".b2") b2s.push_back(e.path().string());
  ASSERT_EQ(b2s.size(), 1u);
  std::string sortie;
  EXPECT_EQ(executer_commande("cmp " + entre_apostrophes(archive) + " " +
                                  entre_apostrophes(b2s[0]), &sortie),
            0)
      << sortie;
}

// Two ways to the same end: "4001" with a usable receiver, and "1001" with a header from which
// adresse_lot gets "".
TEST_F(SuiviLotsPJ, a_rejection_without_a_receiver_to_send_to_dissolves_the_batch) {
  struct Cas {
    const char* code;
    const char* racine_id;
  };
  // Another code; a code "1…" with an identification too short to name the receiver.
  for (const Cas& k : {Cas{"4001", "1.2.250.011230001"}, Cas{"1001", "1.2"}}) {
    SCOPED_TRACE(k.code);
    // Header, keys and scans are rebuilt for each case, because the previous one removed `Dans`,
    // moved the scans and left `Réémission` at "O", which would send the second case down the
    // already-sent-again path.
    ecrire_fichier(entete_, entete(k.racine_id));
    for (const std::string& n : pieces_envoyees()) {
      scor::ecrire_historique_pj(n, {{scor::kCleReemission, std::nullopt},
                                     {scor::kCleDans, kLotPJ}});
      ecrire_fichier(scor::chemin_scan_en_lot(n), "%PDF-1.4");
    }
    ASSERT_EQ(LotPJ_TraiterRejetService(0, kLotPJ, k.code), 0);
    EXPECT_TRUE(b2_refaits().empty());
    for (const std::string& n : pieces_envoyees()) {
      EXPECT_EQ(cle_pj(n, "Dans"), "") << n;
      // The mark survives the dissolution, though no B2 file was made.
      EXPECT_EQ(cle_pj(n, "R\xE9\xE9mission"), "O") << n;
      EXPECT_TRUE(existe(scor::chemin_scan(n))) << n;
    }
  }
}

TEST_F(SuiviLotsPJ, sending_and_the_acknowledgement_of_receipt_are_recorded_on_the_batch) {
  parametre("Export_PJ", "O");
  // Fixes the day, so the export line can be compared with 20251219 and `Attente` with
  // 202512190000.
  parametre("Date_du_jour", "19/12/25");
  ASSERT_EQ(PJ_MarquerEnvoi(0, kLotPJ, "202512190830", "SO213000/1"), 0);
  EXPECT_EQ(cle_pj("000000021", "Envoi"), "202512190830");
  EXPECT_NE(export_pj().find("20251219,000000011,S,SO213000/1\r\n"), std::string::npos);
  ASSERT_EQ(LotPJ_MettreEnAttente(0, kLotPJ), 0);
  for (const std::string& n : pieces_envoyees()) {
    EXPECT_EQ(cle_pj(n, "Attente"), "202512190000") << n;
    EXPECT_EQ(cle_pj(n, "Mention"), "Mis en attente") << n;
  }
  // A batch name that is not a bare name touches nothing.
  EXPECT_EQ(LotPJ_MettreEnAttente(0, "../12345678-ENTSCANORDO-1"), 0);
}

// The Definir functions answer what was in place, so installing something else is how the test
// reads the current services.
TEST_F(SuiviLotsPJ, the_installer_puts_the_service_messages_and_the_check_in_place) {
  const ServicesCourriersRetour avant = CourriersRetour_DefinirServices({});
  const SurveillancePJ surveillance_avant = Lots_DefinirSurveillancePJ(nullptr);
  SuiviLotsPJ_Installer();
  const ServicesCourriersRetour installes = CourriersRetour_DefinirServices({});
  EXPECT_EQ(installes.PJ_MettreEnAttente, &LotPJ_MettreEnAttente);
  // Checks the installed function and puts the earlier one back in a single call.
  EXPECT_EQ(Lots_DefinirSurveillancePJ(surveillance_avant), &PJ_SurveillerEnvois);
  // Called through the installed pointer to show that it reaches LotPJ_TraiterRejetService: a code
  // "1…" on a batch not yet sent again makes one B2 file.
  installes.PJ_AppliquerMessageService(0, kLotPJ, "1001");
  EXPECT_EQ(b2_refaits().size(), 1u);
  CourriersRetour_DefinirServices(avant);
}

}  // namespace
}  // namespace thelvane::test
