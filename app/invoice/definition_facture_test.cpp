#include "definition_facture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commande.h"
#include "compteurs.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "requete_adri.h"
#include "services_commande.h"
#include "services_pont.h"
#include "textes_web.h"
#include "traces.h"
#include "verrous.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

std::string w(const char* utf8) { return Web_Utf8VersLatin1(utf8); }

// A host program's command: act data sent, no dialog.
constexpr uint64_t kModeHote = kModeCommandeHote | 0x10 | 0x20;

// Practitioner card: the holder (identifier type 8, national identifier, key, name, first name)
// and situation 1 (mode 1, billing number 75123456 key 8, convention 1, speciality 01, tariff
// zone 30, mileage zone 01, agreements).
const std::string kCartePS =
    "1||8|0012345678|9||Dupont|Jean\n"
    "2|1|1|||||||75123456|8|||1|01|30|01|A|B|C\n";
// Compact patient record: the insured (holder type 0, registration number, key, régime 01,
// fund 751, centre 0751), the beneficiary (name, no birth name, first name, birth date, rank,
// quality).
std::string carte_patient(const std::string& groupe7 = "7||||") {
  return "4|0|1800175123456|7|01|751|0751\n"
         "5|Martin||Paul||19800101|1|0\n" +
         groupe7 + "\n";
}
// Rights zone: the insured and one beneficiary's block, its AMO rights open.
const std::string kDroits = "101||||||||||01|751|0751\n104|MARTIN||PAUL\n105||\n";

struct Zone {
  Octets octets;
  // The zone with room for the forcings to grow it.
  void poser(ZoneGroupes& z, const std::string& texte) {
    octets = depuis_texte(texte);
    const uint64_t utilise = octets.size();
    octets.resize(utilise + 256);
    z.donnees = octets.data();
    z.capacite = octets.size();
    z.utilise = utilise;
  }
};

// The payment dialog and the rules as the tests script them, with the calls they received.
struct Script {
  std::vector<std::string> appels;
  int32_t accident = 0;
  char tp_amo = 'N';
  int32_t parametres = 1;
  int32_t force = 0;  // the answer to the forcing question
};
Script& script() {
  static Script s;
  return s;
}
int32_t parametres(int64_t, int32_t* accident, int32_t*, char* tp, int32_t*, int32_t*,
                   const char* flux) {
  script().appels.push_back(std::string("Facture_DefinirParametres ") +
                            std::filesystem::path(flux).filename().string());
  *accident = script().accident;
  tp[0] = script().tp_amo;
  return script().parametres;
}
int32_t forcage(int64_t, const char* texte, uint16_t code, int32_t drapeaux, uint64_t) {
  script().appels.push_back("DemanderForcageRegle " + std::to_string(code) + " " +
                            std::to_string(drapeaux) + " " + texte);
  return script().force;
}
int32_t regles(int64_t, const uint8_t*, uint64_t, const char*) {
  script().appels.push_back("Regles_Generales");
  return 1;
}

// The invoice number of the zone just defined (1110.1).
std::string facture_numero() {
  const std::string texte = vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  const std::size_t p = texte.find("1110|");
  return p == std::string::npos ? std::string() : texte.substr(p + 5, 9);
}

