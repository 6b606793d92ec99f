/*
 * Checks how an identity travels from a flux file or a dialog into [Standard] of the main profile.
 * The callbacks are first called directly on hand-built text buffers, then OBi_DefinirTraits and
 * OBi_DefinirTraitsINS are run whole, either as a silent flux call or with a scripted dialog
 * answer. Results are read back from the profile, the recorded message boxes and the presence of
 * the flux file. Mode_KOB and szParam_KOB are globals that choose between the two routes, so they
 * must be set before each call.
 */
#include "traits_obi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cles_numeros.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "tables_tab.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

// The bit of Mode_KOB that marks a flux call; the definition functions clear it themselves when
// they find no flux to read.
constexpr uint64_t kFlux = 0x100000;

// A NIR of 13 characters and its key as the key checker computes it.
std::string cle_nir(const std::string& nir) {
  // The key is padded to two digits, so a computed 5 is compared as "05".
  char t[8];
  std::snprintf(t, sizeof t, "%02d", CleNIR_Calculer(nir.c_str(), static_cast<int32_t>(nir.size())));
  return t;
}

// Both have 13 characters; the second carries the Corsican department 2A, so its seventh character
// is a letter and its key cannot come from reading the text as a plain number.
const std::string kNir = "1800175123456";
const std::string kNirCorse = "180012A123456";

// A test workstation with an OID table, plus helpers that drop a flux, run either route and read
// back what it left.
class TraitsOBi : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    // The table turns the label a flux or dialog gives into the OID that is stored: INS-NIR
    // becomes 1.2.250.1.213.1.4.8. Its row order is also the order in which the dialog's list
    // offers the labels.
    thelvane::test::ecrire_fichier(
        dossier_ / "Tables/Tabinoid.tab",
        "Table des OID\r\nVersion: 1\r\n#DEBUT\r\nINS-NIR,1.2.250.1.213.1.4.8\r\n"
        "INS-NIA,1.2.250.1.213.1.4.9\r\n#FIN\r\n");
  }
  void TearDown() override {
    // The retained error is a global, so it is reset here to keep one test's error out of the
    // next.
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  // The flux of a calling program: [Individu] with the keys given.
  void flux(const std::vector<std::pair<std::string, std::string>>& cles) {
    // Keys are written in the order given and as raw bytes, so a test can put both `Prenom` and an
    // accented `Prénom` in one flux.
    std::string t = "[Individu]\r\n";
    for (const auto& [k, v] : cles) t += k + "=" + v + "\r\n";
    thelvane::test::ecrire_fichier(interface("OBi.par"), t);
  }
  // A silent flux call ("~SH" once the sub-command letter is taken).
  int32_t silencieux(bool ins) {
    Mode_KOB = kFlux;
    std::snprintf(szParam_KOB, kTailleParamKOB, "SH");
    // Boxes of earlier calls are dropped so that message() counts those of this call alone. The
    // mode stays set on return; dialogue() resets it for its own route.
    boites().clear();
    return ins ? OBi_DefinirTraitsINS(0) : OBi_DefinirTraits(0);
  }
  // The text of section [Standard] as the main profile holds it.
  std::string standard() {
    // Reads the raw text because a key that is absent must be told apart from one written with an
    // empty value.
    const std::string t = fichier(Chemin_ProfilPrincipal());
    const std::size_t debut = t.find("[Standard]");
    if (debut == std::string::npos) return {};
    // The section ends before the next line that opens with '['; fin + 1 keeps the newline of its
    // last key, so a search for a whole "key=\r\n" line also works on that last key. Without a
    // following section the rest of the file is taken.
    const std::size_t fin = t.find("\n[", debut);
    return t.substr(debut, fin == std::string::npos ? std::string::npos : fin + 1 - debut);
  }
  // Gives the box's text only when exactly one was shown; otherwise the count, so "(0 messages)"
  // is what a silent success must return.
  std::string message() const {
    if (boites().size() != 1) return "(" + std::to_string(boites().size()) + " messages)";
    return boites()[0];
  }
  // The dialog shown outside flux mode, answered with `reponse` (button and values).
  int32_t dialogue(bool ins, const ReponseDialogue& reponse,
                   const std::function<void()>& pendant = {}) {
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    // The answer is queued under the dialog's title before the call, since the call does not
    // return until the dialog has been answered.
    coquille_.ajouter_reponse_dialogue(
        "Identifiant National de Santé - traits d'identité"_w1252.c_str(), reponse);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
    // `pendant` runs while the dialog is up, the moment at which its size and initial field values
    // can be read.
    return essai_dialogue::sur_travailleur(
        coquille_, [&] { return ins ? OBi_DefinirTraitsINS(0) : OBi_DefinirTraits(0); }, pendant);
  }
};

