#pragma once
// Whether the chosen practitioner may bill on this workstation, and his workspace: the admission
// of his card and speciality by the build's options, the per-practitioner folders (a working
// directory ending with '#' becomes one folder per practitioner, and his own parameter files
// are merged into the working ones) and his own AMC convention tables seeded from the generic
// ones. Steps of the situation choice (praticiens.h), in this order.
#include <cstdint>
#include <functional>
#include <string>

// Built-in options asked here; the shipped build sets 3, 7, 8, 9, 10, 13, 14 and 24.
inline constexpr int32_t kOptionDossiersParPraticien = 8;
inline constexpr int32_t kOptionCentreSante = 14;
inline constexpr int32_t kOptionSansControleClasse = 42;
inline constexpr int32_t kOptionFournisseurs = 43;

// Whether a built-in option is set (the build's resource table unless a test gives its own).
using OptionsConstruction = std::function<bool(int32_t)>;
bool OptionConstruction(int32_t option);

// The refusal flag (1 refused) of situation n's speciality and card; errors reported with
// KOB_Err_Message, warnings recorded with CapturerSignalement.
int32_t VerifierAdmissionPS(int64_t fenetre, int32_t n, const uint8_t* zone, uint64_t utilise,
                            const OptionsConstruction& options = OptionConstruction);

// The working directories of the practitioner ([PS] `Identifiant`): folders ending with '#'
// created per practitioner, parameter files merged. Only under option 8.
void PreparerRepertoiresPS(const OptionsConstruction& options = OptionConstruction);

// "<id>_Convention.tab", "<id>_Regroup.tab", "<id>_Correspond.tab" (tables directory) and
// "<id>_EmetConf.tab" (certificates directory) copied from the generic tables when missing.
void PreparerTablesAMCPS();

// The identifier of the per-practitioner tables ([PS] `ADELI` with '/' as '.' for a health
// centre, else the billing number without its key); empty when it could not name a file.
std::string IdentifiantTablesPS();

// Whether a situation is a health centre's: `EstSituationCentreSante` (commandes_lots.h).
// A name made of letters, digits, blanks, '.' and '-' only, not empty, without "..".
bool NomPraticienSur(const std::string& nom);
