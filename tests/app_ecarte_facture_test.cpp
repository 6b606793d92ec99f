// End to end: an invoice of the electronic patient card (the patient's phone application) made
// through the running application. The headless application on the invoice road's workstation
// (the built kobosx; the professional's test CPS card in the reader LECT1 behind our
// reader-access manager, read there: a test practitioner, 99112345); the loopback HTTPS server
// stands for the national services: the electronic card's authentication (a test card), the
// online rights asked right after it, and the phone's signature of the invoice, which it makes per
// request over the hash it receives, with a signer the CPS test authority issued, as the
// patient's application would. A host reads the CPS card, authenticates the patient (~V), drops
// one consultation and runs the act entry and the formatting (EXEC://A), in type G (the CPS card
// alone signs) and in type S (the phone signs, then the CPS card). The invoice is read as its
// receiver reads it: the stored part unscrambled by the tools' reader, its end record's
// certification zone byte by byte, its signature runs, each CMS verified by openssl over the
// records it signs; the summary and the index by python3; the supporting document the formatting
// was handed, from the trace window's dump of the invoice zone.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "serveur_https_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

std::string autorite_tls(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }

std::string reponse_soap(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: {{Content-Length}}\r\n\r\n" + corps;
}

// `texte` with `avant` replaced by `apres` once (unchanged when absent: the case says so).
std::string remplace(std::string texte, const std::string& avant, const std::string& apres) {
  const auto p = texte.find(avant);
  if (p != std::string::npos) texte.replace(p, avant.size(), apres);
  return texte;
}