// The validation callbacks on the texts of a dialog: the folds they make in place, what they
// accept, and the refusal they leave.
TEST_F(TraitsOBi, the_validation_callbacks_fold_the_names_and_refuse_what_is_no_identity) {
  const std::string patient = "Champ de donnée patient invalide"_w1252.c_str();
  const std::string nom = patient + "|Erreur de saisie du nom";
  const std::string prenom = patient + "|" + "Erreur de saisie du prénom"_w1252.c_str();
  const std::string prenoms = patient + "|" + "Erreur de saisie du prénom (s)"_w1252.c_str();
  const std::string ins = "Numéro INS"_w1252.c_str() + std::string("|") +
                          "Erreur de saisie de la clé ou du numéro"_w1252.c_str();
  struct Cas {
    bool ins;
    std::array<std::string, 7> textes;  // name, first names, place, sex, INS, key, OID
    std::string refus;                  // "title|text", empty when accepted
    std::string nom_apres, prenoms_apres;
  };
  // The first row shows the fold: é becomes E, ï becomes I, while apostrophe, hyphen and the
  // separators '+' and ';' stay. Names are refused for a digit, a leading hyphen or a double
  // space, and one bad first name refuses the whole list. In the INS rows a number without key and
  // a key without number both fail, and the nine-character number fails even with the key computed
  // for it, so a matching key does not make up for a wrong length.
  const Cas cas[] = {
      {false, {"d'Ar\xE9nes-Le\xEFla", "\xE9lodie+jean-paul;Ana\xEFs", "", "F"}, "",
       "D'ARENES-LEILA", "ELODIE+JEAN-PAUL;ANAIS"},
      {true, {"Martin", "jean,paul", "", "M", kNir, cle_nir(kNir)}, "", "MARTIN", "JEAN,PAUL"},
      {true, {"Martin", "Jean", "", "M", kNirCorse, cle_nir(kNirCorse)}, "", "MARTIN", "JEAN"},
      {false, {"DUPONT1", "JEAN"}, nom, "DUPONT1", "JEAN"},
      {false, {"-DUPONT", "JEAN"}, nom, "-DUPONT", "JEAN"},
      {false, {"DU  PONT", "JEAN"}, nom, "DU  PONT", "JEAN"},
      {false, {"DUPONT", "JEAN+P4UL"}, prenom, "DUPONT", "JEAN+P4UL"},
      {false, {"DUPONT", "JEAN+ PAUL"}, prenom, "DUPONT", "JEAN+ PAUL"},
      // "--" inside a first name: only the INS dialog refuses it.
      {false, {"DUPONT", "JEAN--PAUL"}, "", "DUPONT", "JEAN--PAUL"},
      {true, {"DUPONT", "ANNE+JEAN--PAUL"}, prenoms, "DUPONT", "ANNE+JEAN--PAUL"},
      {true, {"DUPONT", "jean-paul"}, "", "DUPONT", "JEAN-PAUL"},
      // The INS number and its key: checked when either is given.
      {true, {"DUPONT", "JEAN", "", "M", kNir, cle_nir(kNir) == "00" ? "01" : "00"}, ins,
       "DUPONT", "JEAN"},
      {true, {"DUPONT", "JEAN", "", "M", kNir, ""}, ins, "DUPONT", "JEAN"},
      {true, {"DUPONT", "JEAN", "", "M", "", "12"}, ins, "DUPONT", "JEAN"},
      {true, {"DUPONT", "JEAN", "", "M", "180017512", cle_nir("180017512")}, ins, "DUPONT",
       "JEAN"},
  };
  for (const Cas& c : cas) {
    std::array<std::vector<char>, 7> tampons;
    std::array<char*, 7> t{};
    for (std::size_t k = 0; k < 7; ++k) {
      tampons[k].assign(c.textes[k].begin(), c.textes[k].end());
      // The callbacks rewrite the text in place, so each buffer gets 64 spare zero bytes. The
      // pointer is taken after the resize, which may move the storage.
      tampons[k].resize(c.textes[k].size() + 64, '\0');
      t[k] = tampons[k].data();
    }
    Dlg_Effacer();
    // The shell's list of dialogs grows over the whole loop, so each case compares with the count
    // taken just before its call.
    const std::size_t montres = coquille_.dialogues().size();
    // With a window the refusal is shown as the dialog model shows it.
    const int64_t fenetre = 1;
    // The traits callback is told of four texts only, although the array always holds seven.
    const int32_t n = c.ins ? 7 : 4;
    const int32_t r = c.ins ? OBi_ValiderTraitsINS(fenetre, 1, t.data(), n, 0, nullptr, 0, 0,
                                                   nullptr, 0, 0, nullptr, 0, 1, nullptr, 0)
                            : OBi_ValiderTraits(fenetre, 1, t.data(), n, 0, nullptr, 0, 0,
                                                nullptr, 0, 0, nullptr, 0, 1, nullptr, 0);
    const auto boites_montrees = coquille_.dialogues();
    const std::string cas_nom = c.textes[0] + "/" + c.textes[1] + "/" + c.textes[4] + "/" +
                                c.textes[5] + (c.ins ? " (INS)" : "");
    EXPECT_EQ(r != 0, c.refus.empty()) << cas_nom;
    if (c.refus.empty()) {
      EXPECT_EQ(boites_montrees.size(), montres) << cas_nom;
    } else {
      // Fatal on purpose: back() on an empty list would be undefined.
      ASSERT_EQ(boites_montrees.size(), montres + 1) << cas_nom;
      EXPECT_EQ(boites_montrees.back().titre + "|" + Dlg_LireMessageRefus(), c.refus) << cas_nom;
    }
    // Checked for refused rows too: a refusal must leave the texts as listed.
    EXPECT_EQ(std::string(t[0]), c.nom_apres) << cas_nom;
    EXPECT_EQ(std::string(t[1]), c.prenoms_apres) << cas_nom;
  }
}

