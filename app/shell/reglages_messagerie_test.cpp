/*
 * Runs the mailbox dialog with scripted answers and checks what it leaves in the profiles. Apart
 * from the first test, which builds a small dialog of its own, the tests queue answers in a
 * screenless shell, run the dialog on a worker thread and, where needed, look at the dialog model
 * through a callback while it is shown. Answers name a field by its identifier, whereas the model
 * is read by index from 0, so index 3 is text field 503. The fixture gives each test its own
 * temporary folder and resets the process-wide profile and dialog state.
 */
#include "reglages_messagerie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dialogue_web.h"
#include "dossier_application.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "retour_dialogue.h"
#include "support_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kTitre = "Paramétrage BAL FSE de télétransmission"_w1252.c_str();

class ReglagesMessagerie : public ::testing::Test {
 protected:
  // The folder is set first: the ADELI written at the end goes to the main profile, which must lie
  // in the temporary folder and not in a real one.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests((dossier_.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    principal("PS", "ADELI", "75/123456/7");
  }
  // The previous shell is put back before coquille_ is destroyed with the fixture; otherwise the
  // installed pointer would outlive its object.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  void principal(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string internet() const { return dossier_ / "Internet.par"; }
  // An absent key reads as "-", which keeps it apart from a key recorded with an empty value.
  std::string lire(const std::string& fichier, const char* section, const char* cle) {
    char t[128];
    GetPrivateProfileString(section, cle, "-", t, sizeof t, fichier.c_str());
    return t;
  }
  // Takes the key name without its "Enc" suffix and returns the password in clear, or an empty
  // string when none is recorded. Raw checks on the stored form go through lire with the full
  // "...Enc" name.
  std::string mot_de_passe(const char* section, const char* cle) {
    char t[64];
    LireMotDePasseParametre(section, cle, "", t, sizeof t, internet().c_str());
    return t;
  }
  // Answers are queued under the dialog's title, so kTitre has to match the title the dialog is
  // shown with.
  void repondre(ReponseDialogue r) { coquille_.ajouter_reponse_dialogue(kTitre, std::move(r)); }
  int32_t executer(const std::function<void()>& pendant = {}) {
    return sur_travailleur(coquille_, [] { return DlgBALTeletransmission(0); }, pendant);
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// The section that SetUp's ADELI leads to: "75/123456/7" with each "/" turned into ".".
constexpr const char* kSection = "75.123456.7";

// The password fields' form: a password control, never preset, carried by no live message,
// masked in the traced URL.
TEST_F(ReglagesMessagerie, a_masked_text_field_is_a_password_control_never_preset) {
  Dlg_Saisies(2, 500);
  Dlg_Saisie(0, "visible");
  Dlg_Saisie(1, "S3cretEnClair");
  // Index 1 is the second field, the one holding the secret; field 0 stays an ordinary field, so
  // the test can tell masking from a value that is simply missing.
  Dlg_SaisieMasque(1, 1);
  Dlg_GenererHtml("Code");
  const std::string par = thelvane::test::lire_fichier(dossier_ / "Dialog.par");
  EXPECT_EQ(par.find("S3cret"), std::string::npos) << par;
  EXPECT_NE(par.find("Valeur=visible"), std::string::npos) << par;
  EXPECT_NE(par.find("Type_HTML=password"), std::string::npos) << par;
  EXPECT_EQ(par.find("'T1'"), std::string::npos) << "no live message: " << par;
  // %2F is an encoded "/", so the masking has to recognise the field name in its escaped form.
  // Only the value is replaced; the rest of the URL stays as it was.
  EXPECT_EQ(Dlg_UrlMasquee("file:///i/thelvanehide?flux=Dialog.par&Control_2%2FValeur=abc"),
            "file:///i/thelvanehide?flux=Dialog.par&Control_2%2FValeur=****");
  Dlg_Effacer();
}

TEST_F(ReglagesMessagerie, records_the_mailbox_per_practitioner_and_ports_in_the_profile) {
  repondre(confirmer({{501, "pop.exemple"}, {700, "110"}, {502, "lecteur"},
                      {504, "bal@exemple"}, {505, "smtp.exemple"}, {701, "1000"},
                      {506, "envoi"}}));
  EXPECT_EQ(executer(), 0) << "a port of 1000 or more is refused; unanswered again: cancelled";
  // The same answers with only the SMTP port changed from 1000 to 25, which shows that the port
  // alone caused the refusal.
  repondre(confirmer({{501, "pop.exemple"}, {700, "110"}, {502, "lecteur"},
                      {504, "bal@exemple"}, {505, "smtp.exemple"}, {701, "25"},
                      {506, "envoi"}}));
  EXPECT_EQ(executer(), 1);
  const std::string f = internet();
  EXPECT_EQ(lire(f, kSection, "POP_server"), "pop.exemple");
  EXPECT_EQ(lire(f, kSection, "POP_Login"), "lecteur");
  EXPECT_EQ(lire(f, kSection, "Mail_Addr"), "bal@exemple");
  EXPECT_EQ(lire(f, kSection, "SMTP_server"), "smtp.exemple");
  EXPECT_EQ(lire(f, kSection, "ESMTP_Login"), "envoi");
  const std::string p = Chemin_ProfilPrincipal();
  EXPECT_EQ(lire(p, Ini_SectionParametres(), "POP_port"), "110");
  EXPECT_EQ(lire(p, Ini_SectionParametres(), "SMTP_port"), "25");
  // The TLS box was neither recorded nor answered, so it stays off, and off is stored as an absent
  // key rather than as another letter.
  EXPECT_EQ(lire(p, Ini_SectionParametres(), "SSL"), "-");

  // Cleared fields keep what was recorded.
  repondre(confirmer({{501, ""}, {505, ""}, {504, "autre@exemple"}}));
  EXPECT_EQ(executer(), 1);
  EXPECT_EQ(lire(f, kSection, "SMTP_server"), "smtp.exemple");
  EXPECT_EQ(lire(f, kSection, "POP_server"), "pop.exemple");
  EXPECT_EQ(lire(f, kSection, "Mail_Addr"), "autre@exemple");
}

TEST_F(ReglagesMessagerie, ports_and_tls_go_to_the_teletransmission_profile) {
  const std::string teletrans = dossier_ / "Teletrans.ini";
  // The profile is found from the program's path: "Teletrans.exe" gives "Teletrans.ini" in the
  // same folder. The ports and SSL must land there and not in the main profile.
  principal(Ini_SectionParametres(), "Application_télétransmission"_w1252.c_str(),
            (dossier_ / "Teletrans.exe").c_str());
  // A lowercase "o" must count as TLS on, as the checked box below confirms.
  WritePrivateProfileString(Ini_SectionParametres(), "SSL", "o", teletrans.c_str());
  std::vector<int32_t> ports, renseignes;
  int32_t coche = 0;
  // Port 701 is left out of the answer, so the 465 shown at opening is recorded even though the
  // same answer unchecks TLS. Only a live message, as in the next test, switches the ports.
  repondre(confirmer({{504, "bal@exemple"}, {600, "0"}, {700, "0"}}));
  EXPECT_EQ(executer([&] {
              int32_t a = 0, b = 0;
              Dlg_LireEntier(0, &a);
              Dlg_LireEntier(1, &b);
              ports = {a, b};
              renseignes = {Dlg_EntierRenseigne(0), Dlg_EntierRenseigne(1)};
              Dlg_LireCase(0, &coche);
            }),
            1);
  EXPECT_EQ(ports, (std::vector<int32_t>{995, 465})) << "TLS defaults shown";
  EXPECT_EQ(renseignes, (std::vector<int32_t>{1, 1})) << "the ports are filled in, so shown and checked";
  EXPECT_EQ(coche, 1);
  EXPECT_EQ(lire(teletrans, Ini_SectionParametres(), "POP_port"), "-") << "0 deletes the port";
  EXPECT_EQ(lire(teletrans, Ini_SectionParametres(), "SMTP_port"), "465");
  EXPECT_EQ(lire(teletrans, Ini_SectionParametres(), "SSL"), "-");
}

TEST_F(ReglagesMessagerie, checking_tls_switches_both_ports_at_once) {
  std::vector<std::vector<int32_t>> vus;
  int32_t modifie = 0;
  // A default-built answer is Escape, so the dialog closes without validation; only the model seen
  // during the wait matters.
  repondre(ReponseDialogue{});
  executer([&] {
    // Keeps the messages to a single pass if the callback runs again, since another pass would add
    // more pairs to vus.
    if (!vus.empty()) return;
    for (const char* message : {"x/B0:true", "x/B0:false"}) {
      // A message is applied only while the worker waits for an answer, hence the call from inside
      // the callback; at any other time it returns 0 and changes nothing.
      RetourDialogue_MessageScript(message);
      int32_t a = 0, b = 0;
      Dlg_LireEntier(0, &a);
      Dlg_LireEntier(1, &b);
      vus.push_back({a, b});
    }
    modifie = Dlg_Modifie();
  });
  EXPECT_EQ(vus, (std::vector<std::vector<int32_t>>{{995, 465}, {110, 25}}));
  EXPECT_EQ(modifie, 1);
}

TEST_F(ReglagesMessagerie, the_section_is_zero_and_the_identifier_without_adeli) {
  // A null value deletes the key, which forces the fallback: "0" + "12/34", then "/" to ".", gives
  // "012.34".
  principal("PS", "ADELI", nullptr);
  principal("PS", "Identifiant", "12/34");
  std::string section;
  repondre(confirmer({{504, "bal@exemple"}}));
  EXPECT_EQ(executer([&] {
              char t[64];
              Dlg_LireSaisie(0, t, sizeof t);
              section = t;
            }),
            1);
  EXPECT_EQ(section, "012.34");
  EXPECT_EQ(lire(internet(), "012.34", "Mail_Addr"), "bal@exemple");
}

TEST_F(ReglagesMessagerie, a_twenty_character_password_is_kept_scrambled_in_two_keys) {
  // Twenty characters cut at 16 give "S3cret-Mot2Passe" and "-XyZ".
  const std::string secret = "S3cret-Mot2Passe-XyZ";
  ASSERT_EQ(secret.size(), 20u);
  // Capture starts before the dialog runs so that the printed traces of both showings are searched
  // too.
  testing::internal::CaptureStdout();
  repondre(confirmer({{503, secret}, {504, "bal@exemple"}, {507, "court"}}));
  EXPECT_EQ(executer(), 1);
  // Shown again: the password field is empty, whatever is recorded.
  std::string montre = "?";
  repondre(ReponseDialogue{});
  executer([&] {
    char t[64];
    Dlg_LireSaisie(3, t, sizeof t);
    montre = t;
  });
  const std::string sortie = testing::internal::GetCapturedStdout();
  EXPECT_EQ(montre, "");
  const std::string f = internet();
  // Both parts take 22 characters in scrambled form, although one holds 16 characters and the
  // other 4.
  EXPECT_EQ(lire(f, kSection, "POP_PasswordEnc").size(), 22u);
  EXPECT_EQ(lire(f, kSection, "POP_Password_2Enc").size(), 22u);
  EXPECT_EQ(lire(f, kSection, "POP_Password"), "-");
  // "court" fits within 16 characters, so no second key is written for it.
  EXPECT_EQ(lire(f, kSection, "ESMTP_Password_2Enc"), "-");
  EXPECT_EQ(mot_de_passe(kSection, "POP_Password") + mot_de_passe(kSection, "POP_Password_2"),
            secret);
  EXPECT_EQ(mot_de_passe(kSection, "ESMTP_Password"), "court");
  // In clear nowhere: no file of the folder (profiles, Dialog.par, traces), no printed line.
  Ini_ViderSiModifie(f.c_str());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  std::string trouve;
  // The patterns are the first eight characters, the last four and the short password. Each needs
  // -e, because "-XyZ" would otherwise be taken for an option. The expected 256 is a wait status
  // holding grep's exit code 1, no match; a match would give 0 and an error in grep 512.
  EXPECT_EQ(executer_commande("grep -rl -e " + entre_apostrophes(secret.substr(0, 8)) + " -e " +
                                  entre_apostrophes(secret.substr(16)) + " -e court " +
                                  entre_apostrophes(dossier_.chemin()),
                              &trouve),
            256)
      << trouve;
  EXPECT_EQ(sortie.find("S3cret"), std::string::npos) << sortie;
  // The mask has to appear, which proves that the answer was traced and that the check above did
  // not pass on empty output.
  EXPECT_NE(sortie.find("****"), std::string::npos) << sortie;
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "Dialog.par"));
  // The folder held the dialog's traces, which the search above went through.
  EXPECT_NE(thelvane::test::lire_fichier(dossier_ / "Analyse.txt").find("URL retour"),
            std::string::npos);
}