std::string base64(const std::string& octets) {
  std::string b(4 * ((octets.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()),
                                reinterpret_cast<const unsigned char*>(octets.data()), static_cast<int>(octets.size()));
  b.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return b;
}
std::string debase64(const std::string& texte) {
  std::string o(texte.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(o.data()),
                                reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
  if (n < 0) return {};
  o.resize(static_cast<std::size_t>(n));
  // The decoder counts the padding's bytes too.
  for (std::size_t k = texte.size(); k > 0 && texte[k - 1] == '=' && !o.empty(); --k) o.pop_back();
  return o;
}

// The text between <balise> and </balise> in the request (empty when absent).
std::string element(const std::string& requete, const std::string& balise) {
  const std::string ouvre = "<" + balise + ">", ferme = "</" + balise + ">";
  const auto a = requete.find(ouvre);
  if (a == std::string::npos) return {};
  const auto b = requete.find(ferme, a);
  return b == std::string::npos ? std::string() : requete.substr(a + ouvre.size(), b - a - ouvre.size());
}

// The patient's application: a signer certificate issued by the CPS card test authority, and
// CMS SignedData (content detached, SHA-256) over a hash it is given, as the application signs
// the hash the service hands it: the signed attributes name that hash as the message digest.
class ApplicationPatient {
 public:
  ~ApplicationPatient() {
    EVP_PKEY_free(cle_);
    X509_free(certificat_);
  }
  // Made with openssl's command line in `dossier`; false with the tool's output in `journal`.
  bool creer(const std::string& dossier, std::string* journal) {
    const std::string ac = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/";
    const std::string cle = dossier + "/apob.key", demande = dossier + "/apob.csr", cert = dossier + "/apob.pem",
                      ext = dossier + "/apob.ext";
    ecrire_fichier(ext, "keyUsage=critical,digitalSignature,nonRepudiation\n");
    if (executer_commande("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=APPLICATION CARTE ORBILE' -keyout " +
                              entre_apostrophes(cle) + " -out " + entre_apostrophes(demande) + " 2>&1 && "
                              "openssl x509 -req -in " + entre_apostrophes(demande) + " -CA " +
                              entre_apostrophes(ac + "ac.pem") + " -CAkey " + entre_apostrophes(ac + "ac.key") +
                              " -set_serial 7 -days 2 -extfile " + entre_apostrophes(ext) + " -out " +
                              entre_apostrophes(cert) + " 2>&1",
                          journal) != 0)
      return false;
    FILE* f = std::fopen(cert.c_str(), "r");
    if (f == nullptr) return false;
    certificat_ = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen(cle.c_str(), "r");
    if (f == nullptr) return false;
    cle_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return certificat_ != nullptr && cle_ != nullptr;
  }

  // The DER of the signature of a 32-byte hash; empty on failure.
  std::string signer(const std::string& hash) const {
    if (hash.size() != 32) return {};
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    if (cms == nullptr) return {};
    std::string der;
    CMS_SignerInfo* si = CMS_add1_signer(cms, certificat_, cle_, EVP_sha256(),
                                         CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP);
    if (si != nullptr &&
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) &&
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, hash.data(), 32) &&
        CMS_SignerInfo_sign(si)) {
      const int n = i2d_CMS_ContentInfo(cms, nullptr);
      if (n > 0) {
        der.resize(static_cast<std::size_t>(n));
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_CMS_ContentInfo(cms, &p);
      }
    }
    CMS_ContentInfo_free(cms);
    return der;
  }

  // The service's answer to a signature request: each hash received signed (the FSE's, and the
  // DRE's when the invoice has one).
  std::string repondre(const std::string& requete) const {
    std::string signatures;
    for (const char* partie : {"FSE", "DRE"}) {
      const std::string hash = element(requete, std::string("Hash") + partie);
      if (hash.empty()) continue;
      const std::string signature = signer(debase64(hash));
      signatures += std::string("<Signature") + partie + ">" + base64(signature) + "</Signature" + partie + ">";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><SignerOrbileRep>"
           "<CodeStatut>0</CodeStatut><SignatureFacture occurrence=\"1\">" + signatures +
           "</SignatureFacture></SignerOrbileRep></soap:Body></soap:Envelope>";
  }

 private:
  X509* certificat_ = nullptr;
  EVP_PKEY* cle_ = nullptr;
};

// One case: the invoice type and what the online rights answer holds.
struct Cas {
  const char* nom;
  char type_fse;             // [FSE] Type: 'G' the CPS card alone signs, 'S' the phone then the CPS card
  const char* nature;        // the answer's supporting-document code (CodePresentationSupportAMO), "" none
  bool date_reponse;         // the answer carries its date (DatedelaReponse)
  const char* piece;         // the invoice's supporting document as the formatting took it: "nature|date"
};
void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

// The invoice road's workstation with the electronic patient card's services on the loopback
// server: the CPS card in LECT1 is read and signs, no patient card, no recorded case. The
// patient's rights answer is the case's; the e-card's authentication names a test card, which
// goes with a test practitioner (a number beginning 99) and a test CPS card only.
class PosteECarte : public thelvane::test::PosteFactureReelle, public ::testing::WithParamInterface<Cas> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte.clear();
    // The e-card's beneficiary chooser: the card holder, first row.
    r.dialogues = "Choisir un patient dans la liste|ligne=0|Entree\n";
    r.profil_en_plus =
        "NomRessourceLecteur=VIT0\r\n[EOB]\r\nHost=localhost\r\n[EOB4]\r\nHost=localhost\r\n"
        "[ADRi]\r\nAutomatique=N\r\nToujours_appeler=O\r\nHost=localhost\r\nURL=lps\r\nTrace=ADRi.csv\r\n"
        "[Host]\r\nPort=" + std::to_string(serveur_.port()) + "\r\nTimeout=10\r\n";
    return r;
  }

  void avant_demarrage() override {
    const Cas& c = GetParam();
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    // No patient card: the patient is the e-card's. The CPS card is read at the reader.
    for (const std::string cas : {"Cas_OB=1\r\n", "Cas_PS=3\r\n"}) {
      ASSERT_NE(profil.find(cas), std::string::npos) << cas;
      profil = remplace(profil, cas, "");
    }
    profil = remplace(profil, "[FSE]\r\nType=G\r\n", std::string("[FSE]\r\nType=") + c.type_fse + "\r\n");
    ecrire_fichier(ini, profil);

    // The CPS card in LECT1: the road's general practitioner's card (a test card, which signs test
    // invoices only), its billing situation carrying a test practitioner's number, 99112345 key 2.
    carte_cps_.retirer();
    // One reader terminal: the CPS card's resource on coupler 1, the patient-card resource (with
    // no card: the patient has none) on coupler 2, as a read under the CPS card wants them.
    ecrire_fichier(
        dossier_.chemin("racine/Library/Preferences/trelm.ini"),
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    ASSERT_TRUE(thelvane::test::ecrire_modele_cps_route(dossier_.chemin("cps.modele")));
    const std::string modele = lire_fichier(dossier_.chemin("cps.modele"));
    ASSERT_NE(modele.find("FF FF 17 51 12 34 52"), std::string::npos);
    ecrire_fichier(dossier_.chemin("cps.modele"), remplace(modele, "FF FF 17 51 12 34 52", "FF FF 19 91 12 34 52"));
    ASSERT_TRUE(carte_ps_.inserer(dossier_.chemin("racine/Library/Application Support/trelm/LECT1.carte"),
                                  dossier_.chemin("cps.modele"), dossier_.chemin("cps.journal")))
        << "CPS card simulator";

    // The tables a patient defined from an answer looks its codes up in.
    thelvane::test::ecrire_tables_patient(dossier_);
    thelvane::test::creer_dossiers(dossier_.chemin("Certificats"));
    ecrire_fichier(dossier_.chemin("Certificats/RootcertC_DigiCert.pem"), lire_fichier(autorite_tls("RootcertC_DigiCert.pem")));
    ecrire_fichier(dossier_.chemin("Certificats/RootcertC_TLSi.pem"), lire_fichier(autorite_tls("RootcertC_TLSi.pem")));
    for (const char* m : {"EOBenv.txt", "EOBbody.txt", "EOB4env.txt", "EOB4body.txt", "ADRenv.txt", "ADRbody.txt"})
      ecrire_fichier(dossier_.chemin(m), lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));

    // The e-card of a test card (type T), its holder MARTIN CLAIRE first of two beneficiaries; the
    // context it opens ends two hours from now (the workstation's clock).
    const std::time_t fin = std::time(nullptr) + 2 * 3600;
    std::tm tm{};
    localtime_r(&fin, &tm);
    char validite[32];
    std::strftime(validite, sizeof validite, "%Y-%m-%dT%H:%M:%S", &tm);
    const std::string authentification = remplace(
        lire_fichier(source("fixtures/teleservices/eob_authentification_ecarte.xml")), "2026-06-15T18:30:00", validite);
    ASSERT_NE(authentification.find(validite), std::string::npos);
    serveur_.repondre("/wssoap/ecv10#AuthentifierUtilisateurProximite", reponse_soap(authentification));
    // Her rights, asked online right after the authentication: the general scheme through 2026,
    // no long illness; the answer names no supporting document unless the case gives its code.
    std::string droits = lire_fichier(source("fixtures/teleservices/echange_adri_ecarte.xml"));
    if (c.nature[0] != '\0')
      droits = remplace(droits, "</CodeCentreGestionnaire>",
                        std::string("</CodeCentreGestionnaire><CodePresentationSupportAMO>") + c.nature +
                            "</CodePresentationSupportAMO>");
    if (!c.date_reponse) droits = remplace(droits, "<DatedelaReponse>2026-06-15</DatedelaReponse>\n", "");
    serveur_.repondre("/lps#Requete", reponse_soap(droits));
    // The phone's signature, made per request.
    std::string journal;
    ASSERT_TRUE(application_.creer(dossier_.chemin(""), &journal)) << journal;
    // The answer's length is known once signed: the transformation writes the whole answer.
    serveur_.repondre("/wssoap/ecv10#SignerOrbile", "");
    serveur_.transformer("/wssoap/ecv10#SignerOrbile", [this](const std::string& requete, const std::string&) {
      const std::string corps = application_.repondre(requete);
      return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
             std::to_string(corps.size()) + "\r\n\r\n" + corps;
    });
  }

  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  std::string journaux() const {
    return sortie() + "\n--- Analyse.txt\n" + contenu_ou_vide(dossier_.chemin("Analyse.txt")) + "\n--- kobosx\n" +
           contenu_ou_vide(dossier_.chemin("kobosx.trace"));
  }
  // The requests the loopback services received, by the SOAP operation named in their body.
  std::size_t requetes(const std::string& operation) {
    std::size_t n = 0;
    for (const std::string& r : serveur_.requetes())
      if (r.find("<" + operation) != std::string::npos) ++n;
    return n;
  }

  ApplicationPatient application_;
  thelvane::test::CarteAuLecteur carte_ps_;
  thelvane::test::ServeurHttps serveur_{autorite_tls("serveur.pem"), autorite_tls("serveur.key")};
};

