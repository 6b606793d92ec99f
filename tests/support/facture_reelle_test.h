#pragma once
// Test support: the invoicing workstation on its real road. The headless application with its
// TCP command server, both cards read from their recorded cases, the real act-coding framework
// on its test norm (fixtures/vod/norme), the card-system frameworks of the build, and every
// reference table of the application's test norm (fixtures/norme_tab, but the quality table: the
// recorded patient card's beneficiary list is answered without it). A host drops Actes.par in
// the interface folder and runs the act entry (command 61) then the formatting (command 64).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace thelvane::test {

// What the workstation's profile may vary; the rest is fixed by installer_poste_facture_reelle.
struct ReglagesPosteFacture {
  // The day the application takes as today ([Param√®tres] Date_du_jour, DD/MM/YY).
  std::string date_du_jour = "15/06/26";
  // Keys added to the profile's [ParamËtres] section (CRLF-ended lines), e.g. "Verif_FSE=N\r\n".
  std::string parametres_en_plus;
  // Lines added to the profile as they are (sections and keys, CRLF-ended), e.g. "[FSE]\r\n...".
  std::string profil_en_plus;
  // Keys added to the profile's [RÈpertoires] section (CRLF-ended lines), e.g. "Lots=...\r\n".
  std::string repertoires_en_plus;
  // The patient card's recorded zone (a card zone of fixtures/cartes).
  std::string zone_patient = "trois_beneficiaires.zone";
  // When not empty, the patient card's zone in that text form (the form of fixtures/cartes),
  // in place of the recorded one: a case's own card.
  std::string zone_patient_texte;
  // The headless responder's answers (the beneficiary list of a card of several beneficiaries).
  std::string dialogues = choix_martin_julie();
  // The built kobosx formats, ciphers and signs the invoice (command 64 then writes its files):
  // the norm's binary tables and scripts, the CPS card's token behind the PKCS#11 stand-in and
  // the card-signature double. Without it, the card-system calls answer "not open".
  bool kobosx_reel = false;
  // With kobosx_reel: the professional's CPS card sits in the reader LECT1 (the card simulator
  // behind our reader-access manager, the platform's PC/SC framework under the workstation's
  // system root), the profile names LECT1 as the PS resource and korum.ini the CPS authority, so
  // the professional's signature reaches a card. The fixture starts and stops the simulator.
  bool cps_au_lecteur = false;
  // With kobosx_reel: the test authority's anchors (tools/autorite_cartes' ancres.txt) laid in
  // the tables folder and named by korum.ini ([mgc] FichierAncres), its test mode on
  // (ModeEssaiAuthentification=1), so that a second-generation test card under that authority
  // is read. Without it no anchor is set and every second-generation card is refused, as on a
  // workstation where nobody gave any.
  bool ancres_essai = false;
};

// The working folders of the workstation's application folder.
inline DossierApplication dossier_poste_facture() {
  return DossierApplication(
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "lib", "travail", "mgc"});
}

// The workstation with the built kobosx and the recorded cards: the insured person's card is the
// covered one (no complementary insurer), no dialogue answered.
inline ReglagesPosteFacture reglages_kobosx_assure_couvert() {
  ReglagesPosteFacture r;
  r.zone_patient = "assure_couvert.zone";
  r.dialogues = "";
  r.kobosx_reel = true;
  return r;
}

