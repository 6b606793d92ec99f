// The syntax control of an input zone (controle_syntaxe.h). The zone comes from outside: every
// coded length is decoded by the codec, which refuses a length running past the zone, and every
// byte is read through a position checked against the blocks, so a lying length ends the control
// with a status, never with a read past a block. Blocks of size 0 are stepped over.
#include "controle_syntaxe.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "dictionnaire_kob.h"
#include "tables_reference.h"

namespace kob {
namespace {

// Four digits of year, two of month and two of day; the 12-byte form adds two of hour and two of
// minute.
constexpr uint64_t LONGUEUR_DATE8 = 8;
constexpr uint64_t LONGUEUR_DATE12 = 12;
// The last status of each ordinal family: the family after it starts one further.
constexpr Statut DERNIER_GROUPE_REFUSE = KOB_NOMBRE_CHAMPS - 1;
// An upper bound for code_ordinal, which saturates here instead of running into the next family.
constexpr Statut DERNIER_NOMBRE_CHAMPS = 0xAFFF;
constexpr Statut DERNIER_CHAMP_REFUSE = 0x9FFF;

// The ordinal is capped in 64 bits before the narrowing cast, so a very large one gives exactly
// dernier and cannot wrap to another status. With dernier 0x9FFF, any ordinal above 0x9FFF - base
// gives 0x9FFF. base must not exceed dernier, or the difference would turn into a huge bound.
Statut code_ordinal(Statut base, uint64_t ordinal, Statut dernier) {
  return static_cast<Statut>(base + std::min<uint64_t>(ordinal, dernier - base));
}

void entree(const char* nom) { tracer(MODULE_CONTROLES, NIVEAU_INFO, "%s >> IN", nom); }

// Hands the status back so that a public function traces and returns in one statement. The status
// is an argument, so the control has already run and its own lines fall between IN and OUT.
Statut sortie(const char* nom, Statut resultat) {
  tracer(MODULE_CONTROLES, NIVEAU_INFO, "%s << OUT", nom);
  tracer(MODULE_CONTROLES, NIVEAU_INFO, "usResultat = 0x%04x", resultat);
  return resultat;
}

// A position inside the zone, over the blocks of size 0.
bool dedans(PositionZData& p, const ZData& z) {
  // Moves the caller's position, not a copy: with blocks of 3, 0 and 4 bytes, block 0 offset 3
  // becomes block 1 offset 0, then block 2 offset 0. An offset past the end of a block is not
  // carried over; it restarts at 0 in the next.
  while (p.usIndiceMatrice < z.sNbZData && p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice]) {
    p.szPosDansMatrice = 0;
    ++p.usIndiceMatrice;
  }
  return z.sNbZData > 0 && p.usIndiceMatrice < z.sNbZData;
}

// Checks nothing: the position must have just passed dedans.
uint8_t octet(const PositionZData& p, const ZData& z) {
  return z.TZData[p.usIndiceMatrice][p.szPosDansMatrice];
}

// n bytes forward; false when the zone ends first.
bool avancer(PositionZData& p, const ZData& z, uint64_t n) {
  // Succeeds even at the end of the zone, which an empty last field needs, since no byte is left
  // there for dedans to find.
  if (n == 0) return true;
  if (!dedans(p, z)) return false;
  return usMANAvanceDansZone(z, &p, n) == KOB_OK;
}

// The next byte of the zone into *o; false past the end.
bool lire_octet(PositionZData& p, const ZData& z, uint8_t* o) {
  // On failure *o keeps its former value, so callers that ignore the result must have called
  // dedans themselves.
  if (!dedans(p, z)) return false;
  *o = octet(p, z);
  vMANGetCoordonneesOctetSuivant(&p.szPosDansMatrice, &p.usIndiceMatrice, z);
  return true;
}

// The coded length at the position, not moved; a first byte 0x00 uses one byte.
bool lire_longueur(PositionZData p, const ZData& z, uint64_t* longueur, uint8_t* octets) {
  // The position is a copy: the caller still has to move over the *octets bytes of the length.
  if (!dedans(p, z) || usMANRechercheLgEtNbOctetsDejaCodes(z, p, longueur, octets) != KOB_OK)
    return false;
  // The walks subtract this count and move by it. Left at 0, an empty field would consume nothing
  // and the loop over the group in format would never end.
  if (*octets == 0) *octets = 1;
  return true;
}

uint64_t taille_donnees(const ZData& z) {
  uint64_t r = 0;
  // The signed index makes a negative count of blocks add up to 0.
  for (int16_t i = 0; i < z.sNbZData; ++i) r += z.TTailleZone[i];
  return r;
}

// Every one of the n bytes at the position satisfies the class.
template <class Classe>
Statut classe_ok(PositionZData p, uint64_t n, const ZData& z, Classe classe) {
  // Works on a copy of the position, and zero bytes satisfy any class. The failure value 1 is a
  // plain refusal that groupes_et_champs later turns into an ordinal code.
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t o = 0;
    if (!lire_octet(p, z, &o) || !classe(o)) return 1;
  }
  return KOB_OK;
}

