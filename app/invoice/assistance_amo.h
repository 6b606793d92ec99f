#pragma once
// AMO amount assistance: the statutory (AMO) amount of each act and the invoice's AMO total
// taken from amounts a host program gives in the act flux, or that the user types, in place of
// those the pricing rules computed.
//
//   amounts list   [AMO] Montant_remboursable of the act flux (Actes.par of the interface
//                  directory, else OBActes.par there, else the main profile: the first that
//                  exists), decimal euros separated by '+' or ','; the numbered sections
//                  AMO_1, AMO_2 ... joined in order; read on at most 4 095 characters. Item k
//                  belongs to act number k; an act beyond the list takes the last item.
//   act            AMO amount: role 14 of its detail group (1610/14, 1620/9, 1630/9), fee: role 6,
//                  act number: role 1 (amounts in hundredths)
//   invoice        group 1910: field 2 the total fees, field 3 the AMO total
//
// An item that is not a positive number ("Néant", 0, a negative value) leaves the act its
// computed amount. An amount above the fee really charged is lowered to the fee with a warning;
// a changed act is marked forced (letter '5' carrying its act number). When the acts' sum and
// the entered total disagree, even by one hundredth, the whole change is refused and the invoice
// zone is put back byte for byte.
#include <cstdint>

// Inside the invoice closing: applies the amounts list (through the dialog "Modifications de la
// tarification AMO" unless the list is empty, no row exists, or dialogs are validated without
// being shown). 1 when the closing may go on, 0 when it must stop (the message given).
int32_t TarificationAMO_Assister(int64_t fenetre);

// The command that records the amounts for a later closing: the list is emptied, the dialog
// "Modification de la tarification AMO" shows each act's current amount, and the confirmed
// amounts are appended to [AMO] Montant_remboursable with two decimals. The invoice zone is
// not changed. 1 when the user confirmed.
int32_t TarificationAMO_Modifier(int64_t fenetre);

// Installs command 55 (TarificationAMO_Modifier while an invoice zone exists).
void AssistanceAMO_Installer();
