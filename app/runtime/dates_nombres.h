#pragma once
// Dates, times and numbers as the application's short texts.
//
// Date and time forms (JJ day, MM month, AA two-digit year, AAAA year, HH hours, MI minutes,
// SS seconds):
//   JJ/MM/AA  JJ/MM/AAAA  AAAA-MM-JJ  AAAAMMJJ (text, or a number such as 20240305)
//   AAAAMMJJHHMI  AAAAMMJJHHMISS  HH:MI  HH:MI:SS  HHMI (a number of up to 4 digits)
// A two-digit year below 50 is 20AA, any other 19AA: every conversion from a two-digit year
// follows this, today's date included.
//
// Date texts are converted by position: nothing is checked, a text without its separators
// gives digits at the wrong places. Inputs are plain bytes without terminator unless said;
// outputs marked "terminated" get a NUL. Helpers that answer a pointer use one static buffer
// each, overwritten by their next call; those and the chronometer are for one thread at a time.
//
// Clock readings go through horloge.h. Local time is the machine's (TZ).
#include <cstdint>
#include <string>

// Results of the text-to-number converters, shared by all of them.
enum : int {
  CONVERSION_OK = 0,
  CONVERSION_VIDE = 1,          // empty text (after trimming)
  CONVERSION_SIGNE_SEUL = 2,    // a sign alone
  CONVERSION_CARACTERE = 3,     // a non-digit (in the integer part, for decimals)
  CONVERSION_TROP_GRAND = 4,    // magnitude too large (integers)
  CONVERSION_DECIMALES = 4,     // a non-digit in the decimal part (decimals)
  CONVERSION_TROP_LONG = 11,    // text longer than the converter takes, or wider than the field
  CONVERSION_NEGATIF = 12,      // negative where only non-negative values are taken
};

// ---------------------------------------------------------------------------------------------
// Current date and time.

// Static "JJ/MM/AA HH:MI:SS" (17 characters).
char* DateHeureCourante();
// Today as AAAAMMJJ, terminated (9 bytes); the year comes from the two-digit year.
void DateDuJour(char* sortie);
// Now as AAAAMMJJHHMI (13 bytes) and AAAAMMJJHHMISS (15 bytes), terminated, from one reading
// of the clock.
void MaintenantAAAAMMJJHHMM(char* sortie);
void MaintenantAAAAMMJJHHMMSS(char* sortie);

// ---------------------------------------------------------------------------------------------
// Conversions between forms.

void DateJJMMAAAAVersAAAAMMJJ(const char* date, char* sortie);
void DateJJMMAAVersAAAAMMJJ(const char* date, char* sortie);
// JJ/MM/AA and HH:MI to AAAAMMJJHHMI.
void DateHeureVersAAAAMMJJHHMM(const char* date, const char* heure, char* sortie);
// JJ/MM/AA and HH:MI:SS to AAAAMMJJHHMISS.
void DateHeureVersAAAAMMJJHHMMSS(const char* date, const char* heure, char* sortie);
// AAAA-MM-JJ and HH:MI:SS to AAAAMMJJHHMISS.
void DateIsoVersAAAAMMJJHHMMSS(const char* date, const char* heure, char* sortie);
// A terminated JJ/MM/AAAA (exactly 10 characters) or JJ/MM/AA (any other length) to AAAAMMJJ
// followed by "0000".
void DateVersAAAAMMJJHHMM(const char* date, char* sortie);
void DateAAAAMMJJVersJJMMAAAA(const char* date, char* sortie);
// AAAAMMJJ to JJ/MM/AA (the year's last two digits).
void DateAAAAMMJJVersJJMMAA(const char* date, char* sortie);
// AAAAMMJJHHMISS to "JJ/MM/AAAA HH:MI:SS".
void DateHeureVersJJMMAAAAHHMMSS(const char* date, char* sortie);
// A terminated JJ/MM/AA (8 characters) or JJ/MM/AAAA (10) to JJ/MM/AA; any other length gives
// the day and month followed by "/??".
void DateVersJJMMAA(const char* date, char* sortie);
// JJ/MM/AAAA to a static AAAA-MM-JJ; null gives null.
char* DateJJMMAAAAVersIso(const char* date);
// AAAA-MM-JJ to a static JJ/MM/AAAA; null gives null.
char* DateIsoVersJJMMAAAA(const char* date);

