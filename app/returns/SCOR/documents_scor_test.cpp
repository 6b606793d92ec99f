/*
 * Checks the SCOR documents against reference files and single element values, under a fixed clock
 * and a profile written for the test. The fixture fills the main invoice workspace with a known
 * invoice, and each test changes the fields or keys it is about before building the text again.
 * The whole-document tests compare bytes and also run xmllint, which must be installed. The others
 * pick one element out of the text with valeur.
 */
#include "documents_scor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "espace_facture.h"
#include "heure_fixe_test.h"
#include "modele_pj.h"
#include "racine_lots_test.h"

namespace thelvane::test {
namespace {

// 2026-12-16 10:20:30 UTC.
constexpr int64_t kInstant = 1797416430;

// The reference files are compared byte for byte, so they must keep their CR LF line ends and have
// no line end after the last tag.
std::string attendu(const char* nom) {
  return lire_fichier(dossier_sources() + "/app/returns/SCOR/attendus/" + nom);
}

// xmllint's complaints about the file; empty when it reads it as well-formed XML.
std::string xmllint(const std::string& chemin) {
  std::string sortie;
  // 2>&1 brings the error output into sortie, so a failed comparison shows xmllint's own message
  // after the status.
  const int statut =
      executer_commande("xmllint --noout " + entre_apostrophes(chemin) + " 2>&1", &sortie);
  return statut == 0 ? sortie : "status " + std::to_string(statut) + ": " + sortie;
}

// The value between <nom> and </nom> (the first one).
std::string valeur(const std::string& xml, const std::string& nom) {
  // The tag must have no attributes to be found. "(absent)" tells a missing element from an empty
  // one, which gives "".
  const std::size_t d = xml.find("<" + nom + ">");
  if (d == std::string::npos) return "(absent)";
  const std::size_t debut = d + nom.size() + 2;
  return xml.substr(debut, xml.find("</" + nom + ">", debut) - debut);
}

// The run time and the invoice workspace outlive a single test, so SetUp resets both and TearDown
// empties the workspace again.
struct DocumentsSCOR : RacineLots {
  HeureFixeUtc heure{kInstant};

