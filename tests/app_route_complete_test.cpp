// End to end, the main road whole, as a host program drives it on one workstation with every real
// part: the headless application with its TCP command server and the built kobosx, the road's
// CPS card in LECT1 and a first-generation patient card in VIT0, each in its card simulator
// (tools/cardsim) behind our reader-access manager, the CPS card's token behind the PKCS#11
// module stand-in, the act-coding framework on its test norm, and the mail servers on loopback
// (python3-aiosmtpd and dovecot). Both cards are read at the reader; the invoice's acts (a CCAM
// act with its modifier and an NGAP act) are entered and priced, the invoice secured (the
// patient card signs, then the CPS card), taken into a batch (67) signed by the CPS card, the
// batch into a B2 file (68) that is mailed (92); the centre's acknowledgement of that very batch
// (tools/arl) and a payment statement (tools/noemie) come back by POP3 and are taken in, and the
// invoice history lists the invoice as paid. And the invoices the road refuses, each ending with
// nothing lost: the CPS card pulled out before the signature, the centre's rejection of the real
// lot, the application killed between the B2 file and its mail. Each step's output is read by an
// outside reader: python3 (profiles, index files, the signed part, mailbox), openssl (CMS
// signature, B2 cipher), lire_brouille (scrambled files).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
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
using thelvane::test::kCCAMEtNGAP;
namespace lots = thelvane::test::lots;
namespace route = thelvane::test::route;

const std::string kFin = "\r\n.\r\n";
const std::string kFacture = "000000001";


// Amounts in cents as the summary writes them ("66.95").
std::string euros(long centimes) {
  const std::string c = std::to_string(centimes % 100);
  return std::to_string(centimes / 100) + "." + (c.size() < 2 ? "0" : "") + c;
}
// A rate of a base, in cents rounded to the nearest, halves up.
long part(long base, long taux) { return (base * taux * 2 + 100) / 200; }

// The consultation's fee, and the CCAM act's: its phase on grid 1 (41.80) and the modifier U's
// flat amount (25.15); the statutory part at 70 % of each.
const long kConsultation = 2500, kCCAM = 4180 + 2515;
const long kAMO = part(kConsultation, 70) + part(kCCAM, 70);