bool chiffre(uint8_t o) { return o >= '0' && o <= '9'; }
// Upper-case letters as the "C" character classification gives them (the frameworks never change
// the locale): 'A'..'Z' only, no byte above 0x7F.
bool alphanumerique(uint8_t o) { return chiffre(o) || o == ' ' || (o >= 'A' && o <= 'Z'); }

// Expects digits already verified, as the subtraction would give nonsense for other bytes: "2024"
// goes 2, 20, 202, 2024.
unsigned nombre(const uint8_t* c, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (c[i] - '0');
  return v;
}

Statut date_ok(PositionZData p, uint64_t n, const ZData& z, uint64_t attendue) {
  uint8_t c[LONGUEUR_DATE12] = {};
  // The length is compared first because it also protects the buffer: attendue is 8 or 12, so the
  // extraction cannot exceed the 12 bytes of c.
  if (n != attendue || usMANExtraitDonneesZDataDansSegment(z, p, n, c) != KOB_OK) return 1;
  if (!std::all_of(c, c + n, chiffre)) return 1;
  // The short form has no time and is validated as midnight. "202402291530" gives 2024, 2, 29, 15
  // and 30; two digits reach 99 at most, so the casts to 8 bits lose nothing.
  const unsigned heure = n == LONGUEUR_DATE12 ? nombre(c + 8, 2) : 0;
  const unsigned minute = n == LONGUEUR_DATE12 ? nombre(c + 10, 2) : 0;
  return bMANIsDateValide(static_cast<uint16_t>(nombre(c, 4)),
                          static_cast<uint8_t>(nombre(c + 4, 2)),
                          static_cast<uint8_t>(nombre(c + 6, 2)), static_cast<uint8_t>(heure),
                          static_cast<uint8_t>(minute))
             ? KOB_OK
             : 1;
}

