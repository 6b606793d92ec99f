/*
 * Checks the conversions between card zones, compact zones and patient records, along with the
 * group insertion and the zone dump that work on the same bytes. Zones are written as text, one
 * group per line with fields split by "|"; depuis_texte turns that into bytes, the function under
 * test runs on them, and vers_texte turns the result back for comparison. Expected results come
 * from fixture files or from literals in the tests. The conversions read the reference date from
 * the main profile, so a test that needs another date rewrites the profile before it converts.
 */
#include "conversions_carte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::groupe;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

std::string fixture(const std::string& nom) { return thelvane::test::texte_carte(nom); }

// The fixture's text without its comments, as vers_texte writes it.
std::string attendu(const std::string& nom) {
  // The round trip puts both sides of a comparison through vers_texte, so comments or CR LF line
  // ends in a fixture cannot make a test fail.
  const Octets z = depuis_texte(fixture(nom));
  return vers_texte(z.data(), z.size());
}

using Conversion = uint64_t (*)(uint8_t*, uint64_t, const uint8_t*, uint64_t);

// Gives each test a fresh application folder and a profile whose reference date is 15/06/26. That
// fixed date keeps the expected periods independent of the day the tests run.
class ConversionsCarte : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    profil("[Bénéficiaire]\nDate_référence=15/06/26\n"_w1252.c_str());
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  // Replaces the whole profile, so keys of the previous text are gone. The reset comes first
  // because the profile layer may still hold the earlier file.
  void profil(const std::string& texte) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
  }
  // Runs a conversion with the capacity callers give (twice the source) and gives its result
  // in text form.
  static std::string convertir(Conversion conversion, const Octets& source, uint64_t capacite = 0) {
    // A capacity of 0 stands for the default, so a destination of zero bytes cannot be requested
    // through this helper.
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
      {"trois_beneficiaires.zone", ConvertirZoneCarteEnPatient, "trois_beneficiaires.patient"},
      {"organismes.zone", ConvertirZoneCarteEnPatient, "organismes.patient"},
      {"compact.zone", ConvertirZoneCompacteEnPatient, "compact.patient"},
      {"compact.zone", ConvertirZoneCompacteEnZoneCarte, "compact.carte"},
      {"patient.zone", ConvertirPatientEnZoneCarte, "patient.carte"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed names tell which pair
  // failed.
  for (const auto& c : cas)
    EXPECT_EQ(convertir(c.conversion, depuis_texte(fixture(c.source))), attendu(c.resultat))
        << c.source << " -> " << c.resultat;
}

TEST(TexteZone, reads_accented_texts_as_windows_1252_and_long_fields_with_long_lengths) {
  const Octets z = depuis_texte("# comment\n\n104|Zoé-Léa|" + std::string(200, 'x') + "\r\n111\n");
  const uint8_t* champ = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(KOB_Find_field(104, 1, 1, z.data(), z.size(), &champ, &l), 1);
  // The literal is split before the last "a" because a hex escape takes every hex digit that
  // follows, and "\xE9a" would be read as one number.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(champ), l), "Zo\xE9-L\xE9""a");
  ASSERT_EQ(KOB_Find_field(104, 1, 2, z.data(), z.size(), &champ, &l), 1);
  EXPECT_EQ(l, 200u);
  EXPECT_EQ(vers_texte(z.data(), z.size()), "104|Zo\xE9-L\xE9""a|" + std::string(200, 'x') + "\n111\n");
  EXPECT_THROW(depuis_texte("104|\xE9\n"), std::invalid_argument);  // not UTF-8
  EXPECT_THROW(depuis_texte("104|\u0100\n"), std::invalid_argument);  // no Windows-1252 byte
}

TEST_F(ConversionsCarte, without_a_reference_date_no_period_holds) {
  profil("[Bénéficiaire]\nRang=1\n"_w1252.c_str());
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, depuis_texte(fixture("plusieurs.zone"))),
            attendu("plusieurs_sans_date.patient"));
  // A day that is not a number must act like a missing key, hence the same expected fixture.
  profil("[Bénéficiaire]\nDate_référence=xx/06/26\n"_w1252.c_str());
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, depuis_texte(fixture("plusieurs.zone"))),
            attendu("plusieurs_sans_date.patient"));
}