// The road's workstation: both cards at the reader (PosteRouteCartes), invoices of type S (the
// patient card on a SCOT chip signs, then the CPS card), the batch road's folders and the
// insurers' certificates, the plain B2 file kept beside the final one, the mail settings on the
// loopback servers and the practitioner's mailbox.
class PosteRouteComplete : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    r.repertoires_en_plus = route::repertoires_retours(dossier_);
    r.parametres_en_plus = route::parametres_messagerie(port_smtp(), serveurs_.port_pop());
    r.profil_en_plus += "[Fichiers]\r\nGarder_B2=O\r\n[Fen\xEAtre]\r\nARL=N\r\n";
    // The holder types the card's code in the workstation's code panel: at the card's read, at
    // the invoice's signature and at the lot's.
    for (int i = 0; i < 4; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }

  // The household's card on a chip whose mask version is the SCOT chip's (14): a first-generation
  // card signs with its certificate's result, which only the SCOT and IGEA chips give.
  std::string modele_patient() const override {
    EXPECT_TRUE(thelvane::test::ecrire_modele_foyer_scot(dossier_.chemin("scot_foyer_signe.modele")))
        << "no chip type in the card's model";
    return dossier_.chemin("scot_foyer_signe.modele");
  }

  void avant_demarrage() override {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    ASSERT_NO_FATAL_FAILURE(thelvane::test::factures_securisees(dossier_));
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    // The reader has no keypad here: the first lot of a cycle is signed with the code typed in
    // the panel, the card system refusing an empty one.
    const std::size_t code = profil.find("Code_au_lecteur=O");
    ASSERT_NE(code, std::string::npos);
    profil.replace(code, 17, "Code_au_lecteur=N");
    thelvane::test::ecrire_fichier(ini, profil);
    ASSERT_NO_FATAL_FAILURE(lots::installer_certificats(dossier_));
    ASSERT_NO_FATAL_FAILURE(lots::activer_traces(dossier_));
    // The mailbox under the national number the CPS card read gives (8, then its 11 digits).
    route::ecrire_boite_praticien(dossier_, "810001234567");
  }

  // The SMTP server the workstation mails through.
  virtual int port_smtp() const { return serveurs_.port_smtp(); }

  // The road's files as "<folder>/<name>", each with its bytes' digest: the invoices', the lots'
  // and the B2 files'.
  std::map<std::string, std::string> fichiers_route() const {
    std::map<std::string, std::string> r;
    for (const std::string d : {"FSE", "Lots", "B2"})
      for (const auto& [nom, empreinte] : route::empreintes(chemin(d))) r[d + "/" + nom] = empreinte;
    return r;
  }

  // The workstation started again on the same folders after the kill, as the practice starts it:
  // the profile as the application left it, the same answers to its dialogues.
  void redemarrer() {
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, reglages().dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }

  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }
  std::string sortie() const { return thelvane::test::contenu_ou_vide(chemin("sortie.txt")); }
  // What the program and the servers wrote, for a failure's message.
  std::string journaux() const {
    return sortie() + "\n--- Analyse.txt\n" + thelvane::test::contenu_ou_vide(chemin("Analyse.txt")) +
           "\n--- KOB.log\n" + lots::fin_traces_kobosx(dossier_) + "\n--- serveurs\n" + serveurs_.journaux();
  }

  // Step 1: the CPS card read at the reader (its code typed in the panel), the patient
  // card read under it and the household's first beneficiary chosen.
  void lire_cartes(thelvane::test::ClientBoucleLocale& hote) {
    const std::string p = hote.demander("EXEC://P");
    ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p << journaux();
    const std::string praticien = thelvane::test::lire_profil_python(chemin("Interf/Praticien.par"));
    EXPECT_NE(praticien.find("PS.Num\xC3\xA9ro=75112345\n"), std::string::npos) << praticien;
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v << journaux();
    EXPECT_GT(commandes("patient.journal"), 0u);
  }

  // Steps 2 to 4: the acts dropped and entered (61), priced, passed by the full control and the
  // invoice closed; command 64 formats it, ciphers it, has the patient card then the CPS card
  // sign it and writes its files. python3 reads the summary's amounts.
  void facturer(thelvane::test::ClientBoucleLocale& hote) {
    deposer_actes(kCCAMEtNGAP);
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + kFacture + kFin) << journaux();
    ASSERT_TRUE(thelvane::test::attendre_texte(chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
    const std::string s = sortie();
    for (const std::string etape :
         {"Lire Droits Carte ORBILE = 0", "Taux de base pour ATM = 70%", "R\xE8gles finales", "Controle complet = 0 ",
          "ModeSecur 3", "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture Orbile = 0",
          "Signer Facture CPS = 0"})
      EXPECT_NE(s.find(etape), std::string::npos) << etape;
    const std::string resume = thelvane::test::lire_profil_python(chemin("Interf/Facture.par"));
    for (const std::string& ligne : std::vector<std::string>{
             "Facture.Numero=" + kFacture + "\n", "Prestation.Code=C+CCAM\n",
             "Prestation.Modificateurs_CCAM=N\xC3\xA9" "ant+U___\n",
             "Prestation.Montant_honoraires=" + euros(kConsultation) + "+" + euros(kCCAM) + "\n",
             "Tarification.Taux=70+70\n", "Tarification.Total_AMO=" + euros(kAMO) + "\n",
             "Tarification.Total_assure=" + euros(kConsultation + kCCAM - kAMO) + "\n"})
      EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
  }

  // Step 4's outside checks: python3 finds the part's digest under the patient card's type-D
  // record; openssl verifies the CPS card's CMS over the records before its E run (the D record
  // among them, the end record's securing mode masked), chained to the CPS authority's root, and
  // refuses it over a changed cryptogram. The index names the practitioner.
  void verifier_signatures() {
    const std::string clair = chemin("fse.clair");
    const std::string partie = lots::en_clair(chemin("FSE/File" + kFacture + ".fse"), clair);
    ASSERT_FALSE(partie.empty());
    ASSERT_EQ(partie.size() % 128, 0u);
    ASSERT_NO_FATAL_FAILURE(thelvane::test::verifier_partie_securisee(clair, chemin("signature")));
    ASSERT_NO_FATAL_FAILURE(verifier_chiffrement(clair, partie));
    EXPECT_EQ(lots::cle_profil(chemin("FSE/File" + kFacture + ".hif"), kFacture, "NumPS"), "75112345");
  }

  // Step 4's cipher read from outside: python3 splits the part's ciphered runs (each recipient's
  // text and its CMS), openssl deciphers each with its recipient's key. The statutory insurer's
  // run (amo-essai, serial 1000) gives the beneficiary's zone of record 2A as the formatting laid
  // it: the workstation's invoice names no beneficiary, his birth date (14/03/1968, the time
  // 0000) is there, padded to 25; the complementary insurer's run (amc-essai, 1001) gives each
  // act's code (5) and fee in cents (8) of its record 4A: the consultation C, and the CCAM act
  // under the code the closing bills it by, ATM (its own code BACA008 is in its CCAM detail).
  // Neither run deciphers for the other's key. The stored records hold blanks where the
  // ciphered fields were; the beneficiary's registration number and the flux type stay in clear.
  void verifier_chiffrement(const std::string& clair, const std::string& partie) {
    const std::string base = chemin("chiffrement");
    std::string runs;
    ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(thelvane::test::kLireChiffrement) + " " +
                                    entre_apostrophes(clair) + " " + entre_apostrophes(base),
                                &runs),
              0)
        << runs;
    std::vector<std::string> destinataires;
    std::istringstream lignes(runs);
    for (std::string ligne; std::getline(lignes, ligne);) destinataires.push_back(ligne);
    ASSERT_EQ(destinataires.size(), 2u) << runs;
    // Each line "<run> <CMS size> <recipient's text>", the text "serial =<serial> issuer=<authority>".
    for (const auto& [ligne, serie] : {std::pair{destinataires[0], "1000"}, std::pair{destinataires[1], "1001"}}) {
      const std::size_t texte = ligne.find(' ', ligne.find(' ') + 1) + 1;
      EXPECT_EQ(ligne.substr(texte).rfind("serial =" + std::string(serie) + " issuer=", 0), 0u) << ligne;
    }
    const auto dechiffrer = [&](int run, const std::string& destinataire) {
      return lots::sortie_de("openssl cms -decrypt -binary -inform DER -in " +
                             entre_apostrophes(base + "." + std::to_string(run) + ".cms") + " -recip " +
                             entre_apostrophes(lots::autorite(destinataire + ".pem")) + " -inkey " +
                             entre_apostrophes(lots::autorite(destinataire + ".key")) + " 2>/dev/null");
    };
    EXPECT_EQ(dechiffrer(1, "amo-essai"), "196803140000" + std::string(13, ' '));
    EXPECT_EQ(dechiffrer(2, "amc-essai"), std::string("C    00002500") + "ATM  00006695");
    EXPECT_EQ(dechiffrer(1, "amc-essai").rfind("ECHEC", 0), 0u);
    EXPECT_EQ(dechiffrer(2, "amo-essai").rfind("ECHEC", 0), 0u);
    std::size_t beneficiaires = 0, actes = 0;
    for (std::size_t p = 0; p + 128 <= partie.size() && partie[p] != 'C'; p += 128) {
      const std::string e = partie.substr(p, 128);
      if (e[0] == '2' && e[35] == 'A') {
        ++beneficiaires;
        EXPECT_EQ(e.substr(37, 25), std::string(25, ' ')) << e;
        EXPECT_EQ(e.substr(11, 13), "1234578123456") << e;
        EXPECT_NE(e[36], ' ') << e;
      } else if (e[0] == '4' && e[35] == 'A') {
        ++actes;
        EXPECT_EQ(e.substr(11, 13), std::string(13, ' ')) << e;
      }
    }
    EXPECT_EQ(beneficiaires, 1u);
    EXPECT_EQ(actes, 2u);
  }

  // Steps 1 to 5: the cards read, the invoice made and secured (its signatures checked from
  // outside unless `signatures` is false), the lot formed and signed (its plain content in
  // `lot_clair`), its B2 file formed (its name in `b2` when given) and mailed.
  void jusqu_au_courrier(thelvane::test::ClientBoucleLocale& hote, std::string* lot_clair, std::string* b2 = nullptr,
                         bool signatures = true) {
    ASSERT_NO_FATAL_FAILURE(lire_cartes(hote));
    ASSERT_NO_FATAL_FAILURE(facturer(hote));
    if (signatures) {
      ASSERT_NO_FATAL_FAILURE(verifier_signatures());
    }
    std::string nom;
    ASSERT_NO_FATAL_FAILURE(former_lot(lot_clair));
    ASSERT_NO_FATAL_FAILURE(former_b2(*lot_clair, &nom));
    ASSERT_NO_FATAL_FAILURE(envoyer(hote, nom));
    if (b2 != nullptr) *b2 = nom;
  }

  // Step 5's batch: command 67 typed on the program's input; its first run forms lot 001 of the
  // invoice, kobosx formats it and the CPS card signs it; the next run finds nothing left. The
  // lot file is for its owner only, its closing type-6 record carries the practitioner's number
  // and the signature's mark, its index the plain content's digest; the invoice is in the lot.
  void former_lot(std::string* lot_clair) {
    ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "67", 1));
    const std::string s = sortie();
    for (const std::string etape : {"Formater Lot = 0", "Signer Lot CPS = 0"})
      ASSERT_NE(s.find(etape), std::string::npos) << etape << "\n" << journaux();
    ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 2));
    const std::string lot = chemin("Lots/File0001.lot"), index = chemin("Lots/File0001.hil");
    ASSERT_TRUE(fs::exists(lot)) << journaux();
    EXPECT_EQ(lots::mode_de(lot), 0600u);
    EXPECT_EQ(lots::cle_profil(index, "001", "Liste"), kFacture);
    EXPECT_EQ(lots::cle_profil(index, "001", "NumEmet"), "00000751123452");
    // Addressed to the insured's fund as his card names it (scheme 01, fund 345), which the
    // reference tables send to the fund itself, without a centre of its own.
    EXPECT_EQ(lots::cle_profil(index, "001", "NumDest"), "00000001000345");
    ASSERT_NO_FATAL_FAILURE(lots::verifier_lot_signe(lot, index, chemin("lot.clair"), lot_clair));
    const std::string base = chemin("FSE/File" + kFacture + ".");
    EXPECT_FALSE(fs::exists(base + "fse"));
    EXPECT_TRUE(fs::exists(base + "fs_"));
    EXPECT_EQ(lots::cle_profil(base + "hif", kFacture, "DansFSE"), "001");
    EXPECT_EQ(lots::rapports_incident(dossier_), "") << "the lot's formation reports no incident";
  }

  // Step 5's B2 file: command 68; one run forms the B2 file of lot 001, the next finds nothing
  // left. It deciphers for the statutory insurers' test recipient into the kept plain file: a
  // head record, the plain lot, a tail record. Gives the B2 file's name (without extension).
  void former_b2(const std::string& lot_clair, std::string* nom) {
    ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "68", 2));
    std::vector<std::string> b2;
    for (const auto& e : fs::directory_iterator(chemin("B2")))
      if (e.path().extension() == ".b2") b2.push_back(e.path().stem().string());
    ASSERT_EQ(b2.size(), 1u) << journaux();
    *nom = b2[0];
    EXPECT_EQ(nom->substr(2), "ER001");
    const std::string fichier = chemin("B2/" + *nom + ".b2"), index = chemin("B2/" + *nom + ".hib");
    EXPECT_EQ(lots::cle_profil(index, "001", "Liste"), "001");
    EXPECT_EQ(lots::cle_profil(index, "001", "SHA256Fic"), lots::sha256sum(fichier));
    EXPECT_EQ(lots::cle_profil(chemin("Lots/File0001.hil"), "001", "Dans"), *nom);
    const std::string clair = chemin("b2.clair");
    ASSERT_EQ(lots::sortie_de("openssl cms -decrypt -inform DER -binary -in " + entre_apostrophes(fichier) +
                              " -recip " + entre_apostrophes(lots::autorite("amo-essai.pem")) + " -inkey " +
                              entre_apostrophes(lots::autorite("amo-essai.key")) + " | zcat > " +
                              entre_apostrophes(clair)),
              "");
    const std::string plain = lire_fichier(clair);
    EXPECT_EQ(plain, lire_fichier(chemin("B2/" + *nom + ".xb2")));
    EXPECT_EQ(plain.find(lot_clair), 128u) << "one head record, then the lot";
    EXPECT_EQ(plain.size(), 128 + lot_clair.size() + 128) << "one tail record";
  }

  // Step 5's mail: send and receive (92); python3's mailbox finds one mail whose attachment is the
  // B2 file's bytes; the file, its lot and the invoice are marked sent. The sent mail is then
  // taken out of the loopback Maildir (the practice's own mailbox never holds it).
  void envoyer(thelvane::test::ClientBoucleLocale& hote, const std::string& nom) {
    const std::string empreinte = route::sha256(chemin("B2/" + nom + ".b2"));
    const std::string reponse = route::teletransmettre(hote, '2');
    ASSERT_EQ(reponse.rfind("OK/2", 0), 0u) << reponse << journaux();
    const std::vector<std::string> mails = route::courriers(serveurs_.maildir());
    ASSERT_EQ(mails.size(), 1u) << journaux();
    const std::string fin = " " + nom + ".b2 " + empreinte;
    EXPECT_NE(mails[0].find("/00000751123452/"), std::string::npos) << "the emitter in the subject: " << mails[0];
    EXPECT_EQ(mails[0].substr(mails[0].size() - std::min(mails[0].size(), fin.size())), fin) << mails[0];
    EXPECT_EQ(route::sha256(chemin("B2/" + nom + ".b_")), empreinte);
    EXPECT_NE(route::cle_ini(chemin("Lots/File0001.hil"), "001", "Envoi"), "");
    EXPECT_NE(route::cle_ini(chemin("FSE/File" + kFacture + ".hif"), kFacture, "EnvoiFSE"), "");
    route::retirer_courriers(serveurs_.maildir(), dossier_serveurs_ / "envoyes");
  }

  // The centre's acknowledgement of the real lot 001, written by tools/arl over the batch zone of
  // the signed lot; `issue` as the tool takes it ("accepte", "lot:CODE"...).
  void arl_du_lot(const std::string& lot_clair, const std::string& issue, std::string* arl) {
    // The batch zone kobosx's lot formatting answers: group 11, its records in field 1.
    thelvane::test::Octets zone;
    const std::vector<std::string> champs = {lot_clair};
    thelvane::test::groupe(zone, 11, champs);
    const std::string fichier_zone = chemin("lot.zone"), fichier_arl = chemin("retour.arl");
    thelvane::test::ecrire_fichier(fichier_zone, std::string(reinterpret_cast<const char*>(zone.data()), zone.size()));
    // The invoices of a secured lot carry their number and date in their ciphered part: the
    // acknowledgement is dated by the lot's date as its index holds it (YYYYMMDDhhmm), given
    // to the tool as the centre writes it (DDMMYY).
    const std::string date = lots::cle_profil(chemin("Lots/File0001.hil"), "001", "Date");
    ASSERT_GE(date.size(), 8u) << date;
    // The centre answers the destination the lot was addressed to.
    const std::string destinataire = lots::cle_profil(chemin("Lots/File0001.hil"), "001", "NumDest");
    ASSERT_EQ(destinataire.size(), 14u) << destinataire;
    const std::string jour = date.substr(6, 2) + date.substr(4, 2) + date.substr(2, 2);
    ASSERT_EQ(lots::sortie_de(thelvane::test::dossier_sortie() + "/bin/arl " +
                              entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") + " " +
                              entre_apostrophes(fichier_zone) + " " + entre_apostrophes(fichier_arl) +
                              " --lot 001 --date-lot " + jour + " --date " + jour +
                              " --destinataire " + entre_apostrophes(destinataire) + " --issue " +
                              entre_apostrophes(issue) + " 2>&1"),
              "");
    *arl = lire_fichier(fichier_arl);
    ASSERT_FALSE(arl->empty());
  }

  // Step 6: the centre's acknowledgement of the real batch (tools/arl on the batch zone of the
  // signed lot) and the fund's statement paying the statutory part, laid in the mailbox, received
  // by POP3 (91) and taken in: the lot acknowledged, then the invoice paid by command 70.
  void recevoir_retours(thelvane::test::ClientBoucleLocale& hote, const std::string& lot_clair) {
    std::string arl;
    ASSERT_NO_FATAL_FAILURE(arl_du_lot(lot_clair, "accepte", &arl));
    std::string erreur;
    route::deposer_retour(serveurs_.maildir(), "KW/ARL/001", "ARL", "ARL001", arl);
    const std::string montant = std::string(8 - std::to_string(kAMO).size(), '0') + std::to_string(kAMO);
    const std::string releve = route::ecrire_releve_paiement(kFacture, montant, &erreur);
    ASSERT_FALSE(releve.empty()) << erreur;
    route::deposer_retour(serveurs_.maildir(), "KW/RSP/001", "RSP", "RSP001", releve);
    ASSERT_EQ(serveurs_.nombre_courriers(), 2);

    const std::string reception = route::recevoir(hote);
    EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
    EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "both mails handled and deleted";
    const std::string hil = chemin("Lots/File0001.hil"), hif = chemin("FSE/File" + kFacture + ".hif");
    EXPECT_EQ(route::cle_ini(hil, "001", "Erreur"), "0") << lire_fichier(hil) << journaux();
    EXPECT_EQ(route::cle_ini(hif, kFacture, "ErreurFSE"), "0");
    EXPECT_EQ(route::vider_noemie(hote), "OK/N" + kFin) << journaux();
    EXPECT_EQ(route::cle_ini(hif, kFacture, "Retour"), "O") << journaux();
    EXPECT_EQ(route::cle_ini(hif, kFacture, "RetourFSE"), "O");
  }

  // Step 7: the history's line of the invoice: in its lot, the statutory part paid, nothing left
  // of it nor of a complementary part; the patient's own part is his to pay.
  void lire_historique(thelvane::test::ClientBoucleLocale& hote) {
    const std::string ligne = route::ligne_historique(hote, dossier_, kFacture);
    ASSERT_FALSE(ligne.empty()) << journaux();
    EXPECT_EQ(ligne.substr(0, 11), kFacture + "  ") << entre_apostrophes(ligne);
    EXPECT_NE(ligne.find("\xFF\x8E" "001"), std::string::npos) << entre_apostrophes(ligne);
    const std::string reste = " Reste : 0.00E 0.00E " + euros(kConsultation + kCCAM - kAMO) + "E";
    EXPECT_EQ(ligne.substr(ligne.size() - std::min(ligne.size(), reste.size())), reste) << entre_apostrophes(ligne);
  }

  thelvane::test::DossierTemporaire dossier_serveurs_;
  thelvane::test::ServeursCourrier serveurs_{dossier_serveurs_.chemin(), route::kBoite, route::kMotDePasseBoite};
};

