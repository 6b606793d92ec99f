#pragma once
// Invoice closing: the invoice zone that definition and act entry filled becomes what the
// formatting service receives. Closing prices the acts and applies the exoneration, care-pathway
// and complementary rules, appends the totals group 1910 (its presence marks a closed invoice),
// writes the summary file "Facture.par" of the interface folder for host programs, removes the
// groups the formatting service must not receive, and refuses an invoice that repeats the
// previous one (same patient, same acts, same date).
//
// Totals group 1910: 1 number of acts, 2 total fees, 3 total AMO, 4 fees minus AMO, 5 the AMC
// sum before the AMC computation (with group 1321), 6 the AMC total. Amounts are integers in
// hundredths of a euro, written as text with two decimals.
#include <cstdint>

// What closing asks of the tariff and coding rules, the act pricing and the complementary
// amounts. Until their owners install them each fallback names itself in the analysis trace:
// an operation answers its failure (closing stops), a question answers "no".
struct ServicesClotureFacture {
  // -- tariff and coding rules
  int32_t (*Acte_DepassementATD)(int32_t detail, int32_t occurrence) = nullptr;
  // 1 when the ATD act was generated.
  int32_t (*Acte_GenererATD)(int64_t fenetre, int32_t detail, int32_t occurrence) = nullptr;
  int32_t (*Acte_DepassementAttentat)(int32_t detail, int32_t occurrence) = nullptr;
  int32_t (*Acte_GenererDepassement)(int64_t fenetre, int32_t detail, int32_t occurrence) = nullptr;
  void (*PrixUnitaire_Armer)() = nullptr;
  void (*Acte_CalculerPrixUnitaire)(int64_t fenetre, int32_t occurrence) = nullptr;
  void (*Acte_CalculerPrixUnitaireAutre)(int64_t fenetre, int32_t detail, int32_t occurrence) = nullptr;
  int32_t (*PrixUnitaire_Valide)() = nullptr;
  // Non-zero when the rule failed (it reported why).
  int32_t (*DeterminerExoneration)(int64_t fenetre, int32_t detail, int32_t occurrence,
                                   uint64_t position_1820, const char* champ4, const char* champ5,
                                   const char* champ6, const char* mentions) = nullptr;
  int32_t (*DeterminerCouvertureSaisie)(int64_t fenetre, int32_t detail, int32_t occurrence,
                                        uint64_t position_1820, const char* exoneration,
                                        const char* mentions, const char* champ4,
                                        const char* champ5, const char* champ6) = nullptr;
  int32_t (*Acte_DeterminerExoneration)(int64_t fenetre, int32_t detail, int32_t occurrence,
                                        uint64_t position_1820, const char* exoneration) = nullptr;
  void (*Acte_AnnulerTauxNonRemboursable)(int64_t fenetre, int32_t detail, int32_t occurrence) = nullptr;
  int32_t (*Acte_ControlerGroupe1620)(int32_t detail, int32_t occurrence) = nullptr;
  // 0 when the rate was raised to 100; non-zero stops.
  int32_t (*Acte_Taux100Nature)(int32_t detail, int32_t occurrence) = nullptr;
  // Each gives the change of the used length.
  int64_t (*AppliquerRegleCExoFacture)(uint8_t* zone, uint64_t capacite, uint64_t utilise) = nullptr;
  int32_t (*Acte_AppliquerMTM)(int32_t detail, int32_t occurrence) = nullptr;
  // 0 when the invoice is refused (reported).
  int32_t (*Regles_Finales)(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                            const char* profil) = nullptr;
  int32_t (*Regles_FinalesPostAMC)(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                   const char* profil) = nullptr;
  int64_t (*Facture_AnnulerBasesNonRemboursables)(uint8_t* zone, uint64_t capacite,
                                                  uint64_t utilise) = nullptr;
  int64_t (*Facture_AppliquerPAV)(uint8_t* zone, uint64_t capacite, uint64_t utilise) = nullptr;
  void (*Facture_EffacerGroupesDentsNuls)() = nullptr;
  // -- act pricing and complementary amounts
  int32_t (*Acte_EstCCAM)(int32_t detail, int32_t occurrence) = nullptr;
  int32_t (*Acte_EstLPP)(int32_t detail, int32_t occurrence) = nullptr;
  // Non-zero on failure.
  int32_t (*AMC_AppliquerFormules)(int64_t fenetre, int32_t detail, int32_t occurrence,
                                   int32_t acte) = nullptr;
  int32_t (*AMC_CalculerMontants)(int64_t fenetre) = nullptr;
  int32_t (*EstNatureAPIAS)() = nullptr;
  // 0 on failure.
  int32_t (*CalculerSMG)() = nullptr;
  int32_t (*CalculerAPIAS)() = nullptr;
  // -- command core
  int32_t (*Facture_EstReglementMSORB)(const uint8_t* zone, uint64_t utilise) = nullptr;
  // -- act pricing, once the final rules ran (a rule an act breaks is the first report)
  // The CCAM acts of the zone the pricing found no unit price for, each reported by name;
  // non-zero when there was one: such an act would go out with a base of 0, and closing stops.
  int32_t (*Actes_SignalerSansPrix)(int64_t fenetre, const uint8_t* zone, uint64_t utilise) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesClotureFacture ClotureFacture_DefinirServices(const ServicesClotureFacture& s);

// Closes the current invoice (ZoneFacture) with the settings of `profil`: 0 when closed (or
// closed already), 1 when closing stopped (each stop reported, by closing or by the rule).
int32_t Facture_Finaliser(int64_t fenetre, const char* profil);

// The summary file "Facture.par" as it stood before an invoice began, so that an invoice refused
// at its closing or formatting leaves the host the summary it had (never the refused amounts).
// Facture_GarderResume keeps the file's bytes (or its absence); with `remplacer` false a kept
// state is left as it is. Facture_RendreResume puts the kept state back and forgets it (nothing
// kept: nothing done).
void Facture_GarderResume(bool remplacer);
void Facture_RendreResume();

// Runs the closing and gives the formatting inputs: the two reader resources (64 bytes each),
// the invoice kind (FactureACreer: '1' F, '2' D, '3' 2, 'X' otherwise), the securing mode
// (ModeSecur: '1' M, '0' I, '2' T, '4' D, '5' G, '3' otherwise) and the invoice zone. A failed
// closing removes group 1910 so that the invoice can be closed again. The closing's result.
int32_t Facture_PreparerFormatage(int32_t cas, int64_t fenetre, char* ressource_ps,
                                  char* ressource_lecteur, char* nature, char* mode,
                                  uint8_t** entree, uint64_t* taille);

// 1 when the summary file repeats the previous invoice's index "File<n-1>.hif" (same patient
// INS-C, act dates, codes, quantities, coefficients, teeth, CCAM and refined codes).
int32_t Facture_DetecterDoubleSaisie(const uint8_t* zone, uint64_t utilise);

// Installs the closing in the invoice commands (Facture_PreparerFormatage).
void ClotureFacture_Installer();
