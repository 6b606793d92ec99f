#include "fichier_donnees.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chemins.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

// The marker groups written from the layout: group 0, content length, one field.
std::string marqueur(const std::string& texte_utf8) {
  const std::string t = thelvane::test::utf8_vers_w1252(texte_utf8);
  std::string g = {'\0', '\0', static_cast<char>(t.size() + 1), static_cast<char>(t.size())};
  return g + t;
}
std::string octets(const std::string& texte) {
  const Octets z = thelvane::test::depuis_texte(texte);
  return std::string(z.begin(), z.end());
}

// A card of two beneficiaries: head groups 101 and 102, then one group 104 (and 105) each.
const char* const kTete = "101|carte|1\n102|AMO\n";
const char* const kPremier = "104|1|MARTIN\n105|x\n";
const char* const kSecond = "104|2|MARTIN\n105|y\n106|z\n";

class FichierDonnees : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", (dossier_ / "FSE").c_str(),
                              Chemin_ProfilPrincipal());
    thelvane::test::creer_dossiers(dossier_ / "FSE");
    droits_ = thelvane::test::depuis_texte(std::string(kTete) + kPremier + kSecond);
    numero("42");
  }
  void TearDown() override {
    ZoneFacture = {};
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  void numero(const std::string& n) {
    facture_ = thelvane::test::depuis_texte("1100|0|0\n1110|" + n + "|x|20261216\n");
    ZoneFacture = {facture_.data(), facture_.size(), facture_.size()};
  }
  void rang(const char* r) {
    WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", r, Chemin_ProfilPrincipal());
  }
  int32_t bloc_carte() {
    return FichierDonnees_EcrireBlocCarte(0, facture_.data(), facture_.size(), droits_.data(),
                                          droits_.size());
  }
  std::string contenu(const std::string& chemin) {
    std::string c;
    EXPECT_TRUE(FichierDonnees_Charger(chemin, c)) << chemin;
    return c;
  }
  std::string kob() const { return dossier_ / "FSE/File000000042.kob"; }

  thelvane::test::DossierTemporaire dossier_;
  Octets facture_, droits_;
};

// The patient-card block holds the head groups and the selected beneficiary's block, between
// its markers; the last beneficiary's block runs to the end of the rights zone.
TEST_F(FichierDonnees, the_card_block_holds_the_head_and_the_selected_beneficiary) {
  struct Cas {
    const char* rang;
    std::string beneficiaire;
  } cas[] = {{"1", kPremier}, {"2", kSecond}, {"3", ""}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.rang);
    rang(c.rang);
    ASSERT_EQ(bloc_carte(), 1);
    EXPECT_EQ(contenu(kob()), marqueur("«««OB") + octets(kTete) + octets(c.beneficiaire) +
                                  marqueur("OB»»»"));
  }
  EXPECT_EQ(marqueur("«««OB"), std::string("\x00\x00\x06\x05\xAB\xAB\xAB\x4F\x42", 9));
}

// The file is saved scrambled, for its owner only, under the number on nine digits; its
// header carries the plain length in octal on twelve characters.
TEST_F(FichierDonnees, the_file_is_scrambled_private_and_named_on_nine_digits) {
  ASSERT_EQ(bloc_carte(), 1);
  struct stat e {};
  ASSERT_EQ(stat(kob().c_str(), &e), 0);
  EXPECT_EQ(e.st_mode & 0777, 0600u);
  const std::string fichier = thelvane::test::lire_fichier(kob());
  const std::size_t n = contenu(kob()).size();
  char octal[16];
  std::snprintf(octal, sizeof octal, "%012zo", n);
  ASSERT_GE(fichier.size(), 16u + n);
  EXPECT_EQ(fichier.substr(0, 16), std::string("\x00\x61\x00", 3) + octal + std::string(1, '\0'));
  EXPECT_EQ(fichier.find("MARTIN"), std::string::npos) << "the card data is not left plain";
}

