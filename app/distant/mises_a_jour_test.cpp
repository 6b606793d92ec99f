// Updates and web resources against an HTTPS server of this test on the loopback, verified with
// the test authority: the update index, the signed parameter archive, the numbered packages, and
// the answers that must fail (absent, server error, silence, early close).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "../runtime/tar_test.h"
#include "archives.h"
#include "chemins.h"
#include "client_securise.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "mises_a_jour.h"
#include "mises_a_jour_serveur_test.h"
#include "nuage_pair_test.h"
#include "profils.h"
#include "ressources_en_ligne.h"
#include "serveur_tls_test.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using thelvane::test::autorite;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::ServeurMiseAJour;

namespace {

constexpr int64_t kFenetre = 75;

std::string tgz(const std::vector<std::pair<std::string, std::string>>& entrees) {
  std::string tar;
  for (const auto& [nom, donnees] : entrees) tar += thelvane::test::entree_tar(nom, donnees);
  return thelvane::test::gzip(tar + std::string(1024, '\0'));
}

// The SHA-256 signature of the bytes by the test authority's signer.
std::string signer(const std::string& octets) {
  FILE* f = std::fopen(autorite("signataire.key").c_str(), "r");
  EVP_PKEY* cle = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t n = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, cle);
  EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(octets.data()),
                 octets.size());
  std::string sig(n, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                 reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
  sig.resize(n);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(cle);
  return sig;
}

std::string g_resultat_titre;
std::string g_resultat_texte;
void resultat_definir(int32_t, char* liste, const char* titre, int32_t) {
  g_resultat_titre = titre;
  g_resultat_texte = liste;
  std::free(liste);
}
void resultat_afficher() {}

class MiseAJour : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(app_.chemin().c_str());
    thelvane::test::creer_dossiers(app_ / "Certificats");
    thelvane::test::creer_dossiers(maj());
    thelvane::test::creer_dossiers(params());
    ecrire_fichier(app_ / "Certificats/ac.pem", lire_fichier(autorite("ac.pem")));
    ecrire_fichier(app_ / "Certificats/signataire.pem", lire_fichier(autorite("signataire.pem")));
    ClientSecurise_ReinitialiserPourTests();
    MiseAJour_Reinitialiser();
    attente_avant_ = MisesAJour_DefinirAttentePourTests(1);
    services_avant_ = RessourcesEnLigne_DefinirServices({resultat_definir, resultat_afficher, nullptr});
    Fen_Ouvrir(kFenetre);
    const std::string port = std::to_string(serveur_.port());
    parametre("Application_QelcomClient", "integre");
    parametre("QelcomClient_Timeout", "1");
    parametre("MAJ_CleSignature", "signataire.pem");
    parametre("MAJ_Rootcert", "ac.pem");
    parametre("MAJ_Host", "localhost");
    parametre("MAJ_Port", port.c_str());
    web("Host", "localhost");
    web("Port", port.c_str());
    web("Rootcert", "ac.pem");
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    ClientSecurise_ReinitialiserPourTests();
    MisesAJour_DefinirAttentePourTests(attente_avant_);
    RessourcesEnLigne_DefinirServices(services_avant_);
  }
  static void parametre(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionParametres(), cle, valeur, Chemin_ProfilPrincipal());
  }
  static void web(const char* cle, const char* valeur) {
    WritePrivateProfileString("QelWeb", cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string maj() const { return app_ / "MAJ"; }
  std::string params() const { return app_ / "Params"; }
  static std::string trace() { return thelvane::test::texte_fenetre(kFenetre); }
  // Serves the file and its signature (of `signe`, the file's own bytes by default).
  void signe(const std::string& chemin, const std::string& corps, const std::string* signe = nullptr) {
    serveur_.fichier(chemin, corps);
    serveur_.fichier(chemin + ".sig", signer(signe != nullptr ? *signe : corps));
  }

  thelvane::test::DossierTemporaire app_;
  ServeurMiseAJour serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  int attente_avant_ = 0;
  ServicesRessourcesEnLigne services_avant_{};
};

TEST_F(MiseAJour, LIndexChoisitLaPremiereVersionPlusRecenteEtLaRequeteNommeLHoteConnecte) {
  web("Ressource", "maj");
  // The relay's host is not the one connected to in built-in mode.
  parametre("QelcomClient_Host", "relais.exemple");
  // The index arrives chunked.
  serveur_.repondre("/maj/Index.txt",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "15\r\nAutre+9.9+autre.zip\r\n\r\n"
                    "40\r\nThelvaneOSX+1.75.3+MAJ1753.zip\r\nThelvaneOSX+1.75.4+MAJ1754.zip\r\n\r\n"
                    "0\r\n\r\n");
  ASSERT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 1), 1) << trace();
  EXPECT_EQ(MiseAJour_Etat().produit, "ThelvaneOSX");
  EXPECT_EQ(MiseAJour_Etat().version, "1.75.3");
  EXPECT_EQ(MiseAJour_Etat().fichier, "MAJ1753.zip");
  EXPECT_EQ(g_resultat_titre, "Résultat de la recherche en ligne"_w1252.c_str());
  EXPECT_EQ(g_resultat_texte,
            "Une mise à jour applicable est disponible : MAJ1753.zip (version 1.75.3)\n"_w1252.c_str());
  const auto requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0], "GET /maj/Index.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