class DefinitionFacture : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    interface_ = dossier_.chemin() + "/Interf";
    fse_ = dossier_.chemin() + "/FSE";
    std::filesystem::create_directories(interface_);
    std::filesystem::create_directories(fse_);
    regler(Ini_SectionRepertoires(), "Interface", interface_.c_str());
    regler(Ini_SectionRepertoires(), "FSE", fse_.c_str());
    regler("PS", "Code_convention", "1");
    regler("PS", "Code_spécialité"_w1252.c_str(), "01");
    regler("PS", "Identifiant", "PS1");
    // Destination bodies: Paris, the free medical care fund, any other fund of régime 01.
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/An3_421.tab",
                                   "01+751+0751+CPAM DE PARIS+751+751\r"
                                   "08+835+0300+SOINS GRATUITS+835+300\r"
                                   "01+xxx+Tous+AUTRE+xxx+000\r");
    pont_ = Pont_DefinirServices(ServicesPont{});
    Commande_InstallerServicesPont();
    ErreursKOB_Installer();
    script() = Script{};
    avant_ = DefinitionFacture_DefinirServices(
        ServicesDefinitionFacture{parametres, nullptr, nullptr, regles, forcage});
    ps_.poser(ZonePS, kCartePS);
    patient_.poser(ZoneCartePatient, carte_patient());
    droits_.poser(ZoneDroitsPatient, kDroits);
  }
  void TearDown() override {
    Trace_Fermer();
    DefinitionFacture_DefinirServices(avant_);
    Pont_DefinirServices(pont_);
    liberer();
    for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient}) *z = ZoneGroupes{};
    Mode_KOB = 0;
    EssaiDialoguePatient::TearDown();
  }
  void regler(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  void liberer() {
    if (ZoneFacture.donnees != nullptr) std::free(ZoneFacture.donnees);
    ZoneFacture = ZoneGroupes{};
  }
  // Drops Actes.par in the interface folder.
  void actes(const std::string& texte) {
    thelvane::test::ecrire_fichier(interface_ + "/Actes.par", texte);
  }

  struct Resultat {
    int32_t code;
    std::string zone;
    std::string erreurs;
  };
  Resultat definir(uint64_t mode = kModeHote) {
    liberer();
    Mode_KOB = mode;
    ErreurRetenue = ErreurRetenueKOB{};
    const int32_t code = Facture_Definir(0, 0, Chemin_ProfilPrincipal(), ZonePS, ZoneCartePatient,
                                         ZoneDroitsPatient);
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    Resultat r{code, vers_texte(ZoneFacture.donnees, ZoneFacture.utilise), {}};
    const std::string chemin = interface_ + "/Erreurs.par";
    if (std::filesystem::exists(chemin)) r.erreurs = thelvane::test::lire_fichier(chemin);
    return r;
  }

  std::string interface_, fse_;
  ServicesPont pont_;
  ServicesDefinitionFacture avant_;
  Zone ps_, patient_, droits_;
};

// The definition groups common to every nature: head, practitioner, beneficiary, treating
// doctor, fund (with its destination body), tiers payant, supporting document, forcing record.
// The card's values are upper-cased; the speciality's classes come from the speciality tables.
std::string tete(const std::string& g1100 = "1100|0|0|0|1||||||",
                 const std::string& numero = "000000001") {
  return g1100 + "\n1110|" + numero + "|1|202606150000|1||\n" +
         "1120|75123456|8|DUPONT|JEAN|1|01|30|01|A|B|C|S|0012345678|9|PR|N|ER\n"
         "1130|0|1800175123456|07|198001010000|1|0||0000|\n"
         "1180|||||||\n";
}

