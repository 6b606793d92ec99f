// End to end: the headless application with its TCP command server, the CPS card's token behind
// the PKCS#11 module stand-in, both cards' data from their recorded cases, and the complementary-
// insurer directory played by the loopback HTTPS server. The host asks the DRE address of the
// patient's insurer (~E, command 8409), then the insurer's rights and commitment endpoints (~U,
// command 409); the main profile, the answer flux and the day's statistics file are read back by
// the host and by Python's profile and CSV readers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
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
using thelvane::test::contenu_ou_vide;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";

std::string autorite(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }
std::string reponse_http(const char* fixture) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: {{Content-Length}}\r\n\r\n" +
         thelvane::test::lire_fichier(source(std::string("fixtures/teleservices/") + fixture));
}

class PosteAnnuaireAMC : public ::testing::Test {
 protected:
  PosteAnnuaireAMC()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Simulateur", "Certificats"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n"
                    "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
                    "[ADRi]\r\nAutomatique=N\r\n"
                    "[SELAMC]\r\nHost=localhost\r\nURL=/annuaire\r\nRootcert=RootcertC_TLSi.pem\r\nTrace=AMC.csv\r\n"
                    "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n");
    thelvane::test::installer_cartes_poste(dossier_);
    thelvane::test::ecrire_tables_patient(dossier_);
    // The speciality's request domain in column 3.
    thelvane::test::ecrire_table(dossier_, "Special", "01,Medecine generale,MG,DOMMG\r\n");
    thelvane::test::ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"),
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"DREenv.txt", "DREbody.txt", "AMCenv.txt", "AMCbody.txt"})
      thelvane::test::ecrire_fichier(
          dossier_.chemin(m), thelvane::test::lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    // The card's third beneficiary, whose complementary organism is asked for; the result page
    // closed at once.
    const std::string choix = thelvane::test::choix_troisieme_beneficiaire();
    // Later searches: two more result pages, and the directory's refusal with its warning.
    ::setenv("THELVANE_DIALOGUES",
             (choix + "DRE.htm|Echap\nDRE.htm|Echap\nDRE.htm|Echap\nAnnuaire AMC|OK\nAnnuaire AMC|OK\n").c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  std::string lire(thelvane::test::ClientBoucleLocale& hote, const std::string& section, const std::string& cle) {
    const std::string r = hote.demander("READSTRING://ThelvaneOSX.ini/" + section + "/" + cle);
    return r.rfind("OK/", 0) == 0 ? r.substr(3, r.size() - 3 - kFin.size()) : "?" + r;
  }

  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PosteAnnuaireAMC, the_directory_gives_the_dre_address_then_the_rights_and_commitment_endpoints) {
  serveur_.repondre("/annuaire#search", reponse_http("annuaire_dre.xml"));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  const std::string patient = hote.demander("EXEC://V");
  ASSERT_EQ(patient.rfind("OK/VDURAND/", 0), 0u) << patient;

  // The DRE address: one request over TLS, the address split into section DRE.
  EXPECT_EQ(hote.demander("EXEC://c~E"), "OK/~E" + kFin);
  std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].rfind("POST /annuaire HTTP/1.1\r\n", 0), 0u) << requetes[0];
  EXPECT_NE(requetes[0].find("<service>FTP</service>"), std::string::npos) << requetes[0];
  EXPECT_NE(requetes[0].find("<domaine>DOMMG</domaine>"), std::string::npos) << requetes[0];
  const std::vector<std::pair<const char*, const char*>> dre = {
      {"Adressage", "OP1/RT/123/DOM/4/US"}, {"Operateur", "OP1"}, {"Routage", "RT"}, {"Hote", "123"},
      {"Domaine", "DOM"}, {"Aiguillage", "4"}, {"Usage", "US"}, {"Type_convention", "RO"},
      {"Critere_secondaire", "CSR1"}};
  for (const auto& [cle, valeur] : dre) EXPECT_EQ(lire(hote, "DRE", cle), valeur) << cle;
  struct stat etat {};
  ASSERT_EQ(::stat(dossier_.chemin("Actes_DRE.par").c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);

  // The endpoints: two requests on one connection, each answer's https address split into its
  // section.
  serveur_.repondre("/annuaire#search", reponse_http("annuaire_points.xml"), thelvane::test::ServeurHttps::Fin::Garder);
  EXPECT_EQ(hote.demander("EXEC://c~U").rfind("OK/~U", 0), 0u);
  requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 3u);
  const std::vector<int> connexions = serveur_.connexions();
  ASSERT_EQ(connexions.size(), 3u);
  EXPECT_EQ(connexions[1], connexions[2]);
  EXPECT_NE(connexions[0], connexions[1]);
  EXPECT_NE(requetes[1].find("<norme_service>IDB1</norme_service>"), std::string::npos) << requetes[1];
  EXPECT_NE(requetes[2].find("<norme_service>CLC1</norme_service>"), std::string::npos) << requetes[2];
  EXPECT_EQ(lire(hote, "IDB", "Host"), "IDB1.amc.exemple");
  EXPECT_EQ(lire(hote, "IDB", "URL"), "/services/IDB");
  EXPECT_EQ(lire(hote, "CLC", "Host"), "CLC1.amc.exemple");
  EXPECT_EQ(lire(hote, "CLC", "URL"), "/services/CLC");

  // The day's statistics file (0600): one header, a line per request (ID_PS the practitioner's
  // number from the card), read by Python's CSV reader.
  const std::string csv = dossier_.chemin("AMC_20260615.csv");
  ASSERT_EQ(::stat(csv.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  std::string lu;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\"),delimiter=\";\"));"
                "print(r[0][0], r[0][-1], len(r)); [print(l[0], l[4+1 if l[0]==\"AMCDRE\" else 7], l[-4], l[-3], l[-2]) for l in r[1:]]' " +
                    thelvane::test::entre_apostrophes(csv),
                &lu),
            0)
      << lu;
  EXPECT_EQ(lu, "Service URL_AMC 4\nAMCDRE 800012345678 800012345678 1 OP1/RT/123/DOM/4/US\n"
                "AMCIDB 800012345678 DOMMG 1 https://IDB1.amc.exemple/services/IDB\n"
                "AMCCLC 800012345678 DOMMG 1 https://CLC1.amc.exemple/services/CLC\n");
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(contenu_ou_vide(dossier_.chemin("Analyse.txt"))));
}

