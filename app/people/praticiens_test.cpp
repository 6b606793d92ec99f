/*
 * Checks how a billing situation is chosen from a practitioner card and what that choice
 * publishes. A synthetic card zone goes to ChoisirSituationPS with a command parameter in
 * szParam_KOB or a queued dialog answer, and the results are read from the profile, Praticien.par
 * and the zone itself. Further tests cover the texts naming a practitioner, the loading of stored
 * records, the auxiliary card, the installation dialog and the completion of a situation from
 * CS.par. The parameter, the profile and the message list are shared state, so tests set or clear
 * them before the call that depends on them.
 */
#include "praticiens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_praticiens::boites;
using essai_praticiens::carte_ps;
using essai_praticiens::Octets;
using essai_praticiens::Situation;
using essai_praticiens::Titulaire;
using thelvane::cp1252::operator""_w1252;

const std::string kTitreChoix = "Sélection d'une situation de facturation PS"_w1252.c_str();

// Three situations: a practice, a clinic and a second practice without a structure name.
std::vector<Situation> trois_situations() {
  // Situation a keeps the defaults, number 75112345 with key 2. The billing identifiers are the
  // number followed by the key: 751123452, 751987654 and 921234567.
  Situation a, b, c;
  b.numero = "75198765";
  b.cle = "4";
  b.structure = "Clinique de l'Ouest";
  b.specialite = "07";
  c.numero = "92123456";
  c.cle = "7";
  c.structure = "";
  return {a, b, c};
}

// choisir and situation cover the usual round trip: parameter and card in, chosen rank out of the
// profile.
class Praticiens : public essai_praticiens::PosteEssai {
 protected:
  // The choice run on a worker thread (a dialog may show); the zone keeps its changes.
  int32_t choisir(Octets& zone, const char* parametre) {
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    // Doubling the buffer gives the operation room to lengthen fields; the half already filled is
    // passed as the used length.
    zone.resize(zone.size() * 2);
    uint64_t utilise = zone.size() / 2;
    const int32_t r = sur_travailleur(coquille_, [&] {
      return ChoisirSituationPS(0, zone.data(), zone.size(), &utilise);
    });
    // Cutting the zone back to its new used length lets the same zone be passed again, since the
    // next call takes z.size() as used.
    zone.resize(utilise);
    return r;
  }
  std::string situation() { return lire("PS", "Situation"); }
};

TEST_F(Praticiens, the_command_parameter_chooses_the_situation_without_a_dialog) {
  struct Cas {
    const char* parametre;
    const char* situation;
  };
  // One digit after 'S' is a rank, brought into the range 1 to 3 here; nine digits are a number
  // with its key, matched against the card. In "HS921234567" the 'S' need not come first, and
  // 92123456 with key 7 is the third situation.
  const Cas cas[] = {
      {"S2", "2"},          // the rank
      {"S12", "1"},         // only its first character counts
      {"S0", "1"},          // 0 becomes 1
      {"S9", "3"},          // above the count: the count
      {"HS921234567", "3"},  // nine digits: the item holding them
      {"S751987654", "2"},
  };
  for (const Cas& c : cas) {
    Octets z = carte_ps(trois_situations());
    EXPECT_EQ(choisir(z, c.parametre), 0) << c.parametre;
    EXPECT_EQ(situation(), c.situation) << c.parametre;
  }
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
}

TEST_F(Praticiens, nine_digits_missing_from_the_card_fail_and_write_nothing) {
  // Run with three situations and with one, because a card with a single situation must not accept
  // a request for a different number.
  for (const std::vector<Situation>& situations :
       {trois_situations(), std::vector<Situation>{Situation{}}}) {
    ecrire("PS", "Situation", "1");
    Octets z = carte_ps(situations);
    boites().clear();
    EXPECT_EQ(choisir(z, "S123456789"), 1);
    ASSERT_EQ(boites().size(), 1u);
    EXPECT_EQ(boites()[0], std::string("erreur utilisateur|") +
                               "Numéro de situation PS demandé non trouvé dans la carte CPS lue"_w1252.c_str() +
                               "|8");
    // The failure comes before publication, so Praticien.par is not created.
    EXPECT_FALSE(thelvane::test::existe(interface("Praticien.par")));
  }
}

