#pragma once
// The signature that travels with a document submitted to the shared medical record (DMP):
// a detached XML signature made on the practitioner's CPS card (RSA-SHA1, CKM_SHA1_RSA_PKCS)
// with an IHE manifest and XAdES 1.1.1 qualifying properties. Command 510 signs "Document.xml"
// of the interface directory and writes "Signature.xml" beside it.
//
// What is digested and signed (every digest SHA-1, 28 characters of base64):
//   document    the Canonical XML 1.0 form with comments of Document.xml, made by libxml2 with
//               no network, no DTD and no entity substitution (a document carrying a DTD is
//               refused);
//   manifest    the canonical Manifest (ds namespace on the element), whose first reference
//               carries "AA==" and whose second carries the document digest;
//   properties  the canonical SignedProperties (XAdES then ds namespace on the element): the
//               signing time and one Cert for the card's certificate and one for the authority
//               that issued it, read from "<authority's CN, blanks as '_'>.cer" (DER) of the
//               certificates folder;
//   SignedInfo  canonical (ds namespace declared, attributes in name order, empty elements as
//               start-end pairs): the bytes the card signs.
// Each canonical form is the Canonical XML image of the element as it is written, in its place
// inside Signature.xml, so that a verifier computing them from the file finds the same bytes.
//
// Nothing is written unless the whole signature can be made: the card usable and its
// certificate read, the document well-formed, the authority's certificate present, the card's
// signature given. A Signature.xml left by an earlier run is removed first, so that a failure
// never leaves one that does not belong to the current document. CPS.cer (the card's
// certificate, DER) and Signature.xml are written whole, 0600.
#include <cstdint>
#include <string>
#include <string_view>

// Results of DMP_SignerDocument.
inline constexpr int32_t kSignatureDmpFaite = 0;
inline constexpr int32_t kSignatureDmpCarte = 1;     // card absent or unusable, certificate unreadable, signature refused
inline constexpr int32_t kSignatureDmpDocument = 2;  // Document.xml missing, not well-formed, with a DTD, too large
inline constexpr int32_t kSignatureDmpAutorite = 3;  // the issuing authority's certificate missing or unreadable
inline constexpr int32_t kSignatureDmpEcriture = 4;  // CPS.cer or Signature.xml could not be written

// One certificate as SigningCertificate names it.
struct CertificatDMP {
  std::string condensat;     // base64 of SHA-1 of the DER bytes
  std::string emetteur;      // issuer in RFC 2253 order, UTF-8 kept, leading blanks removed
  std::string numero_serie;  // decimal
};

// The certificate's digest, issuer and serial number; false when the bytes are not one DER
// certificate.
bool DMP_LireCertificat(std::string_view der, CertificatDMP& certificat);

// The value of the first "CN" name of an issuer name (names split at ',', each at '=', blanks
// trimmed), at most 255 characters; empty when there is none.
std::string DMP_NomCommunEmetteur(std::string_view emetteur);

// The digest of a document's Canonical XML form with comments; false for bytes that are not a
// well-formed document, one carrying a DTD, or one over 64 MB.
bool DMP_CondensatDocument(std::string_view octets, std::string& condensat);

// The pieces of Signature.xml, emitted (as written in the file) or canonical (as digested or
// signed). Values from the profile are Windows-1252, certificate names UTF-8; both are escaped.
std::string DMP_Manifeste(std::string_view oid_lot, std::string_view oid_document,
                          std::string_view condensat_document, bool canonique);
std::string DMP_ProprietesSignees(std::string_view heure_signature, const CertificatDMP& carte,
                                  const CertificatDMP& autorite, bool canonique);
std::string DMP_SignedInfo(std::string_view condensat_manifeste,
                           std::string_view condensat_proprietes);
std::string DMP_SignedInfoCanonique(std::string_view condensat_manifeste,
                                    std::string_view condensat_proprietes);

// Signs the document at `chemin_document` with the current CPS card session and writes
// Signature.xml (and CPS.cer) in the interface directory; steps traced to the trace window.
// kSignatureDmpFaite, or the reason nothing was written. The window is not used.
int32_t DMP_SignerDocument(int64_t fenetre, const char* chemin_document);

// Command 510: the CPS card check ("Accès au DMP"), then the signature of Document.xml of the
// interface directory; a failure is reported in an error box of that title.
void SignatureDMP_Installer();
