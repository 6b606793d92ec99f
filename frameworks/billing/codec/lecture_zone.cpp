// Reading half of the zone codec: moving a position through the blocks, decoding coded lengths,
// finding a group occurrence and a field of a group. Nothing here changes the zone.
//
// Checked before use: every byte is read at a position whose block index is below the block
// count and whose offset is below its block's size (dans_zone); a coded length, a field or a
// group that would run past the last block ends the walk with an error status. Searches start
// at the first byte of the zone; a run of zero bytes (the zero-filled tail of an output zone)
// reads as groups of id 0 with no length, two bytes at a time.
#include <limits>

#include "codec_interne.h"
#include "codec_zone.h"

using kob::PositionZData;
using kob::Statut;
using kob::ZData;
using kob::codec::Longueur;
using namespace kob::codec;

namespace kob::codec {

bool avancer(const ZData& z, PositionZData& p, uint64_t n) {
  if (n == 0) return true;
  const uint16_t blocs = nombre_blocs(z);
  while (p.usIndiceMatrice < blocs) {
    const uint64_t taille = z.TTailleZone[p.usIndiceMatrice];
    if (p.szPosDansMatrice <= taille && n <= taille - p.szPosDansMatrice) {
      p.szPosDansMatrice += n;
      if (p.szPosDansMatrice == taille) {
        p.szPosDansMatrice = 0;
        ++p.usIndiceMatrice;
      }
      return true;
    }
    // The rest of n lies beyond this block (an offset already beyond it counts on).
    if (p.szPosDansMatrice <= taille) {
      n -= taille - p.szPosDansMatrice;
    } else {
      const uint64_t au_dela = p.szPosDansMatrice - taille;
      n = n > std::numeric_limits<uint64_t>::max() - au_dela ? std::numeric_limits<uint64_t>::max()
                                                             : n + au_dela;
    }
    p.szPosDansMatrice = 0;
    ++p.usIndiceMatrice;
  }
  return false;
}

Statut avancer_trace(const ZData& z, PositionZData& p, uint64_t n) {
  if (!trace_active()) return avancer(z, p, n) ? KOB_OK : KOB_FIN_ZONE;
  trace_entree("usMANAvanceDansZone");
  return trace_resultat("usMANAvanceDansZone", avancer(z, p, n) ? KOB_OK : KOB_FIN_ZONE);
}

Longueur decoder(const ZData& z, PositionZData p, int niveau_erreur) {
  if (!dans_zone(z, p)) return {KOB_ERR_ZONE, 0, 0};
  const uint8_t* octets = z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice;
  const uint64_t reste_bloc = z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice;
  const uint8_t premier = octets[0];
  if (const auto courte = lc::forme_courte(premier, lc::LECTURE_KOBOSX))
    return {KOB_OK, courte->longueur, static_cast<uint8_t>(courte->taille)};
  const std::size_t suivants = lc::octets_annonces(premier);
  if (!lc::premier_valide(premier)) {
    TRACE_CODEC(niveau_erreur, "Nombre d'octets pour coder la longueur (%u) > %d => ERREUR",
                unsigned(premier & 0x7Fu), int(lc::OCTETS_ANNONCES_MAX));
    return {KOB_ERR_LONGUEUR_CODEE, 0, static_cast<uint8_t>(premier & 0x7Fu)};
  }
  if (suivants < reste_bloc)  // the whole form in this block
    return {KOB_OK, thelvane::octets::lire_be(octets + 1, suivants),
            static_cast<uint8_t>(suivants + 1)};
  uint64_t valeur = 0;
  for (std::size_t i = 0; i < suivants; ++i) {
    pas(z, p);
    if (!dans_zone(z, p)) return {KOB_ERR_ZONE, 0, static_cast<uint8_t>(suivants + 1)};
    valeur = valeur << 8 | octet(z, p);
  }
  return {KOB_OK, valeur, static_cast<uint8_t>(suivants + 1)};
}

// A field handed to a caller lies whole inside the zone: its length is what callers copy or
// allocate.
static bool lies_dans_zone(const ZData& z, PositionZData p, uint64_t n) { return avancer(z, p, n); }

Statut parcourir_champs(const ZData& z, PositionZData p, const Longueur& groupe, uint8_t champ,
                        PositionZData* pos_champ, uint64_t* longueur_champ) {
  if (groupe.taille != 0 && avancer_trace(z, p, groupe.taille) != KOB_OK) return KOB_FIN_ZONE;
  if (champ == 0) {
    if (!lies_dans_zone(z, p, groupe.valeur)) return KOB_FIN_ZONE;
    if (pos_champ != nullptr) *pos_champ = p;
    if (longueur_champ != nullptr) *longueur_champ = groupe.valeur;
    return KOB_OK;
  }
  uint64_t reste = groupe.valeur;
  Longueur l{};
  for (unsigned k = 1; k <= champ; ++k) {
    if (apres_fin(z, p)) return KOB_ERR_ZONE;
    l = decoder(z, p);
    if (l.statut != KOB_OK) return l.statut;
    const uint64_t taille = taille_champ(l);
    TRACE_CODEC(NIVEAU_DEBUG, "Champ %u : ulLongueur = %lu, ucNbOctetsLongueur = %u", k, l.valeur,
                unsigned(taille));
    if (reste < taille || reste - taille < l.valeur) return KOB_ERR_ZONE;
    reste -= taille + l.valeur;
    TRACE_CODEC(NIVEAU_DEBUG, "Avance a la fin de la longueur du champ %u", k);
    if (avancer_trace(z, p, taille) != KOB_OK) return KOB_FIN_ZONE;
    if (k < champ) {
      TRACE_CODEC(NIVEAU_DEBUG, "Avance a la fin du champ %u", k);
      if (avancer_trace(z, p, l.valeur) != KOB_OK) return KOB_FIN_ZONE;
    }
  }
  if (!lies_dans_zone(z, p, l.valeur)) return KOB_FIN_ZONE;
  if (pos_champ != nullptr) *pos_champ = p;
  if (longueur_champ != nullptr) *longueur_champ = l.valeur;
  return KOB_OK;
}

}  // namespace kob::codec

