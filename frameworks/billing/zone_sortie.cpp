/*
 * Computes how large an output can get, allocates it as a matrix of blocks, copies buffers into
 * such a matrix and releases it. A function code and a hint reach a dispatcher that picks one
 * sizing routine; the byte count becomes a number of blocks, which is checked against the caller's
 * arrays before the first allocation. The table-driven sizings walk rows through a replaceable set
 * of lookups and add coded length bytes at each level. The zone's count is the capacity on entry
 * and the blocks in use afterwards, so a zone needs its capacity set again before reuse.
 */
#include "zone_sortie.h"

#include <algorithm>
#include <cstring>

#include "cadre_kob.h"
#include "longueur_codee.h"
#include "pont_script.h"
#include "services_attendus.h"

namespace kob {

namespace lc = thelvane::longueur_codee;

namespace {

constexpr int MODULE = MODULE_TAILLES;

// Initialised by position: the functions must stand in the order of the members of
// RecherchesTailles, whatever their names.
const RecherchesTailles kRecherchesTables = {
    &usGTGetFctGroupOut, &usGTGetLgChpSortie, &usGTGetLectSuperGroupe, &usGTGetLectGroupe,
    &usGTGetChampCfg,    &usGTGetSousChampCfg, &usGTGetLectTypeLg,
};
// Replacement lookups, not owned: the object must stay alive until another address or null is set.
// Null selects the reference tables.
const RecherchesTailles* g_recherches_essai = nullptr;

// A value line of the sizing (level 2), its format checked at each call.
#define trace(...) tracer(MODULE, NIVEAU_DEBUG, __VA_ARGS__)

// Gives %lu the exact type it expects, since uint64_t is not unsigned long on every platform.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The lines of the length bytes counted for a field or a group: one line for the first byte,
// one for each further byte.
void tracer_octets_longueur(unsigned octets, const char* premier, const char* supplementaire) {
  // The first line is written whatever the count, so 3 length bytes give one first line and two
  // further ones.
  trace("%s", premier);
  for (unsigned i = 1; i < octets; ++i) trace("%s", supplementaire);
}

void tracer_octets_champ(unsigned octets) {
  tracer_octets_longueur(octets, "1 octet pour coder la longueur du champ",
                         "1 octet supplementaire pour coder la longueur du champ");
  trace("Ajout de la longueur du champ");
}

void tracer_octets_groupe(unsigned octets) {
  trace("2 octets pour coder l'identifiant du groupe");
  tracer_octets_longueur(octets, "1 octet pour coder la longueur du groupe",
                         "1 octet supplementaire pour coder la longueur du groupe");
  trace("Ajout de la longueur du groupe");
}

// Codes whose fields may be split into repeated sub-fields. The dispatcher uses this test to route
// the code, and the reader sizing uses it again to choose between champ_cfg and lect_type_lg.
bool tailles_lecteur_de_configuration(uint8_t code) {
  return code == FONCTION_LIRE_CONFIG || code == FONCTION_LECTEUR_22 ||
         code == FONCTION_IDENTIFIER_TLA || code == FONCTION_BENEFICIAIRES_37 ||
         code == FONCTION_BENEFICIAIRES_38;
}

// Reader codes whose fields are plain lengths. A new reader code left out of both lists falls
// through the dispatcher and ends as KOB_ERR_ZONE.
bool tailles_lecteur_simples(uint8_t code) {
  return code == FONCTION_LIRE_CARTE_PS || code == FONCTION_LECTEUR_25 ||
         code == FONCTION_LECTEUR_42;
}

// Takes the number of blocks as an argument because, during a failed allocation, sNbZData still
// holds the capacity and not the blocks obtained so far.
void liberer_blocs(int64_t nombre, ZData& zone) {
  for (int64_t i = 0; i < nombre; ++i) {
    liberer(zone.TZData[i]);
    zone.TZData[i] = nullptr;
    zone.TTailleZone[i] = 0;
  }
}

// Allocates the n blocks of a zone of `taille` bytes into arrays known to hold them.
Statut allouer_blocs(uint64_t taille, uint64_t n, ZData& zone) {
  for (uint64_t i = 0; i < n; ++i) {
    // Every block but the last is full. For 2^31 bytes n is 2: block 0 takes 2^31 - 1 bytes and
    // block 1 the remaining 1. With n from nombre_blocs the last size lies between 1 and MAXBLOC.
    const uint64_t taille_bloc = i + 1 < n ? MAXBLOC : taille - (n - 1) * MAXBLOC;
    void* bloc = allouer_zero(taille_bloc);
    if (bloc == nullptr) {
      // Entry i has not been written yet, so exactly the i blocks before it are given back.
      liberer_blocs(static_cast<int64_t>(i), zone);
      zone.sNbZData = 0;
      return KOB_ERR_MEMOIRE;
    }
    zone.TZData[i] = static_cast<uint8_t*>(bloc);
    zone.TTailleZone[i] = taille_bloc;
    trace("Indice %u, Adresse Bloc = %p, Taille Bloc = %u", static_cast<unsigned>(i), bloc,
          static_cast<unsigned>(taille_bloc));
  }
  // The capacity is replaced by the block count once all blocks exist. The cast cannot overflow,
  // because n was checked against an int16_t capacity beforehand.
  zone.sNbZData = static_cast<int16_t>(n);
  return KOB_OK;
}

// The sign is tested before the cast: a negative count turned into uint64_t would pass for a huge
// capacity.
bool capacite_suffisante(const ZData& zone, uint64_t n) {
  return zone.sNbZData > 0 && static_cast<uint64_t>(zone.sNbZData) >= n;
}

}  // namespace

const RecherchesTailles& recherches_tailles() {
  return g_recherches_essai != nullptr ? *g_recherches_essai : kRecherchesTables;
}

namespace essai {
// Null restores the reference tables. The sizings fetch the set through recherches_tailles at each
// call, so a change applies from the next sizing on.
void remplacer_recherches_tailles(const RecherchesTailles* recherches) {
  g_recherches_essai = recherches;
}
}  // namespace essai

// The length bytes are counted as the zone writer codes them (the common thresholds: the next
// form at 255, 65535 and 16 777 215, not at 256, 65536 and 16 777 216), so a field or group of
// exactly such a length takes one byte more; counted one short, a valid output would be refused
// as full.
unsigned octets_longueur(uint64_t longueur) {
  return static_cast<unsigned>(lc::taille_comptee(longueur, lc::SEUILS_COMMUNS));
}

// The sizing of reader functions stops at 3 bytes.
unsigned octets_longueur_lecteur(uint64_t longueur) {
  // A length of 70000 counts 4 bytes in the general sizing and 3 here.
  return std::min(octets_longueur(longueur), 3u);
}

// The size must be at least 1, since 0 - 1 wraps to the largest uint64_t; callers reject 0 first.
// MAXBLOC bytes give 1 block, MAXBLOC + 1 give 2.
uint64_t nombre_blocs(uint64_t taille) { return (taille - 1) / MAXBLOC + 1; }

Statut usMEMCalculeEtAlloueZoneSortie(uint8_t ucCodeFonction, uint64_t szIndication,
                                      ZData* pZData) {
  KOB_GARDE();
  trace("usMEMCalculEtAlloueZoneSortie >> IN");
  uint64_t taille = 0;
  Statut statut = usMEMCalculerTailleDataOut(ucCodeFonction, szIndication, &taille);
  // A null size is turned into KOB_ERR_ZONE here; left to the allocation, it would come back as
  // KOB_ERR_ARGUMENT. This happens when a caller-sized function such as code 32 gets a hint of 0.
  if (statut == KOB_OK && taille == 0) statut = KOB_ERR_ZONE;
  if (statut == KOB_OK) statut = usMEMAllouerZoneSortie(taille, pZData);
  trace("usMEMCalculEtAlloueZoneSortie << OUT");
  trace("usResultat = 0x%04x", statut);
  return statut;
}

Statut usMEMCalculerTailleDataOut(uint8_t ucCodeFonction, uint64_t szIndication,
                                  uint64_t* pszTaille) {
  KOB_GARDE();
  trace("usMEMCalculerTailleDataOut >> IN");
  // This status stands for both a null size address and a code that matches no branch below; each
  // branch overwrites it.
  Statut statut = KOB_ERR_ZONE;
  if (pszTaille != nullptr) {
    const uint8_t c = ucCodeFonction;
    if (c == FONCTION_FICHIER || (c >= FONCTION_LOT_PREMIER && c <= FONCTION_LOT_DERNIER))
      statut = usMEMCalculeTailleSortieLotFichier(c, szIndication, pszTaille);
    else if (c == FONCTION_FACTURE)
      statut = usMEMCalculeTailleSortieFSE(szIndication, pszTaille);
    else if (c == FONCTION_ARL)
      statut = usMEMCalculeTailleSortieARL(szIndication, pszTaille);
    else if (tailles_lecteur_de_configuration(c) || tailles_lecteur_simples(c))
      statut = usMEMCalculeTailleSortieFctsLecteur(c, szIndication, pszTaille);
    else if (c == FONCTION_DECHARGER_FACTURES || c == FONCTION_CHARGER_FACTURES) {
      *pszTaille = szIndication;
      // The hint is taken as it is, even 0, which is a success at this level.
      statut = KOB_OK;
    } else if (c == FONCTION_SCRIPT)
      statut = usScriptCalculerTailleSortie(c, szIndication, pszTaille);
  }
  // Success is traced at debug level and failure at error level, so a refusal stays visible when
  // value lines are filtered out.
  if (statut == KOB_OK)
    trace("usResultat = 0x%04x", statut);
  else
    tracer(MODULE, NIVEAU_ERREUR, "erreur dans usMEMCalculerTailleDataOut => usResultat = 0x%04x",
           statut);
  trace("usMEMCalculerTailleDataOut << OUT");
  return statut;
}

Statut usMEMAllouerZoneSortie(uint64_t szTaille, ZData* pZData) {
  KOB_GARDE();
  trace("usMEMAllouerZoneSortie >> IN");
  Statut statut = KOB_OK;
  // Without both arrays there is nowhere to record a block, so the zone is left as received.
  if (pZData == nullptr || pZData->TZData == nullptr || pZData->TTailleZone == nullptr) {
    statut = KOB_ERR_ARGUMENT;
  } else if (szTaille == 0) {
    // No zone of 0 bytes: the callers size their outputs to at least one byte.
    pZData->sNbZData = 0;
    statut = KOB_ERR_ARGUMENT;
  } else {
    const uint64_t n = nombre_blocs(szTaille);
    trace("Taille ZoneSortie = %zu; sNbZone = %u", static_cast<size_t>(szTaille),
          static_cast<unsigned>(n));
    // Testing the capacity before allocating means a refusal has nothing to undo. It also bounds n
    // to what sNbZData can hold.
    if (!capacite_suffisante(*pZData, n)) {
      tracer(MODULE, NIVEAU_ERREUR, "Nombre de zones en sortie (%u) insuffisant, il en faut %u",
             static_cast<unsigned>(pZData->sNbZData), static_cast<unsigned>(n));
      // With a count of 0, a later usMEMLibererZone visits no entry, so it does not pass on
      // pointers that were never filled in.
      pZData->sNbZData = 0;
      statut = KOB_ERR_MEMOIRE;
    } else {
      statut = allouer_blocs(szTaille, n, *pZData);
    }
  }
  trace("usMEMAllouerZoneSortie << OUT");
  trace("usResultat = 0x%04x", statut);
  return statut;
}

Statut usMEMLibererZone(ZData* pZData) {
  KOB_GARDE();
  trace("usMEMLibererZone >> IN");
  Statut statut = KOB_OK;
  if (pZData == nullptr) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Pointeur sur la donnee d'entree/sortie (pZData) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else {
    // The count is passed by value and reset to 0 by the callee, so releasing the same zone twice
    // does nothing the second time.
    usMEMLibererZoneImpl(pZData->sNbZData, pZData);
  }
  trace("usMEMLibererZone << OUT");
  return statut;
}

