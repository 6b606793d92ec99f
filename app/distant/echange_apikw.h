#pragma once
// What the requesting sides of the remote card-system protocols share: reading an answer into
// its record, its result and its outputs, and the rule that keeps a card-holder code off any
// channel but the local one.
#include <cstdint>
#include <string>
#include <string_view>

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
