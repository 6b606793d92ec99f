// The patient card's rights record: stores, checks and their helpers.
#include "droits_orbile.h"

#include <cstring>

#include "cp1252.h"
#include "etat_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// No range check is made: '?' gives 8, '_' gives 40 and 'a' gives 42. A caller that must tell an
// unfilled zone from a number has to look for the mark before converting.
int valeur(char c) { return c >= '0' && c <= '9' ? c - '0' : static_cast<unsigned char>(c) - 55; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }
// Exactly n characters are read and a NUL is not a digit, so an unfilled or cleared field fails.
// With n = 0 the answer is true.
bool chiffres(const char* t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!chiffre(t[i])) return false;
  return true;
}
bool majuscule(char c) { return c >= 'A' && c <= 'Z'; }

char* texte(uint8_t* p, std::size_t off) { return reinterpret_cast<char*>(p + off); }

DateMGC date(const uint8_t* p, std::size_t off) { return lire_date(p + off); }
// DATE_TstRenseigne answers 0 for a filled date, hence the comparison. A date still at its '?'
// starting value counts as filled here and is then refused by valide().
bool renseignee(const uint8_t* p, std::size_t off) { return DATE_TstRenseigne(date(p, off)) == 0; }
bool valide(const uint8_t* p, std::size_t off) { return DATE_TstValide(date(p, off), 0) == 0; }
bool code_15(const uint8_t* p, std::size_t off) { return p[off] == '1' && p[off + 1] == '5'; }
// Three bytes are written, the NUL included. In a beneficiary entry the code at offset 7 thus ends
// at 9, just before the birth date at 10.
void poser_15(uint8_t* p, std::size_t off) { UTIL_ItoA(15, texte(p, off), 2, 10); }
// Both bounds are cleared, hence the + 1: 190 to 289 clears 100 bytes. The length is unsigned, so
// fin_incluse must not lie below debut.
void effacer(uint8_t* p, std::size_t debut, std::size_t fin_incluse) {
  std::memset(p + debut, 0, fin_incluse - debut + 1);
}

// A text field: n characters of the zone, '_' and '[' as spaces when asked, trailing blanks
// removed when asked.
void champ(uint8_t* p, std::size_t off, const char* zone, std::size_t n, bool espaces, bool rstrip) {
  char* t = texte(p, off);
  UTIL_StrCopy(zone, t, n);
  // The replacement must come before the strip: trailing '_' become spaces and are then removed.
  // In the other order they would stay in the field as spaces.
  if (espaces) UTIL_ReplNonRens(t, n, '_', '[', ' ');
  if (rstrip) UTIL_Rstrip(t, n);
}

void date_6(uint8_t* p, std::size_t off, const char* zone) {
  DateMGC d{};
  UTIL_TransDate(zone, &d);
  ecrire_date(p + off, d);
}
void date_8(uint8_t* p, std::size_t off, const char* zone) {
  DateMGC d{};
  UTIL_TransAAAAMMJJ(zone, &d);
  ecrire_date(p + off, d);
}

// The character of a 2-character field that the card codes as a letter for the digits 1 to 9,
// converted when its group asks for it.
char convertir(char c) {
  // This test has to come first: '_' lies above '@' and would otherwise go through the subtraction
  // below and become 'O'.
  if (c == '_') return ' ';
  if (c == ' ') return '0';
  // 'A' (65) becomes '1' (49) and 'I' (73) becomes '9' (57). The cast keeps bytes above 127 in
  // this branch even where char is signed.
  if (static_cast<unsigned char>(c) >= '@') return static_cast<char>(c - 16);
  return c;
}
// The arguments are the first two characters of the group: "01" or "04" asks for the conversion,
// "02" or "12" does not.
bool a_convertir(char premier, char second) {
  return premier == '0' && second != '2' && second != '3' && second != '5' && second != '7';
}

// A service period (code, start, end) of 12 bytes: a filled start valid; a filled end valid and
// not before the start; without an end the start filled unless the code is "00".
void periode_service(uint8_t* p, std::size_t code, std::size_t debut, std::size_t fin) {
  bool ok = true;
  if (renseignee(p, debut) && !valide(p, debut)) ok = false;
  // An end without a start passes when it is valid and its year is positive, since the empty start
  // 0/0/0 compares as earlier. An end equal to the start passes too: only the answer 1, end before
  // start, fails.
  if (ok && renseignee(p, fin) && (!valide(p, fin) || DATE_CmpDate(date(p, fin), date(p, debut)) == 1)) ok = false;
  if (ok && !renseignee(p, fin) && !renseignee(p, debut) && !(p[code] == '0' && p[code + 1] == '0')) ok = false;
  // The 12 bytes are the code with its NUL, one spare byte and two dates of 4 bytes, so AMOF
  // clears 186 to 197. This relies on the start lying at code + 4 and the end at code + 8.
  if (!ok) effacer(p, code, code + 11);
}

