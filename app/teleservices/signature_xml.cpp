/*
 * Signs an assertion by inserting a Signature element into its text, and checks RSA-SHA256
 * signatures against a certificate file. One private writer produces SignedInfo in two spellings
 * from the same identifier and digest: the canonical one goes to the card, the other into the
 * text. SignatureXml_Envelopper hashes the text first, then has the card sign, then inserts, so
 * the digest covers the text without its signature. Running out of memory on that path is returned
 * as kSignatureMemoire, not thrown. The certificate check shares no state with signing.
 */
#include "signature_xml.h"

#include <cstdio>
#include <new>
#include <vector>

#include "crypto_teleservices.h"
#include "encodages.h"
#include "certificats.h"

namespace {

constexpr const char* kEspaceSignature = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* kEnveloppee = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
// Searched for as plain text, so the assertion must write this tag without a prefix or blanks.
constexpr const char* kFinIssuer = "</Issuer>";

// An element without content: start and end tags in the canonical form, self-closing in the
// document.
void vide(std::string& s, const char* nom, const char* algorithme, bool auto_fermant) {
  s += '<';
  s += nom;
  s += " Algorithm=\"";
  s += algorithme;
  s += auto_fermant ? "\"/>" : "\"></";
  if (!auto_fermant) {
    s += nom;
    s += '>';
  }
}

// Appends without clearing. Both spellings go through the same calls, so they differ only in the
// namespace and in how empty elements close. The identifier is copied as it stands and must need
// no escaping in an attribute.
void signed_info(std::string& s, const char* identifiant, const uint8_t* condensat, bool document) {
  // 32 bytes make 11 groups of 4 characters, 44 in all; the zeroed rest ends the string.
  char digest[48] = {};
  Base64_Encoder(digest, condensat, 32);
  s += document ? "<SignedInfo>" : "<SignedInfo xmlns=\"";
  if (!document) {
    s += kEspaceSignature;
    s += "\">";
  }
  vide(s, "CanonicalizationMethod", kExcC14n, document);
  vide(s, "SignatureMethod", kRsaSha256, document);
  s += "<Reference URI=\"#";
  s += identifiant;
  s += "\"><Transforms>";
  // The order counts: a verifier first removes the Signature element, then canonicalizes what
  // remains, which gives back the bytes hashed before insertion.
  vide(s, "Transform", kEnveloppee, document);
  vide(s, "Transform", kExcC14n, document);
  s += "</Transforms>";
  vide(s, "DigestMethod", kSha256, document);
  s += "<DigestValue>";
  s += digest;
  s += "</DigestValue></Reference></SignedInfo>";
}

// After a failure the output may be empty or hold part of the element, so it is to be used only on
// 0.
uint16_t ecrire_signed_info(std::string& sortie, const char* identifiant, const uint8_t* condensat,
                            bool document) {
  if (identifiant == nullptr || condensat == nullptr) return kSignatureMemoire;
  try {
    sortie.clear();
    signed_info(sortie, identifiant, condensat, document);
  } catch (const std::bad_alloc&) {
    return kSignatureMemoire;
  }
  return 0;
}

std::string base64_lignes(const uint8_t* octets, std::size_t longueur) {
  // Four characters per three bytes, a line feed per 76 characters and at the end, terminator.
  const std::size_t groupes = (longueur + 2) / 3;
  // For a 256-byte signature: 86 groups, 344 characters, 86 / 19 = 4 line feeds and 3 spare, so
  // 351.
  std::string t(groupes * 4 + groupes / 19 + 3, '\0');
  Base64_EncoderLignes(t.data(), octets, longueur);
  // Cuts at the terminator, otherwise the unused zero bytes would end up in the XML text.
  t.resize(std::char_traits<char>::length(t.c_str()));
  return t;
}

}  // namespace

