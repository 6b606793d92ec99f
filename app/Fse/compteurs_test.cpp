#include "compteurs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "oracle_python_test.h"
#include "profils.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

const std::string kEntete = "[KORUM-Orbile]\r\n";

// An application folder with its invoice, lot and B2 directories, the practitioner PS1 and the
// extended journal on.
struct Compteurs : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;

  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    Ini_ReinitialiserPourTests();
    for (const char* d : {"FSE", "Lots", "B2", "Rapports"})
      std::filesystem::create_directory(dossier / d);
    ecrire_fichier(profil(),
                   "[R\xE9pertoires]\r\nFSE=" + (dossier / "FSE") + "\r\nLots=" + (dossier / "Lots") +
                       "\r\nFichiers=" + (dossier / "B2") + "\r\nRapports=" +
                       (dossier / "Rapports") + "\r\n[PS]\r\nIdentifiant=PS1\r\n"
                       "[Param\xE8tres]\r\nType_log=D\r\n");
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }

  static const char* profil() { return Chemin_ProfilPrincipal(); }
  static void cle(const char* c, const char* v) { WritePrivateProfileString("KORUM-Orbile", c, v, profil()); }
  std::string fichier(const std::string& nom) const {
    return existe(dossier / nom) ? lire_fichier(dossier / nom) : "(absent)";
  }
  std::string journal() const { return fichier("Thelvane.log"); }
  std::string incidents() const { return fichier("Rapports/Incident.txt"); }
};

using Lecteur = int32_t (*)(char*, const char*);
using Suivant = void (*)(char*, const char*);

int32_t b2_lire(char* n, const char* p) {
  Compteur_B2_Lire(n, p);
  return 1;
}

TEST_F(Compteurs, fresh_counters_read_their_default_and_number_from_the_first_value) {
  struct Cas {
    Lecteur lire;
    Suivant suivant;
    const char* defaut;
    const char* premier;
  };
  const Cas cas[] = {{Compteur_FSE_Lire, Compteur_FSE_LireBornes, "000000000", "000000001"},
                     {Compteur_LotsFSE_Lire, Compteur_LotsFSE_Suivant, "000", "001"},
                     {Compteur_LotsDRE_Lire, Compteur_LotsDRE_Suivant, "AA@", "AAA"},
                     {b2_lire, Compteur_B2_Suivant, "000", "001"}};
  for (const Cas& c : cas) {
    char n[16] = "xxxxxxxxxxxxxx";
    EXPECT_EQ(c.lire(n, profil()), 1);
    EXPECT_STREQ(n, c.defaut);
    c.suivant(n, profil());
    EXPECT_STREQ(n, c.premier);
  }
}

