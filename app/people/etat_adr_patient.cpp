/*
 * Reads the stored ADR state of a beneficiary from two kinds of source: the in-memory zones, and a
 * profile file. The zone readers cut the indicator or the date out of one field and answer from
 * buffers in lecteurs(), so a caller keeps the text by copying it before calling the same reader
 * again. The file readers share lire_etat, which goes through the sections in order and compares
 * the stored day with the clock's, turning an older state into '2'.
 */
#include "etat_adr_patient.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "couverture.h"
#include "cp1252.h"
#include "horloge.h"
#include "profils.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kGroupeEtatADR = 7;
constexpr int32_t kChampEtatADR = 5;
// A stored state without its time compares this one, which is never today.
constexpr const char* kDateHeureParDefaut = "20140101000000";

// The readers' answers, each overwritten by the next call of its reader.
struct EtatLecteurs {
  // Sizes are the longest answer plus its NUL: one character for an indicator, fourteen digits for
  // a date and time.
  char indicateur_amo[2] = {};
  char date_heure[15] = {};
  char indicateur_amc[2] = {};
};
EtatLecteurs& lecteurs() {
  static EtatLecteurs e;
  return e;
}

std::string_view champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

// Cuts the text to `taille` - 1 bytes and ends it with NUL; a size of 0 writes nothing.
void copier(char* sortie, std::size_t taille, std::string_view t) {
  if (taille == 0) return;
  const std::size_t n = t.size() < taille - 1 ? t.size() : taille - 1;
  if (n != 0) std::memcpy(sortie, t.data(), n);
  sortie[n] = '\0';
}

// Today from the clock as AAAAMMJJ (local time).
std::string aujourdhui() {
  const std::time_t s = static_cast<std::time_t>(thelvane::runtime::horloge_lire().secondes);
  std::tm tm{};
  localtime_r(&s, &tm);
  char t[16];
  // The remainders bound each number to its width, so the text is eight digits and can be compared
  // with the start of a stored time.
  std::snprintf(t, sizeof t, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100);
  return t;
}

// The key from the sections in order, a later section with the key overriding an earlier one.
std::string lire_sections(std::initializer_list<const char*> sections, const char* cle,
                          const char* defaut, std::size_t taille, const char* fichier) {
  // The value found so far is passed as the default of the next read, so a section without the key
  // leaves it unchanged.
  std::string v = defaut;
  const auto t = static_cast<uint32_t>(taille == 0 ? 1 : taille);
  for (const char* s : sections) v = Ini_LireCle(s, cle, v.c_str(), fichier, t);
  return v;
}

int32_t lire_etat(char* tampon, std::size_t taille, const char* fichier, const char* cle,
                  bool avec_amc, bool ajouter_heure) {
  if (tampon == nullptr || taille == 0 || fichier == nullptr) return 0;
  const char* ben = "Bénéficiaire"_w1252.c_str();
  std::string etat = avec_amc ? lire_sections({ben, "Beneficiaire", "AMC"}, cle, "", taille, fichier)
                              : lire_sections({ben, "Beneficiaire"}, cle, "", taille, fichier);
  if (etat.empty()) {
    tampon[0] = '\0';
    return 0;
  }
  const std::string heure =
      avec_amc ? lire_sections({ben, "Beneficiaire", "AMC"}, "ADR_DateTime", kDateHeureParDefaut, 15, fichier)
               : lire_sections({ben, "Beneficiaire"}, "ADR_DateTime", kDateHeureParDefaut, 15, fichier);
  // Only the day counts. With the clock on 14/03/2025, "1" stored with "20250314101500" stays '1',
  // and the AMO reader answers "120250314101500".
  if (heure.size() >= 8 && heure.compare(0, 8, aujourdhui()) == 0) {
    if (ajouter_heure) etat += heure;
  } else {
    // `etat` is not empty here, as the empty case has already returned.
    etat[0] = '2';
  }
  copier(tampon, taille, etat);
  return 1;
}

}  // namespace

bool ADR_ResultatSansIndicateur(std::string_view resultat) {
  return resultat.size() == 8 && resultat.find_first_not_of("0123456789") == std::string_view::npos;
}

const char* ADR_LireIndicateurAMO(int32_t n, const uint8_t* zone, uint64_t utilise) {
  const std::string_view t = champ(kGroupeEtatADR, n, kChampEtatADR, zone, utilise);
  // "20250314" alone would otherwise give its '2' as the indicator, which means a state not of the
  // current day.
  copier(lecteurs().indicateur_amo, 2, ADR_ResultatSansIndicateur(t) ? std::string_view{} : t.substr(0, 1));
  return lecteurs().indicateur_amo;
}

const char* ADR_LireDateHeure(int32_t n, const uint8_t* zone, uint64_t utilise) {
  const std::string_view t = champ(kGroupeEtatADR, n, kChampEtatADR, zone, utilise);
  // "120250314101500" gives "20250314101500". The size test also keeps substr(1) off an empty
  // text, where it would throw.
  const std::string_view date = ADR_ResultatSansIndicateur(t) ? t
                                : t.size() < 2                ? std::string_view{}
                                                              : t.substr(1, 14);
  copier(lecteurs().date_heure, 15, date);
  return lecteurs().date_heure;
}

const char* ADR_LireIndicateurAMC(int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  std::string_view t;
  if (zone != nullptr && Beneficiaire_LireChamp112(n, zone, utilise, 1, &d, &l) != 0)
    t = {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
  copier(lecteurs().indicateur_amc, 2, t.substr(0, 1));
  return lecteurs().indicateur_amc;
}

int32_t ADR_LireEtatAMO(char* tampon, std::size_t taille, const char* fichier) {
  return lire_etat(tampon, taille, fichier, "ADR_AMO", false, true);
}

int32_t ADR_LireEtatAMC(char* tampon, std::size_t taille, const char* fichier) {
  return lire_etat(tampon, taille, fichier, "ADR_AMC", true, false);
}
