// Text, date and number checks of the common services (see texte_date.h for the rules).
#include "texte_date.h"

#include <cstring>
#include <string_view>

#include "allocation.h"
#include "trace_front.h"

namespace {

using mc::kCategorie;
using mc::kNiveauDebug;
using mc::kNiveauErreur;
constexpr int kModule = 6;

void tracer_entree(const char* fonction) {
  if (bActivationTrace) MC_TraceEcrire(kCategorie, kModule, kNiveauDebug, "%s >> IN", fonction);
}

// Hands resultat back unchanged, so that a caller can trace and return in one statement. A bool
// argument arrives here as 0 or 1.
int tracer_sortie(const char* fonction, int resultat) {
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, kModule, kNiveauDebug, "%s << OUT resultat = %d", fonction,
                   resultat);
  return resultat;
}

void tracer_erreur(const char* fonction, const char* texte) {
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, kModule, kNiveauErreur, "%s : %s", fonction, texte);
}

// POSIX-locale classes, independent of the host locale.
bool est_chiffre(unsigned char c) { return c >= '0' && c <= '9'; }
bool est_lettre(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An empty text passes whatever the class. The cast keeps bytes from 0x80 up from reaching the
// class as negative values where char is signed.
template <typename Classe>
bool tous(std::string_view texte, Classe classe) {
  for (char c : texte)
    if (!classe(static_cast<unsigned char>(c))) return false;
  return true;
}

bool chiffres(std::string_view t) { return tous(t, est_chiffre); }
bool alphanumerique(std::string_view t) {
  return tous(t, [](unsigned char c) { return est_lettre(c) || est_chiffre(c) || c == ' '; });
}
bool alphabetique(std::string_view t) {
  return tous(t, [](unsigned char c) { return est_lettre(c) || c == ' '; });
}

// A text made of blanks alone becomes empty.
std::string_view sans_espaces_finaux(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Keeps the last character even when it is a zero: "0070" gives "70" and "000" gives "0". An empty
// text stays empty.
std::string_view sans_zeros_de_tete(std::string_view t) {
  while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
  return t;
}

// Expects digits already checked, and has no overflow test: the callers here pass at most four
// digits.
unsigned nombre(std::string_view chiffres_seuls) {
  unsigned v = 0;
  for (char c : chiffres_seuls) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// 2000 and 2024 are leap years, 1900 is not. Year 0 also counts as one, which makes "000229" a
// valid six-digit date.
bool annee_bissextile(unsigned annee) {
  return annee % 400 == 0 || (annee % 4 == 0 && annee % 100 != 0);
}

bool date_valide(unsigned annee, unsigned mois, unsigned jour) {
  // The month must be checked before it indexes kJours. Year 0 is accepted, since a two-digit year
  // 00 arrives here as 0.
  if (annee > 9999 || mois < 1 || mois > 12 || jour < 1) return false;
  static constexpr unsigned kJours[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned dernier = kJours[mois - 1];
  if (mois == 2 && annee_bissextile(annee)) dernier = 29;
  return jour <= dernier;
}

struct DateDecoupee {
  unsigned annee, mois, jour, heure, minute;
};

// Splits a string of digits of length 6, 8 or 12; the caller checked the digits.
bool decouper(std::string_view t, DateDecoupee& d) {
  // The width of the year places the other fields: "240305" gives 24, 3, 5 and "202403050904"
  // gives 2024, 3, 5, 9, 4. A two-digit year is kept as it is, with no century added.
  std::size_t largeur_annee = 0;
  switch (t.size()) {
    case 6: largeur_annee = 2; break;
    case 8:
    case 12: largeur_annee = 4; break;
    default: return false;
  }
  d.annee = nombre(t.substr(0, largeur_annee));
  d.mois = nombre(t.substr(largeur_annee, 2));
  d.jour = nombre(t.substr(largeur_annee + 2, 2));
  d.heure = t.size() == 12 ? nombre(t.substr(8, 2)) : 0;
  d.minute = t.size() == 12 ? nombre(t.substr(10, 2)) : 0;
  return true;
}

// A non-empty date string of one of the forms, with a valid date (and time).
bool date_chaine_valide(std::string_view t, DateDecoupee& d) {
  // The digit test comes first because nombre does not check its input. Forms without a time get
  // hour and minute 0, so they pass the last test. d may be filled even when the date is then
  // refused.
  if (!chiffres(t) || !decouper(t, d)) return false;
  if (!date_valide(d.annee, d.mois, d.jour)) return false;
  return d.heure <= 23 && d.minute <= 59;
}

// The reduced form of a value by its control format, or nothing when the value fails it.
// garder_zeros keeps the leading zeros of an 'N' value.
bool reduire(std::string_view valeur, char format, bool garder_zeros, std::string_view& reduite) {
  // reduite is a view into the buffer of valeur, valid no longer than that buffer, and is left
  // untouched when the value fails. A format other than the four below accepts the value whole,
  // without a check.
  switch (format) {
    case 'A':
      if (!alphanumerique(valeur)) return false;
      reduite = sans_espaces_finaux(valeur);
      return true;
    case 'L':
      if (!alphabetique(valeur)) return false;
      reduite = sans_espaces_finaux(valeur);
      return true;
    // Digits alone are required here, not a real date: bChaineCtrlFormat adds the calendar check
    // itself.
    case 'D':
      if (!chiffres(valeur)) return false;
      reduite = valeur;
      return true;
    case 'N':
      if (!chiffres(valeur)) return false;
      reduite = garder_zeros ? valeur : sans_zeros_de_tete(valeur);
      return true;
    default:
      reduite = valeur;
      return true;
  }
}

// Latin-1 letters folded to plain capitals; 0 for a byte that is not a letter to fold.
char lettre_pliee(unsigned char c) {
  // One byte gives at most one letter, always a capital: 0xE9 becomes 'E' and 0xC6 the single
  // letter 'A'. The signs 0xD7 and 0xF7, in the middle of the letter ranges, are left out and give
  // 0, as do 0xDE and 0xFE.
  if ((c >= 0xC0 && c <= 0xC6) || (c >= 0xE0 && c <= 0xE6)) return 'A';
  if (c == 0xC7 || c == 0xE7) return 'C';
  if (c == 0xD0 || c == 0xF0) return 'D';
  if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) return 'E';
  if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) return 'I';
  if (c == 0xD1 || c == 0xF1) return 'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return 'O';
  if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) return 'U';
  if (c == 0xDD || c == 0xFD || c == 0xFF) return 'Y';
  if (c == 0xDF) return 'B';
  return 0;
}

char minuscule_ascii(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

}  // namespace

// Null gives 0 but an empty string gives 1, here and in the two checks that follow.
int MC_bEstNumerique(const char* pcChaine) {
  tracer_entree("MC_bEstNumerique");
  return tracer_sortie("MC_bEstNumerique", pcChaine != nullptr && chiffres(pcChaine));
}

int MC_bEstAlphaNumerique(const char* pcChaine) {
  tracer_entree("MC_bEstAlphaNumerique");
  return tracer_sortie("MC_bEstAlphaNumerique", pcChaine != nullptr && alphanumerique(pcChaine));
}

int MC_bEstAlphabetique(const char* pcChaine) {
  tracer_entree("MC_bEstAlphabetique");
  return tracer_sortie("MC_bEstAlphabetique", pcChaine != nullptr && alphabetique(pcChaine));
}

int MC_bEstDateChaineValide(const char* pcDate) {
  tracer_entree("MC_bEstDateChaineValide");
  if (pcDate == nullptr) return tracer_sortie("MC_bEstDateChaineValide", 0);
  std::string_view t(pcDate);
  DateDecoupee d{};
  // An empty string counts as a valid date here, whereas MC_bDateChaineANumerique refuses it
  // because it has no fields to return.
  return tracer_sortie("MC_bEstDateChaineValide", t.empty() || date_chaine_valide(t, d));
}

int MC_bEstDateNumeriqueValide(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour) {
  tracer_entree("MC_bEstDateNumeriqueValide");
  return tracer_sortie("MC_bEstDateNumeriqueValide", date_valide(usAnnee, ucMois, ucJour));
}

int MC_bDateChaineANumerique(const char* pcDate, uint16_t* pusAnnee, uint8_t* pucMois,
                             uint8_t* pucJour) {
  tracer_entree("MC_bDateChaineANumerique");
  DateDecoupee d{};
  // The null tests must precede date_chaine_valide, which builds a view from pcDate. The outputs
  // are written only on success. The time of a 12-digit date is checked but not returned, and
  // "240305" gives the year 24.
  if (pcDate == nullptr || pusAnnee == nullptr || pucMois == nullptr || pucJour == nullptr ||
      !date_chaine_valide(pcDate, d))
    return tracer_sortie("MC_bDateChaineANumerique", 0);
  *pusAnnee = static_cast<uint16_t>(d.annee);
  *pucMois = static_cast<uint8_t>(d.mois);
  *pucJour = static_cast<uint8_t>(d.jour);
  return tracer_sortie("MC_bDateChaineANumerique", 1);
}

int MC_bDateNumeriqueAChaine(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour,
                             uint16_t usLongueur, char* pcDate) {
  constexpr const char* kNom = "MC_bDateNumeriqueAChaine";
  tracer_entree(kNom);
  if (!date_valide(usAnnee, ucMois, ucJour)) {
    tracer_erreur(kNom, "Date invalide");
    return tracer_sortie(kNom, 0);
  }
  // usLongueur counts characters without the terminator, so pcDate needs room for one byte more.
  if (usLongueur != 6 && usLongueur != 8 && usLongueur != 12) {
    tracer_erreur(kNom, "Longueur de date invalide");
    return tracer_sortie(kNom, 0);
  }
  if (pcDate == nullptr) {
    tracer_erreur(kNom, "Parametre de sortie NULL");
    return tracer_sortie(kNom, 0);
  }
  // Fixed fields: YY or YYYY, MM, DD, and for the 12-character form "0000" as the time.
  char* p = pcDate;
  // Writes the last two decimal digits of v and moves p on, so the order of the calls is the order
  // of the fields.
  auto deux = [&p](unsigned v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  if (usLongueur == 6) {
    deux(usAnnee % 100);
  } else {
    // date_valide limited the year to 9999, so the quotient fits two digits: 2024 gives 20, then
    // 24. The six-character form writes 24 alone and loses the century.
    deux(usAnnee / 100);
    deux(usAnnee % 100);
  }
  deux(ucMois);
  deux(ucJour);
  if (usLongueur == 12) {
    deux(0);
    deux(0);
  }
  *p = '\0';
  return tracer_sortie(kNom, 1);
}

int MC_bLongAChaine(int64_t lValeur, char* pcChaine, uint16_t usLargeur) {
  constexpr const char* kNom = "MC_bLongAChaine";
  tracer_entree(kNom);
  if (pcChaine == nullptr) return tracer_sortie(kNom, 0);
  // Digits of |value|, least significant first; 20 digits cover every 64-bit magnitude.
  char chiffres_inverses[20];
  std::size_t n = 0;
  // The negation is done on the unsigned value because the smallest 64-bit integer has no positive
  // counterpart in int64_t.
  uint64_t reste = lValeur < 0 ? 0 - static_cast<uint64_t>(lValeur) : static_cast<uint64_t>(lValeur);
  // The loop body runs at least once, so that 0 gives the digit "0".
  do {
    chiffres_inverses[n++] = static_cast<char>('0' + reste % 10);
    reste /= 10;
  } while (reste != 0);
  const std::size_t signe = lValeur < 0 ? 1 : 0;
  // The sign counts in the width, and a value that does not fit is refused before anything is
  // written. The buffer needs usLargeur + 1 bytes.
  if (n + signe > usLargeur) return tracer_sortie(kNom, 0);
  char* p = pcChaine;
  if (signe) *p++ = '-';
  // The zeros go between sign and digits: -42 in width 5 has n = 2 and signe = 1, so two zeros are
  // added and the result is "-0042".
  for (std::size_t i = n + signe; i < usLargeur; ++i) *p++ = '0';
  while (n > 0) *p++ = chiffres_inverses[--n];
  *p = '\0';
  return tracer_sortie(kNom, 1);
}

int MC_bReduireChaine(char* pcChaine, uint64_t ulLongueur, char cFormat, uint64_t* pulLongueur) {
  constexpr const char* kNom = "MC_bReduireChaine";
  tracer_entree(kNom);
  if (pcChaine == nullptr || pulLongueur == nullptr) return tracer_sortie(kNom, 0);
  // Writes at index ulLongueur, so the buffer must hold ulLongueur + 1 bytes. This happens before
  // the format check, hence also for a value then refused.
  pcChaine[ulLongueur] = '\0';
  std::string_view reduite;
  if (!reduire(std::string_view(pcChaine, ulLongueur), cFormat, false, reduite))
    return tracer_sortie(kNom, 0);
  // The reduced value is a suffix of a prefix of the buffer: move it to the start.
  std::memmove(pcChaine, reduite.data(), reduite.size());
  // Must follow the move: for "0123" in format 'N' the reduced size is 3, and a terminator put at
  // index 3 beforehand would erase the last digit.
  pcChaine[reduite.size()] = '\0';
  *pulLongueur = reduite.size();
  return tracer_sortie(kNom, 1);
}

int MC_bReduireChaineCtrl(const char* pcValeur, char** ppcNouvelle, uint64_t ulLongueur,
                          char cFormat, uint64_t* pulLongueur) {
  constexpr const char* kNom = "MC_bReduireChaineCtrl";
  tracer_entree(kNom);
  // Cleared first, so a refused argument or a failed allocation leaves the caller with a null
  // pointer.
  if (ppcNouvelle != nullptr) *ppcNouvelle = nullptr;
  if (pcValeur == nullptr || ppcNouvelle == nullptr || pulLongueur == nullptr)
    return tracer_sortie(kNom, 0);
  auto* copie = static_cast<char*>(MC_Allouer(ulLongueur + 1));
  if (copie == nullptr) {
    tracer_erreur(kNom, "Probleme allocation memoire");
    return tracer_sortie(kNom, 0);
  }
  // Copies exactly ulLongueur bytes, so pcValeur needs no terminator but must be readable over
  // that length.
  std::memcpy(copie, pcValeur, ulLongueur);
  copie[ulLongueur] = '\0';
  *ppcNouvelle = copie;
  std::string_view reduite;
  // Leading zeros are kept, unlike in MC_bReduireChaine: "0070" stays "0070". When the format
  // fails, *ppcNouvelle already holds the full copy, which the caller must release despite the 0
  // result, and *pulLongueur is not set.
  if (!reduire(std::string_view(copie, ulLongueur), cFormat, true, reduite))
    return tracer_sortie(kNom, 0);
  copie[reduite.size()] = '\0';  // every kept reduction is a prefix here
  *pulLongueur = reduite.size();
  return tracer_sortie(kNom, 1);
}

int MC_bConvertirEtenduEnAlpha(const char* pcChaine, char** ppcNouvelle, uint64_t* pulLongueur,
                               int iSupprimer) {
  constexpr const char* kNom = "MC_bConvertirEtenduEnAlpha";
  tracer_entree(kNom);
  if (pcChaine == nullptr || ppcNouvelle == nullptr || pulLongueur == nullptr)
    return tracer_sortie(kNom, 0);
  const std::string_view source(pcChaine);
  // Each source byte gives at most one byte, so the source size plus the terminator is enough.
  auto* resultat = static_cast<char*>(MC_Allouer(source.size() + 1));
  if (resultat == nullptr) {
    tracer_erreur(kNom, "Probleme allocation memoire");
    return tracer_sortie(kNom, 0);
  }
  std::size_t n = 0;
  for (char c : source) {
    const auto octet = static_cast<unsigned char>(c);
    // Plain letters keep their case while folded ones become capitals. The bytes C9 't' E9 '-' '1'
    // give "EtE 1" when iSupprimer is 0, and "EtE1" otherwise, since the dash is then dropped.
    if (octet == ' ' || est_chiffre(octet) || est_lettre(octet)) {
      resultat[n++] = c;
    } else if (char pliee = lettre_pliee(octet); pliee != 0) {
      resultat[n++] = pliee;
    } else if (iSupprimer == 0) {
      resultat[n++] = ' ';
    }
  }
  resultat[n] = '\0';
  *ppcNouvelle = resultat;
  *pulLongueur = n;
  return tracer_sortie(kNom, 1);
}

// Case is ignored for A to Z only: accented bytes must be identical to match. Two null pointers
// are not equal.
int MC_bCompareChaine(const char* pcChaine1, const char* pcChaine2) {
  tracer_entree("MC_bCompareChaine");
  if (pcChaine1 == nullptr || pcChaine2 == nullptr) return tracer_sortie("MC_bCompareChaine", 0);
  const std::string_view a(pcChaine1), b(pcChaine2);
  bool egales = a.size() == b.size();
  // The sizes were compared first, so the same index is valid in both texts, and the loop stops at
  // the first difference.
  for (std::size_t i = 0; egales && i < a.size(); ++i)
    egales = minuscule_ascii(static_cast<unsigned char>(a[i])) ==
             minuscule_ascii(static_cast<unsigned char>(b[i]));
  return tracer_sortie("MC_bCompareChaine", egales);
}

int bChaineCtrlFormat(const char* pcValeur, uint64_t ulLongueur, char cFormat,
                      uint64_t* pulSignificative) {
  // A null value is accepted as an empty one when its length is 0.
  if (pcValeur == nullptr && ulLongueur != 0) return 0;
  const std::string_view valeur(pcValeur == nullptr ? "" : pcValeur, ulLongueur);
  std::string_view significative;
  if (cFormat == 'D') {
    DateDecoupee d{};
    // Stricter than reduire for 'D': a value that is not empty must also be a real date of 6, 8 or
    // 12 digits.
    if (!chiffres(valeur) || !(valeur.empty() || date_chaine_valide(valeur, d))) return 0;
    significative = valeur;
  } else if (!reduire(valeur, cFormat, true, significative)) {
    return 0;
  }
  // A length is enough for the caller because the significant part starts at the first byte: zeros
  // are kept and just the final blanks of 'A' and 'L' go, so "AB  " gives 2 and "007" in 'N' gives
  // 3. The pointer may be null.
  if (pulSignificative != nullptr) *pulSignificative = significative.size();
  return 1;
}
