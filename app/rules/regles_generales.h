#pragma once
// The general rules: the checks of an invoice head, run once by the invoice definition before
// any act is entered. Each rule is a predicate over the invoice zone (1 pass, 0 fail);
// Regles_Generales runs them in order, reports each failure (rapport_regles.h: title "Erreur de
// tarification" unless said) and answers 1 pass, 0 fail ([FSE] Règles "N": 1 whatever was
// reported). The rule-state word EtatRegles() is cleared first.
//
// Before the rules: a practitioner of class PR needs the act-coding framework ("Bibliothèque VOD
// non disponible", "Erreur de configuration"); with the framework and CCAM on, a main profile
// without [PS] Caisse takes it from the practitioner's number (its first two characters, "99"
// for "00", then "1"), or the definition stops at once when the invoice has none.
//
// Tables (.tab, tables directory):
//   TableR4  beneficiary's qualité (2 digits) -> 1 sickness, 2 maternity, 3 accident at work:
//            'O' or 'o' when the nature of insurance is allowed for that qualité
//   TableAT  régime (2 digits), one line or several -> 1 the funds it covers ('-' list) or
//            "Néant"/"Tout" (every fund) or "Autre" (the funds of no earlier line), 2 accident
//            at work insured ('O'/'N'), 3 accident at work billable electronically, 4 'N' when
//            an accident at work on the sickness organism of the card is refused
// Act-flux overrides of TableAT ([AT], régime lists): Retrait_risque / Ajout_risque of column 2,
// Retrait_FSE / Ajout_FSE of column 3; each one that applies notes the invoice letter 'W'.
#include <cstdint>
#include <string>

int32_t Regles_Generales(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                         const char* profil);

// The rules, each on the zone (and the owner window for the ones that may ask).
int32_t Regle_ContratTarifairePS(const uint8_t* zone, uint64_t utilise);
int32_t Regle_NatureQualite(const uint8_t* zone, uint64_t utilise);
int32_t Regle_RisqueAT(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
int32_t Regle_ATOrganismeMaladie(const uint8_t* zone, uint64_t utilise);
int32_t Regle_TypeFactureAT(const uint8_t* zone, uint64_t utilise, const char* profil);
int32_t Regle_DateATFacture(const uint8_t* zone, uint64_t utilise);
int32_t Regle_DateATPrescription(const uint8_t* zone, uint64_t utilise);
int32_t Regle_DateAccidentDroitCommunPrescription(const uint8_t* zone, uint64_t utilise);
int32_t Regle_DateMaternitePrescription(const uint8_t* zone, uint64_t utilise);
int32_t Regle_DatePrescriptionNaissance(const uint8_t* zone, uint64_t utilise);
int32_t Regle_ModeSecuriseAME(const uint8_t* zone, uint64_t utilise, const char* profil);

// The TableAT line of the régime and fund (the search always ends: a matching line, else the
// régime's last line); `trouvee` false when the régime has no line. Columns 2 to 4 as read.
struct LigneTableAT {
  bool trouvee = false;
  std::string risque, fse, organisme_maladie;
};
LigneTableAT TableAT_Ligne(const std::string& regime, const std::string& caisse);

// Installs the general rules and the forcing questions into the invoice definition, the forcing
// question of the act-coding framework into the complete CCAM control, the invoice exoneration
// into the invoice closing, and the exoneration's per-act requests, CCAMbis indicator and
// care-pathway surcharge into it.
void ReglesGenerales_Installer();
