// The table-driven invoice translation: its parameters, the output size and the skeleton of
// empty groups chosen by the tests of table 601 on the B2 records, which
// traduction_fse_remplissage.cpp fills. The work zone and the output are single blocks.
#include <cstring>
#include <vector>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "recherches_entites.h"
#include "tables_reference.h"
#include "traduction_fse_interne.h"

namespace kob {

namespace {

constexpr int MODULE = 10;
// The test index is 8-bit: rows of table 601 past the 255th are never tested.
constexpr uint16_t NB_TESTS_MAX = 255;

#define trace(...) tracer(MODULE, NIVEAU_DEBUG, __VA_ARGS__)

// A missing table 601 counts as no tests, so the scan then only walks the records looking for the
// record "5".
uint16_t nombre_tests() {
  return g_stTrdTst == nullptr ? 0 : (g_usNbTrdTst < NB_TESTS_MAX ? g_usNbTrdTst : NB_TESTS_MAX);
}

// The bytes of an empty group: its number, the coded length of its content, one empty field per
// field of table 100 (the CRL group: one field of ucLg_Grp_CRL blanks).
Statut octets_groupe_vide(uint16_t id, std::vector<uint8_t>& g) {
  // The content is built first because its coded length stands before it in the group.
  uint16_t indice = 0, premier = 0;
  uint8_t nb_champs = 0;
  // A group without a row in table 100 gives KOB_FIN_ZONE and leaves g untouched.
  if (!bGTGetIndiceGrp(id, &indice) || usGTGetTRDGrpNbChp(indice, &nb_champs, &premier) != KOB_OK) {
    tracer(MODULE_CODEC, NIVEAU_ERREUR, "Groupe %u absent de la table 100", id);
    return KOB_FIN_ZONE;
  }
  std::vector<uint8_t> contenu;
  const ParametresTRD& p = parametres_trd();
  if (p.ucId_Grp_CRL != 0 && id == p.ucId_Grp_CRL) {
    ajouter_longueur(p.ucLg_Grp_CRL, contenu);
    contenu.insert(contenu.end(), p.ucLg_Grp_CRL, ' ');
  } else {
    // Each zero byte is the coded length of one empty field, so a group of 3 fields has 00 00 00
    // as its content.
    contenu.assign(nb_champs, 0);
  }
  // The group number goes high byte first: 1720 (0x06B8) is written 06 B8.
  g = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  ajouter_longueur(contenu.size(), g);
  g.insert(g.end(), contenu.begin(), contenu.end());
  return KOB_OK;
}

}  // namespace

ParametresTRD& parametres_trd() {
  static ParametresTRD p;
  return p;
}

uint8_t& ucNbrePresT() {
  static uint8_t n = 0;
  return n;
}

void ajouter_longueur(uint64_t n, std::vector<uint8_t>& o) {
  uint8_t code[8] = {};
  uint8_t nb = 0;
  usMANCodeLongueur(n, code, &nb);
  o.insert(o.end(), code, code + nb);
}

// *e is emptied before the checks, so a failed call leaves no records behind.
Statut lire_enregistrements(ZData tZDataIn, Enregistrements* e) {
  *e = {};
  // One block is required because the position found below is used as an offset into TZData[0].
  if (tZDataIn.sNbZData != 1 || tZDataIn.TZData == nullptr || tZDataIn.TTailleZone == nullptr)
    return KOB_ERR_ZONE;
  const ParametresTRD& p = parametres_trd();
  PositionZData pos{};
  uint64_t lg = 0;
  const Statut s =
      usMANGetAdresseChamp(p.usGroupe_FSE, 1, p.ucNum_Champ_FSEB2, tZDataIn, &pos, &lg);
  if (s != KOB_OK) return s;
  // Only whole records are read: bytes left after the last one are no record.
  e->nombre = lg / LG_ENREGISTREMENT;
  // A field of 300 bytes gives 2 records and leaves 44 bytes unread; below 128 bytes there is no
  // record and debut stays null.
  e->debut = e->nombre > 0 ? tZDataIn.TZData[0] + pos.szPosDansMatrice : nullptr;
  return KOB_OK;
}

// Reads bytes 0 and 35, so enr must point to a whole record. With the blank turned into "A", one
// table row covers both ways of writing the complement.
TypeB2 type_courant(const uint8_t* enr) {
  return {static_cast<char>(enr[0]), enr[35] == ' ' ? 'A' : static_cast<char>(enr[35])};
}

// The returned zone points at the caller's bloc and taille, which must outlive it. taille is a
// copy of the current end of data: after an insertion a new view is needed.
ZData vue_sortie(SortieTRD& sortie, uint8_t*& bloc, uint64_t& taille) {
  bloc = sortie.octets;
  taille = sortie.fin;
  return ZData{1, &bloc, &taille};
}

Statut position_groupe(SortieTRD& sortie, uint16_t id, uint64_t* pos) {
  // An output without data is answered here, so the search is not run on a zone of zero bytes.
  if (sortie.fin == 0) return code_groupe_absent(id);
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  const ZData vue = vue_sortie(sortie, bloc, taille);
  PositionZData p{};
  const Statut s = usMANGetPosGroupe(id, 1, &p, vue);
  if (s == KOB_OK) *pos = p.szPosDansMatrice;
  return s;
}

// Compares lg bytes at pos in the record with nb values laid end to end in table 604 from premier.
// With lg 1, nb 3 and premier 6, the values are the bytes 6, 7 and 8. An unknown condition number
// counts as not holding.
uint8_t bTrdVerifieCondition(const uint8_t* enr, uint8_t ucNumCondition) {
  uint8_t pos = 0, lg = 0, nb = 0, premier = 0, sorte = 0;
  if (usTrdGetInfoCond(ucNumCondition, &pos, &lg, &nb, &premier, &sorte) != KOB_OK) return 1;
  // A condition reaching outside the record, or values outside table 604, cannot hold.
  if (uint32_t{pos} + lg > LG_ENREGISTREMENT ||
      uint32_t{premier} + uint32_t{nb} * lg > g_usNbTrdValElem || g_aucTrdValElem == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "Condition %u hors de l'enregistrement ou de la table 604",
           ucNumCondition);
    return 1;
  }
  // Kind 1 holds when one of the values matches; any other kind holds when none does. With nb 0,
  // equality therefore never holds and inequality does.
  const bool egalite = sorte == 1;
  trace(egalite ? "Condition d'egalite" : "Condition de non egalite");
  bool trouvee = false;
  for (uint32_t v = 0; v < nb; ++v) {
    if (std::memcmp(enr + pos, g_aucTrdValElem + premier + v * lg, lg) == 0) {
      trace("egalite trouvee a la %ueme valeur comparee", v + 1);
      trouvee = true;
    }
  }
  return trouvee == egalite ? 0 : 1;
}