// Steps 1 to 5: both cards read at the reader, the CCAM act with its modifier and the NGAP act
// entered, priced and controlled, the invoice secured by both cards and checked by python3 and
// openssl; command 67 takes it into lot 001 that the CPS card signs, command 68 puts the lot in
// a B2 file ciphered for the statutory insurers, and the host's send and receive (92) mails it:
// python3's mailbox finds the B2 file's bytes attached.
TEST_F(PosteRouteComplete, the_cards_read_make_a_secured_invoice_whose_signed_lot_is_mailed_in_a_b2_file) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  std::string lot_clair;
  ASSERT_NO_FATAL_FAILURE(jusqu_au_courrier(hote, &lot_clair));
}

// The whole road, steps 1 to 7, on the same workstation: after the mailed B2 file, the centre's
// acknowledgement of the lot and the fund's statement by POP3, and the history line of the paid
// invoice. The lot goes to the insured's fund, as his card names it and the invoice's grouping
// key carries it; the centre's acknowledgement names that destination back.
TEST_F(PosteRouteComplete, the_whole_road_ends_on_the_history_line_of_the_paid_invoice) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  std::string lot_clair;
  ASSERT_NO_FATAL_FAILURE(jusqu_au_courrier(hote, &lot_clair));
  ASSERT_NO_FATAL_FAILURE(recevoir_retours(hote, lot_clair));
  ASSERT_NO_FATAL_FAILURE(lire_historique(hote));
}

