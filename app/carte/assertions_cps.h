#pragma once
// What the application keeps about the cards between commands: the CPS card's serial number and
// presence (PKCS#11 card state on the practitioner reader, or the remote reader peer when
// `Accept_APIKW` of section "KORUM-Orbile" is set), the cache of signed practitioner assertions,
// the patient card's presence (card-signature library), and the CPS card watch that the user
// interface runs every second.
//
// Stored assertions: the keys `Assertion_CPS[2|3|4]_num` (serial number of the card that signed,
// 20 digits) and `_date` ("AAAAMMJJHHMMSS") of section "KORUM-Orbile", the text in
// "AssertionCPS[2|3|4].xml" of the interface folder. An assertion is a bearer credential: it is
// never written to a trace, its file is readable by the user alone, and the files go as soon as
// the card is seen removed or replaced.
#include <cstdint>
#include <string>

// Services of other subsystems the assertions need: the signed SAML assertion built with the CPS
// card, and the remote reader peer. Until their owners install them each fails visibly (named in
// the analysis trace): no assertion, no remote card.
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
  // The remote peer's CPS card state (1 present, 0 absent, -1 unavailable) and serial number.
  int32_t (*etat_carte_cps_distante)(const char* ressource, char* serie) = nullptr;
};
ServicesAssertions Assertions_DefinirServices(const ServicesAssertions& services);

// 1 card present (its serial written as `Numéro_série` of section "PS" and into "Praticien.par"),
// 0 not.
int32_t Cps_LireNumeroSerie();
void Cps_DefinirNumeroAssertion(int32_t numero);
int32_t GenererAssertionSignee(int32_t attributs);
int32_t Cps_AssertionValide(int32_t attributs);
void Cps_EffacerAssertions();
int32_t ControlerPresenceCarteOrbile();
// 1 when a patient card is present and its serial number ends with `Numéro_série` of section
// "Médico_administratif" (its last four characters), 0 otherwise.
int32_t ControlerCarteOrbileMedicoAdm();
// The patient-card assertion into "AssertionOB.xml" (0600, never traced) with
// `Assertion_Orbile_num` and `_date`; 1 stored, 0 failed.
int32_t GenererAssertionOrbile();

// The CPS card watch (main thread, once a second when automatic capture is on): posts 20 when
// the card is pulled out while a practitioner zone is held, 942 when a card is inserted while
// none is; nothing while another command code is pending.
void SurveillerCartePS();
// The parameter of the card reading the watch posted ("H" when a practitioner zone was held right
// after the previous insertion, else empty), carried with the command instead of the dispatcher's
// parameter, which the main thread never writes. Taken (and cleared) by the command.
std::string SurveillerCartePS_PrendreParametre();

// FOR TESTS ONLY: the watch's state (last state -1, no insertion) and the assertion slot.
void SurveillanceCPS_ReinitialiserPourTests();