// ---------------------------------------------------------------------------------------------
// Dates as numbers AAAAMMJJ.

// 1 when the year is 1800 to 2100, the month 1 to 12 and the day within the month.
int DateNumeriqueValide(uint64_t date);
// A count of minutes since the start of year `anneeBase` that orders date-times; differences
// are elapsed minutes. `heure` is HHMI.
uint64_t DateMinutesDepuis(uint64_t date, uint64_t heure, uint32_t anneeBase);
uint64_t DateAjouterJours(uint64_t date, uint32_t jours);
uint64_t DateRetrancherJours(uint64_t date, uint32_t jours);

// ---------------------------------------------------------------------------------------------
// Time stamps, each in a static buffer of its own.

// "AAAA-MM-JJTHH:MI:SSZ" in UTC; the Bis form uses a second buffer.
char* Date_Iso8601Utc();
char* Date_Iso8601UtcBis();
// The same form in local time, "Z" included.
char* Date_Iso8601Locale();
// "AAAA-MM-JJTHH:MI:SS+01:00" in local time, +02:00 while daylight-saving time is in force,
// whatever the machine's time zone.
char* Date_MaintenantIso8601Local();
// AAAAMMJJHHMISS, local and UTC.
char* Date_Compacte();
char* Date_CompacteUtc();
// "AAAA-MM-JJTHH:MI:SS.mmmZ" in UTC.
char* Date_Iso8601UtcMillisecondes();

// ---------------------------------------------------------------------------------------------
// Chronometer (one for the process, started by its first reading, never reset).

// Milliseconds of the wall clock counted from the whole second of the first call.
int64_t Chrono_Millisecondes();
// Starts a delay.
void Chrono_Demarrer();
// Delay + start - now (negative once the delay has passed); 0 when the clock reads earlier
// than the start.
int64_t Chrono_Restant(int64_t delai);
// Waits, reading the clock in a loop, until the delay has passed or the clock reads earlier
// than the start.
void Chrono_Attendre(int64_t delai);

// ---------------------------------------------------------------------------------------------
// Texts to integers. On failure the value is 0.

// Trims the terminated text in place (trailing, then leading blanks); then an optional sign
// and digits only, magnitude at most 2 147 483 647. Codes 0 to 4.
int ChaineZVersEntier(char* texte, int64_t* valeur);
// The same with a magnitude of at most 32 767.
int ChaineZVersEntierCourt(char* texte, int32_t* valeur);
// A counted text of at most 11 characters (else 11) through ChaineZVersEntier; a negative
// value gives 12.
int ChaineVersEntier(const char* texte, uint64_t n, int64_t* valeur);
int ChaineVersEntierCourt(const char* texte, uint64_t n, int32_t* valeur);
// The text without its trailing blanks, one trailing '%' and the blanks before it, then
// ChaineVersEntier (the value is not divided).
int ChaineVersEntierPourcent(const char* texte, uint64_t n, int64_t* valeur);
// Two integers written [a;b], a;b, a,b or a-b; the sum of the two conversion codes (a missing
// second number counts 1).
int IntervalleVersEntiers(const char* texte, uint64_t n, int64_t* premier, int64_t* second);
// Number of items of a list separated by '+', ',' or '-' when every item converts, else 0.
int ListeNombres_Compter(const char* texte);
// Item i's value (low 32 bits); 0 when an item up to it fails; past the last item, the last.
int32_t ListeNombres_Element(const char* texte, int i);

// Texts to decimals: at most 19 characters (else 11) through ChaineZVersReel; a trailing '%'
// (and the blanks before it) divides by 100; a negative value gives 12; on failure 0.
int ChaineVersReelPourcent(const char* texte, uint64_t n, double* valeur);

// ---------------------------------------------------------------------------------------------
// Numbers to texts.