TEST_F(Praticiens, one_situation_never_shows_the_dialog_and_lowers_the_stored_rank) {
  // A rank of 3 left by an earlier card exceeds this card's single situation and must come down to
  // 1.
  ecrire("PS", "Situation", "3");
  Octets z = carte_ps({Situation{}});
  EXPECT_EQ(choisir(z, ""), 0);
  EXPECT_EQ(situation(), "1");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // Its nine digits present: the preselection stands.
  EXPECT_EQ(choisir(z, "S751123452"), 0);
  EXPECT_EQ(situation(), "1");

  // No situation: rank 0, no situation keys; without a speciality the card is refused.
  Octets vide = carte_ps({});
  // The card is refused with 1, yet rank 0 and Praticien.par are still written; the file just
  // lacks the keys that come from a situation.
  EXPECT_EQ(choisir(vide, ""), 1);
  EXPECT_EQ(situation(), "0");
  const std::string par = fichier(interface("Praticien.par"));
  EXPECT_EQ(par.find("[PS_1]"), std::string::npos) << par;
  EXPECT_EQ(par.find("Code_convention"), std::string::npos) << par;
}

TEST_F(Praticiens, the_dialog_lists_the_situations_and_takes_the_chosen_one) {
  Octets z = carte_ps(trois_situations());
  // The answer must match the list item exactly, two spaces included. "Clinique de l'Ouest" is
  // shown in capitals with its apostrophe turned into a space.
  const std::string deuxieme = "Dupont JEAN  751987654  (CLINIQUE DE L OUEST)";
  coquille_.ajouter_reponse_dialogue(kTitreChoix, confirmer({{500, deuxieme}}));
  std::string liste;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "");
  // The zone is prepared by hand instead of through choisir, because the list has to be read while
  // the dialog is open.
  z.resize(z.size() * 2);
  uint64_t utilise = z.size() / 2;
  bool vu = false;
  sur_travailleur(
      coquille_, [&] { return ChoisirSituationPS(0, z.data(), z.size(), &utilise); },
      [&] {
        // Keeps the first reading only, should the function run again.
        if (vu) return;
        vu = true;
        char t[2048] = {};
        if (Dlg_LireSaisieListe(0, t, sizeof t) != 0) liste = t;
      });
  // Structure names upper-cased and filtered; the rank in place of a missing one.
  EXPECT_EQ(liste,
            "Dupont JEAN  751123452  (CABINET DU PARC)+" + deuxieme + "+Dupont JEAN  921234567  (3)");
  EXPECT_EQ(situation(), "2");
}

TEST_F(Praticiens, publishes_the_situation_in_the_profile_and_in_praticien_par_both_spellings) {
  for (const char* version : {"0", "1"}) {
    ecrire(Ini_SectionParametres(), "VersionPraticien.par", version);
    Octets z = carte_ps(trois_situations());
    ASSERT_EQ(choisir(z, "S2"), 0);
    // The whole file is compared with a stored fixture, one for accented keys (version 0) and one
    // for plain keys (version 1), so a change in key order or spelling shows up as well as a wrong
    // value.
    const std::string attendu = thelvane::test::lire_fichier(
        thelvane::test::dossier_sources() + "/fixtures/praticiens/Praticien_" +
        (version[0] == '0' ? "accents" : "simple") + ".par");
    EXPECT_EQ(fichier(interface("Praticien.par")), attendu) << version;
    struct stat s {};
    ASSERT_EQ(::stat(interface("Praticien.par").c_str(), &s), 0);
    // The full mask 0777 demands exactly 0600: read and write for the owner, nothing for others.
    EXPECT_EQ(s.st_mode & 0777, 0600u);
  }
  // The profile keeps the accented keys and the identifiers.
  EXPECT_EQ(lire("PS", "Situation"), "2");
  EXPECT_EQ(lire("PS", "Numéro"_w1252.c_str()), "75198765");
  // Number 75198765 followed by key 4.
  EXPECT_EQ(lire("PS", "Identifiant"), "751987654");
  EXPECT_EQ(lire("PS", "Identifiant_Compte"), "751987654");
  EXPECT_EQ(lire("PS", "Code_spécialité"_w1252.c_str()), "07");
  EXPECT_EQ(lire("PS", "Spécialité"_w1252.c_str()), "Gynécologie obstétrique"_w1252.c_str());
  EXPECT_EQ(lire("PS", "Convention"), "(none)");
  EXPECT_EQ(lire("PS", "ADELI"), "800012345678");
}

