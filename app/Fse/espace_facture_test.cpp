/*
 * Checks the invoice image code through its public calls: a workspace is filled, written to a
 * temporary folder, read back into the secondary workspace and compared field by field. The
 * helpers at the top turn a workspace into a map from field name to text, so one equality covers
 * all the records. Both workspaces are global, so the fixture empties them before a test, and a
 * test must select the workspace it wants before a read or write and select the main one again
 * afterwards. Images of the older versions come from a Python script, which also lists the values
 * expected from them, so the reader is checked against something other than its own writer.
 */
#include "espace_facture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brouilleur.h"
#include "fichiers_memoire.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::executer_commande;
using thelvane::test::entre_apostrophes;
using thelvane::test::lire_fichier;

// One workspace field by its "<record>.<field>" name: a text of `taille` bytes or a state.
struct ChampNomme {
  std::string nom;
  // Null for a state; exactly one of this pointer and `entier` is set, and the helpers branch on
  // `entier`.
  char* texte;
  std::size_t taille;
  int32_t* entier;
};

// The entries point into `z`, so they must not outlive it, and writing through them changes the
// workspace. A field added to a record has to be added here too, or the comparisons pass without
// looking at it.
std::vector<ChampNomme> champs(ZonesFacture& z) {
  std::vector<ChampNomme> c;
  // `champ` binds to the array itself and not to a pointer, so `sizeof` gives the field's full
  // width, such as 32 for `ps.nom`.
  auto t = [&](const char* n, auto& champ) { c.push_back({n, champ, sizeof champ, nullptr}); };
  auto e = [&](const char* n, int32_t& v) { c.push_back({n, nullptr, 4, &v}); };
  e("ps.etat", z.ps.etat);
  t("ps.nom", z.ps.nom), t("ps.prenom", z.ps.prenom), t("ps.civilite", z.ps.civilite);
  t("ps.num", z.ps.num), t("ps.specialite", z.ps.specialite), t("ps.codeConv", z.ps.codeConv);
  t("ps.codeZoneTarif", z.ps.codeZoneTarif), t("ps.codeZoneIK", z.ps.codeZoneIK);
  auto& b = z.benef;
  e("benef.etat", b.etat);
  t("benef.nom", b.nom), t("benef.prenom", b.prenom), t("benef.adresse", b.adresse);
  t("benef.qualite", b.qualite), t("benef.num", b.num), t("benef.NIR_indiv", b.NIR_indiv);
  t("benef.date_naissance", b.date_naissance), t("benef.droits", b.droits), t("benef.ald", b.ald);
  t("benef.situation", b.situation), t("benef.situation_AMO", b.situation_AMO);
  t("benef.mutuelle", b.mutuelle), t("benef.adherent", b.adherent), t("benef.idAMC", b.idAMC);
  t("benef.adressage", b.adressage), t("benef.garanties", b.garanties);
  t("benef.formules", b.formules);
  auto& a = z.assu;
  e("assu.etat", a.etat);
  t("assu.nom", a.nom), t("assu.prenom", a.prenom), t("assu.qualite", a.qualite);
  t("assu.num", a.num), t("assu.date_naissance", a.date_naissance), t("assu.droits", a.droits);
  t("assu.regime", a.regime), t("assu.caisse", a.caisse), t("assu.centre", a.centre);
  t("assu.organisme", a.organisme);
  auto& f = z.fse;
  e("fse.etat", f.etat), e("fse.etat_impression", f.etat_impression);
  t("fse.doss_num", f.doss_num), t("fse.fact_num", f.fact_num), t("fse.fact_date", f.fact_date);
  t("fse.presc_date", f.presc_date), t("fse.presc_num", f.presc_num);
  t("fse.presc_spe", f.presc_spe), t("fse.code_TP_O", f.code_TP_O);
  t("fse.code_TP_C", f.code_TP_C), t("fse.code_assurance", f.code_assurance);
  t("fse.acc_date", f.acc_date), t("fse.num", f.num), t("fse.dates", f.dates);
  t("fse.actes", f.actes), t("fse.codes", f.codes), t("fse.type_num", f.type_num);
  t("fse.num_dent", f.num_dent), t("fse.rmo", f.rmo), t("fse.ald", f.ald);
  t("fse.qualif_d", f.qualif_d), t("fse.renouvt", f.renouvt), t("fse.psexec_num", f.psexec_num);
  t("fse.hono", f.hono), t("fse.taux", f.taux), t("fse.exo", f.exo);
  t("mt.top_MT", z.mt.top_MT), t("mt.code_PdS", z.mt.code_PdS), t("mt.nom", z.mt.nom);
  t("mt.prenom", z.mt.prenom);
  t("hon.montant", z.hon.montant), t("hon.remb_AMO", z.hon.remb_AMO);
  t("hon.paye_assu", z.hon.paye_assu);
  return c;
}

