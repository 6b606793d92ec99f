#pragma once
// Payments recorded against a written invoice: the patient's direct payment of his or her share
// (command 186) and a payment received from an insurer (command 187). Both run on the current
// invoice and append one payment to the lists of section "Tarification" of its index
// "File<id>.hif" (invoice directory; the patient entry also looks in the back-up directory, the
// invoice directory's path followed by "bak"):
//
//   Mode_paiement  mode codes of table "ModePaie" ("AO", "AC": the insurers' payments)
//   Paiement       amounts, two decimals           all "+"-lists, read item by item in parallel
//   Date_paiement  "JJ/MM/AA"                      until either list ends
//   Code_refus, Libelle_refus  "Néant" for a payment entered here
//
// then refresh the invoice's information line (`Info` of its section: the previous remainder
// mark replaced by 0xFF 0x81 0x40 "* Reste : " and the three remaining amounts), its entry in
// the history cache of the invoice directory, and add a line to the receipts journal.
//
// The lists reach the disk synced, all five or none, before anything else is done: a payment
// whose index could not be written is reported as not recorded and is never journaled, so that
// the journal holds no receipt that the invoice does not know.
#include <cstdint>

// 1 recorded, 0 otherwise (no current invoice, no index, cancelled, refused, not written).
int32_t SaisirPaiementPatient(int64_t fenetre);
int32_t SaisirPaiementAssurance(int64_t fenetre);

// The dialog's change callback: nothing to do.
int32_t Paiement_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                               char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                               int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                               int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                               int32_t i_nombre, int32_t n_declare, int32_t n_base,
                               double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                               int32_t d_base, int64_t* d_valeurs, int32_t d_nombre, char* sortie,
                               int32_t taille_sortie);
// The validation callbacks: an amount above what is still open on the invoice is refused (the
// dialog stays open); 1 accept, 0 refuse.
int32_t PaiementPatient_Valider(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                int32_t d_nombre);
int32_t PaiementAssurance_Valider(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                  int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                  int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                  int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                  int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                  int32_t d_nombre);

// The amount still open for the entry on the index file: patient, `Total_assure` less the
// payments of another mode than "AO" and "AC"; insurer, `Total_honoraires` less every payment;
// never below 0 (0 too when the texts give no finite amount).
double Paiement_ResteOuvert(const char* index, bool patient);

// Wires commands 186 (patient) and 187 (insurer).
void ReglementFacture_Installer();