// Two dates of which one at least is filled, each filled one valid, the start not after the end.
bool periode_complementaire(const uint8_t* p, std::size_t debut, std::size_t fin) {
  const bool d = renseignee(p, debut), f = renseignee(p, fin);
  if (!d && !f) return false;
  if ((d && !valide(p, debut)) || (f && !valide(p, fin))) return false;
  // The order is compared only when both dates are filled; a period open on one side passes, and
  // so does one that starts and ends on the same day.
  return !(d && f && DATE_CmpDate(date(p, debut), date(p, fin)) == 2);
}

// An exoneration code other than "15" keeps only with a valid start and a valid later date.
void exoneration(uint8_t* p, std::size_t code, std::size_t debut, std::size_t milieu, std::size_t fin) {
  // "15" is the neutral code, the one the checks fall back to, so its dates are not looked at.
  if (code_15(p, code)) return;
  if (!renseignee(p, debut) || !valide(p, debut)) {
    poser_15(p, code);
    return;
  }
  // The last date wins: fin if filled, else milieu, and only the one chosen is validated. 0 stands
  // for neither filled, in which case the code is kept; it can serve as a marker because no date
  // lies at offset 0.
  const std::size_t d = renseignee(p, fin) ? fin : renseignee(p, milieu) ? milieu : 0;
  if (d != 0 && !valide(p, d)) poser_15(p, code);
}

}  // namespace

// The bound keeps writes inside the block: entry 18 starts at 578 + 482 * 18 = 9254 and ends with
// the record at 9736. The beneficiary stores and checks rely on the null answer to skip a bad
// index.
uint8_t* entree_beneficiaire(uint8_t* pDroits, std::size_t i) {
  if (pDroits == nullptr || i >= BENEFICIAIRES_MAX) return nullptr;
  return pDroits + TAILLE_PARTIE_CARTE + TAILLE_BENEFICIAIRE * i;
}

// The copy through memcpy lets a date be read from raw bytes at any offset, without asking for
// alignment or breaking the aliasing rules. The record layout needs DateMGC to stay at 4 bytes.
DateMGC lire_date(const uint8_t* p) {
  DateMGC d{};
  std::memcpy(&d, p, sizeof d);
  return d;
}

void ecrire_date(uint8_t* p, const DateMGC& d) { std::memcpy(p, &d, sizeof d); }

// ---------------------------------------------------------------------------------------------
// Helpers

void UTIL_StrCopy(const char* source, char* cible, std::size_t n) {
  // This is a block copy, not a string copy: a NUL in the source does not stop it, and the source
  // must hold n characters. The target needs n + 1 bytes and must not overlap the source.
  if (n != 0) std::memcpy(cible, source, n);
  cible[n] = '\0';
}

long UTIL_AtoL(const char* t, int base) {
  long v = 0;
  // The text must be NUL-terminated, as nothing else ends the loop. "1A" in base 16 gives 1 * 16 +
  // 10 = 26; there is no handling of signs or spaces.
  for (; *t != '\0'; ++t) v = v * base + valeur(*t);
  return v;
}

// Digits are written from the right, padded with '0', and the part that did not fit is returned: 7
// on two places gives "07" and 0, while 123 gives "23" and 1. The target needs largeur + 1 bytes.
uint16_t UTIL_ItoA(uint32_t v, char* cible, int largeur, int base) {
  for (int i = largeur - 1; i >= 0; --i) {
    const uint32_t c = v % static_cast<uint32_t>(base);
    cible[i] = static_cast<char>(c <= 9 ? '0' + c : 'A' + c - 10);
    v /= static_cast<uint32_t>(base);
  }
  cible[largeur] = '\0';
  return static_cast<uint16_t>(v);
}

// Exactly two characters are read and no terminator is needed, which lets callers point into the
// middle of a zone. The result is reduced to 8 bits; two digits give at most 99.
uint8_t UTIL_NNtoByte(const char* t) { return static_cast<uint8_t>(valeur(t[0]) * 10 + valeur(t[1])); }

void UTIL_TransDate(const char* six, DateMGC* d) {
  // Only the first character decides that the date is unfilled. The zero date set here is the one
  // DATE_TstRenseigne recognises.
  if (six[0] == '?') {
    *d = DateMGC{0, 0, 0};
    return;
  }
  const int aa = UTIL_NNtoByte(six);
  // Two-digit years turn at 40: "39" gives 2039 and "40" gives 1940. A leading NUL sets the year
  // to 2000 whatever aa came out as.
  d->annee = static_cast<int16_t>(six[0] == '\0' ? 2000 : aa >= 40 ? 1900 + aa : 2000 + aa);
  d->mois = UTIL_NNtoByte(six + 2);
  d->jour = UTIL_NNtoByte(six + 4);
}