// Nothing more recent for this product (the same version, another product's, a later version
// written with a letter): the search completes and says so.
TEST_F(MiseAJour, SansVersionPlusRecenteLaRechercheLeDit) {
  serveur_.fichier("/Index.txt",
                   "ThelvaneOSX+1.75.2+MAJ1752.zip\r\n  Autre+9.9+autre.zip\rThelvaneOSX,1.75.x,MAJ.zip\n");
  ASSERT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 1), 1) << trace();
  EXPECT_EQ(MiseAJour_Etat().fichier, "");
  EXPECT_EQ(g_resultat_titre, "Résultat de la recherche en ligne"_w1252.c_str());
  EXPECT_EQ(g_resultat_texte, "Aucune mise à jour applicable disponible\n"_w1252.c_str());
  // Without the show flag nothing is fetched beyond the index.
  EXPECT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 0), 1);
  EXPECT_EQ(serveur_.requetes().size(), 2u);
}

TEST_F(MiseAJour, LArchiveDeParametresNEstGardeeQueSigneeEtSaine) {
  web("Ressource", "ps/#");
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  web("Login", "docteur");
  web("Password", "secret");
  const std::string bonne = tgz({{"Params.par", "[Section]\nCle=1\n"}, {"Tarifs.tab", "T"}});
  const std::string autre = tgz({{"Params.par", "[Section]\nCle=2\n"}});
  const std::string hostile = tgz({{"Params.par", "x"}, {"../evasion.par", "x"}});
  struct {
    const char* nom;
    std::string corps;
    bool signature;
    const std::string* signe;
    int32_t attendu;
  } cas[] = {
      {"sans signature", bonne, false, nullptr, 0},
      {"signature d'un autre contenu", bonne, true, &autre, 0},
      {"archive hostile signee", hostile, true, nullptr, 0},
      {"archive signee et saine", bonne, true, nullptr, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    serveur_.fichier("/ps/12345678/Params.zip", c.corps);
    if (c.signature)
      serveur_.fichier("/ps/12345678/Params.zip.sig", signer(c.signe ? *c.signe : c.corps));
    else
      serveur_.repondre("/ps/12345678/Params.zip.sig", "");  // early close
    EXPECT_EQ(QelWeb_TelechargerParametres(kFenetre), c.attendu) << trace();
    EXPECT_EQ(existe(params() + "/Params.par"), c.attendu == 1);
    EXPECT_FALSE(existe(app_ / "evasion.par"));
    if (c.attendu == 0) {
      EXPECT_NE(trace().find("Signature refusée"_w1252.c_str()), std::string::npos);
    }
  }
  EXPECT_EQ(lire_fichier(params() + "/Tarifs.tab"), "T");
  // The credentials went inside the TLS connection, and never into the trace.
  const auto requetes = serveur_.requetes();
  ASSERT_FALSE(requetes.empty());
  EXPECT_NE(requetes[0].find("Authorization: Basic ZG9jdGV1cjpzZWNyZXQ=\r\n"), std::string::npos);
  EXPECT_EQ(trace().find("ZG9jdGV1cjpzZWNyZXQ"), std::string::npos);
}

TEST_F(MiseAJour, UneArchiveZipSigneeEstDeballeeSansResteDeTmpZip) {
  ecrire_fichier(app_ / "Params.par", "[A]\nB=1\n");
  const std::string zip = app_ / "recu.zip";
  char lignes[1][kTailleLigneArchive] = {};
  std::snprintf(lignes[0], sizeof lignes[0], "%s", (app_ / "Params.par").c_str());
  ASSERT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 1), 0);
  signe("/Params.zip", lire_fichier(zip));
  EXPECT_EQ(QelWeb_TelechargerParametres(kFenetre), 1) << trace();
  EXPECT_EQ(lire_fichier(params() + "/Params.par"), "[A]\nB=1\n");
  EXPECT_FALSE(existe(params() + "/tmp.zip"));
}

