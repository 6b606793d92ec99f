// End to end, the DRE's road beside the FSE's, on one workstation with every real part: the
// headless application with its TCP command server and the built kobosx on the test norm, the CPS
// card at the reader, the patient card of an insured person whose complementary insurer is a
// company (group 109, its number 1234567890), the tariff front pricing its part, and the mail
// servers on loopback. Two invoices billed to both insurers each give an FSE and a DRE. The
// host's lot formation (L) forms the FSE lot, then the lot of the DRE alone, each signed by the
// CPS card; its B2 formation (F) puts each in its B2 file, the DRE's ciphered for the
// complementary insurers; the send and receive (92) mails both, the DRE's to the insurer's
// address its lot carries; the centres' acknowledgements of both lots come back by POP3 and are
// applied. Two invoices whose act the statutory insurer does not reimburse are DRE alone, and
// form a lot and a B2 file of their own. Each step is read as its receiver reads it: python3
// (index files, the mailbox), openssl (the B2 files' cipher) and the tools' reader of the
// scrambled files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "route_dre_test.h"
#include "route_lots_test.h"
#include "route_retours_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
namespace amc = thelvane::test::amc;
namespace dre = thelvane::test::dre;
namespace lots = thelvane::test::lots;
namespace route = thelvane::test::route;

const std::string kFin = "\r\n.\r\n";
// The address of the DRE lot: the insurer's number, the test norm's domain of the complementary
// insurers' mailboxes.
const std::string kAdresseDRE = "1234567890@amc.norme-thelvane.test";

// "<To> <Subject> <attachment's name> <sha256 of the attachment>" of each mail of a Maildir, as
// python3's mailbox reads them, sorted.
std::vector<std::string> courriers_et_destinataires(const std::string& maildir) {
  const std::string script =
      "import sys, mailbox, hashlib\n"
      "l = []\n"
      "for m in mailbox.Maildir(sys.argv[1], create=False):\n"
      "    for p in m.walk():\n"
      "        if p.get_filename():\n"
      "            l.append('%s %s %s %s' % (m['To'], m['Subject'], p.get_filename(), "
      "hashlib.sha256(p.get_payload(decode=True)).hexdigest()))\n"
      "print('\\n'.join(sorted(l)))\n";
  std::string sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(maildir) + " 2>&1",
                        &sortie) != 0)
    return {"python3: " + sortie};
  std::vector<std::string> r;
  std::istringstream lignes(sortie);
  for (std::string l; std::getline(lignes, l);)
    if (!l.empty()) r.push_back(l);
  return r;
}

// The workstation of the company's card with its complementary part priced by the front (the
// company keeps the amount the host gives), ready to form and sign its lots, the B2 files kept in
// their plain form, the mail settings on the loopback servers and the practitioner's mailbox.
class PosteLotsDRE : public dre::PosteRouteDRE {
 protected:
  std::string journaux() const override {
    return thelvane::test::contenu_ou_vide(chemin("sortie.txt")) + "\n--- KOB.log\n" +
           lots::fin_traces_kobosx(dossier_) + "\n--- serveurs\n" + serveurs_.journaux();
  }