namespace {

// Where a group search stopped.
struct Groupe {
  bool vu = false;         // at least one group start was reached
  PositionZData debut;     // first byte of the last group reached (its id)
  PositionZData longueur;  // its coded length
  Longueur lue{};          // that length
  uint16_t rang = 0;       // its rank among all groups of the zone
};

// Walks the groups from the zone's first byte up to occurrence `occurrence` (from 1) of group
// `id`: 0 (found), the absent code, 1 (a group running past the end), 0xFFFF or 0xF810 (its
// length). Occurrence 0 is never found.
Statut chercher_groupe(const ZData& z, uint16_t id, uint16_t occurrence, Groupe& g,
                       int niveau_erreur = kob::NIVEAU_DEBUG) {
  PositionZData p{};
  uint32_t compte = 0;
  const bool traces = kob::trace_active();
  for (;;) {
    if (!dans_zone(z, p)) return kob::code_groupe_absent(id);
    g.vu = true;
    g.debut = p;
    uint16_t lu = 0;
    if (z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice > OCTETS_ID_GROUPE) {
      // The id and the first byte behind it in this block: no block is crossed.
      lu = thelvane::octets::lire_u16(z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice);
      p.szPosDansMatrice += OCTETS_ID_GROUPE;
    } else {
      const uint8_t haut = octet(z, p);
      pas(z, p);
      if (!dans_zone(z, p)) return kob::code_groupe_absent(id);
      lu = static_cast<uint16_t>(haut << 8 | octet(z, p));
      pas(z, p);
      if (!dans_zone(z, p)) return kob::code_groupe_absent(id);
    }
    ++g.rang;
    g.longueur = p;
    // The common short form read in place; any other through the full decoding.
    const uint8_t* octets = z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice;
    if (octets[0] != 0 && octets[0] < 0x80)
      g.lue = Longueur{kob::KOB_OK, octets[0], 1};
    else
      g.lue = decoder(z, p, niveau_erreur);
    if (g.lue.statut != kob::KOB_OK) return g.lue.statut;
    if (lu == id && ++compte == occurrence) return kob::KOB_OK;
    const uint64_t saut = g.lue.taille + g.lue.valeur;
    if (!traces && saut < z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice)
      p.szPosDansMatrice += saut;  // inside the block: usMANAvanceDansZone's first case
    else if (saut != 0 && avancer_trace(z, p, saut) != kob::KOB_OK)
      return kob::KOB_FIN_ZONE;
  }
}

// Reads the group id at a position inside the zone: nullopt when the zone ends inside it.
std::optional<uint16_t> lire_id(const ZData& z, PositionZData p) {
  if (!dans_zone(z, p)) return std::nullopt;
  const uint8_t haut = octet(z, p);
  pas(z, p);
  if (!dans_zone(z, p)) return std::nullopt;
  return static_cast<uint16_t>(haut << 8 | octet(z, p));
}

}  // namespace

