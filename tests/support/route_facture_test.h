#pragma once
// Test support: the invoice road's workstation with both cards at the reader. The headless
// application with its TCP command server and the built kobosx (PosteFactureReelle of
// facture_reelle_test.h), one reader terminal holding the professional's CPS card on coupler 1
// (LECT1) and a first-generation patient card on coupler 2 (VIT0), each played by its card
// simulator (tools/cardsim) behind our reader-access manager. Both cards are read for real: no
// recorded case, no test-card file in place of the card's rights.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace thelvane::test {

// The road's CPS card model, written to `chemin`: the rig's CPS card as the workstation takes it
// (modele_cps_poste) with a first billing situation of a general practitioner under the
// convention: specialty 01, convention 1, tariff zone 24, mileage zone 0 (the rig's card is a
// specialist 12 outside the convention, 3). False when the rig's model is not the one expected.
inline bool ecrire_modele_cps_route(const std::string& chemin) {
  std::string texte = lire_fichier(dossier_sources() + "/fixtures/cartes_simulees/cps.modele");
  const auto remplacer = [&texte](const std::string& avant, const std::string& apres) {
    const std::size_t p = texte.find(avant);
    if (p == std::string::npos) return false;
    texte.replace(p, avant.size(), apres);
    return true;
  };
  if (!modele_cps_poste(texte)) return false;
  // The billing situation's element 82: specialty, convention, tariff zone, mileage zone.
  if (!remplacer("A0 16 80 01 01 81 05 12 34 56 78 9F 82 03 12 34 56",
                 "A0 16 80 01 01 81 05 12 34 56 78 9F 82 03 01 12 40"))
    return false;
  ecrire_fichier(chemin, texte);
  return true;
}

// Patient.par, as python3 reads it, holds the household's first beneficiary read from its card:
// MARTIN PAUL, covered at the statutory insurer, on a test card of two beneficiaries.
inline void verifier_patient_du_foyer(const DossierApplication& dossier) {
  const std::string patient = lire_profil_python(dossier.chemin("Interf/Patient.par"));
  for (const std::string ligne :
       {"B\xC3\xA9n\xC3\xA9" "ficiaire.Nom=MARTIN\n", "B\xC3\xA9n\xC3\xA9" "ficiaire.Pr\xC3\xA9nom=PAUL\n",
        "B\xC3\xA9n\xC3\xA9" "ficiaire.Date_de_naissance=14/03/1968\n",
        "B\xC3\xA9n\xC3\xA9" "ficiaire.Num\xC3\xA9ro=1234578123456\n",
        "B\xC3\xA9n\xC3\xA9" "ficiaire.Droits_AMO=O\n", "M\xC3\xA9" "dico_administratif.Nbenef=2\n",
        "M\xC3\xA9" "dico_administratif.Type_carte=T\n"})
    EXPECT_NE(patient.find(ligne), std::string::npos) << ligne << patient;
}

// The folder's invoices made of type S: the patient card signs, then the CPS card (the installed
// profile's are of type G, the CPS card alone signing).
inline void factures_securisees(const DossierApplication& dossier) {
  const std::string ini = dossier.chemin("ThelvaneOSX.ini");
  std::string profil = lire_fichier(ini);
  const std::string avant = "[FSE]\r\nType=G\r\n";
  const auto p = profil.find(avant);
  ASSERT_NE(p, std::string::npos) << "no invoice type in the profile";
  profil.replace(p, avant.size(), "[FSE]\r\nType=S\r\n");
  ecrire_fichier(ini, profil);
}

