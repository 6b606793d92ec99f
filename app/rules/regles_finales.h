#pragma once
// The final rules of an invoice, once every act is entered and priced, and the device check after
// the complementary (AMC) amounts. Reports, forcing, the [FSE] Règles switch and the rule-state
// word follow rapport_regles.h: a failure is reported and the rules go on (a dialog asking to
// stop ends them at once); with the switch "N" every failure is still reported and both groups
// answer 1. Forced final rules leave the invoice letter 'T'.
//
// In order: the lone CCAM act's association clean-up ([Paramètres] CCAM_auto "O"), the complete
// CCAM control (its answer starts the result), the B2 size (at most 999 detail records), the CMU
// qualifier state, unit-price order, fees against base (not under built-in option 26), victims
// of terrorism, care-pathway exclusion and emergency (P2150, P2151), the recently installed
// practitioner (P2152, P2153, table PdSInst and [Installation]), specific direct access (P2154,
// P2155, tables PdS16_1 and PdS16_2), care baskets, then per act the coordination surcharges
// (P2156), MPC, MCE/MTA, the A/B qualifiers, the prior agreement under free medical care, the ATL
// ceiling and the support act (table Table12), the ALD right; then the securing mode, the remote
// acts' prescriber (P2157), the remote consultation warning, the mixed IVG acts (P2158), the
// online rights service, the card types and the patient-card session of the electronic mode.
#include <cstdint>

// What the final rules ask of the teleservices. Until their owner installs them each names
// itself in the analysis trace: the class tests answer 0, the rights request answers "failed".
struct ServicesReglesFinales {
  int32_t (*ADRi_EnErreur)() = nullptr;
  int32_t (*Facture_ContientActpreco)(const uint8_t* zone, uint64_t utilise) = nullptr;
  int32_t (*Facture_ContientActprete)(const uint8_t* zone, uint64_t utilise) = nullptr;
  int32_t (*Facture_ContientActpresc)(const uint8_t* zone, uint64_t utilise) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesReglesFinales ReglesFinales_DefinirServices(const ServicesReglesFinales& s);

// 1 pass, 0 the invoice is refused (each failure reported). `profil` null: the main profile.
int32_t Regles_Finales(int64_t fenetre, const uint8_t* zone, uint64_t utilise, const char* profil);
int32_t Regles_FinalesPostAMC(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                              const char* profil);

// The rules one by one (1 pass, 0 fail), for the groups above and their tests.
// The B2 detail records the invoice needs (3 per act entry; per act of 1610 one per started
// five 1710, one per 1730, one with a 1860, one with a 2100); 1 below 1000.
int32_t Regle_NombreActesB2(const uint8_t* zone, uint64_t utilise, int64_t* nombre = nullptr);
int32_t Regle_OrdrePrixUnitaire(const uint8_t* zone, uint64_t utilise);
int32_t Regle_HonorairesBase(const uint8_t* zone, uint64_t utilise);
int32_t Regle_ExonerationAttentat(const uint8_t* zone, uint64_t utilise);
int32_t Regle_ExclusionParcours(const uint8_t* zone, uint64_t utilise);
int32_t Regle_UrgenceParcours(const uint8_t* zone, uint64_t utilise);
// The sale price limit of a device act (1610, speciality of class FR): limit x units not below
// the AMO plus AMC reimbursable amounts; traced.
int32_t Regle_PrixLimiteVente(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                              uint64_t utilise);

// Installs the final rules into the invoice closing and the derogation-act test into the
// "MSORB" settlement test.
void ReglesFinales_Installer();
