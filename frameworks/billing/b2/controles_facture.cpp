// The controls of the input zone of an invoice formatting (controles_facture.h).
#include "controles_facture.h"

#include <cstring>
#include <initializer_list>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "controle_syntaxe.h"
#include "dictionnaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "pont_script.h"
#include "recherches_b2.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"
#include "zone_memoire.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_CONTROLES;
constexpr uint8_t TOUS = 0x99;
constexpr uint16_t AUCUN_GROUPE = 1;  // the group "read" once the zone is exhausted

void entree(const char* nom) { tracer(MODULE, NIVEAU_INFO, "%s >> IN", nom); }
Statut sortie(const char* nom, Statut s) {
  tracer(MODULE, NIVEAU_INFO, "%s << OUT", nom);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

// The ordinal goes in the low byte and stops at 255, so it cannot spill into the family:
// KOB_STRUCTURE with group 12 gives 0xF90C, and with group 300 it gives 0xF9FF.
Statut au_rang(Statut famille, uint32_t n) {
  return static_cast<Statut>(famille + (n > 0xFF ? 0xFF : n));
}

// The value a one-character text reads as in a script: the digit, 0 for any other character.
int32_t chiffre(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// A group counts as known when its definition can be looked up; the three values read with it are
// dropped.
bool groupe_connu(uint16_t g) {
  uint8_t f = 0, m = 0, n = 0;
  return usGTGetGrpDef(g, &f, &m, &n) == KOB_OK;
}

// A named script function called with integers; its integer result is the status. The error
// line of an engine failure ends with a space, but for the family search.
Statut appeler_script(const char* nom, std::initializer_list<int32_t> valeurs,
                      int32_t* sortie0 = nullptr, bool espace_final = true) {
  const EnvironnementScripts& env = environnement_scripts();
  JSObject* parametres = nullptr;
  // The output object is made before the call even when the caller wants no output value. It is
  // rooted through the address of this local, so the root has to be removed before returning, on
  // failure too.
  Statut s = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS, PARAMETRES_SORTIE,
                                                 &parametres);
  if (s == KOB_OK) {
    jsval args[8] = {};
    uintN n = 0;
    // A list may hold at most eight values, the size of args; the longest one passed here, for the
    // B2 count, has seven.
    for (int32_t v : valeurs) args[n++] = INT_TO_JSVAL(v);
    jsval resultat = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, nom, n, args, &resultat) ||
        !JSVAL_IS_INT(resultat)) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur durant l'execution du script %s%s", nom,
             espace_final ? " " : "");
      s = KOB_ERR_EXECUTION_SCRIPT;
    } else if (JSVAL_TO_INT(resultat) != 0) {
      // A non-zero result is the script's own verdict and goes back as the status. The output
      // parameter is fetched only after a result of 0, and it must be an integer as well.
      s = static_cast<Statut>(JSVAL_TO_INT(resultat));
    } else if (sortie0 != nullptr) {
      jsval v = JSVAL_VOID;
      s = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, 0, &v);
      if (s == KOB_OK && !JSVAL_IS_INT(v)) s = KOB_ERR_EXECUTION_SCRIPT;
      if (s == KOB_OK) *sortie0 = JSVAL_TO_INT(v);
    }
  }
  if (parametres != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &parametres);
  return s;
}

Statut etape_script(uint16_t etape, std::initializer_list<int32_t> valeurs) {
  const char* nom = nullptr;
  uint8_t mode = 0;
  const Statut s = usScriptAExecuter(etape, &nom, &mode);
  // A step whose mode is neither 1 nor 3 runs no script and succeeds, since s is then KOB_OK. A
  // step that is to run but has no script name is an execution error, not a silent pass.
  if (s != KOB_OK || (mode != 1 && mode != 3)) return s;
  if (nom == nullptr || nom[0] == 0) return KOB_ERR_EXECUTION_SCRIPT;
  return appeler_script(nom, valeurs);
}

}  // namespace

Statut usFSEControlerModeSecurisation(char mode) {
  KOB_GARDE();
  entree("usFSEControlerModeSecurisation");
  uint8_t valeur = 0;
  Statut s = KOB_OK;
  if (usGTGetModeSecur(static_cast<uint8_t>(mode), &valeur) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "cModeSecur = 0x%02x", static_cast<uint8_t>(mode));
    s = KOB_ERR_ARGUMENT;
  }
  return sortie("usFSEControlerModeSecurisation", s);
}