// The workstation whose reader terminal holds both cards: the road's CPS card on coupler 1 (LECT1,
// the profile's PS resource) read by EXEC://P, and a first-generation patient card on coupler 2
// (VIT0, the profile's patient-card resource) read by EXEC://V, the beneficiary of the chooser's
// first row chosen; invoices of type G (the CPS card alone signs). A derived fixture may give
// another patient card (modele_patient) or complete the installation (avant_demarrage).
class PosteRouteCartes : public PosteFactureReelle {
 protected:
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = reglages_cps_au_lecteur();
    r.zone_patient_texte.clear();
    r.profil_en_plus = "NomRessourceLecteur=VIT0\r\n";
    r.dialogues = "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  void SetUp() override {
    const ReglagesPosteFacture r = reglages();
    installer_poste_facture_reelle(dossier_, port_, r);
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    // Both cards are read at the reader: neither recorded case stays.
    for (const std::string cas : {"Cas_OB=1\r\n", "Cas_PS=3\r\n"}) {
      const auto p = profil.find(cas);
      ASSERT_NE(p, std::string::npos) << cas;
      profil.erase(p, cas.size());
    }
    ecrire_fichier(ini, profil);
    // One reader terminal, one channel: the CPS card's resource on coupler 1, the patient card's
    // on coupler 2, as the reader-access manager's check of a read under the CPS card wants them.
    ecrire_fichier(dossier_.chemin("racine/Library/Preferences/trelm.ini"),
                   "[TRELM]\r\nVersion=0401\r\n"
                   "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
                   "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    const std::string trelm = dossier_.chemin("racine/Library/Application Support/trelm/");
    ASSERT_TRUE(ecrire_modele_cps_route(dossier_.chemin("cps.modele"))) << "the rig's CPS card model";
    ASSERT_TRUE(carte_ps_.inserer(trelm + "LECT1.carte", dossier_.chemin("cps.modele"), dossier_.chemin("cps.journal")))
        << "CPS card simulator";
    ASSERT_TRUE(carte_patient_.inserer(trelm + "VIT0.carte", modele_patient(), dossier_.chemin("patient.journal")))
        << "patient card simulator";
    avant_demarrage();
    if (HasFatalFailure()) return;
    demarrage_ = demarrer_avec_dialogues(dossier_, r.dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    PosteFactureReelle::TearDown();
    carte_patient_.retirer();
    carte_ps_.retirer();
  }

  // The patient card's model (tools/cardsim): a household of two beneficiaries, MARTIN PAUL and
  // MARTIN LEA, a test card.
  virtual std::string modele_patient() const { return dossier_sources() + "/fixtures/route_facture/scot_foyer.modele"; }

  // The commands a card simulator's journal holds ("> " lines).
  std::size_t commandes(const std::string& journal) const {
    const std::string texte = contenu_ou_vide(dossier_.chemin(journal));
    std::size_t n = 0;
    for (std::size_t p = texte.find("> "); p != std::string::npos; p = texte.find("\n> ", p + 1)) ++n;
    return n;
  }

  CarteAuLecteur carte_ps_;
  CarteAuLecteur carte_patient_;
};


// Splits a signed part (128-byte records) the way an outside reader does: the records before the
// signature's E run into `<base>.contenu`, the E run's CMS (DER) into `<base>.cms`, the Z run's
// certificate into `<base>.pem`; each run's first record gives its data's length after its type.
// Prints the number of records signed, the CMS's and the certificate's sizes.
inline const char* const kSeparerSignature = R"(import subprocess, sys
d = open(sys.argv[1], 'rb').read()
base = sys.argv[2]
enr = [d[i:i + 128] for i in range(0, len(d), 128)]
def run(t):
    r = [e for e in enr if e[0:1] == t]
    n = r[0][2] << 8 | r[0][3]
    return b''.join(e[4:] for e in r)[:n]
signes = [e for e in enr[:[e[0:1] for e in enr].index(b'E')]]
open(base + '.contenu', 'wb').write(b''.join(signes))
cms, cert = run(b'E'), run(b'Z')
open(base + '.cms', 'wb').write(cms)
subprocess.run(['openssl', 'x509', '-inform', 'DER', '-out', base + '.pem'], input=cert, check=True)
print(len(signes), len(cms), len(cert))
)";