// The next-number rule against a python3 model written from the rule's text, over the range
// keys (accented and plain forms) and last numbers of the four counters.
TEST_F(Compteurs, the_next_number_equals_the_python_model_over_ranges_and_last_numbers) {
  struct Cas {
    char type;  // F invoice, L FSE lot, D DRE lot, B B2
    const char* debut_accent;
    const char* debut;
    const char* fin_accent;
    const char* fin;
    const char* dernier;
    const char* attendu;  // the edge cases of the rule; null where only the model decides
  };
  const Cas cas[] = {
      {'F', nullptr, nullptr, nullptr, nullptr, "999999999", "000000001"},
      {'F', nullptr, nullptr, nullptr, nullptr, "000000041", "000000042"},
      {'F', "1000", nullptr, nullptr, nullptr, "000000041", "000001000"},
      {'F', "1000", "2000", nullptr, nullptr, "000001500", "000002000"},
      {'F', nullptr, "500", nullptr, "600", "000010497", "000010498"},
      {'F', nullptr, "500", nullptr, "600", "000010498", "000000500"},
      {'F', nullptr, nullptr, "12", nullptr, "000009999", nullptr},
      {'F', nullptr, nullptr, nullptr, "abc", "000009998", nullptr},
      {'F', nullptr, nullptr, nullptr, nullptr, "12x", "000000001"},
      {'F', nullptr, "0", nullptr, "0", "000000000", nullptr},
      {'L', "500", nullptr, "550", nullptr, "597", "598"},
      {'L', "500", nullptr, "550", nullptr, "598", "500"},
      {'L', nullptr, "500", nullptr, nullptr, "010", "500"},
      {'L', nullptr, nullptr, nullptr, nullptr, "999", "001"},
      {'L', "900", "950", nullptr, "990", "989", nullptr},
      {'L', nullptr, nullptr, nullptr, "50", "099", nullptr},
      {'D', nullptr, nullptr, nullptr, nullptr, "AAZ", "ABA"},
      {'D', nullptr, nullptr, nullptr, nullptr, "ZZZ", "AAA"},
      {'D', nullptr, nullptr, nullptr, nullptr, "AA@", "AAA"},
      {'D', nullptr, "BAA", nullptr, nullptr, "AAA", "BAA"},
      {'D', nullptr, "BAA", nullptr, "BAB", "CPN", nullptr},
      {'D', "MAA", nullptr, "ZZZ", nullptr, "ZZY", "ZZZ"},
      {'D', nullptr, nullptr, nullptr, nullptr, "abc", "AAA"},
      {'D', nullptr, nullptr, nullptr, "123", "BQN", nullptr},
      {'B', "950", nullptr, nullptr, nullptr, "999", "950"},
      {'B', "950", nullptr, nullptr, nullptr, "960", "961"},
      {'B', nullptr, nullptr, nullptr, "005", "099", nullptr},
      {'B', nullptr, nullptr, nullptr, nullptr, "", "001"},
  };
  const char* const prefixe[] = {"Numéro_FSE"_w1252.c_str(), "Numéro_Lots_FSE"_w1252.c_str(),
                                 "Numéro_Lots_DRE"_w1252.c_str(), "Numéro_B2"_w1252.c_str()};
  const char* const plat[] = {"Numero_FSE", "Numero_Lots_FSE", "Numero_Lots_DRE", "Numero_B2"};
  const Suivant suivants[] = {Compteur_FSE_LireBornes, Compteur_LotsFSE_Suivant,
                              Compteur_LotsDRE_Suivant, Compteur_B2_Suivant};
  auto ou = [](const char* t) { return std::string(t ? t : "-"); };
  std::string entree;
  std::vector<std::string> obtenus;
  for (const Cas& c : cas) {
    const int i = static_cast<int>(std::string("FLDB").find(c.type));
    WritePrivateProfileString("KORUM-Orbile", nullptr, nullptr, profil());
    const std::string p = prefixe[i], q = plat[i];
    if (c.debut_accent) cle((p + "_d\xE9" "but").c_str(), c.debut_accent);
    if (c.debut) cle((q + "_debut").c_str(), c.debut);
    if (c.fin_accent) cle((p + "_fin").c_str(), c.fin_accent);
    if (c.fin) cle((q + "_fin").c_str(), c.fin);
    char n[16] = {};
    std::strcpy(n, c.dernier);
    suivants[i](n, profil());
    obtenus.push_back(n);
    if (c.attendu) {
      EXPECT_STREQ(n, c.attendu) << c.type << " after " << c.dernier;
    }
    entree += std::string(1, c.type) + " " + ou(c.debut_accent) + " " + ou(c.debut) + " " +
              ou(c.fin_accent) + " " + ou(c.fin) + " " + ou(c.dernier[0] ? c.dernier : nullptr) +
              "\n";
  }
  const char* modele = R"(
import sys
LARGEUR = {'F': 9, 'L': 3, 'D': 3, 'B': 3}
PAS = {'F': 9998, 'L': 98, 'D': 1756, 'B': 98}
MAXI = {'F': 999999999, 'L': 999, 'D': 17576, 'B': 999}
DEBUT = {'F': '0000', 'L': '000', 'D': 'AAA', 'B': '000'}
def valeur(t, texte):
    if t == 'D':
        if len(texte) != 3 or any(not 'A' <= c <= 'Z' for c in texte):
            return 0
        a, b, c = (ord(x) - 65 for x in texte)
        return a * 676 + b * 26 + c + 1
    return int(texte) if texte.isdigit() and len(texte) <= 11 else 0
def lettres(n):
    n -= 1
    return chr(65 + n // 676) + chr(65 + n // 26 % 26) + chr(65 + n % 26)
for ligne in sys.stdin.read().splitlines():
    t, da, d, fa, f, dernier = [None if x == '-' else x for x in ligne.split(' ')]
    debut = d or da or DEBUT[t]
    fin = f or fa
    premier = valeur(t, debut) or 1
    last = valeur(t, fin) if fin else MAXI[t]
    last = min(max(last, premier + PAS[t]), MAXI[t])
    n = valeur(t, (dernier or '')[:LARGEUR[t]]) + 1
    if n < premier or n > last:
        n = premier
    print(lettres(n) if t == 'D' else str(n).zfill(LARGEUR[t]))
)";
  const auto sortie = thelvane::test::executer_python(modele, entree);
  ASSERT_TRUE(sortie.has_value());
  EXPECT_EQ(thelvane::test::lignes_de(*sortie), obtenus);
}

