// Updates and web resources against an HTTPS server of this test on the loopback, verified with
// the test authority: the update index, the signed parameter archive, the numbered packages, and
// the answers that must fail (absent, server error, silence, early close).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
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

// A more recent version listed without a file name becomes the best version, but there is no
// update to take: the search says none is available rather than announcing a file it has not.
TEST_F(MiseAJour, UneVersionPlusRecenteSansFichierNAnnonceRien) {
  serveur_.fichier("/Index.txt", "ThelvaneOSX+1.76\r\nThelvaneOSX+1.77+MAJ177.zip\r\n");
  ASSERT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 1), 1) << trace();
  EXPECT_EQ(MiseAJour_Etat().version, "1.76");
  EXPECT_EQ(MiseAJour_Etat().fichier, "");
  EXPECT_EQ(g_resultat_texte, "Aucune mise à jour applicable disponible\n"_w1252.c_str());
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

// An archive whose extraction stops at an entry that cannot be written (a folder stands where
// the file goes) is not a received archive, whatever its form.
TEST_F(MiseAJour, UneArchiveDeballeeEnPartieNEstPasRecue) {
  for (const char* nom : {"A.par", "Bloque.par", "Z.par"}) ecrire_fichier(app_ / nom, nom);
  const std::string zip = app_ / "recu.zip";
  char lignes[3][kTailleLigneArchive] = {};
  int i = 0;
  for (const char* nom : {"A.par", "Bloque.par", "Z.par"})
    std::snprintf(lignes[i++], kTailleLigneArchive, "%s", (app_ / nom).c_str());
  ASSERT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 3), 0);
  struct {
    const char* forme;
    std::string corps;
  } cas[] = {
      {"zip", lire_fichier(zip)},
      {"tar.gz", tgz({{"A.par", "A.par"}, {"Bloque.par", "B"}, {"Z.par", "Z.par"}})},
  };
  thelvane::test::creer_dossiers(params() + "/Bloque.par");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.forme);
    signe("/Params.zip", c.corps);
    EXPECT_EQ(QelWeb_TelechargerParametres(kFenetre), 0) << trace();
  }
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

// With a reference folder, the packages of the update server are kept there, and a
// synchronisation from that folder takes them as they were kept (name and signature).
TEST_F(MiseAJour, LesPaquetsDuServeurGardesDansLaReferenceSontPrisEnSynchronisation) {
  const std::string ref = app_ / "Reference";
  thelvane::test::creer_dossiers(ref);
  WritePrivateProfileString(Ini_SectionRepertoires(), "Mises_a_jour_ref", ref.c_str(),
                            Chemin_ProfilPrincipal());
  signe("/MAJ_THELVANE_1_75_2-1.TAR.GZ", tgz({{"Un.tab", "1"}}));
  ASSERT_EQ(MAJ_TelechargerPaquets(kFenetre, 0), 1) << trace();
  EXPECT_EQ(lire_fichier(ref + "/Un.tab"), "1");
  EXPECT_FALSE(existe(maj() + "/Un.tab"));
  ASSERT_EQ(MAJ_TelechargerPaquets(kFenetre, 1), 1) << trace();
  EXPECT_EQ(lire_fichier(maj() + "/Un.tab"), "1");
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

namespace {

// The software update, by what its first bytes make of it: a zip and a gzip'd tar are unpacked
// into the updates folder (the installer is then "Setup.exe"), a program ("MZ") is kept under
// its own name and is the installer, anything else is kept under its name with no installer.
// The question is asked only when the installer is there; a file that cannot be written fails.
TEST_F(MiseAJour, LaMiseAJourLogicielleEstGardeeSelonSonContenu) {
  RessourcesEnLigne_DefinirServices({resultat_definir, resultat_afficher, terminer});
  const std::string source = app_ / "Source";
  thelvane::test::creer_dossiers(source);
  ecrire_fichier(source + "/Setup.exe", "MZ installeur zip");
  const std::string zip = app_ / "logiciel.zip";
  char lignes[1][kTailleLigneArchive] = {};
  std::snprintf(lignes[0], sizeof lignes[0], "%s", (source + "/Setup.exe").c_str());
  ASSERT_EQ(Zip_CreerArchive(zip.c_str(), lignes, 1), 0);
  const std::string programme("MZ\x90\0\3", 5);
  struct {
    const char* fichier;
    std::string corps;
    bool dossier_en_travers;  // a folder already holds the file's name
    int32_t attendu;
    const char* garde;        // the file the updates folder then holds, and its bytes
    std::string contenu;
    bool question;
  } cas[] = {
      {"Logiciel.zip", lire_fichier(zip), false, 1, "Setup.exe", "MZ installeur zip", true},
      {"Tables.tgz", tgz({{"Tables.tab", "tables"}}), false, 1, "Tables.tab", "tables", false},
      {"Installe.exe", programme, false, 1, "Installe.exe", programme, true},
      {"Notes.txt", "le MZ en second", false, 1, "Notes.txt", "le MZ en second", false},
      {"Installe.exe", "MZ programme", true, 0, nullptr, "", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier + std::string(" ") + c.corps.substr(0, 4));
    std::filesystem::remove_all(maj());
    thelvane::test::creer_dossiers(maj());
    if (c.dossier_en_travers) thelvane::test::creer_dossiers(maj() + "/" + c.fichier);
    serveur_.fichier("/Index.txt", std::string("ThelvaneOSX+1.75.3+") + c.fichier + "\n");
    signe(std::string("/") + c.fichier, c.corps);
    thelvane::coquille::CoquilleSansEcran coquille;
    auto* avant = thelvane::coquille::installer(&coquille);
    coquille.ajouter_reponse(thelvane::coquille::kReponseNon);
    g_terminaisons = 0;
    EXPECT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 0), c.attendu) << trace();
    thelvane::coquille::installer(avant);
    EXPECT_EQ(coquille.dialogues().size(), c.question ? 1u : 0u);
    EXPECT_EQ(g_terminaisons, 0);
    EXPECT_FALSE(existe(maj() + "/tmp.zip"));
    if (c.garde != nullptr) {
      EXPECT_EQ(lire_fichier(maj() + "/" + c.garde), c.contenu);
    }
  }
}