void vMANGetCoordonneesOctetSuivant(uint64_t* pszPosDansMatrice, uint16_t* pusIndiceMatrice,
                                    ZData tZData) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return;
  if (pszPosDansMatrice == nullptr || pusIndiceMatrice == nullptr) return;
  PositionZData p{*pszPosDansMatrice, *pusIndiceMatrice};
  pas(tZData, p);
  *pszPosDansMatrice = p.szPosDansMatrice;
  *pusIndiceMatrice = p.usIndiceMatrice;
}

Statut usMANAvanceDansZone(ZData tZData, PositionZData* ptPos, uint64_t n) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (ptPos == nullptr) return kob::KOB_ERR_ZONE;
  return avancer_trace(tZData, *ptPos, n);
}

// A coded length that starts in the previous block (a field's length in front of its data, which
// an insertion re-codes) is reached by crossing back into that block.
Statut usMANReculeDansZone(ZData tZData, PositionZData* ptPos, int64_t n) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANReculeDansZone";
  trace_entree(NOM);
  if (ptPos == nullptr || apres_fin(tZData, *ptPos) ||
      ptPos->szPosDansMatrice >= tZData.TTailleZone[ptPos->usIndiceMatrice])
    return trace_resultat(NOM, kob::KOB_FIN_ZONE);
  if (n <= 0) return trace_resultat(NOM, kob::KOB_OK);
  PositionZData p = *ptPos;
  uint64_t reste = static_cast<uint64_t>(n);
  while (reste > p.szPosDansMatrice) {
    reste -= p.szPosDansMatrice;  // back to offset 0 of the block, then into the previous ones
    do {
      if (p.usIndiceMatrice == 0) return trace_resultat(NOM, kob::KOB_FIN_ZONE);
      --p.usIndiceMatrice;
    } while (tZData.TTailleZone[p.usIndiceMatrice] == 0);
    p.szPosDansMatrice = tZData.TTailleZone[p.usIndiceMatrice];
  }
  p.szPosDansMatrice -= reste;
  *ptPos = p;
  return trace_resultat(NOM, kob::KOB_OK);
}

Statut usMANRechercheLgEtNbOctetsDejaCodes(ZData tZData, PositionZData tPos, uint64_t* pulLongueur,
                                           uint8_t* pucNbOctets) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (apres_fin(tZData, tPos)) return kob::KOB_ERR_ZONE;
  const Longueur l = decoder(tZData, tPos);
  if (pulLongueur != nullptr) *pulLongueur = l.valeur;
  if (pucNbOctets != nullptr) *pucNbOctets = l.taille;
  return l.statut;
}

