#pragma once
// Claim reports: the acknowledgement ("Type=ARLRR" in a received message) and the rejection (a
// returned service mail) of a claim report that the practice sent, recorded in its history file
// "<reports>/...<5-character number>.hir" (key `Rapports` of "Répertoires"), section named by
// the number: `Erreur` "0" once acknowledged, the rejection code once rejected, and on a
// rejection " - " (when `Info` is not empty), "Rejet " and the code added to `Info` (511
// characters at most, each piece only whole). A file matches when its `Identification` (63
// characters at most) is not empty and equals the message's identifier byte for byte. Only the
// first 128 "*.hir" of the listing are examined.
//
// The identifier of an acknowledgement: within the message's first 1023 bytes, from 12 bytes
// after the first "In_Reply_To" (the word and one separator byte, whatever it is) up to the
// next "\r\n", cut to 63 bytes; empty when either is missing or the "\r\n" comes too early.
#include <cstdint>
#include <string>
#include <string_view>

// 0 when the message of group 30 field 1 is a claim-report acknowledgement (recorded, the
// pending result "Rapport de Réclamation : <identifier>" set); 1 when it is not one.
int32_t Reclamation_TraiterARL(const uint8_t* zone, uint64_t longueur);
// The number of history files marked rejected with `code`.
uint16_t Reclamation_RapprocherRejet(const char* identifiant, const char* code);

namespace thelvane::retours {

std::string identifiant_reclamation(std::string_view message);

}  // namespace thelvane::retours