// Reads a deciphered B2 file the way a receiving centre does, record by record against the test
// norm's layout, its head and tail records left out: one line a B2 record (its type and
// complement, "5 " as "5_"); the invoice identification 1A with its number (12, 9), date (21, 8)
// and part (29, 1), the beneficiary 2A with the number at 68 (6), the act 4A with its invoice's
// number (110, 9), positions from 1. Records whose type is a letter (the cipher's and the
// signatures') are not B2 records.
const char* const kLireLotB2 = R"(import sys
d = open(sys.argv[1], 'rb').read()
enr = [d[i:i + 128] for i in range(0, len(d), 128)][1:-1]
for e in enr:
    if not e[0:1].isdigit():
        continue
    t = (chr(e[0]) + chr(e[35])).replace(' ', '_')
    if t == '1A':
        t += ' ' + e[11:20].decode() + ' ' + e[20:28].decode() + '|' + e[28:29].decode()
    elif t == '2A':
        t += ' ' + e[67:73].decode()
    elif t == '4A':
        t += ' ' + e[109:118].decode()
    print(t)
)";

// The household's two beneficiaries, each chosen in turn at the patient card's read: MARTIN PAUL
// (row 0), MARTIN LEA (row 1), then MARTIN PAUL again; the holder's code typed at each read of
// the CPS card and at each signature.
class PosteRouteCompleteFoyer : public PosteRouteComplete {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteComplete::reglages();
    r.dialogues += "Choisir un patient dans la liste|ligne=1|Entree\n"
                   "Choisir un patient dans la liste|ligne=0|Entree\n";
    for (int i = 0; i < 8; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }
};

