/*
 * Runs the shell services on real settings and data files in a temporary folder, and the zone and
 * TLV readers on bytes built in memory. The fixture makes that folder the application folder and
 * resets the profile code around each test, so that settings do not pass from one test to the
 * next. Within a test the steps often build on each other, a setting written earlier still being
 * in force later. The TLV test needs no folder and stands outside the fixture.
 */
#include "services_coquille.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;

class ServicesCoquille : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  // Checks the constant answer 1 on each call, so that the tests have only the address to compare.
  std::string adresse() {
    char t[64];
    EXPECT_EQ(LireAdresseMailPS(t, sizeof t), 1);
    return t;
  }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(ServicesCoquille, the_mailbox_is_read_in_the_practitioners_section_of_internet_par) {
  ecrire_fichier(dossier_ / "Internet.par",
                 "[75.123456]\r\nMail_Addr=adeli@bal.fr\r\n"
                 "[012.34]\r\nMail_Addr=rpps@bal.fr\r\n");
  EXPECT_EQ(adresse(), "");  // neither key: section "0"
  // The "0" put in front and the changed slash lead to the section "012.34".
  profil("PS", "Identifiant", "12/34");
  EXPECT_EQ(adresse(), "rpps@bal.fr");
  // `Identifiant` is still set here, so this also shows that `ADELI` comes first. Its value takes
  // no leading "0": the section is "75.123456".
  profil("PS", "ADELI", "75/123456");
  EXPECT_EQ(adresse(), "adeli@bal.fr");
}

TEST_F(ServicesCoquille, situations_of_supplier_and_replaced_practitioner) {
  // Each entry is a group number and its fields in order, so the ninth and eleventh strings of a
  // group 2 are the two fields under test. Situations count groups 2 only; the leading group 1
  // does not shift them.
  const std::vector<uint8_t> z = zone_essai({
      {1, {"8", "12345678"}},
      {2, {"", "", "", "", "", "", "", "", "001234", "", ""}},
      {2, {"", "", "", "", "", "", "", "", "0021", "", "999"}},
      {2, {"", "", "", "", "", "", "", "", "00"}},
  });
  struct Cas {
    int32_t situation, fournisseur, remplacant;
  };
  // Situation 1 has '1' as third character and an empty field 11; situation 2 has '2' and "999";
  // situation 3 has a field 9 of two characters and no field 11; situation 4 does not exist.
  for (const Cas& c : {Cas{1, 0, 0}, Cas{2, 1, 1}, Cas{3, 0, 0}, Cas{4, 0, 0}}) {
    EXPECT_EQ(EstSituationFournisseur(c.situation, z.data(), z.size()), c.fournisseur)
        << c.situation;
    EXPECT_EQ(EstSituationRemplacant(c.situation, z.data(), z.size()), c.remplacant)
        << c.situation;
  }
}