  // One consultation of folder `dossier` on `date`, both parts in third-party payment, the
  // company's share of 7.50 as the host gives it; the host is answered the invoice `numero`.
  void facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier, const std::string& date,
                const std::string& numero, const std::string& prestation_en_plus = "",
                const std::string& forcage_en_plus = "") {
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u) << journaux();
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    std::string actes = amc::kConsultationAMC + "[AMC]\r\nMontant_remboursable=7.50\r\n";
    actes.replace(actes.find("Dossier=D42"), 11, "Dossier=" + dossier);
    actes.replace(actes.find("Date=12/06/26"), 13, "Date=" + date + prestation_en_plus);
    actes.replace(actes.find("P2110=O\r\n"), 9, "P2110=O\r\n" + forcage_en_plus);
    deposer_actes(actes);
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin) << journaux();
  }

  // The lots of the folder other than the FSE lot 001: their numbers.
  std::vector<std::string> lots_dre() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(chemin("Lots"))) {
      const std::string n = e.path().filename().string();
      if (e.path().extension() == ".lot" && n != "File0001.lot") r.push_back(n.substr(5, 3));
    }
    return r;
  }

  // The B2 file `nom` deciphered for `destinataire` into `clair` and unpacked, then read record
  // by record with the closing record's signature mark.
  std::string lire_b2(const std::string& nom, const std::string& destinataire, const std::string& clair) const {
    const std::string dechiffre = lots::sortie_de(
        "openssl cms -decrypt -inform DER -binary -in " + entre_apostrophes(chemin("B2/" + nom + ".b2")) +
        " -recip " + entre_apostrophes(lots::autorite(destinataire + ".pem")) + " -inkey " +
        entre_apostrophes(lots::autorite(destinataire + ".key")) + " | zcat > " + entre_apostrophes(clair));
    if (!dechiffre.empty()) return dechiffre;
    return lots::sortie_de("python3 -c " + entre_apostrophes(dre::script_lire_b2(true)) + " " + entre_apostrophes(clair));
  }

  // The acknowledgement tools/arl writes for the signed lot `lot_clair` numbered `numero`, its
  // records in group `groupe` (11 for a lot of FSE, 91 for a lot of DRE), accepted.
  std::string arl(const std::string& lot_clair, int groupe, const std::string& numero) const {
    thelvane::test::Octets zone;
    const std::vector<std::string> champs = {lot_clair};
    thelvane::test::groupe(zone, groupe, champs);
    const std::string fichier_zone = chemin("lot" + numero + ".zone"), fichier_arl = chemin("retour" + numero + ".arl");
    thelvane::test::ecrire_fichier(fichier_zone, std::string(reinterpret_cast<const char*>(zone.data()), zone.size()));
    const std::string date = lots::cle_profil(chemin("Lots/File0" + numero + ".hil"), numero, "Date");
    if (date.size() < 8) return "no date: " + date;
    const std::string jour = date.substr(6, 2) + date.substr(4, 2) + date.substr(2, 2);
    std::string options = " --lot " + numero + " --date-lot " + jour + " --date " + jour + " --issue accepte";
    const std::string destinataire = lots::cle_profil(chemin("Lots/File0" + numero + ".hil"), numero, "NumDest");
    if (destinataire.size() == 14) options += " --destinataire " + destinataire;
    const std::string sortie = lots::sortie_de(
        thelvane::test::dossier_sortie() + "/bin/arl " +
        entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") + " " +
        entre_apostrophes(fichier_zone) + " " + entre_apostrophes(fichier_arl) + options + " 2>&1");
    if (!sortie.empty()) return "arl: " + sortie;
    return lire_fichier(fichier_arl);
  }
};