// The consultation of the household's second beneficiary (NGAP C, no modifier) on 13 June,
// prescribed on 10 June.
const std::string kConsultationLea =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D43\r\nCode=C\r\nDate=13/06/26\r\n"
    "Montant_honoraires=25\r\nCoefficient=1\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";

// Three invoices of the household on the whole road: MARTIN PAUL's consultation with the CCAM act
// and its modifier U (prescribed), MARTIN LEA's consultation, MARTIN PAUL's CCAM act without
// modifier nor prescription dated before the day; each secured by the patient card then the CPS
// card. Command 67 takes the three into lot 001, command 68 the lot into a B2 file, mailed. In
// the B2 file deciphered for the statutory insurers (openssl, zcat) python3 reads, record by
// record, the lot's header, each invoice's records in the test norm's order (2A, 1A, one 4A an
// act, the end record) and the lot's closing record: each invoice's 1A carries its number, its
// date (the day of the invoice, YYMMDD) and its part (1, the FSE), its 2A the number's last six
// digits and its acts' 4A its number. No lot formation writes an incident report.
TEST_F(PosteRouteCompleteFoyer, the_household_s_invoices_are_told_apart_in_their_b2_file) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(lire_cartes(hote));
  ASSERT_NO_FATAL_FAILURE(facturer(hote));
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/LEA/", 0), 0u) << v << journaux();
  deposer_actes(kConsultationLea);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000002" + kFin) << journaux();
  const std::string w = hote.demander("EXEC://V");
  ASSERT_EQ(w.rfind("OK/VMARTIN/PAUL/", 0), 0u) << w << journaux();
  // The CCAM act without modifier on 11 June, before the day of the invoice, with no prescription.
  deposer_actes(thelvane::test::ccam_sans_modificateur("D44", "11/06/26", ""));
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000003" + kFin) << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "64", 3));

  std::string lot_clair, nom;
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "67", 1));
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 2));
  const std::string index = chemin("Lots/File0001.hil");
  ASSERT_EQ(lots::cle_profil(index, "001", "Liste"), "000000001+000000002+000000003") << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::verifier_lot_signe(chemin("Lots/File0001.lot"), index, chemin("lot.clair"), &lot_clair));
  EXPECT_EQ(lots::rapports_incident(dossier_), "") << "the lot's formation reports no incident";
  ASSERT_NO_FATAL_FAILURE(former_b2(lot_clair, &nom));
  ASSERT_NO_FATAL_FAILURE(envoyer(hote, nom));

  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kLireLotB2) + " " + entre_apostrophes(chemin("b2.clair")),
                              &lu),
            0)
      << lu;
  const std::string jour = "260615  |1";
  EXPECT_EQ(lu,
            "0A\n"
            "2A 000001\n1A 000000001 " + jour + "\n4A 000000001\n4A 000000001\n5_\n"
            "2A 000002\n1A 000000002 " + jour + "\n4A 000000002\n5_\n"
            "2A 000003\n1A 000000003 " + jour + "\n4A 000000003\n5_\n"
            "6_\n")
      << journaux();
  EXPECT_EQ(lots::rapports_incident(dossier_), "");
}

}  // namespace

