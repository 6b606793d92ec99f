/*
 * Drives the two definition functions in their hidden form, from flux files written into a test
 * interface folder, and compares the zone, the stored profile keys and the message boxes with
 * expected text. A valid set of keys plus a few changes becomes the [PS] text, which a fixture
 * helper writes to disk before it sets the global command mode and parameter and makes the call.
 * The executing practitioner is called directly, on flux text spelled out in its test. Mode,
 * parameter and message list outlive a call, so a scenario must set what it relies on beforehand.
 */
#include "definition_praticien.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "cles_numeros.h"
#include "praticiens_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::cle_luhn;
using thelvane::cp1252::operator""_w1252;


const std::string kCle = cle_luhn("12345678");
const std::string kRpps = "1000123456";
const std::string kCleRpps = cle_luhn(kRpps);

// A PS flux that defines a practitioner hidden; `plus` adds or overrides keys (later keys of
// the same name are not read: the override replaces in the text).
std::string flux(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> cles = {
      {"Nom", "Durand"},          {"Prenom", "Anne"},         {"Numero", "12345678"},
      {"Cle", kCle},              {"Code_convention", "1"},   {"Code_specialite", "7"},
      {"Code_zone_tarifaire", "24"}, {"Code_zone_IK", "0"},  {"Code_agrement_1", "0"},
      {"Mode_exercice", "0"},     {"ADELI", "012345678" + kCle}};
  for (const auto& [k, v] : changes) {
    // An override must replace the value in place: appended as a second line it would be ignored,
    // since the first key of a name is the one read. Names not in the defaults, such as Caisse, go
    // to the end.
    bool remplace = false;
    for (auto& c : cles)
      if (c.first == k) {
        c.second = v;
        remplace = true;
      }
    if (!remplace) cles.emplace_back(k, v);
  }
  std::string t = "[PS]\r\n";
  for (const auto& [k, v] : cles) t += k + "=" + v + "\r\n";
  return t;
}

class DefinitionPraticien : public essai_praticiens::PosteEssai {
 protected:
  // Command 43 from a host: the practitioner flag, the hidden parameter.
  int32_t definir(const std::string& texte_flux, std::string* zone_texte = nullptr) {
    thelvane::test::ecrire_fichier(interface("PS.par"), texte_flux);
    // Assigns the whole mode, so no other bit survives from an earlier call, and the flux is taken
    // as the source.
    Mode_KOB = 0x2;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "H");
    // Leaves only the messages of this call, which message() depends on.
    boites().clear();
    uint8_t* z = nullptr;
    uint64_t n = 0;
    const int32_t r = DefinirPraticien(0, &z, &n);
    // A refused definition leaves the pointer null, so zone_texte then keeps its former content.
    // The text is copied before the zone is released.
    if (z != nullptr) {
      if (zone_texte != nullptr) *zone_texte = thelvane::test::vers_texte(z, n);
      Appel_KOB_LibererZoneMem(z);
    }
    return r;
  }
  std::string message() const {
    // Any count but one gives a text such as "(0 messages)", which matches no expected message and
    // shows the count in the failure.
    if (boites().size() != 1) return "(" + std::to_string(boites().size()) + " messages)";
    return boites()[0];
  }
};

TEST_F(DefinitionPraticien, a_hidden_flux_builds_the_zone_and_deletes_the_flux) {
  std::string zone;
  ASSERT_EQ(definir(flux({{"Caisse", "91"}, {"Nom_structure", "Maison de sante"}}), &zone), 0)
      << message();
  // Group 1: identifier type "0", the nine characters after it, its key; the category "R".
  // Group 2: situation 1 as a byte, mode 0, speciality and zones on two digits.
  EXPECT_EQ(zone, "1||0|12345678" + kCle + "|" + kCle + "||DURAND|ANNE|R\n" +
                      "2|\x01|0||||||Maison de sante|12345678|" + kCle + "|||1|07|24|00|0||||\n");
  EXPECT_FALSE(thelvane::test::existe(interface("PS.par")));
  // Caisse has no field in the zone; a successful definition stores it in the [PS] section
  // instead.
  EXPECT_EQ(lire("PS", "Caisse"), "91");
  EXPECT_EQ(Mode_KOB & 0x2, 0x2u);
}