std::string valeur(const ChampNomme& c) {
  if (c.entier != nullptr) return std::to_string(*c.entier);
  // The length is bounded by the width because a one-byte field holds its letter with no
  // terminator after it.
  return std::string(c.texte, ::strnlen(c.texte, c.taille));
}

std::map<std::string, std::string> valeurs(ZonesFacture& z) {
  std::map<std::string, std::string> v;
  // The field name is the key, so a name used twice in `champs` would hide one of the two fields.
  for (const ChampNomme& c : champs(z)) v[c.nom] = valeur(c);
  return v;
}

// Every text field full but for its terminator, every state set: a workspace with no gap.
void remplir(ZonesFacture& z, char lettre) {
  for (const ChampNomme& c : champs(z)) {
    if (c.entier != nullptr) {
      *c.entier = 1;
      continue;
    }
    // The field's own name comes first, so two fields swapped by a reader show up as different
    // texts. `benef.nom`, 32 bytes wide, gets its 9-letter name and 22 fill letters;
    // `fse.fact_num`, 10 bytes wide, keeps only "fse.fact_"; a one-byte field keeps the first
    // letter of its name.
    std::string t = c.nom + std::string(c.taille, lettre);
    ZonesFacture_Definir(c.texte, c.taille, t);
  }
}

