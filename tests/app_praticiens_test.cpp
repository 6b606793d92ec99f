// End to end: the headless application with its TCP command server and a host program's
// practitioner. A simulated CPS card of three situations read with the parameter "S2" answers the
// practitioner's identifier and publishes the second situation; the practitioner defined from a
// PS flux (command 43 through "PM") is recorded as simulation case 1 and the flux deleted, a
// wrong ADELI key refused with everything left in place; the executing practitioner (35) and
// the installation dialog (113) are answered by the dialog responder.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";

// The Luhn check digit of a number, computed here from the rule: from the right, every second
// digit doubled (its digits summed), the key bringing the sum to a multiple of 10.
std::string cle_luhn(const std::string& numero) {
  int somme = 0;
  bool doubler = true;
  for (auto it = numero.rbegin(); it != numero.rend(); ++it, doubler = !doubler) {
    int c = *it - '0';
    if (doubler) c = c * 2 > 9 ? c * 2 - 9 : c * 2;
    somme += c;
  }
  return std::string(1, static_cast<char>('0' + (10 - somme % 10) % 10));
}

// A practitioner card: the holder, then three situations (the number as one byte).
Octets carte_trois_situations() {
  Octets z;
  thelvane::test::groupe(z, 1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"});
  const char* numeros[3][3] = {{"75112345", "2", "CABINET"},
                               {"75198765", "4", "CLINIQUE"},
                               {"92123456", "7", ""}};
  for (int n = 0; n < 3; ++n)
    thelvane::test::groupe(z, 2, {std::string(1, static_cast<char>(n + 1)), "0", "", "31", "4",
                                  "75123456700014", "0", numeros[n][2], numeros[n][0],
                                  numeros[n][1], "", "", "1", n == 1 ? "07" : "01", "24", "01",
                                  "0", "0", "0", "1", "1"});
  return z;
}

class PostePraticiens : public ::testing::Test {
 protected:
  PostePraticiens()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void demarrer(const std::string& dialogues = "") {
    // The label tables of the test norm.
    for (const char* table : {"Special", "Civilite", "Codeconv", "Codezntr", "Codeznik",
                              "Codeagr1", "CodZnTar"})
      std::filesystem::copy_file(
          thelvane::test::dossier_fixtures() + "/norme_tab/" + table + ".tab",
          dossier_.chemin(std::string("Tables/") + table + ".tab"),
          std::filesystem::copy_options::overwrite_existing);
    // Mode G reads the cards from their recorded cases; the holder's code is typed at the reader.
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\n"
                    "Code_au_lecteur=O\r\nCas_simu_a_enregistrer=1\r\nImage_a_enregistrer=0\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") +
                    "\r\n[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    if (!dialogues.empty()) ::setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override { arreter(); }
  void arreter() {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    demarrage_.pid = -1;
  }

  // A section of a profile file as the program left it.
  std::string section(const std::string& fichier, const std::string& nom) {
    const std::string texte = lire_fichier(fichier);
    const std::size_t debut = texte.find("[" + nom + "]\r\n");
    if (debut == std::string::npos) return "(no section)";
    const std::size_t fin = texte.find("\r\n[", debut + 1);
    return texte.substr(debut, fin == std::string::npos ? fin : fin + 2 - debut);
  }
  std::string cle(const std::string& fichier, const std::string& nom_section,
                  const std::string& nom) {
    const std::string s = section(fichier, nom_section);
    const std::size_t debut = s.find("\r\n" + nom + "=");
    if (debut == std::string::npos) return "(no key)";
    const std::size_t valeur = debut + 3 + nom.size();
    std::string v = s.substr(valeur, s.find("\r\n", valeur) - valeur);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
  }
  std::string profil() const { return dossier_.chemin("ThelvaneOSX.ini"); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(PostePraticiens, a_simulated_cps_read_answers_the_identifier_of_the_chosen_situation) {
  const Octets carte = carte_trois_situations();
  thelvane::test::ecrire_fichier(
      dossier_.chemin("Simulateur/CPS003.sim"),
      std::string(reinterpret_cast<const char*>(carte.data()), carte.size()));
  demarrer();
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    EXPECT_EQ(hote.demander("EXEC://PS2"), "OK/P75198765400012345678" + kFin);
    // A record name that would leave the practitioner folder is refused before any read.
    EXPECT_EQ(hote.demander("EXEC://P/PS_../X"), "OK/ENom de fichier praticien incorrect" + kFin);
  }
  arreter();
  EXPECT_EQ(cle(profil(), "PS", "Situation"), "2");
  EXPECT_EQ(cle(profil(), "PS", "Identifiant"), "751987654");
  const std::string par = dossier_.chemin("Interf/Praticien.par");
  EXPECT_EQ(cle(par, "PS", "Num\xE9ro"), "75198765");
  EXPECT_EQ(cle(par, "PS", "Sp\xE9" "cialit\xE9"), "Gyn\xE9" "cologie obst\xE9trique");
  EXPECT_EQ(cle(par, "PS_3", "Num\xE9ro"), "92123456");
  // The situation services are the practitioner's own now.
  const std::string analyse = lire_fichier(dossier_.chemin("Analyse.txt"));
  for (const char* service : {"CommandesCartes.PS_", "CommandesCartes.NumeroFacturationPS",
                              "CommandesCartes.IdentifiantPS",
                              "CommandesCartes.Patient_SelectionnerFichier"})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

TEST_F(PostePraticiens, a_ps_flux_defines_the_practitioner_and_a_wrong_adeli_key_changes_nothing) {
  const std::string cle_numero = cle_luhn("12345678");
  const std::string flux = "[PS]\r\nNom=Durand\r\nPrenom=Anne\r\nNumero=12345678\r\nCle=" +
                           cle_numero +
                           "\r\nCode_convention=1\r\nCode_specialite=7\r\n"
                           "Code_zone_tarifaire=24\r\nCode_zone_IK=0\r\nCode_agrement_1=0\r\n"
                           "Mode_exercice=1\r\n";
  const std::string mauvaise = cle_numero == "0" ? "1" : "0";
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/PS.par"),
                                 flux + "ADELI=012345678" + mauvaise + "\r\n");
  demarrer();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string avant = section(profil(), "PS");
  // The refusal is the command's kept error.
  EXPECT_EQ(hote.demander("EXEC://PM"),
            "OK/EErreur de saisie de la cl\xE9 ou du num\xE9ro d'identification PS" + kFin);
  EXPECT_TRUE(thelvane::test::existe(dossier_.chemin("Interf/PS.par")));
  EXPECT_EQ(section(profil(), "PS"), avant);
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Simulateur/CPS001.sim")));

  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/PS.par"),
                                 flux + "ADELI=012345678" + cle_numero + "\r\n");
  EXPECT_EQ(hote.demander("EXEC://PM"), "OK/P12345678" + cle_numero + kFin);
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Interf/PS.par")));
  const std::string cas = lire_fichier(dossier_.chemin("Simulateur/CPS001.sim"));
  const std::string texte = thelvane::test::vers_texte(
      reinterpret_cast<const uint8_t*>(cas.data()), cas.size());
  // Group 1: identifier type "0", the nine characters after it, the key; group 2: situation 1,
  // mode 1 (salaried), speciality and zones on two digits.
  Octets attendu;
  thelvane::test::groupe(attendu, 1, {"", "0", "12345678" + cle_numero, cle_numero, "", "DURAND",
                                      "ANNE", "R"});
  thelvane::test::groupe(attendu, 2, {"\x01", "1", "", "", "", "", "", "", "12345678", cle_numero,
                                      "", "", "1", "07", "24", "00", "0", "", "", "", ""});
  EXPECT_EQ(texte, thelvane::test::vers_texte(attendu.data(), attendu.size()));
}

TEST_F(PostePraticiens, the_executing_practitioner_and_the_installation_dialogs) {
  const std::string cle_numero = cle_luhn("00123456");
  demarrer("D\xC3\xA9" "finition d'un PS ex\xC3\xA9" "cutant|500=Martin|502=00123456|503=" +
           cle_numero + "|504=Gyn\xC3\xA9" "cologie obst\xC3\xA9trique|700=24|505=Salari\xC3\xA9"
           "|701=1|600=1|OK\n"
           "Param\xC3\xA9trer l'installation du PS|700=91|900=20240315|600=0|OK\n");
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    hote.demander("EXEC://CQ");
    hote.demander("EXEC://CI");
  }
  arreter();
  for (const char* s : {"PS_Aux", "PS_sous_traitant"}) {
    EXPECT_EQ(cle(profil(), s, "Nom"), "MARTIN") << s;
    EXPECT_EQ(cle(profil(), s, "Num\xE9ro"), "00123456") << s;
    EXPECT_EQ(cle(profil(), s, "Code_sp\xE9" "cialit\xE9"), "07") << s;
    EXPECT_EQ(cle(profil(), s, "Mode_exercice"), "1") << s;
    EXPECT_EQ(cle(profil(), s, "Code_convention"), "1") << s;
  }
  EXPECT_EQ(cle(profil(), "PS", "Caisse"), "091");
  EXPECT_EQ(cle(profil(), "PS", "Date_installation"), "15/03/24");
}

