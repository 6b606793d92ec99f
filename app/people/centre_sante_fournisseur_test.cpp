// The health-centre and supplier settings: their dialogs answered by the headless responder, the
// files they write compared with the golden files of fixtures/centre_sante_fournisseur, and a
// supplier's situation completed from FR.par.
#include "centre_sante_fournisseur.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"
#include "services_praticiens.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

const std::string kTitreCentre = "Définir les paramètres Centre de Santé"_w1252.c_str();
const std::string kTitreFournisseur =
    "Définition des données conventionnelles d'un praticien fournisseur"_w1252.c_str();
const std::string kSpecialite = "Code_spécialité"_w1252.c_str();

std::string golden(const std::string& nom) {
  return thelvane::test::lire_fichier(thelvane::test::dossier_sources() +
                                      "/fixtures/centre_sante_fournisseur/" + nom);
}

class CentreSanteFournisseur : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ecrire("PS", "Nom", "OPTIQUE");
    ecrire("PS", "Prénom"_w1252.c_str(), "LUC");
    ecrire("PS", "Numéro"_w1252.c_str(), "75212345");
    ecrire("PS", "Clé"_w1252.c_str(), "6");
  }
  std::string cs() { return dossier_ / "CS.par"; }
  std::string fr() { return dossier_ / "FR.par"; }
  int32_t centre(const std::vector<std::pair<int32_t, std::string>>& valeurs) {
    coquille_.ajouter_reponse_dialogue(kTitreCentre, confirmer(valeurs));
    return sur_travailleur(coquille_, [] { return DefinirCentreSante(0); });
  }
  int32_t fournisseur(const std::vector<const char*>& v) {
    coquille_.ajouter_reponse_dialogue(
        kTitreFournisseur, confirmer({{700, v[0]}, {701, v[1]}, {702, v[2]}, {703, v[3]}}));
    return sur_travailleur(coquille_, [] { return DefinirPSFournisseur(0); });
  }
  static bool prive(const std::string& chemin) {
    struct stat s{};
    return ::stat(chemin.c_str(), &s) == 0 && (s.st_mode & 077) == 0;
  }
};

// The centre's description: the four keys of [Centre] as typed (empty ones written empty), the
// other sections of CS.par kept; the dialog preset from the file, the plain key over the
// accented one.
TEST_F(CentreSanteFournisseur, the_centre_description_is_written_into_its_section) {
  ecrire("75012345", "Code_convention", "1", cs());
  ecrire("Centre", "Catégorie"_w1252.c_str(), "ACC", cs());
  ecrire("Centre", "Categorie", "PLN", cs());
  ecrire("Centre", "Nom", "Ancien nom", cs());
  std::vector<std::string> presets;
  coquille_.ajouter_reponse_dialogue(
      kTitreCentre, confirmer({{500, "Centre de santé du Parc"_w1252.c_str()}, {501, "1A "},
                              {502, ""}, {503, "T2"}}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DefinirCentreSante(0); },
                [&] {
                  if (!presets.empty()) return;
                  char t[128];
                  for (int32_t i = 0; i < 4; ++i) {
                    Dlg_LireSaisie(i, t, sizeof t);
                    presets.emplace_back(t);
                  }
                }),
            1);
  EXPECT_EQ(presets, (std::vector<std::string>{"Ancien nom", "PLN", "", ""}));
  EXPECT_TRUE(boites().empty());
  EXPECT_EQ(fichier(cs()), golden("CS.par"));
  EXPECT_TRUE(prive(cs()));

  // Cancelled: nothing changes.
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DefinirCentreSante(0); }), 0);
  EXPECT_EQ(fichier(cs()), golden("CS.par"));
}

// Category, legal status and tariff mode hold upper-case letters, digits and blanks only: each
// failing one is reported under its own title and the confirmation is refused.
TEST_F(CentreSanteFournisseur, illicit_characters_of_the_centre_codes_are_refused) {
  struct Cas {
    const char *categorie, *statut, *mode;
    std::vector<std::string> titres;
  } cas[] = {
      {"1a", "", "", {"Catégorie de Centre"_w1252.c_str()}},
      {"ABC", "é"_w1252.c_str(), "", {"Statut juridique"}},
      {"A-B", "x", "+", {"Catégorie de Centre"_w1252.c_str(), "Statut juridique",
                         "Mode de fixation des tarifs"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.titres.back());
    boites().clear();
    EXPECT_EQ(centre({{500, "Centre"}, {501, c.categorie}, {502, c.statut}, {503, c.mode}}), 0);
    ASSERT_EQ(boites().size(), c.titres.size());
    for (std::size_t i = 0; i < c.titres.size(); ++i)
      EXPECT_EQ(boites()[i], c.titres[i] + "|" + "Erreur de saisie - caractères illicites"_w1252.c_str() + "|8");
    EXPECT_FALSE(thelvane::test::existe(cs()));
  }
}

// The supplier's data: section "<Nom>_<Numéro>", the widths of each code; the dialog preset from
// [PS] (a speciality of 61 with zones 0 passes with the default convention 1).
TEST_F(CentreSanteFournisseur, the_supplier_data_go_into_its_section_of_fr_par) {
  ecrire("PS", kSpecialite.c_str(), "61");
  std::vector<int32_t> presets;
  coquille_.ajouter_reponse_dialogue(kTitreFournisseur, confirmer({}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DefinirPSFournisseur(0); },
                [&] {
                  if (!presets.empty()) return;
                  for (int32_t i = 0; i < 4; ++i) {
                    int32_t v = -1;
                    Dlg_LireEntier(i, &v);
                    presets.push_back(v);
                  }
                }),
            1);
  EXPECT_EQ(presets, (std::vector<int32_t>{1, 61, 0, 0}));
  EXPECT_TRUE(boites().empty()) << boites()[0];
  EXPECT_EQ(fournisseur({"1", "7", "0", "0"}), 0) << "speciality 7 is not a supplier's";
  boites().clear();
  EXPECT_EQ(fournisseur({"1", "68", "0", "0"}), 1);
  EXPECT_EQ(fichier(fr()), golden("FR.par"));
  EXPECT_TRUE(prive(fr()));
}

