// End to end, the invoice's road from the cards to its secured files with every real part: the
// headless application with its TCP command server and the built kobosx, the professional's CPS
// card and the patient card each in its card simulator (tools/cardsim) behind our reader-access
// manager (one reader terminal: the CPS card on coupler 1 as LECT1, the patient card on coupler 2
// as VIT0), the CPS card's token behind the PKCS#11 module stand-in, the act-coding framework on
// its test norm. Both cards are read for real (no recorded case), the invoice is secured (the
// patient card signs, then the CPS card with its code typed on the reader), and each output is
// checked by an outside reader. The patient card is of either generation: a second-generation
// card is authenticated offline under the anchors the installation names, refused without them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::kSeparerSignature;

const std::string kFin = "\r\n.\r\n";

using thelvane::test::CarteAuLecteur;

// How the workstation of a case is set up.
struct Route {
  // The CPS card is read at the reader (EXEC://P reads the card in LECT1); otherwise the
  // practitioner comes from the card management's recorded case 3 and the card in LECT1 only
  // signs.
  bool cps_lue = true;
  // [FSE] Type: 'S' secured (the patient card signs, then the CPS card), 'G' degraded (the CPS
  // card alone signs).
  char type_fse = 'S';
};

// The workstation whose reader terminal holds both cards: the CPS card on coupler 1 (LECT1, the
// profile's PS resource) and a first-generation patient card on coupler 2 (VIT0, the profile's
// patient-card resource), each in its card simulator; the patient card is read for real (no
// recorded case) and the beneficiary MARTIN PAUL chosen in the chooser.
class PosteRouteFacture : public thelvane::test::PosteFactureReelle {
 protected:
  virtual Route route() const { return {}; }

  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte.clear();
    r.profil_en_plus = "NomRessourceLecteur=VIT0\r\n";
    r.dialogues = "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  void SetUp() override {
    const thelvane::test::ReglagesPosteFacture r = reglages();
    const Route route_ = route();
    thelvane::test::installer_poste_facture_reelle(dossier_, port_, r);
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    const auto remplacer = [&profil](const std::string& avant, const std::string& apres) {
      const auto p = profil.find(avant);
      ASSERT_NE(p, std::string::npos) << avant;
      profil.replace(p, avant.size(), apres);
    };
    remplacer("Cas_OB=1\r\n", "");
    if (route_.cps_lue) remplacer("Cas_PS=3\r\n", "");
    remplacer("[FSE]\r\nType=G\r\n", std::string("[FSE]\r\nType=") + route_.type_fse + "\r\n");
    ASSERT_FALSE(HasFatalFailure());
    thelvane::test::ecrire_fichier(ini, profil);
    // One reader terminal, one channel: the CPS card's resource on coupler 1, the patient card's
    // on coupler 2, as the reader-access manager's check of a read under the CPS card wants them.
    thelvane::test::ecrire_fichier(
        dossier_.chemin("racine/Library/Preferences/trelm.ini"),
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    const std::string trelm = dossier_.chemin("racine/Library/Application Support/trelm/");
    ASSERT_TRUE(carte_cps_.inserer(trelm + "LECT1.carte", dossier_.chemin("cps.modele"),
                                   dossier_.chemin("cps.journal")))
        << "CPS card simulator";
    ASSERT_TRUE(carte_patient_.inserer(trelm + "VIT0.carte", modele_patient(), dossier_.chemin("patient.journal")))
        << "patient card simulator";
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, r.dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    PosteFactureReelle::TearDown();
    carte_patient_.retirer();
  }

  // The patient card's model (tools/cardsim).
  virtual std::string modele_patient() const {
    return thelvane::test::dossier_sources() + "/fixtures/route_facture/scot_foyer.modele";
  }

  // The commands a card simulator's journal holds ("> " lines).
  std::size_t commandes(const std::string& journal) const {
    const std::string texte = thelvane::test::contenu_ou_vide(dossier_.chemin(journal));
    std::size_t n = 0;
    for (std::size_t p = texte.find("> "); p != std::string::npos; p = texte.find("\n> ", p + 1)) ++n;
    return n;
  }

  CarteAuLecteur carte_patient_;
};

using thelvane::test::kConsultation;


