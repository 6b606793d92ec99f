// The walk of an acknowledgement text and the writing of its groups 31 (traduction_arl.h).
#include <cstring>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "recherches_entites.h"
#include "traduction_arl.h"

namespace kob {

// Walks the acknowledgement text by recursive descent and turns level-4 entities into output
// groups. usARLTraiteEntite0 loops over the messages and hands each to usARLTraiteEntite, which
// calls itself down to level 4, or to the routine that skips it. Headers are peeked at with
// usARLGetIdEntite; usARLGetEntite consumes an entity and moves the position and the count of
// bytes left together. Opening entities leave their fields in this shared array, where
// usFormaterARL finds them. The output zone must be set in sortie_arl() before the output pass.
uint8_t pucTabChampsUtiles[NB_CHAMPS_UTILES * TAILLE_CHAMP_UTILE] = {};

void vARLEffacerChampsUtiles() { std::memset(pucTabChampsUtiles, 0, sizeof pucTabChampsUtiles); }

SortieARL& sortie_arl() {
  static SortieARL sortie;
  return sortie;
}

namespace {

constexpr int MODULE = 5;
constexpr int NIVEAU_REMPLACE = 3;
constexpr std::size_t TAILLE_ENTETE = 5;
constexpr std::size_t POSITION_REFERENCE = 61;
constexpr uint8_t CARACTERE_FIN = '@';
constexpr uint8_t NIVEAU_MAX = 4;

#define trace(...) tracer(MODULE, NIVEAU_DEBUG, __VA_ARGS__)
#define erreur(...) tracer(MODULE, NIVEAU_ERREUR, __VA_ARGS__)

uint8_t* emplacement(uint8_t slot) { return pucTabChampsUtiles + (slot - 1) * TAILLE_CHAMP_UTILE; }

// The useful fields of an entity, checked against the entity and the slots; copied into the
// slots in the output pass. 0; 0xFFFF for a missing entry of table 400 or a refused row;
// `absente` for a missing row of table 401.
Statut copier_champs(uint16_t id, const uint8_t* entite, uint8_t lg, bool comptage, Statut absente) {
  uint8_t nb = 0;
  if (usGTGetNbChampEntite(id, &nb) != KOB_OK) {
    erreur("Entite %u absente de la table 400", id);
    return KOB_ERR_ZONE;
  }
  // The counter is wider than nb: with 255 fields an 8-bit k would wrap to 0 and the loop would
  // never end.
  for (uint16_t k = 1; k <= nb; ++k) {
    uint8_t pos = 0, lg_champ = 0, slot = 0;
    if (usGTGetFormatEntite(id, static_cast<uint8_t>(k), &pos, &lg_champ, &slot) != KOB_OK) {
      erreur("Champ %u de l'entite %u absent de la table 401", k, id);
      return absente;
    }
    // Checked in the counting pass too, so a bad row is found before any output is allocated. For
    // a 100-byte entity, position 16 with length 80 ends at 96 and fits; position 30 would end at
    // 110 and is refused.
    if (slot < 1 || slot > NB_CHAMPS_UTILES || lg_champ > TAILLE_CHAMP_UTILE ||
        static_cast<unsigned>(pos) + lg_champ > lg) {
      erreur("Champ %u de l'entite %u refuse (position %u, longueur %u, indice %u)", k, id, pos,
             lg_champ, slot);
      return KOB_ERR_ZONE;
    }
    if (!comptage) std::memcpy(emplacement(slot), entite + pos, lg_champ);
  }
  return KOB_OK;
}

// Combines a walk's status with the warning kept so far: true when the walk must stop.
bool arreter(Statut s, bool* avertissement) {
  if (s == ARL_AVERTISSEMENT) {
    *avertissement = true;
    return false;
  }
  return s != KOB_OK;
}

// An error outranks a warning noted earlier; without an error, the noted warning becomes the
// status again.
Statut resultat(Statut s, bool avertissement) {
  if (s != KOB_OK && s != ARL_AVERTISSEMENT) return s;
  return avertissement ? ARL_AVERTISSEMENT : KOB_OK;
}

}  // namespace

// The n returned when nothing is found never equals the last index, so one comparison in
// usARLGetEntite refuses both a missing and an early end character.
std::size_t usARLRechercheCaractereFin(const uint8_t* puc, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (puc[i] == CARACTERE_FIN) return i;
  return n;
}

// The position is taken by value, so callers can look at the next identifier and decide what to do
// before consuming the entity.
Statut usARLGetIdEntite(ZData z, PositionZData pos, uint64_t reste, uint16_t* id) {
  if (reste < TAILLE_ENTETE) {
    erreur("Erreur 1");
    return 1;
  }
  uint8_t entete[TAILLE_ENTETE] = {};
  if (usMANExtraitDonneesZDataDansSegment(z, pos, TAILLE_ENTETE, entete) != KOB_OK) {
    erreur("Erreur 1");
    return 1;
  }
  // The identifier's three characters are read as digits without a check: a header that is not
  // one gives an identifier table 402 does not know.
  *id = static_cast<uint16_t>((entete[0] - '0') * 100 + (entete[1] - '0') * 10 + (entete[2] - '0'));
  trace("Entete Entite lue : %u", *id);
  if (!bGTGetIfEntiteValide(*id)) {
    erreur("Entite %u non valide", *id);
    return 1;
  }
  return KOB_OK;
}

// Results are written only after the last check, so a failure leaves position and bytes left
// untouched, and a caller may pass the same variable as start and as result.
Statut usARLGetEntite(ZData z, uint16_t id, PositionZData pos, PositionZData* out, uint64_t* reste,
                      uint8_t* entite, uint8_t* plg) {
  uint8_t niveau = 0, lg = 0;
  if (usGTGetParamTblEntite(id, &niveau, &lg) != KOB_OK) return 1;
  // A length of 0 would never move the walk on.
  if (lg == 0 || lg > *reste) {
    erreur("Erreur appel ARLGetEntite : %u", id);
    return 1;
  }
  if (usMANExtraitDonneesZDataDansSegment(z, pos, lg, entite) != KOB_OK) return 1;
  // The first end character must be the last byte, index 19 in a 20-byte entity. One that turns up
  // earlier, even inside message text, gets the entity refused. Level 1 is exempt.
  if (niveau != 1 && usARLRechercheCaractereFin(entite, lg) != static_cast<std::size_t>(lg) - 1) {
    erreur("Erreur appel ARLGetEntite : %u", id);
    return 1;
  }
  PositionZData suite = pos;
  if (usMANAvanceDansZone(z, &suite, lg) != KOB_OK) return 1;
  *out = suite;
  *reste -= lg;
  *plg = lg;
  return KOB_OK;
}

// The identifier is compared before anything is consumed. The content read afterwards is dropped,
// but its length and end character are still checked.
Statut usARLLireFinEntite(ZData z, uint16_t id, PositionZData pos, PositionZData* out, uint64_t* reste) {
  uint16_t lu = 0;
  if (usARLGetIdEntite(z, pos, *reste, &lu) != KOB_OK) return 1;
  trace("Id Entite lue : %u", lu);
  if (lu != id) {
    erreur("Entite %u manquante (Entite lue = %u)", id, lu);
    return 1;
  }
  uint8_t entite[256];
  uint8_t lg = 0;
  return usARLGetEntite(z, id, pos, out, reste, entite, &lg);
}

// Steps from header to header by table lengths alone: neither nesting nor end characters are
// checked in the loop, and n serves only to number an error.
Statut usARLTraiteReferenceNon930(ZData z, PositionZData* pos, uint64_t* reste, uint16_t n) {
  if (*reste < TAILLE_ENTETE) {
    erreur("Erreur 1");
    return erreur_donnees_arl(n);
  }
  uint16_t id = 0;
  for (;;) {
    if (usARLGetIdEntite(z, *pos, *reste, &id) != KOB_OK) return erreur_donnees_arl(n);
    // The closing entity stays unread here because usARLLireFinEntite consumes it below. A text
    // that runs out first fails in usARLGetIdEntite.
    if (id == ENTITE_FIN_MESSAGE) break;
    trace("usIdEntite = %u", id);
    uint8_t niveau = 0, lg = 0;
    if (usGTGetParamTblEntite(id, &niveau, &lg) != KOB_OK) return erreur_donnees_arl(n);
    trace("ucLgEntite = %u", lg);
    if (lg == 0 || lg > *reste || usMANAvanceDansZone(z, pos, lg) != KOB_OK)
      return erreur_donnees_arl(n);
    *reste -= lg;
  }
  uint16_t ouverture = 0, fermeture = 0;
  uint8_t lg_ouverture = 0, lg_fermeture = 0;
  if (usGTGetParamTblNivEntite(1, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture) != KOB_OK)
    return KOB_ERR_ZONE;
  if (usARLLireFinEntite(z, fermeture, *pos, pos, reste) != KOB_OK) return erreur_donnees_arl(n);
  return KOB_OK;
}

// One call handles the entities of one level that follow each other under the same parent. With
// 100, 200, 300, 299, 200, 300, 299, 199, the level-2 call starts one level-3 call, which loops
// twice and starts a level-4 call each time, so *n grows by 2.
Statut usARLTraiteEntite(uint8_t niveau, ZData z, bool comptage, PositionZData* pos, uint64_t* reste,
                         uint16_t* n) {
  Statut s = KOB_OK;
  bool avertissement = false;
  uint16_t ouverture = 0, fermeture = 0, id = 0;
  uint8_t lg_ouverture = 0, lg_fermeture = 0;
  if (*reste < TAILLE_ENTETE) {
    s = erreur_donnees_arl(*n);
  } else if (usGTGetParamTblNivEntite(niveau, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture) !=
             KOB_OK) {
    s = KOB_ERR_ZONE;
  } else if (usARLGetIdEntite(z, *pos, *reste, &id) != KOB_OK || id != ouverture) {
    erreur("Entite %u manquante (Entite lue = %u)", ouverture, id);
    s = erreur_donnees_arl(*n);
  }
  if (s != KOB_OK) {
    erreur("usARLTraiteEntite << ERR");
    return s;
  }
  trace("On boucle sur les entites de niveau %d", niveau);
  for (;;) {
    uint8_t entite[256];
    uint8_t lg = 0;
    if (usARLGetEntite(z, ouverture, *pos, pos, reste, entite, &lg) != KOB_OK) {
      s = erreur_donnees_arl(*n);
      break;
    }
    // Slots filled here stay in place while the deeper levels run, so the fields of a level-2
    // entity serve each acknowledgement under it. A missing field row counts as a data error here,
    // but as a table error at level 1.
    s = copier_champs(ouverture, entite, lg, comptage, erreur_donnees_arl(*n));
    if (s != KOB_OK) break;
    if (niveau == NIVEAU_MAX) {
      if (!comptage) {
        trace("Ajout d'un groupe ARL en sortie %u", *n);
        s = usFormaterARL();
        // A replaced field does not stop the walk, but a group that does not fit does, before it
        // is counted.
        if (arreter(s, &avertissement)) break;
      }
      // Counted in both passes, since the first pass's total sizes the zone that the second one
      // fills.
      ++*n;
      trace("Nb d'ARL = %u", *n);
      s = KOB_OK;
      break;
    }
    s = usARLTraiteEntite(static_cast<uint8_t>(niveau + 1), z, comptage, pos, reste, n);
    if (arreter(s, &avertissement)) break;
    if (usARLLireFinEntite(z, fermeture, *pos, pos, reste) != KOB_OK) {
      s = erreur_donnees_arl(*n);
      break;
    }
    trace("Entite de fin lue %u", fermeture);
    if (usARLGetIdEntite(z, *pos, *reste, &id) != KOB_OK) {
      s = erreur_donnees_arl(*n);
      break;
    }
    // Another identifier is not judged here: the caller accepts it only if it closes the parent.
    // After a 299, a 200 loops again and a 199 leads back to level 2.
    if (id != ouverture) {
      trace("Pas d'autre entite de niveau %u ", niveau);
      s = KOB_OK;
      break;
    }
  }
  trace("Fin de boucle sur les entites de niveau %d (%u) ", niveau, s);
  if (s != KOB_OK && s != ARL_AVERTISSEMENT) erreur("usARLTraiteEntite << ERR");
  return resultat(s, avertissement);
}

// Position and count are copies, so usARLTraduireARL can start both passes from the same values.
Statut usARLTraiteEntite0(ZData z, PositionZData pos, uint64_t reste, bool comptage, uint16_t* n) {
  if (reste < TAILLE_ENTETE) {
    erreur("Erreur Plus de donnees a lire");
    return erreur_donnees_arl(*n);
  }
  uint16_t ouverture = 0, fermeture = 0, id = 0;
  uint8_t lg_ouverture = 0, lg_fermeture = 0;
  const Statut p = usGTGetParamTblNivEntite(1, &ouverture, &lg_ouverture, &fermeture, &lg_fermeture);
  if (p != KOB_OK) {
    erreur("Erreur au retour usGTGetParamTblNivEntite : 0x%hX", p);
    return KOB_ERR_ZONE;
  }
  // The message's reference lies at offsets 61 to 63 of its opening entity.
  if (lg_ouverture < POSITION_REFERENCE + 3) {
    erreur("Entite %u trop courte pour sa reference (%u)", ouverture, lg_ouverture);
    return KOB_ERR_ZONE;
  }
  if (usARLGetIdEntite(z, pos, reste, &id) != KOB_OK) return erreur_donnees_arl(*n);
  // A text that does not start with a message is no error: the count stays 0 and usARLTraduireARL
  // reports no acknowledgement. After a first message, the same finding is a data error.
  if (id != ouverture) return KOB_OK;
  Statut s = KOB_OK;
  bool avertissement = false;
  for (;;) {
    uint8_t entite[256];
    uint8_t lg = 0;
    if (usARLGetEntite(z, ouverture, pos, &pos, &reste, entite, &lg) != KOB_OK) {
      s = erreur_donnees_arl(*n);
      break;
    }
    const uint8_t* r = entite + POSITION_REFERENCE;
    // A reference with a non-digit becomes 1000, which three digits cannot reach, so its message
    // is skipped like one with another reference.
    const bool chiffres = r[0] >= '0' && r[0] <= '9' && r[1] >= '0' && r[1] <= '9' &&
                          r[2] >= '0' && r[2] <= '9';
    const unsigned reference =
        chiffres ? static_cast<unsigned>((r[0] - '0') * 100 + (r[1] - '0') * 10 + (r[2] - '0')) : 1000;
    trace("Reference lue : %u", reference);
    if (reference == REFERENCE_ARL) {
      // Each message starts from empty slots: a field it lacks must not read as the value of
      // an earlier message.
      if (!comptage) vARLEffacerChampsUtiles();
      s = copier_champs(ouverture, entite, lg, comptage, KOB_ERR_ZONE);
      if (s == KOB_OK) s = usARLTraiteEntite(2, z, comptage, &pos, &reste, n);
      if (s == KOB_OK || s == ARL_AVERTISSEMENT) {
        const Statut niveau2 = s;
        s = usARLLireFinEntite(z, fermeture, pos, &pos, &reste) == KOB_OK ? niveau2
                                                                          : erreur_donnees_arl(*n);
        trace("On lit l'entite de fin (999)  retour = %u", s);
      }
    } else {
      s = usARLTraiteReferenceNon930(z, &pos, &reste, *n);
    }
    if (arreter(s, &avertissement)) break;
    s = KOB_OK;
    if (reste == 0) break;  // the text ends after a whole message
    // One to four bytes left over are a data error too: only a count of exactly 0 ends the text
    // normally.
    if (usARLGetIdEntite(z, pos, reste, &id) != KOB_OK) {
      erreur("Plus d'entite et pas fin de champ !!!!");
      s = erreur_donnees_arl(*n);
      break;
    }
    if (id != ouverture) {
      erreur("Entite lue (%u) differente de 000 donc non valide", id);
      s = erreur_donnees_arl(*n);
      break;
    }
  }
  if (s != KOB_OK) erreur("erreur de parcours = 0x%04x", s);
  return resultat(s, avertissement);
}

// ---- Character classes, dates and group 31 --------------------------------------------------

Statut usARLIsStrictAlphaNum(const uint8_t* puc, std::size_t n) {
  // Lower-case letters, accented characters and zero bytes are refused, so a cleared slot fails
  // this test.
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t c = puc[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')) return ARL_AVERTISSEMENT;
  }
  return KOB_OK;
}

Statut usARLIsAlphaNum(const uint8_t* puc, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (puc[i] < 32) return ARL_AVERTISSEMENT;
  return KOB_OK;
}

Statut usARLIsNumerique(const uint8_t* puc, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (puc[i] < '0' || puc[i] > '9') return ARL_AVERTISSEMENT;
  return KOB_OK;
}

// "151226" gives "202612150000" and "010197" gives "199701010000"; the hour and minute are fixed
// at zero.
Statut usARLTraiterDate(const uint8_t* date, char* res) {
  if (usARLIsNumerique(date, 6) == KOB_OK) {
    // Two-digit years: 97 to 99 are of the last century, the others of this one.
    const bool siecle_passe = date[4] == '9' && date[5] >= '7';
    res[0] = siecle_passe ? '1' : '2';
    res[1] = siecle_passe ? '9' : '0';
    const char ordre[] = {4, 5, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) res[2 + i] = static_cast<char>(date[static_cast<int>(ordre[i])]);
    // Five bytes: the four zeros and the terminator, which takes the 13th byte of res.
    std::memcpy(res + 8, "0000", 5);
    if (usMANIsDate12(res) == KOB_OK) return KOB_OK;
  }
  std::memcpy(res, "?", 2);
  return ARL_AVERTISSEMENT;
}

// Fields are appended in order without a check in between: once s holds an error, ajouter does
// nothing, and the single test at the end decides.
Statut usFormaterARL() {
  SortieARL& o = sortie_arl();
  const PositionZData fin_avant = o.fin;
  bool avertissement = false;
  trace("On remplit le groupe de sortie");
  Statut s = usMANAddGroupeDataOut(GROUPE_ARL, &o.fin, &o.groupe, &o.champ, o.zone);
  const auto ajouter = [&](const void* donnees, std::size_t n) {
    static const uint8_t vide = 0;
    if (s != KOB_OK) return;
    // An empty field passes the address of a real byte with length 0 instead of a null pointer.
    s = usMANAddSegmentDansDataOut(n > 0 ? static_cast<const uint8_t*>(donnees) : &vide, n, 0, 0, 0,
                                   &o.champ, o.zone, o.groupe, &o.fin);
  };
  const auto remplace = [&](int champ, uint8_t* dans_slot) {
    tracer(MODULE, NIVEAU_REMPLACE, "usFormaterARL champ %d = %c", champ, '?');
    // The mark also goes into the slot. A slot filled at an outer level can serve several
    // acknowledgements, and since "?" fails the strict test, each of them reports the replacement
    // again.
    if (dans_slot != nullptr) dans_slot[0] = '?';
    avertissement = true;
    ajouter("?", 1);
  };
  const auto date = [&](int champ, uint8_t slot) {
    char d[13];
    if (usARLTraiterDate(emplacement(slot), d) != KOB_OK) return remplace(champ, nullptr);
    trace("champ %d = %.12s", champ, d);
    ajouter(d, 12);
  };
  // A strictly alphanumeric run of a slot, trailing blanks dropped when asked.
  const auto texte = [&](int champ, uint8_t* debut, std::size_t n, bool imprimable, bool sans_blancs) {
    const Statut c = imprimable ? usARLIsAlphaNum(debut, n) : usARLIsStrictAlphaNum(debut, n);
    if (c != KOB_OK) return remplace(champ, debut);
    while (sans_blancs && n > 0 && debut[n - 1] == ' ') --n;
    ajouter(debut, n);
  };

  ajouter(nullptr, 0);                                    // 1: empty
  date(2, 2);                                             // 2: date of slot 2
  ajouter("2", 1);                                        // 3
  // Starts at the slot's second byte: " 12345678901234" gives "12345678901234".
  texte(4, emplacement(4) + 1, 14, false, false);         // 4
  texte(5, emplacement(5), 14, false, false);             // 5
  {                                                       // 6: batch number
    uint8_t* lot = emplacement(6);
    if (usARLIsStrictAlphaNum(lot, 3) != KOB_OK) {
      remplace(6, lot);
    } else {
      // Drops two leading zeros at most, so "007" gives "7" and "000" still gives "0".
      std::size_t debut = 0;
      while (debut < 2 && lot[debut] == '0') ++debut;
      ajouter(lot + debut, 3 - debut);
    }
  }
  date(7, 7);                                             // 7: date of slot 7
  {                                                       // 8: one-character code
    // A digit is kept and a letter becomes "9". A blank is decided by slot 9: "9" if that slot
    // holds something, an empty field if it is all blanks.
    uint8_t* code = emplacement(8);
    if (usARLIsStrictAlphaNum(code, 1) != KOB_OK) {
      remplace(8, code);
    } else if (code[0] >= '0' && code[0] <= '9') {
      ajouter(code, 1);
    } else if (code[0] != ' ') {
      ajouter("9", 1);
    } else {
      // Working on a copy lets slot 8 be overwritten below while slot 9 stays whole for field 9.
      std::memcpy(code, emplacement(9), 10);
      std::size_t n = 10;
      while (n > 0 && code[n - 1] == ' ') --n;
      if (n == 0) {
        ajouter(nullptr, 0);
      } else {
        code[0] = '9';
        ajouter("9", 1);
      }
    }
  }
  texte(9, emplacement(9), 10, false, true);              // 9: code
  texte(10, emplacement(10), 80, true, true);             // 10: message text
  trace("Fin de remplissage du groupe de sortie");
  if (s != KOB_OK) {
    erreur("Erreur dans un ARL => Repositionner la fin des donnees a la fin du dernier ARL correct");
    // Groups already finished stay in place: only the end moves back, and usARLTraduireARL takes
    // the output size from it.
    o.fin = fin_avant;
    return ARL_ERREUR_MAX;
  }
  return avertissement ? ARL_AVERTISSEMENT : KOB_OK;
}

}  // namespace kob