TEST_F(CentreSanteFournisseur, the_supplier_checks_report_each_failure_in_order) {
  const std::string saisie = "Erreur de saisie";
  struct Cas {
    std::vector<const char*> valeurs;
    std::vector<std::string> boites;
  } cas[] = {
      {{"2", "60", "0", "0"}, {"Erreur de code de convention|Le code est diff\xE9rent de 1|8"}},
      {{"1", "59", "0", "0"},
       {"Erreur de sp\xE9" "cialit\xE9 de PS|La sp\xE9" "cialit\xE9 n'est pas celle d'un fournisseur|8"}},
      {{"1", "69", "1", "0"},
       {"Erreur de sp\xE9" "cialit\xE9 de PS|La sp\xE9" "cialit\xE9 n'est pas celle d'un fournisseur|8",
        saisie + "|Le code de zone tarifaire est incorrect|8"}},
      {{"0", "1", "10", "2"},
       {"Erreur de code de convention|Le code est diff\xE9rent de 1|8",
        "Erreur de sp\xE9" "cialit\xE9 de PS|La sp\xE9" "cialit\xE9 n'est pas celle d'un fournisseur|8",
        saisie + "|Le code de zone tarifaire est incorrect|8",
        saisie + "|Le code de zone IK est incorrect|8"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.boites.back());
    boites().clear();
    EXPECT_EQ(fournisseur(c.valeurs), 0);
    EXPECT_EQ(boites(), c.boites);
    EXPECT_FALSE(thelvane::test::existe(fr()));
  }
}

// Only a billing number with "2" as third character is a supplier's (a short one is not).
TEST_F(CentreSanteFournisseur, a_number_that_is_no_supplier_s_opens_no_dialog) {
  for (const char* numero : {"75112345", "75", ""}) {
    SCOPED_TRACE(numero);
    boites().clear();
    ecrire("PS", "Numéro"_w1252.c_str(), numero);
    EXPECT_EQ(sur_travailleur(coquille_, [] { return DefinirPSFournisseur(0); }), 0);
    ASSERT_EQ(boites().size(), 1u);
    EXPECT_EQ(boites()[0], "Param\xE9trage non autoris\xE9|Le PS n'est pas un PS fournisseur|8");
  }
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
}

// A supplier's situation completed from FR.par: the section of [PS] Numéro when it has a
// convention, else "<name>_<number>" from the zone; the codes written together, or the zone
// left whole when they do not fit.
TEST_F(CentreSanteFournisseur, a_supplier_situation_is_completed_from_fr_par) {
  const essai_praticiens::Titulaire titulaire{.nom = "OPTIQUE"};
  essai_praticiens::Situation s1, s2;
  s2.numero = "75212345";
  const Octets carte = essai_praticiens::carte_ps({s1, s2}, titulaire);
  const auto completer = [&](uint64_t marge, Octets* zone) {
    *zone = carte;
    zone->resize(carte.size() + marge);
    const uint64_t u =
        CompleterSituationFournisseur(0, 2, zone->data(), zone->size(), carte.size());
    zone->resize(u);
  };
  const auto champs = [](const Octets& z, int32_t n) {
    std::vector<std::string> v;
    for (int32_t f = 13; f <= 19; ++f) {
      const uint8_t* d = nullptr;
      uint64_t l = 0;
      v.emplace_back(KOB_Find_field(2, n, f, z.data(), z.size(), &d, &l) != 0
                         ? std::string(reinterpret_cast<const char*>(d), l)
                         : "?");
    }
    return v;
  };
  Octets z;
  completer(64, &z);
  EXPECT_EQ(z, carte) << "no FR.par: unchanged";

  // By the name and the situation's number (no section of the number), IK at its default 9 kept.
  ecrire("OPTIQUE_75212345", "Code_convention", "1", fr());
  ecrire("OPTIQUE_75212345", kSpecialite, "62", fr());
  ecrire("OPTIQUE_75212345", "Code_zone_tarifaire", "3", fr());
  Ini_ViderSiModifie(fr().c_str());
  completer(64, &z);
  EXPECT_EQ(champs(z, 2), (std::vector<std::string>{"1", "62", "03", "01", "0", "0", "0"}));
  EXPECT_EQ(champs(z, 1), champs(carte, 1)) << "the other situation untouched";

  // The section of [PS] Numéro wins when it holds a convention; a speciality of 0 is not written.
  ecrire("75212345", "Code_convention", "2", fr());
  ecrire("75212345", "Code_zone_IK", "0", fr());
  Ini_ViderSiModifie(fr().c_str());
  completer(64, &z);
  EXPECT_EQ(champs(z, 2), (std::vector<std::string>{"2", "01", "00", "00", "0", "0", "0"}));

  // No room for the growth: the zone stays whole.
  ecrire("75212345", "Code_zone_tarifaire", "12345", fr());
  Ini_ViderSiModifie(fr().c_str());
  completer(0, &z);
  EXPECT_EQ(z, carte);
}

}  // namespace