// The host reads the CPS card in LECT1 (its code typed on the reader's keypad, none given to the
// card system), then the patient card in VIT0 under it: both simulators answer the card layer's
// commands, the practitioner is the card's (its billing number), the first-generation card's
// read passes and the beneficiary chosen in the chooser is the one answered and written to
// Patient.par.
TEST_F(PosteRouteFacture, the_cps_card_and_a_first_generation_patient_card_are_read_at_the_reader) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  EXPECT_EQ(p.rfind("OK/P", 0), 0u) << p;
  EXPECT_GT(commandes("cps.journal"), 0u);
  const std::string praticien = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Praticien.par"));
  EXPECT_NE(praticien.find("PS.Num\xC3\xA9ro=75112345\n"), std::string::npos) << praticien;
  EXPECT_NE(praticien.find("PS.Cat_carte=T\n"), std::string::npos) << praticien;

  EXPECT_EQ(commandes("patient.journal"), 0u);
  const std::string v = hote.demander("EXEC://V");
  EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  EXPECT_GT(commandes("patient.journal"), 0u);
  // The program's output reaches its file a little after the answer: the read's end is awaited.
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=45"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"DLG Lire Carte PS (cas 0) = 0", "Lire Carte PS = 0",
                                  "DLG Lire Droits Carte ORBILE (cas 0) = 0", "RessourceLecteur : VIT0",
                                  "Lire Droits Carte ORBILE = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  thelvane::test::verifier_patient_du_foyer(dossier_);
}

// The part of an invoice file as stored, unscrambled by the tools' reader into `clair`.
std::string en_clair(const std::string& chemin, const std::string& clair) {
  std::string sortie;
  if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(chemin) +
                            " > " + entre_apostrophes(clair),
                        &sortie) != 0)
    return {};
  return lire_fichier(clair);
}


// The same workstation whose practitioner is the card management's recorded case 3 (the CPS card
// in LECT1 signs), invoices of type G: the CPS card alone signs.
class PosteRouteFactureCPS : public PosteRouteFacture {
 protected:
  Route route() const override { return {false, 'G'}; }
};

// The patient card read at the reader makes the invoice's patient; one consultation is entered,
// priced, put through the act-coding framework's full control and closed; command 64 formats it,
// ciphers it and has the CPS card sign it (its code typed on the reader), then writes its files.
// Outside readers check them: python3 reads the summary's amounts; openssl verifies the CMS of
// the part's E run over the records before it, chained to the CPS authority's root with the
// certificate of the Z run (the card's), and refuses it over a record changed; python3 reads the
// index: the practitioner, the plain part's SHA-256.
TEST_F(PosteRouteFactureCPS, the_invoice_of_the_card_read_at_the_reader_is_signed_by_the_cps_card) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  EXPECT_GT(commandes("patient.journal"), 0u);
  deposer_actes(kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"Lire Droits Carte ORBILE = 0", "R\xE8gles finales", "Controle complet = 0",
                                  "Ressource PS : LECT1", "Code porteur : (aucun)", "Formater Factures = 0",
                                  "Chiffrer Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  EXPECT_EQ(sortie.find("Signer Facture Orbile"), std::string::npos) << "type G: the CPS card alone signs";
  // The summary as python3 reads it: the card read's patient, the consultation priced at the
  // statutory rate of 70 %, third-party payment of the statutory part.
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string ligne :
       {"Facture.Cle_patient=MARTIN/PAUL/0/196803141/1234578123456\n", "Facture.Numero=000000001\n",
        "Prestation.Code=C\n", "Tarification.Taux=70\n", "Tarification.Montant_honoraires=25.00\n",
        "Tarification.Montant_remboursable_AMO=17.50\n", "Tarification.Total_AMO=17.50\n",
        "Tarification.Total_assure=7.50\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;

  const std::string base = dossier_.chemin("FSE/File000000001.");
  for (const char* ext : {"fse", "hif", "kob", "inf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((base + ext).c_str(), &st), 0) << ext;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ext;
  }
  const std::string partie = en_clair(base + "fse", dossier_.chemin("fse.clair"));
  ASSERT_FALSE(partie.empty());
  ASSERT_EQ(partie.size() % 128, 0u);

  const std::string signature = dossier_.chemin("signature");
  std::string runs;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kSeparerSignature) + " " +
                                  entre_apostrophes(dossier_.chemin("fse.clair")) + " " + entre_apostrophes(signature),
                              &runs),
            0)
      << runs;
  EXPECT_EQ(runs.rfind("14 ", 0), 0u) << runs;
  const std::string autorite = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem";
  const auto verifier = [&](const std::string& contenu, std::string* journal) {
    return executer_commande("openssl cms -verify -binary -inform DER -in " + entre_apostrophes(signature + ".cms") +
                                 " -content " + entre_apostrophes(contenu) + " -CAfile " + entre_apostrophes(autorite) +
                                 " -certfile " + entre_apostrophes(signature + ".pem") + " -purpose any -out /dev/null",
                             journal);
  };
  std::string journal;
  EXPECT_EQ(verifier(signature + ".contenu", &journal), 0) << journal;
  std::string altere = lire_fichier(signature + ".contenu");
  altere[1] = altere[1] == '9' ? '8' : '9';
  thelvane::test::ecrire_fichier(signature + ".altere", altere);
  EXPECT_NE(verifier(signature + ".altere", &journal), 0) << "a changed record";
  std::string sujet;
  ASSERT_EQ(executer_commande("openssl x509 -noout -subject -in " + entre_apostrophes(signature + ".pem"), &sujet), 0);
  EXPECT_NE(sujet.find("DUPONT"), std::string::npos) << sujet;

  std::string index;
  ASSERT_EQ(executer_commande(
                "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                "c.optionxform=str; c.read(sys.argv[1], encoding='cp1252'); s=c['000000001']; "
                "print(s['NumPS'], s['SHA256FSE'])\" " +
                    entre_apostrophes(base + "hif"),
                &index),
            0)
      << index;
  std::string empreinte;
  ASSERT_EQ(executer_commande("sha256sum " + entre_apostrophes(dossier_.chemin("fse.clair")) + " | cut -c1-64",
                              &empreinte),
            0);
  EXPECT_EQ(index, "75112345 " + empreinte);
}

