#pragma once
// What the practitioner's settings files share: "ER.par" (tariff contract), "CS.par" (salaried
// practitioners of a health centre) and "RP.par" (replacing practitioners) of the application
// folder hold practitioners' identities, so they are kept for the user alone (created 0600, a
// wider mode narrowed); the practitioner's section names; the working date; and the rewrite of
// a practitioner-card zone, done whole or not at all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The path of a file of the application folder.
std::string ReglagesPS_Chemin(const char* nom);

// Key `Numéro` of section `PS` of the main profile (at most 8 characters).
std::string ReglagesPS_NumeroFacturation();
// Key `ADELI` of section `PS`, every "/" replaced by ".".
std::string ReglagesPS_IdentifiantNational();
// The practitioner's own section: the billing number, or the national identifier when the
// billing number is a health centre's (third character "0").
std::string ReglagesPS_Section();
// Key `Situation` of section `PS` (default 1).
int32_t ReglagesPS_Situation();

// The working date as AAAAMMJJ: `Date_du_jour` of `Paramètres` when set ("JJ/MM/AA", years below
// 50 being 20xx), else today; 0 when the key does not read as a date.
int64_t ReglagesPS_DateTravail();
// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ; 0 for any other text.
int64_t ReglagesPS_LireDate(const std::string& texte);

// Rewrites a practitioner-card zone through `modifier`, which edits a copy holding room for
// any growth and answers its used length. The rewritten bytes when they fit the zone's
// capacity; otherwise nothing (the refusal traced): the caller keeps the zone as it was.
std::optional<std::vector<uint8_t>> ReglagesPS_ZoneReecrite(
    const uint8_t* zone, uint64_t capacite, uint64_t utilise, const char* operation,
    const std::function<uint64_t(uint8_t* copie, uint64_t capacite_copie, uint64_t utilise)>&
        modifier);
