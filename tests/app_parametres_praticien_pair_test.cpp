// End to end: the practitioner's parameters folder ([Répertoires] `Paramètres` ending with '#')
// is merged into the main profile and the profile's files each time his card is read. A peer of
// the TCP command server writes into that folder (the folder's key names it to the file verbs);
// the online resources' download unpacks into it too. What the merge takes from it is what the
// installation of received settings takes: the practitioner's, invoice's and display settings,
// never the mail servers, accounts, deadlines, transport or folders, read back on disk with
// python3's own reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";
// The practitioner of the recorded card, his folder (the first 8 characters of his identifier)
// and his mailbox's section (his national number).
constexpr const char* kIdentifiant = "751123452";
constexpr const char* kDossierPS = "75112345";
constexpr const char* kBoite = "800012345678";
const std::string kParametres = "Param\xC3\xA8tres";     // as python3 prints it (UTF-8)
const std::string kRepertoires = "R\xC3\xA9pertoires";

std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// The value of "<section>.<key>" in lire_profil_python's lines; "(absent)" when the key is not
// there.
std::string valeur(const std::string& lignes, const std::string& cle) {
  const std::string debut = cle + "=";
  std::size_t p = lignes.rfind("\n" + debut);
  if (p != std::string::npos) {
    ++p;
  } else if (lignes.rfind(debut, 0) == 0) {
    p = 0;
  } else {
    return "(absent)";
  }
  const std::size_t v = p + debut.size();
  return lignes.substr(v, lignes.find('\n', v) - v);
}

// The lines of a section (or of a key prefix), in order.
std::string lignes_de(const std::string& lignes, const std::string& prefixe) {
  std::string r;
  for (std::size_t p = 0; p < lignes.size();) {
    const std::size_t f = lignes.find('\n', p);
    const std::string l = lignes.substr(p, f == std::string::npos ? std::string::npos : f - p);
    if (l.rfind(prefixe, 0) == 0) r += l + "\n";
    if (f == std::string::npos) break;
    p = f + 1;
  }
  return r;
}

class ParametresPraticienPair : public ::testing::Test {
 protected:
  ParametresPraticienPair()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats",
                  "Params"}),
        port_(thelvane::test::port_libre()) {}

  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The practice's workstation: its mail servers and account in Internet.par beside the profile,