// Each fetch after the index opens a new connection; when the server is gone by then, the
// download says so and keeps nothing, whether the update or its signature was lost.
TEST_F(MiseAJour, UneReconnexionRefuseeArreteLeTelechargementLogiciel) {
  serveur_.fichier("/Index.txt", "ThelvaneOSX+1.75.3+Logiciel.tgz\n");
  signe("/Logiciel.tgz", tgz({{"Setup.exe", "MZ installeur"}}));
  for (const int acceptees : {1, 2}) {
    SCOPED_TRACE(acceptees);
    Fen_Vider(kFenetre);
    serveur_.refuser_connexions_apres(acceptees);
    EXPECT_EQ(QelWeb_RechercherMiseAJour(kFenetre, 0), 0);
    serveur_.refuser_connexions_apres(-1);
    EXPECT_EQ(MiseAJour_Etat().fichier, "Logiciel.tgz");
    EXPECT_NE(trace().find("\n\nEchec reconnexion\n"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("Signature refusée"_w1252.c_str()), std::string::npos) << trace();
    EXPECT_FALSE(existe(maj() + "/Setup.exe"));
  }
}

// The wait of the test: while a two-part answer holds its rest and its first part has been
// received, it answers the scripted silences at once (keeping the seconds each stood for), then
// lets the rest go and waits on the connection.
ServeurMiseAJour* g_serveur = nullptr;
int g_silences = 0;
bool g_premiere_partie = false;
std::vector<int> g_secondes;
uint16_t attendre_avec_silences(int secondes) {
  if (g_serveur->en_pause() && g_premiere_partie) {
    if (g_silences > 0) {
      --g_silences;
      g_secondes.push_back(secondes);
      return 0;
    }
    g_serveur->reprendre();
  }
  const uint16_t r = QelcomLib_Attendre(secondes);
  if (r == 1 && g_serveur->en_pause()) g_premiere_partie = true;
  return r;
}

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

// A long software download traces how much has come at each 2-second silence and keeps
// receiving, up to the limit of the ordinary wait; the other fetches give up at their first
// silence, without that line.
TEST_F(MiseAJour, LeTelechargementLogicielTraceSaProgressionPendantLesSilences) {
  MisesAJour_DefinirAttentePourTests(0);  // the application's own waits, never lived through
  g_serveur = &serveur_;
  const AttenteTransport attente_avant = MisesAJour_DefinirAttenteTransportPourTests(attendre_avec_silences);
  serveur_.fichier("/Index.txt", "ThelvaneOSX+1.75.3+Logiciel.tgz\n");
  const std::string logiciel = tgz({{"Setup.exe", "MZ installeur"}});
  const std::string entete =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(logiciel.size()) + "\r\n\r\n";
  const std::size_t moitie = logiciel.size() / 2;
  const std::string premiere = entete + logiciel.substr(0, moitie);
  serveur_.repondre_en_deux("/Logiciel.tgz", premiere, logiciel.substr(moitie));
  serveur_.fichier("/Logiciel.tgz.sig", signer(logiciel));
  const std::string params = tgz({{"Params.par", "[A]\n"}});
  serveur_.repondre_en_deux("/Params.zip", "HTTP/1.1 200 OK\r\nContent-Length: " +
                                               std::to_string(params.size()) + "\r\n\r\n",
                            params);
  serveur_.fichier("/Params.zip.sig", signer(params));
  thelvane::coquille::CoquilleSansEcran coquille;
  auto* avant = thelvane::coquille::installer(&coquille);
  coquille.ajouter_reponse(thelvane::coquille::kReponseNon);
  const std::string ligne = "\nTaille utile données reçues (partiellement) : "_w1252.c_str() +
                            std::to_string(premiere.size());
  struct {
    const char* nom;
    int32_t (*telecharger)(int64_t);
    int silences;
    int32_t attendu;
    std::size_t lignes;  // of progress, each after a 2-second silence
  } cas[] = {
      {"logiciel, silences passageres", [](int64_t f) { return QelWeb_RechercherMiseAJour(f, 0); },
       3, 1, 3},
      {"logiciel, silence au-dela de l'attente", [](int64_t f) { return QelWeb_RechercherMiseAJour(f, 0); },
       8, 0, 7},
      {"archive de parametres", QelWeb_TelechargerParametres, 1, 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::filesystem::remove_all(maj());
    thelvane::test::creer_dossiers(maj());
    Fen_Vider(kFenetre);
    g_silences = c.silences;
    g_premiere_partie = false;
    g_secondes.clear();
    EXPECT_EQ(c.telecharger(kFenetre), c.attendu) << trace();
    EXPECT_EQ(g_silences, 0);
    EXPECT_EQ(occurrences(trace(), ligne), c.lignes) << trace();
    if (c.lignes > 0) {
      EXPECT_EQ(g_secondes, std::vector<int>(static_cast<std::size_t>(c.silences), 2));
    }
    EXPECT_EQ(existe(maj() + "/Setup.exe"), c.attendu == 1);
    EXPECT_EQ(trace().find("\n\nAbandon\n") != std::string::npos, c.attendu == 0);
    serveur_.reprendre();
  }
  thelvane::coquille::installer(avant);
  MisesAJour_DefinirAttenteTransportPourTests(attente_avant);
}

// The package name takes the product from the bundle's name: upper case, accents folded, any
// other sign a blank, and cut to its product word when it starts with one.
TEST_F(MiseAJour, LeNomDePaquetPrendLeProduitDuNomDuBundle) {
  struct {
    std::string bundle;
    const char* nom;
  } cas[] = {
      {"/Applications/ThelvaneOSX.app", "THELVANE_1_75_2-1"},
      {"/Applications/Meltaro Pro.app", "MELTARO_1_75_2-1"},
      {"/opt/cordex-sant\xe9.v2.app", "CORDEX_1_75_2-1"},
      {"/opt/Cordex", "CORDEX_1_75_2-1"},
      {"/opt/XThelvane.app", "XTHELVANE_1_75_2-1"},
      {"/opt/Cabinet.Dupont.app", "CABINET DUPONT_1_75_2-1"},
      {"/opt/Santé+2.app"_w1252.c_str(), "SANTE 2_1_75_2-1"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.bundle);
    MiseAJour_DefinirBundlePourTests(c.bundle.c_str());
    char nom[64] = {};
    EXPECT_EQ(MAJ_NomPaquet(1, maj().c_str(), nom, sizeof nom), 1);
    EXPECT_STREQ(nom, c.nom);
  }
  // The markers are looked for under the cut name; the buffer keeps what fits.
  MiseAJour_DefinirBundlePourTests("/Applications/Meltaro Pro.app");
  ecrire_fichier(maj() + "/MAJ_MELTARO_1_75_2-1.log", "");
  char court[9] = {};
  EXPECT_EQ(MAJ_NomPaquet(1, maj().c_str(), court, sizeof court), 2);
  EXPECT_STREQ(court, "MELTARO_");
  MiseAJour_DefinirBundlePourTests(nullptr);
}

}  // namespace
