// The remaining fields and the detailed-act copies of an invoice part (champs_restants.h).
#include "champs_restants.h"

#include <cstring>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "portabilite.h"
#include "recherches_b2.h"
#include "remplissage_b2.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_SECURISATION;
// These types are handled here; a blank field of another type is laid out by usMANFormaterChaine
// according to its type.
constexpr uint8_t TYPE_DEFAUT_PARTOUT = 6;
constexpr uint8_t TYPE_COMPTEUR = 7;
constexpr uint8_t TYPE_PREMIER_REMPLACE = 8;
// This and the next limit size the stack buffers below. Lengths come from the tables, so each is
// compared with its limit before a field is read or written.
constexpr uint8_t LG_MAX_RESTANT = 16;
constexpr uint8_t LG_MAX_ACTE_DET = 13;
constexpr uint64_t NB_MIN_ENREGISTREMENTS = 3;
constexpr uint64_t NB_MAX_ENREGISTREMENTS = 1002;

// A status of 1 (past the part or the zone) leaves the passes as 0xFFFF.
Statut hors_part(Statut s) { return s == KOB_FIN_ZONE ? KOB_ERR_ZONE : s; }

// Both operands are 64-bit, so adding two byte-sized table values cannot wrap. The last byte of
// the record is allowed: position + length may equal LG_B2.
bool dans_enregistrement(uint64_t pos, uint64_t lg) { return pos + lg <= LG_B2; }

// The position is passed by value: advancing to the field moves a copy, and the caller's position
// stays on the start of the record. A length of 0 succeeds and leaves dest untouched.
Statut lire(ZData z, PositionZData enr, uint64_t pos, uint64_t lg, uint8_t* dest) {
  if (lg == 0) return KOB_OK;
  const Statut s = usMANAvanceDansZone(z, &enr, pos);
  return s != KOB_OK ? s : usMANExtraitDonneesZDataDansSegment(z, enr, lg, dest);
}

Statut lire_id(ZData z, PositionZData p, char* id) {
  return usFSEGetIdTypeB2(p.szPosDansMatrice, p.usIndiceMatrice, id, z);
}

}  // namespace