Statut usMANGetAdresseChamp(uint16_t usIdGroupe, uint16_t usOccurrence, uint8_t ucNumChamp,
                            ZData tZData, PositionZData* ptPosChamp, uint64_t* pulLongueurChamp) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetAdresseChamp";
  trace_entree(NOM);
  Groupe g;
  Statut s = chercher_groupe(tZData, usIdGroupe, usOccurrence, g);
  if (s == kob::KOB_OK)
    s = parcourir_champs(tZData, g.longueur, g.lue, ucNumChamp, ptPosChamp, pulLongueurChamp);
  return trace_resultat(NOM, s);
}

Statut usMANGetAdresseChampGroupeCourant(uint8_t ucNumChamp, ZData tZData, PositionZData tPosGroupe,
                                         PositionZData* ptPosChamp, uint64_t* pulLongueurChamp) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetAdresseChampGroupeCourant";
  trace_entree(NOM);
  if (apres_fin(tZData, tPosGroupe)) return trace_resultat(NOM, kob::KOB_FIN_ZONE);
  PositionZData p = tPosGroupe;
  normaliser(tZData, p);
  pas(tZData, p);  // the id is stepped over, not read
  pas(tZData, p);
  const Longueur groupe = decoder(tZData, p);
  if (groupe.statut != kob::KOB_OK) return trace_resultat(NOM, groupe.statut);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Groupe : ulLongueur = %lu, ucNbOctetsLongueur = %u",
              groupe.valeur, unsigned(groupe.taille));
  return trace_resultat(
      NOM, parcourir_champs(tZData, p, groupe, ucNumChamp, ptPosChamp, pulLongueurChamp));
}

Statut usMANGetCompteurGroupe(uint16_t usIdGroupe, uint16_t usOccurrence, ZData tZData,
                              PositionZData* ptPosGroupe, uint16_t* pusRang) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetCompteurGroupe";
  trace_entree(NOM);
  Groupe g;
  const Statut s = chercher_groupe(tZData, usIdGroupe, usOccurrence, g);
  if (g.vu) {
    if (ptPosGroupe != nullptr) *ptPosGroupe = g.debut;
    if (pusRang != nullptr) *pusRang = g.rang;
  }
  return trace_resultat(NOM, s);
}

// Counts the fields of the groups in front of the occurrence. A zone that ends inside a group id
// or right after one has simply ended; a length announcing more than four bytes, a length or a
// field cut by the end, or fields that do not fill their group exactly make the zone malformed.
Statut usMANGetNbChampsAvantGroupe(uint16_t usIdGroupe, uint16_t usOccurrence, ZData tZData,
                                   uint16_t* pusNbChamps) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetNbDeChampsAvantGroupe";
  trace_entree(NOM);
  uint16_t compte = 0;
  uint32_t occurrences = 0;
  Statut s = kob::KOB_OK;
  PositionZData p{};
  while (s == kob::KOB_OK && !apres_fin(tZData, p)) {
    const auto id = lire_id(tZData, p);
    if (!id) break;
    TRACE_CODEC(kob::NIVEAU_DEBUG, "usIdGroupe = %u", unsigned(*id));
    if (*id == usIdGroupe && ++occurrences == usOccurrence) break;
    avancer(tZData, p, OCTETS_ID_GROUPE);
    Longueur groupe{kob::KOB_OK, 0, 0};
    if (!apres_fin(tZData, p)) groupe = decoder(tZData, p);
    if (groupe.statut != kob::KOB_OK) {
      s = groupe.statut;
      break;
    }
    s = avancer_trace(tZData, p, groupe.taille);
    uint64_t reste = groupe.valeur;
    while (s == kob::KOB_OK && reste != 0) {
      const Longueur champ = decoder(tZData, p);
      if (champ.statut != kob::KOB_OK) {
        s = champ.statut;
        break;
      }
      const uint64_t taille = taille_champ(champ);
      TRACE_CODEC(kob::NIVEAU_DEBUG, "ulLongueurChamp = %lu, ucNbOctetsLongueurChamp = %u",
                  champ.valeur, unsigned(taille));
      if (reste < taille || reste - taille < champ.valeur) {
        s = kob::KOB_ERR_ZONE;
        break;
      }
      reste -= taille + champ.valeur;
      TRACE_CODEC(kob::NIVEAU_DEBUG, "ulLongueurGroupe = %lu", reste);
      s = avancer_trace(tZData, p, taille + champ.valeur);
      if (s == kob::KOB_OK) ++compte;  // only fields that lie whole inside the zone
    }
  }
  if (pusNbChamps != nullptr) *pusNbChamps = compte;
  return trace_resultat(NOM, s);
}

