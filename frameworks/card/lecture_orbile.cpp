// The patient card's reading: the zone walk, the record and the tagged message.
#include "lecture_orbile.h"

#include <cstring>
#include <string>

#include "allocation_carte.h"
#include "api_lecteurs.h"
#include "authentification_orbile.h"
#include "controle_cps.h"
#include "cp1252.h"
#include "droits_orbile.h"
#include "etat_carte.h"
#include "lecteurs_mgc.h"
#include "lecture_cps.h"
#include "poignees_mgc.h"
#include "trace_torval.h"

using namespace thelvane::cp1252;

namespace carte {

// One row per zone type: name, format string, length in characters, type number, then the two
// flags read as absence_erreur and double_erreur. The length sizes the read buffer, so it covers
// everything the card returns, which can be more than the message carries: Famille is read over 93
// characters while longueur_item gives 91 for tag 0. The type number doubles as the message tag.
const DescripteurZoneOrbile listeZonesOrbile[NB_ZONES_ORBILE] = {
    {"Famille", "30N61B2A", 93, 0, true, true},
    {"Beneficiaire", "6B35N15A1A25A1A", 83, 2, true, true},
    {"ETM", "2B21N", 24, 1, true, false},
    {"Mutuelle", "59B14N1A", 74, 3, false, false},
    {"Nom Patronymique", "27A", 27, 6, false, false},
    {"NIRc", "13X8N", 21, 7, false, false},
    {"Adresse", "#33X#33X#33X#33X#33X", 165, 8, false, false},
    {"Complementaire ETM", "36N", 36, 9, false, false},
    {"Complementaire Mutuelle", "18N19X", 37, 10, false, false},
    {"AMOF", "18N", 18, 11, false, false},
    {"AMOB", "18N", 18, 12, false, false},
    {"AT", "9N1A10N9N1A10N9N1A10N", 60, 13, false, false},
    {"AMC", "37X18N2A42X", 99, 14, false, false},
    {"RUFFamille", "55X", 55, 15, false, false},
    {"RUF AMO", "30X", 30, 16, false, false},
    {"RUF AMC", "115X", 115, 17, false, false},
    {"RUFAdminCarte", "10X", 10, 18, false, false},
    {"VerMap", "4N", 4, 51, true, true},
    {"SignOP", "55B7N", 62, 52, true, true},
    {"AdminCarte", "9N24X", 33, 53, true, true},
};

namespace {

void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
// A call with a single text picks this overload rather than the template, and the text goes
// through "%s", so a '%' inside it is printed and not taken as a conversion.
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void erreur(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, format, args...); }
void erreur(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte); }

inline constexpr uint16_t TYPE_ORBILE1 = 6;
inline constexpr uint16_t TYPE_ORBILE2 = 7;
// Chain value of a zone that belongs to no particular beneficiary. It cannot be 0, because 0
// designates the first beneficiary.
inline constexpr uint16_t CHAINAGE_AUCUN = 255;
// Compared with the low byte of a status alone, so the code is recognised whatever bits the high
// byte carries.
inline constexpr Statut RESULTAT_ARRACHEE = 66;
inline constexpr uint16_t TYPE_BENEFICIAIRE = 2;
inline constexpr uint16_t TYPE_ADMIN = 53;

// Refuses a status with bit 0x8000, with any bit of 0x1C00, or with both bits of 0x0300. So 0x0100
// and 0x0200 pass, while 0x0300 and 0x0400 do not.
bool carte_inutilisable(Statut s) { return (s & 0x8000) != 0 || (s & 0x1C00) != 0 || (s & 0x0300) == 0x0300; }

// Dereferences without a test: the type must have a row in listeZonesOrbile. The callers here pass
// constants that do.
const DescripteurZoneOrbile& zone(uint16_t type) { return *descripteur_zone(type); }

// Both bounds are included, hence the + 1: clearing from 10 to 12 wipes three bytes.
void effacer(uint8_t* p, std::size_t debut, std::size_t fin) { std::memset(p + debut, 0, fin - debut + 1); }

// A zone request over a buffer of the zone's length and its terminator.
struct Requete {
  // The allocation may fail, so tampon has to be tested before r is used. The whole buffer,
  // terminator included, is zeroed so that a zone filling at most its declared length reads as a
  // terminated string.
  explicit Requete(const DescripteurZoneOrbile& d, uint16_t chainage)
      : tampon(static_cast<char*>(allouer(d.longueur + 1u))) {
    r.type = d.type;
    r.chainage = chainage;
    r.options = 1;
    r.format = d.format;
    r.sortie = tampon;
    r.taille = static_cast<uint16_t>(d.longueur + 1u);
    if (tampon != nullptr) std::memset(tampon, 0, d.longueur + 1u);
  }
  ~Requete() { liberer(tampon); }
  // Copying is forbidden because two copies would hold the same tampon and each would free it.
  Requete(const Requete&) = delete;
  Requete& operator=(const Requete&) = delete;
  char* tampon;
  T_TORVAL_RequeteZone r{};
};

// Does nothing outside message mode, so the zone handlers can call it unconditionally. The item's
// length comes from the tag, not from the data, so donnees must hold at least longueur_item(tag)
// bytes.
void ajouter(LectureOrbile& l, uint16_t tag, const char* donnees) {
  if (l.mode == MODE_MESSAGE) FMESS_LPHY(static_cast<uint8_t>(tag), longueur_item(tag), donnees, l.message, &l.longueur);
}

}  // namespace

// Linear search by type number; the result points into the static table and must not be freed. An
// unknown type gives nullptr.
const DescripteurZoneOrbile* descripteur_zone(uint16_t usType) {
  for (const DescripteurZoneOrbile& d : listeZonesOrbile)
    if (d.type == usType) return &d;
  return nullptr;
}