TEST_F(Compteurs, check_copies_hold_exactly_the_bytes_of_the_python_model) {
  Compteur_FSE_EcrireControle("000000042");
  Compteur_LotsFSE_EcrireControle("007");
  Compteur_LotsDRE_EcrireControle("ABC");
  const char* modele = R"(
import sys
for cle, n in (('Numero_FSE', '000000042'), ('Numero_Lots_FSE', '007'), ('Numero_Lots_DRE', 'ABC')):
    octets = b'[KORUM-Orbile]\r\n' + cle.encode() + b'=' + n.encode()
    print(len(octets), octets.hex())
)";
  const auto sortie = thelvane::test::executer_python(modele, "");
  ASSERT_TRUE(sortie.has_value());
  std::string attendu;
  for (const char* f : {"FSE/Numerob.rpf", "Lots/Numerob.rpl", "Lots/Numeroc.rpl"}) {
    const std::string octets = fichier(f);
    char hexa[3];
    attendu += std::to_string(octets.size()) + " ";
    for (unsigned char o : octets) {
      std::snprintf(hexa, sizeof hexa, "%02x", o);
      attendu += hexa;
    }
    attendu += "\n";
  }
  EXPECT_EQ(*sortie, attendu);
  EXPECT_EQ(fichier("FSE/Numerob.rpf").size(), 36u);
  EXPECT_EQ(fichier("Lots/Numerob.rpl").size(), 35u);
  EXPECT_EQ(fichier("Lots/Numeroc.rpl").size(), 35u);
}

TEST_F(Compteurs, a_commit_writes_the_counter_file_and_the_practitioners_copy_then_verifies) {
  char n[16] = {};
  ASSERT_EQ(Compteur_FSE_Lire(n, profil()), 1);
  Compteur_FSE_LireBornes(n, profil());
  Compteur_FSE_EcrireControle(n);
  Compteur_FSE_Ecrire(n, profil());
  EXPECT_EQ(fichier("FSE/Numero.rpf"), kEntete + "Numero_FSE=000000001\r\n");
  EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_FSE_PS1", "", profil()), "000000001");

  // Lots: the FSE lot line first, so the DRE lot value stands at offset 53.
  std::strcpy(n, "006");
  Compteur_LotsFSE_Suivant(n, profil());
  Compteur_LotsFSE_EcrireControle(n);
  Compteur_LotsFSE_Ecrire(n, profil());
  std::strcpy(n, "ABB");
  Compteur_LotsDRE_Suivant(n, profil());
  Compteur_LotsDRE_EcrireControle(n);
  Compteur_LotsDRE_Ecrire(n, profil());
  EXPECT_EQ(fichier("Lots/Numero.rpl"), kEntete + "Numero_Lots_FSE=007\r\nNumero_Lots_DRE=ABC\r\n");
  EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_Lots_DRE_PS1", "", profil()), "ABC");
  char lu[16] = {};
  EXPECT_EQ(Compteur_LotsFSE_Lire(lu, profil()), 1);
  EXPECT_STREQ(lu, "007");
  EXPECT_EQ(Compteur_LotsDRE_Lire(lu, profil()), 1);
  EXPECT_STREQ(lu, "ABC");

  // B2: the counter file only.
  Compteur_B2_Ecrire("012");
  EXPECT_EQ(fichier("B2/Numero.rpb"), kEntete + "Numero_B2=012\r\n");
  EXPECT_EQ(journal().find(">>>"), std::string::npos) << journal();
  EXPECT_EQ(incidents(), "(absent)");
}

TEST_F(Compteurs, a_lot_file_holding_only_the_dre_key_is_verified_at_offset_32) {
  Compteur_LotsDRE_EcrireControle("AAB");
  Compteur_LotsDRE_Ecrire("AAB", profil());
  EXPECT_EQ(fichier("Lots/Numero.rpl"), kEntete + "Numero_Lots_DRE=AAB\r\n");
  EXPECT_EQ(journal().find(">>>"), std::string::npos) << journal();
}