TEST_F(Praticiens, a_cpe_card_bills_only_with_its_habilitation_counted) {
  struct Cas {
    const char* comme_cps;
    const char* habilitation;
    const char* identifiant;
  };
  // Both conditions are needed: the setting must be "O" and the situation's habilitation must be
  // "1". Each of the other two cases fails exactly one of them.
  const Cas cas[] = {{"N", "1", "(none)"}, {"O", "1", "751123452"}, {"O", "0", "(none)"}};
  Titulaire cpe;
  cpe.type_carte = "2";
  for (const Cas& c : cas) {
    // An old identifier is planted first, so "(none)" proves that the key was removed and not
    // merely left unwritten.
    ecrire("PS", "Identifiant", "ancien");
    ecrire(Ini_SectionParametres(), "CPE_FR_comme_CPS", c.comme_cps);
    Situation s;
    s.habilitation_facture = c.habilitation;
    Octets z = carte_ps({s}, cpe);
    choisir(z, "");
    EXPECT_EQ(lire("PS", "Identifiant"), c.identifiant) << c.comme_cps << c.habilitation;
  }
}

TEST_F(Praticiens, the_texts_that_name_a_practitioner) {
  ecrire("PS", "Situation", "2");
  const Octets z = carte_ps(trois_situations());
  char t[64];
  // Six letters, a separator and nine digits make 16, the terminator not counted.
  EXPECT_EQ(TextePS(z.data(), z.size(), t, sizeof t), 16);
  EXPECT_STREQ(t, "DUPONT/751987654");
  EXPECT_EQ(NomDossierPS(z.data(), z.size(), t, sizeof t), 16);
  EXPECT_STREQ(t, "DUPONT_751987654");
  EXPECT_EQ(NumeroFacturationPS(z.data(), z.size(), t, sizeof t), 9);
  EXPECT_STREQ(t, "751987654");
  // The nine digits 751987654 are followed by the card's identifier without its leading 8,
  // 00012345678: 9 + 11 = 20.
  EXPECT_EQ(IdentifiantPS(z.data(), z.size(), t, sizeof t), 20);
  EXPECT_STREQ(t, "75198765400012345678");
  // Too small a buffer gets nothing; an empty zone gives 20 and writes nothing.
  EXPECT_EQ(TextePS(z.data(), z.size(), t, 8), 0);
  EXPECT_STREQ(t, "");
  // A marker value: it shows that the buffer is untouched for an empty zone, unlike the short
  // buffer above, which is emptied.
  std::strcpy(t, "x");
  EXPECT_EQ(IdentifiantPS(nullptr, 0, t, sizeof t), 20);
  EXPECT_STREQ(t, "x");

  struct Cas {
    const char* texte;
    const char* nom;
  };
  // The text must be a name, a slash and a number; a further part is dropped. An empty name, dots
  // or an underscore inside the name give an empty result, so the text cannot form a path, and the
  // underscore stays the separator in the folder name.
  const Cas cas[] = {{"DUPONT/751987654", "DUPONT_751987654"},
                     {"DUPONT/751987654/x", "DUPONT_751987654"},
                     {"751987654", ""},
                     {"../x", ""},
                     {"DU_PONT/1", ""},
                     {"A/..", ""},
                     {"/751987654", ""}};
  for (const Cas& c : cas) EXPECT_EQ(NomDossierPSDepuisTexte(c.texte), c.nom) << c.texte;
}