// Two invoices of the company's card, each an FSE and a DRE, on the whole road. The lot formation
// forms the FSE lot 001 and then a lot of the two DRE alone, numbered in the DRE lots' series (a
// letter first), addressed to the company's mailbox, "Lot de DRE", each signed by the CPS card;
// the B2 formation forms an FSE B2 file ciphered for the statutory insurers and a DRE B2 file "CT…"
// ciphered for the complementary insurers: each deciphers with its insurer's key only, and holds
// its lot's header (its type F or D), each invoice's records (the DRE's 2A, 3A, 1A of part 2,
// its act record carrying the company's 7.50, its end record) and the signed closing record. The
// send and receive mails both, the DRE's B2 file to the lot's address; the centres' acceptance of
// each lot, received by POP3, acknowledges both lots and both parts of every invoice.
TEST_F(PosteLotsDRE, a_lot_of_dre_goes_the_whole_road_beside_the_fse_lot) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D42", "12/06/26", "000000001"));
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D43", "13/06/26", "000000002"));
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "64", 2));
  for (const std::string n : {"000000001", "000000002"}) {
    ASSERT_TRUE(fs::exists(chemin("FSE/File" + n + ".dre"))) << n << journaux();
    EXPECT_EQ(lots::cle_profil(chemin("FSE/File" + n + ".hif"), n, "RegroupDRE").substr(0, 10), "1234567890");
  }

  // The lots, as the host asks them (L): the FSE lot 001, then the lot of the DRE alone, then a
  // run that finds nothing left and answers the host.
  const std::string formation = hote.demander("EXEC://L");
  ASSERT_EQ(formation.rfind("OK/L", 0), 0u) << formation << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 3));
  const std::string sortie = thelvane::test::contenu_ou_vide(chemin("sortie.txt"));
  EXPECT_EQ(lots::occurrences(sortie, "\nFormater Lot = 0 "), 2u) << journaux();
  EXPECT_EQ(lots::occurrences(sortie, "Signer Lot CPS = 0"), 2u) << journaux();
  EXPECT_EQ(lots::rapports_incident(dossier_), "");
  const std::vector<std::string> dre = lots_dre();
  ASSERT_EQ(dre.size(), 1u) << journaux();
  const std::string lot = dre[0], hil = chemin("Lots/File0" + lot + ".hil");
  EXPECT_TRUE(lot[0] >= 'A' && lot[0] <= 'Z') << lot;
  const std::string liste = "000000001+000000002";
  EXPECT_EQ(lots::cle_profil(chemin("Lots/File0001.hil"), "001", "Liste"), liste);
  EXPECT_EQ(lots::cle_profil(hil, lot, "Liste"), liste);
  EXPECT_EQ(lots::cle_profil(hil, lot, "Adresse"), kAdresseDRE);
  EXPECT_EQ(lots::cle_profil(hil, lot, "Info"), "Lot de DRE");
  EXPECT_EQ(lots::cle_profil(hil, lot, "NbFact"), "2");
  EXPECT_EQ(lots::cle_profil(hil, lot, "NumEmet"), "00000751123452");
  std::string lot_fse, lot_dre;
  ASSERT_NO_FATAL_FAILURE(
      lots::verifier_lot_signe(chemin("Lots/File0001.lot"), chemin("Lots/File0001.hil"), chemin("lot001.clair"), &lot_fse));
  ASSERT_NO_FATAL_FAILURE(
      lots::verifier_lot_signe(chemin("Lots/File0" + lot + ".lot"), hil, chemin("lotdre.clair"), &lot_dre, lot));
  for (const std::string n : {"000000001", "000000002"}) {
    const std::string hif = chemin("FSE/File" + n + ".hif");
    EXPECT_EQ(lots::cle_profil(hif, n, "DansFSE"), "001");
    EXPECT_EQ(lots::cle_profil(hif, n, "DansDRE"), lot);
    EXPECT_TRUE(fs::exists(chemin("FSE/File" + n + ".dr_")));
    EXPECT_FALSE(fs::exists(chemin("FSE/File" + n + ".dre")));
  }

  // The B2 files, as the host asks them (F): one of FSE, one of DRE "CT...", each naming its lot.
  const std::string fichiers = hote.demander("EXEC://F");
  ASSERT_EQ(fichiers.rfind("OK/F", 0), 0u) << fichiers << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "68", 3));
  std::map<std::string, std::string> b2;  // lot -> B2 file's name
  for (const auto& e : fs::directory_iterator(chemin("B2")))
    if (e.path().extension() == ".b2") {
      const std::string nom = e.path().stem().string();
      b2[lots::cle_profil(chemin("B2/" + nom + ".hib"), nom.substr(4, 3), "Liste")] = nom;
    }
  ASSERT_EQ(b2.size(), 2u) << journaux();
  ASSERT_EQ(b2.count("001") + b2.count(lot), 2u) << journaux();
  const std::string b2_dre = b2.at(lot), b2_fse = b2.at("001");
  EXPECT_EQ(b2_dre.substr(0, 4), "CTER");
  EXPECT_NE(b2_fse.substr(0, 2), "CT");
  EXPECT_EQ(lots::cle_profil(chemin("B2/" + b2_dre + ".hib"), b2_dre.substr(4, 3), "Adresse"), kAdresseDRE);
  EXPECT_EQ(lots::cle_profil(hil, lot, "Dans"), b2_dre);

  EXPECT_EQ(lire_b2(b2_dre, "amc-essai", chemin("b2dre.clair")),
            "0A D\n"
            "2A\n3A\n1A 000000001 2\n4A 00000750\n5_\n"
            "2A\n3A\n1A 000000002 2\n4A 00000750\n5_\n"
            "6 " + lot + " 7e\n")
      << journaux();
  EXPECT_EQ(lire_b2(b2_fse, "amo-essai", chemin("b2fse.clair")),
            "0A F\n"
            "2A\n1A 000000001 1\n4A 00000750\n5_\n"
            "2A\n1A 000000002 1\n4A 00000750\n5_\n"
            "6 001 7e\n")
      << journaux();
  EXPECT_EQ(lire_b2(b2_dre, "amo-essai", chemin("b2dre.amo")).rfind("ECHEC", 0), 0u) << "the DRE for its insurer only";
  EXPECT_EQ(lire_b2(b2_fse, "amc-essai", chemin("b2fse.amc")).rfind("ECHEC", 0), 0u) << "the FSE for its insurer only";
  EXPECT_NE(lire_fichier(chemin("b2dre.clair")).find(lot_dre), std::string::npos) << "the signed lot whole";

  // The mails: both B2 files, the DRE's to the lot's address.
  const std::string empreinte_dre = route::sha256(chemin("B2/" + b2_dre + ".b2"));
  const std::string empreinte_fse = route::sha256(chemin("B2/" + b2_fse + ".b2"));
  ecrire_boite_du_praticien();
  const std::string envoi = route::teletransmettre(hote, '2');
  ASSERT_EQ(envoi.rfind("OK/2", 0), 0u) << envoi << journaux();
  const std::vector<std::string> mails = courriers_et_destinataires(serveurs_.maildir());
  ASSERT_EQ(mails.size(), 2u) << journaux();
  std::string mail_dre, mail_fse;
  for (const std::string& m : mails) (m.rfind(kAdresseDRE + " ", 0) == 0 ? mail_dre : mail_fse) = m;
  EXPECT_NE(mail_dre.find(" " + b2_dre + ".b2 " + empreinte_dre), std::string::npos) << mail_dre;
  EXPECT_NE(mail_fse.find(" " + b2_fse + ".b2 " + empreinte_fse), std::string::npos) << mail_fse;
  EXPECT_NE(lots::cle_profil(hil, lot, "Envoi"), "-");
  EXPECT_NE(lots::cle_profil(chemin("FSE/File000000001.hif"), "000000001", "EnvoiDRE"), "-");
  route::retirer_courriers(serveurs_.maildir(), dossier_serveurs_ / "envoyes");

  // The acknowledgements of both lots, accepted, received and applied.
  const std::string arl_fse = arl(lot_fse, 11, "001"), arl_dre = arl(lot_dre, 91, lot);
  ASSERT_EQ(arl_fse.rfind("arl: ", 0), std::string::npos) << arl_fse;
  ASSERT_EQ(arl_dre.rfind("arl: ", 0), std::string::npos) << arl_dre;
  route::deposer_retour(serveurs_.maildir(), "KW/ARL/001", "ARL", "ARL001", arl_fse);
  route::deposer_retour(serveurs_.maildir(), "KW/ARL/" + lot, "ARL", "ARL" + lot, arl_dre);
  const std::string reception = route::recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
  EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "both acknowledgements handled and deleted";
  EXPECT_EQ(route::cle_ini(chemin("Lots/File0001.hil"), "001", "Erreur"), "0") << journaux();
  EXPECT_EQ(route::cle_ini(hil, lot, "Erreur"), "0") << lire_fichier(hil) << journaux();
  for (const std::string n : {"000000001", "000000002"}) {
    const std::string hif = chemin("FSE/File" + n + ".hif");
    EXPECT_EQ(route::cle_ini(hif, n, "ErreurFSE"), "0") << n;
    EXPECT_EQ(route::cle_ini(hif, n, "ErreurDRE"), "0") << n;
  }
}

