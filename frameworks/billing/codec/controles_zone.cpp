// Field checks around the zone codec: dates of 6, 8 or 12 digits and their shared validator, and
// the amount read from a reader (digits in cents) given its comma. The group position, the size
// of a coded length and the end test sit with the reading half (lecture_zone.cpp).
#include <cstring>

#include "codec_interne.h"
#include "codec_zone.h"

using kob::Statut;
using namespace kob::codec;

namespace {

// The 12-digit date check traces without a module number of its own.
constexpr int MODULE_DATE12 = 0;

constexpr Statut DATE_VALIDE = 0;
constexpr Statut DATE_INVALIDE = 1;

bool chiffres(const char* texte, std::size_t n) {
  if (texte == nullptr) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (texte[i] < '0' || texte[i] > '9') return false;
  return true;
}

// The number written by the n digits at `texte` (checked digits).
unsigned nombre(const char* texte, std::size_t n) {
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<unsigned>(texte[i] - '0');
  return v;
}

bool bissextile(unsigned annee) { return annee % 400 == 0 || (annee % 4 == 0 && annee % 100 != 0); }

unsigned jours_du_mois(unsigned mois, unsigned annee) {
  switch (mois) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return bissextile(annee) ? 29 : 28;
    default:
      return 31;
  }
}

// usMANIsDate6 and usMANIsDate8: the year on `chiffres_annee` digits, then month and day.
Statut date_courte(const char* nom, const char* date, std::size_t chiffres_annee) {
  trace_entree(nom);
  Statut s = DATE_INVALIDE;
  if (chiffres(date, chiffres_annee + 4)) {
    const unsigned annee = nombre(date, chiffres_annee);
    const unsigned mois = nombre(date + chiffres_annee, 2);
    const unsigned jour = nombre(date + chiffres_annee + 2, 2);
    TRACE_CODEC(kob::NIVEAU_DEBUG, "date = %02u/%02u/%04u", jour, mois, annee);
    if (bMANIsDateValide(static_cast<uint16_t>(annee), static_cast<uint8_t>(mois),
                         static_cast<uint8_t>(jour), 0, 0))
      s = DATE_VALIDE;
  }
  return trace_resultat(nom, s);
}

}  // namespace

bool bMANIsDateValide(uint16_t usAnnee, uint8_t ucMois, uint8_t ucJour, uint8_t ucHeure,
                      uint8_t ucMinute) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return false;
  trace_entree("bMANIsDateValide");
  TRACE_CODEC(kob::NIVEAU_DEBUG, "date = %02u/%02u/%04u, %02u:%02u", unsigned(ucJour),
              unsigned(ucMois), unsigned(usAnnee), unsigned(ucHeure), unsigned(ucMinute));
  const bool valide = ucMois >= 1 && ucMois <= 12 && ucJour >= 1 &&
                      ucJour <= jours_du_mois(ucMois, usAnnee) && ucHeure <= 23 && ucMinute <= 59;
  TRACE_CODEC(kob::NIVEAU_DEBUG, valide ? "Date valide" : "Date invalide");
  trace_sortie("bMANIsDateValide");
  return valide;
}

Statut usMANIsDate6(const char* pcDate) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  return date_courte("usMANIsDate6", pcDate, 2);
}

Statut usMANIsDate8(const char* pcDate) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  return date_courte("usMANIsDate8", pcDate, 4);
}

Statut usMANIsDate12(const char* pcDate) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANIsDate12";
  KOB_TRACE(MODULE_DATE12, kob::NIVEAU_DEBUG, "%s >> IN", NOM);
  Statut s = DATE_INVALIDE;
  if (chiffres(pcDate, 12)) {
    const unsigned annee = nombre(pcDate, 4), mois = nombre(pcDate + 4, 2),
                   jour = nombre(pcDate + 6, 2), heure = nombre(pcDate + 8, 2),
                   minute = nombre(pcDate + 10, 2);
    KOB_TRACE(MODULE_DATE12, kob::NIVEAU_DEBUG, "date = %u/%u/%u", jour, mois, annee);
    KOB_TRACE(MODULE_DATE12, kob::NIVEAU_DEBUG, "heure = %u:%u", heure, minute);
    if (bMANIsDateValide(static_cast<uint16_t>(annee), static_cast<uint8_t>(mois),
                         static_cast<uint8_t>(jour), static_cast<uint8_t>(heure),
                         static_cast<uint8_t>(minute)))
      s = DATE_VALIDE;
  }
  KOB_TRACE(MODULE_DATE12, kob::NIVEAU_DEBUG, "%s << OUT", NOM);
  KOB_TRACE(MODULE_DATE12, kob::NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

// The two cents digits move one place right behind a comma. Below two digits there is nothing to
// move and the comma would land before the buffer: refused.
Statut usMANMontantLec(char* pcMontant, uint16_t* pusLongueur) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANMontantLec";
  trace_entree(NOM);
  if (pcMontant == nullptr || pusLongueur == nullptr || *pusLongueur < 2 || *pusLongueur == 0xFFFF)
    return trace_resultat(NOM, kob::KOB_ERR_ARGUMENT);
  const uint16_t n = *pusLongueur;
  pcMontant[n] = pcMontant[n - 1];
  pcMontant[n - 1] = pcMontant[n - 2];
  pcMontant[n - 2] = ',';
  *pusLongueur = static_cast<uint16_t>(n + 1);
  return trace_resultat(NOM, kob::KOB_OK);
}