Statut usFSEControlerTypeFactures(char type) {
  KOB_GARDE();
  entree("usFSEControlerTypeFactures");
  Statut s = KOB_OK;
  if (type != '1' && type != '2' && type != '3') {
    tracer(MODULE, NIVEAU_ERREUR, "cTypeFactures = 0x%02x", static_cast<uint8_t>(type));
    s = KOB_ERR_ARGUMENT;
  }
  return sortie("usFSEControlerTypeFactures", s);
}

// Walks groups made of a two-byte identifier, high byte first, a length of one to five bytes, and
// the content. An excluded group is cut out by sliding the rest of the buffer down over it. The
// length is tracked in a local and written back once the whole buffer has been walked.
Statut usCTRetirerGroupesNonTraites(uint8_t* d, uint64_t* pulLongueur) {
  KOB_GARDE();
  const auto erreur = [](const char* texte, unsigned valeur = 0) {
    tracer(MODULE, NIVEAU_ERREUR, texte, valeur);
    return KOB_ERR_LONGUEUR_CODEE;
  };
  // An empty buffer may come with a null pointer: the loop does not run and the length stays 0.
  if (pulLongueur == nullptr || (d == nullptr && *pulLongueur != 0)) return KOB_ERR_ZONE_ENTREE;
  uint64_t lg = *pulLongueur;
  uint64_t i = 0;
  while (i < lg) {
    if (lg - i < 2)
      return erreur("Le premier octet d'un groupe est lu mais fin des donnees atteinte");
    const uint16_t id = static_cast<uint16_t>(d[i] << 8 | d[i + 1]);
    const uint64_t j = i + 2;
    if (j >= lg) return erreur("L'identifiant du groupe est lu (%u) mais fin des donnees atteinte", id);
    uint64_t longueur = 0;
    uint64_t nb = 1;
    const uint8_t premier = d[j];
    // A first byte up to 0x80 is the length itself; 0x81 to 0x84 announce one to four length
    // bytes, and higher values are refused. The announced bytes must be there before they are
    // read: lg - j - 1 is what is left after the first one.
    if (premier > 0x84 ||
        (premier > 0x80 && lg - j - 1 < static_cast<uint64_t>(premier - 0x80)))
      return erreur("Pas fini de lire la longueur du groupe, la fin des donnees est atteinte");
    if (premier <= 0x80) {
      longueur = premier;
    } else {
      nb = 1u + (premier - 0x80u);
      // High byte first: 0x82 0x01 0x2C gives nb = 3 and longueur = 300, so with its identifier
      // the group takes 2 + 3 + 300 = 305 bytes.
      for (uint64_t k = 1; k < nb; ++k) longueur = longueur << 8 | d[j + k];
    }
    if (longueur == 0) return erreur("Groupe de longueur 0 => ERREUR");
    // A group whose header is whole but whose content runs past the data has a status of its own,
    // apart from the framing errors above.
    if (longueur > lg - i || 2 + nb + longueur > lg - i) return KOB_FIN_ZONE;
    const uint64_t total = 2 + nb + longueur;
    uint8_t exclure = 0;
    if (const Statut s = usGTEstAExclure(id, &exclure); s != KOB_OK) return s;
    if (exclure != 0) {
      // After a removal i stays put, because the next group now starts there. Source and
      // destination can overlap, hence memmove.
      std::memmove(d + i, d + i + total, lg - i - total);
      lg -= total;
    } else {
      i += total;
    }
  }
  *pulLongueur = lg;
  return KOB_OK;
}

