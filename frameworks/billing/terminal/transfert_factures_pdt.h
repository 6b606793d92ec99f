#pragma once
// The transfer of prepared workstation invoices to the portable reader terminal: one session
// under one exclusivity, the load request (reader message 33), then the invoice messages (34),
// one invoice after another, each record cut into parts when it does not fit one message.
//
// The terminal work zone holds group 152 (FSE) and group 162 (DRE), one occurrence per invoice in
// load order: field 1 the record's header (its length sent on one byte), field 2 its body.
//
//   33  01 04 00 00 <mode> 01, the billing identifier (9), the load's total size (6 digits), the
//       number of invoices (2 digits); answer 00 01 k, blocks of 1024 k - 6 bytes
//   34  01 04 00 00 <mode> 02, then for the first part of an invoice: [extra byte, mode 08 only:
//       byte 46 of field 2, a space sent as 'F'], L1, field 1, last-invoice mark, complete mark,
//       the body's first bytes; for a continuation: last-invoice mark, complete mark, the next
//       bytes. Answer 1 or 2 bytes: 02 end of dialogue, 01 refusal (reason in byte 1), else go on.
//
// Mode 08 is a terminal that ciphers (model 140: FSE and DRE, total size = invoices x the
// invoice record size of the tables); mode 02 one that does not (model 131: FSE only, total
// size from the invoice control).
//
// What the terminal must not be sent: more than 99 invoices or a total of more than 6 digits
// (0xFFFF before the request); a header of more than 255 bytes or one that leaves no room for
// the body in a block, or in mode 08 a body too short to hold its extra byte (0xF0FF before the
// invoice's first message). A refusal's reason is taken as the unsigned byte it is.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_DEMANDE_CHARGEMENT_FAC = 33;
inline constexpr uint8_t FONCTION_FACTURE_PDT = 34;
inline constexpr uint16_t GROUPE_FSE_PDT = 152;
inline constexpr uint16_t GROUPE_DRE_PDT = 162;
inline constexpr uint16_t RETRAIT_BLOC_FAC = 6;
inline constexpr uint8_t MODE_FAC_CHIFFRE = 0x08;
inline constexpr uint8_t MODE_FAC_CLAIR = 0x02;
inline constexpr uint16_t NB_FACTURES_MAX = 99;
inline constexpr uint64_t TAILLE_CHARGEMENT_MAX = 999999;
inline constexpr uint64_t POSITION_OCTET_SUPPLEMENTAIRE = 46;
inline constexpr uint64_t ENTETE_FACTURE_MAX = 255;
inline constexpr std::size_t TAILLE_IDENTIFIANT_FACTURATION = 9;
// DRE for a terminal that does not cipher, or nothing it can take.
inline constexpr Statut KOB_ERR_MODELE_TERMINAL = 0xC300;

struct TransfertFactures {
  const char* pcIdentifiant = nullptr;  // 9 characters
  uint16_t usNbFSE = 0;
  uint64_t ulTailleFSE = 0;
  uint16_t usNbDRE = 0;
  uint64_t ulTailleDRE = 0;
  uint8_t bModele140 = 1;
  ZData tTravail;
};

// The size of one invoice record of the terminal's invoice message: the widths of the constant
// parts that the invoice row (first value 2) of table 953 names in table 954. 0, or 0xFFFF when
// the tables hold no such row or its parts lie outside table 954.
Statut usGetTailleFacture(uint16_t* pusTaille);

// The answer to an invoice message (its length already checked): 0 to go on (*pbFin false);
// 02 ends the dialogue (*pbFin true): 0 when the load's last invoice was just sent whole
// (bDernierComplet), else 0xF100; 01 refused: 0xF000 + byte 1 (0xF0FF without one); none 0xF0FF.
Statut usLECLireReponseFacturePdT(const uint8_t* pucReponse, uint64_t ulRecu, bool bDernierComplet, bool* pbFin);

// The transfer over an initialised reader: session "KOB_ChgFSEPdT", exclusivity, request,
// group 152 then group 162, release; the first failure wins.
Statut usTLATransfererFactures(uint16_t usNumLecteur, uint8_t bModeTL, const TransfertFactures& tTransfert);

}  // namespace kob