Statut usMANAvanceDebutGroupeSuivant(ZData tZData, uint8_t ucPremier, PositionZData* ptPos,
                                     uint16_t* pusIdGroupe) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANAvanceDebutGroupeSuivant";
  trace_entree(NOM);
  if (ptPos == nullptr) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  PositionZData p{};
  if (ucPremier != 1) {
    p = *ptPos;
    if (apres_fin(tZData, p)) return trace_resultat(NOM, kob::KOB_FIN_ZONE);
    avancer_trace(tZData, p, OCTETS_ID_GROUPE);
    Longueur groupe{kob::KOB_OK, 0, 0};
    if (!apres_fin(tZData, p)) groupe = decoder(tZData, p);
    if (groupe.statut != kob::KOB_OK) return trace_resultat(NOM, groupe.statut);
    avancer_trace(tZData, p, groupe.taille + groupe.valeur);
  }
  *ptPos = p;
  const auto id = lire_id(tZData, p);
  if (!id) return trace_resultat(NOM, kob::KOB_FIN_ZONE);
  if (pusIdGroupe != nullptr) *pusIdGroupe = *id;
  return trace_resultat(NOM, kob::KOB_OK);
}

// ------------------------------------------------------------------------------------------------
// Group position and end test, for the services around the codec.

Statut usMANGetPosGroupe(uint16_t usIdGroupe, uint16_t usOccurrence, PositionZData* ptPos,
                         ZData tZData) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetPosGroupe";
  trace_entree(NOM);
  Groupe g;
  const Statut s = chercher_groupe(tZData, usIdGroupe, usOccurrence, g, kob::NIVEAU_ERREUR);
  if (g.vu && ptPos != nullptr) *ptPos = g.debut;
  return trace_resultat(NOM, s);
}

std::size_t stMANCalculerTailleLongueur(uint64_t ulLongueur) {
  return lc::taille_comptee(ulLongueur, lc::SEUILS_COMMUNS);
}

bool bMANEstAvantFinZone(PositionZData tPos, ZData tZData) {
  constexpr const char* NOM = "bMANEstAvantFinZone";
  TRACE_CODEC(kob::NIVEAU_DEBUG, "%s >> IN", NOM);
  const int n = tZData.sNbZData;
  const int b = tPos.usIndiceMatrice;
  bool dedans = false;
  if (n < 1) {
    TRACE_CODEC(kob::NIVEAU_ERREUR, "Nombre de blocs tZm.sNbZData invalide (%d)", n);
  } else if (b < n - 1) {
    dedans = true;
  } else if (b == n - 1) {
    dedans = tPos.szPosDansMatrice < tZData.TTailleZone[b];
    if (!dedans) TRACE_CODEC(kob::NIVEAU_DEBUG, "Fin de zone atteinte en fin du dernier bloc");
  } else if (b == n) {
    if (tPos.szPosDansMatrice == 0)
      TRACE_CODEC(kob::NIVEAU_DEBUG, "Fin de zone atteinte en debut du prochain bloc a allouer");
    else
      TRACE_CODEC(kob::NIVEAU_ERREUR, "Fin de zone depassee de %d octets",
                  int(tPos.szPosDansMatrice));
  } else {
    TRACE_CODEC(kob::NIVEAU_ERREUR, "Fin de zone depassee de %d blocs", b - n);
  }
  TRACE_CODEC(kob::NIVEAU_DEBUG, "%s << OUT", NOM);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "usResultat = %d", int(dedans));
  return dedans;
}