Statut usCTCtrlFormatGrpNonTraite(uint16_t* pusNumZone, ZData* pz) {
  KOB_GARDE();
  entree("usCTCtrlFormatGrpNonTraite");
  const auto fin = [](Statut s) { return sortie("usCTCtrlFormatGrpNonTraite", s); };
  if (pusNumZone == nullptr || pz == nullptr || pz->TZData == nullptr ||
      pz->TTailleZone == nullptr || pz->sNbZData < 1)
    return fin(KOB_ERR_ZONE_ENTREE);
  // The input is one block: bytes counted in further blocks have no block to be read from.
  for (int16_t b = 1; b < pz->sNbZData; ++b)
    if (pz->TTailleZone[b] != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "Donnees restantes sans bloc (%u)", static_cast<unsigned>(b));
      return fin(KOB_ERR_LONGUEUR_CODEE);
    }
  uint8_t* d = pz->TZData[0];
  uint64_t nouvelle = pz->TTailleZone[0];
  if (const Statut s = usCTRetirerGroupesNonTraites(d, &nouvelle); s != KOB_OK) return fin(s);
  tracer(MODULE, NIVEAU_DEBUG, "Nouvelle longueur des donnees d'entree (%lu)",
         static_cast<unsigned long>(nouvelle));
  // With nothing removed, the registration still covers the right bytes and the zone keeps its
  // number.
  if (nouvelle == pz->TTailleZone[0]) return fin(KOB_OK);
  // "ZoneEntree" is registered again over the bytes that are left.
  KOB_LIE(MC_usLibererZoneMemoire)(*pusNumZone);
  *pusNumZone = 0xFF;
  // Later controls read the input through pz as well as through the registered zone, so its size
  // must follow the removal. The caller's number was overwritten as soon as the zone was freed, so
  // a failed registration does not leave it with the number of a released zone.
  pz->TTailleZone[0] = nouvelle;
  JSObject* objet = nullptr;
  uint16_t numero = 0xFF;
  const Statut s = usScriptInitialiserZoneMemoire(d, nouvelle, 1, NOM_ZONE_ENTREE, &numero, &objet);
  if (s != KOB_OK) return fin(s);
  *pusNumZone = numero;
  // The zone stays reachable as a global of the scripts.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(environnement_scripts().contextJS, &objet);
  return fin(KOB_OK);
}

Statut usFSERechercherFamillePS(uint8_t* famille) {
  KOB_GARDE();
  entree("usFSERechercherFamillePS");
  if (famille == nullptr) return sortie("usFSERechercherFamillePS", KOB_ERR_ZONE);
  int32_t valeur = 0;
  const Statut s = appeler_script(FONCTION_FAMILLE_PS, {}, &valeur, false);
  // Only the low byte of the script's integer is kept, and the caller's value is untouched on
  // failure.
  if (s == KOB_OK) *famille = static_cast<uint8_t>(valeur & 0xFF);
  return sortie("usFSERechercherFamillePS", s);
}

// Goes down the three levels of the family's expected structure and writes valeur in the run-time
// mandatory flag of the places where the group is expected. The table lookups depend on a current
// selection, which this walk moves, so a caller has to select its own rows again afterwards.
Statut usFACTMajOccGrpObl(uint8_t f, uint16_t groupe, uint8_t valeur) {
  KOB_GARDE();
  uint8_t nb_h = 0;
  Statut s = usGTGetNbHyperGrp(f, &nb_h);
  if (s != KOB_OK) return s;
  // The test on 0 ends the loop when the eight-bit counter wraps: with nb_h = 255, h goes from 255
  // to 0, which still satisfies h <= nb_h. The inner loops rely on the same test.
  for (uint8_t h = 1; h <= nb_h && h != 0; ++h) {
    uint16_t id = 0;
    uint8_t obl = 0, max = 0, nb_s = 0;
    if ((s = usGTGetHyperGrpAttendu(h, &id, &obl, &max, &nb_s)) != KOB_OK) return s;
    for (uint8_t k = 1; k <= nb_s && k != 0; ++k) {
      uint8_t nb_g = 0;
      if ((s = usGTGetSuperGrpAttendu(k, &id, &obl, &max, &nb_g)) != KOB_OK) return s;
      for (uint8_t e = 1; e <= nb_g && e != 0; ++e) {
        uint8_t attribut = 0;
        uint16_t indice = 0;
        if ((s = usGTGetGrpAttendu(e, &id, &attribut, &obl, &max, &indice)) != KOB_OK) return s;
        if (id == groupe && indice < g_usNbCtlGrp) g_stCtlGrp[indice].ucObligatoire = valeur;
      }
    }
  }
  return KOB_OK;
}

