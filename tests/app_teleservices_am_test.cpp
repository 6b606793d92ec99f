// End to end: the statutory insurer's teleservices of one shape (IMTi ~I, HRi ~H, ALDi ~L, DMTi
// ~M) asked by a host program over the TCP command server of the headless application, after
// both cards were read from their recorded cases; the requests go over TLS to the loopback
// teleservice, which answers each by the root element of the request's body. The host sees the
// flux files the services leave in the interface folder, and the service window's "Tab…" print.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "module_pkcs11_essai.h"
#include "serveur_https_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}

// A key of the main profile as the host reads it.
std::string Ini_Lire(thelvane::test::ClientBoucleLocale& hote, const std::string& cle) {
  const std::string r = hote.demander("READSTRING://ThelvaneOSX.ini/" + cle);
  return r.rfind("OK/", 0) == 0 && r.size() >= 3 + kFin.size()
             ? r.substr(3, r.size() - 3 - kFin.size())
             : "";
}

class PosteTeleservicesAM : public ::testing::Test {
 protected:
  PosteTeleservicesAM()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  // `automatiques`: IMTi and ALDi run after each patient card read.
  void demarrer(bool automatiques) {
    std::string services;
    for (const char* s : {"IMTi", "DMTi", "HRi", "ALDi"})
      services += std::string("[") + s + "]\r\nHost=localhost\r\nAutomatique=" +
                  (automatiques && (s[0] == 'I' || s[0] == 'A') ? "O" : "N") + "\r\n";
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" +
        std::to_string(port_) +
        "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\nFluxXML=O\r\n"
        "[R\xE9pertoires]\r\nInterface=" +
        dossier_.chemin("") + "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
        "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9"
        "cialit\xE9=01\r\n"
        "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[ADRi]\r\nAutomatique=N\r\n" +
        services + "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"IMTenv.txt", "IMTbody.txt", "DMTenv.txt", "DMTbody.txt", "HRenv.txt",
                          "HRall.txt", "ALDenv.txt", "ALDbody.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m),
          thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    for (auto [racine, reponse] : {std::pair{"SI_INFOMT_REQ", "echange_imt.xml"},
                                   std::pair{"TeledeclarerMT", "echange_dmt.xml"},
                                   std::pair{"ConsulterHistorique", "echange_hri.xml"},
                                   std::pair{"lister", "echange_aldi.xml"}})
      serveur_.repondre(std::string("/lps#") + racine,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                        "Content-Length: {{Content-Length}}\r\n\r\n" +
                            thelvane::test::lire_fichier(
                                source(std::string("fixtures/teleservices/") + reponse)));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    // The third beneficiary of the card (a child), chosen at each read; the result pages closed
    // as soon as shown; the declaration's two boxes ticked.
    const std::string choix = thelvane::test::choix_troisieme_beneficiaire();
    std::string reponses =
        choix + choix + "Déclaration de choix du Médecin Traitant|600=1|601=1|OK\n";
    for (const char* page : {"IMT.htm", "DMT.htm", "HR.htm", "ALD.htm"})
      reponses += std::string(page) + "|Echap\n" + page + "|Echap\n";
    ::setenv("THELVANE_DIALOGUES", reponses.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    // For the automatic requests, the card in the reader is the recorded card just read.
    if (automatiques) ::setenv("PELV_ESSAI_SERIE", "0123456789", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ::unsetenv("PELV_ESSAI_SERIE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  // The root element of each request's body, in the order they came.
  std::vector<std::string> racines() {
    std::vector<std::string> r;
    for (const std::string& q : serveur_.requetes()) {
      const std::size_t corps = q.find("Body>");
      const std::size_t debut = corps == std::string::npos ? corps : q.find('<', corps);
      r.push_back(debut == std::string::npos
                      ? ""
                      : q.substr(debut + 1, q.find_first_of(" >", debut) - debut - 1));
    }
    return r;
  }
  int mode(const char* nom) {
    struct stat st {};
    return ::stat(dossier_.chemin(nom).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777)
                                                          : -1;
  }
  std::string attendu(const char* nom) {
    return thelvane::test::lire_fichier(source(std::string("fixtures/teleservices/") + nom));
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteTeleservicesAM, the_four_services_leave_their_flux_files_and_a_printed_window) {
  demarrer(false);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VDURAND/", 0), 0u);
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/Param\xE8tres/Cas_OB/0"), "OK/0" + kFin);
  // The card in the reader is the card-signature double's (serial number ending 7890), not the
  // recorded case's: the patient's card is recognised by those last four characters.
  ASSERT_EQ(hote.demander("WRITESTRING://ThelvaneOSX.ini/M\xE9"
                          "dico_administratif/Num\xE9ro_s\xE9rie/7890"),
            "OK/7890" + kFin);

  EXPECT_EQ(hote.demander("EXEC://c~I"), "OK/~I" + kFin);
  EXPECT_EQ(hote.demander("EXEC://c~L"), "OK/~L" + kFin);
  EXPECT_EQ(hote.demander("EXEC://c~M"), "OK/~M" + kFin);
  EXPECT_EQ(hote.demander("EXEC://c~H"), "OK/~H" + kFin);
  EXPECT_EQ(racines(), (std::vector<std::string>{"SI_INFOMT_REQ", "lister", "TeledeclarerMT",
                                                 "ConsulterHistorique"}));
  // HRi sends the first day of its period, the year before today.
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 4u);
  const std::string periode = Ini_Lire(hote, "Standard/Periode_debut");
  EXPECT_EQ(periode.size(), 10u) << periode;
  EXPECT_NE(requetes[3].find("<Debut>" + periode + "</Debut>"), std::string::npos) << requetes[3];
  // The long illnesses', declaration's and history's bodies name the beneficiary of the card
  // read, from the main profile.
  for (std::size_t i = 1; i < requetes.size(); ++i)
    EXPECT_NE(requetes[i].find("<NomUsage>DURAND</NomUsage>"), std::string::npos) << requetes[i];

  // The treating physician's and the long illnesses' flux (the undated end rewritten) stay for
  // the host, private, with their XML copies; the history and the declaration are gone.
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_.chemin("Actes_MT.par")),
            attendu("Actes_MT.par.attendu"));
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_.chemin("Patient_ALD.par")),
            attendu("Patient_ALD.par.attendu"));
  for (const char* f : {"Actes_MT.par", "Actes_MT.xml", "Patient_ALD.par", "Patient_ALD.xml"})
    EXPECT_EQ(mode(f), 0600) << f;
  for (const char* f : {"Actes_MT.xml", "Patient_ALD.xml"}) {
    std::string sortie;
    EXPECT_EQ(
        thelvane::test::executer_commande(
            "xmllint --noout " + thelvane::test::entre_apostrophes(dossier_.chemin(f)) + " 2>&1",
            &sortie),
        0)
        << sortie;
  }
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Patient_HR.par")));
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Patient_DMT.par")));

