// The fill of the B2 records from the input groups (remplissage_b2.h).
#include "remplissage_b2.h"

#include <algorithm>
#include <cstring>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "hote_script.h"
#include "jsapi.h"
#include "pont_script.h"
#include "portabilite.h"
#include "recherches_b2.h"

namespace kob {

namespace {

// Copies the fields of the input groups into a part of 128-byte B2 records that already exist, as
// the reference tables direct. Control runs from group to field to B2 type row to B2 field row:
// usFSEMajB2AvecDataIn walks the input, traiter_type_b2 handles one type row,
// usFSEGetInfoPourMiseAJour works out position, length and bytes, and usFSEMajChampB2 finds the
// record to write. For rows that aim at a single record, a business script first sets the
// occurrence counters, which stay in Parcours from one field to the next. Both input and output
// are split into blocks, so bytes are reached through a block index and an offset.
constexpr int MODULE = MODULE_SECURISATION;
constexpr uint8_t TYPE_B2_DATE = 4;
constexpr uint8_t TYPE_B2_DECALE = 26;
constexpr uint8_t TYPE_IN_NUMERIQUE = 1;
constexpr uint8_t TYPE_IN_DATE12 = 5;
constexpr uint8_t TYPE_IN_DATE8 = 9;
constexpr uint8_t RELATION_ACTE_DETAILLE = 2;
// The mode of a type row: one record chosen by the occurrence counters, every record of the
// identifier, or every one inside a single act.
constexpr uint8_t MODE_UN = 0;
constexpr uint8_t MODE_TOUS = 1;
constexpr uint8_t MODE_TOUS_DANS_ACTE = 2;
constexpr uint8_t BLANC = ' ';

// These four second characters open a new act. In the counting of usFSEMajChampB2 any other '4'
// record belongs to the act before it.
bool est_acte(const char* id) {
  return id[0] == '4' && (id[1] == ' ' || id[1] == 'A' || id[1] == 'd' || id[1] == 'k');
}
bool est_suite(const char* id) { return id[0] == '4' && id[1] == 'S'; }

bool ecrire_octet(ZData z, PositionZData p, uint8_t o) {
  // The sign of sNbZData is tested before the cast, since a negative count would turn into a large
  // unsigned one and let a wrong block index through.
  if (z.TZData == nullptr || z.TTailleZone == nullptr || z.sNbZData <= 0 ||
      p.usIndiceMatrice >= static_cast<uint16_t>(z.sNbZData) ||
      p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice] || z.TZData[p.usIndiceMatrice] == nullptr)
    return false;
  z.TZData[p.usIndiceMatrice][p.szPosDansMatrice] = o;
  return true;
}

bool lire_octet(ZData z, PositionZData p, uint8_t* o) {
  if (z.TZData == nullptr || z.TTailleZone == nullptr || z.sNbZData <= 0 ||
      p.usIndiceMatrice >= static_cast<uint16_t>(z.sNbZData) ||
      p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice] || z.TZData[p.usIndiceMatrice] == nullptr)
    return false;
  *o = z.TZData[p.usIndiceMatrice][p.szPosDansMatrice];
  return true;
}

// The bytes of a field that a B2 field receives: at most the record's 128.
Statut refuser_hors_enregistrement(uint8_t pos, uint64_t lg) {
  // Positions count from 1. Position 120 with length 9 ends on byte 128 and is accepted; position
  // 121 with the same length is refused. Bounding lg first keeps the sum from wrapping.
  if (pos >= 1 && lg <= LG_B2 && pos - 1 + lg <= LG_B2) return KOB_OK;
  tracer(MODULE, NIVEAU_ERREUR, "Champ B2 hors de l'enregistrement (position %u, longueur %u)",
         pos, static_cast<unsigned>(lg));
  return KOB_ERR_ZONE;
}

}  // namespace