// Takes the exclusive sets of the family one by one: at most one member of a set may be in the
// zone, and that member once. A set may also require a member. Members can switch the mandatory
// flag of another group, which the structure walk reads, so this control has to run before
// usFSEControlerStructureFSE.
Statut usFSEControlerGrpExcl(uint8_t f, ZData in) {
  KOB_GARDE();
  entree("usFSEControlerGrpExcl");
  const auto fin = [](Statut s) { return sortie("usFSEControlerGrpExcl", s); };
  uint8_t nb = 0;
  Statut s = usGTGetNbGrpExcl(f, &nb);
  if (s != KOB_OK) return fin(s);
  for (uint8_t k = 1; k <= nb && k != 0; ++k) {
    uint16_t base = 0;
    uint8_t membres = 0, requis = 0, rend_obl = 0;
    // The set is selected again after each mandatory-flag update, which walks the family.
    const auto choisir = [&]() {
      uint8_t n = 0;
      Statut r = usGTGetNbGrpExcl(f, &n);
      return r == KOB_OK ? usGTGetGrpExcl(k, &base, &membres, &requis, &rend_obl) : r;
    };
    if ((s = choisir()) != KOB_OK) return fin(s);
    bool trouve = false;
    for (uint8_t m = 1; m <= membres && m != 0; ++m) {
      // Members are numbered right after the base: a base of 1200 with three members gives groups
      // 1201, 1202 and 1203.
      const auto membre = static_cast<uint16_t>(base + m);
      uint16_t obl = 0;
      // obl is the group that member m makes mandatory, 0 for none. The lookup takes no set
      // number, so the set must be the current selection when it is called.
      if (rend_obl == 1 && (s = choisir()) == KOB_OK) usGTRechGrpRenduObl(m, &obl);
      tracer(MODULE, NIVEAU_DEBUG, "usIdGroupe = %u", membre);
      PositionZData p{};
      uint16_t rang = 0;
      s = usMANGetCompteurGroupe(membre, 1, in, &p, &rang);
      if (s != KOB_OK) {
        if ((s & KOB_GROUPE_ABSENT) != KOB_GROUPE_ABSENT) return fin(s);
        // An absent member clears the flag instead of leaving it alone, because the flag lives in
        // the run-time table and may still hold the value of an earlier invoice.
        if (obl != 0 && (s = usFACTMajOccGrpObl(f, obl, 0)) != KOB_OK) return fin(s);
        continue;
      }
      // A second member of the set is refused at its own position in the zone, and so is a second
      // occurrence of the same member, looked for just below.
      if (trouve) return fin(au_rang(KOB_STRUCTURE, rang));
      trouve = true;
      uint16_t rang2 = 0;
      if (usMANGetCompteurGroupe(membre, 2, in, &p, &rang2) == KOB_OK)
        return fin(au_rang(KOB_STRUCTURE, rang2));
      if (obl != 0 && (s = usFACTMajOccGrpObl(f, obl, 1)) != KOB_OK) return fin(s);
    }
    // No member in particular is missing, so the status carries the base of the set.
    if (requis != 0 && !trouve) return fin(static_cast<Statut>(KOB_GROUPE_ABSENT + base));
  }
  return fin(KOB_OK);
}

Statut usFSEControleGroupeLu(uint16_t attendu, uint16_t lu, uint8_t obligatoire, bool epuisee,
                             uint16_t rang, uint8_t* indice) {
  KOB_GARDE();
  // Tested first, so an optional element is passed over even when the group read is unknown; that
  // group is then caught at a later mandatory element or at the end of the walk. Moving the
  // caller's loop index through the pointer makes its next pass look at the following element.
  if (obligatoire == 0) {
    if (indice != nullptr) ++*indice;
    return KOB_OK;
  }
  // Checked before the identifier, because lu is then the placeholder AUCUN_GROUPE and not a group
  // from the zone.
  if (epuisee) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : Fin de fichier mais tous les groupes n'ont pas ete trouves");
    return static_cast<Statut>(KOB_GROUPE_ABSENT + attendu);
  }
  if (!groupe_connu(lu)) {
    tracer(MODULE, NIVEAU_ERREUR, "Identifiant groupe lu (%u) est inconnu ; groupe numero : %u", lu,
           rang);
    return au_rang(KOB_GROUPE_REFUSE, rang);
  }
  tracer(MODULE, NIVEAU_ERREUR,
         "Erreur le groupe lu (%u) n'est pas celui attendu (%u) ; groupe numero : %u", lu, attendu,
         rang);
  return au_rang(KOB_STRUCTURE, rang);
}

Statut usSCRIPTFACTCtrlNbType4(uint16_t nb_enr, uint16_t nb_groupes, uint16_t nb_uniques,
                               uint8_t non_compte, uint16_t rang, uint8_t sorte, uint8_t etat) {
  KOB_GARDE();
  return appeler_script(FONCTION_CTRL_NB_TYPE4,
                        {nb_enr, nb_groupes, nb_uniques, non_compte, rang, sorte, etat});
}

