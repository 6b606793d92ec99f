// End to end over the TCP command server: the CCAM modification and cancel commands (135, 136)
// started by a host, on the workstation of the real invoice road (the act-coding framework on its
// test norm, its modifications file in the folder korum.ini names, the application's tables of
// the norm), their dialogs answered by the headless responder. A price typed for an act is
// accepted on the grid of the practitioner's classes (sector 1 by Table41, coverage 1 by Table42)
// and saved; a refused modification and an escaped dialog are answered as errors and leave the
// modifications file as it was; the price kept in that file survives a restart and is cancelled
// by 136, which has nothing more to cancel afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The dialogs of the commands, in the order the host starts them: a price of ZBAA001 typed 12.5;
// a price typed for an act the norm does not hold; the modification dialog escaped; "Pas de
// choix" chosen; the amount's dialog escaped; after the restart, the price's cancel, then the
// same cancel again.
const std::string kDialogues =
    "Modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|800=12.5|OK\n"
    "Modification d'acte CCAM|500=ZZZZ999|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|800=12.5|OK\n"
    "Modification d'acte CCAM|Annuler\n"
    "Modification d'acte CCAM|500=ZBAA001|501=Pas de choix|OK\n"
    "Modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|Annuler\n";
const std::string kDialoguesApresRedemarrage =
    "Annulation modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n"
    "Annulation modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n";

class PosteCommandesCCAM : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.dialogues = kDialogues;
    // Errors go back to the host without a message box waiting for the responder.
    r.parametres_en_plus += "Capture_Erreurs=O\r\n";
    return r;
  }
  // The norm's modifications file in its own folder, named by korum.ini.
  void avant_demarrage() override {
    thelvane::test::creer_dossiers(dossier_.chemin("Modifs"));
    thelvane::test::ecrire_fichier(
        modifications(), lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/modrefv2.vod"));
    const std::string korum = dossier_.chemin("korum.ini");
    std::string texte = lire_fichier(korum);
    const std::size_t vod = texte.find("[VOD]\r\n");
    ASSERT_NE(vod, std::string::npos);
    texte.insert(vod + 7, "RepertoireModification=" + dossier_.chemin("Modifs") + "\r\n");
    thelvane::test::ecrire_fichier(korum, texte);
  }
  std::string modifications() const { return dossier_.chemin("Modifs/modrefv2.vod"); }
};

TEST_F(PosteCommandesCCAM, a_price_is_saved_kept_across_a_restart_and_cancelled_and_failures_answer_errors) {
  const std::string livre = lire_fichier(modifications());
  std::string modifie;
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    const std::string accepte = hote.demander("EXEC://C*4");
    EXPECT_EQ(accepte.rfind("OK/", 0), 0u) << accepte;
    EXPECT_NE(accepte.rfind("OK/E", 0), 0u) << accepte;
    modifie = lire_fichier(modifications());
    EXPECT_NE(modifie, livre);

    const std::string refuse = hote.demander("EXEC://C*4");
    EXPECT_EQ(refuse.rfind("OK/EErreur d'enregistrement pour : ZZZZ999", 0), 0u) << refuse;
    EXPECT_EQ(lire_fichier(modifications()), modifie);

    // The modification dialog escaped, nothing chosen, the amount's dialog escaped: nothing sent.
    for (const char* cas : {"escaped", "no choice", "amount escaped"}) {
      const std::string echappe = hote.demander("EXEC://C*4");
      EXPECT_EQ(echappe, "OK/ESaisie abandonn\xE9" "e" + kFin) << cas;
      EXPECT_EQ(lire_fichier(modifications()), modifie) << cas;
    }
  }
  thelvane::test::arreter_application(demarrage_.pid);
  demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, kDialoguesApresRedemarrage);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string annule = hote.demander("EXEC://C*5");
  EXPECT_EQ(annule.rfind("OK/", 0), 0u) << annule;
  EXPECT_NE(annule.rfind("OK/E", 0), 0u) << annule;
  EXPECT_NE(lire_fichier(modifications()), modifie);
  // Nothing left to cancel: the framework's refusal is the host's answer.
  const std::string rien = hote.demander("EXEC://C*5");
  EXPECT_EQ(rien.rfind("OK/EErreur d'annulation pour : ZBAA001", 0), 0u) << rien;
}