// Writes n bytes at an offset from p, crossing blocks as needed. With blanc_seul at 1 the bytes go
// in only if the whole target is blank; otherwise nothing is written and the status is still
// KOB_OK. If the zone ends midway, the bytes already written stay.
Statut usFSEMajTypeB2Courant(PositionZData p, uint64_t offset, uint64_t n, const uint8_t* valeur,
                             uint8_t blanc_seul, ZData out) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajTypeB2Courant >> IN");
  Statut s = KOB_OK;
  if (valeur == nullptr && n > 0) s = KOB_ERR_ZONE;
  if (s == KOB_OK && usMANAvanceDansZone(out, &p, offset) != KOB_OK) s = KOB_FIN_ZONE;
  bool ecrire = true;
  if (s == KOB_OK && blanc_seul == 1 && n != 0) {
    // The scan moves a copy, so p still marks the start of the field for the write that follows.
    PositionZData q = p;
    for (uint64_t i = 0; i < n; ++i) {
      uint8_t o = 0;
      if (!lire_octet(out, q, &o)) {
        s = KOB_FIN_ZONE;
        break;
      }
      if (o != BLANC) {
        ecrire = false;
        break;
      }
      vMANGetCoordonneesOctetSuivant(&q.szPosDansMatrice, &q.usIndiceMatrice, out);
    }
  }
  if (s == KOB_OK && ecrire)
    for (uint64_t i = 0; i < n; ++i) {
      if (!ecrire_octet(out, p, valeur[i])) {
        s = KOB_FIN_ZONE;
        break;
      }
      vMANGetCoordonneesOctetSuivant(&p.szPosDansMatrice, &p.usIndiceMatrice, out);
    }
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajTypeB2Courant << OUT");
  return s;
}

// Compares lg bytes of an input field, from offset pos, with texte. The answer goes to *resultat,
// 0 for equal and 1 for unequal; the returned status only tells whether the comparison could be
// made. A missing or empty field is an error, not an inequality.
Statut usMANVerifCondition(uint16_t groupe, uint8_t champ, uint8_t pos, uint8_t lg,
                           const char* texte, uint8_t* resultat, ZData in) {
  KOB_GARDE();
  tracer(MODULE_CODEC, NIVEAU_DEBUG, "usMANVerifCondition >> IN");
  Statut s = KOB_OK;
  if (resultat == nullptr || texte == nullptr) {
    s = KOB_ERR_ZONE;
  } else {
    *resultat = 1;
    PositionZData p{};
    uint64_t l = 0;
    if (usMANGetAdresseChamp(groupe, 1, champ, in, &p, &l) != KOB_OK || l == 0) {
      // Offset 3 with length 2 needs a field of at least 5 bytes. The strlen test keeps memcmp
      // from reading past the end of texte.
      s = KOB_ERR_ZONE;
    } else if (uint64_t{pos} + lg <= l && std::strlen(texte) >= lg) {
      // Bytes beyond the field are never compared: a condition reaching past it is unequal.
      uint8_t octets[256] = {};
      // When the move or the extraction fails, *resultat keeps its initial 1 and the status stays
      // KOB_OK, so the caller sees an unequal condition.
      if (usMANAvanceDansZone(in, &p, pos) == KOB_OK &&
          usMANExtraitDonneesZDataDansSegment(in, p, lg, octets) == KOB_OK)
        *resultat = std::memcmp(octets, texte, lg) == 0 ? 0 : 1;
    }
  }
  tracer(MODULE_CODEC, NIVEAU_DEBUG, "usMANVerifCondition << OUT");
  tracer(MODULE_CODEC, NIVEAU_DEBUG, "usResultat = 0x%04hx", s);
  return s;
}