void UTIL_TransAAAAMMJJ(const char* huit, DateMGC* d) {
  if (huit[0] == '?') {
    *d = DateMGC{0, 0, 0};
    return;
  }
  // The century is explicit here, so no pivot applies: "20240315" gives 20 * 100 + 24 = 2024,
  // month 3, day 15.
  d->annee = static_cast<int16_t>(UTIL_NNtoByte(huit) * 100 + UTIL_NNtoByte(huit + 2));
  d->mois = UTIL_NNtoByte(huit + 4);
  d->jour = UTIL_NNtoByte(huit + 6);
}

void UTIL_ReplNonRens(char* t, std::size_t n, char c1, char c2, char remplacement) {
  for (std::size_t i = 0; i < n; ++i)
    if (t[i] == c1 || t[i] == c2) t[i] = remplacement;
}

void UTIL_Rstrip(char* t, std::size_t n) {
  for (std::size_t i = n; i > 0; --i) {
    char& c = t[i - 1];
    // NULs count as blanks, so the scan passes over terminators inside the n bytes and stops at
    // the last visible character. A wholly blank field becomes an empty string.
    if (c != ' ' && c != '\t' && c != '\0') break;
    c = '\0';
  }
}

// Answers 1 when the field is not filled, that is when all n characters are the mark: '?' in mode
// 3, '_' in any other mode. One different character is enough to count as filled.
int UTIL_TestChampRens(const char* t, std::size_t n, int mode) {
  const char vide = mode == 3 ? '?' : '_';
  for (std::size_t i = 0; i < n; ++i)
    if (t[i] != vide) return 0;
  return 1;
}

// Answers 1 when a is on or after b, so equal dates give 1. Months above 12 count as 12 on both
// sides, while a day above 31 counts as 28 for b only: against b = 99/02/2024, a = 28/02/2024
// answers 1.
int UTIL_CompDat(const DateMGC& a, const DateMGC& b) {
  if (a.annee != b.annee) return a.annee > b.annee ? 1 : 0;
  const int ma = a.mois > 12 ? 12 : a.mois, mb = b.mois > 12 ? 12 : b.mois;
  if (ma != mb) return ma > mb ? 1 : 0;
  const int jb = b.jour > 31 ? 28 : b.jour;
  return a.jour >= jb ? 1 : 0;
}

// Packs the digits in place, two per byte. The result may contain zero bytes ("1000" gives 10 00),
// so its length must come from the digit count, (n + 1) / 2, and not from strlen.
void UTIL_NumBCD(char* t) {
  const std::size_t n = std::strlen(t);
  const std::size_t octets = (n + 1) / 2;
  // An unfilled number becomes all nines: four '?' give the bytes 99 99.
  if (n != 0 && t[0] == '?') {
    std::memset(t, 0x99, octets);
    t[octets] = '\0';
    return;
  }
  std::size_t lu = 0, ecrit = 0;
  // An odd count puts the first digit alone in the low half, as if a 0 came before it: "12345"
  // gives 01 23 45. This leaves an even number of characters for the loop, so t[lu + 1] stays
  // inside the text.
  if (n % 2 == 1) t[ecrit++] = static_cast<char>(t[lu++] & 0x0F);
  while (lu < n) {
    const int haut = t[lu] & 0x0F, bas = t[lu + 1] & 0x0F;
    // Writing over the source works because ecrit never gets ahead of lu, and both digits are read
    // before the byte is stored.
    t[ecrit++] = static_cast<char>(haut << 4 | bas);
    lu += 2;
  }
  t[ecrit] = '\0';
}

// Resets the entry's main code along with the two complementary ones; the dates beside them are
// left as they are.
void UTIL_CleanCompETM(uint8_t* pDroits, std::size_t i) {
  uint8_t* e = entree_beneficiaire(pDroits, i);
  if (e == nullptr) return;
  poser_15(e, benef::COMP_CODE_1);
  poser_15(e, benef::COMP_CODE_2);
  poser_15(e, benef::CODE_ETM);
}

// True for every code except "15", the value poser_15 writes.
bool ORB_estSansEtm(const char* code) { return !(code[0] == '1' && code[1] == '5'); }

// Note the sense of the answer: 1 means empty and 0 means filled. One non-zero part is enough to
// count as filled.
int DATE_TstRenseigne(const DateMGC& d) { return d.jour == 0 && d.mois == 0 && d.annee == 0 ? 1 : 0; }