// Reads a secured part (128-byte records) the way an outside reader does and prints, space
// separated: the number of type-D records; the D record's mask type, its cryptogram (16 bytes,
// hexadecimal) and its zero bytes from offset 18; the SHA-256 (hexadecimal) of the part
// as the patient card was asked to sign it (its records before the D record, the securing
// record's certification zone as that signature writes it before asking the card: no first
// value, the card's serial at 104, no card information, no professional's mark, its own mark
// 0x7E; the end record's securing mode masked with "*"); the card's serial number and card
// information of the certification zone as stored.
inline const char* const kLireSignatureCarte = R"(import hashlib, sys
d = open(sys.argv[1], 'rb').read()
enr = [bytearray(d[i:i + 128]) for i in range(0, len(d), 128)]
types = [bytes(e[0:1]) for e in enr]
i = types.index(b'D')
D = enr[i]
partie = [bytearray(e) for e in enr[:i]]
cinq = next(e for e in partie if e[0:1] == b'5' and e[35:36] == b' ')
serie, infos = bytes(cinq[104:108]).hex(), bytes(cinq[120:122]).hex()
cinq[100:104] = b'\xff' * 4
cinq[120:122] = b'\xff\xff'
cinq[123] = 0
cinq[99] = ord('*')
condensat = hashlib.sha256(b''.join(bytes(e) for e in partie)).digest()
print(types.count(b'D'), chr(D[1]), bytes(D[2:18]).hex(), bytes(D[18:]).count(0), condensat.hex(), serie, infos)
)";

// Reads the ciphered runs of a secured part (128-byte records) the way an outside reader does:
// each run of type-C records gives its data's length at bytes 2-3 of its first record, its data
// from byte 4 of each record (124 bytes a record): the recipient's text on the length its first
// byte gives, the CMS's length on two bytes, the CMS (DER). Writes the k-th run's CMS (k from 1)
// to `<base>.<k>.cms` and prints one line a run: k, the CMS's size, the recipient's text.
inline const char* const kLireChiffrement = R"(import sys
d = open(sys.argv[1], 'rb').read()
base = sys.argv[2]
enr = [d[i:i + 128] for i in range(0, len(d), 128)]
i, k = 0, 0
while i < len(enr):
    if enr[i][0:1] != b'C':
        i += 1
        continue
    n = enr[i][2] << 8 | enr[i][3]
    donnees = b''
    while len(donnees) < n and i < len(enr) and enr[i][0:1] == b'C':
        donnees += enr[i][4:]
        i += 1
    donnees = donnees[:n]
    t = donnees[0]
    m = donnees[1 + t] << 8 | donnees[2 + t]
    cms = donnees[3 + t:]
    assert len(cms) == m, (len(cms), m)
    k += 1
    open('%s.%d.cms' % (base, k), 'wb').write(cms)
    print(k, len(cms), donnees[1:1 + t].decode('latin-1'))
)";

// The household's patient card (fixtures/route_facture/scot_foyer.modele) on a chip whose mask
// version is the SCOT chip's (14), written to `chemin`: a first-generation card signs with its
// certificate's result, which only the SCOT and IGEA chips give. False when the model has not
// the chip type expected.
inline bool ecrire_modele_foyer_scot(const std::string& chemin) {
  std::string m = lire_fichier(dossier_sources() + "/fixtures/route_facture/scot_foyer.modele");
  const std::string avant = "TYPE_PUCE 00 00 19 00 00 00 0A 00";
  const auto p = m.find(avant);
  if (p == std::string::npos) return false;
  m.replace(p, avant.size(), "TYPE_PUCE 00 00 19 00 00 00 0E 00");
  ecrire_fichier(chemin, m);
  return true;
}

// openssl's check of the CPS card's signature of a secured invoice part: `clair` is the part
// unscrambled (128-byte records), the readers write their files beside `base`. kSeparerSignature
// splits the E run's CMS and the Z run's certificate from the records before them (the patient
// card's D record last among them); the end record's securing mode masked "*" as the CPS card
// signs a part the patient card signed first, openssl verifies the CMS over those records,
// chained to the CPS authority's root, and refuses it over a changed cryptogram.
inline void verifier_signature_cps(const std::string& clair, const std::string& base) {
  std::string runs;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kSeparerSignature) + " " + entre_apostrophes(clair) +
                                  " " + entre_apostrophes(base),
                              &runs),
            0)
      << runs;
  std::string contenu = lire_fichier(base + ".contenu");
  ASSERT_FALSE(contenu.empty());
  EXPECT_EQ(contenu[contenu.size() - 128], 'D') << "the last record signed";
  std::size_t fin = std::string::npos;
  for (std::size_t r = 0; r + 128 <= contenu.size() && fin == std::string::npos; r += 128)
    if (contenu[r] == '5' && contenu[r + 35] == ' ') fin = r;
  ASSERT_NE(fin, std::string::npos) << "no end record";
  contenu[fin + 99] = '*';
  ecrire_fichier(base + ".contenu", contenu);
  const std::string racine = dossier_fixtures() + "/jeton_cps/autorite/ac.pem";
  const auto verifier = [&](const std::string& fichier, std::string* journal) {
    return executer_commande("openssl cms -verify -binary -inform DER -in " + entre_apostrophes(base + ".cms") +
                                 " -content " + entre_apostrophes(fichier) + " -CAfile " + entre_apostrophes(racine) +
                                 " -certfile " + entre_apostrophes(base + ".pem") + " -purpose any -out /dev/null",
                             journal);
  };
  std::string journal;
  EXPECT_EQ(verifier(base + ".contenu", &journal), 0) << journal;
  std::string altere = contenu;
  altere[contenu.size() - 128 + 2] ^= 1;
  ecrire_fichier(base + ".altere", altere);
  EXPECT_NE(verifier(base + ".altere", &journal), 0) << "a changed cryptogram";
}