// Asks the business script which act, continuation and detail record the field goes to. The
// current counters are passed in and replaced by the script's outputs, so each answer can build on
// the one before.
Statut usKOB_FACTDeterminerOccTypeB2aMaj(uint8_t famille, uint8_t relation, uint16_t groupe,
                                         uint16_t groupe_prec, uint16_t rang, uint16_t rang_dernier,
                                         uint8_t nb_max, OccurrencesB2* occ) {
  KOB_GARDE();
  if (occ == nullptr) return KOB_ERR_ZONE;
  const EnvironnementScripts& env = environnement_scripts();
  JSObject* parametres = nullptr;
  Statut s = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS, PARAMETRES_SORTIE,
                                                 &parametres);
  if (s == KOB_OK) {
    // The order is the script function's parameter order: seven facts about the field, then the
    // four counters in the order they are read back below.
    jsval args[11] = {INT_TO_JSVAL(famille),        INT_TO_JSVAL(relation),
                      INT_TO_JSVAL(groupe),         INT_TO_JSVAL(groupe_prec),
                      INT_TO_JSVAL(rang),           INT_TO_JSVAL(rang_dernier),
                      INT_TO_JSVAL(nb_max),         INT_TO_JSVAL(occ->usOccActe),
                      INT_TO_JSVAL(occ->usOccActeSuite), INT_TO_JSVAL(occ->usOccActeDet),
                      INT_TO_JSVAL(occ->ucOccDecalActeDet)};
    jsval resultat = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, FONCTION_OCC_TYPE_B2, 11, args,
                                      &resultat) ||
        !JSVAL_IS_INT(resultat)) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur durant l'execution du script %s",
             FONCTION_OCC_TYPE_B2);
      s = KOB_ERR_EXECUTION_SCRIPT;
    } else if (JSVAL_TO_INT(resultat) != 0) {
      // A non-zero integer from the script is returned as the status, and the counters are left
      // untouched.
      s = static_cast<Statut>(JSVAL_TO_INT(resultat));
    } else {
      int32_t valeurs[4] = {occ->usOccActe, occ->usOccActeSuite, occ->usOccActeDet,
                            occ->ucOccDecalActeDet};
      for (int i = 0; i < 4 && s == KOB_OK; ++i) {
        jsval v = JSVAL_VOID;
        s = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, i, &v);
        // An output that is not an integer stops the reading; the counters after it keep their
        // former values.
        if (s == KOB_OK && !JSVAL_IS_INT(v)) s = KOB_ERR_EXECUTION_SCRIPT;
        if (s == KOB_OK) valeurs[i] = JSVAL_TO_INT(v);
        // The values read before a failure are kept, as the script gave them.
        if (s == KOB_OK) {
          if (i == 0) occ->usOccActe = static_cast<uint16_t>(valeurs[0]);
          if (i == 1) occ->usOccActeSuite = static_cast<uint16_t>(valeurs[1]);
          if (i == 2) occ->usOccActeDet = static_cast<uint16_t>(valeurs[2]);
          if (i == 3) occ->ucOccDecalActeDet = static_cast<uint8_t>(valeurs[3]);
        }
      }
      if (s == KOB_OK)
        tracer(MODULE, NIVEAU_DEBUG,
               "usOccActe = %u, usOccActeSuite = %u, usOccActeDet = %u, ucOccDecalActeDet = %u",
               occ->usOccActe, occ->usOccActeSuite, occ->usOccActeDet, occ->ucOccDecalActeDet);
    }
  }
  // JS_RemoveRoot identifies a root by the address of the variable, so it has to be given this
  // same variable before the function returns. It runs on the failure paths too.
  if (parametres != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &parametres);
  return s;
}