// Reads the stored part (128-byte records, unscrambled) as its receiver does and prints one
// "name=value" line per field: the records' types in order; the end record's certification zone
// field by field in hexadecimal (the occurrence digit at 95, then 96-127); each signature run's
// records, its data's length (bytes 2-3 of its first record) and whether its records follow one
// another; the serial number the CPS card's certificate (the Z run) carries, in hexadecimal; the
// SHA-256 (base64) of the records the phone signed. Writes each run's data beside `base`
// (<base>.D.der, <base>.E.der, <base>.Z.pem) with the records each signature covers:
// <base>.D.contenu, the records before the D run as the phone was asked to sign them (the CPS
// card's serial and mark and the occurrence digit, written afterwards, taken back; the securing
// mode masked "*"); <base>.E.contenu, the records before the E run (the securing mode masked "*"
// when the phone signed first).
const char* const kLirePartie = R"(import base64, hashlib, re, subprocess, sys
d = open(sys.argv[1], 'rb').read()
base = sys.argv[2]
enr = [bytearray(d[i:i + 128]) for i in range(0, len(d), 128)]
print('types=' + ''.join(chr(e[0]) for e in enr))
i5 = next(i for i, e in enumerate(enr) if e[0:1] == b'5' and e[35:36] == b' ')
c = enr[i5]
for nom, a, b in (('occurrence', 95, 96), ('zone96', 96, 100), ('serie_cps', 100, 104), ('serie_patient', 104, 108),
                  ('zone108', 108, 120), ('infos_patient', 120, 122), ('zone122', 122, 123), ('marque_ps', 123, 124),
                  ('marque_patient', 124, 125), ('chiffre', 125, 127)):
    print(nom + '=' + bytes(c[a:b]).hex())