// The format walk's failure: its message, then 0xF810.
Statut format_refuse(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));
Statut format_refuse(int niveau, const char* format, ...) {
  // The text is formatted only when traces are on, and cut at 255 characters; the status returned
  // is the same either way.
  if (trace_active()) {
    char texte[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(texte, sizeof texte, format, args);
    va_end(args);
    tracer(MODULE_CONTROLES, niveau, "%s", texte);
  }
  return KOB_ERR_LONGUEUR_CODEE;
}

// Walks the structure alone, without the reference tables: a two-byte identifier, a coded length,
// then fields that each have a coded length and their content. Take 6 bytes holding a group of
// length 3 with a one-byte length: 6 - (1 + 2) leaves 3, which covers the group, and reste falls
// to 0. Its field of 2 bytes with a one-byte length then brings groupe from 3 to 0.
Statut format(ZData z) {
  // The bytes not yet claimed by a group. An empty zone starts at 0, skips the loop and gives
  // KOB_OK; refusing a missing group is the work of presents.
  uint64_t reste = z.sNbZData > 0 ? taille_donnees(z) : 0;
  tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Longueur des donnees d'entree (%lu)",
         static_cast<unsigned long>(reste));
  PositionZData p;
  while (dedans(p, z)) {
    uint8_t haut = 0, bas = 0;
    lire_octet(p, z, &haut);
    if (!dedans(p, z))
      return format_refuse(NIVEAU_DEBUG,
                           "Le premier octet d'un groupe est lu mais fin des donnees atteinte");
    lire_octet(p, z, &bas);
    // High byte first: 0x01 then 0x2C is group 300.
    const unsigned id = haut << 8 | bas;
    tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Groupe %u", id);
    if (!dedans(p, z))
      return format_refuse(NIVEAU_ERREUR,
                           "L'identifiant du groupe est lu (%u) mais fin des donnees atteinte", id);
    uint64_t groupe = 0;
    uint8_t n = 0;
    if (!lire_longueur(p, z, &groupe, &n))
      return format_refuse(
          NIVEAU_ERREUR, "Pas fini de lire la longueur du groupe, la fin des donnees est atteinte");
    if (groupe == 0) return format_refuse(NIVEAU_ERREUR, "Groupe de longueur 0 => ERREUR");
    // Has to come before the next test, whose unsigned subtraction would wrap if fewer than n + 2
    // bytes were left.
    if (reste < uint64_t{n} + 2)
      return format_refuse(NIVEAU_ERREUR,
                           "ulTailleDataIn (%lu) < ucNbOctetsLongueurGroupe (%u) + 2",
                           static_cast<unsigned long>(reste), n);
    // Written as a subtraction so that a huge coded length cannot overflow a sum and pass.
    if (reste - (n + 2) < groupe)
      return format_refuse(NIVEAU_ERREUR,
                           "Longueur du groupe (%lu + %u + 2) depasse la longueur des donnees "
                           "d'entree restante (%lu)",
                           static_cast<unsigned long>(groupe), n,
                           static_cast<unsigned long>(reste));
    reste -= n + groupe + 2;
    avancer(p, z, n);
    tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Longueur du groupe (%lu), reste (%lu)",
           static_cast<unsigned long>(groupe), static_cast<unsigned long>(reste));
    // Each turn takes at least the one byte of the field's length, and the two tests keep m +
    // champ within groupe, so the count lands exactly on 0.
    while (groupe > 0) {
      uint64_t champ = 0;
      uint8_t m = 0;
      if (!lire_longueur(p, z, &champ, &m))
        return format_refuse(NIVEAU_ERREUR, "Impossible de lire la longueur du champ");
      if (groupe < m)
        return format_refuse(NIVEAU_ERREUR,
                             "Lg du groupe (%lu) < Nombre d'octets pour lg champ  (%u) ",
                             static_cast<unsigned long>(groupe), m);
      if (groupe - m < champ)
        return format_refuse(NIVEAU_ERREUR,
                             "Longueur du champ (%lu + %u) depasse la longueur du groupe restante "
                             "(%lu)",
                             static_cast<unsigned long>(champ), m,
                             static_cast<unsigned long>(groupe));
      groupe -= m + champ;
      avancer(p, z, m + champ);
      tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Longueur du champ (%lu), reste du groupe (%lu)",
             static_cast<unsigned long>(champ), static_cast<unsigned long>(groupe));
    }
  }
  if (reste != 0)
    return format_refuse(NIVEAU_ERREUR, "Donnees en trop apres le dernier groupe (%lu)",
                         static_cast<unsigned long>(reste));
  return KOB_OK;
}

// The significant part of a field: type 1 without its leading zeros (one stays), type 3 without
// its trailing spaces.
uint64_t partie_significative(PositionZData* p, uint64_t longueur, uint8_t type, const ZData& z) {
  if (longueur == 0 || (type != TYPE_CHAMP_NUMERIQUE && type != TYPE_CHAMP_ALPHA)) return longueur;
  // Shortens the length and, for type 1, moves the position past the zeros dropped: "0042" becomes
  // "42", two bytes further on.
  vMANReduireTailleChampDataIn(z, p, &longueur, type);
  // Called for its effect on the position, which may have stopped at the end of a block; the
  // result is not needed.
  dedans(*p, z);
  return longueur;
}