// Works out one B2 field: whether to write it (*maj), where (*pos, from 1), how long (*lg) and
// which bytes. valeur must hold LG_B2 bytes and arrive blank, because a blank first byte after the
// table lookup means "take the input field", while any other byte is a fixed value from the table.
Statut usFSEGetInfoPourMiseAJour(uint8_t c, uint8_t nb_max, uint8_t relation, uint8_t partie,
                                 char type_factures, uint64_t lg_in, ZData in, PositionZData p_in,
                                 uint8_t type_in, uint64_t lg_dernier, uint8_t decal_det,
                                 uint8_t* maj, uint8_t* pos, uint8_t* lg, uint8_t* valeur,
                                 uint8_t* blanc_seul) {
  KOB_GARDE();
  if (!maj || !pos || !lg || !valeur || !blanc_seul) return KOB_ERR_ZONE;
  tracer(MODULE, NIVEAU_DEBUG, "usFSEGetInfoPourMiseAJour >> IN");
  const auto fin = [](Statut s) {
    tracer(MODULE, NIVEAU_DEBUG, "usFSEGetInfoPourMiseAJour << OUT");
    tracer(MODULE, NIVEAU_DEBUG, "usResultat = %u", s);
    return s;
  };
  uint8_t type_b2 = 0, decal = 0, nb_corresp = 0, condition = 0;
  *maj = 0;
  Statut s = usGTGetChpB2Def(c, partie, static_cast<uint8_t>(type_factures), maj, pos, lg,
                             &type_b2, &decal, valeur, &nb_corresp, &condition, blanc_seul);
  if (s != KOB_OK) return fin(s);
  if (*maj == 0) {
    tracer(MODULE, NIVEAU_DEBUG, "les caracteristiques de mise a jour ne correspondent pas");
    return fin(KOB_OK);
  }
  // This type is placed after the previous input field: position 20 becomes 26 when that field was
  // 6 bytes long.
  if (type_b2 == TYPE_B2_DECALE) *pos = static_cast<uint8_t>(*pos + lg_dernier);
  // Detailed acts share one record in slots of decal bytes: position 20, step 7 and slot 2 give
  // position 34.
  if (nb_max != 0 && relation == RELATION_ACTE_DETAILLE) {
    *pos = static_cast<uint8_t>(*pos + decal * decal_det);
    tracer(MODULE, NIVEAU_DEBUG, "acte detaille => *pucPosChpB2 = %u", *pos);
  }
  // Checked after both shifts, since either can push a field that fitted past the end of the
  // record. It also bounds *lg to the size of valeur for the fills below.
  if ((s = refuser_hors_enregistrement(*pos, *lg)) != KOB_OK) return fin(s);

  // Bytes of the input field into the buffer (never more than the buffer holds).
  const auto prendre = [&](uint64_t depuis, uint64_t n) -> Statut {
    if (n == 0) return KOB_OK;
    // Position 1 makes the check depend on the length alone, so a longer copy is refused before it
    // could overrun valeur.
    if (n > LG_B2) return refuser_hors_enregistrement(1, n);
    PositionZData p = p_in;
    Statut r = usMANAvanceDansZone(in, &p, depuis);
    if (r == KOB_OK) r = usMANExtraitDonneesZDataDansSegment(in, p, n, valeur);
    return r;
  };

  if (nb_corresp != 0) {
    // The input field's first byte is the key of the correspondence.
    uint8_t premier = 0;
    if (lg_in > 0 && (s = usMANExtraitDonneesZDataDansSegment(in, p_in, 1, &premier)) != KOB_OK)
      return fin(s);
    // The first matching key wins. Without a match, or with an empty input field, valeur stays as
    // the table lookup left it and *maj is unchanged.
    for (uint8_t k = 1; k <= nb_corresp; ++k) {
      uint8_t cle = 0;
      const char* v = nullptr;
      if ((s = usGTGetValChpB2Def(k, &cle, &v)) != KOB_OK) return fin(s);
      if (lg_in > 0 && cle == premier) {
        // A correspondence value has two characters, of which a one-byte field keeps the first:
        // "NC" is written as "N".
        std::memcpy(valeur, v, std::min<uint8_t>(*lg, 2));
        break;
      }
    }
    // A row with correspondences ends here, so its date type or condition, if it has one, is not
    // looked at.
    return fin(KOB_OK);
  }

  if (type_b2 == TYPE_B2_DATE) {
    // "202612141830" has 12 bytes: skipping 2 and taking 12 - 6 = 6 gives "261214". The
    // eight-digit form below reaches the same six digits from "20261214".
    if (type_in == TYPE_IN_DATE12 || (type_in == TYPE_IN_NUMERIQUE && lg_in == 12)) {
      // Century, year, month, day, hour, minute: the year without century, month and day.
      if (lg_in < 6) *maj = 0;
      else if ((s = prendre(2, lg_in - 6)) != KOB_OK) return fin(s);
    } else if (type_in == TYPE_IN_DATE8 || (type_in == TYPE_IN_NUMERIQUE && lg_in == 8)) {
      if (lg_in < 2) *maj = 0;
      else if ((s = prendre(2, lg_in - 2)) != KOB_OK) return fin(s);
    }
    // An empty date is never written, even if the table supplies a fixed value.
    if (lg_in == 0) *maj = 0;
    if (*maj == 0) return fin(KOB_OK);
  }

  // An input field longer than the B2 field is cut to its length.
  const uint64_t copie = std::min<uint64_t>(*lg, lg_in);
  if (condition == 0) {
    uint64_t courante = 0;
    // A date extracted above has already replaced the blank, so it takes the other branch and is
    // not overwritten by the raw input.
    if (valeur[0] == BLANC) {
      tracer(MODULE, NIVEAU_DEBUG, "valeur prise dans DataIn");
      if ((s = prendre(0, copie)) != KOB_OK) return fin(s);
      courante = lg_in;
    } else {
      tracer(MODULE, NIVEAU_DEBUG, "valeur par defaut");
      courante = 1;
    }
    // A value shorter than the field is brought to full length according to its type: the amount
    // "1500" becomes "00001500" in eight bytes, the code "AB" becomes "AB   " in five. An empty
    // input with no fixed value cancels the update.
    if (courante < *lg) {
      if (courante == 0) *maj = 0;
      else if ((s = usMANFormaterChaine(type_b2, reinterpret_cast<char*>(valeur), courante,
                                        *lg)) != KOB_OK)
        return fin(s);
    }
    tracer(MODULE, NIVEAU_DEBUG, "ulLgChampDataIn = %lu, *pucLgChpB2 = %u",
           static_cast<unsigned long>(lg_in), *lg);
    return fin(KOB_OK);
  }

  uint16_t g = 0;
  uint8_t f = 0, o = 0, l = 0, blanc_si_egal = 0, resultat = 1;
  const char* texte = nullptr;
  const char* sinon = nullptr;
  if ((s = usGTGetChpB2Cond(condition, &g, &f, &o, &l, &texte, &blanc_si_egal, &sinon)) != KOB_OK)
    return fin(s);
  // usMANVerifCondition rejects a null text, hence the empty string in its place.
  if ((s = usMANVerifCondition(g, f, o, l, texte != nullptr ? texte : "", &resultat, in)) !=
      KOB_OK)
    return fin(s);
  if (resultat == 0) {
    // On equality a fixed value from the table is kept as it is; only a blank one is replaced, by
    // the input or by blanks according to blanc_si_egal. No formatting is applied here, so a short
    // input is followed by the blanks the caller put in valeur.
    if (valeur[0] == BLANC && blanc_si_egal == 0) {
      if ((s = prendre(0, copie)) != KOB_OK) return fin(s);
    } else if (valeur[0] == BLANC) {
      std::memset(valeur, BLANC, *lg);
    }
  } else if (sinon == nullptr || sinon[0] == BLANC) {
    std::memset(valeur, BLANC, *lg);
  } else {
    const std::size_t n = std::strlen(sinon);
    // The replacement text brings its own length, which may exceed the one checked earlier:
    // "NONNONNON" makes *lg 9. The record bound is therefore tested again before the copy.
    if ((s = refuser_hors_enregistrement(*pos, n)) != KOB_OK) return fin(s);
    std::memcpy(valeur, sinon, n);
    *lg = static_cast<uint8_t>(n);
  }
  tracer(MODULE, NIVEAU_DEBUG, "ulLgChampDataIn = %lu, *pucValeurB2 = %u",
         static_cast<unsigned long>(lg_in), valeur[0]);
  return fin(KOB_OK);
}