// The zone address must not be null, but either array may be. A count of 0 or less skips the loop
// and just resets the count.
Statut usMEMLibererZoneImpl(int16_t sNbBlocs, ZData* pZData) {
  KOB_GARDE();
  for (int16_t i = 0; i < sNbBlocs; ++i) {
    if (pZData->TZData != nullptr) {
      liberer(pZData->TZData[i]);
      pZData->TZData[i] = nullptr;
    }
    if (pZData->TTailleZone != nullptr) pZData->TTailleZone[i] = 0;
  }
  pZData->sNbZData = 0;
  return KOB_OK;
}

// Adjacent rows with the same group number form one group: their fields accumulate in
// contenu_groupe until the number changes or the rows end. pszTaille must not be null; it is
// written on success alone.
Statut usMEMCalculeTailleSortieLotFichier(uint8_t ucCodeFonction, uint64_t szIndication,
                                          uint64_t* pszTaille) {
  KOB_GARDE();
  const RecherchesTailles& r = recherches_tailles();
  trace("usCalculeTailleSortieLot >> IN");
  trace("Calcul de la taille maxi des groupes fixes");
  uint16_t groupe = 0, lg_champ = 0;
  uint8_t type_champ = 0, nb_portions = 0;
  // Mode 1 asks for the first row and mode 2, below, for the next. lg_chp_sortie receives just a
  // portion rank, so the portions of a row must be read before moving on.
  Statut statut = r.fct_group_out(1, ucCodeFonction, &groupe, &type_champ, &lg_champ, &nb_portions);
  uint64_t total = 0;
  uint64_t contenu_groupe = 0;
  while (statut == KOB_OK) {
    trace("IdGroupeSortie = %u; TypeChamp = %u; LgChamp = %u; NbParam = %u", groupe, type_champ,
          lg_champ, nb_portions);
    uint64_t champ = 0;
    // The counter is wider than nb_portions: a uint8_t counter would wrap from 255 to 0 and never
    // end the loop for 255 portions.
    for (unsigned p = 1; p <= nb_portions; ++p) {
      uint8_t lg_portion = 0;
      statut = r.lg_chp_sortie(static_cast<uint8_t>(p), &lg_portion);
      if (statut != KOB_OK) break;
      trace("Longueur de la portion = %u", lg_portion);
      // A portion length of 0 marks the variable part, whose size comes from the hint: 1000 gives
      // 1000 + 256 = 1256 bytes.
      if (lg_portion != 0) {
        champ += lg_portion;
      } else if (szIndication >= VOLUME_FSE_MAX) {
        trace("Volume des FSE trop grand (%lu)", ul(szIndication));
        statut = KOB_TAILLE_SANS_LIGNE;
        break;
      } else {
        // The variable part: the invoices themselves and two 128-byte B2 records.
        trace("Ajout du volume des FSE (%lu) et de 2 types B2", ul(szIndication));
        champ += szIndication + 256;
      }
    }
    if (statut != KOB_OK) break;
    trace("Longueur du champ = %lu", ul(champ));
    tracer_octets_champ(octets_longueur(champ));
    // A field without portions still costs its length byte: 0 + 1.
    contenu_groupe += champ + octets_longueur(champ);
    trace("TailleGroupe = %lu", ul(contenu_groupe));

    uint16_t groupe_suivant = 0;
    // The row is read ahead into groupe_suivant so that the current number survives for the
    // comparison. A failure here means the end of the rows and does not change statut, which stays
    // KOB_OK.
    const Statut suivant = r.fct_group_out(2, ucCodeFonction, &groupe_suivant, &type_champ,
                                           &lg_champ, &nb_portions);
    if (suivant == KOB_OK && groupe_suivant == groupe) continue;
    tracer_octets_groupe(octets_longueur(contenu_groupe));
    // For fields of 10 and 1256 bytes the content is 11 + 1259 = 1270, and the group adds 2 + 3 +
    // 1270 = 1275.
    total += 2 + octets_longueur(contenu_groupe) + contenu_groupe;
    trace("TailleSortie = %lu", ul(total));
    contenu_groupe = 0;
    groupe = groupe_suivant;
    if (suivant != KOB_OK) {
      *pszTaille = total;
      trace("TailleSortie = %lu", ul(total));
      trace("TailleMaxSortie = %lu", ul(total));
      break;
    }
  }
  trace("usCalculeTailleSortieLot << OUT");
  trace("usResultat = 0x%04x", statut);
  return statut;
}

