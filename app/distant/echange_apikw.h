#pragma once
// What the requesting sides of the remote card-system protocols share: reading an answer into
// its record, its result and its outputs, and the rule that keeps a card-holder code off any
// channel but the local one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocole_apikw.h"

// Largest answer accepted (end marker included): a peer that goes on sending is cut off.
inline constexpr uint64_t kApiKWTailleMaxReponse = 256ULL << 20;
// Largest output zone an answer may announce beyond the bytes it carries.
inline constexpr uint64_t kApiKWTailleMaxSortie = 64ULL << 20;

// The answer (end marker cut off) read as "OK/" + record: false for a refusal or a malformed
// record. A readable answer is logged "Retour API KW :" and dumped to the trace window.
bool ApiKW_LireReponse(std::string_view reponse, RecordApiKW& record);
// The result: group 1 field 2, kept to 16 bits; 0 when absent.
uint16_t ApiKW_Resultat(const RecordApiKW& record);
// The zone output: size group 2 field 1 (absent: 0); when field 2 is there and the size is not
// 0, a zone of that size (Appel_KOB_AllouerZoneMem) holding the first min(size, field) bytes.
// Outputs are written only on success; false (outputs untouched) when the size announced goes
// past kApiKWTailleMaxSortie beyond the bytes carried, or the zone cannot be had.
bool ApiKW_SortieZone(const RecordApiKW& record, uint8_t** sortie, uint64_t* taille);
// The reader date: group 2 field 1 into the caller's 13 bytes (empty when absent).
void ApiKW_SortieDate(const RecordApiKW& record, char* date);

// A card-holder code travels only to a peer on this machine: empty codes and codes beginning
// with "D" (typed on the reader workstation) go anywhere; a real code only when the peer's
// address is a loopback address.
bool ApiKW_CodeTransmissible(const char* code_porteur, bool pair_local);
// True when the host name resolves (IPv4) to a loopback address.
bool ApiKW_HoteLocal(const char* hote);
// True when the socket's peer is on this machine (a loopback address or a local socket).
bool ApiKW_SocketLocale(int socket);
// The code as the record carries it: at most 4 characters.
std::string ApiKW_CodeCourt(const char* code_porteur);

// ---------------------------------------------------------------------------------------------
// The card services the teleservices ask of the reader peer when the cards sit in its readers
// (functions 20 to 23):
//
//   20 state of the CPS card      -                               -> serial, card state
//   21 signed CPS assertion       empty, attribute count, table   -> serial, length, assertion
//   22 presence of the patient card  -                            -> serial, card state
//   23 patient-card assertion     attribute count, table          -> serial, length, assertion
//
// Group 1 of the answer holds the function and the result (22: the presence check's status);
// group 2 exactly the fields listed, a field not filled left empty. Length and assertion travel
// only with result 0 and an assertion that is not empty. A card state travels as the decimal
// of its byte. The serial number is at most 31 characters.
//
// Attribute table: `count` entries of kApiKWTailleAttribut bytes, each a name NUL-ended within
// its first 1024 bytes and a value NUL-ended within the next 1024.
//
// Both sides take a length from the field really received, never from a number the peer wrote:
// the announced assertion length is not used to size anything, and a request whose count of
// entries does not fit in its table is refused.
inline constexpr uint64_t kApiKWTailleAttribut = 2048;
inline constexpr uint64_t kApiKWTailleNomAttribut = 1024;
// Waits for the answer, in seconds: the state reads are quick, the assertions are signed.
inline constexpr int kApiKWAttenteEtatCarte = 5;
inline constexpr int kApiKWAttenteAssertion = 30;
// The requesting side's failures besides the peer check's status and the result answered.
inline constexpr uint16_t kApiKWCarteSansReponse = 0x400;
inline constexpr uint16_t kApiKWCarteMemoire = 0xFFFF;

// What an answer of functions 20 to 23 carries.
struct CarteDistante {
  uint16_t statut = 0;
  std::string serie;
  uint8_t etat = 0;
  // 21 and 23: the assertion text as received; none when the answer carries none.
  std::optional<std::string> assertion;
};
// Reads an answer record of functions 20 to 23: result (0 when absent), serial number (empty
// when absent), state (20, 22; 0 when absent or not a number below 256) or assertion (21, 23;
// none when field 3 is absent or empty).
CarteDistante ApiKW_LireCarteDistante(const RecordApiKW& record, bool avec_assertion);

// The attribute table of "name=value" texts (split at the first "="; name and value cut to
// 1023 bytes).
std::string ApiKW_TableAttributs(const std::vector<std::string>& attributs);
// The attributes of a request as "name=value" texts: count in field `champ_nombre` of group 2,
// table in field `champ_table`. An absent or empty count is none. False (nothing read) when the
// count is not a number or its entries do not fit in the table really received.
bool ApiKW_LireAttributs(const RecordApiKW& record, int32_t champ_nombre, int32_t champ_table,
                         std::vector<std::string>& attributs);

// Answers of the card-holding workstation (end marker included).
std::string ApiKW_ReponseEtatCarte(int32_t fonction, uint16_t statut, const char* serie,
                                   uint8_t etat);
std::string ApiKW_ReponseAssertion(int32_t fonction, uint16_t statut, const char* serie,
                                   const std::string& assertion);

// Requesting side: one exchange with the reader peer registered on the command server
// (lecteur_pair.h). Results: the peer check's status when no peer is registered (1); 6 when the
// request could not be sent; kApiKWCarteSansReponse when nothing came within the wait;
// kApiKWCarteMemoire when memory ran short; 1 for an answer that was broken off, is not "OK/"
// or is malformed; otherwise the result the answer carries. `serie` (32 bytes) and the outputs
// are written only from an answer read ("" and 0 otherwise). The answer is dumped to the trace
// window without the assertion text, a bearer credential.
// The exchanges go through `Lecteur_Echanger`: one call at a time on the peer socket, an answer
// given up on time-out owed and dropped when it comes, as for the card-system calls.
uint16_t ApiKW_EtatCarteCPS(char* serie, uint8_t* etat);
uint16_t ApiKW_PresenceCarteOrbile(char* serie, uint8_t* etat);
// `texte` is group 2 field 1 of the request (empty as the card side sends it).
uint16_t Lecteur_GenererAssertionCPS(const char* texte, const std::vector<std::string>& attributs,
                                     std::optional<std::string>* assertion, char* serie);
uint16_t Lecteur_GenererAssertionOrbile(const std::vector<std::string>& attributs,
                                        std::optional<std::string>* assertion, char* serie);