// The sex's first letter is put in upper case as it is typed, in the INS dialog only.
TEST_F(TraitsOBi, the_sex_is_upper_cased_as_typed_in_the_INS_dialog_only) {
  struct Cas {
    bool ins;
    int32_t controle;
    std::string avant, apres;
    int32_t a_redessiner;  // 0: none
  };
  // In the INS dialog control 503 is named for redrawing even when its letter does not change, as
  // with "F" or "x". Another control, or the traits dialog, changes nothing and names nothing.
  const Cas cas[] = {
      {true, 503, "f", "F", 503},    {true, 503, "m", "M", 503}, {true, 503, "F", "F", 503},
      {true, 503, "x", "x", 503},    {true, 500, "f", "f", 0},   {false, 503, "f", "f", 0},
  };
  for (const Cas& c : cas) {
    std::array<std::string, 7> textes{"DUPONT", "JEAN", "", "", "", "", ""};
    textes[3] = c.avant;
    // A control's text sits at its number minus 500: 503 is index 3, the sex, and 500 is index 0,
    // where "f" replaces the name for that case.
    textes[c.controle - 500] = c.avant;
    std::array<char*, 7> t{};
    for (std::size_t k = 0; k < 7; ++k) t[k] = textes[k].data();
    char sortie[32] = {};
    const auto rappel = c.ins ? OBi_SurChangementTraitsINS : OBi_SurChangementTraits;
    const int32_t n = rappel(c.controle, 1, 500, t.data(), 7, 0, 0, nullptr, 0, 0, 0, nullptr, 0,
                             0, 0, nullptr, 0, 1, 900, nullptr, 0, sortie, sizeof sortie);
    EXPECT_EQ(std::string(t[c.controle - 500]), c.apres) << c.avant << " " << c.controle;
    EXPECT_EQ(n, c.a_redessiner != 0 ? 1 : 0);
    int32_t id = 0;
    // The control number is written as raw bytes into a char buffer, which has no guaranteed
    // alignment for an int32_t, hence the copy.
    std::memcpy(&id, sortie, sizeof id);
    if (c.a_redessiner != 0) {
      EXPECT_EQ(id, c.a_redessiner);
    }
  }
}