// Data length of each item in the message, tag byte excluded. It is often the zone's length but
// can be shorter: 73 for tag 3, whose zone has 74 characters. Tag 8 is absent because an address
// varies in length and is measured by longueur_item_adresse; any unlisted tag gives 0.
uint16_t longueur_item(uint16_t usTag) {
  switch (usTag) {
    case 51: return 4;
    case 52: return 62;
    case 53: return 33;
    case 18: return 10;
    case 0: return 91;
    case 15: return 55;
    case 1: return 23;
    case 13: return 60;
    case 11: return 18;
    case 2: return 83;
    case 6: return 27;
    case 7: return 21;
    case 9: return 36;
    case 3: return 73;
    case 10: return 37;
    case 12: return 18;
    case 14: return 99;
    case 16: return 30;
    case 17: return 115;
    default: return 0;
  }
}

// Counts the address up to and including its first '_' after the start. With '_' at index 40 the
// item is 41 characters long; with none, position stays at 165 and the result is held to 165. That
// maximum fits the single length byte FMESS_LPHY writes for tag 8.
uint16_t longueur_item_adresse(const char* z) {
  if (z[0] == '_') return 1;
  const DescripteurZoneOrbile& d = zone(8);
  uint16_t position = d.longueur;
  for (uint16_t i = 1; i < d.longueur; ++i)
    if (z[i] == '_') {
      position = i;
      break;
    }
  // The item never carries more than the zone's characters.
  return position + 1u > d.longueur ? d.longueur : static_cast<uint16_t>(position + 1u);
}

// Appends one item at *pszLongueur and moves that position past it. An item is its tag byte
// followed by its data. When the item does not fit, the message and the position are both left as
// they were. The room test counts two bytes of header for every tag, though only tag 8 uses the
// second.
void FMESS_LPHY(uint8_t ucTag, uint16_t usLongueur, const char* pcDonnees, uint8_t* pucMessage, std::size_t* pszLongueur) {
  debug("[FMESS_LPHY]");
  std::size_t n = *pszLongueur;
  // The message buffer is fixed: an item that would not fit is not written.
  if (n + 2u + usLongueur > TAILLE_MESSAGE_ORBILE) {
    erreur("[FMESS_LPHY] message plein");
    return;
  }
  pucMessage[n++] = ucTag;
  // The address is the one item preceded by its own length, since it ends where its text does.
  if (ucTag == 8) pucMessage[n++] = static_cast<uint8_t>(usLongueur);
  std::memcpy(pucMessage + n, pcDonnees, usLongueur);
  *pszLongueur = n + usLongueur;
  debug("[FMESS_LPHY] Reponse=%d octets", static_cast<int>(usLongueur));
}

// Tells whether the card's data is already in cache. The flag starts at "not loaded" and is
// cleared only when the check for card type 6 or 7 succeeds with drapeau at 0. A card of another
// type returns 0 with the flag still set, so the caller has to look at both the status and the
// flag.
Statut ORB_TestCache(uint16_t usLecteur, int* piCacheNonCharge, uint16_t* pusTypeCarte) {
  *piCacheNonCharge = 1;
  debug("API = M_TypeCarte start ... ");
  Statut s = M_TypeCarte(usLecteur, pusTypeCarte);
  debug("API = M_TypeCarte end ... code retour : 0x%hx", s);
  if (s != 0) return s;
  uint8_t drapeau = 1;
  if (*pusTypeCarte == TYPE_ORBILE1) {
    debug("API = SCOT_ControleCache start ... ");
    s = SCOT_ControleCache(usLecteur, &drapeau);
    debug("API = SCOT_ControleCache end ... code retour : 0x%hx", s);
  } else if (*pusTypeCarte == TYPE_ORBILE2) {
    debug("API = V2_ControleCacheEFOrbile1 start ... ");
    s = V2_ControleCacheEFOrbile1(usLecteur, &drapeau);
    debug("API = V2_ControleCacheEFOrbile1 end ... code retour : 0x%hx", s);
  } else {
    return 0;
  }
  if (s == 0 && drapeau == 0) {
    *piCacheNonCharge = 0;
    debug("%s", "Cache chargé"_w1252.c_str());
  } else {
    debug("%s", "Cache non chargé"_w1252.c_str());
  }
  return s;
}