uint16_t SignedInfo_Canonique(std::string& sortie, const char* identifiant, const uint8_t* condensat) {
  return ecrire_signed_info(sortie, identifiant, condensat, false);
}

uint16_t SignedInfo_Ecrire(std::string& sortie, const char* identifiant, const uint8_t* condensat) {
  return ecrire_signed_info(sortie, identifiant, condensat, true);
}

uint16_t SignatureXml_Envelopper(std::string& assertion, const char* identifiant,
                                 const char* certificat_base64, SessionCps* carte) {
  if (identifiant == nullptr || certificat_base64 == nullptr) return kSignatureMemoire;
  // Looked up before the card is used, so an assertion without Issuer costs no card operation.
  const std::size_t apres_issuer = assertion.find(kFinIssuer);
  if (apres_issuer == std::string::npos) return kSignatureMemoire;
  try {
    uint8_t condensat[32] = {};
    SHA256_Calculer(reinterpret_cast<const uint8_t*>(assertion.data()), assertion.size(), condensat);
    std::string canonique;
    if (uint16_t r = SignedInfo_Canonique(canonique, identifiant, condensat); r != 0) return r;
    const auto* octets = reinterpret_cast<const uint8_t*>(canonique.data());
    // The card gives the signature's length first, then signs.
    unsigned long longueur = 0;
    if (uint16_t r = Cps_SignerSignature(carte, 1, canonique.size(), octets, &longueur, nullptr, 1);
        r != 0)
      return r;
    if (longueur == 0 || longueur > kSignatureLongueurMax) return kSignatureMemoire;
    std::vector<uint8_t> signature(longueur);
    if (uint16_t r = Cps_SignerSignature(carte, 1, canonique.size(), octets, &longueur,
                                         signature.data(), 0);
        r != 0)
      return r;
    // The length is passed again and may differ from the announced one. A shorter one is accepted
    // and only that many bytes are encoded; a longer one would make the encoder read past the
    // vector.
    if (longueur == 0 || longueur > signature.size()) return kSignatureMemoire;

    std::string element = "<Signature xmlns=\"";
    element += kEspaceSignature;
    element += "\">";
    std::string document;
    if (uint16_t r = SignedInfo_Ecrire(document, identifiant, condensat); r != 0) return r;
    element += document;
    element += "<SignatureValue>";
    element += base64_lignes(signature.data(), longueur);
    element += "</SignatureValue><KeyInfo><X509Data><X509Certificate>";
    element += certificat_base64;
    element += "</X509Certificate></X509Data></KeyInfo></Signature>";
    // The caller's text changes only here, once the card has signed and the element is built, so
    // an earlier return leaves it as received.
    assertion.insert(apres_issuer + std::char_traits<char>::length(kFinIssuer), element);
  } catch (const std::bad_alloc&) {
    return kSignatureMemoire;
  }
  return 0;
}

int32_t Signature_VerifierCertificat(const uint8_t* donnees, uint64_t longueur,
                                     const uint8_t* signature, uint64_t longueur_signature,
                                     const char* chemin) {
  using thelvane::teleservices::Verification;
  const Verification v = thelvane::teleservices::verifier_rsa_sha256(
      donnees, longueur, signature, longueur_signature, chemin);
  switch (v) {
    // The two unreadable cases print no verdict on the standard output, which tells them from a
    // refused signature although all three return -1.
    case Verification::certificat_illisible:
      std::fprintf(stderr, "Error reading certificate in %s\n", chemin != nullptr ? chemin : "");
      return -1;
    case Verification::cle_illisible:
      std::fprintf(stderr, "Error reading public key in %s\n", chemin);
      return -1;
    case Verification::verifiee:
      std::printf("Signature Verified Ok.\n");
      return 0;
    // Leaves the switch for the KO message; a value not listed would end there too, so only
    // `verifiee` gives 0.
    case Verification::refusee:
      break;
  }
  std::printf("Signature Verified KO.\n");
  return -1;
}
