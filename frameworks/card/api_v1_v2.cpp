// The exported reading of first-generation data (V1_: the first-generation card, or the
// second-generation patient card through its first-generation-compatible file) and the
// second-generation patient card's services (V2_), in the common shape.
#include <cstdio>
#include <cstring>

#include "api_cartes.h"
#include "api_cartes_commun.h"
#include "authentification_v2.h"
#include "fichier_infotech.h"
#include "fichier_orbile1.h"
#include "ob2_commandes.h"
#include "orbile1.h"
#include "orbile2.h"

using namespace carte;
using api::debut;
using api::fin;
using api::Genre;
using api::genre;
using api::initialisee;

namespace {

// Starts from 0 so that the result is defined even if the module writes nothing, and 0 is not the
// patient card's type 7.
uint16_t type_v2(uint16_t n) {
  uint16_t type = 0;
  getTypeCarteORBILE2(n, &type);
  return type;
}

// Steps 2 to 5, then the choice by card: the first-generation card's reading module, or the
// second-generation module holding its patient card (its associated card has no such data:
// 0x60); any other card 0x23.
template <typename Operation>
Statut lecture_v1(uint16_t n, bool arguments_valides, Operation operation) {
  // The order decides which status wins when several things are wrong: a missing start hides a bad
  // argument, which hides a bad reader number. The error record is reset only after the number is
  // accepted, because it is kept per reader.
  if (!initialisee()) return TOR_NON_INIT;
  if (!arguments_valides) return TOR_ERR_PARAM;
  if (const Statut s = controle_num_lect(n); s != TOR_OK) return s;
  resetErreur(n);
  switch (genre(n)) {
    case Genre::orbile1:
      if (const Statut s = gestion_appel_V1(n); s != TOR_OK) return s;
      return operation();
    case Genre::orbile2: {
      // The module's check has to come before type_v2, which asks that same module for the card
      // type.
      if (const Statut s = gestion_appel_V2(n); s != TOR_OK) return s;
      const uint16_t type = type_v2(n);
      if (type == CARTE_ASSOCIEE) return TOR_NON_INIT;
      if (type == CARTE_ORBILE2) return operation();
      return TOR_CARTE_NON_RECONNUE;
    }
    default:
      return TOR_CARTE_NON_RECONNUE;
  }
}

// The first-generation reading module alone (keys, table of contents).
template <typename Operation>
Statut module_v1(uint16_t n, bool arguments_valides, Operation operation) {
  // The same sequence as lecture_v1 but without the choice by card: gestion_appel_V1 alone
  // decides, and a second-generation card gets no detour through its compatible file.
  if (!initialisee()) return TOR_NON_INIT;
  if (!arguments_valides) return TOR_ERR_PARAM;
  if (const Statut s = controle_num_lect(n); s != TOR_OK) return s;
  resetErreur(n);
  if (const Statut s = gestion_appel_V1(n); s != TOR_OK) return s;
  return operation();
}

// The second-generation commands check, then the patient card (type 7) only.
template <typename Operation>
Statut service_v2(uint16_t n, bool arguments_valides, Operation operation) {
  if (!initialisee()) return TOR_NON_INIT;
  if (!arguments_valides) return TOR_ERR_PARAM;
  // This gate takes the place of the separate reader-number check made by the V1 helpers, so it
  // must stay ahead of resetErreur and type_v2, which both use n.
  if (const Statut s = gestion_appel_OB2(n); s != TOR_OK) return s;
  resetErreur(n);
  // Any card other than the patient card is answered with TOR_NON_INIT here, whereas lecture_v1
  // keeps TOR_CARTE_NON_RECONNUE for unknown types.
  if (type_v2(n) != CARTE_ORBILE2) return TOR_NON_INIT;
  return operation();
}

// The module's descriptor holds single bytes, so only the low byte of each request field is kept:
// a value of 257 would arrive as 1. The remaining fields start at 0.
DescripteurZone descripteur(const T_TORVAL_RequeteZone& r) {
  return {0, static_cast<uint8_t>(r.type), static_cast<uint8_t>(r.chainage), static_cast<uint8_t>(r.rang), 0, 0};
}

// The way back from descripteur: the descriptor's sous_type is the request's chainage. Callers use
// it only after TOR_OK, so an unsuccessful search leaves the request as it was.
void rendre(const DescripteurZone& d, T_TORVAL_RequeteZone* r) {
  r->type = d.type;
  r->chainage = d.sous_type;
  r->rang = d.rang;
  r->zone_validee = d.valide;
}

// Looks at no more than 9 bytes, so a name without a terminator is not read further. "SIG-AMO"
// gives 7 and is accepted; an empty name gives 0 and one of nine or more characters gives 9, both
// refused. The limit of 8 matches the 9-byte reference buffers below, terminator included.
bool nom_objet_valide(const char* nom) {
  if (nom == nullptr) return false;
  const std::size_t lg = ::strnlen(nom, 9);
  return lg >= 1 && lg <= 8;
}

}  // namespace

