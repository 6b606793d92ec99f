#pragma once
// The enveloped XML signature of the practitioner's assertion (exclusive canonicalization,
// RSA-SHA256, the CPS card's signature key), and the check of an RSA-SHA256 signature against a
// certificate file.
//
// The assertion is written already in its exclusive canonical form (no Signature element yet,
// attributes in canonical order, explicit end tags, values escaped as the canonical form has
// them), so its digest is SHA-256 of its bytes as built. What the card signs is the canonical
// SignedInfo:
//   <SignedInfo xmlns="http://www.w3.org/2000/09/xmldsig#">
//     <CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></...>
//     <SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"></...>
//     <Reference URI="#<ID>"><Transforms>
//       <Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"></...>
//       <Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></...></Transforms>
//       <DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"></...>
//       <DigestValue>base64 of the digest</DigestValue></Reference></SignedInfo>
// with no blank between elements. In the document, SignedInfo inherits its namespace from
// Signature and its empty elements are self-closing; both forms canonicalize to the same bytes.
// The Signature element (SignedInfo, SignatureValue, KeyInfo/X509Data/X509Certificate) goes right
// after the end tag of Issuer.
#include <cstdint>
#include <string>

#include "cps_pkcs11.h"

inline constexpr uint16_t kSignatureMemoire = 0xA00E;
// Longest signature the card may announce.
inline constexpr unsigned long kSignatureLongueurMax = 10000;

// The SignedInfo that is signed, and the one written in the document, for the assertion
// `identifiant` of SHA-256 digest `condensat` (32 bytes). 0, or 0xA00E.
uint16_t SignedInfo_Canonique(std::string& sortie, const char* identifiant, const uint8_t* condensat);
uint16_t SignedInfo_Ecrire(std::string& sortie, const char* identifiant, const uint8_t* condensat);

// Signs the assertion text `assertion` (its ID `identifiant`) with the card of `carte` and
// inserts the Signature element, carrying `certificat_base64`, after its Issuer. 0; the card's
// status when it refused (the assertion is then left unsigned); 0xA00E for an assertion without
// Issuer, memory short, or a signature longer than the card may give.
uint16_t SignatureXml_Envelopper(std::string& assertion, const char* identifiant,
                                 const char* certificat_base64, SessionCps* carte);

// 0 when the RSA-SHA256 signature of the data verifies with the public key of the PEM
// certificate file at `chemin`, -1 otherwise. Says "Signature Verified Ok." or "Signature
// Verified KO." on the standard output; an unreadable file or one without certificate, and a
// certificate without usable key, are said on the standard error.
int32_t Signature_VerifierCertificat(const uint8_t* donnees, uint64_t longueur,
                                     const uint8_t* signature, uint64_t longueur_signature,
                                     const char* chemin);