// Makes the card ready for zone reads. If ORB_TestCache finds the cache loaded, nothing more is
// done. Otherwise the card is accessed through M_Mst, its type is read again and the cache is
// filled by the call that suits the type. A failure of the first test is not returned: it simply
// leads to the full access.
Statut ORB_AccesCarte(uint16_t usLecteur, uint16_t* pusTypeCarte) {
  int non_charge = 1;
  Statut s = ORB_TestCache(usLecteur, &non_charge, pusTypeCarte);
  if (s == 0 && non_charge == 0) return 0;
  debug("API = M_Mst start ... ");
  s = M_Mst(usLecteur, nullptr);
  debug("API = M_Mst end ... code retour : 0x%hx", s);
  if (notError(s)) {
    if (carte_inutilisable(s)) {
      erreur("Carte orbile invalide");
      return MGC_ERR_ORBILE_INVALIDE;
    }
    // Kept aside because s is reused by the following calls, while the card-state bits returned by
    // M_Mst are what the caller must receive at the end.
    const Statut etat = s;
    debug("API = M_TypeCarte start ... ");
    s = M_TypeCarte(usLecteur, pusTypeCarte);
    debug("API = M_TypeCarte end ... code retour : 0x%hx", s);
    if (s != 0) {
      erreur("%s", "Carte orbile arrachée"_w1252.c_str());
      return MGC_ERR_ORBILE_ARRACHEE;
    }
    uint8_t drapeau = 0;
    if (*pusTypeCarte == TYPE_ORBILE1) {
      debug("Carte de type Orbile 1");
      debug("API = SCOT_ControleCache start ... ");
      s = SCOT_ControleCache(usLecteur, &drapeau);
      debug("API = SCOT_ControleCache end ... code retour : 0x%hx", s);
      // A non-zero drapeau means the cache still has to be filled; at 0 the loading step is
      // skipped.
      if (s == 0 && drapeau != 0) {
        uint8_t etat_cache = 0;
        debug("API = SCOT_Cache start ... ");
        s = SCOT_Cache(usLecteur, 2, &etat_cache);
        debug("API = SCOT_Cache end ... code retour : 0x%hx", s);
      }
    } else if (*pusTypeCarte == TYPE_ORBILE2) {
      debug("Carte de type Orbile 2");
      debug("API = V2_ControleCacheEFOrbile1 start ... ");
      s = V2_ControleCacheEFOrbile1(usLecteur, &drapeau);
      debug("API = V2_ControleCacheEFOrbile1 end ... code retour : 0x%hx", s);
      if (s == 0 && drapeau != 0) {
        debug("API = V2_MemFichierEFOrbile1 start ... ");
        s = V2_MemFichierEFOrbile1(usLecteur);
        debug("API = V2_MemFichierEFOrbile1 end ... code retour : 0x%hx", s);
      }
    } else {
      erreur("Carte orbile invalide %d", static_cast<int>(*pusTypeCarte));
      return MGC_ERR_ORBILE_INVALIDE;
    }
    // Tested before s is replaced by the saved state, otherwise a card pulled out during the cache
    // steps would go unnoticed.
    if ((s & 0xFF) == RESULTAT_ARRACHEE) {
      erreur("%s", "Carte orbile arrachée"_w1252.c_str());
      return MGC_ERR_ORBILE_ARRACHEE;
    }
    // Only a clean run of the cache steps gives the M_Mst state back; a failing cache call keeps
    // its own code.
    if (s == 0) s = etat;
  }
  // Codes whose top nibble is 0xA are left out because they carry bit 0x8000, which
  // carte_inutilisable would take for an unusable card.
  if (notError(s) && (s & 0xF000) != 0xA000 && carte_inutilisable(s)) {
    erreur("Carte orbile invalide");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  return s;
}

// Finds the first zone of the requested type, then moves from one occurrence to the next until a
// read reports both the data and the zone as valid. Invalid occurrences are skipped without an
// error. Any non-zero status ends the walk and goes back as it is, so the callers recognise
// ORB_ZONE_ABSENTE themselves. On success the characters are in r->sortie and r->chainage
// describes the zone found.
Statut ORB_LireZone(uint16_t usLecteur, T_TORVAL_RequeteZone* r, uint16_t usMode) {
  const uint16_t type = r->type;
  if (r->chainage != 0 && r->chainage != CHAINAGE_AUCUN)
    debug("API = V1_Premiere recherche zone 0x%hx chainee 0x%hx", type, r->chainage);
  else
    debug("API = V1_Premiere recherche zone : 0x%hx", type);
  Statut s = V1_Premiere(usLecteur, usMode, r);
  if (s != 0) {
    debug("V1_Premiere Ko 0x%hx", s);
    return s;
  }
  for (;;) {
    // The request is handed by pointer to the search calls, so type and options are set again
    // before each read.
    r->type = type;
    r->options = 1;
    s = V1_Lecture(usLecteur, r);
    if (s != 0) return s;
    if (r->donnees_valides == 1 && r->zone_validee == 1) return 0;
    debug("Zone invalide ... reboucle");
    s = V1_Suivante(usLecteur, usMode, r);
    if (s != 0) return s;
  }
}

// Carries on from the search that ORB_LireZone has just made, so no other search may come between
// the two on this reader. It returns 0 when no further valid zone exists. A return of 1 has two
// meanings told apart by *pusStatut: 0 for a second valid zone, non-zero for a failure that left
// the question open.
int ORB_TestZoneUnique(uint16_t usLecteur, uint16_t usMode, const T_TORVAL_RequeteZone* pRequete, Statut* pusStatut) {
  *pusStatut = 0;
  // The search works on a copy of the request with a buffer of its own. With the caller's buffer,
  // reading a second zone would overwrite the first one, which is still to be processed.
  T_TORVAL_RequeteZone r = *pRequete;
  char* tampon = static_cast<char*>(allouer(r.taille));
  if (tampon == nullptr) {
    erreur("%s", "Erreur allocation mémoire "_w1252.c_str());
    *pusStatut = MGC_ERR_MEMOIRE_SORTIE;
    return 1;
  }
  r.sortie = tampon;
  int resultat = 0;
  for (;;) {
    Statut s = V1_Suivante(usLecteur, usMode, &r);
    debug("Test zone unique ... 0x%hx", s);
    if (s == ORB_ZONE_ABSENTE) {
      debug("Zone unique");
      break;
    }
    if (s == 0) {
      r.type = pRequete->type;
      r.options = 1;
      s = V1_Lecture(usLecteur, &r);
      debug("Test zone unique ... 0x%hx", s);
      // Absence reported by the read counts like absence reported by the search: there is no
      // second zone.
      if (s == ORB_ZONE_ABSENTE) break;
    }
    if (s != 0) {
      *pusStatut = s;
      resultat = 1;
      break;
    }
    // Only a valid occurrence makes a duplicate; an invalid one is passed over and the search goes
    // on.
    if (r.donnees_valides == 1 && r.zone_validee == 1) {
      resultat = 1;
      break;
    }
    debug("Zone invalide ... reboucle");
  }
  liberer(tampon);
  debug("fin Test zone res=0x%hx", static_cast<uint16_t>(resultat));
  return resultat;
}

// Looks for the zone after the one just read and gives its chain value. *pusChainage is written
// only on success. The end of the list comes back as the non-zero status of V1_Suivante, which
// ORB_LectPhy tells from a real failure.
Statut ORB_SuivreChainage(uint16_t usLecteur, T_TORVAL_RequeteZone* r, uint16_t* pusChainage) {
  if (r->chainage != 0 && r->chainage != CHAINAGE_AUCUN)
    debug("Recherche suite zone 0x%hx ...  chainage 0x%hx", r->type, r->chainage);
  else
    debug("Recherche suite zone 0x%hx ... ", r->type);
  const Statut s = V1_Suivante(usLecteur, 1, r);
  if (s != 0) return s;
  // Value 0 belongs to the first beneficiary, so a follower bearing it would send the walk back to
  // the start.
  if (r->chainage == 0) {
    erreur("Erreur suite donne chainage null");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  debug("chainage 0x%hx", r->chainage);
  *pusChainage = r->chainage;
  return 0;
}

// Processes a zone that is read once for the card: the raw text goes into the record, is checked
// there, then is added to the message. A refusal of the family or administrative zone stops the
// read; for types 1, 11 and 13 the result of the check has no effect on the status. z is modified
// in place for the family zone.
Statut ORB_TraiterZone(LectureOrbile& l, const DescripteurZoneOrbile& d, char* z) {
  uint8_t* p = l.droits;
  const bool sans_message = l.mode != MODE_MESSAGE;
  switch (d.type) {
    case 0: {
      // A Corsican department: "20" followed, at character 13, by '1' (2A) or '2' (2B); that
      // character is not part of the family record.
      if (z[5] == '2' && z[6] == '0' && (z[13] == '1' || z[13] == '2')) z[6] = z[13] == '1' ? 'A' : 'B';
      // Closes the gap left by character 13. With a length of 93, 80 bytes move from 14..93 to
      // 13..92, the terminator included. The department test above must come first, since this
      // overwrites the character it reads, and memmove is needed because the ranges overlap.
      std::memmove(z + 13, z + 14, d.longueur - 14u + 1u);
      ORB_memzFam(p, z);
      if (VAL_ZoneFAM(p) != ZONE_ACCEPTEE) {
        erreur("Carte Orbile Invalide");
        // The record was filled before the check, so a refused family's data is wiped from it.
        effacer(p, carte_part::FAMILLE_TEXTE, 99);
        return MGC_ERR_ORBILE_INVALIDE;
      }
      ajouter(l, 0, z);
      return 0;
    }
    case 1:
      ORB_memzETM(p, z);
      VAL_ZoneETM(p);
      ajouter(l, 1, z);
      return 0;
    case 6: {
      // The message receives a copy in which '_' and '[' become spaces, while the record is given
      // the raw text. The replacement is one for one, so the copy keeps the 27 characters that
      // ajouter takes.
      std::string converti(z, d.longueur);
      for (char& c : converti)
        if (c == '_' || c == '[') c = ' ';
      ORB_memzNom(p, z, sans_message);
      ajouter(l, 6, converti.c_str());
      return 0;
    }
    case 8: {
      ORB_memzAdresse(p, z);
      // Goes straight to FMESS_LPHY because ajouter would look up tag 8 in longueur_item and get
      // 0.
      if (l.mode == MODE_MESSAGE) FMESS_LPHY(8, longueur_item_adresse(z), z, l.message, &l.longueur);
      return 0;
    }
    case 11:
      ORB_memzAMOF(p, z);
      VAL_ZoneServiceAMOF(p);
      ajouter(l, 11, z);
      return 0;
    case 13:
      ORB_memzAT(p, z);
      VAL_ZoneAT(p);
      ajouter(l, 13, z);
      return 0;
    case 15:
      ORB_memzRUFFamille(p, z);
      ajouter(l, 15, z);
      return 0;
    case 18:
      ORB_memzRUFAdminCarte(p, z);
      ajouter(l, 18, z);
      return 0;
    case 51:
      ORB_memzVerMap(p, z);
      ajouter(l, 51, z);
      return 0;
    case 52:
      ORB_memzSignOP(p, z);
      ajouter(l, 52, z);
      return 0;
    case TYPE_ADMIN:
      ORB_memzAdminCarte(p, z);
      // The check also depends on today's date, so l.aujourdhui must be set before the zones are
      // read.
      if (VAL_ZoneAdminCarte(p, l.aujourdhui) != ZONE_ACCEPTEE) {
        erreur("Carte Orbile Invalide");
        effacer(p, carte_part::ADMIN_FIN, 545);
        return MGC_ERR_ORBILE_INVALIDE;
      }
      ajouter(l, TYPE_ADMIN, z);
      return 0;
    default:
      return 0;
  }
}

// Writes the beneficiary into slot usIndice of the record, then checks it there. The message is
// extended only after acceptance, so a refused beneficiary adds no item.
Statut ORB_TraiterBeneficiaire(LectureOrbile& l, uint16_t usIndice, const char* z) {
  ORB_memzBen(l.droits, usIndice, z, l.aujourdhui, l.non_protege);
  if (VAL_ZoneBenef(l.droits, usIndice) != ZONE_ACCEPTEE) {
    erreur("Carte Orbile Invalide");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  if (l.mode == MODE_MESSAGE) {
    if (l.non_protege) {
      // Unprotected: neither the exoneration (character 6) nor its dates (23 to 40).
      char court[64];
      // Three pieces are joined: characters 0 to 5, 7 to 22 and 41 to 82, that is 6 + 16 + 42 =
      // 64. The 19 characters left out account for the difference from the full 83. The result has
      // no terminator and is passed with its length.
      std::memcpy(court, z, 6);
      std::memcpy(court + 6, z + 7, 16);
      std::memcpy(court + 22, z + 41, 42);
      FMESS_LPHY(TYPE_BENEFICIAIRE, 64, court, l.message, &l.longueur);
    } else {
      FMESS_LPHY(TYPE_BENEFICIAIRE, 83, z, l.message, &l.longueur);
    }
  }
  return 0;
}

// Counterpart of ORB_TraiterZone for zones held per beneficiary, i being the slot in the record.
// Here a refusal by the check stops the read for each type that has one; 16 and 17 have none, so
// controle keeps its initial accepted value. A type not listed is ignored with status 0.
Statut ORB_TraiterZoneBeneficiaire(LectureOrbile& l, uint16_t i, const DescripteurZoneOrbile& d, const char* z) {
  uint8_t* p = l.droits;
  int controle = ZONE_ACCEPTEE;
  switch (d.type) {
    case 3:
      ORB_memzMutuelle(p, i, z);
      // The check is also given the end of the zone, from character 67: the last 7 of its 74
      // characters.
      controle = VAL_ZoneMutuelle(p, i, z + 67);
      break;
    case 7:
      ORB_memzNIRc(p, i, z);
      controle = VAL_ZoneNIRC(p, i);
      break;
    case 9:
      ORB_memzCompETM(p, i, z);
      controle = VAL_ZoneCompETM(p, i);
      break;
    case 10:
      ORB_memzCompMut(p, i, z);
      controle = VAL_ZoneCompMut(p, i);
      break;
    case 12:
      ORB_memzAMOB(p, i, z);
      controle = VAL_ZoneServiceAMOB(p, i);
      break;
    case 14:
      ORB_memzAMC(p, i, z);
      controle = VAL_ZoneAMC(p, i);
      break;
    case 16:
      ORB_memzRUFAMO(p, i, z);
      break;
    case 17:
      ORB_memzRUFAMC(p, i, z);
      break;
    default:
      return 0;
  }
  if (controle != ZONE_ACCEPTEE) {
    erreur("Carte Orbile Invalide");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  ajouter(l, d.type, z);
  return 0;
}

// Reads a zone belonging to the card as a whole, makes sure it is unique and passes it to
// ORB_TraiterZone. The descriptor's flags decide whether an absent or duplicated zone is an error;
// when it is not, the zone is left out and the status is 0.
Statut ORB_Lecture_sansBeneficiaire(LectureOrbile& l, const DescripteurZoneOrbile& d, uint16_t usMode) {
  debug("%s start ...", d.nom);
  Requete q(d, CHAINAGE_AUCUN);
  Statut s = q.tampon == nullptr ? MGC_ERR_MEMOIRE_SORTIE : ORB_LireZone(l.lecteur, &q.r, usMode);
  // Computed before s can be put back to 0. That is how an absence that is tolerated ends with a
  // zero status and yet does not send an empty buffer to ORB_TraiterZone.
  bool garder = s == 0;
  if (s == ORB_ZONE_ABSENTE) {
    debug("Zone %s absente", d.nom);
    if (!d.absence_erreur) s = 0;
  } else if (s == 0 && d.type != 51) {
    Statut statut = 0;
    if (ORB_TestZoneUnique(l.lecteur, usMode, &q.r, &statut) != 0) {
      // A non-zero statut is a failure of the test itself and is returned. At 0, a second valid
      // zone was found: neither is kept, and it is an error only if double_erreur says so.
      if (statut != 0) {
        s = statut;
      } else {
        garder = false;
        if (d.double_erreur) s = MGC_ERR_ORBILE_INVALIDE;
      }
      garder = false;
    }
  }
  if (s == 0 && garder) s = ORB_TraiterZone(l, d, q.tampon);
  debug("%s end ... code retour : 0x%hx", d.nom, s);
  return s;
}

Statut ORB_LectureAdminCarte(LectureOrbile& l) { return ORB_Lecture_sansBeneficiaire(l, zone(TYPE_ADMIN), 2); }

// Reads beneficiary usIndice, whose chain value comes in through *pusChainage, then looks ahead
// for the next one and leaves its chain value there. ORB_ZONE_ABSENTE therefore has two meanings:
// with *pbLu true this beneficiary was read and is the last; with *pbLu false it was not found at
// all.
Statut ORB_LecturePhyBen(LectureOrbile& l, uint16_t usIndice, uint16_t* pusChainage, bool* pbLu) {
  *pbLu = false;
  const DescripteurZoneOrbile& d = zone(TYPE_BENEFICIAIRE);
  debug("%s start ...", d.nom);
  Requete q(d, *pusChainage);
  Statut s = q.tampon == nullptr ? MGC_ERR_MEMOIRE_SORTIE
                                 : ORB_LireZone(l.lecteur, &q.r, static_cast<uint16_t>(usIndice == 0 ? 1 : 2));
  if (s == ORB_ZONE_ABSENTE) {
    debug("Zone %s absente", d.nom);
    // A card must have at least one beneficiary, so absence is an error at index 0 and a normal
    // end of list afterwards.
    if (usIndice == 0) s = MGC_ERR_ORBILE_INVALIDE;
  } else if (s == 0) {
    // The first beneficiary is the one of chain value 0.
    if (usIndice == 0 && q.r.chainage != 0) {
      erreur("%s", "Erreur incohérence chainage"_w1252.c_str());
      s = MGC_ERR_ORBILE_INVALIDE;
    }
    if (s == 0) s = ORB_TraiterBeneficiaire(l, usIndice, q.tampon);
    if (s == 0) {
      *pbLu = true;
      uint16_t suivant = 0;
      // Must follow the read directly, as it continues the same search. When it reports no
      // follower, *pbLu is already true and the beneficiary counts as read.
      s = ORB_SuivreChainage(l.lecteur, &q.r, &suivant);
      if (s == 0) *pusChainage = suivant;
    }
  }
  debug("%s end ... code retour : 0x%hx", d.nom, s);
  return s;
}

// Reads one zone of the beneficiary designated by usChainage. It differs from
// ORB_Lecture_sansBeneficiaire on duplicates: double_erreur is not consulted, and a zone found
// twice is left out with status 0.
Statut ORB_Lecture_avecBeneficiaire(LectureOrbile& l, uint16_t usIndice, uint16_t usChainage,
                                    const DescripteurZoneOrbile& d) {
  debug("%s start ...", d.nom);
  // Index 0 and chain value 0 must go together: index 1 with value 0 is refused, as is index 0
  // with any other value.
  if ((usIndice == 0) != (usChainage == 0)) {
    erreur("%s", "Erreur incohérence chainage"_w1252.c_str());
    debug("%s end ... code retour : 0x%hx", d.nom, MGC_ERR_ORBILE_INVALIDE);
    return MGC_ERR_ORBILE_INVALIDE;
  }
  Requete q(d, usChainage);
  Statut s = q.tampon == nullptr ? MGC_ERR_MEMOIRE_SORTIE : ORB_LireZone(l.lecteur, &q.r, 2);
  bool garder = s == 0;
  if (s == ORB_ZONE_ABSENTE) {
    debug("Zone %s absente", d.nom);
    // Types 12 and 14 go without the uniqueness test, so their first valid occurrence is kept.
    if (!d.absence_erreur) s = 0;
  } else if (s == 0 && d.type != 12 && d.type != 14) {
    Statut statut = 0;
    if (ORB_TestZoneUnique(l.lecteur, 2, &q.r, &statut) != 0) {
      garder = false;
      // Either the failure met by the test, or 0 when a second zone was found.
      s = statut;
    }
  }
  if (s == 0 && garder) s = ORB_TraiterZoneBeneficiaire(l, usIndice, d, q.tampon);
  debug("%s end ... code retour : 0x%hx", d.nom, s);
  return s;
}

// Walks the whole card: first the zones common to it, then each beneficiary with its own zones.
// The first failure ends the walk. In message mode the order of these calls is also the order of
// the items, since each one is appended as it is read.
Statut ORB_LectPhy(LectureOrbile& l) {
  UTIL_InitStruct(l.droits, 6);
  l.nb_beneficiaires = 0;
  Statut s = ORB_Lecture_sansBeneficiaire(l, zone(51), 1);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(52), 1);
  if (s == 0) s = ORB_LectureAdminCarte(l);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(18), 2);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(0), 1);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(15), 2);
  // Zone 1, like zone 9 further down, is read only when the output is protected.
  if (s == 0 && !l.non_protege) s = ORB_Lecture_sansBeneficiaire(l, zone(1), 1);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(13), 2);
  if (s == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(11), 2);
  if (s != 0) return s;

  uint16_t suivant = 0;
  bool lu = false;
  s = ORB_LecturePhyBen(l, 0, &suivant, &lu);
  // The first beneficiary was read and has no follower. That is success, but the loop must stop
  // after one turn.
  bool fin = s == ORB_ZONE_ABSENTE && lu;
  if (fin) s = 0;
  if (s != 0) return s;
  uint16_t chainage = 0;
  // Each turn reads the zones of a beneficiary already in the record; chainage is its chain value
  // and suivant that of the next. With two beneficiaries, the second having value 5: turn 0 uses
  // 0, then chainage becomes 5 and beneficiary 1 is read; no follower is found, fin becomes true,
  // and turn 1 reads the zones of value 5 before leaving.
  for (uint16_t i = 0; s == 0; ++i) {
    l.nb_beneficiaires = static_cast<uint16_t>(i + 1);
    // Zones 6 and 8 are read once, during the first beneficiary's turn, the only one with chain
    // value 0.
    if (chainage == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(6), 2);
    (void)0;
    if (s == 0) s = ORB_Lecture_avecBeneficiaire(l, i, chainage, zone(7));
    if (s == 0 && chainage == 0) s = ORB_Lecture_sansBeneficiaire(l, zone(8), 2);
    if (s == 0 && !l.non_protege) s = ORB_Lecture_avecBeneficiaire(l, i, chainage, zone(9));
    for (const uint16_t t : {3, 10, 12, 14, 16, 17})
      if (s == 0) s = ORB_Lecture_avecBeneficiaire(l, i, chainage, zone(t));
    // Stopping at the maximum before the next read keeps the index passed to ORB_LecturePhyBen
    // below BENEFICIAIRES_MAX.
    if (s != 0 || fin || l.nb_beneficiaires >= BENEFICIAIRES_MAX) break;
    chainage = suivant;
    s = ORB_LecturePhyBen(l, static_cast<uint16_t>(i + 1), &suivant, &lu);
    if (s == ORB_ZONE_ABSENTE) {
      // The expected beneficiary was not found, so the count stays at those already read. The
      // status is turned into success after the loop.
      if (!lu) break;
      fin = true;
      s = 0;
    }
  }
  if (s == ORB_ZONE_ABSENTE) s = 0;
  // Copied byte by byte, so the field's offset in the record needs no particular alignment.
  std::memcpy(l.droits + carte_part::NB_BENEFICIAIRES, &l.nb_beneficiaires, sizeof l.nb_beneficiaires);
  return s;
}