// A check copy edited by hand is reported to the journal and the incident report; the number
// is committed all the same.
TEST_F(Compteurs, a_hand_edited_check_copy_is_journaled_and_the_commit_done) {
  Compteur_LotsFSE_EcrireControle("008");
  ecrire_fichier(dossier / "Lots/Numerob.rpl", kEntete + "Numero_Lots_FSE=123");
  Compteur_LotsFSE_Ecrire("008", profil());
  EXPECT_EQ(fichier("Lots/Numero.rpl"), kEntete + "Numero_Lots_FSE=008\r\n");
  EXPECT_NE(journal().find(" >>> erreur val compteur lot de FSE 008 123\n"), std::string::npos)
      << journal();
  EXPECT_NE(incidents().find(">>> erreur val compteur lot de FSE"), std::string::npos);
  EXPECT_NE(incidents().find("Fse/compteur:"), std::string::npos) << incidents();

  // A missing or short check copy is a difference as well, and nothing is read past its end.
  struct Cas {
    const char* contenu;  // null: no check copy
  };
  for (const Cas& c : {Cas{nullptr}, Cas{"[KORUM-Orbile]\r\nNumero_FSE="}, Cas{""}}) {
    const std::string copie = dossier / "FSE/Numerob.rpf";
    std::filesystem::remove(copie);
    if (c.contenu) ecrire_fichier(copie, c.contenu);
    EXPECT_EQ(Compteur_FSE_VerifierControle("000000005"), 0);
  }
  Compteur_FSE_EcrireControle("000000005");
  EXPECT_EQ(Compteur_FSE_VerifierControle("000000005"), 1);
  // Verif_compteur "N": neither the read-back nor the verification.
  WritePrivateProfileString("Param\xE8tres", "Verif_compteur", "N", profil());
  const std::string avant = journal();
  Compteur_FSE_Ecrire("000000006", profil());
  EXPECT_EQ(journal(), avant);
  EXPECT_EQ(fichier("FSE/Numero.rpf"), kEntete + "Numero_FSE=000000006\r\n");
}

// A lost counter file while the practitioner's copy remembers a number: numbering again would
// reuse numbers, so the reader answers 0; without the copy numbering restarts at the first.
TEST_F(Compteurs, a_lost_invoice_counter_with_a_practitioner_copy_reads_0) {
  Compteur_FSE_Ecrire("000000042", profil());
  char n[16] = {};
  EXPECT_EQ(Compteur_FSE_Lire(n, profil()), 1);
  EXPECT_STREQ(n, "000000042");
  std::filesystem::remove(dossier / "FSE/Numero.rpf");
  EXPECT_EQ(Compteur_FSE_Lire(n, profil()), 0);
  EXPECT_STREQ(n, "000000000");
  cle("Numero_FSE_PS1", nullptr);
  EXPECT_EQ(Compteur_FSE_Lire(n, profil()), 1);
  Compteur_FSE_LireBornes(n, profil());
  EXPECT_STREQ(n, "000000001");
  // The lot counters the same; their readers' result is not looked at by batch formation.
  Compteur_LotsFSE_Ecrire("004", profil());
  std::filesystem::remove(dossier / "Lots/Numero.rpl");
  EXPECT_EQ(Compteur_LotsFSE_Lire(n, profil()), 0);
}

TEST_F(Compteurs, readers_take_the_accented_keys_first_and_older_lot_keys_from_the_profile) {
  // Numero.rpf: the plain key wins over the accented one.
  ecrire_fichier(dossier / "FSE/Numero.rpf",
                 kEntete + "Num\xE9ro_FSE=000000010\r\nNumero_FSE=000000020\r\n");
  char n[16] = {};
  Compteur_FSE_Lire(n, profil());
  EXPECT_STREQ(n, "000000020");
  ecrire_fichier(dossier / "FSE/Numero.rpf", kEntete + "Num\xE9ro_FSE=000000010\r\n");
  Compteur_FSE_Lire(n, profil());
  EXPECT_STREQ(n, "000000010");
  // Numero.rpl missing: the lot keys of the main profile (older installations), the oldest
  // names read first.
  cle("Num\xE9ro_Lots", "017");
  Compteur_LotsFSE_Lire(n, profil());
  EXPECT_STREQ(n, "017");
  cle("Numero_Lots_FSE", "018");
  Compteur_LotsFSE_Lire(n, profil());
  EXPECT_STREQ(n, "018");
  // Once Numero.rpl exists, the profile's keys are no longer read.
  ecrire_fichier(dossier / "Lots/Numero.rpl", kEntete + "Numero_Lots_DRE=ABC\r\n");
  Compteur_LotsFSE_Lire(n, profil());
  EXPECT_STREQ(n, "000");
  // The range's first value sets the default last number.
  cle("Numero_B2_debut", "950");
  Compteur_B2_Lire(n, profil());
  EXPECT_STREQ(n, "949");
}