Statut usMEMCalculeTailleSortieFSE(uint64_t donnees, uint64_t* taille) {
  KOB_GARDE();
  if (taille == nullptr) return KOB_ERR_ZONE;
  trace("usMEMCalculeTailleSortieFSE >> IN");
  // An invoice output is three groups: the CRL portions of kind 1 (table 292) make field 1 of
  // group 1; group 2 holds field 1 again and field 2, whose sum goes on with the portions of
  // kind 2; group 3 holds one field of the invoices' bytes. Portion sums are 16-bit.
  const auto somme = [](uint8_t sorte, uint16_t depart) {
    uint16_t total = depart;
    uint16_t groupe = 0, pos = 0;
    uint8_t code = 0, lg = 0, c5 = 0, c6 = 0;
    // m is 1 for the first call and 2 for all later ones, so the walk starts once and then
    // advances until the lookup stops answering KOB_OK.
    for (uint8_t m = 1; usGTGetMefCRL(m, sorte, &groupe, &code, &lg, &c5, &c6, &pos) == KOB_OK; m = 2)
      total = static_cast<uint16_t>(total + lg);
    return total;
  };
  const uint64_t s1 = somme(1, 0);
  const uint64_t g1 = s1 + octets_longueur(s1);
  const uint64_t t1 = g1 + 2 + octets_longueur(g1);
  // The second sum starts from the first. If kind 1 adds up to 10 and kind 2 to 5, s2 is 15; g1 is
  // 11, g2 is 11 + 15 + 1 = 27 and t2 is 30.
  const uint64_t s2 = somme(2, static_cast<uint16_t>(s1));
  const uint64_t g2 = g1 + s2 + octets_longueur(s2);
  const uint64_t t2 = g2 + 2 + octets_longueur(g2);
  const uint64_t g3 = donnees + octets_longueur(donnees);
  const uint64_t t3 = g3 + 2 + octets_longueur(g3);
  const uint64_t total = t1 + t2 + t3;
  Statut s = KOB_OK;
  // The limit is MAXBLOC + 1, so a total of exactly MAXBLOC passes. On refusal the caller's size
  // is left unchanged.
  if (total >= 0x80000000ULL) {
    tracer(MODULE, NIVEAU_ERREUR, "Taille des donnees de sortie = %lu > MAXBLOC => ERREUR",
           static_cast<unsigned long>(total));
    s = KOB_FIN_ZONE;
  } else {
    *taille = total;
  }
  trace("usMEMCalculeTailleSortieFSE << OUT");
  return s;
}