TEST_F(DefinitionPraticien, the_flux_identifier_and_the_mode_of_practice) {
  struct Cas {
    std::vector<std::pair<std::string, std::string>> changes;
    std::string groupe_1;  // fields 2 to 4 of group 1
    std::string mode;      // field 2 of group 2
  };
  // "2A": the key is checked with "1" in place of the letter, the zone keeps it.
  const std::string corse = "2A345678";
  const std::string cle_corse = cle_luhn("21345678");
  // The third expected field is the ninth character after the identifier type. For type 0 that is
  // the key, behind eight characters; for type 8 with 1000123456 it is the digit 5, not the
  // computed key.
  const Cas cas[] = {
      {{}, "0|12345678" + kCle + "|" + kCle, "0"},
      {{{"Mode_exercice", "1"}}, "0|12345678" + kCle + "|" + kCle, "1"},
      {{{"Mode_exercice", "7"}}, "0|12345678" + kCle + "|" + kCle, "7"},
      {{{"ADELI", "0" + corse + cle_corse}}, "0|" + corse + cle_corse + "|" + cle_corse, "0"},
      {{{"ADELI", "8" + kRpps + kCleRpps}}, "8|" + kRpps + kCleRpps + "|" + kRpps.substr(8, 1), "0"},
  };
  for (const Cas& c : cas) {
    std::string zone;
    ASSERT_EQ(definir(flux(c.changes), &zone), 0) << message();
    // Skips "1||", so debut is 3; the extract then stops at the empty field that follows the key.
    const std::size_t debut = zone.find('|', zone.find('|') + 1) + 1;
    const std::string g1 = zone.substr(debut, zone.find("||", debut) - debut);
    EXPECT_EQ(g1, c.groupe_1) << zone;
    // Lands on the situation byte; two more characters skip it and its separator to reach the
    // mode.
    const std::size_t g2 = zone.find("\n2|") + 3;
    EXPECT_EQ(zone.substr(g2 + 2, c.mode.size()), c.mode) << zone;
  }
}

TEST_F(DefinitionPraticien, a_hidden_flux_reports_its_first_invalid_field_and_changes_nothing) {
  const std::string titre = "Champ de donnée PS invalide"_w1252.c_str();
  const std::string saisie = "Erreur de saisie";
  struct Cas {
    std::vector<std::pair<std::string, std::string>> changes;
    std::string message;  // title|text
  };
  // The wrong keys are "0", or "1" when the right key is itself "0", so they differ whatever
  // cle_luhn returns. In the ADELI case Cle stays right, so the number passes and only the
  // identifier is refused, under its own title.
  const Cas cas[] = {
      {{{"Nom", ""}}, titre + "|Erreur de saisie Nom"},
      {{{"Cle", ""}}, titre + "|" + "Erreur de saisie Clé du numéro"_w1252.c_str()},
      {{{"Code_convention", "x"}}, titre + "|Erreur de saisie Code convention"},
      {{{"Code_specialite", "123"}}, titre + "|" + "Erreur de saisie Code spécialité"_w1252.c_str()},
      {{{"Code_zone_IK", "-1"}}, titre + "|Erreur de saisie Code zone IK"},
      {{{"Mode_exercice", "12"}}, titre + "|Erreur de saisie de la condition (ou mode) d'exercice"},
      {{{"Cle", kCle == "0" ? "1" : "0"}},
       titre + "|" + "Erreur de saisie de la clé ou du numéro"_w1252.c_str()},
      {{{"Code_zone_tarifaire", "5"}}, titre + "|Le code de zone tarifaire est incorrect"},
      {{{"Code_convention", "4"}}, titre + "|Le code de convention est incorrect"},
      {{{"ADELI", "012345678" + std::string(kCle == "0" ? "1" : "0")}},
       "Numéro ADELI"_w1252.c_str() + std::string("|") +
           "Erreur de saisie de la clé ou du numéro d'identification PS"_w1252.c_str()},
  };
  for (const Cas& c : cas) {
    // The stored 1 against the 99 offered by the flux reveals any write made before the refusal.
    ecrire("PS", "Caisse", "1");
    EXPECT_EQ(definir(flux(c.changes) + "Caisse=99\r\nNom_RP=X\r\n"), 1);
    EXPECT_EQ(message(), c.message + "|8");
    EXPECT_TRUE(thelvane::test::existe(interface("PS.par")));
    EXPECT_EQ(lire("PS", "Caisse"), "1");
    EXPECT_EQ(lire("PS", "Nom_origine"), "(none)");
  }
  (void)saisie;
}