namespace {

// The CPS card pulled out of the reader after the cards were read, before command 64's
// signature: the patient card signs, the CPS card's signature fails and the host is answered the
// error, not the invoice. Nothing of the invoice is written, and the data file's card block
// written for the forming is taken back; command 67 finds nothing to put in a lot. The card put
// back, the same acts again make the same invoice number, secured by both cards, and command 67
// takes it into lot 001.
TEST_F(PosteRouteComplete, a_cps_card_pulled_out_before_the_signature_leaves_the_invoice_unsent_and_kept) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_NO_FATAL_FAILURE(lire_cartes(hote));
  EXPECT_TRUE(route::empreintes(chemin("FSE")).empty());
  carte_ps_.retirer();
  deposer_actes(kCCAMEtNGAP);
  const std::string refus = hote.demander("EXEC://A");
  EXPECT_EQ(refus.rfind("OK/E", 0), 0u) << "an error, never the invoice: " << refus << journaux();
  EXPECT_NE(refus.find("FFFF"), std::string::npos) << refus;
  EXPECT_EQ(refus.find(kFacture), std::string::npos) << refus;
  ASSERT_TRUE(thelvane::test::attendre_texte(chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  std::string s = sortie();
  for (const std::string etape : {"Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture Orbile = 0",
                                  "Signer Facture CPS = FFFF"})
    EXPECT_NE(s.find(etape), std::string::npos) << etape << "\n" << journaux();
  EXPECT_EQ(s.find("Signer Facture CPS = 0"), std::string::npos);

  // Only the numbering file: no part, no index, no data file, nothing half written.
  const auto garde = route::empreintes(chemin("FSE"));
  const std::string kob = "File" + kFacture + ".kob";
  ASSERT_EQ(garde.size(), 1u) << route::lister(garde);
  EXPECT_EQ(garde.count(kob), 0u) << route::lister(garde);
  EXPECT_EQ(garde.count("Numerob.rpf"), 1u) << route::lister(garde);

  // Command 67 finds no invoice to take: no lot, no signature, no B2 file.
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "67", 1));
  s = sortie();
  EXPECT_NE(s.find("DLG Formater Lot (cas 0) = 0  (taille = 0)"), std::string::npos) << journaux();
  EXPECT_EQ(s.find("Signer Lot CPS"), std::string::npos);
  EXPECT_FALSE(fs::exists(chemin("Lots/File0001.lot")));
  EXPECT_FALSE(fs::exists(chemin("Lots/File0001.hil")));
  EXPECT_TRUE(!fs::exists(chemin("B2")) || fs::is_empty(chemin("B2")));
  EXPECT_EQ(route::empreintes(chemin("FSE")), garde) << "the kept invoice untouched by the lot's run";

  // The card back at the reader: the acts again make invoice 000000001, secured by both cards,
  // with a data file of its own (no earlier one to save aside).
  const std::string socket = chemin("racine/Library/Application Support/trelm/LECT1.carte");
  fs::remove(socket);
  ASSERT_TRUE(carte_ps_.inserer(socket, chemin("cps.modele"), chemin("cps.journal"))) << "CPS card simulator";
  ASSERT_NO_FATAL_FAILURE(facturer(hote));
  ASSERT_NO_FATAL_FAILURE(verifier_signatures());
  const auto securise = route::empreintes(chemin("FSE"));
  EXPECT_EQ(securise.count("File" + kFacture + ".fse"), 1u) << route::lister(securise);
  EXPECT_EQ(securise.count(kob), 1u) << route::lister(securise);
  EXPECT_EQ(securise.count(kob + ".bak"), 0u) << route::lister(securise);
  const std::string hif = chemin("FSE/File" + kFacture + ".hif");
  const std::string type = lots::cle_profil(hif, kFacture, "Type");
  EXPECT_TRUE(type == "-" || type.empty()) << "a normal secured invoice has no Type: " << type;
  EXPECT_EQ(lots::cle_profil(hif, kFacture, "SHA256FSE").size(), 64u);