// Adds up fields into groups and groups into a super-group, then multiplies the super-group by its
// number of repetitions. Both address checks and code selection belong to the dispatcher;
// pszTaille must not be null here.
Statut usMEMCalculeTailleSortieFctsLecteur(uint8_t ucCodeFonction, uint64_t szIndication,
                                           uint64_t* pszTaille) {
  KOB_GARDE();
  const RecherchesTailles& r = recherches_tailles();
  const bool configuration = tailles_lecteur_de_configuration(ucCodeFonction);
  trace("usMEMCalculeTailleSortieFctsLecteur >> IN");
  uint8_t nb_groupes = 0, nb_occ_max = 0, info = 0;
  Statut statut = r.lect_super_groupe(1, ucCodeFonction, &nb_groupes, &nb_occ_max, &info);
  uint64_t total = 0;
  bool fini = false;
  while (statut == KOB_OK && !fini) {
    uint64_t super_groupe = 0;
    for (unsigned g = 1; g <= nb_groupes && statut == KOB_OK; ++g) {
      uint16_t id_groupe = 0;
      uint8_t mode = 0, nb_champs = 0;
      statut = r.lect_groupe(static_cast<uint8_t>(g), &id_groupe, &mode, &nb_champs);
      if (statut != KOB_OK) break;
      uint64_t taille_groupe = 0;
      for (unsigned f = 1; f <= nb_champs && statut == KOB_OK; ++f) {
        uint16_t lg = 0;
        uint8_t type = 0;
        if (!configuration) {
          statut = r.lect_type_lg(static_cast<uint8_t>(g), static_cast<uint8_t>(f), &lg, &type);
          if (statut != KOB_OK) break;
          trace("Longueur du champ = %u", lg);
          tracer_octets_champ(octets_longueur_lecteur(lg));
          taille_groupe += lg + octets_longueur_lecteur(lg);
          trace("TailleGroupe = %lu", ul(taille_groupe));
          continue;
        }
        uint8_t nb_sous_champs = 0, occ_max_champ = 0;
        uint16_t info_champ = 0;
        statut = r.champ_cfg(static_cast<uint8_t>(g), static_cast<uint8_t>(f), &lg, &type,
                             &nb_sous_champs, &occ_max_champ, &info_champ);
        if (statut != KOB_OK) break;
        // A configuration field without sub-fields counts once, like a plain one; its
        // occ_max_champ is not applied.
        if (nb_sous_champs == 0) {
          trace("Longueur du champ = %u", lg);
          tracer_octets_champ(octets_longueur_lecteur(lg));
          taille_groupe += lg + octets_longueur_lecteur(lg);
          trace("Longueur du groupe = %lu", ul(taille_groupe));
          continue;
        }
        // The sub-fields' total is kept on 16 bits, as the tables' sizes are.
        uint16_t sous_total = 0;
        for (unsigned sf = 1; sf <= nb_sous_champs; ++sf) {
          uint16_t lg_sous = 0;
          uint8_t type_sous = 0;
          statut = r.sous_champ_cfg(static_cast<uint8_t>(g), static_cast<uint8_t>(f),
                                    static_cast<uint8_t>(sf), &lg_sous, &type_sous);
          if (statut != KOB_OK) break;
          trace("Longueur du sous champ = %u", lg_sous);
          tracer_octets_champ(octets_longueur_lecteur(lg_sous));
          // Each sub-field carries its own length bytes: lengths 4 and 300 give 5 + 303 = 308.
          sous_total = static_cast<uint16_t>(sous_total + lg_sous + octets_longueur_lecteur(lg_sous));
          trace("Longueur de ces plusieurs champs = %u", sous_total);
        }
        if (statut != KOB_OK) break;
        trace("Nombre d'occurences maxi de ces plusieurs champs = %u", occ_max_champ);
        // The whole set of sub-fields is repeated, so 308 with 2 occurrences adds 616. The
        // parent's own length and length bytes are not counted, and 0 occurrences add nothing.
        taille_groupe += static_cast<uint64_t>(sous_total) * occ_max_champ;
      }
      if (statut != KOB_OK) break;
      trace("TailleGroupe = %lu", ul(taille_groupe));
      const unsigned octets = octets_longueur_lecteur(taille_groupe);
      tracer_octets_groupe(octets);
      super_groupe += taille_groupe + 2 + octets;
      trace("TailleSortie = %lu; TailleGroupe = %lu", ul(total), ul(super_groupe));
    }
    if (statut != KOB_OK) break;
    // The hint caps the table's maximum: with a maximum of 10 and a hint of 3, a super-group of
    // 217 bytes counts 3 times, 651 bytes.
    const uint64_t facteur = std::min<uint64_t>(nb_occ_max, szIndication);
    trace("ucNbOccMaxSuperGroupeSortie = %u", nb_occ_max);
    total += facteur * super_groupe;
    trace("TailleSortie = %lu; ulFacteurReel = %lu", ul(total), ul(facteur));
    // Mode 2 refills nb_groupes and nb_occ_max for the next turn. Any status but KOB_OK ends the
    // walk without becoming the result.
    fini = r.lect_super_groupe(2, ucCodeFonction, &nb_groupes, &nb_occ_max, &info) != KOB_OK;
  }
  if (statut == KOB_OK) {
    *pszTaille = total;
    trace("TailleMaxSortie = %lu", ul(total));
    // The 0 has already been stored at this point, unlike a failed lookup, which leaves the
    // caller's size untouched.
    if (total == 0) statut = KOB_ERR_TAILLE_LECTEUR_NULLE;
  }
  trace("usMEMCalculeTailleSortieFctsLecteur << OUT");
  trace("usResultat = 0x%04x", statut);
  return statut;
}