def run(t):
    r = [i for i, e in enumerate(enr) if e[0] == ord(t)]
    if not r:
        print(t + '=absent')
        return None, b''
    n = enr[r[0]][2] << 8 | enr[r[0]][3]
    suivis = r == list(range(r[0], r[0] + len(r)))
    print('%s=%d enregistrements, %d octets, %s' % (t, len(r), n, 'suivis' if suivis else 'epars'))
    return r[0], b''.join(bytes(enr[i][4:]) for i in r)[:n]
d0, signature_d = run('D')
e0, signature_e = run('E')
z0, certificat = run('Z')
if z0 is not None:
    subprocess.run(['openssl', 'x509', '-inform', 'DER', '-out', base + '.Z.pem'], input=certificat, check=True)
    texte = subprocess.run(['openssl', 'x509', '-inform', 'DER', '-noout', '-text'], input=certificat,
                           capture_output=True, check=True).stdout.decode('latin-1')
    print('serie_certificat=%08x' % int(re.search(r'CPS/(\d+)', texte).group(1)))
if d0 is not None:
    open(base + '.D.der', 'wb').write(signature_d)
    avant = [bytearray(e) for e in enr[:d0]]
    cinq = avant[i5]
    cinq[95] = ord(' ')
    cinq[99] = ord('*')
    cinq[100:104] = b'\xff' * 4
    cinq[123] = 0
    contenu = b''.join(bytes(e) for e in avant)
    open(base + '.D.contenu', 'wb').write(contenu)
    print('condensat_patient=' + base64.b64encode(hashlib.sha256(contenu).digest()).decode())