// The workstation with the built kobosx and the professional's CPS card in the reader LECT1 (the
// card simulator behind our reader-access manager, the platform's PC/SC framework), LECT1 named
// as the PS resource; the insured person's card is the covered one, made a test card: the
// simulated CPS card is a test card, which signs test invoices only.
inline ReglagesPosteFacture reglages_cps_au_lecteur() {
  ReglagesPosteFacture r;
  std::string carte = lire_fichier(dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  r.zone_patient_texte = carte;
  r.dialogues = "";
  r.kobosx_reel = true;
  r.cps_au_lecteur = true;
  return r;
}

// Installs the workstation in `dossier` (made by dossier_poste_facture()): the frameworks linked
// from the build, the norm's tables and the act-coding norm's table file, korum.ini, the profile
// (server on `port`, CPS case 3 and patient case 1 read through the card management's recorded
// cases, invoices of type G, the analysis trace on) and both recorded cards (the patient card's
// zone as the settings name it).
inline void installer_poste_facture_reelle(const DossierApplication& dossier, int port,
                                           const ReglagesPosteFacture& reglages = {}) {
  namespace fs = std::filesystem;
  const std::string sortie = dossier_sortie(), lib = dossier.chemin("lib");
  if (reglages.kobosx_reel) {
    installer_kobosx(dossier, dossier.chemin("kobosx.trace"));
    installer_cartes_poste(dossier);
    if (reglages.ancres_essai) {
      const std::string ancres = dossier.chemin("Tables/ancres.txt");
      ecrire_fichier(ancres, lire_fichier(dossier_fixtures() + "/cartes_authentifiees/ancres.txt"));
      std::string korum = lire_fichier(dossier.chemin("korum.ini"));
      korum.replace(korum.find("[mgc]\r\n"), 7,
                    "[mgc]\r\nFichierAncres=" + ancres + "\r\nModeEssaiAuthentification=1\r\n");
      ecrire_fichier(dossier.chemin("korum.ini"), korum);
    }
    // The invoice cipher's certificates (the test cipher authority's set: the recipients' chains
    // and the revocation list) beside the norm's tables, where the cipher looks them up; never
    // its private keys.
    for (const auto& e : fs::directory_iterator(dossier_fixtures() + "/autorite_chiffrement"))
      if (e.is_regular_file() && e.path().extension() != ".key")
        fs::copy_file(e.path(), dossier.chemin("Tables") + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing);
  }
  if (reglages.kobosx_reel && reglages.cps_au_lecteur) {
    const std::string racine = dossier.chemin("racine");
    creer_dossiers(racine + "/Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(sortie + "/trelm/" + nom + ".framework",
                                   racine + "/Library/Frameworks/" + nom + ".framework");
    creer_dossiers(racine + "/Library/Preferences");
    ecrire_fichier(racine + "/Library/Preferences/trelm.ini",
                   "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\n"
                   "PAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n");
    creer_dossiers(racine + "/Library/Application Support/trelm");
    creer_dossiers(racine + "/System/Library/Frameworks");
    fs::create_directory_symlink(sortie + "/pcsc/PCSC.framework",
                                 racine + "/System/Library/Frameworks/PCSC.framework");
    std::string korum = lire_fichier(dossier.chemin("korum.ini"));
    korum.replace(korum.find("[kob]\r\n"), 7,
                  "[kob]\r\nRacinesAutoriteCPS=" + dossier_fixtures() + "/jeton_cps/autorite/ac.pem\r\n");
    ecrire_fichier(dossier.chemin("korum.ini"), korum);
    // The workstation's reader has a keypad (Code_au_lecteur=O): no code is given to the card
    // system, and the holder types the card's code (the token's, 1234) on the reader.
    const std::string conf = racine + "/usr/local/lib/p11proxy.conf";
    ecrire_fichier(conf, lire_fichier(conf) + "code_lecteur = 1234\n");
  }
  for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx", "kobosx"}) {
    if (reglages.kobosx_reel && std::string(nom) != "actrulesosx") continue;
    fs::create_directories(lib + "/" + nom + ".framework");
    fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom,
                       lib + "/" + nom + ".framework/" + nom);
  }
  for (const auto& e : fs::directory_iterator(dossier_fixtures() + "/norme_tab"))
    if (e.path().extension() == ".tab" && e.path().stem() != "Qualite")
      fs::copy_file(e.path(), dossier.chemin("Tables") + "/" + e.path().filename().string(),
                    fs::copy_options::overwrite_existing);
  ecrire_fichier(dossier.chemin("Tables/table_v2.vod"),
                 lire_fichier(dossier_fixtures() + "/vod/norme/table_v2.vod"));
  const std::string vod = "[VOD]\r\nrepertoiretable=" + dossier.chemin("Tables") + "\r\n";
  if (reglages.kobosx_reel)
    ecrire_fichier(dossier.chemin("korum.ini"), lire_fichier(dossier.chemin("korum.ini")) + vod);
  else
    ecrire_fichier(dossier.chemin("korum.ini"), "[commun]\r\nRepertoireTravail=\r\n" + vod);
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=" + std::string(reglages.kobosx_reel ? "O" : "N") +
                 "\r\nVOD_lib=O\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                 "Serveur_port=" + std::to_string(port) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                 "Code_au_lecteur=O\r\nDate_du_jour=" + reglages.date_du_jour + "\r\n" +
                 reglages.parametres_en_plus +
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\nSimulateur=" + dossier.chemin("Simulateur") +
                 "\r\nTables=" + dossier.chemin("Tables") + "\r\nFSE=" + dossier.chemin("FSE") +
                 "\r\n" + reglages.repertoires_en_plus +
                 "[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                 "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n" +
                 (reglages.kobosx_reel && reglages.cps_au_lecteur
                      ? "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\n"
                      : "") +
                 reglages.profil_en_plus);
  // The fund table and the supporting documents that mode G asks for.
  ecrire_tables_facture(dossier);
  // The care-pathway situations a general practitioner's act is placed in: 03 to 05 and 11 with
  // the attending doctor's declaration (its IPS letter, then the one without it).
  ecrire_table(dossier, "SitPdS",
               "01,Acces direct specifique,0,A,A\r\n02,Urgence,0,U,U\r\n03,Medecin traitant,1,T,N\r\n"
               "04,Nouveau medecin traitant,1,T,N\r\n05,Medecin traitant remplace,1,R,N\r\n"
               "07,Hors residence,0,H,H\r\n11,Oriente par le MT,1,O,S\r\n"
               "12,Oriente par un autre medecin,0,M,M\r\n");
  ecrire_cas_carte_ps(dossier);
  ecrire_cas_carte_patient(dossier, reglages.zone_patient);
  if (!reglages.zone_patient_texte.empty()) {
    const Octets carte = depuis_texte(reglages.zone_patient_texte);
    ecrire_fichier(dossier.chemin("Simulateur/OBD001.sim"),
                   std::string(reinterpret_cast<const char*>(carte.data()), carte.size()));
  }
}

