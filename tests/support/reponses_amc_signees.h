#pragma once
// Test support: complementary-insurer answers (ReponseIdb, ReponseClc) signed as an insurer
// signs them, by xmlsec1 under the test signing chain of tools/autorite_amc (the build's
// fixtures/autorite_amc):
//   AMCchain.pem, ACAMC.cer + RootAMC.cer      the trust anchors the workstation is given
//   signataire_amc.key / .pem / .der           the insurer's signer, CN "...-<kNumeroAmcEssai>",
//                                              keyUsage digitalSignature, a CRL distribution point
//   autre_amc.*, sans_signature.*, etranger.*  a signer of another AMC number, one without the
//                                              signature usage, one of an untrusted authority
//   servercrl.crl / servercrl_revoque.crl      DER lists of ACAMC: none revoked / the signer
//
// The signature is enveloped in the answer element, with two references as the insurers write
// them: "#<Id of the answer element>" (enveloped, exclusive canonical form) and
// "#KeyInfo-<Id>" (exclusive canonical form), RSA-SHA256, the signer's certificate in KeyInfo.
#include <string>

#include "support_test.h"

namespace thelvane::test {

// The AMC number the test signer's common name ends with.
inline constexpr const char* kNumeroAmcEssai = "12345678";

inline std::string dossier_autorite_amc() { return dossier_fixtures() + "/autorite_amc"; }

// The Signature template inserted before the answer element's end tag, for the element of
// identifier `id`.
inline std::string modele_signature_amc(const std::string& id) {
  const std::string c14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
  const std::string sha256 = "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>";
  return "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
         "<ds:CanonicalizationMethod Algorithm=\"" + c14n + "\"/>"
         "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
         "<ds:Reference URI=\"#" + id + "\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<ds:Transform Algorithm=\"" + c14n + "\"/></ds:Transforms>" + sha256 +
         "<ds:DigestValue/></ds:Reference>"
         "<ds:Reference URI=\"#KeyInfo-" + id + "\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"" + c14n + "\"/></ds:Transforms>" + sha256 +
         "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
         "<ds:KeyInfo Id=\"KeyInfo-" + id + "\"><ds:X509Data><ds:X509Certificate/>"
         "</ds:X509Data></ds:KeyInfo></ds:Signature>";
}

// The xmlsec1 options that resolve the two references' identifiers.
inline std::string options_id_amc() {
  return "--id-attr:Id ReponseIdb --id-attr:Id ReponseClc "
         "--id-attr:Id http://www.w3.org/2000/09/xmldsig#:KeyInfo";
}

// The answer document (UTF-8, a ReponseIdb or ReponseClc element carrying attribute Id="...")
// signed under the signer `signataire` of the chain; a document holding a Signature template
// already is signed as it is. Empty when it could not be signed.
inline std::string signer_reponse_amc(const std::string& document,
                                      const std::string& signataire = "signataire_amc") {
  std::string modele = document;
  if (modele.find(":Signature") == std::string::npos &&
      modele.find("<Signature") == std::string::npos) {
    std::size_t fin = std::string::npos, balise = std::string::npos;
    for (const char* nom : {"ReponseIdb", "ReponseClc"}) {
      const std::size_t f = modele.rfind(std::string(nom) + ">");
      if (f != std::string::npos && f >= 2) {
        fin = modele.rfind("</", f);
        balise = modele.find(nom);
        break;
      }
    }
    if (fin == std::string::npos) return {};
    const std::size_t a = modele.find(" Id=\"", balise);
    if (a == std::string::npos || a > modele.find('>', balise)) return {};
    const std::string id = modele.substr(a + 5, modele.find('"', a + 5) - a - 5);
    modele.insert(fin, modele_signature_amc(id));
  }
  DossierTemporaire d;
  ecrire_fichier(d / "modele.xml", modele);
  const std::string ac = dossier_autorite_amc() + "/";
  std::string sortie;
  const int statut = executer_commande(
      "xmlsec1 --sign --privkey-pem " + entre_apostrophes(ac + signataire + ".key") + "," +
          entre_apostrophes(ac + signataire + ".pem") + " " + options_id_amc() + " --output " +
          entre_apostrophes(d / "signe.xml") + " " + entre_apostrophes(d / "modele.xml"),
      &sortie);
  if (statut != 0) return {};
  return lire_fichier(d / "signe.xml");
}

// A whole HTTP answer whose body is signed as above; "Content-Length" is set to the signed
// body's length. Empty when it could not be signed.
inline std::string signer_reponse_http_amc(const std::string& reponse_http) {
  const std::size_t fin = reponse_http.find("\r\n\r\n");
  if (fin == std::string::npos) return {};
  const std::string corps = signer_reponse_amc(reponse_http.substr(fin + 4));
  if (corps.empty()) return {};
  std::string entetes = reponse_http.substr(0, fin + 2);
  std::string resultat;
  std::size_t debut = 0;
  while (debut < entetes.size()) {
    const std::size_t f = entetes.find("\r\n", debut);
    const std::string l = entetes.substr(debut, f - debut);
    debut = f + 2;
    if (l.rfind("Content-Length:", 0) == 0) continue;
    resultat += l + "\r\n";
  }
  return resultat + "Content-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

// 0 when xmlsec1 accepts the signed document (chain ACAMC then RootAMC), else its status.
// xmlsec1 takes no revocation list: the revocation of a signer is read by `openssl verify`
// (verifier_revocation_amc).
inline int verifier_xmlsec_amc(const std::string& document, std::string* sortie = nullptr) {
  DossierTemporaire d;
  ecrire_fichier(d / "signe.xml", document);
  const std::string ac = dossier_autorite_amc() + "/";
  std::string s;
  const int statut = executer_commande(
      "xmlsec1 --verify --trusted-pem " + entre_apostrophes(ac + "RootAMC.pem") +
          " --untrusted-pem " + entre_apostrophes(ac + "ACAMC.pem") + " " + options_id_amc() +
          " " + entre_apostrophes(d / "signe.xml") + " 2>&1",
      &s);
  if (sortie) *sortie = s;
  return statut;
}

// 0 when `openssl verify` accepts the chain's certificate `certificat` (a PEM file of the
// chain's folder) against the DER revocation list `crl` of that folder, else its status.
inline int verifier_revocation_amc(const std::string& certificat, const std::string& crl) {
  const std::string ac = dossier_autorite_amc() + "/";
  std::string s;
  return executer_commande("openssl verify -CAfile " + entre_apostrophes(ac + "AMCchain.pem") +
                               " -crl_check -CRLfile " + entre_apostrophes(ac + crl) + " " +
                               entre_apostrophes(ac + certificat) + " 2>&1",
                           &s);
}

}  // namespace thelvane::test