// Adds to the running counts what this group brings in B2 records and lets the script judge them.
// The type lookup works as an iterator: a first argument of 1 starts it, 2 asks for the next type,
// and KOB_NON_TROUVE is its normal end, turned into KOB_OK on return. A group that creates no
// record therefore passes.
Statut usFSEControleTailleFacture(uint16_t groupe, uint8_t critere, uint8_t f, uint16_t rang,
                                  uint16_t* nb_enr, uint16_t* nb_groupes, uint16_t* nb_uniques) {
  KOB_GARDE();
  if (!nb_enr || !nb_groupes || !nb_uniques) return KOB_ERR_ZONE;
  uint8_t etat = 0, multiplicite = 0, sorte = 0;
  char type[2] = {};
  uint8_t non_compte = 0;
  Statut s = usGTGetTypesB2ACreer(1, groupe, f, critere, &etat, type, &multiplicite, &sorte);
  if (s == KOB_NON_TROUVE)
    tracer(MODULE, NIVEAU_DEBUG, "Pas ou plus de type B2 a creer pour le groupe %u", groupe);
  while (s == KOB_OK) {
    if (sorte == 1) {
      // A type of sorte 1 opens a record and restarts the item counts, so the next grouped item
      // opens a record of its own instead of joining one begun earlier.
      ++*nb_enr;
      *nb_groupes = *nb_uniques = 0;
      non_compte = 0;
      if (etat == 2) {
        tracer(MODULE, NIVEAU_DEBUG,
               "On remet les flags de comptage a leur valeur par defaut (groupe %u)", groupe);
        usGTRazCompteurs();
      }
    } else if (sorte == 2) {
      // With etat 0 the totals stay as they are, and the script learns of it through non_compte.
      if (etat == 0) {
        tracer(MODULE, NIVEAU_DEBUG, "On ne compte pas la premiere occurrence du groupe %u",
               groupe);
        usGTMajIndiceCpt(1);
        non_compte = 1;
      } else if (multiplicite < 2) {
        ++*nb_enr;
        ++*nb_uniques;
      } else {
        // Five grouped items share one record.
        if (*nb_groupes % 5 == 0) ++*nb_enr;
        // The test comes before the increment, so counts 0 and 5 open a record: seven grouped
        // items take two records, five in the first and two in the second.
        ++*nb_groupes;
      }
    }
    // The script sees the totals after each type, not just at the end, so a refusal stops the
    // count at the type that caused it.
    if ((s = usSCRIPTFACTCtrlNbType4(*nb_enr, *nb_groupes, *nb_uniques, non_compte, rang, sorte,
                                     etat)) != KOB_OK)
      return s;
    s = usGTGetTypesB2ACreer(2, groupe, f, critere, &etat, type, &multiplicite, &sorte);
  }
  return s == KOB_NON_TROUVE ? KOB_OK : s;
}

// Refuses a group when a different one from the incompatibility table is already marked present.
// propre is the group's own row, with n standing for "not found"; a group outside the table
// passes. A row is marked only after this test, so the marks belong to a single group and the
// first one found settles the matter.
Statut usFSEControleGrpIncomp(uint16_t groupe, uint16_t rang) {
  const uint16_t n = g_stCtlGrpIncomp != nullptr ? g_usNbCtlGrpIncomp : 0;
  uint16_t propre = n;
  for (uint16_t i = 0; i < n && propre == n; ++i)
    if (g_stCtlGrpIncomp[i].usIdGroupe == groupe) propre = i;
  if (propre == n) return KOB_OK;
  for (uint16_t i = 0; i < n; ++i)
    if (g_stCtlGrpIncomp[i].ucPresent != 0) {
      if (g_stCtlGrpIncomp[i].usIdGroupe != groupe) {
        tracer(MODULE, NIVEAU_ERREUR, "Les groupes %u et %u incompatibles",
               g_stCtlGrpIncomp[i].usIdGroupe, groupe);
        return au_rang(KOB_STRUCTURE, rang);
      }
      break;
    }
  g_stCtlGrpIncomp[propre].ucPresent = 1;
  return KOB_OK;
}