// Answers 0 for a valid date and 1 for an invalid one. Mode 1 asks only for a non-zero day and
// month, so month 13 or day 45 passes; mode 0 also checks the calendar.
int DATE_TstValide(const DateMGC& d, int mode) {
  if (d.jour == 0 || d.mois == 0) return 1;
  if (mode == 1) return 0;
  // Together with the zero test above, this keeps the index d.mois - 1 within the twelve entries
  // of the table.
  if (d.mois > 12) return 1;
  static constexpr uint8_t jours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 have a 29 February, 1900 does not.
  const bool bissextile = (d.annee % 4 == 0 && d.annee % 100 != 0) || d.annee % 400 == 0;
  const int max = d.mois == 2 && bissextile ? 29 : jours[d.mois - 1];
  return d.jour > max ? 1 : 0;
}

// Answers 0 for equal dates, 1 when a is earlier and 2 when a is later. It compares the raw parts
// without validating them, so the empty date sorts before any date with a positive year.
int DATE_CmpDate(const DateMGC& a, const DateMGC& b) {
  if (a.annee != b.annee) return a.annee < b.annee ? 1 : 2;
  if (a.mois != b.mois) return a.mois < b.mois ? 1 : 2;
  if (a.jour != b.jour) return a.jour < b.jour ? 1 : 2;
  return 0;
}

void DATE_InitDate(DateMGC* d) { *d = DateMGC{'?', '?', 0}; }

void UTIL_InitStruct(uint8_t* p, int iType) {
  // Only type 6 is handled; any other leaves the block untouched. All 19 entries are written, so p
  // must point to the full TAILLE_DROITS bytes, and bytes not set below keep their content.
  if (p == nullptr || iType != 6) return;
  DateMGC initiale{};
  DATE_InitDate(&initiale);
  poser_15(p, carte_part::CODE_ETM);
  for (std::size_t off : {carte_part::DATE_FAMILLE, carte_part::DATE_ETM_1, carte_part::DATE_ETM_2,
                          carte_part::DATE_ETM_3, carte_part::AMOF_DEBUT, carte_part::AMOF_FIN,
                          carte_part::DATE_SIGNOP, carte_part::ADMIN_FIN})
    ecrire_date(p + off, initiale);
  for (std::size_t i = 0; i < BENEFICIAIRES_MAX; ++i) {
    uint8_t* e = entree_beneficiaire(p, i);
    poser_15(e, benef::CODE_ETM);
    poser_15(e, benef::COMP_CODE_1);
    poser_15(e, benef::COMP_CODE_2);
    for (std::size_t off : {benef::NAISSANCE, benef::DATE_16, benef::DATE_20, benef::DATE_24, benef::DATE_28,
                            benef::DATE_MUTUELLE, benef::COMP_DEBUT_1, benef::COMP_FIN_1, benef::COMP_DEBUT_2,
                            benef::COMP_FIN_2, benef::DATE_NIRC, benef::AMC_DEBUT, benef::AMC_FIN,
                            benef::CMUT_DEBUT, benef::CMUT_FIN, benef::AMOB_DEBUT, benef::AMOB_FIN})
      ecrire_date(e + off, initiale);
    // A space is also what the AMC and CMUT stores write here when the card gives '_', so a zone
    // never read looks the same as an unfilled one.
    e[benef::AMC_271] = ' ';
    e[benef::CMUT_302] = ' ';
  }
}

// ---------------------------------------------------------------------------------------------
// Stores of the card part

void ORB_memzFam(uint8_t* p, const char* z) {
  using namespace carte_part;
  champ(p, FAMILLE_TEXTE, z, 13, false, false);
  champ(p, FAMILLE_18, z + 13, 2, false, false);
  p[FAMILLE_21] = static_cast<uint8_t>(z[15]);
  champ(p, FAMILLE_22, z + 16, 3, false, false);
  champ(p, FAMILLE_26, z + 19, 4, false, false);
  date_6(p, DATE_FAMILLE, z + 23);
  champ(p, FAMILLE_36, z + 29, 60, false, false);
  p[FAMILLE_97] = static_cast<uint8_t>(z[89]);
  const char c = z[90];
  // The decision uses the two characters stored at FAMILLE_18 above, so that store must stay
  // before this line. With "01" there, 'C' is kept as '3'; with "02" it stays 'C'.
  p[FAMILLE_98] = static_cast<uint8_t>(a_convertir(static_cast<char>(p[FAMILLE_18]), static_cast<char>(p[FAMILLE_18 + 1]))
                                           ? convertir(c)
                                           : c);
}

void ORB_memzAT(uint8_t* p, const char* z) {
  for (std::size_t g = 0; g < 3; ++g) {
    // Each group takes 20 characters on the card and 23 bytes in the record, because its texts of
    // 9, 2 and 9 characters each gain a NUL.
    const std::size_t off = carte_part::AT + 23 * g;
    const char* zg = z + 20 * g;
    champ(p, off, zg, 9, false, false);
    champ(p, off + 10, zg + 9, 2, false, false);
    // Only the first of the two characters is converted, and it overwrites the copy just made, so
    // this has to follow the store of the pair.
    if (a_convertir(zg[0], zg[1])) p[off + 10] = static_cast<uint8_t>(convertir(zg[9]));
    champ(p, off + 13, zg + 11, 9, false, false);
  }
}