TEST_F(MiseAJour, LesPaquetsMarquesSontSautesEtLAbsenceDuSuivantTermine) {
  for (int n = 1; n <= 3; ++n) ecrire_fichier(maj() + "/MAJ_THELVANE_1_75_2-" + std::to_string(n) + ".log", "");
  signe("/MAJ_THELVANE_1_75_2-4.TAR.GZ", tgz({{"Tables.tab", "quatre"}}));
  ASSERT_EQ(MAJ_TelechargerPaquets(kFenetre, 0), 1) << trace();
  EXPECT_EQ(lire_fichier(maj() + "/Tables.tab"), "quatre");
  EXPECT_TRUE(existe(maj() + "/MAJ_THELVANE_1_75_2-4.tar.gz"));
  std::vector<std::string> lignes;
  for (const std::string& r : serveur_.requetes()) lignes.push_back(r.substr(0, r.find("\r\n")));
  EXPECT_EQ(lignes, (std::vector<std::string>{"GET /MAJ_THELVANE_1_75_2-4.TAR.GZ HTTP/1.1",
                                               "GET /MAJ_THELVANE_1_75_2-4.TAR.GZ.sig HTTP/1.1",
                                               "GET /MAJ_THELVANE_1_75_2-5.TAR.GZ HTTP/1.1"}));
  EXPECT_NE(trace().find("Connexion serveur de mise à jour OK sur localhost:"_w1252.c_str()),
            std::string::npos);
}

