#pragma once
// Free medical care (SMG): an invoice paid by the scheme up to the agreement amount (PEC) the
// practitioner received for the patient. Closing asks EstNatureSMG (app/invoice/
// parametres_facture.h) and runs CalculerSMG: the agreement amount is stored in group 1515, the
// part the AMO amounts do not cover is added as one or two correction act lines ("DPS"/"DAP" for
// reimbursable acts, "SGN"/"SGA" for the others, the first of each pair for a class FR
// speciality), and the fees are brought down to the AMO amounts, an excess over the agreement
// being left on the last acts. Amounts are hundredths of a euro.
#include <cstdint>
#include <string>
#include <vector>

#include "zone_facture_format.h"

// The agreement amount in euros from the act file's [AMO] Montant_PEC or the dialog: 1 with an
// amount, 0 without one ("NEANT"/"Néant"), -1 when an unattended value is not valid (reported).
int32_t SMG_SaisirMontantPEC(int64_t fenetre, double* montant, const char* fichier_actes);

// Works on ZoneFacture: 1 when the invoice may go on, 0 when act definition must stop (reported).
// Meant to run once per closing: a second run adds further correction lines.
int32_t CalculerSMG(int64_t fenetre);

// ---------------------------------------------------------------------------------------------
// The agreement computation shared with the APIAS scheme (droits_cmu_apias.h), on ZoneFacture.

namespace pec {

// An act of the invoice: its group 1600 occurrence, its number and its act group.
struct ActePEC {
  int32_t index = 0;
  int32_t numero = 0;
  int32_t groupe = 0;
  int32_t occurrence = 0;
  // The act group's field of `role`, empty when absent.
  std::string texte(zone_facture::Role role) const;
  // 1 with the field's value when it reads as a number of 0 or more.
  bool montant(zone_facture::Role role, int64_t* valeur) const;
  // The occurrence of the first group g of the act's block, 0 when none.
  int32_t occurrence_bloc(int32_t g) const;
};
// The acts in the order of their groups 1600, while field 1 exists.
std::vector<ActePEC> Actes();
// The act lines: occurrences of 1610 with a field 4, of 1620 and 1630 with a field 3.
int32_t NombreLignesActes();

// The agreement amount dialog (unattended with bit 0x20 of the command-mode flags or "H" as the
// 11th character of the command parameter). `smg`: the act file's text is upper-cased and
// "NEANT" means no amount; the titles name the scheme.
int32_t Saisir(int64_t fenetre, double* montant, const char* fichier, bool smg);

// One correction act line: group 1600 (N, 1610, occurrence), 1610 (coefficient 100, quantity 1,
// one detail, unit price, base and AMO amount = montant, rate 100) and 2020 (N, montant),
// appended whole or not at all (false, zone unchanged).
struct LigneCorrection {
  int32_t numero = 0;
  int32_t occurrence = 0;
  std::string code;
  std::string date;
  char domicile = '\0';
  int64_t montant = 0;
  bool qualificatif_l = false;
};
bool AjouterLigne(const LigneCorrection& ligne);

// The fee walk from act `dernier` down to act 1 with the carry `excedent` (the fees over the
// agreement): an act with a fee f and an AMO amount a gets min(f, a + carry) while the carry is
// not 0, a once it is; an LPP act's first 1730 gets the same in field 11. False when the zone
// could not hold a fee.
bool AjusterHonoraires(int32_t dernier, int64_t excedent);

// Reports that the invoice zone could not hold an edit ("Zone facture pleine : " + quoi): 0.
int32_t ZonePleine(int64_t fenetre, const char* quoi);
// Appends to the trace window.
void Tracer(const std::string& texte);

}  // namespace pec