// Full read of a patient card, from finding the readers to handing over the data. s carries the
// status from step to step and each step runs only if it allows; warnings are set aside in
// avertissement. Many troubles with the CPS card do not stop the read: protege drops to false and
// the output loses its protected items. On success or warning, the data returned belongs to the
// context behind *pulHandle.
Statut LireOrbileMGC(const char* pcNomOrbile, const char* pcNomCPS, const char* pcCodeCPS, uint16_t usFormatMessage,
                     uint16_t usProtection, uint16_t usModeAuthentification, const uint8_t* pucAlea,
                     const char* pcNumSerie, uint8_t** ppucDonnees, std::size_t* pszTaille, uint64_t* pulHandle) {
  entree_mgc("[LireOrbileMGC]");
  Statut avertissement = 0;
  // The first warning wins: a later one is neither kept nor traced.
  auto retenir = [&](Statut w) {
    if (avertissement == 0) {
      avertissement = w;
      debug("Enregistrement du warning, usWarnMGC = 0x%hx", w);
    }
  };
  // The size pointer is the caller's to leave out: the read then runs without reporting its size.
  std::size_t taille_ignoree = 0;
  if (pszTaille == nullptr) pszTaille = &taille_ignoree;
  *pszTaille = 0;
  *pulHandle = 0;
  if (ppucDonnees != nullptr) *ppucDonnees = nullptr;
  bool protege = usProtection == 1;

  // 1-2. The patient reader, then the CPS reader that protects the read.
  InfosLecteur orbile{}, cps{};
  Statut s = rechercheRessource(pcNomOrbile, 1, &orbile);
  bool cps_trouve = false;
  if (s == 0 && protege) {
    const Statut r = rechercheRessource(pcNomCPS, 2, &cps);
    // A wrong CPS name is the caller's error and stops the read. Any other failure to find that
    // reader only makes the read unprotected.
    if (r == MGC_ERR_NOM_CPS) {
      s = MGC_ERR_NOM_CPS;
    } else if (r != 0) {
      retenir(MGC_WAR_CPS_ABSENTE);
      protege = false;
    } else {
      cps_trouve = true;
      // The name to compare: the resource's own in access mode 3 when it differs from the one
      // given, otherwise the one given. Two aliases of one reader can thus be seen as equal. Two
      // empty names are not treated as a clash.
      auto effectif = [](const InfosLecteur& i, const char* donne) -> std::string {
        const std::string d = donne != nullptr ? donne : "";
        return i.mode_acces == 3 && d != i.nom_ressource ? std::string(i.nom_ressource) : d;
      };
      const std::string a = effectif(orbile, pcNomOrbile), b = effectif(cps, pcNomCPS);
      if (!a.empty() && a == b) s = MGC_ERR_MEME_LECTEUR;
    }
  }
  // 3. Reading initialised on the patient reader.
  uint16_t lecteur = 0;
  if (s == 0) s = lecture_Init(orbile.mode_acces, 1, &orbile, &lecteur);
  // The warning is set aside and s put back to 0 because the next step requires exactly 0.
  if (warnMGC(s)) {
    retenir(s);
    s = 0;
  }

  // 4. The CPS card's code presented, then the card accessed.
  char nature_cps = 0;
  uint16_t lecteur_cps = 0;
  bool acces_cps = false;
  bool erreur_cps = false;
  if (s == 0 && protege) {
    debug("%s", "LireOrbile : presentation du cp à la crypto"_w1252.c_str());
    // The PKCS#11 module knows the reader by the name the caller gave: once the card layer has
    // initialised a reader terminal, it answers with the reader's own name behind the alias, which
    // no slot carries. A reader found by detection goes by the layer's name.
    const char* nom_module = pcNomCPS != nullptr && pcNomCPS[0] != '\0' ? pcNomCPS : cps.nom_ressource;
    const Statut p = PresentationCodeCPSMGC(pcCodeCPS, nullptr, nom_module, cps.mode_acces);
    if (p == MGC_ERR_CPS_ABSENTE || p == MGC_ERR_CPS_BLOQUEE || p == MGC_ERR_CPS_CODE_FAUX ||
        p == MGC_ERR_CPS_CODE_REFUSE) {
      // Adding 0x200 turns each of these four errors into the code kept as a warning, so the
      // numbering of the two series must keep that distance.
      retenir(static_cast<Statut>(p + 0x200));
      protege = false;
    } else if (!notError(p)) {
      retenir(MGC_WAR_CPS_ABSENTE);
      protege = false;
    } else {
      if (p == MGC_WAR_TERMINAL_REDEMARRE) retenir(p);
      const Statut a =
          CPS_AccesCarte(cps.nom_ressource, cps.mode_acces, pcCodeCPS, &nature_cps, &lecteur_cps, 1);
      if (a == MGC_WAR_TERMINAL_REDEMARRE || a == 0) {
        if (a != 0) {
          // Assigned directly, so a terminal restart reported here replaces a warning already
          // kept, which retenir would not do.
          avertissement = a;
          debug("Enregistrement du warning, usWarnMGC = 0x%hx", a);
        }
        acces_cps = true;
      } else if (warnMGC(a)) {
        retenir(a);
        protege = false;
      } else {
        s = a;
        // Remembered so that the final conversion uses the CPS reader and context instead of the
        // patient reader's.
        erreur_cps = true;
      }
    }
  }
  // 5. The patient reader's session.
  if (notError(s)) {
    const Statut o = ouvrirSession(lecteur, 1);
    if (warnMGC(o)) retenir(o);
    else s = o;
  }
  // 6. The offline authentication (mode 1 reuses a result still valid, mode 2 forces it).
  if (s == 0 && (usModeAuthentification == 1 || usModeAuthentification == 2)) {
    const Statut a = AuthenOffLineMGC(pcNomOrbile, usModeAuthentification == 2 ? 1 : 0, pucAlea, pcNumSerie, 0);
    if (warnMGC(a)) retenir(a);
    else s = a;
  }
  // 7-8. The reading context under its handle, the card accessed and its nature. A warning
  // pending from the session or the authentication does not stop them: the read goes on.
  ContexteLectureOrbile* contexte = nullptr;
  uint64_t handle = 0;
  if (notError(s)) {
    if (testRessourceOrbile(lecteur) == 0) {
      s = MGC_ERR_RESSOURCE;
    } else {
      contexte = static_cast<ContexteLectureOrbile*>(allouer(sizeof(ContexteLectureOrbile)));
      uint8_t* message = contexte != nullptr ? static_cast<uint8_t*>(allouer(TAILLE_MESSAGE_ORBILE)) : nullptr;
      if (contexte == nullptr || message == nullptr) {
        erreur("%s", "erreur allocation mémoire"_w1252.c_str());
        // One of the two allocations may have succeeded; the context is given back so that nothing
        // is left when no handle will own it.
        liberer(contexte);
        contexte = nullptr;
        s = MGC_ERR_MEMOIRE_SORTIE;
      } else {
        std::memset(contexte->droits, 0, sizeof contexte->droits);
        std::memset(message, 0, TAILLE_MESSAGE_ORBILE);
        contexte->message = message;
      }
    }
  }
  uint16_t type_carte = 0;
  if (notError(s) && contexte != nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_INFO, "Allocation ressource Orbile");
    handle = new_Handle(contexte, HANDLE_ORBILE);
    if (handle == 0) {
      // Without a handle nothing else owns these blocks, so they are freed here, the message first
      // because its address is held in the context. Once the handle exists, release goes through
      // delete_handle.
      liberer(contexte->message);
      liberer(contexte);
      contexte = nullptr;
      s = MGC_ERR_RESSOURCE;
    } else {
      *pulHandle = handle;
      std::memcpy(contexte->droits + carte_part::LECTEUR, &lecteur, sizeof lecteur);
      s = ORB_AccesCarte(lecteur, &type_carte);
      if (notError(s)) {
        // Set aside now, because natureCarte overwrites s on the next line.
        if (warnMGC(s)) retenir(s);
        s = natureCarte(lecteur, 1, reinterpret_cast<char*>(contexte->droits + carte_part::NATURE_4),
                        reinterpret_cast<char*>(contexte->droits + carte_part::NATURE_20),
                        reinterpret_cast<char*>(contexte->droits + carte_part::NATURE));
      }
    }
  }
  // 9. The CPS card's type against the patient card's nature.
  if (notError(s) && cps_trouve) {
    if (acces_cps && protege) {
      debug("%s", "Format donnée sortie protégé"_w1252.c_str());
      const char n = static_cast<char>(contexte->droits[carte_part::NATURE]);
      // Type R accepts natures D and R, type T accepts T and D. So R against T is refused, and the
      // read continues unprotected with a warning.
      const bool accepte = (nature_cps == 'R' && (n == 'D' || n == 'R')) || (nature_cps == 'T' && (n == 'T' || n == 'D'));
      if (!accepte) {
        tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s",
               "Le type de Carte PS utilisée ne correspond pas à celui de la Carte Orbile"_w1252.c_str());
        protege = false;
        retenir(MGC_WAR_TYPE_CPS);
      }
    } else {
      debug("%s", "Format donnée sortie non protégé"_w1252.c_str());
    }
  } else if (notError(s)) {
    debug("%s", "Format donnée sortie non protégé"_w1252.c_str());
  }
  // 10-11. The zones read into the record (and the message).
  if (notError(s) && contexte != nullptr) {
    if (warnMGC(s)) retenir(s);
    LectureOrbile l;
    l.lecteur = lecteur;
    l.droits = contexte->droits;
    l.message = contexte->message;
    l.non_protege = !protege;
    Date_PdT(&l.aujourdhui);
    l.mode = usFormatMessage == 1 ? MODE_MESSAGE : MODE_DROITS;
    // The message starts with five bytes, one for NATURE and four for NATURE_4, filled in after
    // the walk; the items therefore begin at offset 5.
    l.longueur = usFormatMessage == 1 ? 5 : 0;
    s = ORB_LectPhy(l);
    if ((s & 0xFF) == RESULTAT_ARRACHEE) {
      erreur("%s", "Carte Orbile Arrachée"_w1252.c_str());
      s = MGC_ERR_ORBILE_ARRACHEE;
    }
    if (s == 0) {
      if (usFormatMessage == 1) {
        contexte->message[0] = contexte->droits[carte_part::NATURE];
        std::memcpy(contexte->message + 1, contexte->droits + carte_part::NATURE_4, 4);
        // The caller receives a pointer into the context, not a copy: it is valid as long as the
        // handle is.
        if (ppucDonnees != nullptr) *ppucDonnees = contexte->message;
        *pszTaille = l.longueur;
      } else {
        if (ppucDonnees != nullptr) *ppucDonnees = contexte->droits;
        *pszTaille = TAILLE_PARTIE_CARTE + TAILLE_BENEFICIAIRE * l.nb_beneficiaires;
      }
    }
  }
  // 12. The result.
  // A success of the card layer carrying only card-state bits is a success.
  if ((s & 0xF000) != 0xA000 && (s & 0xFF) == 0) s = 0;
  // A kept warning replaces a success, never an error.
  if (notError(s) && avertissement != 0) s = avertissement;
  // Codes with top nibble 0xA are already in the form returned to the caller; the others are
  // converted first.
  if (s != 0 && (s & 0xF000) != 0xA000) {
    debug("le code erreur a convertir :0x%hx", s);
    const Statut c = erreur_cps ? usConvCRTOR_CRMGC(s, lecteur_cps, CONTEXTE_CPS, FORME_AVERTISSEMENT)
                                : usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_ORBILE, FORME_ERREUR);
    if (c != 0) debug("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", c);
    s = c;
  }
  // On a real error the size, the pointer and the handle are all withdrawn, so the caller has
  // nothing to release. With a warning they remain valid.
  if (s != 0 && !warnMGC(s)) {
    *pszTaille = 0;
    if (ppucDonnees != nullptr) *ppucDonnees = nullptr;
    if (handle != 0) delete_handle(handle, delete_MGChandle);
    *pulHandle = 0;
  }
  // 13. The patient reader's exclusive use ended.
  finExclu(lecteur);
  sortie_mgc("[LireOrbileMGC code retour : 0x%hx]", s);
  return s;
}

}  // namespace carte