// One of the field's elementary values equals its significant part.
Statut valeur_elementaire(uint16_t champ, uint8_t nombre_valeurs, PositionZData p, uint64_t s,
                          const ZData& z) {
  // Values are numbered from 1. Callers pass a non-zero count, and a value that cannot be read
  // from the tables refuses the field.
  for (uint16_t v = 1; v <= nombre_valeurs; ++v) {
    uint8_t longueur = 0;
    if (usGTGetLgValElt(v, &longueur) != KOB_OK) return 1;
    // The value's start is a global read just after usGTGetLgValElt; keep the two together, so
    // that no other table access comes between them.
    const uint32_t premier = g_usIndComValElem;
    if (g_cComValElem == nullptr || premier + longueur > g_usNbComValElem) return 1;
    if (longueur != s) {
      tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Longueurs differentes");
      continue;
    }
    tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Longueurs equivalentes");
    // Each candidate is compared from the start of the field, so the reading moves a copy. The
    // lengths being equal already, "AB" never matches a value "ABC".
    PositionZData q = p;
    bool different = false;
    for (uint8_t i = 0; i < longueur && !different; ++i) {
      uint8_t o = 0;
      different = !lire_octet(q, z, &o) || o != static_cast<uint8_t>(g_cComValElem[premier + i]);
    }
    if (!different) {
      tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "bValAcceptee = VRAI");
      return KOB_OK;
    }
    tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "bDifferent = VRAI");
  }
  tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Champ %u: Ne correspond a aucune valeur elementaire",
         champ);
  return 1;
}

// Gives 1 for a refused field, which becomes a code with its ordinal, and KOB_ERR_ZONE when the
// field's description is missing or has an unknown type, which ends the control unchanged. The
// group is not a parameter: groupes_et_champs calls usGTGetGrpDefFonc before asking for field k.
Statut conformite(uint16_t k, PositionZData p, uint64_t f, uint8_t mode, const ZData& z) {
  uint8_t type = 0, lg_min = 0, lg_max = 0, presence = 0, nb_def_b2 = 0, nb_valeurs = 0;
  if (usGTGetInfoChpGrp(k, &type, &lg_min, &lg_max, &presence, &nb_def_b2, &nb_valeurs) != KOB_OK)
    return KOB_ERR_ZONE;
  // A conditional field takes the presence given by the caller's mode.
  const uint8_t p_eff = presence == PRESENCE_CONDITIONNELLE ? mode : presence;
  // A maximum of 0 sets no upper limit. With a minimum of 3, an optional field may have 0 bytes
  // but not 2, while a mandatory one is refused in both cases.
  if ((p_eff == PRESENCE_OBLIGATOIRE && f < lg_min) || (lg_max != 0 && f > lg_max) ||
      (p_eff == PRESENCE_FACULTATIVE && f != 0 && f < lg_min)) {
    tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Taille du champ %u incorrecte (%lu)", k,
           static_cast<unsigned long>(f));
    return 1;
  }
  if (f > 0) {
    Statut contenu = KOB_OK;
    switch (type) {
      case TYPE_CHAMP_NUMERIQUE: contenu = classe_ok(p, f, z, chiffre); break;
      case TYPE_CHAMP_ALPHA:
      case TYPE_CHAMP_ALPHA_STRICT: contenu = classe_ok(p, f, z, alphanumerique); break;
      case TYPE_CHAMP_DATE12: contenu = date_ok(p, f, z, LONGUEUR_DATE12); break;
      case TYPE_CHAMP_DATE8: contenu = date_ok(p, f, z, LONGUEUR_DATE8); break;
      // These types accept any byte; only their length and their elementary values are controlled.
      case TYPE_CHAMP_LIBRE_6:
      case TYPE_CHAMP_LIBRE_7:
      case TYPE_CHAMP_LIBRE_14: break;
      default:
        tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Type inconnu (%u)", type);
        return KOB_ERR_ZONE;
    }
    if (contenu != KOB_OK) return 1;
  }
  // Comes after the length and class controls, which apply to the field as sent: "007" meets a
  // minimum of 3, then is compared with the elementary values as "7".
  const uint64_t s = partie_significative(&p, f, type, z);
  tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "ulLgChamp = %lu", static_cast<unsigned long>(s));
  // Catches what the length test lets through: a mandatory field of spaces only, or an empty one
  // whose minimum is 0.
  if (s == 0 && p_eff != PRESENCE_FACULTATIVE) {
    tracer(MODULE_CONTROLES, NIVEAU_DEBUG,
           "Valeur du champ non significative alors qu'il est obligatoire");
    return 1;
  }
  if (s > 0 && nb_valeurs > 0) return valeur_elementaire(k, nb_valeurs, p, s, z);
  return KOB_OK;
}