// The same reader terminal with a second-generation patient card in VIT0
// (fixtures/cartes_simulees/orbile2_orbile1.modele: its directory names the application, its
// file "ORBILE 1" carries first-generation zones).
class PosteRouteFactureOrbile2 : public PosteRouteFacture {
 protected:
  std::string modele_patient() const override {
    return thelvane::test::dossier_sources() + "/fixtures/cartes_simulees/orbile2_orbile1.modele";
  }
};

// Every read of a second-generation card asks its offline authentication; no authority's anchor
// of this installation vouches for the card, so the read is refused with the card system's
// status (0xFF20, the authentication failed) and no patient is defined: the card was talked to,
// but nothing it gave is taken.
TEST_F(PosteRouteFactureOrbile2, a_second_generation_card_no_authority_vouches_for_is_refused) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander("EXEC://V"), "OK/EErreur KORUM-Orbile n\xB0 FF20" + kFin);
  EXPECT_GT(commandes("patient.journal"), 0u);
  EXPECT_FALSE(fs::exists(dossier_.chemin("Interf/Patient.par")));
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=45"));
  EXPECT_NE(lire_fichier(dossier_.chemin("sortie.txt")).find("Lire Droits Carte ORBILE = FF20"),
            std::string::npos);
}

// The household's card of fixtures/route_facture/scot_foyer.modele made a second-generation test
// card of the test authority (`base`, one of tools/autorite_cartes' models: sha256_essai.modele,
// card type D2, its certificates signed under the second generation's test authority; or
// sha256_essai_signature.modele, the same card that also signs invoices), written to `chemin`. The
// chip's working zone (0100-1800 in half-bytes: the zones' words from its start, its table of
// contents of 4-byte entries at its end, from the end downward to the end entry) moves into the
// card's first-generation-compatible file 3001 (3956 bytes, its last 44 not the zones'), each
// entry's address moved from the chip's base 0100 to the file's 0: the same zones, the same
// beneficiaries. A failure names what was not as expected.
::testing::AssertionResult ecrire_modele_orbile2_foyer(const std::string& chemin,
                                                       const std::string& base = "sha256_essai.modele") {
  constexpr std::size_t DEBUT = 0x0100, FIN = 0x1800, TAILLE_3001 = 3956, RESERVE_3001 = 44;
  constexpr std::size_t TAILLE = (FIN - DEBUT) / 2;
  std::vector<uint8_t> puce(TAILLE, 0xFF);
  std::istringstream scot(lire_fichier(thelvane::test::dossier_sources() + "/fixtures/route_facture/scot_foyer.modele"));
  for (std::string ligne; std::getline(scot, ligne);) {
    std::istringstream mots(ligne);
    std::string mot;
    std::size_t adresse = 0;
    if (!(mots >> mot) || mot != "MEMOIRE" || !(mots >> std::hex >> adresse)) continue;
    if (adresse < DEBUT || adresse >= FIN) continue;
    unsigned octet = 0;
    for (std::size_t o = (adresse - DEBUT) / 2; mots >> std::hex >> octet && o < TAILLE; ++o)
      puce[o] = static_cast<uint8_t>(octet);
  }
  std::vector<uint8_t> fichier(TAILLE_3001, 0xFF);
  std::size_t fin_zones = 0;
  for (std::size_t i = 0;; ++i) {
    if (4 * (i + 1) > TAILLE) return ::testing::AssertionFailure() << "no end entry in the chip's table of contents";
    const uint8_t* e = &puce[TAILLE - 4 * (i + 1)];
    const uint8_t type = static_cast<uint8_t>((e[0] & 0x3F) << 2 | e[1] >> 6);
    const std::size_t adresse = static_cast<std::size_t>(e[2] & 0x3F) << 8 | e[3];
    if (adresse < DEBUT) return ::testing::AssertionFailure() << "an entry below the working zone";
    const std::size_t deplacee = adresse - DEBUT;
    uint8_t* d = &fichier[TAILLE_3001 - RESERVE_3001 - 4 * (i + 1)];
    d[0] = e[0];
    d[1] = e[1];
    d[2] = static_cast<uint8_t>((e[2] & 0xC0) | ((deplacee >> 8) & 0x3F));
    d[3] = static_cast<uint8_t>(deplacee & 0xFF);
    if (type == 0xFF) {  // the end entry: the zones' words end there
      fin_zones = deplacee / 2;
      break;
    }
  }
  std::copy(puce.begin(), puce.begin() + static_cast<long>(fin_zones), fichier.begin());
  std::string fichier_3001 = "FICHIER 3001\n";
  for (std::size_t o = 0; o < TAILLE_3001; o += 32) {
    char ligne[32];
    std::snprintf(ligne, sizeof ligne, "OCTETS 3001 %04zX", o);
    fichier_3001 += ligne;
    for (std::size_t j = o; j < o + 32 && j < TAILLE_3001; ++j) {
      char octet[4];
      std::snprintf(octet, sizeof octet, " %02X", fichier[j]);
      fichier_3001 += octet;
    }
    fichier_3001 += "\n";
  }
  std::string modele = lire_fichier(thelvane::test::dossier_fixtures() + "/cartes_authentifiees/" + base);
  const std::string avant = "FICHIER 3001 DONNEES 00 01 02 03\n";
  const auto p = modele.find(avant);
  if (p == std::string::npos) return ::testing::AssertionFailure() << "no file 3001 in the authority's card";
  modele.replace(p, avant.size(), fichier_3001);
  thelvane::test::ecrire_fichier(chemin, modele);
  return ::testing::AssertionSuccess();
}

