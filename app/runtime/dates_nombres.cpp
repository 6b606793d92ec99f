/*
 * Converts dates and numbers to and from text, computes with dates held as numbers AAAAMMJJ,
 * writes time stamps and runs a small chronometer. Date texts are rearranged by character position
 * without being checked, while number texts go through one strict parser that reports a code and
 * leaves 0 on failure. Calendar work splits the number into year, month and day and puts it back
 * together. Functions that return a char* write into buffers shared by the whole process, so a
 * result lasts until the next call that uses the same buffer, and nothing here guards them between
 * threads.
 */
#include "dates_nombres.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "calendrier.h"
#include "chaines.h"
#include "conteneurs.h"
#include "conversion_decimale.h"
#include "horloge.h"

using thelvane::runtime::horloge_lire;
using thelvane::runtime::Instant;

namespace {

// Two-digit years below this are 20AA, the others 19AA.
constexpr unsigned kPivotAnnee = 50;
// The limit holds for the digits before the sign is applied, so -2147483647 is the lowest value
// read and -2147483648 is refused.
constexpr int64_t kMaxEntier = 2147483647;
constexpr int64_t kMaxEntierCourt = 32767;
// Widest text the integer converters take, and the decimal converter.
constexpr uint64_t kLongueurMaxEntier = 11;
// Counted once the '%' and the blanks before it are gone.
constexpr uint64_t kLongueurMaxReel = 19;
// The number text under the zero-padded writers is at most 11 characters.
constexpr int kTailleTexteNombre = 12;
// A longer text is cut at 63 characters, which ReelVersTexte reports with 2.
constexpr int kTailleTexteReel = 64;
// ReelVersTexte reports 1 instead of 0 below this size.
constexpr uint64_t kTailleReelConfortable = 21;
constexpr int kDecimalesMax = 300;
// Days of 400 Gregorian years: the calendar repeats with this period.
constexpr uint64_t kJoursCycle = 146097;
constexpr int kAnneesCycle = 400;

constexpr char kVersion[] = "1.75.2";

// The static result buffers and the chronometer, one set for the process.
struct Etat {
  char date_heure_courante[64];
  // The separators and the terminator come from this initial text: DateJJMMAAAAVersIso overwrites
  // just the digits, so bytes 4, 7 and 10 must stay untouched. jjmmaaaa works the same way.
  char iso[16] = "AAAA-MM-JJ";
  char jjmmaaaa[16] = "JJ/MM/AAAA";
  char utc[64];
  char utc_bis[64];
  char locale[64];
  char locale_decalage[64];
  char compacte[64];
  char compacte_utc[64];
  char utc_millisecondes[64];
  struct {
    int64_t premiere_seconde = 0;  // 0 before the first reading
    int64_t debut = 0;             // start of the current delay, in milliseconds
    int64_t derniere = 0;          // last reading of Chrono_Restant / Chrono_Attendre
  } chrono;
};

Etat g_etat;

// ---------------------------------------------------------------------------------------------
// Clock

std::tm heure_locale(const Instant& instant) {
  // The _r form fills a structure of our own instead of the C library's shared one, so a later
  // call elsewhere cannot change the result.
  std::time_t t = static_cast<std::time_t>(instant.secondes);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

std::tm heure_utc(const Instant& instant) {
  std::time_t t = static_cast<std::time_t>(instant.secondes);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return tm;
}

// "JJ/MM/AA HH:MI:SS" of one reading of the local clock.
char* ecrire_date_heure(char* tampon, std::size_t taille, const std::tm& tm) {
  // tm_year counts from 1900 and tm_mon from 0: March 2024 is 124 and 2, written as 24 and 03. The
  // date takes 8 characters and the space one, so the time starts at offset 9, which callers rely
  // on.
  std::snprintf(tampon, taille, "%2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return tampon;
}

char* ecrire_date_heure_courante(const std::tm& tm) {
  return ecrire_date_heure(g_etat.date_heure_courante, sizeof g_etat.date_heure_courante, tm);
}

char* ecrire_iso8601(char* tampon, std::size_t taille, const std::tm& tm) {
  std::snprintf(tampon, taille, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return tampon;
}

// Fourteen digits with no separators, so texts of four-digit years sort in time order.
char* ecrire_compacte(char* tampon, std::size_t taille, const std::tm& tm) {
  std::snprintf(tampon, taille, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return tampon;
}

// ---------------------------------------------------------------------------------------------
// Date texts by position

void copier(char* sortie, const char* source, std::size_t n) { std::memcpy(sortie, source, n); }

// The four digits of the year of a two-digit year AA: 20AA below the pivot, else 19AA.
void annee_pivot(const char* aa, char* sortie) {
  // Read as the original forms do: a non-digit gives a value outside 0..99, and a negative one
  // is large once compared unsigned.
  int valeur = (static_cast<unsigned char>(aa[0]) - '0') * 10 + (static_cast<unsigned char>(aa[1]) - '0');
  // "49" gives 2049 and "50" gives 1950. With a blank, " 5" counts as -155, which is above the
  // pivot once unsigned, and gives 1745.
  int annee = static_cast<unsigned>(valeur) < kPivotAnnee ? 2000 + valeur : 1900 + valeur;
  // Whatever the two bytes hold, the year falls between 1372 and 4177, so it is four digits long
  // and fills the field exactly. No terminator is written.
  LongVersTexteZeros(annee, sortie, 4);
}

// JJ/MM/AA to AAAAMMJJ, no terminator.
void jjmmaa_vers_aaaammjj(const char* date, char* sortie) {
  // "31/12/49" becomes "20491231". The output is filled while the date is still being read, so the
  // two must not overlap.
  annee_pivot(date + 6, sortie);
  copier(sortie + 4, date + 3, 2);
  copier(sortie + 6, date, 2);
}

// JJ/MM/AAAA to AAAAMMJJ, no terminator.
void jjmmaaaa_vers_aaaammjj(const char* date, char* sortie) {
  copier(sortie, date + 6, 4);
  copier(sortie + 4, date + 3, 2);
  copier(sortie + 6, date, 2);
}

// The "JJ/MM/" of an AAAAMMJJ text, no terminator.
void jour_mois(const char* date, char* sortie) {
  // Eight characters must be readable in `date`. The year is left to the caller, which writes two
  // or four digits from offset 6.
  copier(sortie, date + 6, 2);
  sortie[2] = '/';
  copier(sortie + 3, date + 4, 2);
  sortie[5] = '/';
}

// ---------------------------------------------------------------------------------------------
// Calendar on numbers AAAAMMJJ

struct DateNum {
  // Signed and wide, so that steps back past January or below day 1 can be held before the date is
  // put right.
  int64_t annee;
  int64_t mois;
  int64_t jour;
};

// 20240229 gives 2024, 2 and 29. Nothing is checked: month and day can each be anything from 0 to
// 99.
DateNum decomposer(uint64_t date) {
  return {static_cast<int64_t>(date / 10000), static_cast<int64_t>(date / 100 % 100),
          static_cast<int64_t>(date % 100)};
}

// Takes parts that are not negative and a month and day below 100; a larger part would spill into
// the digits of its neighbour.
uint64_t composer(int64_t annee, int64_t mois, int64_t jour) {
  return static_cast<uint64_t>(annee) * 10000 + static_cast<uint64_t>(mois) * 100 +
         static_cast<uint64_t>(jour);
}

uint64_t composer(const DateNum& d) { return composer(d.annee, d.mois, d.jour); }

// The year's place in the 400-year cycle: same leap status, and it fits an int.
int annee_cycle(int64_t annee) {
  // The remainder of a negative year is negative in C++, so 400 is added before the second one: -1
  // gives 399. 1900 gives 300 and 2000 gives 0, which keeps their different leap status.
  return static_cast<int>(((annee % kAnneesCycle) + kAnneesCycle) % kAnneesCycle);
}

int64_t jours_mois(int64_t annee, int64_t mois) {
  // 0 days for a month that does not exist: DateAjouterJours counts on this to step past such a
  // month, and DateMinutesDepuis to add nothing for it.
  if (mois < 1 || mois > 12) return 0;
  return JoursDansMois(annee_cycle(annee), static_cast<int>(mois));
}

// Leap years from 0 to `annee` included (0 is one); 0 for a negative year.
int64_t bissextiles_jusqua(int64_t annee) {
  if (annee < 0) return 0;
  // The + 1 is year 0. Leap years in a span come from a difference: 491 up to 2023 less 490 up to
  // 2019 leaves one, 2020.
  return annee / 4 - annee / 100 + annee / 400 + 1;
}

// A month outside 1 to 12 is taken as counted on from January of the year (0 is the December
// before); the day is counted on from the month's first (0 is the day before it).
DateNum normaliser_mois(DateNum d) {
  // Months are numbered in one run from January of year 0, which lets month 0 or 13 cross the year
  // by itself: 2024 month 0 has rank 24287, so year 2023 and month 12.
  int64_t rang = d.annee * 12 + d.mois - 1;
  // Division truncates toward zero; taking 11 off a negative rank first makes it round down, so
  // that the month stays within 1 to 12.
  int64_t annee = (rang >= 0 ? rang : rang - 11) / 12;
  return {annee, rang - annee * 12 + 1, d.jour};
}

// Days since 1970-01-01 of a Gregorian date (month 1 to 12, any day).
int64_t jour_civil(int64_t annee, int64_t mois, int64_t jour) {
  // Years are taken to start in March, which puts February 29 at the very end, where it shifts no
  // other month. January and February therefore belong to the year before.
  annee -= mois <= 2 ? 1 : 0;
  int64_t ere = (annee >= 0 ? annee : annee - 399) / 400;
  int64_t annee_ere = annee - ere * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May. The day is simply added, so one outside the month still counts correctly.
  int64_t jour_annee = (153 * (mois > 2 ? mois - 3 : mois + 9) + 2) / 5 + jour - 1;
  int64_t jour_ere = annee_ere * 365 + annee_ere / 4 - annee_ere / 100 + jour_annee;
  // 719468 is the number of days from March 1 of year 0 to 1970-01-01, so that 1970-01-01 gives 0.
  return ere * static_cast<int64_t>(kJoursCycle) + jour_ere - 719468;
}

DateNum date_du_jour_civil(int64_t z) {
  // The inverse of jour_civil, back to days counted from March 1 of year 0.
  z += 719468;
  int64_t ere = (z >= 0 ? z : z - 146096) / static_cast<int64_t>(kJoursCycle);
  int64_t jour_ere = z - ere * static_cast<int64_t>(kJoursCycle);
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next one. Day 146096, the last of the cycle, gives (146096 - 100 + 4 - 1) / 365
  // = 399.
  int64_t annee_ere = (jour_ere - jour_ere / 1460 + jour_ere / 36524 - jour_ere / 146096) / 365;
  int64_t jour_annee = jour_ere - (365 * annee_ere + annee_ere / 4 - annee_ere / 100);
  // Undoes the (153 * m + 2) / 5 of jour_civil; months 10 and 11 of this count are January and
  // February, which belong to the next calendar year.
  int64_t mp = (5 * jour_annee + 2) / 153;
  int64_t jour = jour_annee - (153 * mp + 2) / 5 + 1;
  int64_t mois = mp < 10 ? mp + 3 : mp - 9;
  return {annee_ere + ere * 400 + (mois <= 2 ? 1 : 0), mois, jour};
}

// ---------------------------------------------------------------------------------------------
// Texts to integers

int convertir_entier(char* texte, int64_t maximum, int64_t* valeur) {
  *valeur = 0;
  // Both trims work in the caller's own buffer, so the text stays trimmed after the call.
  // ChaineVersEntierQuatre measures it in that state.
  Chaine_SupprimerBlancsFin(texte);
  Chaine_SupprimerBlancsDebut(texte);
  const char* p = texte;
  if (*p == '\0') return CONVERSION_VIDE;
  bool negatif = false;
  if (*p == '+' || *p == '-') {
    negatif = *p == '-';
    ++p;
    if (*p == '\0') return CONVERSION_SIGNE_SEUL;
  }
  int64_t n = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return CONVERSION_CARACTERE;
    // n is at most `maximum` before each digit, so n * 10 + 9 cannot overflow 64 bits however long
    // the text is.
    n = n * 10 + (*p - '0');
    // Checked at each digit, so a text that is too large is reported as such even if a wrong
    // character follows later. *valeur is still 0 then.
    if (n > maximum) return CONVERSION_TROP_GRAND;
  }
  *valeur = negatif ? -n : n;
  return CONVERSION_OK;
}

// A terminated copy of at most 11 characters through `convertir`; negative gives 12.
template <typename Entier, typename Convertir>
int convertir_compte(const char* texte, uint64_t n, Entier* valeur, Convertir convertir) {
  *valeur = 0;
  // The length is checked before blanks are trimmed, so blanks count toward the 11 characters.
  if (n > kLongueurMaxEntier) return CONVERSION_TROP_LONG;
  char copie[kLongueurMaxEntier + 1];
  // The parser needs a terminated text and trims it in place; the copy gives it both and leaves
  // the caller's text alone.
  Chaine_CopierZ(copie, sizeof copie, texte, n);
  Entier v = 0;
  int code = convertir(copie, &v);
  if (code != CONVERSION_OK) return code;
  // "-0" gets through, since its value is 0.
  if (v < 0) return CONVERSION_NEGATIF;
  *valeur = v;
  return CONVERSION_OK;
}

// Takes off the space character and no other: a tab stays and is left to the parser.
std::string_view sans_blancs_fin(std::string_view texte) {
  while (!texte.empty() && texte.back() == ' ') texte.remove_suffix(1);
  return texte;
}

std::string_view sans_blancs_debut(std::string_view texte) {
  while (!texte.empty() && texte.front() == ' ') texte.remove_prefix(1);
  return texte;
}

// Inherits the rules of ChaineVersEntier: at most 11 characters and no negative number, with 0 in
// *valeur on failure.
int convertir_vue(std::string_view texte, int64_t* valeur) {
  return ChaineVersEntier(texte.data(), texte.size(), valeur);
}

// ---------------------------------------------------------------------------------------------
// Numbers to texts

// `texte` right-aligned in `largeur` bytes behind '0' bytes; false when it is longer.
bool aligner_zeros(std::string_view texte, char* sortie, uint64_t largeur) {
  // Refused before anything is written, so `sortie` stays as it was. Otherwise exactly `largeur`
  // bytes are filled, with no terminator: "42" in 5 gives 00042.
  if (texte.size() > largeur) return false;
  uint64_t zeros = largeur - texte.size();
  std::memset(sortie, '0', zeros);
  std::memcpy(sortie + zeros, texte.data(), texte.size());
  return true;
}

// The digits of a non-negative whole double, most significant first.
std::string chiffres_entiers(double entier) {
  std::string chiffres;
  // The loop runs at least once so that 0 gives "0". For 120 it adds 0, 2, 1 and the text is then
  // reversed. The value must be finite: an infinite one would never fall below 1.
  do {
    double reste = std::fmod(entier, 10.0);
    chiffres.push_back(static_cast<char>('0' + static_cast<int>(reste)));
    entier = std::floor(entier / 10.0);
  } while (entier >= 1.0);
  std::reverse(chiffres.begin(), chiffres.end());
  return chiffres;
}

// Writes as much of `texte` as fits `taille` (one byte kept for the terminator); false when cut.
bool ecrire_borne(char* sortie, uint64_t taille, std::string_view texte) {
  // With no room even for the terminator, nothing may be written, and just an empty text counts as
  // complete.
  if (taille == 0) return texte.empty();
  return Chaine_CopierZ(sortie, taille, texte.data(), texte.size()) == 1;
}

int controle_court(char* texte, int32_t* valeur, uint32_t maximum) {
  int code = ChaineZVersEntierCourt(texte, valeur);
  if (code != CONVERSION_OK) return code;
  // The unsigned comparison refuses negative numbers too: -1 becomes 4294967295. *valeur keeps the
  // number even when 1 is returned.
  return static_cast<uint32_t>(*valeur) > maximum ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Current date and time

char* DateHeureCourante() { return ecrire_date_heure_courante(heure_locale(horloge_lire())); }

void DateDuJour(char* sortie) {
  // The century is worked out again from the two-digit year, so the pivot of annee_pivot applies
  // to the current date as well. `sortie` takes 9 bytes.
  DateJJMMAAVersAAAAMMJJ(DateHeureCourante(), sortie);
}

void MaintenantAAAAMMJJHHMM(char* sortie) {
  // One reading for both the date and the time, so that a call across midnight cannot pair
  // one day's date with the next day's time.
  const char* maintenant = DateHeureCourante();
  // The + 9 skips "JJ/MM/AA " to reach the time within the same text.
  DateHeureVersAAAAMMJJHHMM(maintenant, maintenant + 9, sortie);
}

void MaintenantAAAAMMJJHHMMSS(char* sortie) {
  const char* maintenant = DateHeureCourante();
  DateHeureVersAAAAMMJJHHMMSS(maintenant, maintenant + 9, sortie);
}

// ---------------------------------------------------------------------------------------------
// Conversions between forms

void DateJJMMAAAAVersAAAAMMJJ(const char* date, char* sortie) {
  jjmmaaaa_vers_aaaammjj(date, sortie);
  sortie[8] = '\0';
}

void DateJJMMAAVersAAAAMMJJ(const char* date, char* sortie) {
  jjmmaa_vers_aaaammjj(date, sortie);
  sortie[8] = '\0';
}

// Writes 13 bytes with the terminator. The hour and minute are taken at offsets 0 and 3, so the
// separator between them can be any character.
void DateHeureVersAAAAMMJJHHMM(const char* date, const char* heure, char* sortie) {
  jjmmaa_vers_aaaammjj(date, sortie);
  copier(sortie + 8, heure, 2);
  copier(sortie + 10, heure + 3, 2);
  sortie[12] = '\0';
}

void DateHeureVersAAAAMMJJHHMMSS(const char* date, const char* heure, char* sortie) {
  jjmmaa_vers_aaaammjj(date, sortie);
  copier(sortie + 8, heure, 2);
  copier(sortie + 10, heure + 3, 2);
  copier(sortie + 12, heure + 6, 2);
  sortie[14] = '\0';
}

// "2024-02-29" and "12:34:56" give "20240229123456". The two texts are separate pointers, so both
// halves of one longer stamp can be given.
void DateIsoVersAAAAMMJJHHMMSS(const char* date, const char* heure, char* sortie) {
  copier(sortie, date, 4);
  copier(sortie + 4, date + 5, 2);
  copier(sortie + 6, date + 8, 2);
  copier(sortie + 8, heure, 2);
  copier(sortie + 10, heure + 3, 2);
  copier(sortie + 12, heure + 6, 2);
  sortie[14] = '\0';
}

void DateVersAAAAMMJJHHMM(const char* date, char* sortie) {
  // Length 10 alone means a four-digit year; a text of any other length is read as JJ/MM/AA and
  // must have at least 8 characters.
  if (std::strlen(date) == 10)
    jjmmaaaa_vers_aaaammjj(date, sortie);
  else
    jjmmaa_vers_aaaammjj(date, sortie);
  // The fifth byte copied is the literal's terminator.
  std::memcpy(sortie + 8, "0000", 5);
}

void DateAAAAMMJJVersJJMMAAAA(const char* date, char* sortie) {
  jour_mois(date, sortie);
  copier(sortie + 6, date, 4);
  sortie[10] = '\0';
}

void DateAAAAMMJJVersJJMMAA(const char* date, char* sortie) {
  jour_mois(date, sortie);
  copier(sortie + 6, date + 2, 2);
  sortie[8] = '\0';
}

void DateHeureVersJJMMAAAAHHMMSS(const char* date, char* sortie) {
  // This call also ends the text at offset 10; the space written next replaces that terminator, so
  // the order matters. 20 bytes are needed in all.
  DateAAAAMMJJVersJJMMAAAA(date, sortie);
  sortie[10] = ' ';
  copier(sortie + 11, date + 8, 2);
  sortie[13] = ':';
  copier(sortie + 14, date + 10, 2);
  sortie[16] = ':';
  copier(sortie + 17, date + 12, 2);
  sortie[19] = '\0';
}

void DateVersJJMMAA(const char* date, char* sortie) {
  std::size_t longueur = std::strlen(date);
  // Day and month: the text's first five characters; a shorter text is not read past its end.
  for (std::size_t i = 0; i < 5; ++i) sortie[i] = i < longueur ? date[i] : '?';
  sortie[5] = '/';
  if (longueur == 8)
    copier(sortie + 6, date + 6, 2);
  else if (longueur == 10)
    copier(sortie + 6, date + 8, 2);
  else
    copier(sortie + 6, "??", 2);
  sortie[8] = '\0';
}

char* DateJJMMAAAAVersIso(const char* date) {
  if (date == nullptr) return nullptr;
  // Writes into the shared text, whose dashes are already in place: "29/02/2024" gives
  // "2024-02-29".
  copier(g_etat.iso, date + 6, 4);
  copier(g_etat.iso + 5, date + 3, 2);
  copier(g_etat.iso + 8, date, 2);
  return g_etat.iso;
}

char* DateIsoVersJJMMAAAA(const char* date) {
  if (date == nullptr) return nullptr;
  copier(g_etat.jjmmaaaa, date + 8, 2);
  copier(g_etat.jjmmaaaa + 3, date + 5, 2);
  copier(g_etat.jjmmaaaa + 6, date, 4);
  return g_etat.jjmmaaaa;
}

// ---------------------------------------------------------------------------------------------
// Dates as numbers

int DateNumeriqueValide(uint64_t date) {
  auto [annee, mois, jour] = decomposer(date);
  if (annee < 1800 || annee > 2100 || mois < 1 || mois > 12) return 0;
  // The month was checked just above, so jours_mois gives a real length here: 20230229 is refused
  // because that February has 28 days.
  return jour >= 1 && jour <= jours_mois(annee, mois) ? 1 : 0;
}

uint64_t DateMinutesDepuis(uint64_t date, uint64_t heure, uint32_t anneeBase) {
  auto [annee, mois, jour] = decomposer(date);
  // The day itself is counted, so January 1 of the base year at 0000 gives 1440, not 0.
  int64_t jours = jour;
  for (int64_t m = 1; m < mois; ++m) jours += jours_mois(annee, m);
  // Every year from the base to the one before the date: 365 days, 366 for a leap year.
  int64_t base = anneeBase;
  // From 2020 to 2024 this adds 365 * 4 + 1 = 1461 days. A date in the base year or before adds
  // nothing and is counted from its own January.
  if (annee > base)
    jours += 365 * (annee - base) + bissextiles_jusqua(annee - 1) - bissextiles_jusqua(base - 1);
  // `heure` is a number HHMM: 1230 gives 750 minutes. With base 2020, 20240301 at 1230 is (1 + 31
  // + 29 + 1461) * 1440 + 750 = 2192430.
  return static_cast<uint64_t>(jours) * 1440 + heure / 100 * 60 + heure % 100;
}

uint64_t DateAjouterJours(uint64_t date, uint32_t jours) {
  auto [annee, mois, jour] = decomposer(date);
  jour += jours;
  // Takes off one month at a time until the day fits: 20240131 plus 30 is January 61, then
  // February 30, then March 1.
  while (jour > jours_mois(annee, mois)) {
    // Whole 400-year cycles at once: month by month they would take exactly this many days.
    if (mois >= 1 && mois <= 12 && jour > static_cast<int64_t>(kJoursCycle) + 31) {
      // At least 32 days remain after this, so the month steps still finish the count. Even the
      // largest `jours` takes fewer than 30,000 turns here.
      jour -= kJoursCycle;
      annee += kAnneesCycle;
      continue;
    }
    // A month outside 1 to 12 takes off 0 days and is just stepped over: month 0 moves on to
    // January of the same year, month 13 to January of the next.
    jour -= jours_mois(annee, mois);
    if (++mois > 12) {
      mois = 1;
      ++annee;
    }
  }
  return composer(annee, mois, jour);
}

uint64_t DateRetrancherJours(uint64_t date, uint32_t jours) {
  // Through a count of days: stepping back a year by the length of the year before, or a
  // month at a time keeping the day, lands one day off around February 29 and at the end of
  // long months (31/03/2024 less 30 days would give 30/02/2024).
  auto [annee, mois, jour] = normaliser_mois(decomposer(date));
  // For 20240331 less 30, March 31 is day 19813, and day 19783 converts back to 20240301.
  return composer(date_du_jour_civil(jour_civil(annee, mois, jour) - jours));
}

// ---------------------------------------------------------------------------------------------
// Time stamps

char* Date_Iso8601Utc() {
  return ecrire_iso8601(g_etat.utc, sizeof g_etat.utc, heure_utc(horloge_lire()));
}

// The same form as Date_Iso8601Utc in a buffer of its own, so a caller can hold both texts at
// once.
char* Date_Iso8601UtcBis() {
  return ecrire_iso8601(g_etat.utc_bis, sizeof g_etat.utc_bis, heure_utc(horloge_lire()));
}

char* Date_Iso8601Locale() {
  return ecrire_iso8601(g_etat.locale, sizeof g_etat.locale, heure_locale(horloge_lire()));
}

char* Date_MaintenantIso8601Local() {
  std::tm tm = heure_locale(horloge_lire());
  // The offset is that of metropolitan France whatever the machine's zone: +01:00, and
  // +02:00 while daylight-saving time is in force.
  int decalage = 1 + (tm.tm_isdst > 0 ? 1 : 0);
  std::snprintf(g_etat.locale_decalage, sizeof g_etat.locale_decalage,
                "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d+%2.2d:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, decalage);
  return g_etat.locale_decalage;
}

std::string thelvane::runtime::date_heure_courante() {
  char tampon[64];
  // The local buffer is copied into the string before it goes away, so this form leaves the shared
  // buffers alone and its result stays with the caller.
  return ecrire_date_heure(tampon, sizeof tampon, heure_locale(horloge_lire()));
}

std::string thelvane::runtime::maintenant_compact() {
  char tampon[64];
  return ecrire_compacte(tampon, sizeof tampon, heure_locale(horloge_lire()));
}

char* Date_Compacte() {
  return ecrire_compacte(g_etat.compacte, sizeof g_etat.compacte, heure_locale(horloge_lire()));
}

char* Date_CompacteUtc() {
  return ecrire_compacte(g_etat.compacte_utc, sizeof g_etat.compacte_utc,
                         heure_utc(horloge_lire()));
}

char* Date_Iso8601UtcMillisecondes() {
  // Seconds and milliseconds come from one reading; two could pair the end of one second with the
  // start of the next.
  Instant instant = horloge_lire();
  std::tm tm = heure_utc(instant);
  std::snprintf(g_etat.utc_millisecondes, sizeof g_etat.utc_millisecondes,
                "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(instant.microsecondes / 1000));
  return g_etat.utc_millisecondes;
}

// ---------------------------------------------------------------------------------------------
// Chronometer

int64_t Chrono_Millisecondes() {
  Instant instant = horloge_lire();
  if (g_etat.chrono.premiere_seconde == 0) g_etat.chrono.premiere_seconde = instant.secondes;
  // The origin is the whole second of the first reading, not its exact instant. A first reading at
  // 100.250 s gives 250, and one at 102.100 s then gives 2100.
  return (instant.secondes - g_etat.chrono.premiere_seconde) * 1000 + instant.microsecondes / 1000;
}

void Chrono_Demarrer() { g_etat.chrono.debut = Chrono_Millisecondes(); }

int64_t Chrono_Restant(int64_t delai) {
  int64_t maintenant = Chrono_Millisecondes();
  g_etat.chrono.derniere = maintenant;
  // The clock can be set back, which puts the present before the start; the delay then counts as
  // used up.
  if (maintenant < g_etat.chrono.debut) return 0;
  // With a start at 250 and a delay of 1000, a reading of 900 leaves 350 and one of 1300 gives
  // -50: a late call returns a negative number, not 0.
  return delai + g_etat.chrono.debut - maintenant;
}

void Chrono_Attendre(int64_t delai) {
  for (;;) {
    int64_t maintenant = Chrono_Millisecondes();
    g_etat.chrono.derniere = maintenant;
    // The second test ends the wait when the clock goes back; without it the loop would run until
    // the clock had caught up. The loop does not sleep, so the thread stays busy for the whole
    // delay.
    if (maintenant >= g_etat.chrono.debut + delai || maintenant < g_etat.chrono.debut) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Texts to integers

int ChaineZVersEntier(char* texte, int64_t* valeur) {
  return convertir_entier(texte, kMaxEntier, valeur);
}

int ChaineZVersEntierCourt(char* texte, int32_t* valeur) {
  int64_t v = 0;
  // v is within -32767 to 32767, or 0 after a failure, so the narrowing that follows loses
  // nothing.
  int code = convertir_entier(texte, kMaxEntierCourt, &v);
  *valeur = static_cast<int32_t>(v);
  return code;
}

int ChaineVersEntier(const char* texte, uint64_t n, int64_t* valeur) {
  return convertir_compte(texte, n, valeur, ChaineZVersEntier);
}

int ChaineVersEntierCourt(const char* texte, uint64_t n, int32_t* valeur) {
  return convertir_compte(texte, n, valeur, ChaineZVersEntierCourt);
}

int ChaineVersEntierPourcent(const char* texte, uint64_t n, int64_t* valeur) {
  std::string_view vue = sans_blancs_fin(std::string_view(texte, n));
  // Drops the sign without dividing: "12 %" gives 12, whereas ChaineVersReelPourcent gives 0.12
  // for it.
  if (!vue.empty() && vue.back() == '%') vue = sans_blancs_fin(vue.substr(0, vue.size() - 1));
  return convertir_vue(vue, valeur);
}

int IntervalleVersEntiers(const char* texte, uint64_t n, int64_t* premier, int64_t* second) {
  // Brackets are optional and are each taken off separately, with blanks on either side: "[ 3 ; 7
  // ]" and "3-7" both give 3 and 7.
  std::string_view vue = sans_blancs_fin(std::string_view(texte, n));
  if (!vue.empty() && vue.back() == ']') vue = sans_blancs_fin(vue.substr(0, vue.size() - 1));
  vue = sans_blancs_debut(vue);
  if (!vue.empty() && vue.front() == '[') vue = sans_blancs_debut(vue.substr(1));
  // Splits at the first separator found, so in "1-2-3" the second part is "2-3", which the parser
  // refuses.
  auto separateur = vue.find_first_of(",-;");
  std::string_view texte_premier = sans_blancs_fin(vue.substr(0, separateur));
  std::string_view texte_second;
  if (separateur != std::string_view::npos)
    texte_second = sans_blancs_debut(vue.substr(separateur + 1));
  // The codes are added, so the sum does not tell which half failed. Each half is stored
  // separately: a refused one is 0 while the other keeps its number.
  return convertir_vue(texte_premier, premier) + convertir_vue(texte_second, second);
}

int ListeNombres_Compter(const char* texte) {
  std::string_view reste(texte);
  int nombre = 0;
  for (;;) {
    auto fin = reste.find_first_of("+,-");
    int64_t valeur = 0;
    // One empty or wrong element voids the whole list: "1,5-8" gives 3, but "1,,2" and a list
    // ending in a separator give 0.
    if (convertir_vue(reste.substr(0, fin), &valeur) != CONVERSION_OK) return 0;
    ++nombre;
    if (fin == std::string_view::npos) return nombre;
    reste.remove_prefix(fin + 1);
  }
}

// Elements after the one asked for are not looked at, and 0 is also the answer for a refused
// element, so call ListeNombres_Compter first to know that the whole list is good.
int32_t ListeNombres_Element(const char* texte, int i) {
  std::string_view reste(texte);
  for (int rang = 0;; ++rang) {
    auto fin = reste.find_first_of("+,-");
    int64_t valeur = 0;
    if (convertir_vue(reste.substr(0, fin), &valeur) != CONVERSION_OK) return 0;
    // An index past the end, or a negative one, gives the last number: in "4,5,6", 1 gives 5 and 9
    // gives 6.
    if (rang == i || fin == std::string_view::npos) return static_cast<int32_t>(valeur);
    reste.remove_prefix(fin + 1);
  }
}

int ChaineVersReelPourcent(const char* texte, uint64_t n, double* valeur) {
  *valeur = 0;
  std::string_view vue(texte, n);
  // The sign counts if it is the very last character. "12.5 %" is then read as 12.5 and stored as
  // 0.125.
  bool pourcent = !vue.empty() && vue.back() == '%';
  if (pourcent) vue = sans_blancs_fin(vue.substr(0, vue.size() - 1));
  if (vue.size() > kLongueurMaxReel) return CONVERSION_TROP_LONG;
  char copie[kLongueurMaxReel + 1];
  Chaine_CopierZ(copie, sizeof copie, vue.data(), vue.size());
  double v = 0;
  int code = ChaineZVersReel(copie, &v);
  if (code != CONVERSION_OK) return code;
  if (v < 0) return CONVERSION_NEGATIF;
  *valeur = pourcent ? v / 100 : v;
  return CONVERSION_OK;
}

// ---------------------------------------------------------------------------------------------
// Numbers to texts

int LongVersTexteZeros(int64_t valeur, char* sortie, uint64_t largeur) {
  char texte[kTailleTexteNombre];
  int code = LongVersTexte(valeur, texte, kTailleTexteNombre);
  // A text too wide for the field takes precedence over the code of LongVersTexte; of its codes, 2
  // alone is passed on.
  if (!aligner_zeros(texte, sortie, largeur)) return CONVERSION_TROP_LONG;
  return code == 2 ? 2 : 0;
}

int EntierVersTexteZeros(int32_t valeur, char* sortie, uint64_t largeur) {
  char texte[kTailleTexteNombre];
  int code = EntierVersTexte(valeur, texte, kTailleTexteNombre);
  if (!aligner_zeros(texte, sortie, largeur)) return CONVERSION_TROP_LONG;
  return code == 2 ? 2 : 0;
}

// Returns 2 when the text was cut, 1 when it is complete but `taille` is below 21, and 0
// otherwise.
int ReelVersTexte(char* sortie, uint64_t taille, int decimales, double valeur) {
  // Beyond this a double has no more decimals to show, and 10^k would overflow.
  decimales = std::clamp(decimales, 0, kDecimalesMax);
  // Half a unit of the last decimal is added away from zero before the split, so that a carry
  // reaches the whole part: 9.96 with one decimal becomes 10.01 and gives "10.0".
  double demi = 0.5 / std::pow(10.0, decimales);
  double arrondi = valeur >= 0 ? valeur + demi : valeur - demi;
  double entier = 0;
  double fraction = 0;
  // An infinite or NaN value leaves both parts at 0, which keeps chiffres_entiers from looping
  // without end.
  if (std::isfinite(arrondi)) Reel_SeparerEntierFraction(arrondi, &entier, &fraction);
  bool negatif = arrondi < 0;
  // Both parts carry the sign of the value, and the digit writer takes none, so each is turned
  // positive once the sign is noted.
  if (negatif) {
    entier = -entier;
    fraction = -fraction;
  }
  std::string texte = negatif ? "-" : "";
  texte += chiffres_entiers(entier);
  if (decimales > 0) {
    texte += '.';
    // F x 10^k truncated, on k digits; kept below 10^k should the product round up to it.
    double echelle = std::pow(10.0, decimales);
    double chiffres = std::min(std::trunc(fraction * echelle), echelle - 1);
    std::string partie = chiffres_entiers(std::max(chiffres, 0.0));
    // Puts back the zeros just after the point, which a number loses: 3.05 with two decimals gives
    // 5 here and needs "05".
    if (partie.size() < static_cast<std::size_t>(decimales))
      texte.append(static_cast<std::size_t>(decimales) - partie.size(), '0');
    texte += partie;
  }
  if (!ecrire_borne(sortie, taille, texte)) return 2;
  return taille >= kTailleReelConfortable ? 0 : 1;
}

int ReelVersTexteZeros(char* sortie, uint64_t largeur, int decimales, double valeur) {
  char texte[kTailleTexteReel];
  int code = ReelVersTexte(texte, sizeof texte, decimales, valeur);
  if (!aligner_zeros(texte, sortie, largeur)) return CONVERSION_TROP_LONG;
  return code == 2 ? 2 : 0;
}

int ReelVersTexteExposant(char* sortie, uint64_t taille, int chiffres, double valeur) {
  // `chiffres` counts the digits after the point, and they are cut, not rounded: 1234.5 with 3
  // gives "1.234e3".
  chiffres = std::max(chiffres, 0);
  std::string texte = valeur < 0 ? "-" : "";
  double magnitude = std::fabs(valeur);
  int exposant = 0;
  if (!std::isfinite(magnitude)) {
    texte += std::isnan(magnitude) ? "nan" : "inf";
    return ecrire_borne(sortie, taille, texte) ? 0 : 2;
  }
  // Zero skips this step because its logarithm is infinite; it keeps exponent 0 and is written as
  // plain zeros.
  if (magnitude != 0) {
    exposant = static_cast<int>(std::floor(std::log10(magnitude)));
    double mantisse = magnitude / std::pow(10.0, exposant);
    // log10 may land one off near powers of ten.
    if (mantisse >= 10) {
      ++exposant;
      mantisse /= 10;
    } else if (mantisse < 1) {
      --exposant;
      mantisse *= 10;
    }
    magnitude = mantisse;
  }
  for (int i = 0; i <= chiffres; ++i) {
    // The multiplications by 10 below can drift slightly; the clamp keeps each step to a single
    // digit.
    int chiffre = std::clamp(static_cast<int>(magnitude), 0, 9);
    texte += static_cast<char>('0' + chiffre);
    if (i == 0 && chiffres > 0) texte += '.';
    magnitude = (magnitude - chiffre) * 10;
  }
  // An exponent of 0 is left out, so 5 with one digit gives "5.0".
  if (exposant != 0) {
    texte += 'e';
    texte += std::to_string(exposant);
  }
  return ecrire_borne(sortie, taille, texte) ? 0 : 2;
}

// Cuts toward zero, so both parts keep the sign: -2.75 gives -2 and -0.75. Below 1 in size the
// whole part is set to a plain 0, where trunc could give -0.
void Reel_SeparerEntierFraction(double valeur, double* entier, double* fraction) {
  *entier = std::fabs(valeur) < 1 ? 0.0 : std::trunc(valeur);
  *fraction = valeur - *entier;
}

void Flottant_SeparerEntierFraction(float valeur, float* entier, float* fraction) {
  *entier = std::fabs(valeur) < 1 ? 0.0f : std::trunc(valeur);
  *fraction = valeur - *entier;
}

// ---------------------------------------------------------------------------------------------
// Checks of dialog integer fields

int Controle_Entier1(char* texte, int32_t* valeur) { return controle_court(texte, valeur, 1); }
int Controle_Entier9(char* texte, int32_t* valeur) { return controle_court(texte, valeur, 9); }
int Controle_Entier99(char* texte, int32_t* valeur) { return controle_court(texte, valeur, 99); }
int Controle_Entier999(char* texte, int32_t* valeur) { return controle_court(texte, valeur, 999); }
int Controle_Entier9999(char* texte, int32_t* valeur) {
  return controle_court(texte, valeur, 9999);
}

int Controle_Entier99999(char* texte, int32_t* valeur) {
  int64_t v = 0;
  // Goes through the long converter because 99999 is beyond the 32767 that the short one accepts.
  int code = ChaineZVersEntier(texte, &v);
  *valeur = static_cast<int32_t>(v);
  if (code != CONVERSION_OK) return code;
  return static_cast<uint32_t>(*valeur) > 99999 ? 1 : 0;
}

int Controle_EntierLong(char* texte, int32_t* valeur) {
  int64_t v = 0;
  int code = ChaineZVersEntier(texte, &v);
  *valeur = static_cast<int32_t>(v);
  return code;
}

int ChaineVersEntierQuatre(char* texte, int32_t* valeur) {
  int code = ChaineZVersEntierCourt(texte, valeur);
  if (code != CONVERSION_OK) return code;
  // Counts what is left after the converter trimmed the text in place: " 0012 " passes and "12"
  // gives 1. A sign counts as one of the four characters.
  return std::strlen(texte) == 4 ? 0 : 1;
}

// `valeur` must point to an int32_t, whatever its declared type.
int32_t ChaineVersEntierUnChiffre(char* texte, void* valeur) {
  return controle_court(texte, static_cast<int32_t*>(valeur), 9);
}
int32_t ChaineVersEntierDeuxChiffres(char* texte, void* valeur) {
  return controle_court(texte, static_cast<int32_t*>(valeur), 99);
}
int32_t ChaineVersEntierTroisChiffres(char* texte, void* valeur) {
  return controle_court(texte, static_cast<int32_t*>(valeur), 999);
}
int32_t ChaineVersEntierQuatreChiffres(char* texte, void* valeur) {
  return controle_court(texte, static_cast<int32_t*>(valeur), 9999);
}
int32_t ChaineVersEntierCinqChiffres(char* texte, void* valeur) {
  return controle_court(texte, static_cast<int32_t*>(valeur), 99999);
}

int Controle_DateNumerique(char* texte, int32_t* valeur) {
  int64_t v = 0;
  int code = ChaineZVersEntier(texte, &v);
  *valeur = static_cast<int32_t>(v);
  if (code != CONVERSION_OK) return code;
  // Must come before the conversion to unsigned below, which would turn a negative number into a
  // huge date.
  if (v < 0) return 1;
  // Months 13 and beyond are refused like month 0.
  return DateNumeriqueValide(static_cast<uint64_t>(v)) ? 0 : 2;
}

// ---------------------------------------------------------------------------------------------

int VersionApplication(const void* /*inutilise*/, char* sortie) {
  // The size includes the terminator: `sortie` needs 7 bytes, and the length returned is 6.
  std::memcpy(sortie, kVersion, sizeof kVersion);
  return static_cast<int>(sizeof kVersion - 1);
}