Statut groupes_et_champs(uint8_t fonction, uint8_t mode, ZData z) {
  PositionZData p;
  // g is the ordinal of the group and b that of its first field, counted over the whole zone.
  // After a first group of 3 fields b is 4, so a refusal of the second field of the next group
  // reports 4 + 2 - 1 = 5.
  uint64_t g = 1, b = 1;
  while (dedans(p, z)) {
    uint8_t haut = 0, bas = 0;
    // Lengths are checked again in this walk because usCTCtrlGrpEtTLChp can be called without the
    // format control.
    if (!lire_octet(p, z, &haut) || !lire_octet(p, z, &bas)) return KOB_ERR_LONGUEUR_CODEE;
    const uint16_t id = static_cast<uint16_t>(haut << 8 | bas);
    uint8_t occurrences = 0, attendus = 0;
    if (usGTGetGrpDefFonc(id, fonction, &occurrences, &attendus) != KOB_OK) {
      tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Le groupe %u n'est pas valide", id);
      return code_ordinal(KOB_GROUPE_REFUSE, g, DERNIER_GROUPE_REFUSE);
    }
    uint64_t reste = 0;
    uint8_t n = 0;
    if (!lire_longueur(p, z, &reste, &n) || reste == 0 || !avancer(p, z, n))
      return KOB_ERR_LONGUEUR_CODEE;
    uint64_t k = 0;
    for (;;) {
      ++k;
      uint64_t f = 0;
      uint8_t m = 0;
      if (!lire_longueur(p, z, &f, &m) || reste < m || reste - m < f || !avancer(p, z, m))
        return KOB_ERR_LONGUEUR_CODEE;
      // Deducted before the field is judged, so that the tests below read reste as what follows
      // this field.
      reste -= m + f;
      // Field numbers have 16 bits: field 65536 gives KOB_ERR_ZONE instead of coming back as 0.
      const Statut r =
          k <= 0xFFFF ? conformite(static_cast<uint16_t>(k), p, f, mode, z) : KOB_ERR_ZONE;
      if (r == 1) {
        tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Le champ %lu du groupe %u n'est pas valide",
               static_cast<unsigned long>(k), id);
        return code_ordinal(KOB_CHAMP_REFUSE, b + k - 1, DERNIER_CHAMP_REFUSE);
      }
      if (r != KOB_OK) return r;
      if (!avancer(p, z, f)) return KOB_ERR_LONGUEUR_CODEE;
      // Bytes remain after the last expected field, so there are too many; the test further down,
      // made once the group is used up, finds too few. Both report the group's ordinal.
      if (reste != 0 && k == attendus) {
        tracer(MODULE_CONTROLES, NIVEAU_ERREUR,
               "Nombre de champs attendu (%lu) atteint et pas fin du groupe",
               static_cast<unsigned long>(k));
        return code_ordinal(KOB_NOMBRE_CHAMPS, g, DERNIER_NOMBRE_CHAMPS);
      }
      if (reste != 0) continue;
      tracer(MODULE_CONTROLES, NIVEAU_DEBUG, "Fin du groupe et nombre de champs trouve = %lu",
             static_cast<unsigned long>(k));
      if (k != attendus) {
        tracer(MODULE_CONTROLES, NIVEAU_ERREUR,
               "Nombre de champs attendu (%u) different du nombre trouve (%lu)", attendus,
               static_cast<unsigned long>(k));
        return code_ordinal(KOB_NOMBRE_CHAMPS, g, DERNIER_NOMBRE_CHAMPS);
      }
      break;
    }
    b += k;
    ++g;
  }
  return KOB_OK;
}

