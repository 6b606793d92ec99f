#pragma once
// The list dialog of a choice among prepared items: the formula choice of the tariff assistance
// and the conventions offered when a complementary insurer is determined. The caller fills the
// dialog model (its fields, its list and, when it has one, its title with Dlg_Titre) and keeps
// the chosen item through its validation callback, since the dialog loop clears the model when
// it ends.
#include <cstdint>

// The longest title shown as given; a longer one, or none, shows "Sélection d'une formule".
inline constexpr int32_t kTitreChoixFormuleMax = 79;

// Runs the dialog model under its title with `fenetre` as owner: 1 when the dialog ended with a
// choice, 0 when it was left without one.
int32_t ChoisirFormule(int64_t fenetre);

// ---------------------------------------------------------------------------------------------
// The complementary (AMC) formula chosen among those the tariff service proposes, and the values
// of its parameters, kept in section [AMC] of the main profile for the complementary pricing.
//
// Proposed formulas: group 3760 of the tariff answer, one occurrence per formula (counted while
// field 2 exists): 1 the act number it applies to (0 or empty: any act), 2 code, 3 label,
// 4 description, 5 number of parameters n, then per parameter k = 1..n the fields 4k+2
// identifier, 4k+3 label, 4k+4 type ('M' euros, 'P' percentage), 4k+5 default in hundredths.
//
// [AMC] keys (n = act number, 0 = every act):
//   Rang               rank of the chosen formula among those proposed (default 1), the
//                      preselection of the next choice; at most 2 digits
//   Formule_carac_<n>  the chosen occurrence's fields joined by '$': field 1 ("Néant" when
//                      empty), fields 2 to 5, then the four fields of each parameter, an empty
//                      default written "Néant"; at most 1 023 characters
//   Formule_<n>        "<code>$<n>" then "$<identifier>$<value in hundredths>" per parameter

// Chooses the formula for act `acte` (0 for the whole invoice): the formulas that apply to it
// (field 1 0 or empty, or that act, or all of them when the invoice holds fewer than 2 acts),
// a list dialog when there are two or more, then their parameters. 1 when chosen (or nothing
// was proposed: Rang "0"), 0 when abandoned (section [AMC] deleted, the message given).
int32_t ChoisirFormuleAMC(int64_t fenetre, int32_t acte, int32_t nombre_actes,
                          const uint8_t* facture, uint64_t longueur_facture,
                          const uint8_t* reponse, uint64_t longueur_reponse);
// Asks the parameters of Formule_carac_<acte> (else Formule_carac_0) and writes Formule_<acte>.
// 1 written, 0 without formula characteristics or when the dialog is cancelled.
int32_t ParametrerFormuleAMC(int32_t acte, const uint8_t* facture, uint64_t longueur);

// The tariff request being built from the invoice zone (set by its builder before a walk of the
// invoice zone with the callbacks below, which keep its used length up to date), and the act
// counter of ActeZUV_Compter (cleared by the caller).
struct RequeteActesZUV {
  uint8_t* donnees = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  int32_t actes = 0;
};
RequeteActesZUV& ActeZUV_Requete();

// Walk callbacks over the invoice zone (KOB_For_each_struct); each answers 0. For an act group
// 1610, 1620 or 1630, the first occurrence of the same group in the request whose field 1 is the
// act's number: RemettreAZero writes "0" into its base and AMO amount (fields 12 and 14 of 1610,
// 7 and 9 of 1620 and 1630), ViderMontantAMC empties its AMC amount (15, respectively 10).
// Other groups, and acts the request lacks, change nothing.
int64_t ActeZUV_RemettreAZero(int32_t id, const uint8_t* groupe, uint64_t reste);
int64_t ActeZUV_ViderMontantAMC(int32_t id, const uint8_t* groupe, uint64_t reste);
// Adds one to the counter for each group 1610, 1620 or 1630.
int64_t ActeZUV_Compter(int32_t id, const uint8_t* groupe, uint64_t reste);

// Change callback of the tariff assistance's act choice (integer field 0: the act number; check
// boxes 0 "Retenir globalement tous les actes" and 1 "Examiner les actes un par un"): ticking a
// box unticks the other and sets the number to 0; a number of 1 or more unticks both; unticking
// a box or typing 0 changes nothing, text fields are ignored. Answers the number of controls it
// changed, their identifiers listed in `sortie`.
int32_t ChoixActesZUV_SurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);
