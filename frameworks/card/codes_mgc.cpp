// The card management's status family: conversion of the card access layer's results, the
// workstation's date, the module's entry and exit lines.
#include "codes_mgc.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "api_lecteurs.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "horloge_systeme.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

constexpr bool dans(uint8_t l, std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes)
    if (c == l) return true;
  return false;
}

// The CPS card invalid as a warning, with the number of the card-layer result that caused it.
Statut cps_invalide_averti(uint8_t l) {
  static constexpr uint8_t ordre[] = {0x20, 0x22, 0x23, 0x24, 0x44, 0x63, 0x64, 0x90, 0xA0};
  int numero = 0;
  for (int i = 0; i < 9; ++i)
    if (ordre[i] == l) numero = i + 1;
  tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s%d", "Erreur CPS invalide (MGC_WAR_CPS_INVALIDE) N°"_w1252.c_str(),
         numero);
  return MGC_WAR_CPS_INVALIDE;
}

// The CPS context's cell: the error or the warning form, 0xA00E for any other form.
Statut selon_forme(uint16_t forme, Statut erreur, Statut avertissement) {
  if (forme == FORME_ERREUR) return erreur;
  if (forme == FORME_AVERTISSEMENT) return avertissement;
  return MGC_ERR_GENERALE;
}

void ecrire(void (*prefere)(const char*, int, const char*), const char* format, va_list args) {
  if (!etat_torval().traces_actives || format == nullptr) return;
  const HoteCarte& h = hote();
  auto e = prefere != nullptr ? prefere : h.tracer;
  if (e == nullptr) return;
  char texte[2048];
  std::vsnprintf(texte, sizeof texte, format, args);
  e(CATEGORIE_MGC, PRIORITE_DEBUG, texte);
}

}  // namespace

Statut usConvCRTOR_CRMGC(Statut usResultat, uint16_t usLecteur, uint16_t usContexte, uint16_t usForme) {
  if (usResultat == 0) return 0;
  const uint8_t l = static_cast<uint8_t>(usResultat & 0xFF);
  if (l < 0x20 || l > 0xC0) return MGC_ERR_GENERALE;
  const uint16_t c = usContexte;

  if (dans(l, {0x20, 0x22, 0x23, 0x24, 0x44, 0x63, 0x64})) {
    switch (c) {
      case CONTEXTE_ORBILE:
        return MGC_ERR_ORBILE_INVALIDE;
      case CONTEXTE_CPS: {
        const Statut s = selon_forme(usForme, MGC_ERR_CPS_INVALIDE, MGC_WAR_CPS_INVALIDE);
        return s == MGC_WAR_CPS_INVALIDE ? cps_invalide_averti(l) : s;
      }
      case CONTEXTE_LECTEUR:
        return MGC_ERR_CARTE_INUTILISABLE;
      default:
        return usResultat;
    }
  }
  // A file or data element the layer refused: the CPS card invalid, by the form alone.
  if (l == 0x90 || l == 0xA0) {
    const Statut s = selon_forme(usForme, MGC_ERR_CPS_INVALIDE, MGC_WAR_CPS_INVALIDE);
    return s == MGC_WAR_CPS_INVALIDE ? cps_invalide_averti(l) : s;
  }
  if (dans(l, {0x21, 0x61, 0x80, 0x81, 0x82, 0x83, 0x86})) return MGC_ERR_ORBILE_INVALIDE;
  if (l == 0x41) return MGC_ERR_CARTE_DISPOSITIF;
  if (l == 0x42 || l == 0x43) {
    switch (c) {
      case CONTEXTE_ORBILE:
        return MGC_ERR_ORBILE_ABSENTE;
      case CONTEXTE_CPS:
        return l == 0x42 ? selon_forme(usForme, MGC_ERR_CPS_ABSENTE, MGC_WAR_CPS_ABSENTE)
                         : selon_forme(usForme, MGC_ERR_CPS_ARRACHEE, MGC_WAR_CPS_ARRACHEE);
      case CONTEXTE_LECTEUR:
        return MGC_ERR_CARTE_ABSENTE;
      default:
        return usResultat;
    }
  }
  if (l == 0x85) return MGC_ERR_AUTHENTIFICATION;
  if (l == 0xB0) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "La librairie PC/SC n est pas installee");
    return MGC_AUCUN_LECTEUR;
  }
  if (l == 0xB1) return MGC_ERR_LECTEUR_EXCLUSIF;
  if (l == 0xB2) return MGC_ERR_SESSION_REFUSEE;
  if (l == 0xB5) {
    switch (c) {
      case CONTEXTE_ORBILE:
        return MGC_ERR_NOM_ORBILE;
      case CONTEXTE_CPS:
        return MGC_ERR_NOM_CPS;
      case CONTEXTE_LECTEUR:
        return MGC_ERR_RESSOURCE_INTROUVABLE;
      default:
        return usResultat;
    }
  }
  if (l == 0xC0) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_RecupErreur start ... ");
    uint16_t erreur = 0;
    const Statut s = GEST_RecupErreur(usLecteur, &erreur);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_RecupErreur end ... code retour : 0x%hx", s);
    // A detail that would read as a success (none kept, or a low byte of 0) cannot stand for the
    // manager's failure.
    return s == 0 && (erreur & 0xFF) != 0 ? erreur : MGC_ERR_GENERALE;
  }
  return MGC_ERR_GENERALE;
}

void Date_PdT(DateMGC* pDate) {
  if (pDate == nullptr) return;
  const time_t t = thelvane::plateforme::maintenant().tv_sec;
  std::tm local{};
  ::localtime_r(&t, &local);
  pDate->jour = static_cast<uint8_t>(local.tm_mday);
  pDate->mois = static_cast<uint8_t>(local.tm_mon + 1);
  pDate->annee = static_cast<int16_t>(local.tm_year + 1900);
}

void entree_mgc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ecrire(hote().tracer_debut, format, args);
  va_end(args);
}

void sortie_mgc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ecrire(hote().tracer_fin, format, args);
  va_end(args);
}

}  // namespace carte