// Finds the record that fits the mode and writes the field there. Each call scans again from
// debut, and n picks the n-th match in the two modes that cover several records. KOB_FIN_ZONE
// means that no such record exists, which is how the caller's loop learns to stop.
Statut usFSEMajChampB2(PositionZData debut, uint64_t lg_fact, const char* cherche, uint8_t mode,
                       const char* final, ZData out, uint16_t n, const OccurrencesB2& occ,
                       uint8_t pos, uint8_t lg, const uint8_t* valeur, uint8_t blanc_seul) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajChampB2 >> IN");
  const auto fin = [](Statut s) {
    tracer(MODULE, NIVEAU_DEBUG, "usFSEMajChampB2 << OUT");
    tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
    return s;
  };
  if (cherche == nullptr || valeur == nullptr) return fin(KOB_ERR_ZONE);
  tracer(MODULE, NIVEAU_DEBUG, "Type B2 recherche = %c%c", cherche[0], cherche[1]);
  tracer(MODULE, NIVEAU_DEBUG, "ucTousTypesB2Identiques = %u", mode);
  if (final != nullptr) tracer(MODULE, NIVEAU_DEBUG, "Type B2 final = %c%c", final[0], final[1]);
  tracer(MODULE, NIVEAU_DEBUG, "usNumIncrOccurrence = %u, usOccActe = %u", n, occ.usOccActe);
  tracer(MODULE, NIVEAU_DEBUG, "usOccActeSuite = %u, usOccActeDet = %u", occ.usOccActeSuite,
         occ.usOccActeDet);
  tracer(MODULE, NIVEAU_DEBUG, "ucPosChpB2 = %u, ucLgChpB2 = %u", pos, lg);
  // Position 0 would wrap in the pos - 1u below.
  if (pos == 0) return fin(KOB_ERR_ZONE);

  // Only whole records count: 300 bytes give 2.
  const uint64_t nb = lg_fact / LG_B2;
  PositionZData p = debut;
  uint16_t actes = 0, suites = 0, details = 0, trouves = 0;
  bool dans_suite = mode == MODE_TOUS_DANS_ACTE ? false : true;
  for (uint64_t r = 0; r < nb; ++r) {
    if (r > 0 && usMANAvanceDansZone(out, &p, LG_B2) != KOB_OK) break;
    char id[2] = {};
    if (usFSEGetIdTypeB2(p.szPosDansMatrice, p.usIndiceMatrice, id, out) != KOB_OK) break;
    tracer(MODULE, NIVEAU_DEBUG, "Type B2 lu = %c%c", id[0], id[1]);
    const bool meme = id[0] == cherche[0] && id[1] == cherche[1];
    bool ici = false;
    // With no act chosen, the first record with the sought identifier is taken.
    if (mode == MODE_UN && occ.usOccActe == 0) {
      ici = meme;
    } else if (mode == MODE_UN) {
      // The counters alone designate the record here; cherche is not compared. For act 2,
      // continuation 0, detail 1 in the sequence 2A 4A 4D 4A 4D, the second 4A resets the counts
      // and the last 4D matches. Records not starting with '4' leave the counts alone.
      if (id[0] == '4') {
        if (est_acte(id)) {
          ++actes;
          suites = details = 0;
        } else if (est_suite(id)) {
          ++suites;
        } else {
          ++details;
        }
        ici = actes == occ.usOccActe && suites == occ.usOccActeSuite &&
              details == occ.usOccActeDet;
      }
    } else if (mode == MODE_TOUS) {
      ici = meme && ++trouves == n;
    } else if (mode == MODE_TOUS_DANS_ACTE) {
      // Until the chosen act is reached nothing can match. The record that opens the range is
      // itself passed over, so the search begins with the one after it.
      if (!dans_suite) {
        if (est_acte(id)) {
          ++actes;
          dans_suite = occ.usOccActe != 0 && actes == occ.usOccActe;
        } else if (id[0] == '4' && occ.usOccActe == 0 && actes == 0) {
          // With no act chosen, the range opens on a '4' record that comes before any act; once an
          // act has been met it can no longer open.
          dans_suite = true;
        }
        continue;
      }
      // Tested before the final type, so a record that fits both is counted as a match and does
      // not close the range.
      if (meme) {
        ici = ++trouves == n;
      } else if (final != nullptr) {
        // A final type ending in 'X' stands for any record that opens an act, the same set as
        // est_acte; otherwise both characters must agree.
        const bool fin_suite =
            final[1] == 'X' ? id[0] == final[0] && (id[1] == ' ' || id[1] == 'A' ||
                                                    id[1] == 'd' || id[1] == 'k')
                            : id[0] == final[0] && id[1] == final[1];
        if (fin_suite) return fin(KOB_FIN_ZONE);
      }
    }
    if (ici) {
      usFSEMajTypeB2Courant(p, pos - 1u, lg, valeur, blanc_seul, out);
      return fin(KOB_OK);
    }
  }
  return fin(KOB_FIN_ZONE);
}