// The decimal text right-aligned in exactly `largeur` bytes behind '0' bytes, no terminator
// (a negative value gives "00-5"). 11 when the text is longer than the width (out untouched),
// 2 when the value's text needs more than 11 characters (its last 11 then stand), else 0.
int LongVersTexteZeros(int64_t valeur, char* sortie, uint64_t largeur);
int EntierVersTexteZeros(int32_t valeur, char* sortie, uint64_t largeur);
// The value rounded half away from zero to `decimales` places: an optional '-', the integer
// digits and, with decimals, a '.' and that many digits; terminated. 0 when written and the
// size is 21 or more, 1 when written in a smaller size, 2 when cut (what fitted stays).
int ReelVersTexte(char* sortie, uint64_t taille, int decimales, double valeur);
// The text of ReelVersTexte right-aligned in `largeur` bytes behind '0' bytes, no terminator;
// 11 when longer than the width (out untouched), else 0.
int ReelVersTexteZeros(char* sortie, uint64_t largeur, int decimales, double valeur);
// d.ddd followed by 'e' and the decimal exponent (left out when 0), with chiffres + 1
// significant digits cut, not rounded; terminated. 0, or 2 when cut to the size.
int ReelVersTexteExposant(char* sortie, uint64_t taille, int chiffres, double valeur);
// The integer part truncated toward zero and the value minus it; below 1 in magnitude the
// integer part is +0.
void Reel_SeparerEntierFraction(double valeur, double* entier, double* fraction);
void Flottant_SeparerEntierFraction(float valeur, float* entier, float* fraction);

// ---------------------------------------------------------------------------------------------
// Checks of dialog integer fields: the field's terminated text is trimmed in place and
// converted (ChaineZVersEntierCourt unless said); the answer is the conversion code when it
// fails, 1 when the value is outside the range (compared unsigned: negatives are outside),
// else 0.

int Controle_Entier1(char* texte, int32_t* valeur);
int Controle_Entier9(char* texte, int32_t* valeur);
int Controle_Entier99(char* texte, int32_t* valeur);
int Controle_Entier999(char* texte, int32_t* valeur);
int Controle_Entier9999(char* texte, int32_t* valeur);
// 0 to 99 999 through ChaineZVersEntier.
int Controle_Entier99999(char* texte, int32_t* valeur);
// Any value ChaineZVersEntier takes; the low 32 bits go out.
int Controle_EntierLong(char* texte, int32_t* valeur);
// -32 767 to 32 767 written in exactly 4 characters once trimmed (else 1).
int ChaineVersEntierQuatre(char* texte, int32_t* valeur);
// The same checks of 0 to 9, 99, 999, 9 999 and 99 999 in the form the dialog model installs
// on an integer field (the value an int32_t); 0 to 99 999 through ChaineZVersEntierCourt, so
// that above 32 767 is a conversion failure.
int32_t ChaineVersEntierUnChiffre(char* texte, void* valeur);
int32_t ChaineVersEntierDeuxChiffres(char* texte, void* valeur);
int32_t ChaineVersEntierTroisChiffres(char* texte, void* valeur);
int32_t ChaineVersEntierQuatreChiffres(char* texte, void* valeur);
int32_t ChaineVersEntierCinqChiffres(char* texte, void* valeur);
// A date AAAAMMJJ through ChaineZVersEntier: negative gives 1; 2 unless the year is 1800 to
// 2100, the month 1 to 12 and the day within the month.
int Controle_DateNumerique(char* texte, int32_t* valeur);

// ---------------------------------------------------------------------------------------------
// Writes "1.75.2", terminated, into `sortie` (7 bytes); answers 6. The first argument is not
// used.
int VersionApplication(const void* inutilise, char* sortie);

namespace thelvane::runtime {
// "JJ/MM/AA HH:MI:SS" and AAAAMMJJHHMISS in local time, from one reading of the clock each, in
// a string of the caller's: for writers on several threads, which the static buffers of
// DateHeureCourante and Date_Compacte cannot serve.
std::string date_heure_courante();
std::string maintenant_compact();
}  // namespace thelvane::runtime