  // Each service window is printed under the beneficiary's name, the last one (the history's)
  // in place of the others: its column titles are there.
  std::vector<std::string> impressions;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("")))
    if (e.path().filename().string().rfind("Tab", 0) == 0 && e.path().extension() == ".pdf")
      impressions.push_back(e.path());
  ASSERT_FALSE(impressions.empty());
  bool titres = false;
  for (const std::string& pdf : impressions) {
    std::string sortie;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "qpdf --check " + thelvane::test::entre_apostrophes(pdf) + " 2>&1", &sortie),
              0)
        << sortie;
    ASSERT_EQ(
        thelvane::test::executer_commande(
            "pdftotext -layout " + thelvane::test::entre_apostrophes(pdf) + " - 2>&1", &sortie),
        0)
        << sortie;
    titres = titres || sortie.find(
                           "Soins m\xC3\xA9"
                           "d. et dent.") != std::string::npos;
  }
  EXPECT_TRUE(titres);
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(
      thelvane::test::contenu_ou_vide(dossier_.chemin("Analyse.txt"))));
}

// With IMTi and ALDi automatic, the patient card's read runs both at once, inside the read,
// with no dialog of theirs: IMTi posted as command 403, ALDi's request and end called. Each
// reaches its patient-card check, which compares the last four characters of the card in the
// reader with the whole stored serial number, twelve characters after a read: the card of the
// card-signature double is then taken as another card, reported, and nothing is sent.
TEST_F(PosteTeleservicesAM, a_card_read_runs_the_automatic_imti_and_aldi_without_a_dialog) {
  demarrer(true);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string lu = hote.demander("EXEC://V");
  EXPECT_EQ(lu.rfind("OK/VDURAND/", 0), 0u) << lu;
  // The trace reaches the standard output once the read's command has ended.
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), "fin : id=45,"));
  const std::string sortie = thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt"));
  const std::size_t lecture = sortie.find("id=45,");
  const std::size_t imti = sortie.find("id=403,");
  const std::size_t aldi = sortie.find(
      "Demande effectu\xE9"
      "e pour le b\xE9n\xE9"
      "ficiaire : DURAND Zo\xE9-L\xE9"
      "a   r\xE9gime");
  const std::size_t fin = sortie.find("fin : id=45,");
  ASSERT_NE(lecture, std::string::npos);
  EXPECT_LT(lecture, imti);
  EXPECT_LT(imti, aldi);
  EXPECT_LT(aldi, fin);
  EXPECT_EQ(sortie.find("D\xE9"
                        "finir le mode de fonctionnement"),
            std::string::npos);
  // Both requests reached the insurer, the long-illness one within the read, the treating
  // physician's posted after it.
  for (int i = 0; i < 1000 && serveur_.requetes().size() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  std::vector<std::string> racines;
  for (const std::string& r : serveur_.requetes())
    racines.push_back(thelvane::test::ServeurHttps::premier_element_corps(r));
  std::sort(racines.begin(), racines.end());
  EXPECT_EQ(racines, (std::vector<std::string>{"SI_INFOMT_REQ", "lister"}));
}

}  // namespace