// Appending the card-system output keeps the card block and adds the output as received; the
// reader finds both blocks, whole, in order.
TEST_F(FichierDonnees, the_output_block_is_appended_and_read_back) {
  ASSERT_EQ(bloc_carte(), 1);
  const std::string sortie = octets("1200|FSE|signee\n1300|DRE\n");
  ASSERT_EQ(FichierDonnees_EcrireBlocKOB(0, reinterpret_cast<const uint8_t*>(sortie.data()),
                                         sortie.size()),
            1);
  const std::string c = contenu(kob());
  const auto* p = reinterpret_cast<const uint8_t*>(c.data());
  uint64_t lu = 0;
  const auto blocs = FichierDonnees_LireBlocs(p, c.size(), &lu);
  EXPECT_EQ(lu, c.size());
  ASSERT_EQ(blocs.size(), 2u);
  EXPECT_EQ(blocs[0].nom, "OB");
  EXPECT_EQ(blocs[1].nom, "KOB");
  EXPECT_TRUE(blocs[0].complet && blocs[1].complet);
  EXPECT_EQ(c.substr(blocs[0].debut, blocs[0].longueur), octets(std::string(kTete) + kPremier));
  EXPECT_EQ(c.substr(blocs[1].debut, blocs[1].longueur), sortie);
}

// A reader written here in python3 from the layout (group id on two bytes, coded lengths, marker
// groups 0 with one field) finds the two blocks and their groups in the plain content.
TEST_F(FichierDonnees, a_python_reader_finds_the_card_and_output_blocks) {
  ASSERT_EQ(bloc_carte(), 1);
  const std::string sortie = octets("1200|FSE\n1300|DRE|x\n");
  ASSERT_EQ(FichierDonnees_EcrireBlocKOB(0, reinterpret_cast<const uint8_t*>(sortie.data()),
                                         sortie.size()),
            1);
  const std::string plain = dossier_ / "contenu.bin";
  thelvane::test::ecrire_fichier(plain, contenu(kob()));
  const std::string script = dossier_ / "blocs.py";
  thelvane::test::ecrire_fichier(script, R"(import sys
d = open(sys.argv[1], 'rb').read()
def longueur(p):
    b = d[p]
    if b < 0x80: return b, p + 1
    n = b - 0x80
    return int.from_bytes(d[p + 1:p + 1 + n], 'big'), p + 1 + n
p, out, bloc = 0, [], None
while p < len(d):
    gid = int.from_bytes(d[p:p + 2], 'big')
    l, q = longueur(p + 2)
    fin = q + l
    if gid == 0:
        n, r = longueur(q)
        t = d[r:r + n].decode('cp1252')
        if t.startswith('\u00ab\u00ab\u00ab'): bloc = [t[3:]]
        else: out.append('/'.join(bloc)); bloc = None
    elif bloc is not None: bloc.append(str(gid))
    p = fin
print(' '.join(out))
)");
  std::string sortie_python;
  ASSERT_EQ(thelvane::test::executer_commande("python3 '" + script + "' '" + plain + "'", &sortie_python), 0)
      << sortie_python;
  EXPECT_EQ(sortie_python, "OB/101/102/104/105 KOB/1200/1300\n");
}

// Forming the same number again keeps the previous file as the backup, and a failed forming
// puts it back; without a backup nothing is restored.
TEST_F(FichierDonnees, a_failed_second_forming_restores_the_previous_file) {
  ASSERT_EQ(bloc_carte(), 1);
  const uint8_t sortie[] = {0x04, 0xB0, 0x01, 0x00};
  ASSERT_EQ(FichierDonnees_EcrireBlocKOB(0, sortie, sizeof sortie), 1);
  const std::string premier = contenu(kob());
  rang("2");
  ASSERT_EQ(bloc_carte(), 1);
  EXPECT_EQ(contenu(kob() + ".bak"), premier);
  EXPECT_NE(contenu(kob()), premier);
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 1);
  EXPECT_EQ(contenu(kob()), premier);
  EXPECT_FALSE(FichierExiste((kob() + ".bak").c_str()));
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 0);
  EXPECT_EQ(contenu(kob()), premier);
}

// A forming that fails with no earlier file of its number takes back the card block it wrote:
// the number is not used, and no data file stays for it. The file of a written invoice (its
// index there) is never taken, nor a file this forming did not write.
TEST_F(FichierDonnees, a_failed_first_forming_leaves_no_data_file) {
  ASSERT_EQ(bloc_carte(), 1);
  ASSERT_TRUE(FichierExiste(kob().c_str()));
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 0);
  EXPECT_FALSE(FichierExiste(kob().c_str()));
  EXPECT_FALSE(FichierExiste((kob() + ".bak").c_str()));

  ASSERT_EQ(bloc_carte(), 1);
  const std::string index = kob().substr(0, kob().size() - 3) + "hif";
  thelvane::test::ecrire_fichier(index, "[000000042]\r\n");
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 0);
  EXPECT_TRUE(FichierExiste(kob().c_str())) << "an index names the number";
  std::remove(index.c_str());
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 0);
  EXPECT_TRUE(FichierExiste(kob().c_str())) << "no forming in progress wrote it";
}