// A group that makes another one mandatory must come after it. For a row where group A requires
// group B, reading B marks the row and a later A passes, whereas A read before B is refused at its
// position. Marking runs before checking, so the group just read counts as present.
Statut usFSEControleGrpNivActeRdObl(uint16_t groupe, uint16_t rang) {
  KOB_GARDE();
  const uint16_t n = g_stCtlGrpDetObl != nullptr ? g_usNbCtlGrpDetObl : 0;
  for (uint16_t i = 0; i < n; ++i)
    if (g_stCtlGrpDetObl[i].usIdGroupeObl == groupe) g_stCtlGrpDetObl[i].ucPresent = 1;
  for (uint16_t i = 0; i < n; ++i)
    if (g_stCtlGrpDetObl[i].usIdGroupe == groupe) {
      if (g_stCtlGrpDetObl[i].ucPresent == 0) {
        tracer(MODULE, NIVEAU_ERREUR, "Le groupe %u rend le groupe %u obligatoire", groupe,
               g_stCtlGrpDetObl[i].usIdGroupeObl);
        return au_rang(KOB_STRUCTURE, rang);
      }
      break;
    }
  return KOB_OK;
}

namespace {

// The walk of the zone against the expected structure of one family.
class Marche {
 public:
  Marche(uint8_t famille, ZData in) : f_(famille), in_(in) {}