TEST_F(Praticiens, loads_a_stored_record_by_text_or_by_its_nine_digits) {
  const std::string base = dossier_ / "PS";
  thelvane::test::creer_dossiers(base);
  RepertoireCharge_Definir("PS", base.c_str());
  thelvane::test::ecrire_fichier(base + "/PS_DUPONT_751987654.par", "[PS]\r\nNom=DUPONT\r\n");
  thelvane::test::ecrire_fichier(base + "/PS_MARTIN_921234567.par", "[PS]\r\nNom=MARTIN\r\n");
  // Lies outside the declared folder: texts containing ".." must not reach it.
  thelvane::test::ecrire_fichier(dossier_ / "x.par", "[PS]\r\nNom=AILLEURS\r\n");
  struct Cas {
    const char* texte;
    int32_t charge;
    const char* nom;
  };
  // A full text leads to its record directly, while nine digits alone are matched against the
  // stored file names, so 921234567 finds MARTIN.
  const Cas cas[] = {{"DUPONT/751987654", 1, "DUPONT"},
                     {"921234567", 1, "MARTIN"},
                     {"111111111", 0, ""},
                     {"../x", 0, ""},
                     {"../../x/..", 0, ""},
                     {"..", 0, ""}};
  for (const Cas& c : cas) {
    // Removes the copy left by the previous case; otherwise a refused text would seem to have
    // loaded something.
    std::remove(interface("PS.par").c_str());
    EXPECT_EQ(ChargerDossierPS(c.texte), c.charge) << c.texte;
    if (c.charge != 0) {
      EXPECT_EQ(lire("PS", "Nom", interface("PS.par")), c.nom);
      struct stat s {};
      ASSERT_EQ(::stat(interface("PS.par").c_str(), &s), 0);
      EXPECT_EQ(s.st_mode & 0777, 0600u);
    } else {
      EXPECT_FALSE(thelvane::test::existe(interface("PS.par"))) << c.texte;
    }
  }
}

TEST_F(Praticiens, the_auxiliary_card_fills_ps_aux_from_the_chosen_situation) {
  const Octets z = carte_ps(trois_situations());
  // The rank follows the 'S', so "AS2" takes the second situation, as in the main choice, but the
  // result goes to [PS_Aux].
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "AS2");
  EXPECT_EQ(LireCartePSAuxiliaire(0, z.data(), z.size()), 0);
  EXPECT_EQ(lire("PS_Aux", "Numéro"_w1252.c_str()), "75198765");
  EXPECT_EQ(lire("PS_Aux", "Clé"_w1252.c_str()), "4");
  EXPECT_EQ(lire("PS_Aux", "Code_spécialité"_w1252.c_str()), "07");
  EXPECT_EQ(lire("PS_Aux", "ADELI"), "800012345678");
  // Without 'S' the resource dialog confirms its initial 1 at once.
  szParam_KOB[0] = '\0';
  EXPECT_EQ(LireCartePSAuxiliaire(0, z.data(), z.size()), 0);
  EXPECT_EQ(lire("PS_Aux", "Numéro"_w1252.c_str()), "75112345");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
}