// A flux that holds an invalid field is reported and never defines the identity: the query
// that asked for it sends nothing.
TEST_F(TraitsOBi, a_silent_flux_with_an_invalid_field_is_reported_and_defines_nothing) {
  const std::string titre = "Champ de donnée OBi invalide"_w1252.c_str();
  struct Cas {
    std::vector<std::pair<std::string, std::string>> cles;
    std::string message;
  };
  // Two kinds of refusal are covered: a name that is present but malformed gets the validation
  // callback's text, while an empty or absent field gets one naming the field. 31/02/1990 has the
  // right shape but is no real day; 1990-01-02 is a real day in the wrong shape.
  const Cas cas[] = {
      {{{"Nom", "Dupont1"}, {"Prenom", "Jean"}, {"Sexe", "M"}}, "Erreur de saisie du nom"},
      {{{"Nom", ""}, {"Prenom", "Jean"}, {"Sexe", "M"}}, "Erreur de saisie Nom"},
      {{{"Nom", "Dupont"}, {"Sexe", "M"}}, "Erreur de saisie Prénom"_w1252.c_str()},
      {{{"Nom", "Dupont"}, {"Prenom", "Jean"}, {"Sexe", "M"}, {"Date_de_naissance", "31/02/1990"}},
       "Erreur de saisie Date de naissance"},
      {{{"Nom", "Dupont"}, {"Prenom", "Jean"}, {"Sexe", "M"}, {"Date_de_naissance", "1990-01-02"}},
       "Erreur de saisie Date de naissance"},
      {{{"Nom", "Dupont"}, {"Prenom", "Jean"}}, "Erreur de saisie Sexe"},
  };
  for (const Cas& c : cas) {
    flux(c.cles);
    EXPECT_EQ(silencieux(false), 0) << c.message;
    EXPECT_EQ(message(), titre + "|" + c.message + "|8");
    // A refused flux stays in the folder, whereas an accepted one is removed.
    EXPECT_TRUE(thelvane::test::existe(interface("OBi.par")));
  }
  // The INS variant refuses a wrong key the same way.
  flux({{"Nom", "Dupont"}, {"Prenom", "Jean"}, {"Sexe", "M"}, {"INS", kNir}, {"Cle", "99"},
        {"OID", "INS-NIR"}});
  // A NIR key is 97 minus the number modulo 97, hence between 1 and 97, so 99 can match no number.
  EXPECT_EQ(silencieux(true), 0);
  EXPECT_EQ(message(), titre + "|" + "Erreur de saisie de la clé ou du numéro"_w1252.c_str() + "|8");
}