  // Works with one group read ahead: g_ is the next group to place and n_ its position. A hyper-
  // or super-group is entered when g_ equals its identifier, and occurrence_super() then consumes
  // the groups inside it. The zone conforms when the expected elements have all been dealt with
  // and no group is left.
  Statut lancer() {
    uint8_t nb_h = 0;
    if (const Statut s = usGTGetNbHyperGrp(f_, &nb_h); s != KOB_OK) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur au retour de usGTGetNbHyperGrp(%c , &ucNbHyperGrp)",
             static_cast<char>(f_));
      tracer(MODULE, NIVEAU_ERREUR, "Code retour : %u", s);
      return KOB_ERR_ZONE;
    }
    // A failure of this first read goes back as it is; later reads go through consommer(), which
    // takes the end of the zone as normal.
    Statut s = usMANAvanceDebutGroupeSuivant(in_, 1, &p_, &g_);
    if (s != KOB_OK) return s;
    tracer(MODULE, NIVEAU_DEBUG, "Lecture de : %u", g_);
    if (nb_h == 0) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur : Pas fin de fichier mais tous les groupes ont ete trouves");
      return au_rang(KOB_STRUCTURE, 1);
    }
    // A repetition that consumes no group would walk forever (tables whose hyper- or super-group
    // number is not that of its first element): it is refused as a structure error.
    uint32_t n_avant_h = 0;
    // The loop header has no increment: the index moves when an optional element is skipped,
    // through the pointer given to usFSEControleGroupeLu, or at the bottom once the element is
    // done. A continue without either takes the same element again, which is how repeated
    // occurrences are walked.
    for (uint8_t h = 1; h <= nb_h && h != 0;) {
      n_avant_h = n_;
      uint16_t id_h = 0;
      uint8_t obl_h = 0, max_h = 0, nb_s = 0;
      if ((s = hyper(h, &id_h, &obl_h, &max_h, &nb_s)) != KOB_OK) return s;
      if (g_ != id_h) {
        if ((s = usFSEControleGroupeLu(id_h, g_, obl_h, epuisee_, n_, &h)) != KOB_OK) return s;
        continue;
      }
      for (uint8_t k = 1; k <= nb_s && k != 0;) {
        uint16_t id_s = 0;
        uint8_t obl_s = 0, max_s = 0, nb_g = 0;
        if ((s = super(h, k, &id_s, &obl_s, &max_s, &nb_g)) != KOB_OK) return s;
        if (g_ != id_s) {
          if ((s = usFSEControleGroupeLu(id_s, g_, obl_s, epuisee_, n_, &k)) != KOB_OK) return s;
          continue;
        }
        const uint32_t n_avant_s = n_;
        if ((s = occurrence_super(h, k, id_h, max_h, id_s, max_s, nb_g)) != KOB_OK) return s;
        if (!epuisee_ && g_ == id_s) {
          // The maximum works as a switch: above 1, occurrences may follow one another; otherwise
          // the second is refused at its position.
          if (max_s > 1 && n_ != n_avant_s) continue;
          tracer(MODULE, NIVEAU_ERREUR,
                 "Erreur : nouveau super groupe lu deja present et occ max = 1 ");
          return au_rang(KOB_STRUCTURE, n_);
        }
        ++k;
      }
      if (!epuisee_ && g_ == id_h) {
        if (max_h > 1 && n_ != n_avant_h) continue;
        tracer(MODULE, NIVEAU_ERREUR, "Erreur : nouveau hyperGroupe lu deja present et occ max = 1");
        return au_rang(KOB_STRUCTURE, n_);
      }
      ++h;
    }
    // The expected elements are used up, so a group still held is one the structure has no place
    // for.
    if (!epuisee_) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur : Pas fin de fichier mais tous les groupes ont ete trouves");
      return au_rang(KOB_STRUCTURE, n_);
    }
    return KOB_OK;
  }

 private:
  // The row lookup takes no family, so the family is selected again first; controls run since the
  // last pass may have moved the selection.
  Statut hyper(uint8_t h, uint16_t* id, uint8_t* obl, uint8_t* max, uint8_t* nb) {
    uint8_t n = 0;
    const Statut s = usGTGetNbHyperGrp(f_, &n);
    return s != KOB_OK ? s : usGTGetHyperGrpAttendu(h, id, obl, max, nb);
  }
  // Selects again from the family down to hyper-group h, whose values are dropped, before reading
  // super-group k.
  Statut super(uint8_t h, uint8_t k, uint16_t* id, uint8_t* obl, uint8_t* max, uint8_t* nb) {
    uint16_t i = 0;
    uint8_t a = 0, b = 0, c = 0;
    const Statut s = hyper(h, &i, &a, &b, &c);
    return s != KOB_OK ? s : usGTGetSuperGrpAttendu(k, id, obl, max, nb);
  }

  // Consumes the group read and reads the next one.
  Statut consommer() {
    // n_ is 1 for the first group and moves on with each read: in a zone of three groups it is 4
    // once the zone is exhausted.
    ++n_;
    const Statut s = usMANAvanceDebutGroupeSuivant(in_, 2, &p_, &g_);
    if (s == KOB_FIN_ZONE) {
      // The end is not a failure here, since the elements still expected may be optional. This
      // flag, not the placeholder in g_, tells the later tests that nothing is left to read.
      epuisee_ = true;
      g_ = AUCUN_GROUPE;
      return KOB_OK;
    }
    if (s == KOB_OK) tracer(MODULE, NIVEAU_DEBUG, "Lecture de : %u", g_);
    return s;
  }

  // Walks one occurrence of a super-group, matching the groups read with its expected elements in
  // order. A matching group goes through the size, incompatibility and made-mandatory controls
  // before it is consumed, while g_ and n_ still describe it.
  Statut occurrence_super(uint8_t h, uint8_t k, uint16_t id_h, uint8_t max_h, uint16_t id_s,
                          uint8_t max_s, uint8_t nb_g) {
    usGTMAZPresenceGrpIncomp();
    usGTMAZPresenceGrpDetObl();
    // The item counts restart with each occurrence, while nb_enr_ keeps adding up over the whole
    // walk.
    nb_groupes_ = nb_uniques_ = 0;
    Statut s = KOB_OK;
    for (uint8_t e = 1; e <= nb_g && e != 0;) {
      uint16_t id_s2 = 0, id_e = 0, indice = 0;
      uint8_t a = 0, b = 0, c = 0, attribut = 0, obl_e = 0, max_e = 0;
      // Repeated at each pass because the controls below use the tables too and can move the
      // selection usGTGetGrpAttendu depends on.
      if ((s = super(h, k, &id_s2, &a, &b, &c)) != KOB_OK) return s;
      if ((s = usGTGetGrpAttendu(e, &id_e, &attribut, &obl_e, &max_e, &indice)) != KOB_OK)
        return s;
      // Past the end of the zone the loop still goes through the elements left, and the first
      // mandatory one is named in the status.
      if (epuisee_) {
        if (obl_e != 0) {
          tracer(MODULE, NIVEAU_ERREUR,
                 "Erreur : Fin de fichier mais tous les groupes n'ont pas ete trouves");
          return static_cast<Statut>(KOB_GROUPE_ABSENT + id_e);
        }
        ++e;
        continue;
      }
      if (g_ != id_e) {
        // An unknown group is refused here even when the expected element is optional, whereas
        // usFSEControleGroupeLu lets an optional element pass first.
        if (!groupe_connu(g_)) {
          tracer(MODULE, NIVEAU_ERREUR,
                 "Identifiant groupe lu (%u) est inconnu ; groupe numero : %u", g_, n_);
          return au_rang(KOB_GROUPE_REFUSE, n_);
        }
        if (obl_e != 0) {
          tracer(MODULE, NIVEAU_ERREUR,
                 "Erreur le groupe lu (%u) n'est pas celui attendu (%u) ; groupe numero : %u", g_,
                 id_e, n_);
          return au_rang(KOB_STRUCTURE, n_);
        }
        ++e;
        continue;
      }
      if ((s = usFSEControleTailleFacture(g_, TOUS, f_, n_, &nb_enr_, &nb_groupes_,
                                          &nb_uniques_)) != KOB_OK)
        return s;
      if ((s = usFSEControleGrpIncomp(g_, n_)) != KOB_OK) return s;
      if ((s = usFSEControleGrpNivActeRdObl(g_, n_)) != KOB_OK) return s;
      if ((s = consommer()) != KOB_OK) return s;
      if (epuisee_ || g_ != id_e) {
        ++e;
        continue;
      }
      if (max_e > 1) continue;
      // The repeated group may open a new occurrence of the super- or hyper-group. Moving on takes
      // the loop through the elements left, where optional ones are skipped and a mandatory one is
      // an error; g_ stays unconsumed, so lancer() can start the next occurrence with it.
      if ((id_e == id_s && max_s > 1) || (id_e == id_h && max_h > 1)) {
        ++e;
        continue;
      }
      tracer(MODULE, NIVEAU_ERREUR, "Erreur : nouveau groupe lu deja present et occ max = 1");
      return au_rang(KOB_STRUCTURE, n_);
    }
    return KOB_OK;
  }

  uint8_t f_;
  ZData in_;
  PositionZData p_{};
  uint16_t g_ = 0;
  uint32_t n_ = 1;
  bool epuisee_ = false;
  uint16_t nb_enr_ = 0;
  uint16_t nb_groupes_ = 0;
  uint16_t nb_uniques_ = 0;
};

}  // namespace