if e0 is not None:
    open(base + '.E.der', 'wb').write(signature_e)
    avant = [bytearray(e) for e in enr[:e0]]
    if d0 is not None:
        avant[i5][99] = ord('*')
    open(base + '.E.contenu', 'wb').write(b''.join(bytes(e) for e in avant))
)";

// The value of `nom` among the "name=value" lines (empty when absent).
std::string valeur(const std::string& lignes, const std::string& nom) {
  const std::string debut = nom + "=";
  std::size_t p = lignes.rfind("\n" + debut);
  if (p != std::string::npos) ++p;
  else if (lignes.rfind(debut, 0) == 0) p = 0;
  else return {};
  p += debut.size();
  return lignes.substr(p, lignes.find('\n', p) - p);
}

// The supporting document the formatting was handed, "nature|date": group 1420 of the invoice
// zone as the trace window dumps that zone before the formatting ("absent" without one).
std::string piece_formatee(const std::string& sortie) {
  const std::size_t g = sortie.rfind("Ident. Structure = 1420,");
  if (g == std::string::npos) return "absent";
  const auto champ = [&](const char* nom) {
    const std::size_t p = sortie.find(nom, g);
    const std::size_t a = p == std::string::npos ? p : sortie.find('<', p);
    const std::size_t b = a == std::string::npos ? a : sortie.find('>', a);
    return b == std::string::npos ? std::string("?") : sortie.substr(a + 1, b - a - 1);
  };
  return champ("Champ 001") + "|" + champ("Champ 002");
}

// openssl's verification of a CMS signature (DER) over its detached content, chained to the CPS
// card test authority's root, the signer's certificate written to `signataire`: 0 when it holds.
int verifier_cms(const std::string& cms, const std::string& contenu, const std::string& certificats,
                 const std::string& signataire, std::string* journal) {
  const std::string racine = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem";
  return executer_commande("openssl cms -verify -binary -inform DER -in " + entre_apostrophes(cms) + " -content " +
                               entre_apostrophes(contenu) + " -CAfile " + entre_apostrophes(racine) +
                               (certificats.empty() ? std::string() : " -certfile " + entre_apostrophes(certificats)) +
                               " -signer " + entre_apostrophes(signataire) + " -purpose any -out /dev/null 2>&1",
                           journal);
}
std::string sujet(const std::string& certificat) {
  std::string s;
  executer_commande("openssl x509 -noout -subject -in " + entre_apostrophes(certificat) + " 2>&1", &s);
  return s;
}

