#include "conversions_carte.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "support_test.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

using Octets = std::vector<uint8_t>;

// Coded length and group, written from the layout (one byte below 128, else 0x80 + n bytes).
void longueur(Octets& o, uint64_t v) {
  if (v < 128) {
    o.push_back(static_cast<uint8_t>(v));
    return;
  }
  const int n = v < 256 ? 1 : v < 65536 ? 2 : 3;
  o.push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void groupe(Octets& z, uint16_t id, const std::vector<std::string>& champs) {
  Octets contenu;
  for (const auto& c : champs) {
    longueur(contenu, c.size());
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id));
  longueur(z, contenu.size());
  z.insert(z.end(), contenu.begin(), contenu.end());
}

// A zone from its text form (fixtures/cartes/README.md).
Octets depuis_texte(const std::string& texte) {
  Octets z;
  std::istringstream lignes(texte);
  std::string ligne;
  while (std::getline(lignes, ligne)) {
    if (ligne.empty() || ligne[0] == '#') continue;
    std::vector<std::string> morceaux;
    size_t debut = 0;
    for (;;) {
      const size_t barre = ligne.find('|', debut);
      morceaux.push_back(ligne.substr(debut, barre - debut));
      if (barre == std::string::npos) break;
      debut = barre + 1;
    }
    const auto id = static_cast<uint16_t>(std::stoi(morceaux[0]));
    groupe(z, id, std::vector<std::string>(morceaux.begin() + 1, morceaux.end()));
  }
  return z;
}

// The text form of a zone, through the library's walks.
std::string vers_texte(const uint8_t* z, uint64_t u) {
  std::string t;
  uint64_t offset = 0;
  while (offset < u) {
    const uint8_t* g = z + offset;
    const int32_t id = KOB_Get_struct_id(g);
    const uint64_t taille = KOB_Next_struct(g) - g;
    t += std::to_string(id);
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    for (int32_t n = 1; KOB_Find_field(id, 1, n, g, taille, &d, &l); ++n) {
      t += '|';
      t.append(reinterpret_cast<const char*>(d), l);
    }
    t += "\n";
    offset += taille;
  }
  return t;
}

std::string fixture(const std::string& nom) {
  return thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/" + nom);
}

// The fixture's text without its comments, as vers_texte writes it.
std::string attendu(const std::string& nom) { return vers_texte(depuis_texte(fixture(nom)).data(), depuis_texte(fixture(nom)).size()); }

using Conversion = uint64_t (*)(uint8_t*, uint64_t, const uint8_t*, uint64_t);

class ConversionsCarte : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    profil("[Bénéficiaire]\nDate_référence=15/06/26\n"_w1252.c_str());
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  void profil(const std::string& texte) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
  }
  // Runs a conversion with the capacity callers give (twice the source) and gives its result
  // in text form.
  static std::string convertir(Conversion conversion, const Octets& source, uint64_t capacite = 0) {
    Octets destination(capacite != 0 ? capacite : 2 * source.size());
    const uint64_t u = conversion(destination.data(), destination.size(), source.data(), source.size());
    return vers_texte(destination.data(), u);
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(ConversionsCarte, builds_the_patient_record_from_card_zones) {
  const struct {
    const char* source;
    Conversion conversion;
    const char* resultat;
  } cas[] = {
      {"un_beneficiaire.zone", ConvertirZoneCarteEnPatient, "un_beneficiaire.patient"},
      {"plusieurs.zone", ConvertirZoneCarteEnPatient, "plusieurs.patient"},
      {"compact.zone", ConvertirZoneCompacteEnPatient, "compact.patient"},
      {"compact.zone", ConvertirZoneCompacteEnZoneCarte, "compact.carte"},
      {"patient.zone", ConvertirPatientEnZoneCarte, "patient.carte"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(convertir(c.conversion, depuis_texte(fixture(c.source))), attendu(c.resultat))
        << c.source << " -> " << c.resultat;
}

TEST_F(ConversionsCarte, without_a_reference_date_no_period_holds) {
  profil("[Bénéficiaire]\nRang=1\n"_w1252.c_str());
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, depuis_texte(fixture("plusieurs.zone"))),
            attendu("plusieurs_sans_date.patient"));
  profil("[Bénéficiaire]\nDate_référence=xx/06/26\n"_w1252.c_str());
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, depuis_texte(fixture("plusieurs.zone"))),
            attendu("plusieurs_sans_date.patient"));
}