  // The normal road: its first run forms lot 001 with it and the CPS card signs the lot; the
  // next finds nothing left.
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "67", 2));
  s = sortie();
  for (const std::string etape : {"Formater Lot = 0", "Signer Lot CPS = 0"})
    ASSERT_NE(s.find(etape), std::string::npos) << etape << "\n" << journaux();
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 3));
  const std::string index = chemin("Lots/File0001.hil");
  ASSERT_TRUE(fs::exists(chemin("Lots/File0001.lot"))) << journaux();
  EXPECT_EQ(lots::cle_profil(index, "001", "Liste"), kFacture);
  EXPECT_EQ(lots::cle_profil(hif, kFacture, "DansFSE"), "001");
  EXPECT_FALSE(fs::exists(chemin("FSE/File" + kFacture + ".fse")));
  EXPECT_TRUE(fs::exists(chemin("FSE/File" + kFacture + ".fs_")));
}

// An index file's keys as python3's configparser reads them, a "section.key=value" line each,
// less the keys `sans` names.
std::set<std::string> cles_index(const std::string& fichier, const std::set<std::string>& sans = {}) {
  // Index files are Windows-1252 text whose free texts may hold the bytes cp1252 leaves undefined
  // (the information's marks): python3 reads them replaced.
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False)\n"
      "c.optionxform = str\n"
      "c.read_string(open(sys.argv[1], 'rb').read().decode('cp1252', 'replace'))\n"
      "for s in c.sections():\n"
      "    for k, v in c.items(s):\n"
      "        print(s + '.' + k + '=' + v)\n";
  std::string lu;
  std::set<std::string> r;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(fichier), &lu) != 0)
    return {"python3: " + lu};
  std::istringstream lignes(lu);
  for (std::string ligne; std::getline(lignes, ligne);) {
    const std::size_t point = ligne.find('.'), egal = ligne.find('=', point);
    if (point == std::string::npos || egal == std::string::npos) continue;
    if (sans.count(ligne.substr(point + 1, egal - point - 1)) == 0) r.insert(ligne);
  }
  return r;
}

std::string lignes(const std::set<std::string>& l) {
  std::string s;
  for (const std::string& x : l) s += x + "\n";
  return s;
}

bool est_index(const std::string& nom) {
  const std::string ext = fs::path(nom).extension().string();
  return ext == ".hif" || ext == ".hil" || ext == ".hib";
}

// Nothing lost: every file of `avant` is in `apres` with the same bytes, under the name
// `renommes` gives it, the index files aside (their keys are compared on their own); `apres`
// holds nothing more but the history listings' caches ("cache", "cacheval"), rebuilt at will.
void comparer_fichiers(const std::map<std::string, std::string>& avant, const std::map<std::string, std::string>& apres,
                       const std::map<std::string, std::string>& renommes) {
  const std::string les_deux = route::lister(avant) + "---\n" + route::lister(apres);
  std::set<std::string> vus;
  for (const auto& [nom, empreinte] : avant) {
    const auto r = renommes.find(nom);
    const std::string attendu = r == renommes.end() ? nom : r->second;
    vus.insert(attendu);
    if (r != renommes.end()) {
      EXPECT_EQ(apres.count(nom), 0u) << nom << " still there\n" << les_deux;
    }
    if (est_index(nom)) continue;
    ASSERT_EQ(apres.count(attendu), 1u) << nom << " lost\n" << les_deux;
    EXPECT_EQ(apres.at(attendu), empreinte) << nom << "\n" << les_deux;
  }
  for (const auto& [nom, empreinte] : apres) {
    const std::string fichier = fs::path(nom).filename().string();
    // Besides the caches, a reception's end records its date in the batches' folder ("Recept"),
    // from which the batches still waiting for an acknowledgement measure their wait.
    EXPECT_TRUE(vus.count(nom) == 1 || fichier == "cache" || fichier == "cacheval" || nom == "Lots/Recept")
        << nom << "\n" << les_deux;
  }
}