void ORB_memzETM(uint8_t* p, const char* z) {
  using namespace carte_part;
  // The low four bits turn '4' into "04". An unfilled '?' (0x3F) gives 15, so it lands directly on
  // the neutral code "15".
  UTIL_ItoA(static_cast<uint32_t>(z[2] & 0x0F), texte(p, CODE_ETM), 2, 10);
  date_6(p, DATE_ETM_1, z + 5);
  date_6(p, DATE_ETM_2, z + 11);
  date_6(p, DATE_ETM_3, z + 17);
}

void ORB_memzAMOF(uint8_t* p, const char* z) {
  champ(p, carte_part::AMOF_CODE, z, 2, false, false);
  date_8(p, carte_part::AMOF_DEBUT, z + 2);
  date_8(p, carte_part::AMOF_FIN, z + 10);
}

void ORB_memzNom(uint8_t* p, const char* z, bool bSansMessage) {
  champ(p, carte_part::NOM, z, LG_NOM, true, bSansMessage);
}

int ORB_memzAdresse(uint8_t* p, const char* z) {
  char* sortie = texte(p, carte_part::ADRESSE);
  // Clearing one byte more than the longest address guarantees the terminator, whatever length is
  // written below.
  std::memset(sortie, 0, ADRESSE_MAX + 1);
  std::size_t ecrits = 0, ligne = 0, separateurs = 0;
  bool coupee = false;
  for (std::size_t i = 0; i < LG_ADRESSE && z[i] != '_' && z[i] != '\0'; ++i) {
    char c = z[i];
    if (c == '[') {
      // A fifth separator ends the loop with the count at 5, which the test after the loop refuses
      // like any other number than 4.
      if (++separateurs > 4) break;
      ligne = 0;
      c = '\n';
    } else if (++ligne > 32) {
      break;
    }
    // The field ends at 160 characters: what goes beyond is cut, never written past it.
    if (ecrits < ADRESSE_MAX)
      sortie[ecrits++] = c;
    else
      coupee = true;
  }
  // This comes before the cut is considered: a badly formed address is emptied even if it was also
  // too long.
  if (ligne > 32 || separateurs != 4) {
    std::memset(sortie, 0, ADRESSE_MAX + 1);
    return ADRESSE_VIDEE;
  }
  if (coupee) {
    tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "Adresse coupee a %d caracteres", static_cast<int>(ADRESSE_MAX));
    return ADRESSE_COUPEE;
  }
  return ADRESSE_GARDEE;
}

void ORB_memzRUFFamille(uint8_t* p, const char* z) { champ(p, carte_part::RUF_FAMILLE, z, LG_RUF_FAMILLE, false, false); }

void ORB_memzRUFAdminCarte(uint8_t* p, const char* z) { champ(p, carte_part::RUF_ADMIN, z, LG_RUF_ADMIN, true, true); }

void ORB_memzSignOP(uint8_t* p, const char* z) {
  using namespace carte_part;
  // Copied without a terminator: the 55 bytes run from 454 to 508 and the next field starts at
  // 509, so a NUL here would fall on SIGNOP_55. Readers must use the length.
  std::memcpy(p + SIGNOP, z, 55);
  p[SIGNOP_55] = static_cast<uint8_t>(z[55]);
  DateMGC d{};
  d.jour = UTIL_NNtoByte(z + 60);
  d.mois = UTIL_NNtoByte(z + 58);
  // The century is fixed at 2000, without the pivot at 40 of UTIL_TransDate.
  d.annee = static_cast<int16_t>(2000 + UTIL_NNtoByte(z + 56));
  ecrire_date(p + DATE_SIGNOP, d);
}

void ORB_memzAdminCarte(uint8_t* p, const char* z) {
  using namespace carte_part;
  date_8(p, ADMIN_FIN, z);
  char* c = texte(p, ADMIN_8);
  UTIL_StrCopy(z + 8, c, 1);
  // '?' becomes a space and the strip below then turns it into a NUL, so an unfilled character
  // ends up as an empty string.
  UTIL_ReplNonRens(c, 1, '?', '\0', ' ');
  UTIL_Rstrip(c, 1);
  char* t = texte(p, ADMIN_TEXTE);
  UTIL_StrCopy(z + 9, t, 24);
  // The same mark is passed twice because only '_' is to be replaced here; a '[' stays in the
  // text.
  UTIL_ReplNonRens(t, 24, '_', '_', ' ');
  UTIL_Rstrip(t, 24);
}