TEST_F(ConversionsCarte, open_periods_contain_every_date_and_long_addresses_stay_out_of_the_card) {
  Octets carte;
  groupe(carte, 101, std::vector<std::string>(14));
  groupe(carte, 104, {"A", "", "B", "", "", "", "", "", "", "", "", "", "", "3", "", "", "", ""});
  groupe(carte, 105, {"0", "0"});
  groupe(carte, 108, {"x", ""});  // unreadable start: open
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, carte), "4|||||||\n5|A||B||||3|O||||O|\n");

  Octets patient;
  groupe(patient, 4, std::vector<std::string>(7));
  groupe(patient, 5, {"A", "", "B", std::string(33, 'r'), "", "", "3", "", "", "", "", "", ""});
  EXPECT_EQ(convertir(ConvertirPatientEnZoneCarte, patient),
            "101|||||||||||000|0000||\n104|A||B|||||||||||3||||\n105||\n106||||\n");
}

TEST_F(ConversionsCarte, a_card_without_beneficiary_or_room_gives_nothing) {
  Octets vide;
  groupe(vide, 101, std::vector<std::string>(14));
  groupe(vide, 104, std::vector<std::string>(18));  // field 14 is not a number
  for (Conversion c : {ConvertirZoneCarteEnPatient, ConvertirPatientEnZoneCarte,
                       ConvertirZoneCompacteEnPatient, ConvertirZoneCompacteEnZoneCarte})
    EXPECT_EQ(convertir(c, vide), "");
  // A destination too small for the whole result: nothing, never a part of it.
  const Octets source = depuis_texte(fixture("compact.zone"));
  for (uint64_t capacite : {1u, 20u, 100u})
    EXPECT_EQ(convertir(ConvertirZoneCompacteEnZoneCarte, source, capacite), "") << capacite;
  EXPECT_EQ(convertir(ConvertirPatientEnZoneCarte, depuis_texte(fixture("patient.zone")), 60), "");
}

TEST_F(ConversionsCarte, adds_an_empty_coverage_group_behind_each_beneficiary_once) {
  Octets z;
  groupe(z, 101, {"a"});
  groupe(z, 104, {"b1"});
  groupe(z, 105, {"p"});
  groupe(z, 104, {"b2"});
  groupe(z, 110, {"c"});
  const uint64_t u = z.size();
  z.resize(u + 100);
  const uint64_t v = ZoneCarte_AjouterGroupes106(z.data(), z.size(), u);
  EXPECT_EQ(vers_texte(z.data(), v), "101|a\n104|b1\n105|p\n106||||\n104|b2\n110|c\n106||||\n");
  const Octets avant(z.begin(), z.begin() + v);
  EXPECT_EQ(ZoneCarte_AjouterGroupes106(z.data(), z.size(), v), v);
  EXPECT_EQ(Octets(z.begin(), z.begin() + v), avant);
  // Not enough room for every beneficiary: nothing added.
  Octets petit(z.begin(), z.begin() + u);
  EXPECT_EQ(ZoneCarte_AjouterGroupes106(petit.data(), u + 10, u), u);
}

// The text of a window, its lines joined by "\n".
std::string texte_fenetre(int64_t fenetre) {
  std::string t;
  char ligne[512];
  const int32_t n = Fen_NombreLignes(fenetre);
  for (int32_t i = 0; i < n; ++i) {
    if (Fen_LireLigne(fenetre, i, ligne, sizeof ligne) != FEN_OK) return t + "<illisible>";
    if (i != 0) t += "\n";
    t += ligne;
  }
  return t;
}

TEST_F(ConversionsCarte, dumps_a_zone_group_by_group_with_or_without_line_numbers) {
  constexpr int64_t kFenetre = 4242;
  const Octets z = depuis_texte(fixture("un_beneficiaire.zone"));
  ASSERT_EQ(Fen_Ouvrir(kFenetre), FEN_OK);
  KOB_Trace_zone(kFenetre, z.data(), z.size());
  std::string trace = fixture("un_beneficiaire.trace");
  if (!trace.empty() && trace.back() == '\n') trace.pop_back();
  EXPECT_EQ(texte_fenetre(kFenetre), trace);
  Fen_Fermer(kFenetre);

  profil("[Terminal]\nDetail=o\n");
  Octets petite;
  groupe(petite, 7, {});
  groupe(petite, 106, {std::string(200, 'x'), "ab"});
  ASSERT_EQ(Fen_Ouvrir(kFenetre), FEN_OK);
  KOB_Trace_zone(kFenetre, petite.data(), petite.size());
  KOB_Trace_zone(kFenetre, petite.data(), 0);
  // A group cut by the zone's end is not shown.
  KOB_Trace_zone(kFenetre, petite.data(), petite.size() - 1);
  EXPECT_EQ(texte_fenetre(kFenetre),
            "\n\n001 :  Ident. Structure = 7, (longueur = 000)\n\n002 :  Ident. Structure = 106, "
            "(longueur = 205)\n001 :  Champ 001, (200)  <" + std::string(128, 'x') +
                ">\n002 :  Champ 002, (002)  <ab>\n\n001 :  Ident. Structure = 7, (longueur = 000)");
  Fen_Fermer(kFenetre);
}

}  // namespace