TEST_F(Compteurs, without_their_directory_readers_give_the_default_and_writers_do_nothing) {
  WritePrivateProfileString("R\xE9pertoires", "FSE", (dossier / "absent").c_str(), profil());
  char n[16] = {};
  EXPECT_EQ(Compteur_FSE_Lire(n, profil()), 1);
  EXPECT_STREQ(n, "000000000");
  Compteur_FSE_EcrireControle("000000001");
  Compteur_FSE_Ecrire("000000001", profil());
  EXPECT_FALSE(existe(dossier / "absent"));
  EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numero_FSE_PS1", "", profil()), "");
  EXPECT_EQ(Compteur_FSE_VerifierControle("000000001"), 1);
  EXPECT_EQ(Compteur_FSE_EcrireRps("000000001"), 0);
  EXPECT_EQ(Compteur_FSE_LireRps(n), 0);
  EXPECT_STREQ(n, "");
}

TEST_F(Compteurs, an_acts_file_holding_an_invoice_number_refuses_the_counters_number) {
  std::filesystem::create_directory(dossier / "Interf");
  WritePrivateProfileString("R\xE9pertoires", "Interface", (dossier / "Interf").c_str(), profil());
  char n[16] = "000000005";
  EXPECT_EQ(Compteur_FSE_NumeroImpose(n), 1);
  ecrire_fichier(dossier / "Interf/OBActes.par", "[Facture]\r\nNumero=\r\n");
  EXPECT_EQ(Compteur_FSE_NumeroImpose(n), 1);
  ecrire_fichier(dossier / "Interf/OBActes.par", "[Facture]\r\nNumero=123456789012\r\n");
  EXPECT_EQ(Compteur_FSE_NumeroImpose(n), 0);
  EXPECT_STREQ(n, "1234567890");
  // Actes.par comes before OBActes.par; with FluxXML its XML form is converted first.
  WritePrivateProfileString("Param\xE8tres", "FluxXML", "O", profil());
  ecrire_fichier(dossier / "Interf/Actes.xml",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<Actes.par>\r<Facture>\r"
                 "<Numero>987</Numero>\r</Facture>\r</Actes.par>\r");
  EXPECT_EQ(Compteur_FSE_NumeroImpose(n), 0);
  EXPECT_STREQ(n, "987");
  EXPECT_FALSE(existe(dossier / "Interf/Actes.xml"));
  EXPECT_TRUE(existe(dossier / "Interf/Actes.par"));
}

TEST_F(Compteurs, the_cloud_counter_is_kept_in_numero_rps) {
  char n[16] = "x";
  EXPECT_EQ(Compteur_FSE_LireRps(n), 0);
  EXPECT_STREQ(n, "");
  EXPECT_EQ(Compteur_FSE_EcrireRps("000000123"), 1);
  EXPECT_EQ(fichier("FSE/Numero.rps"), kEntete + "Numero_FSE=000000123");
  EXPECT_EQ(Compteur_FSE_LireRps(n), 1);
  EXPECT_STREQ(n, "000000123");
  // A value on one line only: a line break would add keys to the file.
  EXPECT_EQ(Compteur_FSE_EcrireRps("1\r\n[X]"), 0);
  EXPECT_EQ(fichier("FSE/Numero.rps"), kEntete + "Numero_FSE=000000123");
}