TEST(Tlv, short_and_long_lengths_and_the_walk_stays_inside_the_data) {
  // Two elements: tag 0x4F with two value bytes, then tag 0x50 with an empty value.
  const uint8_t court[] = {0x4F, 0x02, 0xA0, 0x00, 0x50, 0x00};
  EXPECT_EQ(TLV_Etiquette(court), 0x4F);
  EXPECT_EQ(TLV_Longueur(court), 2u);
  EXPECT_EQ(TLV_Valeur(court), court + 2);
  EXPECT_EQ(TLV_Suivant(court), court + 4);
  // The second element has just its two header bytes left and a length of 0, so it ends exactly at
  // the end of the data and is still inside.
  EXPECT_EQ(TLV_DansZone(court, TLV_Suivant(court), sizeof court), 1);
  // The position is now 6, the size of the data, which is how a walk ends.
  EXPECT_EQ(TLV_DansZone(court, TLV_Suivant(TLV_Suivant(court)), sizeof court), 0);

  std::vector<uint8_t> long_form = {0x5F, 0x82, 0x01, 0x00};
  // Four header bytes, then the 256 value bytes that 0x01 0x00 announces.
  long_form.resize(4 + 256, 0xAA);
  EXPECT_EQ(TLV_Longueur(long_form.data()), 256u);
  EXPECT_EQ(TLV_Valeur(long_form.data()), long_form.data() + 4);
  EXPECT_EQ(TLV_DansZone(long_form.data(), long_form.data(), long_form.size()), 1);
  // A length that runs past the data, or length bytes cut off, is outside.
  EXPECT_EQ(TLV_DansZone(long_form.data(), long_form.data(), long_form.size() - 1), 0);
  // Three bytes hold the tag, 0x82 and one length byte, but the header needs four.
  EXPECT_EQ(TLV_DansZone(long_form.data(), long_form.data(), 3), 0);
  // 0x89 announces nine length bytes and all nine are there, so it is the limit of 8 that refuses
  // the element, not a lack of data.
  const uint8_t demesure[] = {0x5F, 0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(TLV_DansZone(demesure, demesure, sizeof demesure), 0);
  // 0x81 announces one length byte, 0x03, so the value starts at the third byte.
  const uint8_t sans_etiquette[] = {0x81, 0x03, 1, 2, 3};
  EXPECT_EQ(TLV_LongueurSansEtiquette(sans_etiquette), 3u);
  EXPECT_EQ(TLV_ValeurSansEtiquette(sans_etiquette), sans_etiquette + 2);
}

TEST_F(ServicesCoquille, a_mac_directory_setting_is_converted_and_written_back) {
  const std::string fichier = dossier_ / "reglages.ini";
  ecrire_fichier(fichier, "[R]\r\nPosix=/tmp/ici\r\nMac=Disque:Dossier:Sous\r\n");
  char t[256];
  // 8 is the length of "/tmp/ici"; a value without ':' comes back as it is.
  EXPECT_EQ(LireRepertoireProfil("R", "Posix", t, sizeof t, "", fichier.c_str()), 8);
  EXPECT_STREQ(t, "/tmp/ici");
  const std::string avant = lire_fichier(fichier);
  LireRepertoireProfil("R", "Absent", t, sizeof t, "defaut", fichier.c_str());
  EXPECT_STREQ(t, "defaut");
  EXPECT_EQ(lire_fichier(fichier), avant);  // nothing written without ':'
  LireRepertoireProfil("R", "Mac", t, sizeof t, "", fichier.c_str());
  // The volume name "Disque" is dropped and the folders after it become the absolute path.
  EXPECT_STREQ(t, "/Dossier/Sous");
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);  // the profile cache to disk
  EXPECT_NE(lire_fichier(fichier).find("Mac=/Dossier/Sous"), std::string::npos);
}

TEST_F(ServicesCoquille, a_file_is_rewritten_gzip_compressed_and_an_empty_one_is_left) {
  const std::string fichier = dossier_ / "document.xml";
  const std::string contenu(10000, 'x');
  ecrire_fichier(fichier, contenu);
  EXPECT_EQ(Fichier_CompresserGzip(0, fichier.c_str()), 0);
  const std::string gz = lire_fichier(fichier);
  ASSERT_GE(gz.size(), 2u);
  // The gzip signature is checked by itself because gzread also passes plain files through
  // unchanged: the round trip below would succeed on a file that was never compressed.
  EXPECT_EQ(static_cast<uint8_t>(gz[0]), 0x1F);
  EXPECT_EQ(static_cast<uint8_t>(gz[1]), 0x8B);
  gzFile f = gzopen(fichier.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Twice the size of the content, so that surplus output would show up in the comparison.
  std::string relu(20000, '\0');
  relu.resize(static_cast<std::size_t>(gzread(f, relu.data(), 20000)));
  gzclose(f);
  EXPECT_EQ(relu, contenu);
  const std::string vide = dossier_ / "vide.xml";
  ecrire_fichier(vide, "");
  EXPECT_EQ(Fichier_CompresserGzip(0, vide.c_str()), 0);
  EXPECT_EQ(lire_fichier(vide), "");
  EXPECT_EQ(Fichier_CompresserGzip(0, (dossier_ / "absent").c_str()), 0);
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "absent"));
}

TEST_F(ServicesCoquille, a_compression_stopped_short_answers_non_zero_and_leaves_the_file) {
  const std::string fichier = dossier_ / "FSER001.b2";
  // Bytes that do not compress: the gzip stream is longer than the limit below.
  std::string contenu(20000, '\0');
  uint32_t x = 12345;
  // A fixed seed gives the same bytes on each run, and taking the top byte of each 32-bit state
  // makes them irregular enough not to shrink.
  for (char& c : contenu) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  ecrire_fichier(fichier, contenu);
  {
    // Set after the 20000-byte file is written, and in a block of its own so that it covers the
    // compression only.
    const thelvane::test::TailleFichierLimitee limite(4096);
    EXPECT_NE(Fichier_CompresserGzip(0, fichier.c_str()), 0);
  }
  EXPECT_EQ(lire_fichier(fichier), contenu);
  std::size_t restes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dossier_.chemin()))
    restes += e.path().filename().string().find(".thv~") != std::string::npos ? 1 : 0;
  EXPECT_EQ(restes, 0u);  // no temporary file left beside it
}

}  // namespace