// The line "Services non install√©s : ..." of the folder's analysis trace (empty when absent).
inline std::string ligne_services_non_installes(const DossierApplication& dossier) {
  const std::string analyse = lire_fichier(dossier.chemin("Analyse.txt"));
  const auto debut = analyse.find("Services non install");
  if (debut == std::string::npos) return {};
  return analyse.substr(debut, analyse.find('\n', debut) - debut);
}

// The rule services the act entry and the closing call: none may stay on its fallback.
inline const std::vector<std::string>& services_de_regles() {
  static const std::vector<std::string> services = {
      "Regles_", "DefinitionFacture.", "SaisieActes.", "PrixUnitaire.", "ActesSecondaires.",
      "ExonerationFacture.", "ReglesFinales.", "ControleCCAM.", "CCAMbis.", "CCAMbisPrix.",
      "PlafondsDentaires.", "ClotureFacture.DeterminerExoneration",
      "ClotureFacture.Acte_DeterminerExoneration"};
  return services;
}

// A section.key=value line per key of a profile file (cp1252), as python3's own reader sees it
// (UTF-8 out).
inline std::string lire_profil_python(const std::string& chemin) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False)\n"
      "c.optionxform = str\n"
      "c.read_file(open(sys.argv[1], encoding='cp1252'))\n"
      "for s in c.sections():\n"
      "    for k, v in c.items(s):\n"
      "        print(s + '.' + k + '=' + v)\n";
  std::string sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(chemin), &sortie) != 0)
    return "(unreadable) " + sortie;
  return sortie;
}

// A card model in a card simulator (tools/cardsim) listening where the reader-access manager
// looks for one resource's card; stopped by process id.
class CarteAuLecteur {
 public:
  CarteAuLecteur() = default;
  ~CarteAuLecteur() { retirer(); }
  CarteAuLecteur(const CarteAuLecteur&) = delete;
  CarteAuLecteur& operator=(const CarteAuLecteur&) = delete;