// Section DRE is what the invoice's insurer determination reads: after each search it holds the
// last answer's address alone, read back by Python's profile reader as the determination reads
// the profile. A shorter address without convention leaves none of the previous insurer's keys;
// a directory that does not know the insurer leaves no address at all.
TEST_F(PosteAnnuaireAMC, each_search_leaves_only_its_own_answer_in_section_dre) {
  const std::string complet = reponse_http("annuaire_dre.xml");
  auto remplacer = [](std::string t, const std::string& de, const std::string& vers) {
    const std::size_t p = t.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    return p == std::string::npos ? t : t.replace(p, de.size(), vers);
  };
  std::string court = remplacer(complet, "OP1/RT/123/DOM/4/US", "OP2/RT/456");
  court = remplacer(court, "<code_type_convention>RO</code_type_convention>", "");
  court = remplacer(court, "<code_csr>CSR1</code_csr>", "");
  const std::string inconnue = remplacer(complet, "<code_retour>1</code_retour>", "<code_retour>9</code_retour>");

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VDURAND/", 0), 0u);
  const std::string profil = dossier_.chemin("ThelvaneOSX.ini");
  // The section as "key=value" lines, sorted, read by configparser from the profile on disk.
  auto section_dre = [&] {
    std::string lu;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "python3 -c 'import configparser,sys; c=configparser.RawConfigParser(strict=False); "
                  "c.optionxform=str; c.read_file(open(sys.argv[1],encoding=\"cp1252\")); "
                  "print(\";\".join(sorted(k+\"=\"+v for k,v in c[\"DRE\"].items())) if c.has_section(\"DRE\") else \"-\")' " +
                      thelvane::test::entre_apostrophes(profil),
                  &lu),
              0)
        << lu;
    return lu;
  };
  struct Cas {
    const char* nom;
    std::string reponse;
    std::string dre;
  };
  const std::vector<Cas> cas = {
      {"six elements with convention", complet,
       "Adressage=OP1/RT/123/DOM/4/US;Aiguillage=4;Critere_secondaire=CSR1;Domaine=DOM;Hote=123;"
       "Operateur=OP1;Routage=RT;Type_convention=RO;Usage=US\n"},
      {"three elements without convention", court, "Adressage=OP2/RT/456;Hote=456;Operateur=OP2;Routage=RT\n"},
      {"insurer unknown to the directory", inconnue, "-\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    serveur_.repondre("/annuaire#search", c.reponse);
    EXPECT_EQ(hote.demander("EXEC://c~E").rfind("OK/~E", 0), 0u);
    EXPECT_EQ(section_dre(), c.dre);
  }
  EXPECT_EQ(serveur_.requetes().size(), cas.size());
}

}  // namespace