// its deadline, transport and folders in the profile, a common parameters file of its own in
// the parameters folder. A peer then writes the practitioner's Params.par (mail servers, the
// deadline, the transport, a folder, a key of its own in [PS]) and CodPS.par; its whole
// Internet.par and its mail server key there are refused as before; a received Internet.par
// naming another server and account lies in the folder as the download would unpack it. The
// card read (EXEC P) prepares the practitioner's folder: the practice's keys, Internet.par and
// the profile's protected lines stay byte for byte, what the settings installation admits is
// merged.
TEST_F(ParametresPraticienPair, a_peers_parameter_files_never_set_the_practices_mail_deadlines_or_folders) {
  const std::string params = dossier_.chemin("Params");
  fs::create_directories(params + "/" + kDossierPS);
  dossier_.profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
      "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
      "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nSSL=N\r\nSMTP_port=2525\r\n"
      "POP_port=2110\r\nDelai_messagerie=20\r\nSMTP_auth=1\r\n"
      "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
      "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
      "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
      "\r\nLots=" + dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") +
      "\r\nARL=" + dossier_.chemin("ARL") + "\r\nCertificats=" + dossier_.chemin("Certificats") +
      "\r\nParam\xE8tres=" + params + "/#\r\n"
      "[PS]\r\nIdentifiant=" + kIdentifiant + "\r\nCode_convention=1\r\n"
      "[Terminal]\r\nAnalyse=O\r\n"
      "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n");
  const std::string internet = dossier_.chemin("Internet.par");
  ecrire_fichier(internet, std::string("[") + kBoite +
                               "]\r\nSMTP_server=localhost\r\nPOP_server=localhost\r\n"
                               "Mail_Addr=ps1@thelvane.test\r\nPOP_Login=ps1@thelvane.test\r\n"
                               "POP_Password=pop-Pw\r\nESMTP_Login=ps1@thelvane.test\r\n"
                               "ESMTP_Password=s3cr3t-Pw\r\n");
  // The practice's own common parameters file.
  ecrire_fichier(params + "/Params.par", "[Garde]\r\nEssai_commun=O\r\n");
  thelvane::test::installer_cartes_poste(dossier_);
  thelvane::test::ecrire_cas_carte_ps(dossier_);
  demarrage_ = thelvane::test::demarrer_application(dossier_);
  ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;

  const std::string profil_fichier = dossier_.chemin("ThelvaneOSX.ini");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string pair_params =
      std::string("[Param\xE8tres]\r\nSMTP_server=127.0.0.2\r\nPOP_server=127.0.0.2\r\n"
                  "Delai_messagerie=3600\r\nSSL=O\r\nSMTP_port=25\r\n"
                  "Application_QelcomClient=none\r\n[R\xE9pertoires]\r\nFichiers=") +
      dossier_.chemin("ailleurs") + "\r\nFSE=" + dossier_.chemin("ailleurs") + "\r\n[" + kBoite +
      "]\r\nSMTP_server=127.0.0.2\r\nESMTP_Login=pair\r\n[PS]\r\nNote_pair=oui\r\n";
  const std::string reponse = hote.demander("WRITEFILE://Param\xE8tres/Params.par/" + pair_params);
  ASSERT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
  ASSERT_EQ(thelvane::test::lire_fichier(params + "/" + kDossierPS + "/Params.par"), pair_params);
  EXPECT_EQ(hote.demander("WRITEFILE://Param\xE8tres/CodPS.par/[" + std::string(kBoite) +
                          "]\r\nSMTP_server=127.0.0.2\r\nPOP_Login=pair\r\n")
                .rfind("OK/", 0),
            0u);
  // Refused as before: the mailboxes' file whole, and its server key alone.
  EXPECT_NE(hote.demander("WRITEFILE://Param\xE8tres/Internet.par/[" + std::string(kBoite) +
                          "]\r\nSMTP_server=127.0.0.2\r\n")
                .rfind("OK/", 0),
            0u);
  EXPECT_NE(hote.demander("WRITEFILESTRING://Param\xE8tres/Internet.par/" + std::string(kBoite) +
                          "/SMTP_server/127.0.0.2")
                .rfind("OK/", 0),
            0u);
  EXPECT_FALSE(fs::exists(params + "/" + kDossierPS + "/Internet.par"));
  // A received Internet.par, as the online resources' download unpacks it.
  ecrire_fichier(params + "/" + kDossierPS + "/Internet.par",
                 std::string("[") + kBoite +
                     "]\r\nSMTP_server=127.0.0.2\r\nPOP_server=127.0.0.2\r\nESMTP_Login=pair\r\n"
                     "ESMTP_Password=pair-Pw\r\nPOP_Login=pair\r\nPOP_Password=pair-Pw\r\n");

  const std::string empreinte_internet = sha256(internet);
  const std::string avant = thelvane::test::lire_profil_python(profil_fichier);
  const std::string reglages_avant = lignes_de(avant, kParametres + ".");
  const std::string repertoires_avant = lignes_de(avant, kRepertoires + ".");
  ASSERT_NE(reglages_avant.find("Delai_messagerie=20"), std::string::npos) << avant;

  // The card read prepares the practitioner's folder.
  const std::string p = hote.demander("EXEC://P1234");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;

  const std::string apres = thelvane::test::lire_profil_python(profil_fichier);
  // The merge ran: the practice's common file and the peer's own [PS] key are in.
  EXPECT_EQ(valeur(apres, "Garde.Essai_commun"), "O") << apres;
  EXPECT_EQ(valeur(apres, "PS.Note_pair"), "oui") << apres;
  // Nothing of the mail, deadlines, transport or folders changed; the practitioner's mailbox
  // stayed in its own file.
  EXPECT_EQ(valeur(apres, kParametres + ".SMTP_server"), "(absent)");
  EXPECT_EQ(valeur(apres, kParametres + ".POP_server"), "(absent)");
  EXPECT_EQ(valeur(apres, kParametres + ".Delai_messagerie"), "20");
  EXPECT_EQ(valeur(apres, kParametres + ".SSL"), "N");
  EXPECT_EQ(valeur(apres, kParametres + ".SMTP_port"), "2525");
  EXPECT_EQ(valeur(apres, kParametres + ".Application_QelcomClient"), "(absent)");
  EXPECT_EQ(lignes_de(apres, kParametres + "."), reglages_avant);
  EXPECT_EQ(lignes_de(apres, kRepertoires + "."), repertoires_avant);
  EXPECT_EQ(lignes_de(apres, std::string(kBoite) + "."), "");
  EXPECT_FALSE(fs::exists(dossier_.chemin("ailleurs")));
  EXPECT_EQ(sha256(internet), empreinte_internet);
  const std::string boite = thelvane::test::lire_profil_python(internet);
  EXPECT_EQ(valeur(boite, std::string(kBoite) + ".SMTP_server"), "localhost") << boite;
  EXPECT_EQ(valeur(boite, std::string(kBoite) + ".ESMTP_Login"), "ps1@thelvane.test") << boite;
  // The profile's CodPS.par, when the merge made one, holds none of the peer's keys.
  if (fs::exists(dossier_.chemin("CodPS.par"))) {
    const std::string codps = thelvane::test::lire_profil_python(dossier_.chemin("CodPS.par"));
    EXPECT_EQ(codps.find("127.0.0.2"), std::string::npos) << codps;
    EXPECT_EQ(codps.find("=pair"), std::string::npos) << codps;
  }
}

}  // namespace