// Refused: the centre rejects the whole of the real lot 001 (tools/arl's acknowledgement of the
// signed lot, rejection code 2001), received by POP3 (91) and taken in at the reception's end.
// The lot ends in error, its marker acquitted; the invoice goes back to be batched again: its
// part waiting under its .fse name, marked for re-emission, no longer in the lot nor sent.
// Nothing is lost: every file of the invoice, lot and B2 folders keeps its bytes, under its new
// name where the rejection renames it.
TEST_F(PosteRouteComplete, a_rejected_acknowledgement_puts_the_lot_in_error_and_its_invoice_back_to_resend) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  std::string lot_clair, b2;
  ASSERT_NO_FATAL_FAILURE(jusqu_au_courrier(hote, &lot_clair, &b2, false));
  const auto avant = fichiers_route();
  const std::string hil = chemin("Lots/File0001.hil"), hif = chemin("FSE/File" + kFacture + ".hif");

  std::string arl;
  ASSERT_NO_FATAL_FAILURE(arl_du_lot(lot_clair, "lot:2001", &arl));
  route::deposer_retour(serveurs_.maildir(), "KW/ARL/001", "ARL", "ARL001", arl);
  ASSERT_EQ(serveurs_.nombre_courriers(), 1);
  const std::string reception = route::recevoir(hote);
  EXPECT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
  EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "the acknowledgement handled and deleted";

  EXPECT_EQ(route::cle_ini(hil, "001", "Erreur"), "2001") << lire_fichier(hil) << journaux();
  EXPECT_NE(route::cle_ini(hil, "001", "Info").find("LOT REJETE"), std::string::npos) << lire_fichier(hil);
  EXPECT_EQ(route::cle_ini(hif, kFacture, "R\xC3\xA9\xC3\xA9missionFSE"), "O") << lire_fichier(hif);
  for (const char* cle : {"DansFSE", "EnvoiFSE", "ErreurFSE"})
    EXPECT_EQ(route::cle_ini(hif, kFacture, cle), "") << cle;
  EXPECT_NE(route::cle_ini(hif, kFacture, "Info").find("d\xC3\xA9verrouill\xC3\xA9" "e"), std::string::npos)
      << route::cle_ini(hif, kFacture, "Info");

  // The invoice's part, the lot and the B2 file under the names the rejection gives them.
  const std::string base = "FSE/File" + kFacture + ".";
  ASSERT_NO_FATAL_FAILURE(comparer_fichiers(avant, fichiers_route(),
                                            {{base + "fs_", base + "fse"},
                                             {"Lots/File0001.lo_", "Lots/File0001.l__"},
                                             {"B2/" + b2 + ".b_", "B2/" + b2 + ".__"}}));

  // Back to resend: command 67 takes the invoice into a new lot 002, its part's bytes unchanged,
  // which the CPS card signs.
  ASSERT_NO_FATAL_FAILURE(lots::lancer(dossier_, demarrage_, "67", 3));
  ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "67", 4));
  ASSERT_TRUE(fs::exists(chemin("Lots/File0002.lot"))) << route::lister(fichiers_route()) << journaux();
  EXPECT_EQ(lots::cle_profil(chemin("Lots/File0002.hil"), "002", "Liste"), kFacture);
  EXPECT_EQ(route::cle_ini(hif, kFacture, "DansFSE"), "002");
  EXPECT_EQ(route::sha256(chemin(base + "fs_")), avant.at(base + "fs_"));
  EXPECT_EQ(lots::occurrences(sortie(), "Signer Lot CPS = 0"), 2u) << journaux();
}

// The workstation whose SMTP server holds the connection once a mail's data has come, never
// answering its end: the B2 file caught in flight.
class PosteRouteCompleteCourrierRetenu : public PosteRouteComplete {
 protected:
  int port_smtp() const override { return retenu_.port(); }
  route::ServeurSmtpRetenu retenu_{dossier_serveurs_.chemin()};
};

// Refused: the application killed (SIGKILL) between the B2 file and the mail: after command 68,
// the host's send and receive (92) gives the SMTP server the B2 file's mail, which the server
// never takes. Nothing is sent nor marked. Restarted on the same folders with the real SMTP
// server, the CPS card read again, the send and receive mails the B2 file once, whole (python3's
// mailbox over what the loopback server delivered); a further one sends nothing. The invoice,
// lot and B2 files keep their bytes; their indexes differ only by their sent marks.
TEST_F(PosteRouteCompleteCourrierRetenu, a_kill_between_the_b2_file_and_the_mail_sends_it_once_after_restart) {
  ASSERT_GT(retenu_.port(), 0);
  std::string lot_clair, b2;
  std::map<std::string, std::string> avant;
  // The index files' keys but the sent marks: the sending dates, the invoice's plain information
  // ("sent on...").
  const std::set<std::string> marques = {"Envoi", "EnvoiFSE", "Info"};
  std::map<std::string, std::set<std::string>> index_avant;
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_NO_FATAL_FAILURE(lire_cartes(hote));
    ASSERT_NO_FATAL_FAILURE(facturer(hote));
    ASSERT_NO_FATAL_FAILURE(former_lot(&lot_clair));
    ASSERT_NO_FATAL_FAILURE(former_b2(lot_clair, &b2));
    avant = fichiers_route();
    for (const auto& [nom, empreinte] : avant)
      if (est_index(nom)) index_avant[nom] = cles_index(chemin(nom), marques);
    hote.envoyer("EXEC://2" + kFin);
    ASSERT_TRUE(retenu_.donnees_recues(60s)) << journaux();
    route::tuer(demarrage_);
  }
  retenu_.arreter();
  // Caught in flight: nothing sent, nothing marked, nothing changed.
  EXPECT_EQ(serveurs_.nombre_courriers(), 0);
  EXPECT_EQ(fichiers_route(), avant) << route::lister(avant) << "---\n" << route::lister(fichiers_route());

  ASSERT_NO_FATAL_FAILURE(
      route::changer_port_smtp(chemin("ThelvaneOSX.ini"), retenu_.port(), serveurs_.port_smtp()));
  ASSERT_NO_FATAL_FAILURE(redemarrer());
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p << journaux();
  ASSERT_NO_FATAL_FAILURE(envoyer(hote, b2));
  // Never twice.
  const std::string encore = route::teletransmettre(hote, '2');
  EXPECT_EQ(encore.rfind("OK/", 0), 0u) << encore << journaux();
  EXPECT_EQ(serveurs_.nombre_courriers(), 0) << "sent again";
  EXPECT_EQ(std::distance(fs::directory_iterator(dossier_serveurs_ / "envoyes"), fs::directory_iterator()), 1);

  // The B2 file under its sent name; the indexes differ only by the sent marks.
  ASSERT_NO_FATAL_FAILURE(comparer_fichiers(avant, fichiers_route(), {{"B2/" + b2 + ".b2", "B2/" + b2 + ".b_"}}));
  for (const auto& [nom, cles] : index_avant)
    EXPECT_EQ(cles_index(chemin(nom), marques), cles)
        << nom << "\n" << lignes(cles) << "---\n" << lignes(cles_index(chemin(nom)));
  EXPECT_NE(route::cle_ini(chemin("B2/" + b2 + ".hib"), "001", "Envoi"), "");
}

}  // namespace