TEST_F(TraitsOBi, a_silent_flux_defines_the_identity_and_is_consumed) {
  // An old birthplace is planted so that the empty one in the flux has something to erase.
  ecrire("Standard", "Lieu_de_naissance", "ANCIEN");
  flux({{"Nom", "L\xE9vy"}, {"Pr\xE9nom", "\xE9lodie+Anne"}, {"Date_de_naissance", "02/01/1990"},
        {"Lieu_de_naissance", ""}, {"Sexe", "F"}, {"INS", kNir}, {"Cle", cle_nir(kNir)},
        {"OID", "INS-NIR"}});
  ASSERT_EQ(silencieux(true), 1) << message();
  EXPECT_EQ(message(), "(0 messages)");
  EXPECT_FALSE(thelvane::test::existe(interface("OBi.par")));
  EXPECT_EQ(lire("Standard", "Nom"), "LEVY");
  EXPECT_EQ(lire("Standard", "ListePrenom"), "ELODIE+ANNE");
  EXPECT_EQ(lire("Standard", "Date_de_naissance"), "02/01/1990");
  // The empty place removes the key altogether instead of leaving "Lieu_de_naissance=" behind.
  EXPECT_EQ(standard().find("Lieu_de_naissance"), std::string::npos) << standard();
  EXPECT_EQ(lire("Standard", "Sexe"), "F");
  EXPECT_EQ(lire("Standard", "INSnum"), kNir);
  EXPECT_EQ(lire("Standard", "INScle"), cle_nir(kNir));
  EXPECT_EQ(lire("Standard", "INSOID"), "1.2.250.1.213.1.4.8");

  // An OID that Tabinoid does not know is not stored; `Prenom` wins over `Prénom`.
  flux({{"Nom", "Levy"}, {"Prenom", "Anne"}, {"Pr\xE9nom", "Autre"}, {"Sexe", "F"},
        {"OID", "9.9.9"}});
  ASSERT_EQ(silencieux(true), 1) << message();
  EXPECT_EQ(lire("Standard", "ListePrenom"), "ANNE");
  // This second flux runs over the first one's results, so the absent keys also prove that the
  // earlier INS number and OID were erased and not inherited.
  EXPECT_EQ(lire("Standard", "INSOID"), "(none)");
  EXPECT_EQ(lire("Standard", "INSnum"), "(none)");
  // Unlike the birthplace, a missing birth date keeps its key with an empty value. The leading
  // newline and trailing "\r\n" pin down exactly that line.
  EXPECT_NE(standard().find("\nDate_de_naissance=\r\n"), std::string::npos) << standard();
}

// The flux may come as XML when the host exchanges XML flux files; a flux call without any
// flux leaves flux mode and asks the user.
TEST_F(TraitsOBi, the_xml_flux_is_read_and_a_missing_flux_falls_back_to_the_dialog) {
  ecrire(Ini_SectionParametres(), "FluxXML", "O");
  thelvane::test::ecrire_fichier(
      interface("OBi.xml"),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<OBi.par>\r<Individu>\r"
      "<Nom>Da Silva</Nom>\r<Pr\xE9nom>Jos\xE9</Pr\xE9nom>\r<Sexe>M</Sexe>\r"
      "<Lieu_de_naissance>Porto &amp; Braga</Lieu_de_naissance>\r</Individu>\r</OBi.par>\r");
  ASSERT_EQ(silencieux(false), 1) << message();
  EXPECT_FALSE(thelvane::test::existe(interface("OBi.xml")));
  // Neither the XML nor the OBi.par it is converted into may remain, or a later flux call could
  // read this identity again.
  EXPECT_FALSE(thelvane::test::existe(interface("OBi.par")));
  EXPECT_EQ(lire("Standard", "Nom"), "DA SILVA");
  EXPECT_EQ(lire("Standard", "Prenom"), "JOSE");
  EXPECT_EQ(lire("Standard", "Lieu_de_naissance"), "Porto & Braga");

  // No flux at all: the flag is cleared, the identity comes from [Individu] through the dialog.
  ecrire("Individu", "Nom", "Martin");
  std::string nom_montre;
  Mode_KOB = kFlux;
  std::snprintf(szParam_KOB, kTailleParamKOB, "SH");
  // The answer fills only the first name and sex; the name is left as the dialog proposed it, so
  // the MARTIN stored at the end comes from [Individu] and was folded on validation.
  coquille_.ajouter_reponse_dialogue(
      "Identifiant National de Santé - traits d'identité"_w1252.c_str(),
      essai_dialogue::confirmer({{501, "Paul"}, {503, "M"}}));
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
  EXPECT_EQ(essai_dialogue::sur_travailleur(
                coquille_, [] { return OBi_DefinirTraits(0); },
                [&] {
                  char t[64] = {};
                  Dlg_LireSaisie(0, t, sizeof t);
                  nom_montre = t;
                }),
            1);
  EXPECT_EQ(Mode_KOB & kFlux, 0u);
  EXPECT_EQ(nom_montre, "Martin");
  EXPECT_EQ(lire("Standard", "Nom"), "MARTIN");
  EXPECT_EQ(lire("Standard", "Prenom"), "PAUL");
}

