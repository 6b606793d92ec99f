#pragma once
// What the application keeps about the cards between commands: the CPS card's serial number and
// presence (PKCS#11 card state on the practitioner reader, or the remote reader peer when
// `Accept_APIKW` of section "KORUM-Orbile" is set), the cache of signed practitioner assertions,
// the patient card's presence and assertion (card-signature library, or the reader peer on the
// same route), the CPS card watch that the user interface runs every second, and the answers
// this workstation gives when it is the reader peer of another.
//
// Stored assertions: the keys `Assertion_CPS[2|3|4]_num` (serial number of the card that signed,
// 20 digits) and `_date` ("AAAAMMJJHHMMSS") of section "KORUM-Orbile", the text in
// "AssertionCPS[2|3|4].xml" of the interface folder. An assertion is a bearer credential: it is
// never written to a trace, its file is readable by the user alone, and the files go as soon as
// the card is seen removed or replaced.
#include <cstdint>
#include <string>

// Services of other subsystems the assertions need: the signed SAML assertion built with the CPS
// card and the patient-card assertion. Until their owners install them each fails visibly (named
// in the analysis trace): no assertion.
struct ServicesAssertions {
  // The signed practitioner assertion over the signature certificate and the current session;
  // 0 with the text.
  uint16_t (*generer_assertion_cps)(const uint8_t* certificat, uint16_t longueur,
                                    const std::string* attributs, int32_t nombre,
                                    std::string* assertion) = nullptr;
  // The signed patient-card assertion of the card in the patient-card reader, with the card's
  // serial number (32 bytes); 0 with the text.
  uint16_t (*generer_assertion_orbile)(const char* ressource, const char* adeli,
                                       std::string* assertion, char* serie) = nullptr;
  // The unsigned assertion of the patient's card application (no card in the reader): issuer,
  // card serial number and the application's access token in; 0 with the text.
  uint16_t (*construire_assertion_appli_carte)(const char* emetteur, const char* serie,
                                               const char* jeton, std::string* assertion) = nullptr;
};
// Installing the builders also puts the card-holding side's answers of the remote card services
// in place on both relays (the reader relay and the cloud relay): they answer with the builders
// in place.
ServicesAssertions Assertions_DefinirServices(const ServicesAssertions& services);

// 1 card present (its serial written as `Numéro_série` of section "PS" and into "Praticien.par"),
// 0 not.
int32_t Cps_LireNumeroSerie();
void Cps_DefinirNumeroAssertion(int32_t numero);
int32_t GenererAssertionSignee(int32_t attributs);
int32_t Cps_AssertionValide(int32_t attributs);
// The practitioner's assertion of slot `numero`: the stored one when still valid (checked with
// `attributs_valide`), else a new one (made with `attributs_nouvelle`); slot 0 selected again
// either way. 1 when there is one.
int32_t Cps_AssertionEmplacement(int32_t numero, int32_t attributs_valide, int32_t attributs_nouvelle);
void Cps_EffacerAssertions();
int32_t ControlerPresenceCarteOrbile();
// 1 when a patient card is present and the last four characters of its serial number are those
// of `Numéro_série` of section "Médico_administratif", 0 otherwise.
int32_t ControlerCarteOrbileMedicoAdm();
// The patient-card assertion into "AssertionOB.xml" (0600, never traced) with
// `Assertion_Orbile_num` and `_date`; 1 stored, 0 failed.
int32_t GenererAssertionOrbile();
// The same with the issuer given by the caller instead of [PS] `ADELI` (a service that presents
// the practitioner under another form of the number passes it here; the profile is never
// rewritten for it). On the reader peer's route the peer sets the issuer, as above.
int32_t GenererAssertionOrbileEmetteur(const char* emetteur);
// The same for the patient's card application instead of the card: issuer [PS] `ADELI`, the
// serial number `Numéro_série` of section "Médico_administratif" and the access token [EOB]
// `Token` the application gave; stored the same way. 1 stored, 0 failed (file and keys kept).
int32_t EcrireAssertionOrbile();

// The CPS card watch (main thread, once a second when automatic capture is on): posts 20 when
// the card is pulled out while a practitioner zone is held, 942 when a card is inserted while
// none is; nothing while another command code is pending.
void SurveillerCartePS();
// The parameter of the card reading the watch posted ("H" when a practitioner zone was held right
// after the previous insertion, else empty), carried with the command instead of the dispatcher's
// parameter, which the main thread never writes. Taken (and cleared) by the command.
std::string SurveillerCartePS_PrendreParametre();

// The card-holding side of the remote card services (functions 20 to 23, echange_apikw.h): each
// reads the request record, does the card work here and sends its answer through the send slot
// of TcpClient_TableFlux.
//   20 the CPS card's state and serial number (practitioner reader);
//   21 the signed practitioner assertion with the request's attributes, over the current CPS
//      session (0xA00E without a valid session);
//   22 the patient card's presence check (card-signature library, patient-card reader);
//   23 the patient-card assertion with an empty issuer (the requesting workstation's
//      practitioner is not this one's).
// An assertion is signed or built only for a relay peer that is authenticated (the relay's own
// check): any other gets the refusal 0xB200 and nothing else. A request whose attribute count
// does not fit in its table is refused with 0xA00E before any card work.
void ApiKW_RepondreEtatCarteCPS(const uint8_t* record, uint64_t longueur);
void ApiKW_RepondreAssertionCPS(const uint8_t* record, uint64_t longueur);
void ApiKW_RepondrePresenceCarteOrbile(const uint8_t* record, uint64_t longueur);
void ApiKW_RepondreAssertionOrbile(const uint8_t* record, uint64_t longueur);

// FOR TESTS ONLY: the watch's state (last state -1, no insertion) and the assertion slot.
void SurveillanceCPS_ReinitialiserPourTests();