// The commands' calls to the act-coding framework in the trace window (the program's output),
// word for word: before each call its request zone, after it a blank line and the call's line, and
// after a success the answer zone. A consultation and a modification accepted, then refused for
// an act the norm does not hold, and a cancel.
const std::string kDialoguesTrace =
    "Acte CCAM|500=ZBAA001|503=Prix unitaire|OK\n"
    "Acte CCAM|500=ZZZZ999|503=Libell\xC3\xA9 court|OK\n"
    "Modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|800=12.5|OK\n"
    "Modification d'acte CCAM|500=ZZZZ999|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|800=12.5|OK\n"
    "Annulation modification d'acte CCAM|500=ZBAA001|501=Prix modifiable|OK\n";

class PosteTraceCCAM : public PosteCommandesCCAM {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteCommandesCCAM::reglages();
    r.dialogues = kDialoguesTrace;
    return r;
  }
};

TEST_F(PosteTraceCCAM, each_call_is_traced_with_its_zones_and_its_line_as_written) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  for (const char* commande : {"EXEC://C*1", "EXEC://C*1", "EXEC://C*4", "EXEC://C*4", "EXEC://C*5"}) {
    const std::string r = hote.demander(commande);
    EXPECT_EQ(r.rfind("OK/", 0), 0u) << commande << " " << r;
  }
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  // A zone as the trace dumps it: "\n\nIdent. Structure = <group>, (longueur = ...)" then its
  // "\nChamp ..." lines. Between the request zone and the call's line nothing but that zone.
  const std::string champs = R"((?:\nChamp [^\n]*)*)";
  struct Cas {
    const char* nom;
    std::string motif;
  };
  const std::vector<Cas> cas = {
      {"consultation: the request, the line, the answer",
       R"(\n\nIdent\. Structure = 3102, [^\n]*)" + champs + R"(\n\nIdent\. Structure = 3103, [^\n]*)" + champs +
           R"(\n\nConsulter donn\xE9e CCAM-37 = 0  \(taille=[1-9][0-9]*\)\n\nIdent\. Structure = 3117, )"},
      {"refused consultation: the request, the line, no answer",
       R"(\n\nIdent\. Structure = 3100, [^\n]*)" + champs +
           R"(\n\nConsulter donn\xE9e CCAM-7 = [1-9A-F][0-9A-F]*  \(taille=0\)(?!\n\nIdent))"},
      {"modification and its save",
       R"(\n\nIdent\. Structure = 3102, [^\n]*)" + champs + R"(\n\nIdent\. Structure = 3117, [^\n]*)" + champs +
           R"(\n\nIdent\. Structure = 3103, [^\n]*)" + champs +
           R"(\n\nModifier donn\xE9e CCAM-37 = 0\n\nSauvegarde donn\xE9e = 0)"},
      {"refused modification, nothing saved",
       R"(\n\nModifier donn\xE9e CCAM-37 = [1-9A-F][0-9A-F]*(?![0-9A-F]|\n\nSauvegarde))"},
      {"cancel and its save",
       R"(\n\nIdent\. Structure = 3102, [^\n]*)" + champs +
           R"(\n\nAnnuler modification CCAM-37 = 0\n\nSauvegarde donn\xE9e = 0)"},
  };
  for (const Cas& c : cas)
    EXPECT_TRUE(std::regex_search(sortie, std::regex(c.motif))) << c.nom;
  // The former forms are gone.
  EXPECT_EQ(sortie.find("VOD_ConsulterDonnee("), std::string::npos);
  EXPECT_EQ(sortie.find("VOD_ModifierDonnee("), std::string::npos);
}

}  // namespace