TEST_F(TraitsOBi, outside_flux_mode_the_dialog_shows_the_individual_and_writes_back_its_answer) {
  ecrire("Individu", "Nom", "Durand");
  ecrire("Individu", "Prenom", "Anne");
  ecrire("Individu", "Lieu_de_naissance", "Lyon");
  ecrire("Individu", "OID", "INS-NIA");
  // A stale flux is removed: only a flux call reads it.
  flux({{"Nom", "Autre"}});
  int32_t largeur = 0, hauteur = 0, textes = 0, hauteur_oid = 0, mode_liste = 0;
  std::string nom_montre, liste;
  // Controls 500 to 506 are the seven texts and 900 is the birth date. The emptied 502 must remove
  // the "Lyon" that was copied from [Individu].
  const int32_t r = dialogue(
      true,
      essai_dialogue::confirmer({{500, "durand"}, {501, "anne;marie"}, {502, ""}, {503, "F"},
                                 {506, "INS-NIA"}, {900, "03/04/1985"}}),
      [&] {
        largeur = Dlg_Largeur();
        hauteur = Dlg_Hauteur();
        textes = Dlg_NombreTextes();
        hauteur_oid = Dlg_LirePosition('T', 6).hauteur;
        mode_liste = Dlg_SaisieModeListe(6);
        char t[256] = {};
        Dlg_LireSaisie(0, t, sizeof t);
        nom_montre = t;
        Dlg_LireSaisieListe(6, t, sizeof t);
        liste = t;
      });
  ASSERT_EQ(r, 1) << message();
  EXPECT_EQ(largeur, 400);
  EXPECT_EQ(hauteur, 81);
  // Eight texts here against five in the traits dialog: the difference is the three INS fields.
  EXPECT_EQ(textes, 8);
  EXPECT_EQ(hauteur_oid, 55);
  EXPECT_EQ(mode_liste, 1);
  EXPECT_EQ(liste, "INS-NIR+INS-NIA");
  // The dialog shows the name as stored; upper-casing comes only with validation.
  EXPECT_EQ(nom_montre, "Durand");
  EXPECT_FALSE(thelvane::test::existe(interface("OBi.par")));
  EXPECT_EQ(lire("Standard", "Nom"), "DURAND");
  EXPECT_EQ(lire("Standard", "ListePrenom"), "ANNE;MARIE");
  EXPECT_EQ(lire("Standard", "Date_de_naissance"), "03/04/1985");
  EXPECT_EQ(standard().find("Lieu_de_naissance"), std::string::npos) << standard();
  EXPECT_EQ(lire("Standard", "Sexe"), "F");
  EXPECT_EQ(lire("Standard", "INSOID"), "1.2.250.1.213.1.4.9");

  // The traits dialog: its own size, and a cancel defines nothing.
  ecrire("Standard", "Prenom", "GARDE");
  ReponseDialogue annuler;
  annuler.sorte = ReponseDialogue::Sorte::Bouton;
  annuler.bouton = 2;
  EXPECT_EQ(dialogue(false, annuler, [&] {
              largeur = Dlg_Largeur();
              hauteur = Dlg_Hauteur();
              textes = Dlg_NombreTextes();
            }),
            0);
  EXPECT_EQ(hauteur, 67);
  EXPECT_EQ(textes, 5);
  // The copy from [Individu] happens before the dialog opens and a cancel does not undo it, so
  // GARDE is replaced by "Anne", still not upper-cased. Callers must therefore rely on the
  // returned 0, not on the content of [Standard].
  EXPECT_EQ(lire("Standard", "Prenom"), "Anne");
}

}  // namespace
