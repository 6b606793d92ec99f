#pragma once
// French legal time and the date forms of the teleservice answers.
//
// The insurers' servers give some times in universal time (AAAAMMJJHHMMSS); the practitioner
// reads them in French legal time. The offset is not a month table: it follows the Europe/Paris
// rules of the time-zone database (/usr/share/zoneinfo/Europe/Paris, a TZif file), so the
// change happens at 01:00 UTC on the last Sundays of March and October, and any later change of
// the rules comes with the system's tzdata. When that file cannot be read, the rule it ends
// with today ("CET-1CEST,M3.5.0,M10.5.0/3") stands in.
//
// TZif layout read here (big-endian): "TZif", version byte, 15 reserved bytes, six counts
// (isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt), then the version-1 data block with
// 32-bit times; from version 2 a second header and block with 64-bit times follow, then a
// footer "\n<POSIX TZ rule>\n" for the times after the last transition. Every count is checked
// against the bytes really there before use.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A civil date and time, fields as written (month 1-12, day 1-31).
struct DateHeureCivile {
  int annee = 0;
  int mois = 0;
  int jour = 0;
  int heure = 0;
  int minute = 0;
  int seconde = 0;
};

// The offset from universal time, in seconds, of French legal time at the instant `utc`
// (seconds since 1970-01-01 00:00 UTC): 3600 or 7200 under today's rules.
int HeureLegale_DecalageSecondes(int64_t utc);

// Universal time -> French legal time. nullopt for a date outside the calendar (month 13,
// 31 April ...).
std::optional<DateHeureCivile> HeureLegale_DepuisUtc(const DateHeureCivile& utc);

// The rules as read from a TZif image (for tests and the fuzz harness); nullopt when the image
// is not a TZif file this reader accepts. `utc` as above.
std::optional<int> HeureLegale_DecalageDepuisTzif(std::span<const uint8_t> image, int64_t utc);
// The offset under a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; nullopt when the rule
// is not of that form (name, offset, optional summer name and offset, two M rules).
std::optional<int> HeureLegale_DecalageDepuisRegle(std::string_view regle, int64_t utc);

// Date forms of the answers. Each takes characters at fixed positions; a value shorter than
// its form gives "" (nothing is written for it).
// AAAAMMJJ -> JJ/MM/AAAA.
std::string Reponse_DateJJMMAAAA(std::string_view aaaammjj);
// AAAAMMJJHHMMSS[+0h00] -> JJ/MM/AAAA HH:MM:SS, with " UTC+1" or " UTC+2" when the value is
// exactly 19 characters holding "+01.." or "+02.." after the 14 digits.
std::string Reponse_DateHeureFuseau(std::string_view valeur);
// AAAAMMJJHHMMSS read as universal time -> JJ/MM/AAAA HH:MM:SS in French legal time.
std::string Reponse_DateHeureLocale(std::string_view valeur);