// One walk over the part, record by record: counter first, then the fields of table 261, then the
// securing field. The record count is only known once the walk ends, so a part refused with 0xE100
// has already had its fields written.
Statut usFSEMajChampsB2Restants(uint8_t partie, char type_factures, char mode_secur,
                                PositionZData debut, uint64_t lg_fact, ZData out) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajChampsB2Restants >> IN");
  // Every exit after the entry trace goes through here, so the exit lines are traced and an
  // end-of-zone status never reaches the caller as 1.
  const auto fin = [](Statut s) {
    s = hors_part(s);
    tracer(MODULE, NIVEAU_DEBUG, "usFSEMajChampsB2Restants << OUT");
    tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
    return s;
  };
  tracer(MODULE, NIVEAU_DEBUG, "Se positionner sur le 1er type B2 de la FSE");
  PositionZData p = debut;
  uint64_t reste = lg_fact;
  char id[2] = {};
  Statut s = lire_id(out, p, id);
  if (s != KOB_OK) return fin(s);
  // Nothing precedes the first record: the zero identifier makes a first counted record start its
  // run at 1, and p_prec is read only once prec holds an act identifier.
  char prec[2] = {0, 0};
  PositionZData p_prec{};
  uint8_t compteur = 0;
  uint64_t nb_enregistrements = 0;
  for (;;) {
    ++nb_enregistrements;
    tracer(MODULE, NIVEAU_DEBUG, "pucIdTypeB2Courant = %c%c", id[0], id[1]);
    uint8_t incr = 0, nb_chp = 0, nb_secur = 0;
    if ((s = usGTGetResteTypeB2(id, &incr, &nb_chp, &nb_secur)) != KOB_OK) return fin(KOB_ERR_ZONE);
    tracer(MODULE, NIVEAU_DEBUG, "ucBoolIncr = %u, ucNbChpB2 = %u", incr, nb_chp);
    if (incr == 1) {
      if (id[0] == prec[0] && id[1] == prec[1]) {
        ++compteur;
      } else {
        tracer(MODULE, NIVEAU_DEBUG, "pucIdTypeB2Courant  != pucIdTypeB2Precedent(%c%c)",
               prec[0], prec[1]);
        compteur = 1;
        // The last act record of a run gets the complement 'A'.
        if (prec[0] == '4' && prec[1] != 'S') {
          const uint8_t a = 'A';
          if ((s = usFSEMajTypeB2Courant(p_prec, POS_COMPLEMENT_B2, 1, &a, 0, out)) != KOB_OK)
            return fin(s);
        }
      }
      tracer(MODULE, NIVEAU_DEBUG, "Compteur de sequence = %u", compteur);
    }
    // Updated for uncounted records too, so one of them breaks a run: "4 ", "1A", "4 " gives rank
    // 1 to both acts.
    prec[0] = id[0];
    prec[1] = id[1];
    p_prec = p;

    // With 255 fields the uint8_t index would wrap to 0 and stay below the bound forever; the test
    // against 0 ends the loop.
    for (uint8_t n = 1; n <= nb_chp && n != 0; ++n) {
      tracer(MODULE, NIVEAU_DEBUG, "usIndiceChpB2 = %u", n);
      uint8_t applique = 0, pos = 0, type = 0, lg = 0, defaut = 0;
      if ((s = usGTGetResteChpB2(partie, static_cast<uint8_t>(type_factures), n, &applique, &pos,
                                 &type, &lg, &defaut)) != KOB_OK)
        return fin(s);
      // The lookup clears applique for a field meant for another part or invoice type. Skipping
      // length 0 also protects the champ[lg - 1] test below.
      if (applique == 0 || lg == 0) continue;
      if (lg > LG_MAX_RESTANT || !dans_enregistrement(pos, lg)) {
        tracer(MODULE, NIVEAU_ERREUR, "Champ restant hors limites (position %u, longueur %u)", pos,
               lg);
        return fin(KOB_ERR_ZONE);
      }
      uint8_t champ[LG_MAX_RESTANT] = {};
      if ((s = lire(out, p, pos, lg, champ)) != KOB_OK) return fin(s);
      // Only the two end bytes decide: a field with a blank at one end alone, such as "  7",
      // counts as filled and keeps its content.
      if (champ[0] == ' ' && champ[lg - 1] == ' ') {
        tracer(MODULE, NIVEAU_DEBUG, "bChpB2Renseigne = FAUX");
        uint8_t valeur[LG_MAX_RESTANT + 2] = {};
        std::memcpy(valeur, champ, lg);
        uint8_t courante = 0;
        if (type == TYPE_COMPTEUR) {
          tracer(MODULE, NIVEAU_DEBUG, "ucTypeChpB2 = COMPTEUR");
          // Rank 3 gives "03" and rank 10 gives "10".
          valeur[0] = compteur == 10 ? '1' : '0';
          valeur[1] = compteur == 10 ? '0' : static_cast<uint8_t>('0' + compteur);
          courante = 2;
        } else {
          tracer(MODULE, NIVEAU_DEBUG, "On applique la valeur par defaut (%u)", defaut);
          valeur[0] = defaut;
          courante = 1;
        }
        // A value that already fills the field, such as a counter of length 2, is written without
        // formatting.
        if (courante < lg) {
          tracer(MODULE, NIVEAU_DEBUG, "Formatage de la chaine");
          // On 4 bytes, default 'X' of type 6 gives "XXXX", while the alphanumeric format gives "X
          // "; a numeric '7' on 3 bytes gives "007".
          if (type == TYPE_DEFAUT_PARTOUT) {
            std::memset(valeur, defaut, lg);
          } else if ((s = usMANFormaterChaine(type, reinterpret_cast<char*>(valeur), courante,
                                              lg)) != KOB_OK) {
            return fin(s);
          }
        }
        tracer(MODULE, NIVEAU_DEBUG, "On met a jour le champ B2 ucPosChpB2 = %u, ucLgChpB2 = %u",
               pos, lg);
        if ((s = usFSEMajTypeB2Courant(p, pos, lg, valeur, 0, out)) != KOB_OK) return fin(s);
      } else {
        tracer(MODULE, NIVEAU_DEBUG, "bChpB2Renseigne = VRAI");
        // This type changes a filled field as well: the default replaces the first byte and the
        // rest is kept, so "abc" with 'X' becomes "Xbc".
        if (type == TYPE_PREMIER_REMPLACE) {
          champ[0] = defaut;
          if ((s = usFSEMajTypeB2Courant(p, pos, lg, champ, 0, out)) != KOB_OK) return fin(s);
        }
      }
    }

    if (nb_secur != 0) {
      uint8_t valeur = 0, lg = 0, pos = 0;
      bool trouve = false;
      // The lookup leaves its outputs alone when no row has the mode: a length of 0xFF that
      // stays 0xFF says so.
      lg = 0xFF;
      if (usGTGetResteChpB2Secur(nb_secur, static_cast<uint8_t>(mode_secur), &valeur, &lg, &pos) !=
          KOB_OK)
        return fin(KOB_ERR_ZONE);
      trouve = lg != 0xFF;
      if (trouve && lg > 0) {
        if (lg > LG_MAX_RESTANT || !dans_enregistrement(pos, lg)) return fin(KOB_ERR_ZONE);
        uint8_t octets[LG_MAX_RESTANT];
        // The securing value is a single byte, repeated over the length of the field.
        std::memset(octets, valeur, sizeof octets);
        if ((s = usFSEMajTypeB2Courant(p, pos, lg, octets, 0, out)) != KOB_OK) return fin(s);
      }
    }

    s = usFSEAvanceTypeB2Suivant(out, &p, &reste);
    if (s == KOB_OK) s = lire_id(out, p, id);
    // Running out of records is the normal way out, so it must be caught before fin, which would
    // turn it into 0xFFFF.
    if (s == KOB_FIN_ZONE) break;
    if (s != KOB_OK) return fin(s);
  }
  tracer(MODULE, NIVEAU_DEBUG, "Fin de parcours de la FSE B2");
  if (nb_enregistrements < NB_MIN_ENREGISTREMENTS || nb_enregistrements > NB_MAX_ENREGISTREMENTS)
    return fin(KOB_ERR_NB_ENREGISTREMENTS);
  return fin(KOB_OK);
}