TEST_F(DefinitionFacture, writes_the_definition_groups_of_each_insurance_nature) {
  struct Cas {
    const char* nom;
    std::string actes;
    std::string droits;
    std::string fin;  // from 1310 on
    std::string g1100 = "1100|0|0|0|1||||||";
  } cas[] = {
      {"illness", "[Assurance]\nNature=10\n", kDroits,
       "1310|01|751|0751|751|000\n1410|1|\n1420|4||\n1440|||\n1511||N\n"},
      {"maternity", "[Assurance]\nNature=30\nDate=01/03/26\n", kDroits,
       "1310|01|751|0751|751|000\n1410|1|\n1420|4||\n1440|||\n1512|202603010000\n"},
      // A work-accident organism of 9 characters takes the invoice, the insured's régime kept in
      // 1100.5; without a card record the insured's own fund is not that organism: no match,
      // 1420.1 "1". In régime 01 the accident's number and key go to the accident group (1513
      // fields 2 and 3); 1310 is the organism's régime, caisse and centre, which choose the
      // destination body.
      {"work accident to its organism", "[Assurance]\nNature=41\nDate=02/04/26\nOrganisme=011750001\n"
       "Numero=12345678\nCle=9\n",
       kDroits, "1310|01|175|0001|175|000\n1410|1|\n1420|1||\n1440|||\n1513|202604020000|12345678|9\n",
       "1100|0|0|0|1|01|||||"},
      // The card's first work-accident record names the organism: matched (rights flag 0x40).
      {"work accident on the card", "[Assurance]\nNature=41\nDate=02/04/26\nOrganisme=017510751\n",
       kDroits + "103|017510751||0\n",
       "1310|01|751|0751|751|000\n1410|1|\n1420|4||\n1440|||\n1513|202604020000||\n",
       "1100|0|64|0|1|01|||||"},
      // An organism of 8 characters keeps the insured's fund and writes no régime in 1100.5.
      {"work accident organism of 8 characters",
       "[Assurance]\nNature=41\nDate=02/04/26\nOrganisme=01751075\n", kDroits,
       "1310|01|751|0751|751|000\n1410|1|\n1420|1||\n1440|||\n1513|202604020000||\n"},
      {"free medical care", "[Assurance]\nNature=22\n", kDroits,
       "1310|08|835|0300|835|000\n1410|1|\n1420|4||\n1440|||\n1515|\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    actes(c.actes);
    droits_.poser(ZoneDroitsPatient, c.droits);
    const Resultat r = definir();
    EXPECT_EQ(r.code, 0) << r.erreurs;
    EXPECT_EQ(r.zone, tete(c.g1100) + c.fin);
  }
}

TEST_F(DefinitionFacture, refuses_the_invoice_at_the_first_failed_check_with_its_message) {
  struct Cas {
    const char* nom;
    std::string actes;
    std::string message;
    std::string titre;
    const char* convention = "1";
    bool centre_sante = false;  // CS.par in the application folder
  } cas[] = {
      {"liberal situation in a health centre", "",
       "FSE pour PS en activité libérale non acceptée", "Définition des actes interrompue", "1",
       true},
      {"convention not set", "", "PS en Centre de Santé ou Fournisseur non paramétré : FSE non acceptée",
       "Définition des actes interrompue", "9"},
      {"number imposed by the host", "[Facture]\nNumero=000000042\n",
       "Erreur de définition du numéro de FSE", "Définition des actes impossible"},
      {"maternity without date", "[Assurance]\nNature=30\n", "Date d'événement maternité non spécifiée",
       "Données Maternité erronées"},
      {"maternity date not in the calendar", "[Assurance]\nNature=30\nDate=31/02/26\n",
       "Date d'événement maternité incorrecte", "Données Maternité erronées"},
      {"work accident without date", "[Assurance]\nNature=41\nOrganisme=017510751\n",
       "Date d'accident du travail non spécifiée", "Données AT erronées"},
      {"work accident date unreadable", "[Assurance]\nNature=41\nDate=2026\n",
       "Date d'accident du travail incorrecte", "Données AT erronées"},
      {"work accident number outside régime 01",
       "[Assurance]\nNature=41\nDate=02/04/26\nOrganisme=027510751\nNumero=1234\nCle=5\n",
       "Saisie de numéro d'AT illicite hors régime général", "Numéro d'accident du travail"},
      {"unknown destination body", "[Assurance]\nNature=41\nDate=02/04/26\nOrganisme=037510751\n",
       "Caisse ou/et centre gestionnaire incorrects", "Données FSE erronées"},
      {"dossier holding a comma", "[Prestation]\nDossier=12,34\n",
       "Erreur sur le numéro de dossier : caractère interdit", "Définition des actes impossible"},
      {"dossier already invoiced", "[Prestation]\nDossier=D42\n",
       "Erreur sur le numéro de dossier : doublon détecté", "Définition des actes impossible"},
      {"invoice number already in the dossier list", "[Prestation]\nDossier=D43\n",
       "Erreur sur le numéro de facture : doublon détecté", "Définition des actes impossible"},
      {"damaged dossier list", "[Prestation]\nDossier=D44\n",
       "Erreur d'intégrité du fichier ListDoss.ind détectée", "Erreur de configuration"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler("PS", "Code_convention", c.convention);
    if (c.centre_sante)
      thelvane::test::ecrire_fichier(dossier_.chemin() + "/CS.par", "[Centre]\r\n");
    else
      std::filesystem::remove(dossier_.chemin() + "/CS.par");
    actes(c.actes);
    std::filesystem::remove(interface_ + "/Erreurs.par");
    // The list holds D42 with another invoice and this invoice's number (000000001) for D41; a
    // short record damages it for the last case only.
    thelvane::test::ecrire_fichier(
        fse_ + "/ListDoss.ind",
        std::string("D42            ,000000007\r\n") +
            (c.nom == std::string("invoice number already in the dossier list")
                 ? "D41            ,000000001\r\n"
                 : "") +
            (c.nom == std::string("damaged dossier list") ? "D40,00001\r\n" : ""));
    const Resultat r = definir();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.erreurs.find(w("Titre=") + w(c.titre.c_str()) + "\r\nMessage=" + w(c.message.c_str())),
              std::string::npos)
        << r.erreurs;
  }
}

// Without Fast_lock the counter is stored by the invoice writer: the definition writes the
// check copy only, and the next definition takes the same number. With it, the counter is
// stored at once and two invoices take consecutive numbers.
TEST_F(DefinitionFacture, numbers_from_the_counter_and_stores_it_at_once_with_fast_lock) {
  actes("");
  EXPECT_NE(definir().zone.find("1110|000000001|"), std::string::npos);
  EXPECT_NE(definir().zone.find("1110|000000001|"), std::string::npos);
  EXPECT_EQ(thelvane::test::lire_fichier(fse_ + "/Numerob.rpf"), "[KORUM-Orbile]\r\nNumero_FSE=000000001");
  EXPECT_FALSE(thelvane::test::existe(fse_ + "/Numero.rpf"));
  regler(Ini_SectionParametres(), "Fast_lock", "O");
  EXPECT_NE(definir().zone.find("1110|000000001|"), std::string::npos);
  EXPECT_NE(definir().zone.find("1110|000000002|"), std::string::npos);
  char numero[16] = {};
  Compteur_FSE_Lire(numero, Chemin_ProfilPrincipal());
  EXPECT_STREQ(numero, "000000002");
  EXPECT_EQ(thelvane::test::lire_fichier(fse_ + "/Numerob.rpf"), "[KORUM-Orbile]\r\nNumero_FSE=000000002");
}

// The invoice's status lines in the caller's window are the system's Windows-1252 text, like every
// other line of that window: the degree sign of "n°" is its one byte 0xB0.
TEST_F(DefinitionFacture, the_status_lines_of_the_callers_window_are_windows_1252) {
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(Fen_Trace());
  actes("[Prestation]\nDossier=D7\n");
  liberer();
  Mode_KOB = kModeHote;
  ErreurRetenue = ErreurRetenueKOB{};
  ASSERT_EQ(Facture_Definir(Fen_Trace(), 0, Chemin_ProfilPrincipal(), ZonePS, ZoneCartePatient,
                            ZoneDroitsPatient),
            0);
  std::string texte;
  char ligne[512];
  for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i)
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0) texte += std::string(ligne) + "\n";
  EXPECT_NE(texte.find("Dossier n\xB0 : D7"), std::string::npos) << texte;
  EXPECT_NE(texte.find("FS n\xB0 : 000000001 le 15/06/26"), std::string::npos) << texte;
}