unsigned mode(const std::string& chemin) {
  struct stat st {};
  // 01000 lies outside the 0777 mask, so a file that cannot be examined never compares equal to a
  // real set of permissions.
  return ::stat(chemin.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

class EspaceFacture : public ::testing::Test {
 protected:
  void SetUp() override {
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    ZonesFacture_SelectionnerPrincipales();
  }
  void TearDown() override {
    ZonesFacture_SelectionnerPrincipales();
    // Resets the memory files, which are shared state like the workspaces, so that nothing carries
    // over to the next test.
    FichiersMemoire_ReinitialiserPourTests();
  }

  // Plain images of every version built by the layout script, each with the fields it gives.
  void images_python() {
    const std::string script =
        thelvane::test::dossier_sources() + "/app/Fse/espace_facture_images.py";
    // The script receives the output folder first, then the versions; `image_python` later picks
    // up its files there by version name, so this must run before it.
    std::string commande = "python3 " + entre_apostrophes(script) + " " +
                           entre_apostrophes(travail_.chemin());
    for (const char* v : kVersions) commande += std::string(" ") + v;
    std::string sortie;
    ASSERT_EQ(executer_commande(commande, &sortie), 0) << sortie;
  }

  // The image of `version` placed as `cible`; the fields it must give.
  std::map<std::string, std::string> image_python(const std::string& version,
                                                  const std::string& cible) {
    // Images of the versions before 1.5 are only ever stored scrambled.
    std::string image = lire_fichier(travail_ / ("image_" + version + ".inf"));
    if (image.compare(0, 3, "1.5") != 0) {
      const std::size_t n = image.size();
      // Makes room for the zero padding of the last 16-byte block: 33 bytes scramble to 48, and at
      // most 15 are ever added. The second resize cuts the string to the length the scrambler
      // returns.
      image.resize(n + 15);
      const int64_t brouille = Brouiller_Blocs(image.data(), static_cast<int64_t>(n), 0);
      image.resize(static_cast<std::size_t>(brouille));
    }
    ecrire_fichier(cible, image);
    std::map<std::string, std::string> attendu;
    const std::string lignes = lire_fichier(travail_ / ("attendu_" + version + ".txt"));
    for (std::size_t p = 0; p < lignes.size();) {
      const std::size_t fin = lignes.find('\n', p);
      const std::string ligne = lignes.substr(p, fin - p);
      // Only the first '=' separates name from value, so a value may contain one itself; nothing
      // after it means the field is expected empty.
      const std::size_t egal = ligne.find('=');
      attendu[ligne.substr(0, egal)] = ligne.substr(egal + 1);
      p = fin + 1;
    }
    return attendu;
  }

  static constexpr const char* kVersions[] = {"1.54.00", "1.52.00", "1.48.00", "1.44.00",
                                              "1.41.00", "1.40.00", "1.31.03", "1.31.02",
                                              "1.31.01", "1.31.00"};
  DossierTemporaire fse_;
  // Holds the script's output apart from the invoice folder, which receives only the images under
  // test.
  DossierTemporaire travail_;
};

TEST_F(EspaceFacture, an_image_written_reads_back_whole_into_the_secondary_workspace) {
  ZonesFacture& principales = ZonesFacture_Principales();
  remplir(principales, 'x');
  // A value other than the 1 set by `remplir` and the 0 expected after a read, so the test can
  // tell a reset in the secondary workspace from a change to the main one.
  principales.fse.etat_impression = 5;
  // This number names the file, and its nine digits are the longest text the 10-byte field can
  // hold.
  ZonesFacture_Definir(principales.fse.fact_num, "000000042");
  ASSERT_EQ(FichierInf_Ecrire(fse_.chemin().c_str()), 1);

  const std::string image = fse_ / "File000000042.inf";
  // 34,226 plain bytes are 2,139 blocks and 2 bytes over, so the last block takes 14 bytes of
  // padding.
  EXPECT_EQ(lire_fichier(image).size(), kTailleImageInfBrouillee);
  EXPECT_EQ(mode(image), 0600u);
  EXPECT_NE(lire_fichier(image).substr(0, 3), "1.5") << "stored scrambled";

  ZonesFacture_SelectionnerSecondaires();
  ASSERT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000042"), 1);
  ZonesFacture_SelectionnerPrincipales();

  auto attendu = valeurs(principales);
  // The states are the only fields that do not come back as written: the three person records
  // become restored, the invoice head valid, and the print state 0.
  attendu["ps.etat"] = attendu["benef.etat"] = attendu["assu.etat"] = "2";
  attendu["fse.etat"] = "1";
  attendu["fse.etat_impression"] = "0";
  EXPECT_EQ(valeurs(ZonesFacture_Secondaires()), attendu);
  EXPECT_EQ(principales.fse.etat_impression, 5) << "the main workspace is not touched";
}

TEST_F(EspaceFacture, a_plain_stream_of_the_written_length_is_read_without_unscrambling) {
  remplir(ZonesFacture_Principales(), 'p');
  const std::string flux = FichierInf_Flux();
  ASSERT_EQ(flux.size(), kTailleImageInf);
  // The explicit length keeps the NUL after the version, which a plain literal conversion would
  // drop.
  EXPECT_EQ(flux.substr(0, 8), std::string("1.54.00\0", 8));
  ecrire_fichier(fse_ / "File000000007.inf", flux);
  ZonesFacture_SelectionnerSecondaires();
  // The invoice number inside this stream is still the filler "fse.fact_", so the read has to go
  // by the id it is given.
  EXPECT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000007"), 1);
  ZonesFacture_SelectionnerPrincipales();
  EXPECT_EQ(valeurs(ZonesFacture_Secondaires())["fse.hono"],
            valeurs(ZonesFacture_Principales())["fse.hono"]);
}

// Images of the ten versions, built from the written layouts by a script of their own: every
// field stored is read at its stored width, every field not stored is emptied.
TEST_F(EspaceFacture, every_known_version_decodes_as_its_layout_says) {
  images_python();
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const auto attendu = image_python(version, fse_ / "File000000003.inf");
    remplir(ZonesFacture_Secondaires(), 'v');  // a previous invoice's data
    ZonesFacture_SelectionnerSecondaires();
    ASSERT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000003"), 1);
    ZonesFacture_SelectionnerPrincipales();
    const auto lu = valeurs(ZonesFacture_Secondaires());
    // Equal sizes, with each expected name looked up by `at` below, prove that both maps name the
    // same fields; neither side can omit one unnoticed.
    ASSERT_EQ(lu.size(), attendu.size());
    for (const auto& [nom, texte] : attendu) EXPECT_EQ(lu.at(nom), texte) << nom;
  }
  // What the older layouts give, in the workspace's terms.
  const auto v131 = image_python("1.31.00", fse_ / "File000000004.inf");
  EXPECT_EQ(v131.at("fse.fact_num").size(), 4u);
  EXPECT_EQ(v131.at("fse.doss_num"), "");
  const auto v140 = image_python("1.40.00", fse_ / "File000000004.inf");
  EXPECT_EQ(v140.at("benef.mutuelle").size(), 23u);
  EXPECT_EQ(v140.at("fse.codes"), "");
}

TEST_F(EspaceFacture, a_damaged_image_fails_and_leaves_the_workspace_empty) {
  remplir(ZonesFacture_Principales(), 'd');
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000009");
  ASSERT_EQ(FichierInf_Ecrire(fse_.chemin().c_str()), 1);
  const std::string brouille = lire_fichier(fse_ / "File000000009.inf");
  std::string plain = FichierInf_Flux();
  std::string inconnue = plain;
  // Index 6 is the last version digit, the seventh and final byte that readers compare.
  inconnue[6] = '1';  // "1.54.01"
  struct Cas {
    const char* quoi;
    std::string octets;
  };
  const Cas cas[] = {
      {"a plain stream cut by one byte", plain.substr(0, plain.size() - 1)},
      {"a scrambled image cut short", brouille.substr(0, 20000)},
      {"an unknown version", inconnue},
      {"the version text alone", plain.substr(0, 8)},
      {"an empty file", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    ecrire_fichier(fse_ / "File000000010.inf", c.octets);
    remplir(ZonesFacture_Secondaires(), 'v');
    ZonesFacture_SelectionnerSecondaires();
    EXPECT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000010"), 0);
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture vide;
    // Compared with a freshly constructed workspace, so the states must be 0 as well as the texts
    // empty.
    EXPECT_EQ(valeurs(ZonesFacture_Secondaires()), valeurs(vide));
  }
}

TEST_F(EspaceFacture, nothing_is_read_or_written_outside_the_invoice_folder) {
  remplir(ZonesFacture_Secondaires(), 'v');
  const auto avant = valeurs(ZonesFacture_Secondaires());
  ZonesFacture_SelectionnerSecondaires();
  EXPECT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000011"), 0) << "no image";
  EXPECT_EQ(FichierInf_Lire((fse_ / "absent").c_str(), "000000011"), 0) << "no folder";
  EXPECT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "/../x"), 0);
  ZonesFacture_SelectionnerPrincipales();
  // Unlike a damaged image, which empties the workspace, a file that is never opened leaves the
  // earlier contents in place.
  EXPECT_EQ(valeurs(ZonesFacture_Secondaires()), avant) << "a missing image changes nothing";

  // Nine characters, so the path fits the field uncut and reaches the name check whole.
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "1/../../x");
  EXPECT_EQ(FichierInf_Ecrire(fse_.chemin().c_str()), 0);
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000012");
  EXPECT_EQ(FichierInf_Ecrire((fse_ / "absent").c_str()), 0);
}

