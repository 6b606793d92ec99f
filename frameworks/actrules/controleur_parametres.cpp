/*
 * Checks raw call arguments one at a time and turns each into a status, 0 when the argument is
 * usable. Every check has the same shape: an entry trace, a null test before any look at the
 * content, an error trace for a refusal, then a single return through sortie. No state is kept
 * between calls, and what a check builds or decodes goes back through a reference parameter.
 */
#include "controleur_parametres.h"

#include <cstring>
#include <new>

#include "cp1252.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

uint16_t sortie(const char* operation, uint16_t cr) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::%s << OUT : cr = 0x%04X", operation, cr);
  return cr;
}

}  // namespace

// With nonVide false an empty text passes with 0. The null test comes first because the next one
// reads texte[0].
uint16_t ControleurParametres::verifierChaine(const char* texte, bool nonVide) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::verifierChaine >> IN");
  uint16_t cr = 0;
  if (texte == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: chaine = pointeur nul.");
    cr = VOD_ERR_PARAMETRE;
  } else if (nonVide && texte[0] == '\0') {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: chaine vide.");
    cr = VOD_ERR_PARAMETRE;
  }
  return sortie("verifierChaine", cr);
}

// A refused text leaves date as the caller passed it, so the status must be read before the object
// is used.
uint16_t ControleurParametres::verifierDate(const char* texte, std::unique_ptr<Date>& date) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::verifierDate >> IN");
  uint16_t cr = 0;
  if (texte == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: date = pointeur nul.");
    cr = VOD_ERR_PARAMETRE;
  } else if (!Date::estValide(reinterpret_cast<const unsigned char*>(texte), std::strlen(texte))) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: date %s invalide.", texte);
    cr = VOD_ERR_PARAMETRE;
  } else {
    // The nothrow form turns a failed allocation of the object into a null pointer, and so into a
    // status instead of an exception.
    date.reset(new (std::nothrow) Date(texte));
    if (date == nullptr) cr = VOD_ERR_ALLOCATION;
  }
  return sortie("verifierDate", cr);
}

// The caller's buffer must outlive the zone built over it. As in verifierDate, a refusal leaves
// zone as it was.
uint16_t ControleurParametres::verifierZoneIn(const uint8_t* buffer, unsigned long taille,
                                              std::unique_ptr<ZoneVOD>& zone) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::verifierZoneIn >> IN : buffer = 0x%p, taille = %u",
         static_cast<const void*>(buffer), static_cast<unsigned>(taille));
  uint16_t cr = 0;
  if (buffer == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: buffer = pointeur nul.");
    cr = VOD_ERR_ZONE_ENTREE;
  } else if (taille == 0) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: taille nulle.");
    cr = VOD_ERR_ZONE_ENTREE;
  } else {
    // The zone only reads the caller's buffer; it never writes nor frees it.
    zone.reset(new (std::nothrow) ZoneVOD(const_cast<uint8_t*>(buffer), taille));
    if (zone == nullptr) cr = VOD_ERR_ALLOCATION;
  }
  return sortie("verifierZoneIn", cr);
}

// Both addresses are tested before either target is written, so a refusal changes nothing. After a
// success, a caller that fails later leaves null and 0 rather than stale values.
uint16_t ControleurParametres::verifierZoneOut(uint8_t** pointeur, unsigned long* taille) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::verifierZoneOut >> IN");
  uint16_t cr = 0;
  if (pointeur == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: buffer = pointeur nul.");
    cr = VOD_ERR_SORTIE;
  } else if (taille == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: taille nulle.");
    cr = VOD_ERR_SORTIE;
  } else {
    *pointeur = nullptr;
    *taille = 0;
  }
  return sortie("verifierZoneIn", cr);
}

uint16_t ControleurParametres::verifierPointeur(const void* pointeur, bool parametre) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL,
         "ControleurParametres::verifierPointeur >> IN : pointeur = 0x%p, parametre = %s", pointeur,
         parametre ? "true" : "false");
  uint16_t cr = 0;
  if (pointeur == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: pointeur nul.");
    cr = parametre ? VOD_ERR_PARAMETRE : VOD_ERR_SORTIE;
  }
  return sortie("verifierPointeur", cr);
}

// The match is exact: 'o' or '1' is refused, and valeur then keeps its earlier content.
uint16_t ControleurParametres::verifierBooleen(char caractere, bool& valeur) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurParametres::verifierBooleen >> IN");
  uint16_t cr = 0;
  if (caractere == 'O') {
    valeur = true;
  } else if (caractere == 'N') {
    valeur = false;
  } else {
    tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: valeur du booléen invalide."_w1252.c_str());
    cr = VOD_ERR_PARAMETRE;
  }
  return sortie("verifierBooleen", cr);
}