// The same workstation whose act entry knows the expense qualifier N, an act the statutory
// insurer does not reimburse (its code and its label both ways, as the reference tables of codes
// hold them).
class PosteLotsDRESeules : public PosteLotsDRE {
 protected:
  void avant_demarrage() override {
    PosteLotsDRE::avant_demarrage();
    thelvane::test::ecrire_table(dossier_, "Qualific", "N,Non remboursable\r\nNon remboursable,N\r\n");
  }
};

// Two invoices whose one act the statutory insurer does not reimburse (qualifier N), billed to the
// company alone: each is a DRE without FSE. The host's lot formation (L) forms one lot of the two
// DRE, in the DRE lots' series, signed by the CPS card, and no FSE lot; its B2 formation (F) one
// DRE B2 file "CT…" that deciphers for the complementary insurers into the lot's header, each
// DRE's records (2A, 3A, 1A of part 2, its act record with the company's 7.50, its end record)
// and the signed closing record.
TEST_F(PosteLotsDRESeules, a_lot_of_dre_only_invoices_is_formed_signed_and_filed) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  // The qualifier N on a consultation, which the act-coding rules let the practitioner force.
  const std::string qualificatif = "\r\nQualificatif_depense=N", forcage = "P2125=O\r\n";
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D42", "12/06/26", "000000001", qualificatif, forcage));
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D43", "13/06/26", "000000002", qualificatif, forcage));
  for (const std::string n : {"000000001", "000000002"}) {
    EXPECT_TRUE(fs::exists(chemin("FSE/File" + n + ".dre"))) << n << journaux();
    EXPECT_FALSE(fs::exists(chemin("FSE/File" + n + ".fse"))) << n;
  }

  const std::string formation = hote.demander("EXEC://L");
  ASSERT_EQ(formation.rfind("OK/L", 0), 0u) << formation << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 2));
  EXPECT_FALSE(fs::exists(chemin("Lots/File0001.lot"))) << "no FSE lot";
  const std::vector<std::string> dre = lots_dre();
  ASSERT_EQ(dre.size(), 1u) << journaux();
  const std::string lot = dre[0], hil = chemin("Lots/File0" + lot + ".hil");
  EXPECT_EQ(lots::cle_profil(hil, lot, "Liste"), "000000001+000000002");
  EXPECT_EQ(lots::cle_profil(hil, lot, "Adresse"), kAdresseDRE);
  std::string lot_dre;
  ASSERT_NO_FATAL_FAILURE(
      lots::verifier_lot_signe(chemin("Lots/File0" + lot + ".lot"), hil, chemin("lotdre.clair"), &lot_dre, lot));

  const std::string fichiers = hote.demander("EXEC://F");
  ASSERT_EQ(fichiers.rfind("OK/F", 0), 0u) << fichiers << journaux();
  std::vector<std::string> b2;
  for (const auto& e : fs::directory_iterator(chemin("B2")))
    if (e.path().extension() == ".b2") b2.push_back(e.path().stem().string());
  ASSERT_EQ(b2.size(), 1u) << journaux();
  EXPECT_EQ(b2[0].substr(0, 4), "CTER");
  EXPECT_EQ(lots::cle_profil(chemin("B2/" + b2[0] + ".hib"), b2[0].substr(4, 3), "Liste"), lot);
  EXPECT_EQ(lire_b2(b2[0], "amc-essai", chemin("b2dre.clair")),
            "0A D\n"
            "2A\n3A\n1A 000000001 2\n4A 00000750\n5_\n"
            "2A\n3A\n1A 000000002 2\n4A 00000750\n5_\n"
            "6 " + lot + " 7e\n")
      << journaux();
}

}  // namespace
