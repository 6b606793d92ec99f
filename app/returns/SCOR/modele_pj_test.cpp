// The attachment model: the per-practitioner directory and its mode, the number counter and its
// wrap, the history file and the export line as the association writes them.
#include "modele_pj.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fichier_atomique.h"
#include "racine_lots_test.h"

namespace {

namespace scor = thelvane::scor;
using thelvane::test::lire_fichier;

// Fixture on top of RacineLots. The tests set profile keys through its helpers, then call the
// model, which reads those keys to find its directory, so the keys have to be written before any
// path is asked for.
struct ModelePJ : thelvane::test::RacineLots {
  // The application folder as the paths give it (with its final "/").
  std::string application() const { return racine.chemin() + "/"; }
  // A null `valeur` deletes the key instead of writing an empty one; the table's rows rely on this
  // to get a truly absent key.
  void repertoires(const char* cle, const char* valeur) {
    WritePrivateProfileString(Ini_SectionRepertoires(), cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  void ps(const char* cle, const char* valeur) {
    WritePrivateProfileString("PS", cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  // Permission bits alone, without the file type. A path that cannot be examined gives 0, which
  // equals neither 0600 nor 0700, so a missing file fails the comparison instead of passing
  // unnoticed.
  static mode_t mode(const std::string& chemin) {
    struct stat s {};
    if (::stat(chemin.c_str(), &s) != 0) return 0;
    return s.st_mode & 0777;
  }
};

TEST_F(ModelePJ, directory_follows_the_PJ_key_and_the_practitioner) {
  struct Cas {
    const char* valeur;  // null: key absent
    const char* identifiant;
    const char* identifiant_compte;
    std::string attendu;  // relative to the application folder, or absolute when it starts "/"
    bool creee;
  };
  // These strings are named locals because the table keeps bare `c_str()` pointers into them: they
  // must outlive `cas`.
  const std::string ailleurs = racine / "ailleurs";
  const std::string ailleurs_barre = ailleurs + "/";
  const std::string ailleurs_diese = ailleurs + "/#";
  // Made here because a value without a final "#" is used as it stands; creation is expected just
  // for the "#" rows.
  thelvane::test::creer_dossiers(ailleurs);
  const Cas cas[] = {
      {nullptr, "12345678", nullptr, "", false},
      {"#", "12345678", nullptr, "12345678", true},
      {"#", nullptr, "COMPTE01", "COMPTE01", true},
      {ailleurs_barre.c_str(), "12345678", nullptr, ailleurs, false},
      {ailleurs_diese.c_str(), "12345678", nullptr, ailleurs + "/12345678", true},
      // An identifier that would leave the directory names none of the practitioner's.
      {"#", "../x", nullptr, "???", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.valeur != nullptr ? c.valeur : "(absent)");
    // All three keys are rewritten on every row, null ones included, so no row inherits an
    // identifier from the row before.
    repertoires("PJ", c.valeur);
    ps("Identifiant", c.identifiant);
    ps("Identifiant_Compte", c.identifiant_compte);
    // An empty `attendu` becomes the application folder with its "/", which the next line removes;
    // "12345678" becomes "<application folder>/12345678"; the absolute paths under `ailleurs` are
    // kept whole.
    std::string attendu = c.attendu.starts_with("/") ? c.attendu : application() + c.attendu;
    if (!attendu.empty() && attendu.back() == '/') attendu.pop_back();
    EXPECT_EQ(scor::repertoire_pj(), attendu);
    char chemin[1024];
    RepertoirePJ_Chemin("", chemin, sizeof chemin);
    EXPECT_EQ(std::string(chemin), attendu + "/");
    RepertoirePJ_Chemin("P-000000001.pdf", chemin, sizeof chemin);
    EXPECT_EQ(std::string(chemin), attendu + "/P-000000001.pdf");
    // "bak" is glued to the last name, not placed below it: ".../12345678" gives
    // ".../12345678bak", a sibling directory.
    EXPECT_EQ(scor::repertoire_pj_sauvegarde(), attendu + "bak");
    // The creation mask is applied to the expected mode since mkdir filters its mode the same way:
    // a mask of 022 leaves 0700 whole.
    if (c.creee) {
      // Scans of prescriptions: the practitioner's folder is his alone.
      EXPECT_EQ(mode(attendu), 0700u & ~thelvane::plateforme::masque_creation());
    }
  }
}

TEST_F(ModelePJ, counter_gives_the_next_number_and_wraps_after_the_last) {
  struct Cas {
    const char* avant;  // null: no counter file
    const char* apres;
  };
  // 999999998 still yields 999999999, so the last number is used before the wrap. "abc" counts as
  // zero and yields 000000001, like a missing file.
  const Cas cas[] = {
      {nullptr, "000000001"}, {"000000041", "000000042"}, {"999999998", "999999999"},
      {"999999999", "000000001"}, {"abc", "000000001"},
  };
  const std::string compteur = racine / "Numero.rpj";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.avant != nullptr ? c.avant : "(none)");
    // The counter file is removed and rewritten outside the profile functions, hence the reset of
    // their state before the next read; otherwise a row could see the previous row's number.
    std::remove(compteur.c_str());
    Ini_ReinitialiserPourTests();
    if (c.avant != nullptr)
      thelvane::test::ecrire_fichier(compteur, std::string("[KORUM-Orbile]\r\nNumero_PJ=") +
                                                   c.avant + "\r\n");
    char numero[scor::kTailleNumeroPJ] = {};
    ASSERT_EQ(Compteur_PJ_Prendre(numero), 0);
    EXPECT_STREQ(numero, c.apres);
    // The file must hold the number just given, leading zeros included: the next caller starts
    // from there.
    EXPECT_EQ(cle(compteur, "KORUM-Orbile", "Numero_PJ"), c.apres);
  }
}

TEST_F(ModelePJ, numbers_from_outside_are_nine_digits_only) {
  for (const char* bon : {"000000001", "999999999"}) EXPECT_TRUE(scor::numero_pj_valide(bon));
  // Four of these have the wrong length or a stray letter; "../../../" and "12345678 " are nine
  // characters long, so a check on length alone would let them through into a file name.
  for (const char* mauvais : {"", "00000001", "0000000001", "00000000a", "../../../", "12345678 "})
    EXPECT_FALSE(scor::numero_pj_valide(mauvais)) << mauvais;
}

TEST_F(ModelePJ, association_history_and_export_line_match_their_written_form) {
  const thelvane::test::HorlogeFixeUtc horloge({1765888245, 0});  // 16/12/2025 12:30:45 UTC
  parametre("Export_PJ", "O");
  // One day behind the clock on purpose, so the two sources can be told apart: creation follows
  // the clock (20251216), while sending and the export line follow the working day (20251215).
  parametre("Date_du_jour", "15/12/25");
  const std::string n = "000000007";
  const std::string date = scor::horodatage_creation();
  EXPECT_EQ(date, "20251216123045");
  EXPECT_EQ(scor::horodatage_envoi(), "202512150000") << "the working day at midnight";
  ASSERT_TRUE(scor::ecrire_historique_pj(
      n, {{scor::kCleDate, date},
          {scor::kCleType, "OR"},
          {scor::kCleFacture, "000000123"},
          {scor::kCleIdentification, "1.2.250.1.213.1.4.8.3.1.0.01.000000007"},
          {scor::kCleInfo, "Ordonnance"},
          {scor::kCleRegroupFSE, "12345678901112223"},
          {scor::kCleDansFSE, "001"},
          {scor::kCleMention, "provisoire"}}));
  // No value deletes the key. The whole-file comparison below then shows that the other keys keep
  // their order and values, and that no line end remains after the last one.
  ASSERT_TRUE(scor::ecrire_historique_pj(n, {{scor::kCleMention, std::nullopt}}));
  scor::exporter_pj(n, 'P', "000000123");

  const std::string his = scor::chemin_historique(n);
  EXPECT_EQ(his, application() + "P-000000007.his");
  EXPECT_EQ(lire_fichier(his),
            "[000000007]\r\n"
            "Date=20251216123045\r\n"
            "Type=OR\r\n"
            "Facture=000000123\r\n"
            "Identification=1.2.250.1.213.1.4.8.3.1.0.01.000000007\r\n"
            "Info=Ordonnance\r\n"
            "RegroupFSE=12345678901112223\r\n"
            "DansFSE=001");
  // It names the patient's invoice and prescription: its owner's alone.
  EXPECT_EQ(mode(his), 0600u);
  EXPECT_EQ(scor::lire_historique(his, n, scor::kCleFacture), "000000123");
  char interface[1024];
  Chemin_FichierInterface("PJ.par", interface, sizeof interface);
  EXPECT_EQ(lire_fichier(interface), "20251215,000000007,P,000000123\r\n");

  parametre("Export_PJ", "N");
  scor::exporter_pj(n, 'S', "sujet");
  // Same content as before the call: the setting is read again at each export, so switching it off
  // takes effect at once and the 'S' line is not appended.
  EXPECT_EQ(lire_fichier(interface), "20251215,000000007,P,000000123\r\n") << "export off";
}

TEST_F(ModelePJ, scans_documents_and_headers_are_written_for_their_owner) {
  const std::string n = "000000003";
  for (const std::string& chemin :
       {scor::chemin_scan(n), scor::chemin_document(n), scor::chemin_entete_lot("lot")}) {
    ASSERT_TRUE(scor::ecrire_fichier_pj(chemin, "%PDF-1.4 x"));
    EXPECT_EQ(lire_fichier(chemin), "%PDF-1.4 x");
    // Exactly 0600, with no allowance for the creation mask, unlike the directory check.
    EXPECT_EQ(mode(chemin), 0600u) << chemin;
  }
  EXPECT_EQ(scor::chemin_scan_en_lot(n), application() + "P-000000003.pd_");
  EXPECT_EQ(scor::chemin_archive_lot("lot"), application() + "lot.zip");
}

TEST_F(ModelePJ, settings_have_their_defaults_and_read_either_case) {
  // Read before the test writes any key of "SCOR", so these are the defaults.
  const scor::ReglagesSCOR d = scor::lire_reglages_scor();
  EXPECT_FALSE(d.automatique);
  EXPECT_TRUE(d.controle_visuel);
  EXPECT_TRUE(d.teste_version_pdf);
  EXPECT_EQ(d.taille_max_pj_ko, 250);
  EXPECT_EQ(d.taille_max_lot_ko, 4096);
  EXPECT_EQ(d.taille_max_cdrom_ko, 716800);
  EXPECT_EQ(d.domaine, scor::kDomaineSCORDefaut);
  for (const auto& [cle, valeur] : {std::pair{"Automatique", "o"}, {"Controle_visuel", "n"},
                                    {"TailleMaxPJ", "1200"}, {"TypePJ", "ORDO1"}})
    WritePrivateProfileString("SCOR", cle, valeur, Chemin_ProfilPrincipal());
  const scor::ReglagesSCOR r = scor::lire_reglages_scor();
  EXPECT_TRUE(r.automatique);
  EXPECT_FALSE(r.controle_visuel);
  // 1200 is brought down to the ceiling of 999, not cut to its first three digits, which would
  // give 120.
  EXPECT_EQ(r.taille_max_pj_ko, 999);
  // The type keeps four characters: "ORDO1" loses its last one.
  EXPECT_EQ(r.type_pj, "ORDO");
}

}  // namespace