// The road's workstation (both cards read at the reader, invoices of type G) whose installation
// lays the test authority's anchors, its test mode on, with the household's card as a
// second-generation test card of that authority in VIT0.
class PosteRouteFactureOrbile2Authentifiee : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    r.ancres_essai = true;
    return r;
  }
  std::string modele_patient() const override {
    const std::string chemin = dossier_.chemin("orbile2_foyer.modele");
    EXPECT_TRUE(ecrire_modele_orbile2_foyer(chemin));
    return chemin;
  }
};

// The second-generation card read at the reader for real: the card is authenticated offline (it
// signs the layer's challenge with its certified key: INTERNAL AUTHENTICATE in its journal, under
// the anchors korum.ini names), its zones read under the CPS card, and the beneficiary chosen is
// written to Patient.par as the first-generation card's is. An invoice made from it is priced,
// formatted, ciphered and signed by the CPS card (type G), its part carrying the card's insured
// person, and openssl verifies the CPS card's signature over it.
TEST_F(PosteRouteFactureOrbile2Authentifiee, a_second_generation_card_of_the_test_authority_is_read_and_invoiced) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  const std::string journal_carte = thelvane::test::contenu_ou_vide(dossier_.chemin("patient.journal"));
  EXPECT_NE(journal_carte.find("> 00 88 00"), std::string::npos) << "the card was asked to authenticate itself";
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=45"));
  EXPECT_NE(lire_fichier(dossier_.chemin("sortie.txt")).find("Lire Droits Carte ORBILE = 0"), std::string::npos);
  thelvane::test::verifier_patient_du_foyer(dossier_);

  deposer_actes(kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape :
       {"Controle complet = 0", "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  EXPECT_NE(resume.find("Facture.Cle_patient=MARTIN/PAUL/0/196803141/1234578123456\n"), std::string::npos) << resume;
  const std::string partie = en_clair(dossier_.chemin("FSE/File000000001.fse"), dossier_.chemin("fse.clair"));
  ASSERT_FALSE(partie.empty());
  ASSERT_EQ(partie.size() % 128, 0u);
  EXPECT_EQ(partie.substr(0, 1) + partie.substr(35, 1), "2A");
  EXPECT_EQ(partie.substr(11, 13), "1234578123456") << "the card's insured person";

  const std::string signature = dossier_.chemin("signature");
  std::string runs;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kSeparerSignature) + " " +
                                  entre_apostrophes(dossier_.chemin("fse.clair")) + " " + entre_apostrophes(signature),
                              &runs),
            0)
      << runs;
  std::string journal;
  EXPECT_EQ(executer_commande("openssl cms -verify -binary -inform DER -in " + entre_apostrophes(signature + ".cms") +
                                  " -content " + entre_apostrophes(signature + ".contenu") + " -CAfile " +
                                  entre_apostrophes(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem") +
                                  " -certfile " + entre_apostrophes(signature + ".pem") + " -purpose any -out /dev/null",
                              &journal),
            0)
      << journal;
}