// The conditions are joined by "and": the first that fails ends the test, and a row with no
// condition holds. Table 602 stands in between, its entries from usIndPremiereCondition on giving
// the condition numbers. usIndiceTest is not checked here, so the caller must keep it below the
// row count.
uint8_t bTrdVerifieTest(const uint8_t* enr, uint16_t usIndiceTest) {
  const TrdTst& t = g_stTrdTst[usIndiceTest];
  for (uint32_t c = 0; c < t.ucNbConditions; ++c) {
    const uint32_t i = uint32_t{t.usIndPremiereCondition} + c;
    if (g_aucTrdNumCond == nullptr || i >= g_usNbTrdNumCond ||
        bTrdVerifieCondition(enr, g_aucTrdNumCond[i]) != 0) {
      trace("condition non verifiee");
      return 1;
    }
  }
  return 0;
}

Statut usTRDAddSqGrpDsDataOut(uint16_t usIdGroupe, SortieTRD& sortie) {
  return usTRDInsertSqGrpDsDataOut(usIdGroupe, sortie, sortie.fin);
}

Statut usTRDInsertSqGrpDsDataOut(uint16_t usIdGroupe, SortieTRD& sortie, uint64_t szPosition) {
  std::vector<uint8_t> g;
  Statut s = octets_groupe_vide(usIdGroupe, g);
  // The room is compared as capacite - fin, which cannot wrap as long as fin stays within
  // capacite. With capacite 100 and fin 90, a group of 12 bytes is refused and the output is left
  // unchanged.
  if (s == KOB_OK && (szPosition > sortie.fin || g.size() > sortie.capacite - sortie.fin)) {
    tracer(MODULE_CODEC, NIVEAU_ERREUR, "Plus de place pour le groupe %u", usIdGroupe);
    s = KOB_ERR_ZONE;
  }
  if (s == KOB_OK) {
    uint8_t* o = sortie.octets;
    // The tail moves up before the group is copied into the gap; memmove is needed as the two
    // ranges can overlap. Positions taken earlier at or after szPosition are out of date
    // afterwards. For an append the tail is empty.
    std::memmove(o + szPosition + g.size(), o + szPosition, sortie.fin - szPosition);
    std::memcpy(o + szPosition, g.data(), g.size());
    sortie.fin += g.size();
  }
  tracer(MODULE_CODEC, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

Statut usTRDAddSqGrpSys(SortieTRD& sortie, uint8_t ucPlacement) {
  Statut s = KOB_OK;
  for (uint16_t i = 0; g_stTrdGrp != nullptr && i < g_usNbTrdGrp; ++i) {
    const TrdGrp& r = g_stTrdGrp[i];
    if (r.ucTypeGroupeTrd != SORTE_SYSTEME) continue;
    // Any placement other than 1 and 3 is handled as the middle one, 0 included.
    const bool debut = r.ucChamp4 == PLACEMENT_DEBUT, fin = r.ucChamp4 == PLACEMENT_FIN;
    if (ucPlacement == PLACEMENT_DEBUT ? !debut
        : ucPlacement == PLACEMENT_FIN ? !fin
                                       : (debut || fin))
      continue;
    if (ucPlacement != PLACEMENT_MILIEU) {
      s = usTRDAddSqGrpDsDataOut(r.usIdGroupe, sortie);
    } else {
      uint64_t pos = 0;
      // A middle group goes in front of an occurrence already in the output, so it adds one more
      // empty group of the same number.
      s = position_groupe(sortie, r.usIdGroupe, &pos);
      if (s == KOB_OK) {
        s = usTRDInsertSqGrpDsDataOut(r.usIdGroupe, sortie, pos);
        trace("Groupe %d insere", r.usIdGroupe);
      }
    }
  }
  return s;
}

Statut usTRDBalayageB2(ZData tZDataIn, SortieTRD& sortie, uint8_t ucPassage, uint64_t* pszTaille) {
  if (ucPassage == 1) *pszTaille = 0;
  Enregistrements e;
  const Statut s = lire_enregistrements(tZDataIn, &e);
  if (s != KOB_OK) return s;
  trace("passage = %d", ucPassage);
  const uint16_t n = nombre_tests();
  // The "already created" marks live in the shared table 601 itself. Clearing them at the start of
  // each pass lets pass 2 take the same decisions as pass 1, on which the computed size depends.
  for (uint16_t t = 0; t < n; ++t) g_stTrdTst[t].ucChamp6 = 0;
  for (uint64_t k = 0;; ++k) {
    // No record left before the end record: the part is cut.
    if (k >= e.nombre) return KOB_FIN_ZONE;
    const uint8_t* enr = e.debut + k * LG_ENREGISTREMENT;
    // The end record stops the scan before any test is looked at, so a row of type "5" is not
    // reached.
    if (enr[0] == TYPE_FIN_FACTURE) return KOB_OK;
    const TypeB2 type = type_courant(enr);
    trace("Type courant  = %c", type.c[0]);
    trace("Balayage de la table des tests ");
    for (uint16_t t = 0; t < n; ++t) {
      TrdTst& test = g_stTrdTst[t];
      if (test.acTypeB2[0] != type.c[0] || test.acTypeB2[1] != type.c[1]) continue;
      if (bTrdVerifieTest(enr, t) != 0) {
        trace("Test non verifie : groupe %d a ne pas creer", test.usIdGroupe);
        continue;
      }
      // ucChamp5 at 0 creates the group each time the row holds, 1 creates it once, and a larger
      // value never does.
      if (test.ucChamp5 > 1 || (test.ucChamp5 == 1 && test.ucChamp6 != 0)) continue;
      if (ucPassage == 1) {
        trace("Test verifie : Lg groupe %d a calculer", test.usIdGroupe);
        uint64_t taille = 0;
        // A group missing from the dictionary adds 0 here.
        taille_max_groupe_trd(test.usIdGroupe, &taille);
        *pszTaille += taille;
        trace("usTailleGroupeCourant = %llu ", static_cast<unsigned long long>(taille));
        trace("TailleCumulee des groupes = %llu ", static_cast<unsigned long long>(*pszTaille));
      } else if (test.ucChamp4 == 0) {
        // The status of a group created here is not reported: a group the tables cannot build
        // is passed over.
        trace("Test verifie : Sq Groupe %d cree", test.usIdGroupe);
        usTRDAddSqGrpDsDataOut(test.usIdGroupe, sortie);
      } else {
        uint64_t pos = 0;
        // With no occurrence to stand before, nothing is inserted, although pass 1 counted the
        // group: the computed size is an upper bound.
        if (position_groupe(sortie, test.usIdGroupe, &pos) == KOB_OK)
          usTRDInsertSqGrpDsDataOut(test.usIdGroupe, sortie, pos);
      }
      // The mark goes on every row naming this group, so another row with ucChamp5 at 1 for it is
      // blocked too, while rows at 0 go on creating it. It is set whatever became of the creation,
      // which keeps both passes in step.
      if (test.ucChamp5 == 1)
        for (uint16_t u = 0; u < n; ++u)
          if (g_stTrdTst[u].usIdGroupe == test.usIdGroupe) g_stTrdTst[u].ucChamp6 = 1;
    }
  }
}

// The order matters: the first groups and those of the scan are appended, the middle ones need
// occurrences already present, and the last ones must be appended after everything else. A scan
// that ends without a record "5" stops the sequence.
Statut usTRDCreerSqueletteGroupesOut(ZData tZDataIn, SortieTRD& sortie) {
  Statut s = usTRDAddSqGrpSys(sortie, PLACEMENT_DEBUT);
  trace("usTRDAddSqGrpSys DEBUT : usResultat = 0x%04x", s);
  uint64_t inutilise = 0;
  if (s == KOB_OK) s = usTRDBalayageB2(tZDataIn, sortie, 2, &inutilise);
  if (s == KOB_OK) {
    s = usTRDAddSqGrpSys(sortie, PLACEMENT_MILIEU);
    trace("usTRDAddSqGrpSys MILIEU : usResultat = 0x%04x", s);
  }
  if (s == KOB_OK) {
    s = usTRDAddSqGrpSys(sortie, PLACEMENT_FIN);
    trace("usTRDAddSqGrpSys FIN : usResultat = 0x%04x", s);
  }
  return s;
}

Statut usMEMCalculeTailleSortieTRD(ZData tZDataIn, uint64_t* pszTaille) {
  tracer(MODULE_TAILLES, NIVEAU_INFO, "usMEMCalculeTailleSortieTRD >> IN");
  // Pass 1 only adds up sizes and never touches the output, so an empty one is enough.
  SortieTRD aucune;
  const Statut s = usTRDBalayageB2(tZDataIn, aucune, 1, pszTaille);
  if (s == KOB_OK) {
    const ParametresTRD& p = parametres_trd();
    for (uint16_t i = 0; g_stTrdGrp != nullptr && i < g_usNbTrdGrp; ++i) {
      // System groups are counted once per row whatever their placement, and only if the scan
      // succeeded; on failure *pszTaille may hold a partial sum.
      if (g_stTrdGrp[i].ucTypeGroupeTrd != SORTE_SYSTEME) continue;
      uint64_t taille = 0;
      taille_max_groupe_trd(g_stTrdGrp[i].usIdGroupe, &taille);
      // The CRL group holds its blanks whatever its table-101 length says.
      if (p.ucId_Grp_CRL != 0 && g_stTrdGrp[i].usIdGroupe == p.ucId_Grp_CRL) {
        // The size is rebuilt as the skeleton writes it: blanks, field length, group length and 2
        // bytes of group number. For 71 blanks and one-byte lengths that is 71 + 1 + 1 + 2 = 75.
        // The larger of this and the dictionary size is kept.
        const uint64_t crl = p.ucLg_Grp_CRL + stMANCalculerTailleLongueur(p.ucLg_Grp_CRL);
        const uint64_t reelle = crl + stMANCalculerTailleLongueur(crl) + 2;
        if (reelle > taille) taille = reelle;
      }
      *pszTaille += taille;
    }
    tracer(MODULE_TAILLES, NIVEAU_DEBUG, "TailleMaxCalculee = 0x%06llx",
           static_cast<unsigned long long>(*pszTaille));
  }
  tracer(MODULE_TAILLES, NIVEAU_INFO, "usMEMCalculeTailleSortieTRD << OUT");
  return s;
}

#undef trace

}  // namespace kob
