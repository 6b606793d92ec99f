// Unloading the beneficiaries (307) and the invoices made on the terminal (308).
#include "commande.h"
#include "tla_interne.h"

void TLA_CommandeDechargement(int64_t fenetre, CodeCommande code) {
  Commande_NonDisponible(fenetre, code == 307 ? "Commande 307 (IDM_TLA_DchBenef)"
                                              : "Commande 308 (IDM_TLA_DchFSETLA)");
}