TEST_F(MiseAJour, UnPaquetRefuseArreteSansRienDeballer) {
  struct {
    const char* nom;
    std::string paquet;
    std::string signature;
    std::string trace;
  } cas[] = {
      {"erreur serveur", "HTTP/1.1 500 Erreur\r\nContent-Length: 2\r\n\r\nKO", "",
       "Web_update_HTTPCode = 500"},
      {"signature fausse", "", "x", "Signature refusée"_w1252.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string bon = tgz({{"Tables.tab", "un"}});
    if (!c.paquet.empty()) {
      serveur_.repondre("/MAJ_THELVANE_1_75_2-1.TAR.GZ", c.paquet);
    } else {
      serveur_.fichier("/MAJ_THELVANE_1_75_2-1.TAR.GZ", bon);
      serveur_.fichier("/MAJ_THELVANE_1_75_2-1.TAR.GZ.sig", c.signature);
    }
    EXPECT_EQ(MAJ_TelechargerPaquets(kFenetre, 0), 0);
    EXPECT_FALSE(existe(maj() + "/Tables.tab"));
    EXPECT_NE(trace().find(c.trace), std::string::npos) << trace();
  }
  // No server at all: the connection line.
  parametre("MAJ_Port", std::to_string(thelvane::test::port_libre()).c_str());
  EXPECT_EQ(MAJ_TelechargerPaquets(kFenetre, 0), 0);
  EXPECT_NE(trace().find("Connexion serveur de mise à jour KO sur localhost:"_w1252.c_str()),
            std::string::npos);
}

TEST_F(MiseAJour, LesPaquetsDUnDossierLocalSontPrisEnSynchronisation) {
  const std::string ref = app_ / "Reference";
  thelvane::test::creer_dossiers(ref);
  WritePrivateProfileString(Ini_SectionRepertoires(), "Mises_a_jour_ref", (ref + "/").c_str(),
                            Chemin_ProfilPrincipal());
  const std::string un = tgz({{"Un.tab", "1"}});
  ecrire_fichier(ref + "/MAJ_THELVANE_1_75_2-1.TAR.GZ", un);
  ecrire_fichier(ref + "/MAJ_THELVANE_1_75_2-1.TAR.GZ.sig", signer(un));
  EXPECT_EQ(MAJ_TelechargerPaquets(kFenetre, 1), 1) << trace();
  EXPECT_EQ(lire_fichier(maj() + "/Un.tab"), "1");
  // An unsigned second package stops the synchronisation.
  ecrire_fichier(maj() + "/MAJ_THELVANE_1_75_2-1.log", "");
  ecrire_fichier(ref + "/MAJ_THELVANE_1_75_2-2.TAR.GZ", tgz({{"Deux.tab", "2"}}));
  EXPECT_EQ(MAJ_TelechargerPaquets(kFenetre, 1), 0);
  EXPECT_FALSE(existe(maj() + "/Deux.tab"));
}

TEST_F(MiseAJour, LesReponsesQuiEchouentDonnentZeroEtLeurLigneDeTrace) {
  struct {
    const char* nom;
    std::string reponse;
    ServeurMiseAJour::Fin fin;
    int32_t attendu;
    std::string ligne;
  } cas[] = {
      {"absent", "", ServeurMiseAJour::Fin::Fermer, 0, "\n\nAbsent\n"},
      {"erreur serveur", "HTTP/1.1 500 Erreur\r\nContent-Length: 5\r\n\r\nPanne",
       ServeurMiseAJour::Fin::Fermer, 0, "Web_update_HTTPCode = 500"},
      {"silence", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       ServeurMiseAJour::Fin::Silence, 0, "\n\nAbandon\n"},
      {"fermeture precoce", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n<x/>",
       ServeurMiseAJour::Fin::Fermer, 0, "\n\nAbandon\n"},
      {"sans longueur, lu jusqu'a la fin", "HTTP/1.0 200 OK\r\n\r\n<actes/>",
       ServeurMiseAJour::Fin::Fermer, 1, "Taille utile données reçues : 8"_w1252.c_str()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    char chemin[1024];
    Chemin_FichierInterface("OBactes.xml", chemin, sizeof chemin);
    std::remove(chemin);
    Fen_Vider(kFenetre);
    if (c.reponse.empty())
      serveur_.repondre("/OBactes.xml", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    else
      serveur_.repondre("/OBactes.xml", c.reponse, c.fin);
    EXPECT_EQ(QelWeb_TelechargerActesOB(kFenetre), c.attendu);
    EXPECT_NE(trace().find(c.ligne), std::string::npos) << trace();
    EXPECT_EQ(existe(chemin), c.attendu == 1);
  }
}

}  // namespace

namespace {

std::string g_facture = "0000012345";
int32_t facture_courante(char* tampon) {
  std::snprintf(tampon, 11, "%s", g_facture.c_str());
  return 1;
}

TEST_F(MiseAJour, LImportDActionEtLEnvoiDExportPassentParLeServiceWeb) {
  web("Ressource", "act/#");
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  // Without an invoice in progress: the message, and 1.
  thelvane::coquille::CoquilleSansEcran coquille;
  auto* avant = thelvane::coquille::installer(&coquille);
  ServicesPont pont{};
  pont.boite_message = BoiteMessage;
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  EXPECT_EQ(QelWeb_ImporterAction(kFenetre), 1);
  Pont_DefinirServices(pont_avant);
  thelvane::coquille::installer(avant);
  ASSERT_EQ(coquille.dialogues().size(), 1u);
  EXPECT_EQ(coquille.dialogues()[0].titre, "Import d'action");
  EXPECT_EQ(coquille.dialogues()[0].texte, "Il manque la facture correspondante");
  EXPECT_TRUE(serveur_.requetes().empty());

  ServicesClientSecurise services = ClientSecurise_Services();
  services.IdFactureCourante_Lire = facture_courante;
  const ServicesClientSecurise services_avant = ClientSecurise_DefinirServices(services);
  uint8_t octet = 1;
  ZoneFacture.donnees = &octet;
  ZoneFacture.utilise = 1;
  serveur_.fichier("/act/#?FSE=0000012345&FINESS=12345678", "action importée"_w1252.c_str());
  EXPECT_EQ(QelWeb_ImporterAction(kFenetre), 1) << trace();
  ZoneFacture.utilise = 0;
  ZoneFacture.donnees = nullptr;
  ClientSecurise_DefinirServices(services_avant);
  EXPECT_NE(trace().find("Résultat:\naction importée"_w1252.c_str()), std::string::npos) << trace();

  char chemin[1024];
  Chemin_FichierInterface("Export.html", chemin, sizeof chemin);
  ecrire_fichier(chemin, "<export/>");
  serveur_.fichier("/act/12345678/Export.html", "recu");
  EXPECT_EQ(QelWeb_EnvoyerExport(kFenetre), 1) << trace();
  const auto requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  const std::string tete =
      "POST /act/12345678/Export.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9\r\n"
      "Content-Type: text/xml; charset=ISO-8859-1\r\n\r\n";
  EXPECT_EQ(requetes[1].substr(0, tete.size()), tete);
}

}  // namespace

namespace {

int g_terminaisons = 0;
int32_t terminer() {
  ++g_terminaisons;
  return 1;
}

TEST_F(MiseAJour, LaMiseAJourLogicielleNEstGardeeQueSigneeEtProposeLInstallation) {
  RessourcesEnLigne_DefinirServices({resultat_definir, resultat_afficher, terminer});
  thelvane::coquille::CoquilleSansEcran coquille;
  auto* avant = thelvane::coquille::installer(&coquille);
  coquille.ajouter_reponse(thelvane::coquille::kReponseOui);
  serveur_.fichier("/Index.txt", "ThelvaneOSX+1.75.3+Logiciel.tgz\n");
  const std::string logiciel = tgz({{"Setup.exe", "MZ installeur"}});
  // Unsigned first: nothing kept, no question.
  serveur_.fichier("/Logiciel.tgz", logiciel);
  EXPECT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 0), 0);
  EXPECT_FALSE(existe(maj() + "/Setup.exe"));
  EXPECT_TRUE(coquille.dialogues().empty());
  // Signed: unpacked into the updates folder, and the question leads to the shutdown.
  serveur_.fichier("/Logiciel.tgz.sig", signer(logiciel));
  g_terminaisons = 0;
  EXPECT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 0), 1) << trace();
  thelvane::coquille::installer(avant);
  EXPECT_EQ(lire_fichier(maj() + "/Setup.exe"), "MZ installeur");
  ASSERT_EQ(coquille.dialogues().size(), 1u);
  EXPECT_EQ(coquille.dialogues()[0].titre,
            "Des mises à jour sont disponibles sur le poste de travail"_w1252.c_str());
  EXPECT_EQ(g_terminaisons, 1);
}

}  // namespace