// A secured invoice of the workstation on `port` (its profile's invoices of type S): the host reads
// both cards, drops one consultation and runs the act entry and the formatting (EXEC://A), whose
// steps are securing mode 3: formatting, cipher, the patient card's signature, then the CPS
// card's. `partie` receives the stored part unscrambled (also in the folder's fse.clair).
void securiser_consultation(int port, const thelvane::test::DossierApplication& dossier, std::string* partie) {
  thelvane::test::ClientBoucleLocale hote(port, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  thelvane::test::ecrire_fichier(dossier.chemin("Interf/Actes.par"), kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier.chemin("sortie.txt"));
  for (const std::string etape : {"ModeSecur 3", "Formater Factures = 0", "Chiffrer Factures = 0",
                                  "Signer Facture Orbile = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  *partie = en_clair(dossier.chemin("FSE/File000000001.fse"), dossier.chemin("fse.clair"));
  ASSERT_FALSE(partie->empty());
  ASSERT_EQ(partie->size() % 128, 0u);
}

// The same workstation, invoices of type S: the household's second-generation card that also
// signs invoices (its security object "SIG-AMO ", its master key named "K10ABC") signs, then the
// CPS card.
class PosteRouteFactureOrbile2Securisee : public PosteRouteFactureOrbile2Authentifiee {
 protected:
  std::string modele_patient() const override {
    const std::string chemin = dossier_.chemin("orbile2_foyer_signe.modele");
    EXPECT_TRUE(ecrire_modele_orbile2_foyer(chemin, "sha256_essai_signature.modele"));
    return chemin;
  }
  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::factures_securisees(dossier_));
  }
};

// The secured road with the second-generation card ([FSE] Type=S): the card read at the reader
// makes the invoice's patient; command 64 formats the invoice, ciphers it, has the card in VIT0
// sign it (checked against the invoice's registration number, then its security object "SIG-AMO "
// computes a cryptogram of the part's digest: a type-D record of mask type 3, a card of the second
// generation without the AES key), then the CPS card, and writes its files. Outside readers check
// them: python3 recomputes the digest of the part as the card was asked to sign it and finds the
// card's checksum of it in the D record (the card simulator's: the bytes' sum, then that sum XOR
// 11, 22 ... 77), and the card information the master key's name "K10ABC" gives (its characters
// 2, n-2, n-1 and n read as hexadecimal: 1ABC); openssl verifies the CPS card's CMS over the
// records, the D record among them.
TEST_F(PosteRouteFactureOrbile2Securisee, the_second_generation_card_signs_the_invoice_then_the_cps_card) {
  std::string partie;
  ASSERT_NO_FATAL_FAILURE(securiser_consultation(port_, dossier_, &partie));
  EXPECT_EQ(partie.substr(11, 13), "1234578123456") << "the card's insured person";

  thelvane::test::EnregistrementCarte e;
  ASSERT_NO_FATAL_FAILURE(thelvane::test::lire_enregistrement_carte(dossier_.chemin("fse.clair"), &e));
  EXPECT_EQ(e.types_d, 1u) << "the patient card's record";
  EXPECT_EQ(e.masque, "3") << "a second-generation card without the AES key";
  unsigned somme = 0;
  for (std::size_t i = 0; i < 64; i += 2) somme += std::stoul(e.condensat.substr(i, 2), nullptr, 16);
  std::string attendu;
  for (unsigned k = 0; k < 8; ++k) {
    char octet[3];
    std::snprintf(octet, sizeof octet, "%02x", (somme & 0xFF) ^ (0x11 * k));
    attendu += octet;
  }
  EXPECT_EQ(e.cryptogramme, attendu + std::string(16, '0')) << "the card's checksum of the part's digest, zero-padded";
  EXPECT_EQ(e.zeros, 110u) << "no carried data";
  EXPECT_NE(e.serie, "ffffffff") << "the card's serial number written";
  EXPECT_EQ(e.infos, "1abc") << "the card information of its master key's name";

  // The CPS card signs the part as masked for securing mode 3, the D record among the records.
  thelvane::test::verifier_signature_cps(dossier_.chemin("fse.clair"), dossier_.chemin("signature"));
}

// The secured road's workstation: both cards read at the reader (the road's CPS card in LECT1,
// the household's patient card in VIT0), invoices of type S.
class PosteRouteFactureSecurisee : public thelvane::test::PosteRouteCartes {
 protected:
  // The household's card on a chip whose mask version is the SCOT chip's (14): a first-generation
  // card signs with its certificate's result, which only the SCOT and IGEA chips give.
  std::string modele_patient() const override {
    EXPECT_TRUE(thelvane::test::ecrire_modele_foyer_scot(dossier_.chemin("scot_foyer_signe.modele")))
        << "no chip type in the card's model";
    return dossier_.chemin("scot_foyer_signe.modele");
  }
  // Invoices of type S: the patient card signs, then the CPS card.
  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::factures_securisees(dossier_));
  }
};