TEST_F(Praticiens, the_installation_dialog_writes_fund_date_and_zone) {
  ecrire("PS", "Date_installation", "01/02/20");
  const std::string titre = "Paramétrer l'installation du PS"_w1252.c_str();
  // Control 700 is the fund, 900 the date as year, month, day, and 600 the check box for the zone.
  // The fund is padded to three digits, 5 becoming 005, and the date is stored with a two-digit
  // year.
  coquille_.ajouter_reponse_dialogue(titre, confirmer({{700, "5"}, {900, "20240315"}, {600, "1"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return ParametrerInstallationPS(0); }), 1);
  EXPECT_EQ(lire("PS", "Caisse"), "005");
  EXPECT_EQ(lire("PS", "Date_installation"), "15/03/24");
  EXPECT_EQ(lire("PS", "Zone"), "sous_médicalisée"_w1252.c_str());
  // Unchecked: the zone goes; a fund above 999 keeps the dialog until cancelled.
  coquille_.ajouter_reponse_dialogue(titre, confirmer({{700, "12"}, {900, "20240315"}, {600, "0"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return ParametrerInstallationPS(0); }), 1);
  EXPECT_EQ(lire("PS", "Caisse"), "012");
  // Clearing the box removes the key written by the first confirmation; it does not leave an empty
  // value.
  EXPECT_EQ(lire("PS", "Zone"), "(none)");
}

}  // namespace

namespace {

// CS.par is looked up by the billing number without its key. In the text written there, the
// literal is split after \xE9 because the 'c' that follows is itself a hexadecimal digit and would
// be read as part of the escape.
TEST_F(Praticiens, a_health_centre_takes_its_codes_from_cs_par) {
  // The centre's section under the billing number; IK zone 9 leaves the card's.
  thelvane::test::ecrire_fichier(dossier_ / "CS.par",
                                 "[75012345]\r\nCode_convention=2\r\nCode_sp\xE9" "cialit\xE9=24\r\n"
                                 "Code_zone_tarifaire=30\r\nCode_zone_IK=9\r\n");
  Situation centre;
  centre.numero = "75012345";
  Octets z = carte_ps({centre});
  choisir(z, "");
  EXPECT_EQ(lire("PS", "Code_convention"), "2");
  EXPECT_EQ(lire("PS", "Code_spécialité"_w1252.c_str()), "24");
  EXPECT_EQ(lire("PS", "Code_zone_tarifaire"), "30");
  // The centre's 9 is not taken over, so the card's own 01 remains, while the other three codes
  // come from the section.
  EXPECT_EQ(lire("PS", "Code_zone_IK"), "01");
  EXPECT_EQ(lire("PS", "ADELI"), "800012345678");
}

TEST_F(Praticiens, a_health_centre_completion_that_does_not_fit_leaves_the_situation_whole) {
  // The convention and speciality keep their length; the tariff zone grows by one byte.
  thelvane::test::ecrire_fichier(dossier_ / "CS.par",
                                 "[75012345]\r\nCode_convention=2\r\nCode_sp\xE9" "cialit\xE9=24\r\n"
                                 "Code_zone_tarifaire=130\r\nCode_zone_IK=9\r\n");
  // CompleterSituationCS is called directly, so the number that choosing a situation would have
  // published is written by hand.
  ecrire("PS", "Numéro"_w1252.c_str(), "75012345");
  Situation centre;
  centre.numero = "75012345";
  const Octets carte = carte_ps({centre});
  // Reads field f of group 2 within the u used bytes: 13 is the convention, 14 the speciality, 15
  // the tariff zone and 16 the IK zone.
  const auto lu = [](const Octets& z, uint64_t u, int32_t f) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2, 1, f, z.data(), u, &d, &l) == 0) return std::string("(absent)");
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
  };
  struct Cas {
    uint64_t place;  // free bytes after the situation
    bool completee;
  };
  // With no free byte the longer tariff zone 130 cannot fit; with 64 it can. The same card and
  // section serve both cases, so room is the only difference.
  for (const Cas& c : {Cas{0, false}, Cas{64, true}}) {
    SCOPED_TRACE(c.place);
    Octets zone = carte;
    zone.resize(carte.size() + c.place, 0);
    const int32_t u = CompleterSituationCS(0, 1, zone.data(), zone.size(), carte.size());
    if (!c.completee) {
      // Refused whole: not even the codes that fitted were put in.
      EXPECT_EQ(u, static_cast<int32_t>(carte.size()));
      // Compares every byte: a completion done field by field would already have changed the
      // convention and speciality, whose lengths do not grow, before failing on the tariff zone.
      EXPECT_EQ(zone, carte);
      continue;
    }
    // Stops the case here if nothing was added, since the fields below are read using u as the
    // used length.
    ASSERT_GT(u, static_cast<int32_t>(carte.size()));
    EXPECT_EQ(lu(zone, u, 13), "2");
    EXPECT_EQ(lu(zone, u, 14), "24");
    EXPECT_EQ(lu(zone, u, 15), "130");
    EXPECT_EQ(lu(zone, u, 16), "01");
  }
}

}  // namespace