  // True once it listens on `socket`.
  bool inserer(const std::string& socket, const std::string& modele, const std::string& journal) {
    const std::string cardsim = dossier_sortie() + "/bin/cardsim";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::execl(cardsim.c_str(), "cardsim", "--ecoute", socket.c_str(), "--modele", modele.c_str(),
              "--journal", journal.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits on the socket's presence, a bounded number of short polls.
    for (int i = 0; i < 1000; ++i) {
      if (std::filesystem::exists(socket)) return true;
      int statut = 0;
      if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      ::usleep(10000);
    }
    return false;
  }
  void retirer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The rig's CPS card model (fixtures/cartes_simulees/cps.modele) as the workstation takes it, in
// `texte`: the card management takes a CPS card whose second type byte is 00, and its first
// practice situation carries the billing number of the invoices' practitioner with its key
// (identification type 1, then 75112345, key 2 in the last half-byte): the card that signs is the
// invoice's practitioner's, and a batch's emitter is his number and key. The number grows by two
// bytes, which the situation's length takes and its file's padding gives back. False when the
// model is not the one expected.
inline bool modele_cps_poste(std::string& texte) {
  const std::size_t type = texte.find("E6 28 80 02 00 01");
  if (type == std::string::npos) return false;
  texte.replace(type, 17, "E6 28 80 02 00 00");
  const std::string avant = "E8 3D 84 01 01 80 02 01 02 81 05 FF FF 12 34 5F";
  const std::size_t situation = texte.find(avant);
  if (situation == std::string::npos) return false;
  const std::size_t fin = texte.find('\n', situation);
  if (fin == std::string::npos || texte.compare(fin - 6, 6, " 00 00") != 0) return false;
  texte.erase(fin - 6, 6);
  texte.replace(situation, avant.size(), "E8 3F 84 01 01 80 02 01 02 81 07 FF FF 17 51 12 34 52");
  return true;
}

// The professional's CPS card (the rig's model as the workstation takes it, written to `modele`)
// in the card simulator, listening where the reader-access manager looks for LECT1's card.
class CarteCPSSimulee {
 public:
  bool inserer(const std::string& socket, const std::string& modele, const std::string& journal) {
    std::string texte = lire_fichier(dossier_sources() + "/fixtures/cartes_simulees/cps.modele");
    if (!modele_cps_poste(texte)) return false;
    ecrire_fichier(modele, texte);
    return carte_.inserer(socket, modele, journal);
  }
  void retirer() { carte_.retirer(); }

 private:
  CarteAuLecteur carte_;
};

// The fixture: the workstation installed with the settings reglages() gives and started with the
// headless responder giving their answers (by default MARTIN JULIE chosen in the beneficiary
// list); stopped at the end.
class PosteFactureReelle : public ::testing::Test {
 protected:
  PosteFactureReelle() : dossier_(dossier_poste_facture()), port_(port_libre()) {}

  // A derived fixture returns its own settings here.
  virtual ReglagesPosteFacture reglages() const { return {}; }
  // A derived fixture completes the installed workstation here, before the program starts.
  virtual void avant_demarrage() {}

  void SetUp() override {
    const ReglagesPosteFacture r = reglages();
    installer_poste_facture_reelle(dossier_, port_, r);
    if (r.kobosx_reel && r.cps_au_lecteur) {
      ASSERT_TRUE(carte_cps_.inserer(
          dossier_.chemin("racine/Library/Application Support/trelm/LECT1.carte"),
          dossier_.chemin("cps.modele"), dossier_.chemin("cardsim.journal")))
          << "card simulator";
    }
    avant_demarrage();
    if (HasFatalFailure()) return;
    demarrage_ = demarrer_avec_dialogues(dossier_, r.dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
    carte_cps_.retirer();
  }

  // Drops the act flux in the interface folder (the host's Actes.par, cp1252 text).
  void deposer_actes(const std::string& actes) const {
    ecrire_fichier(dossier_.chemin("Interf/Actes.par"), actes);
  }

  DossierApplication dossier_;
  int port_;
  Demarrage demarrage_;
  CarteCPSSimulee carte_cps_;
};

}  // namespace thelvane::test