void ORB_memzVerMap(uint8_t* p, const char* z) {
  p[carte_part::VERMAP_0] = static_cast<uint8_t>(z[0]);
  champ(p, carte_part::VERMAP, z + 1, 3, false, false);
}

void ORB_memzNature(uint8_t* p, char cNature, const char* vingt, const char* quatre) {
  p[carte_part::NATURE] = static_cast<uint8_t>(cNature);
  champ(p, carte_part::NATURE_20, vingt, 20, false, false);
  champ(p, carte_part::NATURE_4, quatre, 4, false, false);
}

// ---------------------------------------------------------------------------------------------
// Stores of a beneficiary

void ORB_memzBen(uint8_t* p, std::size_t i, const char* z, const DateMGC& aujourdhui, bool bNonProtege) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  e[benef::CAR_0] = static_cast<uint8_t>(z[0]);
  e[benef::CAR_1] = static_cast<uint8_t>(z[1]);
  champ(e, benef::CAR_2, z + 2, 4, false, false);
  // For a beneficiary flagged bNonProtege the code and its three dates are not stored and keep
  // their earlier values, which are "15" and '?' dates after UTIL_InitStruct.
  if (!bNonProtege) {
    UTIL_ItoA(static_cast<uint32_t>(z[6] & 0x0F), texte(e, benef::CODE_ETM), 2, 10);
    date_6(e, benef::DATE_20, z + 23);
    date_6(e, benef::DATE_24, z + 29);
    date_6(e, benef::DATE_28, z + 35);
  }
  // The birth date: the century from the card when it gives one, else the one that does not put
  // the birth after today.
  DateMGC naissance{0, 0, 0};
  // An unfilled birth date stays 0/0/0, which VAL_ZoneBenef later rejects.
  if (z[9] != '?') {
    const int aa = UTIL_NNtoByte(z + 9);
    naissance.mois = UTIL_NNtoByte(z + 11);
    naissance.jour = UTIL_NNtoByte(z + 13);
    if (chiffre(z[7]) && chiffre(z[8])) {
      naissance.annee = static_cast<int16_t>(UTIL_NNtoByte(z + 7) * 100 + aa);
    } else {
      // With today in 2024, "30" first gives 2030, which is in the future, and so becomes 1930;
      // "10" stays 2010.
      naissance.annee = static_cast<int16_t>(aujourdhui.annee / 100 * 100 + aa);
      if (DATE_CmpDate(naissance, aujourdhui) == 2) naissance.annee = static_cast<int16_t>(naissance.annee - 100);
    }
  }
  ecrire_date(e + benef::NAISSANCE, naissance);
  e[benef::RANG] = static_cast<uint8_t>(z[15]);
  e[benef::QUALITE] = static_cast<uint8_t>(z[16]);
  date_6(e, benef::DATE_16, z + 17);
  champ(e, benef::TEXTE_32, z + 41, 15, true, true);
  champ(e, benef::TEXTE_48, z + 57, 25, true, true);
}

void ORB_memzMutuelle(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::MUTUELLE, z + 1, 8, false, false);
  champ(e, benef::MUTUELLE_83, z + 9, 50, false, false);
  champ(e, benef::MUTUELLE_134, z + 59, 8, false, false);
  // The zone gives only a year and a month, so the day stays 0 and valide() would refuse this
  // date. VAL_ZoneMutuelle therefore checks the month from the characters it is handed.
  DateMGC d{0, 0, 0};
  if (z[67] != '?') {
    const int aa = UTIL_NNtoByte(z + 67);
    d.annee = static_cast<int16_t>(aa >= 40 ? 1900 + aa : 2000 + aa);
    d.mois = UTIL_NNtoByte(z + 69);
  }
  ecrire_date(e + benef::DATE_MUTUELLE, d);
}

void ORB_memzNIRc(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::NIRC, z, 13, false, false);
  date_8(e, benef::DATE_NIRC, z + 13);
}

void ORB_memzCompETM(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::COMP_CODE_1, z, 2, false, false);
  date_8(e, benef::COMP_DEBUT_1, z + 2);
  date_8(e, benef::COMP_FIN_1, z + 10);
  champ(e, benef::COMP_CODE_2, z + 18, 2, false, false);
  date_8(e, benef::COMP_DEBUT_2, z + 20);
  date_8(e, benef::COMP_FIN_2, z + 28);
}

void ORB_memzCompMut(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::CMUT_CODE, z, 2, false, false);
  date_8(e, benef::CMUT_DEBUT, z + 2);
  date_8(e, benef::CMUT_FIN, z + 10);
  e[benef::CMUT_302] = static_cast<uint8_t>(z[18] == '_' ? ' ' : z[18]);
  champ(e, benef::CMUT_303, z + 19, 17, false, true);
  e[benef::CMUT_321] = static_cast<uint8_t>(z[36]);
}