namespace {

// What stays the same for the whole walk, plus the counters. valeur is a buffer of LG_B2 bytes
// that usFSEMajB2AvecDataIn allocates and frees.
struct Parcours {
  uint8_t famille;
  uint8_t partie;
  char type_factures;
  PositionZData debut;
  uint64_t lg_fact;
  ZData in;
  ZData out;
  OccurrencesB2 occ;
  uint8_t* valeur;
};

// One B2 type (the current row of table 210) for the input field at p_in.
Statut traiter_type_b2(Parcours& w, const char* id, uint8_t relation, uint8_t mode,
                       const char* final, uint8_t nb_max, uint8_t nb_chp, uint16_t groupe,
                       uint16_t groupe_prec, uint16_t rang, uint16_t rang_dernier,
                       PositionZData p_in, uint64_t lg_in, uint8_t type_in, uint64_t lg_dernier) {
  // Only this mode calls the script. MODE_TOUS_DANS_ACTE works with the act left in w.occ by the
  // last row that did.
  if (mode == MODE_UN) {
    if (const Statut s = usKOB_FACTDeterminerOccTypeB2aMaj(w.famille, relation, groupe, groupe_prec,
                                                           rang, rang_dernier, nb_max, &w.occ);
        s != KOB_OK)
      return s;
  } else if (mode != MODE_TOUS && mode != MODE_TOUS_DANS_ACTE) {
    // An unknown mode writes nothing but counts as success, so the caller still updates its last
    // rank and length.
    return KOB_OK;
  }
  for (uint8_t c = 1; c <= nb_chp; ++c) {
    // Blanked for each row, since bytes left from the previous one could pass for a fixed value.
    std::memset(w.valeur, BLANC, LG_B2);
    uint8_t maj = 0, pos = 0, lg = 0, blanc = 0;
    Statut s = usFSEGetInfoPourMiseAJour(c, nb_max, relation, w.partie, w.type_factures, lg_in,
                                         w.in, p_in, type_in, lg_dernier,
                                         w.occ.ucOccDecalActeDet, &maj, &pos, &lg, w.valeur,
                                         &blanc);
    if (s != KOB_OK) return s;
    if (maj == 0) continue;
    if (mode == MODE_UN) {
      s = usFSEMajChampB2(w.debut, w.lg_fact, id, MODE_UN, nullptr, w.out, 0, w.occ, pos, lg,
                          w.valeur, blanc);
      // Here a record that cannot be found is a failure handed to the caller, unlike in the loop
      // below, where it is the normal end.
      if (s != KOB_OK) return s;
      tracer(MODULE, NIVEAU_DEBUG, "FSEMajChpB2() OK");
    } else {
      // With three matching records, n = 1 to 3 each write one and n = 4 ends the loop. The n != 0
      // test stops it if the 16-bit counter wraps.
      for (uint16_t n = 1; n != 0; ++n)
        if (usFSEMajChampB2(w.debut, w.lg_fact, id, mode, mode == MODE_TOUS ? nullptr : final,
                            w.out, n, w.occ, pos, lg, w.valeur, blanc) != KOB_OK)
          break;
    }
  }
  return KOB_OK;
}

}  // namespace