uint16_t V1_Premiere(uint16_t n, uint16_t usMode, T_TORVAL_RequeteZone* pRequete) {
  debut(n, "API = V1_Premiere");
  const Statut s = lecture_v1(n, pRequete != nullptr, [&] {
    // The search works on a copy, and the zone found is written back only on success.
    DescripteurZone d = descripteur(*pRequete);
    const Statut r = PremiereV1(n, usMode, &d);
    if (r == TOR_OK) rendre(d, pRequete);
    return r;
  });
  return fin(n, "V1_Premiere", s);
}

uint16_t V1_Suivante(uint16_t n, uint16_t usMode, T_TORVAL_RequeteZone* pRequete) {
  debut(n, "API = V1_Suivante");
  const Statut s = lecture_v1(n, pRequete != nullptr, [&] {
    // The request acts as the cursor: its current zone is handed to the module as the starting
    // point and then replaced by the next one, so the caller passes the same structure again to
    // advance.
    DescripteurZone d = descripteur(*pRequete);
    const Statut r = SuivanteV1(n, usMode, &d);
    if (r == TOR_OK) rendre(d, pRequete);
    return r;
  });
  return fin(n, "V1_Suivante", s);
}

uint16_t V1_Lecture(uint16_t n, T_TORVAL_RequeteZone* pRequete) {
  char texte[96] = "API = V1_Lecture";
  // The text is built before lecture_v1 has tested the pointer, hence the separate null test; a
  // null request is traced with the short text and refused afterwards.
  if (pRequete != nullptr)
    std::snprintf(texte, sizeof texte, "API = V1_Lecture (Lecture de la zone %02d chainage %03d de rang %02d )",
                  pRequete->type, pRequete->chainage, pRequete->rang);
  debut(n, texte);
  const Statut s = lecture_v1(n, pRequete != nullptr, [&] {
    // Zero-initialised, so the two result fields read as 0 if the module returns without setting
    // them.
    RequeteLectureV1 r{};
    r.type = static_cast<uint8_t>(pRequete->type);
    r.sous_type = static_cast<uint8_t>(pRequete->chainage);
    r.rang = static_cast<uint8_t>(pRequete->rang);
    r.options = pRequete->options;
    r.format = pRequete->format;
    r.sortie = reinterpret_cast<uint8_t*>(pRequete->sortie);
    r.capacite = pRequete->taille;
    const Statut l = LectureV1(n, &r);
    // Copied back whatever the status, so after a failed read the caller sees the module's view of
    // the data and not values left from an earlier request.
    pRequete->donnees_valides = r.donnees_valides;
    pRequete->zone_validee = r.zone_validee;
    return l;
  });
  return fin(n, "V1_Lecture", s);
}

uint16_t V1_Signature(uint16_t n, const uint8_t* pucDonnees, uint16_t usLongueur, uint8_t* pucSignature,
                      uint16_t* pusLgSignature) {
  debut(n, "API = V1_Signature");
  // Lengths from 9 to 64 are accepted: 8 and 65 are refused as bad arguments before the card is
  // consulted.
  const bool valides = pucDonnees != nullptr && pucSignature != nullptr && pusLgSignature != nullptr &&
                       usLongueur >= 9 && usLongueur <= 64;
  const Statut s =
      lecture_v1(n, valides, [&] { return Signature(n, pucDonnees, usLongueur, pucSignature, pusLgSignature); });
  return fin(n, "V1_Signature", s);
}

uint16_t V1_Cle(uint16_t n, uint16_t usCle, const uint8_t* pucCle, uint16_t usOptions, uint8_t ucReserve) {
  debut(n, "API = V1_Cle");
  const Statut s = module_v1(n, pucCle != nullptr, [&] {
    // The accepted numbers are 1 to 6, 12, 13, 14 and 16, so 7 to 11 and 15 are refused. As this
    // runs inside the operation, a wrong number is reported only once the start, the reader and
    // the module have been accepted; a null key is refused earlier.
    const bool cle_connue = (usCle >= 1 && usCle <= 6) || usCle == 12 || usCle == 13 || usCle == 14 || usCle == 16;
    if (ucReserve != 0 || !cle_connue) return TOR_ERR_PARAM;
    return CleV1(n, usCle, pucCle, usOptions, ucReserve);
  });
  return fin(n, "V1_Cle", s);
}

uint16_t V1_InitTabMat(uint16_t n) {
  debut(n, "API = V1_InitTabMat");
  // InitTabMatV1 gives no status, so success here means only that the checks passed and the call
  // was made.
  const Statut s = module_v1(n, true, [&] {
    InitTabMatV1(n);
    return TOR_OK;
  });
  return fin(n, "V1_InitTabMat", s);
}

uint16_t V2_AuthentificationOffline(uint16_t n, const uint8_t* pucDefi, const uint8_t* pucSecondeValeur) {
  debut(n, "API = V2_AuthentificationOffline");
  const Statut s = service_v2(n, pucDefi != nullptr && pucSecondeValeur != nullptr,
                              [&] { return AuthentificationOfflineV2(n, pucDefi, pucSecondeValeur); });
  return fin(n, "V2_AuthentificationOffline", s);
}