// The host reads the CPS card at the reader (its code given), authenticates the patient through
// the electronic card (~V: the authentication, then her rights asked online, over TLS), drops one
// consultation and runs EXEC://A: the act entry, the closing and the formatting answer the
// invoice's number. The stored part, unscrambled, holds the cipher's runs and the CPS card's
// signature (E, Z) and, in type S only, the phone's (D) before it; the end record's certification
// zone carries what each securing mode writes; openssl verifies each signature over the records it
// covers, the phone's over the very records whose hash the service was sent.
TEST_P(PosteECarte, an_electronic_patient_card_invoice_is_made_and_signed_as_its_type_says) {
  const Cas& c = GetParam();
  const bool securisee = c.type_fse == 'S';
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u) << journaux();
  const std::string v = hote.demander("EXEC://c~V");
  ASSERT_GE(v.size(), 5 + kFin.size());
  ASSERT_EQ(v.substr(v.size() - 5 - kFin.size()), "OK/~V" + kFin) << v << journaux();
  EXPECT_EQ(requetes("AuthentifierUtilisateurProximite"), 1u);
  ASSERT_EQ(serveur_.requetes().size(), 2u) << "the authentication, then the online rights";
  EXPECT_EQ(serveur_.requetes()[1].rfind("POST /lps HTTP/1.1\r\n", 0), 0u) << serveur_.requetes()[1];

  deposer_actes(thelvane::test::kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin) << journaux();
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string s = sortie();
  std::vector<std::string> etapes = {std::string("ModeSecur ") + (securisee ? '3' : '5'), "Type flux T",
                                     "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture CPS = 0"};
  if (securisee) {
    etapes.push_back("Calculer Hash Facture Assure = 0");
    etapes.push_back("Ajouter Signature Assure Facture = 0");
  }
  for (const std::string& etape : etapes) EXPECT_NE(s.find(etape), std::string::npos) << etape << "\n" << journaux();
  EXPECT_EQ(s.find("Signer Facture Orbile"), std::string::npos) << "the patient has no card";
  if (!securisee) {
    EXPECT_EQ(s.find("Calculer Hash Facture Assure"), std::string::npos) << "type G: the CPS card alone signs";
  }
  EXPECT_EQ(requetes("SignerOrbile"), securisee ? 1u : 0u);
  EXPECT_EQ(piece_formatee(s), c.piece);

  // The summary the host reads, by python3.
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string ligne : {"Facture.Numero=000000001\n", "Tarification.Total_AMO=17.50\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
  // The invoice's files, for the user alone.
  const std::string base = dossier_.chemin("FSE/File000000001.");
  for (const char* ext : {"fse", "hif", "kob", "inf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((base + ext).c_str(), &st), 0) << ext;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ext;
  }

  // The stored part, as its receiver reads it.
  const std::string clair = dossier_.chemin("fse.clair"), run = dossier_.chemin("partie");
  std::string sortie_outil;
  ASSERT_EQ(executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(base + "fse") +
                                  " > " + entre_apostrophes(clair),
                              &sortie_outil),
            0)
      << sortie_outil;
  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kLirePartie) + " " + entre_apostrophes(clair) + " " +
                                  entre_apostrophes(run),
                              &lu),
            0)
      << lu;
  // The first record names the test practitioner; the cipher's ten records follow the end record.
  const std::string partie = lire_fichier(clair);
  ASSERT_GE(partie.size(), 128u);
  EXPECT_EQ(partie.substr(1, 8), "99112345");
  EXPECT_EQ(valeur(lu, "types"), securisee ? "2145CCCCCCCCCCDDDDDDDDDDDDEEEEEZZZZZZZZ" : "2145CCCCCCCCCCEEEEEZZZZZZZZ") << lu;
  // The certification zone: the CPS card's serial number as its certificate carries it; in type S
  // the phone's card serial (0123456789) and occurrence digit, the hash mark '}' for the patient
  // and the signature mark for the professional; in type G the signature mark alone.
  EXPECT_EQ(valeur(lu, "serie_cps"), valeur(lu, "serie_certificat")) << lu;
  EXPECT_EQ(valeur(lu, "serie_cps").size(), 8u) << lu;
  EXPECT_EQ(valeur(lu, "zone96"), "ffffffff");
  EXPECT_EQ(valeur(lu, "zone108"), std::string(24, 'f'));
  EXPECT_EQ(valeur(lu, "infos_patient"), "ffff");
  EXPECT_EQ(valeur(lu, "zone122"), "00");
  EXPECT_EQ(valeur(lu, "chiffre"), "7e09") << "ciphered";
  EXPECT_EQ(valeur(lu, "occurrence"), securisee ? "31" : "20");
  EXPECT_EQ(valeur(lu, "serie_patient"), securisee ? "075bcd15" : "ffffffff");
  EXPECT_EQ(valeur(lu, "marque_ps"), securisee ? "7e" : "00");
  EXPECT_EQ(valeur(lu, "marque_patient"), securisee ? "7d" : "7e");
  // The phone's signature fills twelve records; its length is the CMS's own (it holds the
  // authority's name, so it is not fixed here): the signature is verified whole below.
  if (securisee) {
    EXPECT_EQ(valeur(lu, "D").rfind("12 enregistrements, ", 0), 0u) << lu;
    EXPECT_EQ(valeur(lu, "D").rfind(" octets, suivis"), valeur(lu, "D").size() - 15) << lu;
  } else {
    EXPECT_EQ(valeur(lu, "D"), "absent") << lu;
  }
  EXPECT_EQ(valeur(lu, "E").rfind(" suivis"), valeur(lu, "E").size() - 7) << lu;
  EXPECT_EQ(valeur(lu, "Z").rfind(" suivis"), valeur(lu, "Z").size() - 7) << lu;

  // The CPS card's signature over the records before it, chained to the authority's root.
  std::string journal;
  EXPECT_EQ(verifier_cms(run + ".E.der", run + ".E.contenu", run + ".Z.pem", run + ".E.signataire", &journal), 0)
      << journal;
  EXPECT_NE(sujet(run + ".E.signataire").find("DOCTEUR JEAN DUPONT"), std::string::npos) << "the CPS card's holder";
  if (!securisee) return;
  // The phone's signature: over the records as the service was asked to sign them, whose hash
  // is the one the request carried; by the patient's application's certificate.
  EXPECT_EQ(verifier_cms(run + ".D.der", run + ".D.contenu", "", run + ".D.signataire", &journal), 0) << journal;
  EXPECT_NE(sujet(run + ".D.signataire").find("APPLICATION CARTE ORBILE"), std::string::npos);
  std::string demande;
  for (const std::string& r : serveur_.requetes())
    if (r.find("<SignerOrbile") != std::string::npos) demande = r;
  EXPECT_EQ(element(demande, "HashFSE"), valeur(lu, "condensat_patient")) << lu;
  EXPECT_EQ(element(demande, "HashDRE"), "") << "an invoice without a DRE";
}