// The outer loop takes the rules one by one, and each rule walks the whole part again from its
// start. A later rule therefore reads records as the earlier ones left them.
Statut usFSEMajChampB2ActeDet(PositionZData debut, uint64_t lg_fact, uint8_t partie, ZData out) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usFSEMajChampB2ActeDet >> IN");
  const auto fin = [](Statut s) {
    s = hors_part(s);
    tracer(MODULE, NIVEAU_DEBUG, "usFSEMajChampB2ActeDet << OUT");
    tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
    return s;
  };
  tracer(MODULE, NIVEAU_DEBUG, "Rechercher les infos dans la table (FIRST)");
  const char* ref = nullptr;
  const char* cible = nullptr;
  uint8_t pos_ref = 0, lg_ref = 0, pos_verif = 0, lg_verif = 0, cycle = 0, vide = 0, nb_cycles = 0,
          pos_maj = 0, dernier = 0;
  // Mode 1 asks for the first rule of the part, mode 2 for the next; each call refills the
  // variables above.
  const auto ligne = [&](uint8_t mode) {
    return usGTGetChpActeDet(mode, partie, &ref, &pos_ref, &lg_ref, &cible, &pos_verif, &lg_verif,
                             &cycle, &vide, &nb_cycles, &pos_maj, &dernier);
  };
  // Here even an end of table is an error, since the part then has no rule; after a first rule it
  // ends the pass normally.
  Statut s = ligne(1);
  if (s != KOB_OK) return fin(KOB_ERR_ZONE);
  for (;;) {
    tracer(MODULE, NIVEAU_DEBUG, "pucIdTypeB2Ref = <%c%c>", ref[0], ref[1]);
    // Distance from the first cycle to the last, so checking the last one covers them all. With
    // target 60, step 40 and length 9, two cycles end at 60 + 40 + 9 = 109 and fit; three end at
    // 149 and are refused. Zero cycles is kept apart because nb_cycles - 1u would wrap.
    const uint64_t etendue = nb_cycles > 0 ? uint64_t{nb_cycles - 1u} * cycle : 0;
    if (lg_ref > LG_MAX_ACTE_DET || lg_verif > LG_MAX_ACTE_DET ||
        !dans_enregistrement(pos_ref, lg_ref) ||
        (nb_cycles > 0 && (!dans_enregistrement(pos_verif + etendue, lg_verif) ||
                           !dans_enregistrement(pos_maj + etendue, lg_ref)))) {
      tracer(MODULE, NIVEAU_ERREUR, "Regle d'acte detaille hors limites");
      return fin(KOB_ERR_ZONE);
    }
    tracer(MODULE, NIVEAU_DEBUG, "Se positionner sur le 1er type B2 de la FSE");
    PositionZData p = debut;
    uint64_t reste = lg_fact;
    char id[2] = {};
    if ((s = lire_id(out, p, id)) != KOB_OK) return fin(s);
    // Moves p and id together, so id describes the record at p as long as the status is 0.
    const auto avancer = [&]() {
      tracer(MODULE, NIVEAU_DEBUG, "Avancer au type B2 suivant");
      Statut r = usFSEAvanceTypeB2Suivant(out, &p, &reste);
      if (r == KOB_OK) r = lire_id(out, p, id);
      return r;
    };
    uint8_t valeur[LG_MAX_ACTE_DET] = {};
    for (s = KOB_OK; s == KOB_OK;) {
      if (id[0] == ref[0] && id[1] == ref[1]) {
        tracer(MODULE, NIVEAU_DEBUG, "TypeB2Courant = Type B2 reference");
        tracer(MODULE, NIVEAU_DEBUG, "Rechercher la valeur de reference");
        if ((s = lire(out, p, pos_ref, lg_ref, valeur)) != KOB_OK) return fin(s);
        if ((s = avancer()) != KOB_OK) break;
        // One continuation record may stand between the reference and its targets; it is stepped
        // over without being changed.
        if (id[0] == '4' && id[1] == 'S' && (s = avancer()) != KOB_OK) break;
        // Targets must follow without a gap. The record that stops this loop is not skipped: the
        // outer loop tests it again, as it may be the next reference.
        while (s == KOB_OK && id[0] == cible[0] && id[1] == cible[1]) {
          tracer(MODULE, NIVEAU_DEBUG, "TypeB2Courant = Type B2 a mettre a jour");
          uint64_t verif = pos_verif;
          uint64_t maj = pos_maj;
          for (uint8_t k = 0; k < nb_cycles; ++k) {
            tracer(MODULE, NIVEAU_DEBUG, "Verifier que le champ a verifier est renseigne");
            uint8_t champ[LG_MAX_ACTE_DET] = {};
            if ((s = lire(out, p, verif, lg_verif, champ)) != KOB_OK) return fin(s);
            // A rule without a checked field copies in every cycle. Otherwise one byte different
            // from the rule's empty value is enough.
            bool renseigne = lg_verif == 0;
            for (uint8_t i = 0; i < lg_verif; ++i) renseigne = renseigne || champ[i] != vide;
            if (renseigne) {
              tracer(MODULE, NIVEAU_DEBUG, "Mise a jour du type B2 a mettre a jour");
              if ((s = usFSEMajTypeB2Courant(p, maj, lg_ref, valeur, 0, out)) != KOB_OK)
                return fin(s);
            }
            tracer(MODULE, NIVEAU_DEBUG, "Decale au cycle suivant dans le type B2 a mettre a jour");
            // The checked field and the target advance by the same step: with 40, 2 and 60 become
            // 42 and 100.
            verif += cycle;
            maj += cycle;
          }
          s = avancer();
        }
      } else {
        s = avancer();
      }
    }
    // Reaching the end of the part is how each rule's walk should finish; another status stops the
    // pass.
    if (s != KOB_FIN_ZONE) return fin(s);
    tracer(MODULE, NIVEAU_DEBUG, "Fin de parcours de la FSE B2");
    tracer(MODULE, NIVEAU_DEBUG, "Rechercher les infos dans la table (NEXT)");
    s = ligne(2);
    if (s == KOB_FIN_ZONE) break;
    if (s != KOB_OK) return fin(s);
  }
  tracer(MODULE, NIVEAU_DEBUG, "Fin de table");
  return fin(KOB_OK);
}

}  // namespace kob