TEST_F(ConversionsCarte, open_periods_contain_every_date_and_long_addresses_stay_out_of_the_card) {
  Octets carte;
  groupe(carte, 101, std::vector<std::string>(14));
  // The "3" sits in field 14 of group 104 and comes out as field 7 of group 5; the second half of
  // the test takes it the other way.
  groupe(carte, 104, {"A", "", "B", "", "", "", "", "", "", "", "", "", "", "3", "", "", "", ""});
  groupe(carte, 105, {"0", "0"});
  groupe(carte, 108, {"x", ""});  // unreadable start: open
  EXPECT_EQ(convertir(ConvertirZoneCarteEnPatient, carte), "4|||||||\n5|A||B||||3|O||||O|\n");

  Octets patient;
  groupe(patient, 4, std::vector<std::string>(7));
  // The 33-character fourth field is the long address: field 4 of group 104 comes out empty,
  // neither cut nor an error.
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
  // The new group goes after the beneficiary's other groups, just before the next 104 or at the
  // end of the zone, so 105 and 110 stay ahead of it.
  const uint64_t v = ZoneCarte_AjouterGroupes106(z.data(), z.size(), u);
  EXPECT_EQ(vers_texte(z.data(), v), "101|a\n104|b1\n105|p\n106||||\n104|b2\n110|c\n106||||\n");
  const Octets avant(z.begin(), z.begin() + v);
  // A second run finds a 106 behind each beneficiary and must leave both the length and the bytes
  // unchanged.
  EXPECT_EQ(ZoneCarte_AjouterGroupes106(z.data(), z.size(), v), v);
  EXPECT_EQ(Octets(z.begin(), z.begin() + v), avant);
  // Not enough room for every beneficiary: nothing added.
  Octets petit(z.begin(), z.begin() + u);
  // An empty 106 takes 7 bytes: 2 for the identifier, 1 for the length and 1 for each of its four
  // empty fields. Two need 14, so a capacity of 10 more would hold one but not both.
  EXPECT_EQ(ZoneCarte_AjouterGroupes106(petit.data(), u + 10, u), u);
}

// The text of a window, its lines joined by "\n".
std::string texte_fenetre(int64_t fenetre) {
  std::string t;
  char ligne[512];
  const int32_t n = Fen_NombreLignes(fenetre);
  for (int32_t i = 0; i < n; ++i) {
    // The marker makes the comparison fail visibly where a line cannot be read, instead of
    // returning a text that merely looks shorter.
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
  // texte_fenetre puts line breaks only between lines, so the fixture's final one has to go.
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
  // The length 205 is 2 + 200 for the first field and 1 + 2 for "ab", since a length of 200 takes
  // two bytes. The value shown stops at 128 characters while its stated length stays 200. The
  // empty zone adds nothing, and the shortened one shows only group 7, its numbering starting
  // again at 001.
  EXPECT_EQ(texte_fenetre(kFenetre),
            "\n\n001 :  Ident. Structure = 7, (longueur = 000)\n\n002 :  Ident. Structure = 106, "
            "(longueur = 205)\n001 :  Champ 001, (200)  <" + std::string(128, 'x') +
                ">\n002 :  Champ 002, (002)  <ab>\n\n001 :  Ident. Structure = 7, (longueur = 000)");
  Fen_Fermer(kFenetre);

  // A window that keeps no characters gets nothing, not even the dump's empty lines.
  ASSERT_EQ(Fen_Ouvrir(kFenetre), FEN_OK);
  Fen_ActiverTexte(kFenetre, 0);
  KOB_Trace_zone(kFenetre, z.data(), z.size());
  // A window without text still counts one line, so these two values mean that nothing was added.
  EXPECT_EQ(Fen_NombreLignes(kFenetre), 1);
  EXPECT_EQ(Fen_LongueurTexte(kFenetre), 1);
  Fen_Fermer(kFenetre);
}

}  // namespace