uint16_t V2_CalculerCryptogramme(uint16_t n, uint16_t usReferenceCle, const char* pcNomObjet, const uint8_t* pucDonnees,
                                 uint16_t usLongueur, uint8_t* pucCryptogramme, uint16_t* pusLgCryptogramme) {
  debut(n, "API = V2_CalculerCryptogramme");
  resetErreur(n);
  // Bounds are inclusive: a key reference of 0 or 256 passes and 257 does not, and the data must
  // be 1 to 256 bytes long. The name is validated here because format_SDO below is given no
  // length.
  const bool valides = usReferenceCle <= 256 && nom_objet_valide(pcNomObjet) && pucDonnees != nullptr &&
                       usLongueur >= 1 && usLongueur <= 256 && pucCryptogramme != nullptr &&
                       pusLgCryptogramme != nullptr;
  const Statut s = service_v2(n, valides, [&] {
    // Nine bytes hold a name of at most 8 characters and its terminator, the limit already
    // enforced by nom_objet_valide.
    char reference[9];
    format_SDO(pcNomObjet, reference);
    return SignatureV2(n, usReferenceCle, reference, pucDonnees, usLongueur, pucCryptogramme, pusLgCryptogramme);
  });
  return fin(n, "V2_CalculerCryptogramme", s);
}

uint16_t V2_LectureCleMere(uint16_t n, const char* pcNomObjet, uint8_t* pucCle, uint16_t* pusLgCle) {
  debut(n, "API = V2_LectureCleMere");
  resetErreur(n);
  // Follows the same path as the cryptogram: the name is checked first, then formatted inside the
  // operation, so that format_SDO never receives a null or overlong name.
  const Statut s = service_v2(n, nom_objet_valide(pcNomObjet) && pucCle != nullptr && pusLgCle != nullptr, [&] {
    char reference[9];
    format_SDO(pcNomObjet, reference);
    return LectureCleMereV2(n, reference, pucCle, pusLgCle);
  });
  return fin(n, "V2_LectureCleMere", s);
}

uint16_t V2_SelectFichierEFOrbile1(uint16_t n) {
  debut(n, "API = V2_SelectFichierEFOrbile1");
  const Statut s = service_v2(n, true, [&] {
    // The directory bytes searched below are kept in the module's own record for this reader, and
    // a reader without such a record is answered as not started.
    const LecteurV2* v2 = lecteur_v2(n);
    if (v2 == nullptr) return TOR_NON_INIT;
    uint8_t descripteur[TAILLE_DESCRIPTEUR];
    uint16_t taille = 0;
    // Two steps: the entry named NOM_ORBILE1 is looked up in the buffer already held for the
    // reader, then the descriptor found there drives the selection. If the lookup fails, its
    // status is returned and nothing is selected, since the descriptor would not be filled.
    if (const Statut r = RechercheFichierInEFINFOTECH(v2->G_sBufferEFInfoTech, v2->G_sLongueurBufferEFInfoTech,
                                                      NOM_ORBILE1, descripteur, &taille);
        r != TOR_OK)
      return r;
    return SelectFichierEFOrbile1V2(n, descripteur);
  });
  return fin(n, "V2_SelectFichierEFOrbile1", s);
}

uint16_t V2_MemFichierEFOrbile1(uint16_t n) {
  debut(n, "API = V2_MemFichierEFOrbile1");
  return fin(n, "V2_MemFichierEFOrbile1", service_v2(n, true, [&] { return MemFichierEFOrbile1V2(n); }));
}

uint16_t V2_ControleCacheEFOrbile1(uint16_t n, uint8_t* pucEtat) {
  debut(n, "API = V2_ControleCacheEFOrbile1");
  // The module's 16-bit state is reduced to its low byte and stored even when the module reports
  // an error.
  const Statut s = service_v2(n, pucEtat != nullptr, [&] {
    uint16_t etat = 0;
    const Statut r = ControleCacheEFOrbile1V2(n, &etat);
    *pucEtat = static_cast<uint8_t>(etat);
    return r;
  });
  // Placed after the service so that it shows the state just stored. The null test is repeated
  // because service_v2 refuses a null pointer but control still reaches this line.
  if (pucEtat != nullptr) api::ligne(n, "usRet V2_ControleCacheEFOrbile1 etat_cache=0x%04hx", *pucEtat);
  return fin(n, "V2_ControleCacheEFOrbile1", s);
}

uint16_t V2_NumAppliEFOrbile1(uint16_t n, uint64_t* pullNumAppli) {
  debut(n, "API = V2_NumAppliEFOrbile1");
  const Statut s = service_v2(n, pullNumAppli != nullptr, [&] {
    // The module yields a 16-bit number while the interface uses 64 bits, as SCOT_NumAppli does,
    // so it passes through a local of the right width; the caller's variable is written only on
    // success.
    uint16_t numero = 0;
    const Statut r = NumAppliEFOrbile1V2(n, &numero);
    if (r == TOR_OK) *pullNumAppli = numero;
    return r;
  });
  return fin(n, "V2_NumAppliEFOrbile1", s);
}