// Reads the rows of one function as a contiguous run: the second loop stops at the first row of
// another function, so a row placed elsewhere in the table would be ignored. A function without
// rows requires nothing and gives KOB_OK.
Statut presents(uint8_t fonction, ZData z) {
  if (g_stComGrp == nullptr) return KOB_OK;
  uint16_t i = 0;
  while (i < g_usNbComGrp && g_stComGrp[i].ucNumFonction != fonction) ++i;
  for (; i < g_usNbComGrp && g_stComGrp[i].ucNumFonction == fonction; ++i) {
    const ComGrp& r = g_stComGrp[i];
    PositionZData p;
    const Statut premier = usMANGetPosGroupe(r.usIdGroupe, 1, &p, z);
    if (premier == code_groupe_absent(r.usIdGroupe)) return premier;
    if (premier != KOB_OK) return premier;
    // A maximum of 0 sets no limit. Otherwise one occurrence beyond it is looked for: with a
    // maximum of 1, finding a second one refuses the zone, with the same code as an absent group.
    // The sum is kept in 16 bits, so 255 gives 256 and not 0.
    if (r.ucNbOccMax != 0 &&
        usMANGetPosGroupe(r.usIdGroupe, static_cast<uint16_t>(r.ucNbOccMax + 1), &p, z) == KOB_OK) {
      tracer(MODULE_CONTROLES, NIVEAU_ERREUR, "Le groupe %u doit etre unique", r.usIdGroupe);
      return code_groupe_absent(r.usIdGroupe);
    }
  }
  return KOB_OK;
}

}  // namespace

// The trace lines carry usCTCtrlFormatGroupes, which is the name to look for in a log.
Statut usCTCtrlFormat(ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTCtrlFormatGroupes");
  return sortie("usCTCtrlFormatGroupes", format(tZDataIn));
}

Statut usCTTousGrpInPresents(uint8_t ucNumFonction, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTTousGrpInPresents");
  return sortie("usCTTousGrpInPresents", presents(ucNumFonction, tZDataIn));
}

Statut usCTCtrlGrpEtTLChp(uint8_t ucNumFonction, uint8_t ucModeConditionnel, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTCtrlGrpEtTLChp");
  return sortie("usCTCtrlGrpEtTLChp",
                groupes_et_champs(ucNumFonction, ucModeConditionnel, tZDataIn));
}

// usNumChamp is the field's rank in its group, not in the zone, and a refused field comes back as
// a bare 1, without the ordinal code.
Statut usCTControleConformiteChamp(uint16_t usNumChamp, PositionZData tPos, uint64_t ulLgChamp,
                                   uint8_t ucModeConditionnel, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTControleConformiteChamp");
  return sortie("usCTControleConformiteChamp",
                conformite(usNumChamp, tPos, ulLgChamp, ucModeConditionnel, tZDataIn));
}

Statut usCTControleDataIn(uint8_t ucNumFonction, uint8_t ucModeConditionnel, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTControleDataIn");
  // The order decides which status is given, as the first failure ends the control: structure
  // first, then required groups and their occurrences, then the content of each field.
  Statut r = format(tZDataIn);
  if (r == KOB_OK) r = presents(ucNumFonction, tZDataIn);
  if (r == KOB_OK) r = groupes_et_champs(ucNumFonction, ucModeConditionnel, tZDataIn);
  return sortie("usCTControleDataIn", r);
}

// Gives KOB_OK or 1, and a length of 0 is accepted; a length running past the zone gives 1.
Statut usCTIsNumerique(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTIsNumerique");
  return sortie("usCTIsNumerique", classe_ok(tPos, ulLongueur, tZDataIn, chiffre));
}

Statut usCTIsAlphaNum(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTIsAlphaNum");
  return sortie("usCTIsAlphaNum", classe_ok(tPos, ulLongueur, tZDataIn, alphanumerique));
}

Statut usCTIsDate8(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTIsDate8");
  return sortie("usCTIsDate8", date_ok(tPos, ulLongueur, tZDataIn, LONGUEUR_DATE8));
}

// ulLongueur must be exactly 12: an 8-byte date is refused here, not completed with a time.
Statut usCTIsDate12(PositionZData tPos, uint64_t ulLongueur, ZData tZDataIn) {
  KOB_GARDE();
  entree("usCTIsDate12");
  return sortie("usCTIsDate12", date_ok(tPos, ulLongueur, tZDataIn, LONGUEUR_DATE12));
}

}  // namespace kob