// The patient card's record of a secured part as kLireSignatureCarte reads it from `clair` (the
// part unscrambled).
struct EnregistrementCarte {
  std::size_t types_d = 0;   // type-D records
  std::string masque;        // the D record's mask type
  std::string cryptogramme;  // its 16 bytes, hexadecimal
  std::size_t zeros = 0;     // its zero bytes from offset 18 (no carried data: 110)
  std::string condensat;     // the SHA-256 of the part as the card was asked to sign it
  std::string serie, infos;  // the certification zone's card serial number and card information
};
inline void lire_enregistrement_carte(const std::string& clair, EnregistrementCarte* e) {
  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kLireSignatureCarte) + " " + entre_apostrophes(clair),
                              &lu),
            0)
      << lu;
  std::istringstream champs(lu);
  champs >> e->types_d >> e->masque >> e->cryptogramme >> e->zeros >> e->condensat >> e->serie >> e->infos;
  ASSERT_EQ(e->cryptogramme.size(), 32u) << lu;
  ASSERT_EQ(e->condensat.size(), 64u) << lu;
}

// The patient card's record of a part secured by a first-generation card on a SCOT chip: one
// type-D record of mask type 1 whose cryptogram (8 bytes, zero-padded) begins with the first six
// bytes of the digest of the part as the card was asked to sign it, and no carried data. `serie`
// and `infos` receive the certification zone's card serial number and card information.
inline void verifier_enregistrement_carte_scot(const std::string& clair, std::string* serie = nullptr,
                                              std::string* infos = nullptr) {
  EnregistrementCarte e;
  ASSERT_NO_FATAL_FAILURE(lire_enregistrement_carte(clair, &e));
  EXPECT_EQ(e.types_d, 1u) << "the patient card's record";
  EXPECT_EQ(e.masque, "1") << "a first-generation card on a SCOT chip";
  EXPECT_EQ(e.cryptogramme.substr(0, 12), e.condensat.substr(0, 12)) << "the card certified the part's digest";
  EXPECT_EQ(e.cryptogramme.substr(16), std::string(16, '0')) << "8 bytes, zero-padded";
  EXPECT_EQ(e.zeros, 110u) << "no carried data";
  if (serie != nullptr) *serie = e.serie;
  if (infos != nullptr) *infos = e.infos;
}

// The outside readers' checks of an invoice part secured by a first-generation patient card on a
// SCOT chip, then the CPS card: its patient card's record, then the CPS card's signature.
inline void verifier_partie_securisee(const std::string& clair, const std::string& base) {
  ASSERT_NO_FATAL_FAILURE(verifier_enregistrement_carte_scot(clair));
  verifier_signature_cps(clair, base);
}

// The value of a list entry that has none.
inline const std::string kNeant = "N\xE9" "ant";

// One consultation on 12 June under the attending doctor's pathway, its quality, insurance and
// coefficient rules forced, prescribed on 10 June.
inline const std::string kConsultation =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
    "Date=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";