void ORB_memzAMOB(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::AMOB_CODE, z, 2, false, false);
  date_8(e, benef::AMOB_DEBUT, z + 2);
  date_8(e, benef::AMOB_FIN, z + 10);
}

void ORB_memzAMC(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::AMC, z, 10, false, true);
  champ(e, benef::AMC_201, z + 10, 19, false, true);
  champ(e, benef::AMC_221, z + 29, 8, false, true);
  champ(e, benef::AMC_230, z + 37, 2, false, false);
  date_8(e, benef::AMC_DEBUT, z + 39);
  date_8(e, benef::AMC_FIN, z + 47);
  champ(e, benef::AMC_242, z + 55, 2, false, false);
  champ(e, benef::AMC_245, z + 57, 3, false, false);
  champ(e, benef::AMC_249, z + 60, 20, false, true);
  e[benef::AMC_270] = static_cast<uint8_t>(z[80]);
  e[benef::AMC_271] = static_cast<uint8_t>(z[81] == '_' ? ' ' : z[81]);
  champ(e, benef::AMC_272, z + 82, 17, false, true);
}

void ORB_memzRUFAMO(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  e[benef::RUF_AMO_0] = static_cast<uint8_t>(z[0]);
  champ(e, benef::RUF_AMO, z + 1, 29, false, true);
}

void ORB_memzRUFAMC(uint8_t* p, std::size_t i, const char* z) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return;
  champ(e, benef::RUF_AMC, z, LG_RUF_AMC, false, true);
}

// ---------------------------------------------------------------------------------------------
// Checks

int VAL_ZoneFAM(uint8_t* p) {
  using namespace carte_part;
  // The second test runs over two fields: the single character at 21 has no terminator and is
  // directly followed by the three characters at 22.
  const bool ok = chiffres(texte(p, FAMILLE_18), 2) && chiffres(texte(p, FAMILLE_21), 4) &&
                  chiffres(texte(p, FAMILLE_26), 4) && (!renseignee(p, DATE_FAMILLE) || valide(p, DATE_FAMILLE));
  return ok ? ZONE_ACCEPTEE : ZONE_REJETEE;
}

int VAL_ZoneETM(uint8_t* p) {
  using namespace carte_part;
  exoneration(p, CODE_ETM, DATE_ETM_1, DATE_ETM_2, DATE_ETM_3);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneAT(uint8_t* p) {
  for (std::size_t g = 0; g < 3; ++g) {
    const std::size_t off = carte_part::AT + 23 * g;
    // One unfilled number out of the two is enough. Only the first text and its NUL are then
    // cleared, while the pair at off + 10 and the second number stay.
    if (UTIL_TestChampRens(texte(p, off), 9, 3) == 1 || UTIL_TestChampRens(texte(p, off + 13), 9, 3) == 1)
      effacer(p, off, off + 9);
  }
  return ZONE_ACCEPTEE;
}

int VAL_ZoneServiceAMOF(uint8_t* p) {
  periode_service(p, carte_part::AMOF_CODE, carte_part::AMOF_DEBUT, carte_part::AMOF_FIN);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneAdminCarte(uint8_t* p, const DateMGC& aujourdhui) {
  using namespace carte_part;
  if (!renseignee(p, ADMIN_FIN)) return ZONE_ACCEPTEE;
  // An impossible date is treated as no end date, so the card is accepted. Only a valid date
  // before today rejects it; a card ending today still passes.
  if (!valide(p, ADMIN_FIN)) {
    ecrire_date(p + ADMIN_FIN, DateMGC{0, 0, 0});
    return ZONE_ACCEPTEE;
  }
  return DATE_CmpDate(date(p, ADMIN_FIN), aujourdhui) == 1 ? ZONE_REJETEE : ZONE_ACCEPTEE;
}

int VAL_ZoneBenef(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_REJETEE;
  const int n = static_cast<int>(i);
  if (!renseignee(e, benef::NAISSANCE)) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur date sur %d", n);
    return ZONE_REJETEE;
  }
  // Mode 1 is used on purpose for births: a month above 12 or a day outside the calendar is
  // accepted as long as neither is zero.
  if (DATE_TstValide(date(e, benef::NAISSANCE), 1) != 0) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur date naissance sur %d", n);
    return ZONE_REJETEE;
  }
  if (e[benef::RANG] < '1' || e[benef::RANG] > '9') {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur Rang gémellaire sur %d"_w1252.c_str(), n);
    return ZONE_REJETEE;
  }
  if (e[benef::QUALITE] < '0' || e[benef::QUALITE] > '9') {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur Qualité sur %d (valeur 0x%hx)"_w1252.c_str(), n,
           static_cast<unsigned short>(e[benef::QUALITE]));
    return ZONE_REJETEE;
  }
  if (renseignee(e, benef::DATE_16) && DATE_TstValide(date(e, benef::DATE_16), 1) != 0) return 1;
  exoneration(e, benef::CODE_ETM, benef::DATE_20, benef::DATE_24, benef::DATE_28);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneMutuelle(uint8_t* p, std::size_t i, const char* aamm) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_ACCEPTEE;
  // The digits are tested before the conversion, since other characters could also add up to a
  // month; 0 marks a text that is not numeric.
  const int mois = chiffres(aamm, 4) ? UTIL_NNtoByte(aamm + 2) : 0;
  if (!chiffres(texte(e, benef::MUTUELLE_134), 8) || mois < 1 || mois > 12)
    effacer(e, benef::MUTUELLE, benef::DATE_MUTUELLE + 3);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneNIRC(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_ACCEPTEE;
  for (std::size_t k = 0; k < 13; ++k) {
    const char c = static_cast<char>(e[benef::NIRC + k]);
    // A single character outside 0-9 and A-F, '?' included, clears the number together with its
    // date. A bad date alone, below, clears only the date.
    if (!chiffre(c) && !(c >= 'A' && c <= 'F')) {
      effacer(e, benef::NIRC, benef::DATE_NIRC + 3);
      return ZONE_ACCEPTEE;
    }
  }
  if (renseignee(e, benef::DATE_NIRC) && !valide(e, benef::DATE_NIRC))
    ecrire_date(e + benef::DATE_NIRC, DateMGC{0, 0, 0});
  return ZONE_ACCEPTEE;
}