// The daily trace line: columns each followed by ";", the insured from level 3, the names from
// level 4; the file is private and absent without Trace.
TEST_F(DefinitionFacture, writes_the_daily_trace_line_by_level_in_a_private_file) {
  actes("");
  regler("PS", "ADELI", "751012345");
  regler("Standard", "OID", "1.2.250");
  const std::string fichier = dossier_.chemin() + "/Factures_20260615.log";
  EXPECT_EQ(definir().code, 0);
  EXPECT_FALSE(thelvane::test::existe(fichier));
  regler("Terminal", "Trace", "Factures.log");
  // The billing number and its key make one column, as the header has them.
  const std::string commun = "000000001;20260615;751234568;";
  // The name column: the application bundle's file name without ".app", upper-cased.
  const std::string fin = "751012345;1.75.2;1.2.250.751012345;THELVANEOSX;SEC;";
  struct Cas {
    const char* niveau;
    std::string colonnes;
  } cas[] = {
      {"2", commun + fin},
      {"3", commun + "1800175123456 7;" + fin},
      {"4", commun + "DUPONT JEAN;1800175123456 7;MARTIN PAUL;" + fin},
  };
  std::string attendu =
      "NumeroFacture;DateFacture;NumeroFacturation;IdNationalPS;Version;Instance;Nom;"
      "Securisation\r\n";
  for (const Cas& c : cas) {
    regler("Terminal", "Niv_trace", c.niveau);
    ASSERT_EQ(definir().code, 0);
    Trace_Fermer();
    const std::string texte = thelvane::test::lire_fichier(fichier);
    ASSERT_GE(texte.size(), c.colonnes.size());
    EXPECT_EQ(texte.substr(texte.size() - c.colonnes.size() - 2), "\r\n" + c.colonnes)
        << c.niveau;
  }
  const std::string texte = thelvane::test::lire_fichier(fichier);
  EXPECT_EQ(texte.rfind(attendu, 0), 0u) << texte;
  struct stat st {};
  ASSERT_EQ(::stat(fichier.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The host program's card forcings, names and the card's own insurance event.
TEST_F(DefinitionFacture, applies_the_hosts_forcings_and_checks_the_names_it_gives) {
  struct Cas {
    const char* nom;
    std::string actes;
    const char* stricte;
    int32_t code;
    std::string message;  // in Erreurs.par when refused
    bool force = false;   // the beneficiary's period now in long illness, marked "A" in 113
  } cas[] = {
      {"long illness forced", "[Assurance]\nForcage_ALD=o\n[Prestation]\nALD=O\n", "O", 0, "", true},
      // In long illness, a silent command must say which acts relate to it.
      {"long illness forced without the acts' ALD", "[Assurance]\nForcage_ALD=o\n", "O", 1,
       "Titre=Champ ALD incorrect\r\nMessage=Erreur de saisie ALD"},
      {"no forcing", "[Assurance]\nForcage_ALD=N\n", "O", 0, ""},
      {"a forcing value refused", "[Assurance]\nForcage_ALD=ON\n", "O", 1,
       "Titre=Champ de donnée Actes invalide\r\nMessage=Erreur de saisie Forçage ALD"},
      {"a forcing value ignored without strict syntax", "[Assurance]\nForcage_ALD=X\n", "N", 0, ""},
      {"the card's practitioner", "[Prestation]\nCle_praticien=751234568\n", "O", 0, ""},
      {"the card's practitioner by name", "[Prestation]\nCle_praticien=DUPONT/751234568\n", "O", 0, ""},
      // The message's lines: Erreurs.par keeps each line feed as "\".
      {"another practitioner", "[Prestation]\nCle_praticien=DUPONT/751234568\n[Facture]\n"
       "Cle_praticien=751999998\n", "O", 1,
       "Message=Erreur d'identification du praticien opérant de la facture\\Valeur en flux : "
       "751999998\\Valeur interne : 751234568",
      },
      {"another patient", "[Prestation]\nCle_patient=DURAND/PIERRE\n", "O", 1,
       "Message=Erreur d'identification du patient objet de la facture\\Valeur en flux : DURAND/PIERRE",
      },
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    droits_.poser(ZoneDroitsPatient, kDroits + "106|||0\n");
    regler(Ini_SectionParametres(), "Syntaxe_stricte", c.stricte);
    actes(c.actes);
    std::filesystem::remove(interface_ + "/Erreurs.par");
    const Resultat r = definir();
    EXPECT_EQ(r.code, c.code) << r.erreurs;
    if (c.code != 0) {
      EXPECT_NE(r.erreurs.find(w(c.message.c_str())), std::string::npos) << r.erreurs;
      continue;
    }
    const std::string droits = vers_texte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
    EXPECT_EQ(droits.find("106|||1\n") != std::string::npos, c.force) << droits;
    EXPECT_EQ(droits.find("113|A||") != std::string::npos, c.force) << droits;
    // The card's hand-edit marker goes to the invoice's forcing record.
    EXPECT_EQ(r.zone.find("\n1440|A|") != std::string::npos, c.force) << r.zone;
  }
}

// AMO rights closed at the reference date: with AMO tiers payant the practitioner is asked
// whether to force the rule (code 0x3001); not forced refuses with the rule's text, forced goes
// on with the forcing letter "Y" in the invoice's forcing record. Without tiers payant it is a
// warning only; with an online rights result on the card the choice is refused outright.
TEST_F(DefinitionFacture, closed_amo_rights_with_tiers_payant_ask_to_force_the_rule) {
  const std::string texte = w("Droits AMO fermés en carte Orbile\nLa mise à jour de cette carte "
                              "doit être préconisée au patient\nDans ce cas en principe, le "
                              "choix du TP AMO n'est pas autorisé");
  const std::string question = "DemanderForcageRegle 12289 64 " + texte;
  // Erreurs.par keeps each line feed of a message as "\\".
  std::string une_ligne = texte;
  std::replace(une_ligne.begin(), une_ligne.end(), '\n', '\\');
  struct Cas {
    const char* nom;
    char tp_amo;
    int32_t force;
    std::string groupe7;
    int32_t code;
    std::vector<std::string> forcages;  // the forcing questions asked
    std::string erreurs;                // in Erreurs.par
  } cas[] = {
      {"not forced", 'O', 0, "7||||", 1, {question},
       "Code=P3001\r\n" + w("Titre=Erreur de tarification\r\nMessage=") + une_ligne +
           w("\\(cette règle peut être forcée)")},
      {"forced", 'O', 1, "7||||", 0, {question}, ""},
      {"without tiers payant", 'N', 0, "7||||", 0, {}, ""},
      {"an online rights result", 'O', 1, "7|||||20260601", 1, {},
       w("Titre=Erreur de tarification\r\nMessage=Droits AMO fermés dans le résultat d'une "
         "interrogation ADRi\\Dans ce cas, le choix du TP AMO n'est pas possible")},
  };
  regler(Ini_SectionParametres(), "Date1_TPG", "01/01/2099");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    droits_.poser(ZoneDroitsPatient,
                  "101||||||||||01|751|0751\n104|MARTIN||PAUL\n105|20240101|20241231\n");
    patient_.poser(ZoneCartePatient, carte_patient(c.groupe7));
    script() = Script{};
    script().tp_amo = c.tp_amo;
    script().force = c.force;
    actes("");
    std::filesystem::remove(interface_ + "/Erreurs.par");
    const Resultat r = definir();
    EXPECT_EQ(r.code, c.code) << r.erreurs;
    std::vector<std::string> forcages;
    for (const std::string& a : script().appels)
      if (a.rfind("DemanderForcageRegle", 0) == 0) forcages.push_back(a);
    EXPECT_EQ(forcages, c.forcages);
    if (!c.erreurs.empty()) {
      EXPECT_NE(r.erreurs.find(c.erreurs), std::string::npos) << r.erreurs;
    }
    if (c.code == 0) {
      EXPECT_EQ(r.zone.find("\n1440|Y|") != std::string::npos, c.force == 1) << r.zone;
    }
  }
}

// A long illness the host bills (1130.7 from the card, "O" in the acts' ALD) starts the online
// rights request on its own when [ADRi] Automatique asks for it, unless Toujours_appeler, the
// card's hand edits (113) or an existing online result say otherwise. A request that fails lets
// the definition go on, with the command's mode as it was.
int32_t pelv_refusee() {
  script().appels.push_back("ADRi");
  return 0;
}
TEST_F(DefinitionFacture, a_billed_long_illness_requests_the_online_rights_automatically) {
  struct Cas {
    const char* nom;
    const char* automatique;
    const char* toujours;
    std::string ald;
    std::string droits_en_plus;
    bool requete;
  } cas[] = {
      {"asked", "O", "N", "OO", "", true},
      {"not automatic", "N", "N", "O", "", false},
      {"always call", "O", "O", "O", "", false},
      {"no act related to the illness", "O", "N", "NN", "", false},
      {"rights edited by hand", "O", "N", "O", "113|A||\n", false},
  };
  ServicesADRi adri;
  adri.pelv_charge = pelv_refusee;
  const ServicesADRi avant = ADRi_DefinirServices(adri);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler("ADRi", "Automatique", c.automatique);
    regler("ADRi", "Toujours_appeler", c.toujours);
    droits_.poser(ZoneDroitsPatient, kDroits + "106|||1\n" + c.droits_en_plus);
    actes("[Prestation]\nALD=" + c.ald + "\n");
    script() = Script{};
    const Resultat r = definir();
    EXPECT_EQ(r.code, 0) << r.erreurs;
    EXPECT_EQ(std::count(script().appels.begin(), script().appels.end(), "ADRi"),
              c.requete ? 1 : 0);
    EXPECT_EQ(Mode_KOB, kModeHote);
  }
  ADRi_DefinirServices(avant);
}

// Without a nature from the host, the card's insurance event (group 6) fills [Assurance] of the
// flux, and the invoice takes it: a maternity dated on the card.
TEST_F(DefinitionFacture, takes_the_cards_insurance_event_when_the_host_gives_no_nature) {
  patient_.poser(ZoneCartePatient, carte_patient("6|30||20260301|"));
  actes("[Prestation]\nDossier=D1\n");
  const Resultat r = definir();
  ASSERT_EQ(r.code, 0) << r.erreurs;
  EXPECT_NE(r.zone.find("\n1512|202603010000\n"), std::string::npos) << r.zone;
  EXPECT_EQ(thelvane::test::lire_fichier(interface_ + "/Actes.par").find("Nature=30") != std::string::npos,
            true);
}

// A practitioner of speciality 18 writes the prescription date itself (group 1212): the flux's,
// else the invoice date.
TEST_F(DefinitionFacture, a_speciality_without_prescriber_dates_the_prescription) {
  std::string carte = kCartePS;
  carte.replace(carte.find("|1|01|30|"), 9, "|1|18|30|");
  ps_.poser(ZonePS, carte);
  const struct {
    std::string actes;
    std::string groupe;
  } cas[] = {{"[Prescription]\nDate=10/06/26\n", "1212|202606100000"},
             {"", "1212|202606150000"}};
  for (const auto& c : cas) {
    actes(c.actes);
    const Resultat r = definir();
    ASSERT_EQ(r.code, 0) << r.erreurs;
    EXPECT_NE(r.zone.find("1180|||||||\n" + c.groupe + "\n1310|"), std::string::npos) << r.zone;
  }
}

// Two workstations sharing the invoice folder number 100 invoices each under its lock, the
// counter stored at once (Fast_lock): 200 distinct numbers.
TEST_F(DefinitionFacture, two_workstations_sharing_the_invoice_folder_take_distinct_numbers) {
  constexpr int kFactures = 100;
  Verrou_DefinirAttentePourTests(1, 20000);
  std::vector<pid_t> postes;
  for (int poste = 1; poste <= 2; ++poste) {
    const std::string dossier = dossier_.chemin() + "/poste" + std::to_string(poste);
    std::filesystem::create_directories(dossier + "/Interf");
    std::filesystem::copy_file(dossier_.chemin() + "/An3_421.tab", dossier + "/An3_421.tab");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      postes.push_back(pid);
      continue;
    }
    // The workstation: its own application folder, profile and lock identifier.
    Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables", dossier.c_str());
    const char* profil = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", (dossier + "/Interf").c_str(), profil);
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", fse_.c_str(), profil);
    WritePrivateProfileString("PS", "Code_convention", "1", profil);
    WritePrivateProfileString("PS", "Code_spécialité"_w1252.c_str(), "01", profil);
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26", profil);
    WritePrivateProfileString(Ini_SectionParametres(), "Fast_lock", "O", profil);
    WritePrivateProfileString(Ini_SectionParametres(), "Lock_identificateur",
                              ("POSTE" + std::to_string(poste)).c_str(), profil);
    std::string numeros;
    int echecs = 0;
    for (int i = 0; i < kFactures; ++i) {
      if (Verrou_Poser(fse_.c_str(), profil) == 0) {
        ++echecs;
        continue;
      }
      ZoneFacture = ZoneGroupes{};
      Mode_KOB = kModeCommandeHote | 0x20;
      if (Facture_Definir(0, 0, profil, ZonePS, ZoneCartePatient, ZoneDroitsPatient) != 0) ++echecs;
      numeros += facture_numero() + "\n";
      std::free(ZoneFacture.donnees);
      ZoneFacture = ZoneGroupes{};
    }
    thelvane::test::ecrire_fichier(dossier + "/numeros.txt", numeros);
    std::_Exit(echecs == 0 ? 0 : 1);
  }
  for (const pid_t pid : postes) {
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  }
  Verrou_DefinirAttentePourTests(1000, 20000);
  std::set<std::string> tous;
  for (int poste = 1; poste <= 2; ++poste) {
    std::istringstream lignes(
        thelvane::test::lire_fichier(dossier_.chemin() + "/poste" + std::to_string(poste) + "/numeros.txt"));
    for (std::string n; std::getline(lignes, n);) tous.insert(n);
  }
  EXPECT_EQ(tous.size(), 2u * kFactures);
  EXPECT_EQ(*tous.begin(), "000000001");
  EXPECT_EQ(*tous.rbegin(), "000000200");
}

}  // namespace