  void SetUp() override {
    RacineLots::SetUp();
    LotPJ_ReinitialiserPourTests();
    creer_dossiers(racine / "PJ");
    ecrire("R\xE9pertoires", "PJ", (racine / "PJ").c_str());
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    z.fse.etat = kEtatValide;
    ZonesFacture_Definir(z.fse.fact_num, "123456789");
    // The second item begins with 2, so this invoice counts as a renewal.
    ZonesFacture_Definir(z.fse.renouvt, "0+2");
    ZonesFacture_Definir(z.hon.montant, "45.00");
    ZonesFacture_Definir(z.hon.remb_AMO, "31.50");
    ZonesFacture_Definir(z.benef.NIR_indiv, "2850375123456");
    // The birth date 12/03/1985 followed by the rank 1, in one field.
    ZonesFacture_Definir(z.benef.date_naissance, "12/03/19851");
    ZonesFacture_Definir(z.assu.num, "1850375123456");
    ZonesFacture_Definir(z.assu.regime, "01");
    ZonesFacture_Definir(z.assu.caisse, "123");
    ZonesFacture_Definir(z.assu.centre, "4567");
  }
  void TearDown() override {
    ZonesFacture_Vider(ZonesFacture_Principales());
    RacineLots::TearDown();
  }
  // The default file is evaluated again at each call, so it follows the profile path in force at
  // that moment. Ini_ViderSiModifie comes after the write so that the next read sees the new
  // value.
  void ecrire(const char* section, const char* cle, const char* v,
              const char* fichier = Chemin_ProfilPrincipal()) {
    WritePrivateProfileString(section, cle, v, fichier);
    Ini_ViderSiModifie(fichier);
  }
  // The practitioner of the batch header: an ADELI number that is an RPPS one, a structure name
  // holding "&", a mailbox, OCT transmission with a return address and the receiver's domain.
  void praticien() {
    // This number and the key 9 below form the PS number 123456789 that begins the batch names.
    ecrire("PS", "Num\xE9ro", "12345678");
    ecrire("PS", "Cl\xE9", "9");
    ecrire("PS", "Raison_sociale_structure", "Cabinet Dupr\xE9 & Associ\xE9s");
    ecrire("PS", "Nom", "DUPRE");
    ecrire("PS", "ADELI", "810001234567");
    ecrire("PS", "Region", "44");
    ecrire("PS", "Code_sp\xE9" "cialit\xE9", "24");
    ecrire("KORUM-Orbile", "Num\xE9ro_agr\xE9ment", "ABCDEFGH0102");
    ecrire("Fichiers", "OCT", "O");
    ecrire("COM", "Adresse_retour", "retour@exemple.fr");
    ecrire("SCOR", "Domaine", "scor.exemple");
    const std::string internet = racine / "Internet.par";
    // The mailbox is stored under a section named after the ADELI number, so a test that changes
    // that number must write the mailbox again.
    ecrire("810001234567", "Mail_Addr", "ps@exemple.fr", internet.c_str());
  }
  std::string scanordo() { return SCANORDO_Texte("000000042"); }
};

TEST_F(DocumentsSCOR, the_scanordo_document_is_written_byte_for_byte_and_reads_as_xml) {
  ecrire("Assurance", "Organisme", "011234567", hif("123456789").c_str());
  EXPECT_EQ(SCANORDO_Ecrire("000000042"), 0);
  const std::string chemin = scor::chemin_document("000000042");
  // Equality to the byte is possible because the fixed clock determines the Temps element.
  EXPECT_EQ(lire_fichier(chemin), attendu("D-000000042.xml"));
  EXPECT_EQ(xmllint(chemin), "");
  struct stat st {};
  ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A number that is not one names no file.
  EXPECT_EQ(SCANORDO_Ecrire("../x"), 0);
  EXPECT_FALSE(existe(racine / "x.xml"));
}

TEST_F(DocumentsSCOR, renewal_follows_the_first_digit_of_each_prescription_item) {
  // "10" counts because its item begins with 1, and "+3" because an empty first item does not stop
  // the search; the 9 of "0+x9" is not first in its item.
  const struct {
    const char* liste;
    const char* attendu;
  } cas[] = {{"", "0"}, {"0+2", "1"}, {"0+0", "0"}, {"10", "1"}, {"0+x9", "0"}, {"+3", "1"}};
  for (const auto& c : cas) {
    ZonesFacture_Definir(ZonesFacture_Principales().fse.renouvt, c.liste);
    EXPECT_EQ(valeur(scanordo(), "Renouvellement"), c.attendu) << c.liste;
  }
}

TEST_F(DocumentsSCOR, beneficiary_and_organism_come_from_the_invoice_as_stored) {
  ZonesFacture& z = ZonesFacture_Principales();
  // Without a beneficiary NIR there is no NIR element; a 15-character insured NIR is kept whole.
  ZonesFacture_Definir(z.benef.NIR_indiv, "");
  // Fifteen characters are more than 13, so no key is added.
  ZonesFacture_Definir(z.assu.num, "2A0375123456712");
  std::string s = scanordo();
  EXPECT_EQ(s.find("<NIR>"), std::string::npos);
  EXPECT_NE(s.find("<Beneficiaire>\r\n<NIRAssure>2A0375123456712</NIRAssure>\r\n"),
            std::string::npos);
  // A Corsican insured NIR without key: 2A reads as 19.
  ZonesFacture_Definir(z.assu.num, "185032A123456");
  // 1850319123456 leaves 96 modulo 97, so the key is 1 and is written "01": this case also checks
  // the padding to two digits.
  const int cle = static_cast<int>(97 - (1850319123456LL % 97));
  char attendu_nir[32];
  std::snprintf(attendu_nir, sizeof attendu_nir, "185032A123456%02d", cle);
  EXPECT_EQ(valeur(scanordo(), "NIRAssure"), attendu_nir);
  // No invoice index: the insured person's scheme, fund and centre.
  EXPECT_EQ(valeur(scanordo(), "Identite"), "011234567");
  // Written after the check above because the index, once it holds the key, takes precedence over
  // the three codes.
  ecrire("Assurance", "Organisme", "02<44", hif("123456789").c_str());
  EXPECT_EQ(valeur(scanordo(), "Identite"), "02&lt;44");
  // Amounts as stored, escaped.
  ZonesFacture_Definir(z.hon.montant, "1<2&3");
  // The ampersand is escaped once: the one inside "&lt;" is not escaped again.
  EXPECT_EQ(valeur(scanordo(), "MtTotal"), "1&lt;2&amp;3");
}

TEST_F(DocumentsSCOR, a_batch_header_puts_the_scan_link_before_the_external_link) {
  praticien();
  ecrire("Assurance", "Organisme", "011234567", hif("123456789").c_str());
  // LotPJ_AjouterDossier reads the time and invoice number from this document, so it has to exist
  // first.
  SCANORDO_Ecrire("000000042");
  const std::string archive = scor::chemin_archive_lot("123456789-ENTSCANORDO-2026121610203000001");
  // A leftover archive under the batch's future name, which the opening must remove.
  ecrire_fichier(archive, "ancienne");
  EnteteLotPJ e = LotPJ_OuvrirEntete(1, "01", "123", "15/12/2026", "123", 1, 3);
  EXPECT_EQ(e.lot, "123456789-ENTSCANORDO-2026121610203000001");
  EXPECT_EQ(e.nom_entete, "E-" + e.lot + ".xml");
  EXPECT_EQ(e.nom_archive, e.lot + ".zip");
  EXPECT_EQ(e.chemin_archive, archive);
  EXPECT_FALSE(existe(archive));
  LotPJ_AjouterDossier(e.texte, "001", scor::chemin_document("000000042").c_str());
  // The external link is added before the scan link so that the next call has to insert and not
  // append.
  LotPJ_AjouterLienExterne(e.texte, "PMO",
                           "987654321.PMO.123456789.011234567.20261101000000.000000017", 'T');
  LotPJ_AjouterDocument(e.texte, "001", "001", "ORD",
                        "123456789.ORD.123456789.011234567.20261215000000.000000042");
  LotPJ_AjouterPapier(e.texte, "ORD");
  LotPJ_FermerDossier(e.texte);
  const std::string chemin = scor::chemin_entete_lot(e.lot);
  // ASSERT stops the test here, since the checks that follow read the file.
  ASSERT_EQ(LotPJ_FermerEntete(e.texte, chemin), 1);
  EXPECT_EQ(lire_fichier(chemin), attendu("E-entete.xml"));
  EXPECT_EQ(xmllint(chemin), "");
  // A later batch of the same run keeps the run's time.
  heure.definir(kInstant + 60);
  // The clock now stands at 10:21:30, but counter 2 keeps the time 102030 taken by the first
  // opening.
  EXPECT_EQ(LotPJ_OuvrirEntete(2, "01", "123", "15/12/2026", "123", 2, 1).lot,
            "123456789-ENTSCANORDO-2026121610203000002");
}

TEST_F(DocumentsSCOR, the_sender_addresses_and_rpps_follow_the_settings) {
  praticien();
  // The rows cover no OCT transmission with and without a mailbox, then OCT with the PS entry
  // dropped, with only the PS entry left, and with no entry at all.
  const struct {
    const char* oct;
    const char* arl_absent;
    const char* envoi_direct;
    const char* retour;
    const char* adeli;
    const char* numero;
    const char* rpps;
  } cas[] = {
      {"N", "N", "N", "retour@exemple.fr", "810001234567", "PS:ps@exemple.fr", "10001234567"},
      {"N", "N", "N", "retour@exemple.fr", "100012345", "", "(absent)"},
      {"O", "O", "N", "retour@exemple.fr", "610001234567",
       "PRT:retour@exemple.fr;PAIR:01.123@01.scor.exemple", "10001234567"},
      {"O", "N", "O", "", "810001234567", "PS:ps@exemple.fr", "10001234567"},
      {"O", "O", "O", "", "810001234567", "", "10001234567"},
  };
  const std::string internet = racine / "Internet.par";
  for (const auto& c : cas) {
    ecrire("Fichiers", "OCT", c.oct);
    ecrire("SCOR", "ARL_absent", c.arl_absent);
    ecrire("SCOR", "Envoi_direct", c.envoi_direct);
    ecrire("COM", "Adresse_retour", c.retour);
    ecrire("PS", "ADELI", c.adeli);
    // The mailbox is written under the row's own ADELI number. The number beginning with 1 gets an
    // empty one, so its row expects no address.
    ecrire(c.adeli, "Mail_Addr", c.adeli[0] == '1' ? "" : "ps@exemple.fr", internet.c_str());
    const std::string t = LotPJ_OuvrirEntete(1, "01", "123", "15/12/2026", "123", 1, 3).texte;
    EXPECT_EQ(valeur(t, "Numero"), c.numero) << c.oct << c.arl_absent << c.envoi_direct;
    EXPECT_EQ(valeur(t, "RPPS"), c.rpps) << c.adeli;
  }
  // Without a structure name, the practitioner's name; outside scheme 01 the region.
  ecrire("PS", "Raison_sociale_structure", "");
  // An empty structure name counts as none, so the name falls back to the Nom key.
  EXPECT_EQ(valeur(LotPJ_OuvrirEntete(1, "01", "123", "", "", 1, 3).texte, "Nom"), "DUPRE");
  EXPECT_EQ(LotPJ_AdresseDestinataire("02", "456"), "02.44@02.scor.exemple");
}

}  // namespace
}  // namespace thelvane::test