TEST_F(DefinitionPraticien, the_executing_practitioner_is_kept_while_the_box_is_checked) {
  // Hidden from the flux: the box follows [PS_sous_traitant] of the flux.
  const std::string cle = cle_luhn("00123456");
  const std::string commun = "[PS_Aux]\r\nNom=Petit\r\nNumero=00123456\r\nCle=" + cle +
                             "\r\nCode_specialite=07\r\nCode_zone_tarifaire=24\r\n"
                             "Mode_exercice=1\r\nCode_convention=2\r\nStructure=CAB 2\r\n";
  Mode_KOB = 0x2;
  // A single key in [PS_sous_traitant] is enough to check the box; the other values expected there
  // come from [PS_Aux].
  thelvane::test::ecrire_fichier(interface("PS.par"),
                                 commun + "[PS_sous_traitant]\r\nCode_specialite=07\r\n");
  EXPECT_EQ(DefinirPSExecutant(0), 1);
  // The return value is 1 for a hidden failure too, so the absence of a message is what shows
  // success.
  EXPECT_EQ(message(), "(0 messages)");
  const std::string st = "PS_sous_traitant";
  struct Attendu {
    const char* cle;
    const char* aux;
    const char* sous_traitant;
  };
  // The flux uses plain names such as Numero, while the profile is written with the accented ones,
  // here converted to Windows-1252 before reading.
  const Attendu attendus[] = {
      {"Nom", "PETIT", "PETIT"},          {"Numéro", "00123456", "00123456"},
      {"Code_spécialité", "07", "07"},    {"Code_zone_tarifaire", "24", "24"},
      {"Mode_exercice", "1", "1"},        {"Code_convention", "2", "2"},
      {"Structure", "CAB 2", "CAB 2"}};
  for (const Attendu& a : attendus) {
    const std::string k = thelvane::test::utf8_vers_w1252(a.cle);
    EXPECT_EQ(lire("PS_Aux", k), a.aux) << a.cle;
    EXPECT_EQ(lire(st, k), a.sous_traitant) << a.cle;
  }
  // Empty values: written empty into both under the box, except the name, first name, number
  // and key, kept only when given.
  const std::string profil = fichier(Chemin_ProfilPrincipal());
  const auto compte = [&](const std::string& ligne) {
    std::size_t n = 0;
    // Advances by one character because neighbouring matches share a line break: in
    // "\r\nA=\r\nA=\r\n" a jump past the whole match would miss the second.
    for (std::size_t p = profil.find(ligne); p != std::string::npos; p = profil.find(ligne, p + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(compte("\r\nNumero_RPPS=\r\n"), 2u) << profil;
  EXPECT_EQ(compte("\r\nPr\xE9nom=\r\n"), 1u) << profil;
  // Unlike DefinirPraticien, a successful call leaves the flux in place.
  EXPECT_TRUE(thelvane::test::existe(interface("PS.par")));

  // Unchecked: every key of [PS_sous_traitant] goes, [PS_Aux] is still written.
  thelvane::test::ecrire_fichier(interface("PS.par"), commun);
  Mode_KOB = 0x2;
  // The section written by the first call is still in the profile here, so "(none)" below proves a
  // removal.
  EXPECT_EQ(DefinirPSExecutant(0), 1);
  EXPECT_EQ(lire(st, "Nom"), "(none)");
  EXPECT_EQ(lire(st, "Code_spécialité"_w1252.c_str()), "(none)");
  EXPECT_EQ(lire("PS_Aux", "Nom"), "PETIT");

  // A speciality the table does not hold, a tariff zone the speciality may not use: refused,
  // nothing written.
  for (const char* erreur :
       {"[PS_sous_traitant]\r\nCode_specialite=99\r\n",
        "[PS_sous_traitant]\r\nCode_specialite=07\r\nCode_zone_tarifaire=30\r\n"}) {
    // The flux offers Petit, so AVANT survives only if the refusal comes before any write to
    // [PS_Aux].
    ecrire("PS_Aux", "Nom", "AVANT");
    thelvane::test::ecrire_fichier(interface("PS.par"), commun + erreur);
    Mode_KOB = 0x2;
    boites().clear();
    EXPECT_EQ(DefinirPSExecutant(0), 1);
    EXPECT_EQ(boites().size(), 1u) << erreur;
    EXPECT_EQ(lire("PS_Aux", "Nom"), "AVANT") << erreur;
  }
}

}  // namespace
