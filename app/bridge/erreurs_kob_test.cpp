#include "erreurs_kob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"

using namespace thelvane::cp1252;
using thelvane::test::existe;

namespace {

struct Boite {
  std::string texte;
  std::string titre;
  int32_t drapeaux;
};

// The command state and the shell as the error reporting sees them.
struct Monde {
  std::vector<Boite> boites;
  int32_t reponse = 1;
  uint64_t mode = 0;
  uint32_t interaction = 0;
  int64_t fenetre_retour = 0;
  std::vector<std::string> journal;
  std::vector<std::string> xml;
};
Monde g;

ServicesPont services_essai() {
  ServicesPont s;
  s.mode_kob = [] { return g.mode; };
  s.definir_mode_kob = [](uint64_t m) { g.mode = m; };
  s.interaction_en_cours = [] { return g.interaction; };
  s.fenetre_retour = [] { return g.fenetre_retour; };
  s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
    g.boites.push_back({texte, titre, drapeaux});
    return g.reponse;
  };
  s.convertir_par_en_xml = [](const char* chemin) { g.xml.push_back(chemin); };
  s.journal_ecrire_date = [](const char* marqueur, const char* texte) {
    g.journal.push_back(std::string(marqueur) + texte);
  };
  return s;
}

std::string w(const char* texte) { return texte; }