TEST_F(EspaceFacture, a_write_that_stops_short_answers_0_and_leaves_no_image) {
  remplir(ZonesFacture_Principales(), 'w');
  ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, "000000013");
  {
    // 4,096 bytes is well under the 34,240 of a stored image, so the write starts and then fails
    // partway.
    thelvane::test::TailleFichierLimitee limite(4096);
    EXPECT_EQ(FichierInf_Ecrire(fse_.chemin().c_str()), 0);
  }
  EXPECT_FALSE(thelvane::test::existe(fse_ / "File000000013.inf"));
}

// The terminal's unload: the secondary workspace cleared, given the invoice and the main
// workspace's practitioner, written beside the invoice; the main workspace stays current.
TEST_F(EspaceFacture, the_terminal_invoice_image_carries_the_main_practitioner) {
  ZonesFacture& principales = ZonesFacture_Principales();
  remplir(principales, 'm');
  remplir(ZonesFacture_Secondaires(), 's');
  EspaceFacture_PreparerSecondaire(0, "000000020", "20240615");
  // Preparing and writing the secondary workspace must each hand the main one back as current,
  // hence the same check after both calls.
  EXPECT_EQ(&ZonesFacture_Courantes(), &principales);
  ASSERT_EQ(EspaceFacture_EcrireSecondaire(fse_.chemin().c_str()), 1);
  EXPECT_EQ(&ZonesFacture_Courantes(), &principales);

  // Emptied first, so that whatever is compared below can only have come from the file.
  ZonesFacture_Vider(ZonesFacture_Secondaires());
  ZonesFacture_SelectionnerSecondaires();
  ASSERT_EQ(FichierInf_Lire(fse_.chemin().c_str(), "000000020"), 1);
  ZonesFacture_SelectionnerPrincipales();
  const ZonesFacture& lu = ZonesFacture_Secondaires();
  EXPECT_EQ(ZonesFacture_Texte(lu.ps.nom), ZonesFacture_Texte(principales.ps.nom));
  EXPECT_EQ(ZonesFacture_Texte(lu.ps.num), ZonesFacture_Texte(principales.ps.num));
  EXPECT_EQ(ZonesFacture_Texte(lu.fse.fact_date), "20240615");
  EXPECT_EQ(ZonesFacture_Texte(lu.benef.nom), "") << "cleared before use";
  EXPECT_EQ(ZonesFacture_Texte(lu.fse.actes), "");

  // `remplir` set the state to 1, which counts as valid; the restored state 2 set next does not.
  EXPECT_EQ(EspaceFacture_Valide(), 1);
  principales.fse.etat = kEtatRestaure;
  EXPECT_EQ(EspaceFacture_Valide(), 0) << "a restored invoice is not one built";
  ZonesFacture_Definir(principales.fse.fact_num, "000000077");
  char numero[16];
  EspaceFacture_Numero(numero, sizeof numero);
  EXPECT_STREQ(numero, "000000077");
}

}  // namespace