Statut usFSEControlerStructureFSE(uint8_t f, ZData in) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "FSEControlerStructureFSE : FamillePs = %d  >> IN", f);
  Marche marche(f, in);
  const Statut s = marche.lancer();
  tracer(MODULE, NIVEAU_INFO, "FSEControlerStructureFSE << OUT : code Retour = 0x%hX", s);
  return s;
}

Statut usFSEControlerTypeLgPresenceValeur(char mode, char type) {
  KOB_GARDE();
  entree("usFSEControlerTypeLgPresenceValeur");
  // The script takes integers, so the characters are converted: a type '3' is passed as 3, not as
  // its character code.
  return sortie("usFSEControlerTypeLgPresenceValeur",
                etape_script(ETAPE_TYPE_LG_PRESENCE_VALEUR, {chiffre(mode), chiffre(type)}));
}

Statut usFSEControlerCoherenceInterZones(char mode, char type, uint8_t famille) {
  KOB_GARDE();
  entree("usFSEControlerCoherenceInterZones");
  return sortie("usFSEControlerCoherenceInterZones",
                etape_script(ETAPE_COHERENCE_INTER_ZONES, {chiffre(mode), chiffre(type), famille}));
}

Statut usFSEControle(char mode, char type, uint8_t* famille, uint16_t* pusNumZone, ZData* pz) {
  KOB_GARDE();
  entree("usFSEControle");
  if (famille == nullptr || pusNumZone == nullptr || pz == nullptr)
    return sortie("usFSEControle", KOB_ERR_ZONE);
  // The order is a dependency. The framing control may shorten the zone and change its number, so
  // the format check after it reads *pusNumZone afresh. The family found by the script selects the
  // tables of the controls that follow. *famille keeps the value found even when a later control
  // fails.
  Statut s = usFSEControlerModeSecurisation(mode);
  if (s == KOB_OK) s = usFSEControlerTypeFactures(type);
  if (s == KOB_OK) s = KOB_LIE(MC_usControlerSyntaxeZoneMemoire)(*pusNumZone);
  if (s == KOB_OK) s = usCTCtrlFormatGrpNonTraite(pusNumZone, pz);
  if (s == KOB_OK) s = KOB_LIE(MC_usControlerFormatZoneMemoire)(*pusNumZone);
  if (s == KOB_OK) s = usCTTousGrpInPresents(FONCTION_FORMATAGE_FACTURES, *pz);
  if (s == KOB_OK) s = usFSERechercherFamillePS(famille);
  if (s == KOB_OK) s = usFSEControlerGrpExcl(*famille, *pz);
  if (s == KOB_OK) s = usFSEControlerStructureFSE(*famille, *pz);
  if (s == KOB_OK) s = usFSEControlerTypeLgPresenceValeur(mode, type);
  if (s == KOB_OK) s = usFSEControlerCoherenceInterZones(mode, type, *famille);
  return sortie("usFSEControle", s);
}

}  // namespace kob