TEST_F(ReglagesMessagerie, an_older_plain_password_is_split_and_scrambled_at_opening) {
  const std::string f = internet();
  WritePrivateProfileString(kSection, "POP_Password", "ancienMotDePasse-1234", f.c_str());
  WritePrivateProfileString(kSection, "ESMTP_Password", "Néant"_w1252.c_str(), f.c_str());
  // The answer is Escape, so the conversion has to happen at opening, without any confirmation.
  repondre(ReponseDialogue{});
  executer();
  EXPECT_EQ(lire(f, kSection, "POP_Password"), "-");
  EXPECT_EQ(lire(f, kSection, "POP_Password_2"), "-");
  // "ancienMotDePasse-1234" is cut after its sixteenth character, which leaves "-1234" for the
  // second key.
  EXPECT_EQ(mot_de_passe(kSection, "POP_Password"), "ancienMotDePasse");
  EXPECT_EQ(mot_de_passe(kSection, "POP_Password_2"), "-1234");
  EXPECT_EQ(lire(f, kSection, "ESMTP_Password"), "-");
  // "Néant" is converted like any other recorded text and gets no special meaning.
  EXPECT_EQ(mot_de_passe(kSection, "ESMTP_Password"), "Néant"_w1252.c_str());
}

}  // namespace