class ErreursKOB : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables",
                             (thelvane::test::dossier_sources() + "/fixtures/routes/tables").c_str());
    g = Monde{};
    avant_ = Pont_DefinirServices(services_essai());
    ErreursKOB_ReinitialiserPourTests();
  }
  void TearDown() override {
    Pont_DefinirServices(avant_);
    ErreursKOB_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
  }

  std::string erreurs() const { return dossier_ / "Erreurs.par"; }
  std::string cle(const char* section, const char* nom) const {
    char valeur[2048];
    GetPrivateProfileString(section, nom, "<absente>", valeur, sizeof valeur, erreurs().c_str());
    return valeur;
  }
  void parametre(const char* nom, const char* valeur) {
    WritePrivateProfileString("Paramètres"_w1252.c_str(), nom, valeur, Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_;
};

struct CasStatut {
  uint16_t statut;
  std::string message;
  std::string code;  // "<absente>" for kind P
};

TEST_F(ErreursKOB, each_status_range_gives_its_message_kind_and_code) {
  const std::string parametre = w("Erreur de paramètre d'entrée"_w1252.c_str());
  const std::string donnee = w("Erreur de donnée d'entrée"_w1252.c_str());
  const std::vector<CasStatut> cas = {
      {0x9012, parametre + " (champ 18)", "<absente>"},
      {0xA005, parametre + " (identificateur incorrect dans le groupe 5)", "<absente>"},
      {0xA803, parametre + " (nombre de champs incorrect dans le groupe 3)", "<absente>"},
      {0xB00A, parametre + " (identificateur groupe 10)", "<absente>"},
      {0xE003, donnee + " (prestation 3)", "<absente>"},
      {0xE201, donnee + w(" (valeur du champ 1 incohérente)"_w1252.c_str()), "<absente>"},
      {0xF611,
       w("Fichier inaccessible en lecture - inexistant ou pas le droit d'accès  (n° 1)"_w1252
             .c_str()),
       "<absente>"},
      {0xF620, w("Version incompatible avec la DLL des KOB (n° 0)"_w1252.c_str()), "<absente>"},
      {0xF632, w("Erreur CRC (n° 2)"_w1252.c_str()), "<absente>"},
      {0xF649, w("Structure interne invalide (n° 9)"_w1252.c_str()), "<absente>"},
      {0xF655, w("Table absente du fichier (n° 5)"_w1252.c_str()), "<absente>"},
      {0xF661, w("Mauvais nom de fichier (n° 1)"_w1252.c_str()), "<absente>"},
      {0xF905, parametre + " (groupe 5)", "<absente>"},
      {0xFD01, parametre + " (ARL 1)", "<absente>"},
      {0xFE05,
       w("Interface Full PC/SC : attention, certains certificats de chiffrement ne sont plus "
         "valides (expirés) (5)"_w1252.c_str()),
       "<absente>"},
      // Outside the ranges: table "Erreurs", else the built-in text; kind V.
      {0xFD00, w("Erreur KORUM-Orbile n° FD00"_w1252.c_str()), "VFD00"},
      {0xFDFF, w("Erreur KORUM-Orbile n° FDFF"_w1252.c_str()), "VFDFF"},
      {0xE100, w("Erreur KORUM-Orbile n° E100"_w1252.c_str()), "VE100"},
      {0x0C34, w("Erreur KORUM-Orbile n° 0C34"_w1252.c_str()), "V0C34"},
      {0x0C35, "Carte absente, ou mal inseree", "V0C35"},
  };
  for (const CasStatut& c : cas) {
    SCOPED_TRACE(c.statut);
    g.boites.clear();
    KOB_Err_Code(7, c.statut);
    ASSERT_EQ(g.boites.size(), 1u);
    EXPECT_EQ(g.boites[0].texte, c.message);
    EXPECT_EQ(g.boites[0].drapeaux, 8);
    EXPECT_EQ(cle("Erreur", "Message"), c.message);
    EXPECT_EQ(cle("Erreur", "Titre"), "Erreur KORUM-Orbile");
    EXPECT_EQ(cle("Erreur", "Code"), c.code);
    EXPECT_EQ(g.boites[0].titre, c.code == "<absente>"
                                     ? std::string("Erreur KORUM-Orbile")
                                     : "Erreur KORUM-Orbile [" + c.code + "]");
  }
  // The kind V comment comes from "ErreursV" and is removed by the next report without one.
  KOB_Err_Code(7, 0x0C35);
  EXPECT_EQ(cle("Erreur", "Commentaire"), "Verifier le lecteur");
  KOB_Err_Code(7, 0x0C34);
  EXPECT_EQ(cle("Erreur", "Commentaire"), "<absente>");
}

TEST_F(ErreursKOB, the_error_context_names_the_field_and_its_value_then_is_cleared) {
  const std::string quarante(40, 'x');
  const auto z = thelvane::test::zone_essai({{101, {"AB", "CD"}}, {202, {"EF", quarante, "GH"}}});
  const std::string parametre = w("Erreur de paramètre d'entrée"_w1252.c_str());

  KOB_Err_Contexte(z.data(), z.size());
  KOB_Err_Code(0, 0x9003);
  EXPECT_EQ(g.boites.back().texte, parametre + " (champ 3) : 0202-1 [EF]");

  KOB_Err_Contexte(z.data(), z.size());
  KOB_Err_Code(0, 0x9004);
  EXPECT_EQ(g.boites.back().texte,
            parametre + " (champ 4) : 0202-2 [" + std::string(28, 'x') + "...]");

  KOB_Err_Contexte(z.data(), z.size());
  KOB_Err_Code(0, 0xF902);
  EXPECT_EQ(g.boites.back().texte, parametre + " (groupe 2) : 0202");

  // The report cleared the context.
  KOB_Err_Code(0, 0x9003);
  EXPECT_EQ(g.boites.back().texte, parametre + " (champ 3)");

  // Beyond the zone, and in a malformed zone, nothing is named.
  EXPECT_STREQ(KOB_Err_RepereChamp(z.data(), z.size(), 6), "");
  EXPECT_STREQ(KOB_Err_RepereGroupe(z.data(), z.size(), 3), "");
  const uint8_t tronquee[] = {0x00, 0x65, 0x10, 0x02, 'A'};
  EXPECT_STREQ(KOB_Err_ValeurChamp(tronquee, sizeof tronquee, 1), "");
  EXPECT_STREQ(KOB_Err_RepereGroupe(tronquee, sizeof tronquee, 1), "");
}

TEST_F(ErreursKOB, kind_p_texts_are_replaced_from_their_table_with_the_bracketed_code) {
  KOB_Err_MessageCode(0, 0x1234, "Valeur [AB] hors bornes", "Saisie", 8);
  EXPECT_EQ(g.boites.back().texte, "Le champ [AB] est refuse");
  EXPECT_EQ(g.boites.back().titre, "Saisie [P1234]");
  EXPECT_EQ(cle("Erreur", "Code"), "P1234");
  EXPECT_EQ(cle("Erreur", "Commentaire"), "Voir la notice du champ");

  // At most three characters go between the brackets; a text without "[]" replaces the whole.
  KOB_Err_MessageCode(0, 0x1234, "Valeur [ABCDE]", "Saisie", 8);
  EXPECT_EQ(g.boites.back().texte, "Le champ [ABC] est refuse");
  KOB_Err_MessageCode(0, 0x4321, "Valeur [AB]", "Saisie", 8);
  EXPECT_EQ(g.boites.back().texte, "Saisie refusee");
  // Without status no table is read.
  KOB_Err_Message(0, "Valeur [AB]", "Saisie", 8);
  EXPECT_EQ(g.boites.back().texte, "Valeur [AB]");
  EXPECT_EQ(g.boites.back().titre, "Saisie");
}

TEST_F(ErreursKOB, act_coding_and_tariff_statuses_use_their_tables_and_kinds) {
  KOB_Err_CodeVOD(0, 0x0A01);
  EXPECT_EQ(g.boites.back().texte, "Acte inconnu");
  EXPECT_EQ(g.boites.back().titre, "Erreur VOD [R0A01]");
  EXPECT_EQ(cle("Erreur", "Commentaire"), "Consulter la table des actes");
  KOB_Err_CodeVOD(0, 0x0A02);
  EXPECT_EQ(g.boites.back().texte, w("Erreur VOD n° 0A02"_w1252.c_str()));
  KOB_Err_CodeZUV(0, 0x0B02);
  EXPECT_EQ(g.boites.back().texte, "Tarif absent");
  EXPECT_EQ(cle("Erreur", "Code"), "S0B02");
  EXPECT_EQ(cle("Erreur", "Commentaire"), "Tarif absent");
  KOB_Err_CodeZUV(0, 0x0B03);
  EXPECT_EQ(g.boites.back().texte, w("Erreur ZUV n° 0B03"_w1252.c_str()));
}

TEST_F(ErreursKOB, message_lines_are_written_on_one_line_and_cut) {
  KOB_Err_Message(0, "ligne 1\r\nligne 2\n", "T", 8);
  EXPECT_EQ(cle("Erreur", "Message"), "ligne 1\\\\ligne 2\\");
  KOB_Err_Message(0, std::string(600, 'm').c_str(), "T", 8);
  EXPECT_EQ(cle("Erreur", "Message"), std::string(511, 'm'));
  // A title too long for the suffix is shown as it is.
  const std::string long_titre(249, 't');
  KOB_Err_MessageCode(0, 0x0001, "m", long_titre.c_str(), 8);
  EXPECT_EQ(g.boites.back().titre, long_titre);
}

// The errors file names patients: it is created private and a wider mode left by an older
// version is narrowed; the profile engine keeps the mode on each rewrite.
TEST_F(ErreursKOB, the_errors_file_is_private_to_its_owner) {
  KOB_Err_Message(0, "DUPONT Jean", "T", 8);
  struct stat s{};
  ASSERT_EQ(::stat(erreurs().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  ::chmod(erreurs().c_str(), 0644);
  ErreursKOB_CapturerSignalement(0, "MARTIN Paul", "T", 8, 0);
  ASSERT_EQ(::stat(erreurs().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(cle("Signalements", "Message_1"), "MARTIN Paul");
}

TEST_F(ErreursKOB, a_host_program_command_keeps_its_first_error_only) {
  g.mode = 0x9;
  g.fenetre_retour = 0;
  KOB_Err_Code(0, 0x0C35);
  EXPECT_EQ(g.boites.size(), 1u);  // no caller window, no capture: shown
  EXPECT_EQ(ErreurRetenue.presente, 1);
  EXPECT_STREQ(ErreurRetenue.message, "Carte absente, ou mal inseree");
  EXPECT_EQ(ErreurRetenue.mode_kob, 0x9u);
  EXPECT_EQ(g.mode, 1u);

  KOB_Err_Code(0, 0xF632);
  EXPECT_EQ(g.boites.size(), 1u);
  EXPECT_EQ(cle("Erreur", "Code"), "V0C35");
  ASSERT_EQ(g.journal.size(), 2u);
  EXPECT_EQ(g.journal[1], "=>> KOB_Err_MessageBox : Mode_KOB=1, Interact_en_cours=0");
}

// A warning after which the operation goes on is kept and written like an error, but the
// command keeps its mode: a silent act flux (0x70 with the host bit) stays silent and goes on
// with its series, where an error reduces the mode to 1. A warning after a kept error changes
// neither.
TEST_F(ErreursKOB, a_warning_keeps_the_command_mode_an_error_reduces_it) {
  g.mode = 0x71;
  g.fenetre_retour = 1;
  KOB_Err_Avertir(0, "Droits ferm\xE9s", "Avertissement", 2);
  EXPECT_EQ(g.mode, 0x71u);
  EXPECT_EQ(ErreurRetenue.presente, 1);
  EXPECT_STREQ(ErreurRetenue.message, "Droits ferm\xE9s");
  EXPECT_EQ(ErreurRetenue.mode_kob, 0x71u);
  EXPECT_EQ(cle("Erreur", "Titre"), "Avertissement");

  ErreurRetenue = ErreurRetenueKOB{};
  KOB_Err_Message(0, "Refus", "Erreur", 8);
  EXPECT_EQ(g.mode, 1u);
  KOB_Err_Avertir(0, "Encore", "Avertissement", 2);
  EXPECT_EQ(g.mode, 1u);
  EXPECT_STREQ(ErreurRetenue.message, "Refus");
  EXPECT_TRUE(g.boites.empty());
}

TEST_F(ErreursKOB, a_host_program_command_shows_no_box_when_told_not_to) {
  struct Cas {
    int64_t fenetre_retour;
    const char* capture;
    bool application_retour;
  };
  for (const Cas c : {Cas{5, "N", false}, Cas{0, "O", false}, Cas{0, "N", true}}) {
    ErreursKOB_ReinitialiserPourTests();
    g = Monde{};
    g.mode = 1;
    g.fenetre_retour = c.fenetre_retour;
    parametre("Capture_Erreurs", c.capture);
    const std::string retour = dossier_ / "retour";
    if (c.application_retour) thelvane::test::ecrire_fichier(retour, "x");
    parametre("Application_retour", c.application_retour ? retour.c_str() : nullptr);
    KOB_Err_Code(0, 0x0C34);
    EXPECT_TRUE(g.boites.empty());
    EXPECT_EQ(ErreurRetenue.presente, 1);
  }
  // An interaction without host program: the box, nothing kept.
  ErreursKOB_ReinitialiserPourTests();
  g = Monde{};
  g.interaction = 1;
  parametre("Capture_Erreurs", "N");
  parametre("Application_retour", nullptr);
  KOB_Err_Code(0, 0x0C34);
  EXPECT_EQ(g.boites.size(), 1u);
  EXPECT_EQ(ErreurRetenue.presente, 0);
  EXPECT_EQ(g.journal.back(), "=>> KOB_Err_MessageBox : Mode_KOB=0, Interact_en_cours=1");
}

TEST_F(ErreursKOB, warnings_and_answers_are_numbered_in_the_report_file) {
  ErreursKOB_CapturerSignalement(0, "Carte\r\nexpiree", "Avertissement", 2, 1);
  EXPECT_EQ(g.boites.size(), 1u);
  struct Cas {
    int32_t afficher;
    int32_t drapeaux;
    int32_t reponse_boite;
    int32_t attendue;
  };
  for (const Cas c : {Cas{0, 0x80, 1, 3}, Cas{0, 0xC0, 1, 2}, Cas{0, 0, 1, 2}, Cas{1, 0x10, 3, 3}}) {
    g.reponse = c.reponse_boite;
    EXPECT_EQ(CapturerQuestion(0, "Continuer ?", "Q", c.drapeaux, c.afficher), c.attendue);
  }
  EXPECT_EQ(g.boites.back().drapeaux, 0x30);
  EXPECT_EQ(cle("Signalements", "Nombre"), "5");
  EXPECT_EQ(cle("Signalements", "Message_1"), "Carte\\\\expiree");
  EXPECT_EQ(cle("Signalements", "Titre_1"), "Avertissement");
  EXPECT_EQ(cle("Signalements", "Message_2"), "Continuer ? -> Non");
  EXPECT_EQ(cle("Signalements", "Message_3"), "Continuer ? -> Oui");
  EXPECT_EQ(cle("Signalements", "Message_5"), "Continuer ? -> Non");

  // A host program's command with the capture on: recorded, not shown.
  g.boites.clear();
  g.mode = 1;
  parametre("Capture_Signalements", "O");
  ErreursKOB_CapturerSignalement(0, "m", "t", 2, 1);
  EXPECT_TRUE(g.boites.empty());
  EXPECT_EQ(cle("Signalements", "Nombre"), "6");
}

TEST_F(ErreursKOB, clearing_the_errors_deletes_the_file_and_its_records) {
  ErreursKOB_CapturerSignalement(0, "m", "t", 2, 0);
  KOB_Err_Code(0, 0x0C34);
  ASSERT_TRUE(existe(erreurs()));
  EffacerErreurs();
  EXPECT_FALSE(existe(erreurs()));
  // The next warning starts a new count: nothing deleted comes back.
  ErreursKOB_CapturerSignalement(0, "m2", "t2", 2, 0);
  EXPECT_EQ(cle("Signalements", "Nombre"), "1");
  EXPECT_EQ(cle("Erreur", "Code"), "<absente>");
}

TEST_F(ErreursKOB, transmission_errors_take_their_text_from_the_mail_table) {
  EcrireErreurTransmission("550");
  EXPECT_EQ(cle("Transmission", "Code"), "550");
  EXPECT_EQ(cle("Transmission", "Message"), "Boite aux lettres inconnue");
  EcrireErreurTransmission("421");
  EXPECT_EQ(cle("Transmission", "Message"), w("Erreur non répertoriée"_w1252.c_str()));
}

TEST_F(ErreursKOB, the_xml_form_follows_every_write_when_asked_for) {
  KOB_Err_Code(0, 0x0C34);
  EXPECT_TRUE(g.xml.empty());
  parametre("FluxXML", "O");
  KOB_Err_Code(0, 0x0C34);
  ErreursKOB_CapturerSignalement(0, "m", "t", 2, 0);
  EcrireErreurTransmission("550");
  EXPECT_EQ(g.xml, std::vector<std::string>(3, erreurs()));
  thelvane::test::ecrire_fichier(dossier_ / "Erreurs.xml", "<Erreurs/>");
  EffacerErreurs();
  EXPECT_FALSE(existe(dossier_ / "Erreurs.xml"));
}

TEST_F(ErreursKOB, table_texts_are_found_by_exact_upper_case_status) {
  char texte[16];
  EXPECT_EQ(LireTexteErreur(0x0C35, "Erreurs", texte, sizeof texte), 1);
  EXPECT_STREQ(texte, "Carte absente, ");  // cut to the buffer
  EXPECT_EQ(LireTexteErreur(0x0C36, "Erreurs", texte, sizeof texte), 0);
  EXPECT_EQ(LireTexteErreur(0x0C35, "Absente", texte, sizeof texte), 0);
  RepertoireCharge_Definir("Tables", (dossier_ / "rien").c_str());
  EXPECT_EQ(LireTexteErreur(0x0C35, "Erreurs", texte, sizeof texte), 0);
}

TEST_F(ErreursKOB, the_installed_capture_records_the_bridges_warnings) {
  ErreursKOB_Installer();
  CapturerSignalement(0, "par le pont", "Pont", 2, 0);
  EXPECT_EQ(cle("Signalements", "Message_1"), "par le pont");
  // The command state installed before stays.
  g.mode = 5;
  EXPECT_EQ(Pont_ModeKOB(), 5u);
}

// The errors file's bytes after each step of a run of reports, with the in-place append of
// warnings on or off (off: every warning rewritten whole by the profile layer), and its inode
// after each step.
struct Deroulement {
  std::vector<std::string> contenus;
  std::vector<ino_t> inodes;
};

class ErreursKOBEnPlace : public ErreursKOB {
 protected:
  Deroulement derouler(bool en_place, const std::vector<std::function<void()>>& etapes) {
    ErreursKOB_ReinitialiserPourTests();
    ErreursKOB_AjoutEnPlacePourTests(en_place);
    EffacerErreurs();
    Deroulement d;
    for (const auto& etape : etapes) {
      etape();
      struct stat s{};
      const bool present = ::stat(erreurs().c_str(), &s) == 0;
      d.contenus.push_back(present ? thelvane::test::lire_fichier(erreurs()) : "<absent>");
      d.inodes.push_back(present ? s.st_ino : 0);
    }
    return d;
  }
  // A host program's own write of the file, in place (its inode kept).
  void ecrire_en_place(const std::string& texte) {
    FILE* f = std::fopen(erreurs().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(texte.data(), 1, texte.size(), f);
    std::fclose(f);
  }
};

// Whatever comes between the warnings (their count changing width, errors and transmission
// errors adding sections after them, a host program's edits and keys, texts the profile layer
// refuses, long and multi-line messages, clearing, a widened mode), the file holds after every
// report exactly the bytes the profile layer's rewrite gives; and the plain runs of warnings are
// appended in place (the file keeps its inode), where the rewrite replaces the file each time.
TEST_F(ErreursKOBEnPlace, warnings_appended_in_place_leave_the_bytes_of_a_whole_rewrite) {
  int numero = 0;
  const auto signaler = [&](int n) {
    return [&, n] {
      for (int i = 0; i < n; ++i) {
        const std::string m = "Acte " + std::to_string(++numero) + " : r\xE8gle forc\xE9" "e";
        if (numero % 3 == 0)
          CapturerQuestion(0, m.c_str(), "For\xE7" "age", numero % 2 == 0 ? 0x80 : 0, 0);
        else
          ErreursKOB_CapturerSignalement(0, m.c_str(), "Signalement", 2, 0);
      }
    };
  };
  std::vector<std::function<void()>> etapes = {
      signaler(1),
      [] { ErreursKOB_CapturerSignalement(0, "Carte\r\nexpir\xE9" "e", "Avertissement", 2, 0); },
      signaler(6),  // 8 warnings
      signaler(1), signaler(1), signaler(1),  // 9, 10 (Nombre widens), 11
      [&] { ecrire_en_place(thelvane::test::lire_fichier(erreurs()) + "\r\nTitre_13=plant\xE9"); },
      signaler(1), signaler(1),  // 12, then 13 whose title key is there already
      [] { ErreursKOB_CapturerSignalement(0, "titre sur deux lignes", "T\nU", 2, 0); },
      [] { ErreursKOB_CapturerSignalement(0, std::string(2000, 'x').c_str(), "Long", 2, 0); },
      [&] {
        // Same size, same inode: only the bytes tell the file changed.
        std::string t = thelvane::test::lire_fichier(erreurs());
        t.replace(t.size() - 4, 4, "yyyy");
        ecrire_en_place(t);
      },
      signaler(2),
      [] { KOB_Err_Message(0, "Zone facture pleine", "Erreur", 8); },  // a section after them
      signaler(3),
      [] { EffacerErreurs(); },
      signaler(90), signaler(5), signaler(10),  // 100 widens Nombre again
      [] { EcrireErreurTransmission("550"); },
      signaler(2),
      [] { EffacerErreurs(); },
      [&] { thelvane::test::ecrire_fichier(erreurs(), "[Signalements]\nNombre=3\nTitre_3=h\xF4te\n"); },
      [&] { ::chmod(erreurs().c_str(), 0600); },
      signaler(3),
      [&] { ::chmod(erreurs().c_str(), 0644); },
      signaler(2),
      [] { EffacerErreurs(); },
      [&] { thelvane::test::ecrire_fichier(erreurs(), "[Erreur]\r\nCode=V0C34\r\n[Signalements]\r\nNombre=007"); },
      [&] { ::chmod(erreurs().c_str(), 0600); },
      signaler(3),
  };
  const Deroulement reecrit = derouler(false, etapes);
  numero = 0;
  const Deroulement en_place = derouler(true, etapes);
  ASSERT_EQ(en_place.contenus.size(), reecrit.contenus.size());
  for (std::size_t i = 0; i < etapes.size(); ++i)
    EXPECT_EQ(en_place.contenus[i], reecrit.contenus[i]) << "after step " << i;
  // The warnings of steps 2 and 17 were appended in place, the file never replaced.
  EXPECT_EQ(en_place.inodes[1], en_place.inodes[2]);
  EXPECT_EQ(en_place.inodes[16], en_place.inodes[17]);
  // The file is private whichever way it was written.
  struct stat s{};
  ASSERT_EQ(::stat(erreurs().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

// Each warning is on disk, counted, when its call returns: python3 reads the file between the
// warnings of a long run as a host program would, with no flush asked for.
TEST_F(ErreursKOBEnPlace, every_warning_is_on_disk_and_counted_when_its_call_returns) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False)\n"
      "c.optionxform = str\n"
      "c.read_file(open(sys.argv[1], encoding='cp1252'))\n"
      "s = c['Signalements']\n"
      "n = int(s['Nombre'])\n"
      "print(n, s['Titre_%d' % n] == 'For\\xe7age', s['Message_%d' % n] == 'r\\xe8gle %d' % n,\n"
      "      all('Message_%d' % i in s for i in range(1, n + 1)))\n";
  for (int n = 1; n <= 120; ++n) {
    ErreursKOB_CapturerSignalement(0, ("r\xE8gle " + std::to_string(n)).c_str(), "For\xE7" "age", 2, 0);
    if (n != 1 && n != 9 && n != 10 && n != 57 && n != 120) continue;
    std::string sortie;
    ASSERT_EQ(thelvane::test::executer_commande(
                  "python3 -c " + thelvane::test::entre_apostrophes(script) + " " +
                      thelvane::test::entre_apostrophes(erreurs()),
                  &sortie),
              0)
        << sortie;
    EXPECT_EQ(sortie, std::to_string(n) + " True True True\n");
  }
}

// A hard link put in place of the errors file (to a file of the user's elsewhere) is never
// written through: the warning goes to a file of the errors file's own.
TEST_F(ErreursKOBEnPlace, a_hard_link_in_place_of_the_errors_file_is_never_written_through) {
  ErreursKOB_CapturerSignalement(0, "un", "T", 2, 0);
  ErreursKOB_CapturerSignalement(0, "deux", "T", 2, 0);
  const std::string dehors = dossier_ / "dehors.par";
  const std::string avant = thelvane::test::lire_fichier(erreurs());
  thelvane::test::ecrire_fichier(dehors, avant);
  ::chmod(dehors.c_str(), 0600);
  ASSERT_EQ(std::remove(erreurs().c_str()), 0);
  ASSERT_EQ(::link(dehors.c_str(), erreurs().c_str()), 0);
  ErreursKOB_CapturerSignalement(0, "trois", "T", 2, 0);
  EXPECT_EQ(thelvane::test::lire_fichier(dehors), avant);
  EXPECT_EQ(cle("Signalements", "Nombre"), "3");
  EXPECT_EQ(cle("Signalements", "Message_3"), "trois");
}

}  // namespace