// The secured road ([FSE] Type=S): the patient card read at the reader makes the invoice's
// patient; one consultation is entered and closed; command 64 formats the invoice, ciphers it
// (the beneficiary's registration number and the flux type stay in clear), has the patient
// card in VIT0 sign it (the card is checked against the invoice's registration number, then
// certifies the part's digest: a type-D record), then the CPS card in LECT1 (its code typed on
// the reader), and writes its files. Outside readers check them: python3 recomputes the digest
// of the part as the patient card signed it and finds it under the D record's cryptogram (a
// SCOT chip certifies the digest's first six bytes, the chip's certificate as the card
// simulator computes it), the card's serial number and information in the certification zone;
// openssl verifies the CPS card's CMS of the E run over the records before it, the D record
// among them, chained to the CPS authority's root, and refuses it over a changed cryptogram.
TEST_F(PosteRouteFactureSecurisee, the_secured_invoice_is_signed_by_the_patient_card_then_the_cps_card) {
  std::string partie;
  ASSERT_NO_FATAL_FAILURE(securiser_consultation(port_, dossier_, &partie));
  // The beneficiary's record keeps the registration number and the flux type the card was
  // checked against; its name is ciphered.
  EXPECT_EQ(partie.substr(0, 1) + partie.substr(35, 1), "2A");
  EXPECT_EQ(partie.substr(11, 13), "1234578123456") << "the card's insured person";
  EXPECT_EQ(partie[36], 'T');

  std::string serie, infos;
  ASSERT_NO_FATAL_FAILURE(
      thelvane::test::verifier_enregistrement_carte_scot(dossier_.chemin("fse.clair"), &serie, &infos));
  EXPECT_EQ(serie, "01091a2b") << "the card's serial number, as its read gives it";
  EXPECT_EQ(infos, "0001") << "the card's inserter number";

  // The CPS card's signature covers the patient card's record; it signs the part as masked for
  // securing mode 3, the end record's securing mode as "*".
  thelvane::test::verifier_signature_cps(dossier_.chemin("fse.clair"), dossier_.chemin("signature"));
}

}  // namespace
