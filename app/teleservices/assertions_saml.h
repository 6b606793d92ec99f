#pragma once
// The SAML 2.0 assertions that authenticate the professional and the patient inside a
// teleservice request.
//
// Practitioner (CPS card), signed with the card's signature key, no blank between elements:
//   <Assertion xmlns="urn:oasis:names:tc:SAML:2.0:assertion" ID="<random id>"
//              IssueInstant="<time stamp>" Version="2.0">
//     <Issuer Format="urn:oasis:names:tc:SAML:1.1:nameid-format:X509SubjectName">subject</Issuer>
//     [<Signature>, inserted when signed]
//     <Subject><NameID NameQualifier="<card type>">common name</NameID></Subject>
//     [<AttributeStatement><Attribute Name="n"><AttributeValue>v</AttributeValue></Attribute>...
//      </AttributeStatement>, only with attributes]
//   </Assertion>
// Patient card, unsigned: the same frame, an Issuer without Format holding the issuer text, and
//   <NameID NameQualifier="ORBILE" [SPNameQualifier="ApOB"]>card identifier on 12 characters</NameID>
//
// Each kind is built into its own process-wide buffer, which keeps the last assertion until the
// next build of the same kind; the builders hand back its address (worker thread, one at a time:
// the caller copies or writes it out before the next build). An assertion is a bearer credential:
// only its identifier and size are ever traced.
#include <cstdint>
#include <string>

#include "cps_pkcs11.h"

inline constexpr uint16_t kAssertionMemoire = 0xA00E;
inline constexpr uint16_t kAssertionSujetIllisible = 0xA524;

// One attribute of the AttributeStatement, in table order.
struct AttributAssertion {
  std::string nom;
  std::string valeur;
};

// The practitioner's signed assertion over the card's signature certificate (DER), with the
// session `carte` of that card: a new identifier and time stamp, built, then signed. 0 with the
// address of the text in `assertion`; the status of the build or of the card otherwise.
uint16_t SAML_GenererAssertionCPS(const uint8_t* certificat, uint16_t longueur, int32_t nombre,
                                  const AttributAssertion* attributs, SessionCps* carte,
                                  const char** assertion);
// Builds the assertion of that identifier and time stamp into the practitioner's buffer and
// signs it. 0; 0xA00E memory short; 0xA524 subject unreadable; the card's status.
uint16_t SAML_ConstruireAssertion(const uint8_t* certificat, uint16_t longueur,
                                  const char* identifiant, const char* horodatage, int32_t nombre,
                                  const AttributAssertion* attributs, SessionCps* carte);
// Signs the assertion of the practitioner's buffer (see signature_xml.h).
uint16_t SAML_SignerAssertion(const char* identifiant, const char* certificat_base64,
                              SessionCps* carte);

// The patient card's assertion after a presence check of the card in the reader resource: the
// check's status (0 present), its serial number into `serie` (at least 32 bytes); the buffer
// keeps its previous content when the card is not there.
uint16_t AssertionOrbile_Generer(const char* ressource, const char* emetteur,
                                 const char** assertion, char* serie);
// The patient-card assertion carrying the token of the patient's card application (attribute
// "ApOBToken", service-provider qualifier "ApOB"). 0.
int32_t AssertionAppliCarte_Construire(const char* emetteur, const char** assertion,
                                       const char* serie, const char* jeton);
// Builds an unsigned patient-card assertion into its buffer. The card identifier is written on
// exactly 12 characters: its last 12 when longer, left-padded with '0' when shorter. 0, or 0xA00E.
int32_t AssertionOrbile_Construire(const char* emetteur, const char* identifiant,
                                   const char* horodatage, bool fournisseur, int32_t nombre,
                                   const AttributAssertion* attributs, const char* carte);