// Fills the part starting at debut from every group of the input, in input order. Records must
// already carry their identifiers, as none is created. An error leaves in place whatever was
// written before it.
Statut usFSEMajB2AvecDataIn(uint8_t famille, uint8_t partie, char type_factures,
                            PositionZData debut, uint64_t lg_fact, ZData in, ZData out) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajB2AvecDataIn >> IN");
  auto* valeur = static_cast<uint8_t*>(allouer(LG_B2));
  Statut resultat = KOB_OK;
  if (valeur == nullptr) {
    resultat = KOB_ERR_ZONE;
  } else {
    Parcours w{famille, partie, type_factures, debut, lg_fact, in, out, {}, valeur};
    PositionZData pg{};
    uint16_t groupe = 0;
    resultat = usMANAvanceDebutGroupeSuivant(in, 1, &pg, &groupe);
    // An input without a first group is an error, whereas the same status after at least one group
    // is the normal end.
    if (resultat == KOB_FIN_ZONE) resultat = KOB_ERR_ZONE;
    if (resultat == KOB_OK) tracer(MODULE, NIVEAU_DEBUG, "premier groupe trouve = %u", groupe);
    uint16_t rang = 1, groupe_prec = 0, rang_dernier = 0;
    while (resultat == KOB_OK) {
      tracer(MODULE, NIVEAU_DEBUG, "*************** usIdGroupeLu = %u", groupe);
      uint8_t fonction = 0, occ_max = 0, nb_champs = 0;
      // The lookups below take only a field, type or row number and no group, so they depend on
      // this call, and on each other's order, to know which rows are meant.
      if (usGTGetGrpDef(groupe, &fonction, &occ_max, &nb_champs) != KOB_OK) {
        tracer(MODULE, NIVEAU_ERREUR, "Groupe %u inconnu", groupe);
        resultat = KOB_ERR_ZONE;
        break;
      }
      // Reset for each group, so a shifted field never uses a length from the previous group.
      uint64_t lg_dernier = 0;
      // The f != 0 test ends the loop if the counter wraps after field 255.
      for (uint8_t f = 1; f <= nb_champs && f != 0; ++f) {
        tracer(MODULE, NIVEAU_DEBUG, "champ numero %u du groupe", f);
        PositionZData pc{};
        uint64_t lc = 0;
        // A field that cannot be located ends this group only, without an error.
        if (usMANGetAdresseChampGroupeCourant(f, in, pg, &pc, &lc) != KOB_OK) break;
        uint8_t nb_types = 0, type_in = 0;
        if (usGTGetNbTypeB2Def(f, &nb_types) != KOB_OK || usGTGetTypeChpGrp(f, &type_in) != KOB_OK)
          break;
        if (nb_types == 0) continue;
        Statut st = KOB_OK;
        bool arret = false;
        for (uint8_t t = 1; t <= nb_types && t != 0; ++t) {
          char id[2] = {}, final[2] = {};
          uint8_t relation = 0, mode = 0, nb_max = 0, nb_chp = 0;
          if (usGTGetTypeB2Def(t, id, &relation, &mode, final, &nb_max, &nb_chp) != KOB_OK) {
            arret = true;
            break;
          }
          st = traiter_type_b2(w, id, relation, mode, final, nb_max, nb_chp, groupe, groupe_prec,
                               rang, rang_dernier, pc, lc, type_in, lg_dernier);
          // Updated after each type row, not each field: from the second row of a field on, the
          // "last" length is that of the field itself.
          if (st == KOB_OK) {
            rang_dernier = rang;
            lg_dernier = lc;
          }
        }
        // st is not copied to resultat: a failed row abandons the rest of the group, and the walk
        // goes on with the next one.
        if (arret || st != KOB_OK) break;
      }
      groupe_prec = groupe;
      const Statut suivant = usMANAvanceDebutGroupeSuivant(in, 2, &pg, &groupe);
      if (suivant == KOB_FIN_ZONE) break;
      if (suivant != KOB_OK) {
        resultat = suivant;
        break;
      }
      // The rank counts groups of all kinds, so two acts that come fifth and sixth in the input
      // have ranks 5 and 6. It stays at 65535 rather than return to 0.
      if (rang < 0xFFFF) ++rang;
    }
    // The loop leaves only by break or by its condition, so every path passes here and the buffer
    // is freed once.
    liberer(valeur);
  }
  tracer(MODULE, NIVEAU_DEBUG, "usFSEMajB2AvecDataIn << OUT");
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", resultat);
  return resultat;
}

}  // namespace kob