// Nothing is written without the invoice folder, without a number of digits, or (for the
// output block) without the card block's file.
TEST_F(FichierDonnees, nothing_is_written_without_folder_number_or_file) {
  const uint8_t sortie[] = {0x04, 0xB0, 0x00};
  EXPECT_EQ(FichierDonnees_EcrireBlocKOB(0, sortie, sizeof sortie), 0) << "no file yet";
  numero("../4");
  EXPECT_EQ(bloc_carte(), 0);
  numero("");
  EXPECT_EQ(bloc_carte(), 0);
  numero("42");
  WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", (dossier_ / "absent").c_str(),
                            Chemin_ProfilPrincipal());
  EXPECT_EQ(bloc_carte(), 0);
  EXPECT_EQ(FichierDonnees_EcrireBlocKOB(0, sortie, sizeof sortie), 0);
  EXPECT_FALSE(RepertoireExiste((dossier_ / "absent").c_str()));
  EXPECT_TRUE(thelvane::test::lire_fichier(kob()).empty());
}

// A disk that takes fewer bytes than the file gives 0, and the backup of the previous file
// stays to be restored.
TEST_F(FichierDonnees, a_short_write_answers_zero_and_keeps_the_backup) {
  ASSERT_EQ(bloc_carte(), 1);
  const std::string premier = contenu(kob());
  {
    thelvane::test::TailleFichierLimitee limite(20);
    EXPECT_EQ(bloc_carte(), 0);
  }
  EXPECT_EQ(FichierDonnees_Restaurer(0, 0, facture_.data(), facture_.size()), 1);
  EXPECT_EQ(contenu(kob()), premier);
}

// Files read back: markerless older files, a block cut before its end marker, and a content
// cut inside a group, which stops the walk where the content stops being whole.
TEST_F(FichierDonnees, the_block_reader_handles_old_cut_and_truncated_contents) {
  const std::string carte = octets(std::string(kTete) + kPremier);
  const std::string ancien = carte + octets("1110|42\n");
  const std::string ouvert = marqueur("«««KOB") + carte;
  const std::string complet = marqueur("«««OB") + carte + marqueur("OB»»»");
  struct Cas {
    const char* nom;
    std::string contenu;
    std::vector<std::string> noms;
    std::vector<bool> complets;
    uint64_t lu;
  } cas[] = {
      {"older file", ancien, {""}, {false}, ancien.size()},
      {"block without its end", ouvert, {"KOB"}, {false}, ouvert.size()},
      {"groups behind a block", complet + carte, {"OB", ""}, {true, false}, complet.size() + carte.size()},
      {"cut inside a group", complet.substr(0, complet.size() - 3), {"OB"}, {false},
       marqueur("«««OB").size() + carte.size()},
      {"empty", "", {}, {}, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    uint64_t lu = 99;
    const auto blocs = FichierDonnees_LireBlocs(reinterpret_cast<const uint8_t*>(c.contenu.data()),
                                                c.contenu.size(), &lu);
    EXPECT_EQ(lu, c.lu);
    ASSERT_EQ(blocs.size(), c.noms.size());
    for (std::size_t i = 0; i < blocs.size(); ++i) {
      EXPECT_EQ(blocs[i].nom, c.noms[i]);
      EXPECT_EQ(blocs[i].complet, c.complets[i]);
      EXPECT_LE(blocs[i].debut + blocs[i].longueur, lu);
    }
  }
}

TEST(EmpreinteEnHexa, writes_sixty_four_lower_case_digits) {
  uint8_t d[32];
  std::string attendu;
  for (int i = 0; i < 32; ++i) {
    d[i] = static_cast<uint8_t>(i * 8 + 7);
    char h[3];
    std::snprintf(h, sizeof h, "%02x", d[i]);
    attendu += h;
  }
  EXPECT_EQ(std::string(Empreinte_EnHexa(d)), attendu);
}

}  // namespace