// Counter files and check copies are replaced whole: an existing file keeps its permission
// bits, and no temporary file is left beside it.
TEST_F(Compteurs, counter_files_are_replaced_whole_keeping_their_mode) {
  ecrire_fichier(dossier / "FSE/Numero.rpf", kEntete + "Numero_FSE=000000001\r\n");
  ::chmod((dossier / "FSE/Numero.rpf").c_str(), 0640);
  Compteur_FSE_Ecrire("000000002", profil());
  struct stat s {};
  ASSERT_EQ(::stat((dossier / "FSE/Numero.rpf").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0640u);
  for (const auto& e : std::filesystem::directory_iterator(dossier / "FSE"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

}  // namespace

namespace {

// A stop after an invoice was written and before its number was stored leaves the counter one
// step behind (or more): the next number passes over every number whose invoice index is in the
// invoice folder, going round the range, and a range wholly taken reads as a counter in error
// instead of a number given again. Parts without their index are no invoice: their number is
// given again, as after a writing that failed.
TEST_F(Compteurs, a_number_whose_invoice_is_on_the_disk_is_never_given_again) {
  const struct {
    const char* cas;
    std::vector<const char*> fichiers;  // in FSE, beside a counter at 000000001
    const char* attendu;
  } cas[] = {
      {"nothing after the counter", {"File000000001.hif"}, "000000002"},
      {"an index", {"File000000002.hif"}, "000000003"},
      {"indexes in a row", {"File000000002.hif", "File000000003.hif", "File000000004.hif"},
       "000000005"},
      {"a gap stops the catch-up", {"File000000002.hif", "File000000004.hif"}, "000000003"},
      {"parts and files without their index",
       {"File000000002.fse", "File000000002.dre", "File000000002.kob", "File000000002.inf"},
       "000000002"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    for (const auto& e : std::filesystem::directory_iterator(dossier / "FSE"))
      std::filesystem::remove(e.path());
    Compteur_FSE_Ecrire("000000001", profil());
    for (const char* f : c.fichiers) ecrire_fichier(dossier / ("FSE/" + std::string(f)), "x");
    char n[16] = {};
    ASSERT_EQ(Compteur_FSE_Lire(n, profil()), 1);
    EXPECT_STREQ(n, "000000001");
    Compteur_FSE_LireBornes(n, profil());
    EXPECT_STREQ(n, c.attendu);
  }

  // The shortest range, 1 to 9999, every number taken: no number is given.
  cle("Numero_FSE_debut", "1");
  cle("Numero_FSE_fin", "9999");
  for (int i = 1; i <= 9999; ++i) {
    char nom[32];
    std::snprintf(nom, sizeof nom, "FSE/File%09d.hif", i);
    ecrire_fichier(dossier / nom, "");
  }
  Compteur_FSE_Ecrire("000009999", profil());
  char n[16] = {};
  EXPECT_EQ(Compteur_FSE_Lire(n, profil()), 0);
  EXPECT_NE(incidents().find("aucun numero libre"), std::string::npos) << incidents();
  // One freed: the counter at the range's end goes round to it.
  std::filesystem::remove(dossier / "FSE/File000000005.hif");
  ASSERT_EQ(Compteur_FSE_Lire(n, profil()), 1);
  Compteur_FSE_LireBornes(n, profil());
  EXPECT_STREQ(n, "000000005");
}

// The invoices the counter catches up with were written whole, but their dossiers may not have
// reached the dossier list: each is recorded once, a dossier already recorded and an index
// without a dossier left as they are.
TEST_F(Compteurs, the_invoices_the_counter_catches_up_with_have_their_dossiers_recorded) {
  const std::string liste = dossier / "FSE/ListDoss.ind";
  ecrire_fichier(liste, "D42            ,000000001\r\nD45            ,000000009\r\n");
  Compteur_FSE_Ecrire("000000001", profil());
  ecrire_fichier(dossier / "FSE/File000000002.hif", "[000000002]\r\nDossier=D44\r\n");
  ecrire_fichier(dossier / "FSE/File000000003.hif", "[000000003]\r\nDate=202606120000\r\n");
  ecrire_fichier(dossier / "FSE/File000000004.hif", "[000000004]\r\nDossier=D45\r\n");
  for (int fois = 0; fois < 2; ++fois) {
    char n[16] = {};
    ASSERT_EQ(Compteur_FSE_Lire(n, profil()), 1);
    Compteur_FSE_LireBornes(n, profil());
    EXPECT_STREQ(n, "000000005");
  }
  EXPECT_EQ(lire_fichier(liste), "D42            ,000000001\r\nD45            ,000000009\r\n"
                                 "D44            ,000000002\r\n");
}

}  // namespace