int VAL_ZoneCompETM(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_ACCEPTEE;
  // Groups the offsets of one code and its period so that both complementary codes pass through
  // the same checks.
  struct Code {
    std::size_t code, debut, fin;
  };
  for (const Code c : {Code{benef::COMP_CODE_1, benef::COMP_DEBUT_1, benef::COMP_FIN_1},
                       Code{benef::COMP_CODE_2, benef::COMP_DEBUT_2, benef::COMP_FIN_2}}) {
    // An unfilled code must become "15" before the digit test, which would otherwise fail on '?'
    // and reset all the codes.
    if (e[c.code] == '?' && e[c.code + 1] == '?') poser_15(e, c.code);
    bool ok = chiffres(texte(e, c.code), 2);
    if (ok && !code_15(e, c.code)) {
      ok = renseignee(e, c.debut) && valide(e, c.debut);
      if (ok && renseignee(e, c.fin))
        ok = valide(e, c.fin) && DATE_CmpDate(date(e, c.fin), date(e, c.debut)) != 1;
    }
    if (!ok) {
      // One bad code resets both complementary codes and the main one. The loop can stop there,
      // since everything it would check is then "15".
      UTIL_CleanCompETM(p, i);
      break;
    }
  }
  return ZONE_ACCEPTEE;
}

int VAL_ZoneCompMut(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_ACCEPTEE;
  // A refused zone is zeroed from 290 to 321, so CMUT_302 then holds 0 and no longer the space set
  // at the start.
  if (!chiffres(texte(e, benef::CMUT_CODE), 2) || !periode_complementaire(e, benef::CMUT_DEBUT, benef::CMUT_FIN))
    effacer(e, benef::CMUT_CODE, benef::CMUT_321);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneServiceAMOB(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e != nullptr) periode_service(e, benef::AMOB_CODE, benef::AMOB_DEBUT, benef::AMOB_FIN);
  return ZONE_ACCEPTEE;
}

int VAL_ZoneAMC(uint8_t* p, std::size_t i) {
  uint8_t* e = entree_beneficiaire(p, i);
  if (e == nullptr) return ZONE_ACCEPTEE;
  // The store strips blanks but does not replace '_', so an unfilled number is still ten '_' here
  // and can be recognised.
  bool ok = UTIL_TestChampRens(texte(e, benef::AMC), 10, 0) == 0 && chiffres(texte(e, benef::AMC_230), 2) &&
            periode_complementaire(e, benef::AMC_DEBUT, benef::AMC_FIN) && majuscule(static_cast<char>(e[benef::AMC_242])) &&
            majuscule(static_cast<char>(e[benef::AMC_242 + 1]));
  for (std::size_t k = 0; ok && k < 3; ++k) {
    const char c = static_cast<char>(e[benef::AMC_245 + k]);
    ok = majuscule(c) || chiffre(c);
  }
  // The 17 reaches the terminator of the last text, at 289, so the clearing stops just before
  // CMUT_CODE at 290.
  if (!ok) effacer(e, benef::AMC, benef::AMC_272 + 17);
  return ZONE_ACCEPTEE;
}

}  // namespace carte