// An answer without the supporting document's code leaves the request's date alone in the rights
// result: the document keeps its nature "4" and that whole date. One that names it gives its code.
const Cas kCas[] = {
    {"type_G", 'G', "", true, "4|202606150000"},
    {"type_G_piece_nommee", 'G', "3", true, "3|202606150000"},
    {"type_S", 'S', "", true, "4|202606150000"},
};

INSTANTIATE_TEST_SUITE_P(Cas, PosteECarte, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<Cas>& i) { return std::string(i.param.nom); });

// The same workstation whose online rights answer lacks its date, and with it its status.
class PosteECarteDroitsSansDate : public PosteECarte {};

// The rights answer without its date is no rights result: the patient stays the e-card's alone,
// with no coverage period, and the invoice is refused with the coverage check's message; no
// invoice file is written.
TEST_P(PosteECarteDroitsSansDate, an_answer_without_its_date_gives_no_rights_and_no_invoice) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P1234").rfind("OK/P", 0), 0u) << journaux();
  const std::string v = hote.demander("EXEC://c~V");
  ASSERT_GE(v.size(), 5 + kFin.size());
  EXPECT_EQ(v.substr(v.size() - 5 - kFin.size()), "OK/~V" + kFin) << v;
  EXPECT_EQ(serveur_.requetes().size(), 2u) << "the authentication, then the online rights";
  deposer_actes(thelvane::test::kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"),
            "OK/ECode couverture pr\xE9sent\xE9 obsol\xE8te \xE0 la date de r\xE9" "f\xE9rence - effectuer une "
            "saisie manuelle du patient" + kFin)
      << journaux();
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/File000000001.fse")));
  EXPECT_EQ(sortie().find("Formater Factures ="), std::string::npos) << "nothing formatted";
}

const Cas kSansDate[] = {{"type_G", 'G', "3", false, ""}};
INSTANTIATE_TEST_SUITE_P(Cas, PosteECarteDroitsSansDate, ::testing::ValuesIn(kSansDate),
                         [](const ::testing::TestParamInfo<Cas>& i) { return std::string(i.param.nom); });

}  // namespace