// A consultation (NGAP C) at its fee, and a suture of the eyelid (a CCAM act: BACA008, activity
// 1, phase 0, with its modifier U and the exceptional reimbursement its admission asks) whose fee
// the workstation computes ("?"), both on 12 June under the attending doctor's pathway.
inline const std::string kCCAMEtNGAP =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C+CCAM\r\n"
    "Date=12/06/26+12/06/26\r\nMontant_honoraires=25+?\r\nCoefficient=1+1\r\n"
    "Code_CCAM=" + kNeant + "+BACA008\r\nCode_compl_CCAM=10+10\r\n"
    "Modificateurs_CCAM=" + kNeant + "+U\r\nCode_suppl_CCAM=" + kNeant + "+_O_\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";

// The suture of the eyelid alone (CCAM BACA008, activity 1, phase 0, no modifier, the exceptional
// reimbursement its admission asks) on `date` (DD/MM/YY) under the attending doctor's pathway,
// its fee left to the workstation ("?"), case number `dossier`, then `prescription` (the act
// flux's section [Prescription], or nothing: no prescription at all).
inline std::string ccam_sans_modificateur(const std::string& dossier, const std::string& date,
                                          const std::string& prescription) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier +
         "\r\nCode=CCAM\r\nDate=" + date +
         "\r\nMontant_honoraires=?\r\nCoefficient=1\r\nCode_CCAM=BACA008\r\nCode_compl_CCAM=10\r\n"
         "Modificateurs_CCAM=\r\nCode_suppl_CCAM=_O_\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n" +
         prescription;
}

// The serial number of a certificate (PEM) as openssl prints it, in hexadecimal: the one a cipher
// run's recipient text names after "serial =".
inline std::string numero_de_serie(const std::string& pem) {
  std::string sortie;
  EXPECT_EQ(executer_commande("openssl x509 -noout -serial -in " + entre_apostrophes(pem), &sortie), 0) << sortie;
  const std::size_t egal = sortie.find('=');
  if (egal == std::string::npos) return {};
  std::string n = sortie.substr(egal + 1);
  while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
  return n;
}

// The act records of the invoice `numero` written in `dossier` as the insurer receiving it reads
// them ("<code> <fee in cents>" a line), or the failing reader's output. The stored part is
// unscrambled by the tools' reader; its cipher runs are set apart by kLireChiffrement, and each
// run's CMS is deciphered by openssl with the test norm's receiver key and certificate: the run
// it opens (the last one, should several) holds, per act record 4A in order, the act's code (5)
// and its fee in cents (8).
inline std::string actes_dechiffres(const DossierApplication& dossier, const std::string& numero) {
  const std::string fse = dossier.chemin("FSE/File" + numero + ".fse");
  if (!std::filesystem::exists(fse)) return "no file " + fse;
  const std::string clair = dossier.chemin(numero + ".clair"), base = dossier.chemin(numero + ".run");
  std::string sortie;
  if (executer_commande(dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(fse) + " > " +
                            entre_apostrophes(clair),
                        &sortie) != 0)
    return "lire_brouille: " + sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(kLireChiffrement) + " " + entre_apostrophes(clair) + " " +
                            entre_apostrophes(base),
                        &sortie) != 0)
    return "python3: " + sortie;
  const std::string autorite = dossier_fixtures() + "/autorite_chiffrement/";
  std::string actes;
  bool dechiffre = false;
  std::istringstream runs(sortie);
  for (std::string run; std::getline(runs, run);) {
    const std::string cms = base + "." + run.substr(0, run.find(' ')) + ".cms", sortie_cms = cms + ".clair";
    std::string lu;
    if (executer_commande("openssl cms -decrypt -inform DER -binary -recip " +
                              entre_apostrophes(autorite + "amc-essai.pem") + " -inkey " +
                              entre_apostrophes(autorite + "amc-essai.key") + " -in " + entre_apostrophes(cms) +
                              " -out " + entre_apostrophes(sortie_cms),
                          &lu) != 0)
      continue;
    dechiffre = true;
    const std::string texte = lire_fichier(sortie_cms);
    actes.clear();
    for (std::size_t k = 0; k + 13 <= texte.size(); k += 13) {
      std::string code = texte.substr(k, 5);
      code.erase(code.find_last_not_of(' ') + 1);
      actes += code + " " + std::to_string(std::stoll(texte.substr(k + 5, 8))) + "\n";
    }
  }
  return dechiffre ? actes : "no run deciphered for the receiver";
}

}  // namespace thelvane::test