// The CPS card read at the reader with the XML flux on: Praticien.xml holds what Praticien.par
// holds once the read is over, the card's serial number and information read after the situation
// included. Read by Python's profile reader on one side and xmllint on the other: the same keys
// of section PS, the serial number's element with the .par's value (empty or not).
class PosteFluxPraticien : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.parametres_en_plus += "FluxXML=O\r\n";
    return r;
  }
};

TEST_F(PosteFluxPraticien, praticien_xml_holds_every_key_of_praticien_par_after_the_card_read) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  const std::string par = dossier_.chemin("Interf/Praticien.par");
  const std::string xml = dossier_.chemin("Interf/Praticien.xml");
  std::string cles_par;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import configparser,sys; c=configparser.RawConfigParser(strict=False,interpolation=None); "
                "c.optionxform=str; c.read_file(open(sys.argv[1],encoding=\"cp1252\")); "
                "print(len(c[\"PS\"])); print(\"[\"+c[\"PS\"].get(\"Num\u00e9ro_s\u00e9rie\",\"absent\")+\"]\")' " +
                    thelvane::test::entre_apostrophes(par),
                &cles_par),
            0)
      << cles_par;
  EXPECT_EQ(cles_par.find("[absent]"), std::string::npos) << cles_par;
  std::string cles_xml;
  ASSERT_EQ(thelvane::test::executer_commande(
                "xmllint --xpath 'concat(count(/*/PS/*), \"\n[\", /*/PS/Num\u00e9ro_s\u00e9rie, \"]\n\")' " +
                    thelvane::test::entre_apostrophes(xml) + " 2>&1",
                &cles_xml),
            0)
      << cles_xml;
  const auto sans_fin = [](std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  };
  EXPECT_EQ(sans_fin(cles_xml), sans_fin(cles_par));
  std::string present;
  EXPECT_EQ(thelvane::test::executer_commande(
                "xmllint --xpath 'count(/*/PS/Num\u00e9ro_s\u00e9rie)' " + thelvane::test::entre_apostrophes(xml),
                &present),
            0);
  EXPECT_EQ(sans_fin(present), "1");
}

}  // namespace