Statut usMEMAllouerZoneEtCopierBuffer(const uint8_t* pucBuffer, uint64_t szTaille, ZData* pZData) {
  KOB_GARDE();
  trace("usMEMCopierBufferDansZone >> IN");
  Statut statut = KOB_OK;
  if (pZData == nullptr) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Pointeur sur la donnee de sortie (pZDataOut) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (pZData->TZData == nullptr || pZData->TTailleZone == nullptr) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR,
           "Pointeur sur le tableau de blocs de donnees la donnee de sortie ((*pZDataOut).TZData) "
           "= NULL");
    pZData->sNbZData = 0;
    statut = KOB_ERR_ARGUMENT;
  } else if (pucBuffer == nullptr || szTaille == 0) {
    pZData->sNbZData = 0;
    statut = KOB_ERR_ARGUMENT;
  } else if (const uint64_t n = nombre_blocs(szTaille); !capacite_suffisante(*pZData, n)) {
    // The caller's arrays must hold every block of the copy: never written past their end.
    tracer(MODULE, NIVEAU_ERREUR, "Nombre de zones en sortie (%u) insuffisant, il en faut %u",
           static_cast<unsigned>(pZData->sNbZData), static_cast<unsigned>(n));
    pZData->sNbZData = 0;
    statut = KOB_ERR_MEMOIRE;
  } else {
    // The allocation reads this as the capacity, which is exactly the n entries needed, and sets
    // it to 0 if it fails.
    pZData->sNbZData = static_cast<int16_t>(n);
    statut = usMEMAllouerZoneSortie(szTaille, pZData);
    // All blocks before the last are full, so block i starts at i * MAXBLOC in the buffer. The
    // product is made on 64 bits because it exceeds 32 bits from block 3 on.
    for (int16_t i = 0; statut == KOB_OK && i < pZData->sNbZData; ++i)
      std::memcpy(pZData->TZData[i], pucBuffer + static_cast<uint64_t>(i) * MAXBLOC,
                  pZData->TTailleZone[i]);
  }
  trace("usMEMCopierBufferDansZone << OUT");
  return statut;
}

}  // namespace kob
