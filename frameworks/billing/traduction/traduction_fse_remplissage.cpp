// The filling of an invoice translation's skeleton: the groups of zero or one occurrence from
// the single blocks, then the super-groups in step with the act records, each field written by
// the assignment rows of table 605 (traduction_fse.h).
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "recherches_entites.h"
#include "tables_reference.h"
#include "traduction_fse_interne.h"

namespace kob {

namespace {

// Fills the empty fields of an output skeleton that is already built, in two passes over the same
// work zone. The first feeds the complement block, the destination block and chosen records to the
// groups with single-block rows, and counts the acts; the second walks the output groups and the
// act records side by side. Both write through usTRDAffecterDsGrpOut. An insertion shifts the data
// behind it and moves sortie.fin, so positions are looked up again after writing. The act count in
// ucNbrePresT() outlives the first pass and is handed to the specific assignments of both, so the
// first pass must run first.
constexpr int MODULE = 10;
constexpr uint64_t NUMERO_PRESTATION_MAX = 9999;
// Groups of these two sorts make the super-group walk step to the next record, once per sort and
// occurrence.
constexpr uint8_t SORTE_DEPLACEMENT_4 = 4;
constexpr uint8_t SORTE_DEPLACEMENT_6 = 6;
constexpr uint8_t NB_PRESTATIONS_PAR_ENREGISTREMENT = 5;

#define trace(...) tracer(MODULE, NIVEAU_DEBUG, __VA_ARGS__)

// The super-group walk steers by number range: 1600-1699 starts an occurrence, 1900-1999 ends the
// walk, and the groups filled in between must be in a numbered range or the translation fails.
bool ouvre_super_groupe(uint16_t id) { return id >= 1600 && id <= 1699; }
bool termine_parcours(uint16_t id) { return id >= 1900 && id <= 1999; }
bool numerote(uint16_t id) { return (id >= 1600 && id <= 1899) || (id >= 2000 && id <= 2299); }

// The kind of a group: that of its first row of table 600; `defaut` when it has none.
uint8_t sorte_groupe(uint16_t id, uint8_t defaut) {
  for (uint16_t i = 0; g_stTrdGrp != nullptr && i < g_usNbTrdGrp; ++i)
    if (g_stTrdGrp[i].usIdGroupe == id) return g_stTrdGrp[i].ucTypeGroupeTrd;
  return defaut;
}

// Points into the work zone without copying, so the zone must stay in place while the block is
// used. An empty field gives a null pointer and a length of 0, not an error.
Statut bloc_du_champ(ZData tZDataIn, uint8_t champ, char identite, BlocSource* b) {
  PositionZData pos{};
  uint64_t lg = 0;
  const Statut s =
      usMANGetAdresseChamp(parametres_trd().usGroupe_FSE, 1, champ, tZDataIn, &pos, &lg);
  if (s != KOB_OK) return s;
  b->identite[0] = identite;
  b->identite[1] = 0;
  b->octets = lg > 0 ? tZDataIn.TZData[0] + pos.szPosDansMatrice : nullptr;
  b->longueur = lg;
  return KOB_OK;
}

// A null record, as the cursor gives once past the end, yields a block with no record behind it
// instead of a read out of bounds.
BlocSource bloc_enregistrement(const uint8_t* enr) {
  BlocSource b;
  if (enr == nullptr) return b;
  const TypeB2 t = type_courant(enr);
  b.identite[0] = t.c[0];
  b.identite[1] = t.c[1];
  b.octets = enr;
  b.longueur = LG_ENREGISTREMENT;
  return b;
}

// Writes the value as the content of the field that starts at `champ` (its coded length),
// empty until now; the lengths of the field and of the group are re-coded.
Statut inserer_valeur(SortieTRD& sortie, uint64_t pos_groupe, uint8_t num_champ,
                      PositionZData champ, const uint8_t* valeur, uint8_t lg) {
  uint8_t* bloc = sortie.octets;
  uint64_t capacite = sortie.capacite;
  // The zone is given its full capacity rather than the filled size, so that the insertion has
  // room to grow; the end of the data travels separately in `fin`.
  const ZData zone{1, &bloc, &capacite};
  PositionZData fin{sortie.fin, 0};
  const Statut s =
      usMANInsertSegmentDansDataOut(valeur, lg, 1, {pos_groupe, 0}, num_champ, zone, champ, &fin);
  // An end reported in the next block means that this one is exactly full, hence the capacity.
  if (s == KOB_OK) sortie.fin = fin.usIndiceMatrice > 0 ? sortie.capacite : fin.szPosDansMatrice;
  return s;
}

Statut champ_du_groupe(SortieTRD& sortie, uint64_t pos_groupe, uint8_t num_champ,
                       PositionZData* champ, uint64_t* lg) {
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  const ZData vue = vue_sortie(sortie, bloc, taille);
  const Statut s = usMANGetAdresseChampGroupeCourant(num_champ, vue, {pos_groupe, 0}, champ, lg);
  // An empty last field ends with the data: its place is the end of the data, in the block.
  if (s == KOB_OK && champ->usIndiceMatrice > 0) *champ = {sortie.fin + champ->szPosDansMatrice, 0};
  return s;
}

// The record cursor of the super-group walk: an index among the whole records, past the last
// one when a move failed.
struct Curseur {
  // Held by reference: the Enregistrements must outlive the cursor.
  const Enregistrements& e;
  uint64_t k;
  const uint8_t* enregistrement() const {
    return k < e.nombre ? e.debut + k * LG_ENREGISTREMENT : nullptr;
  }
  // One record forward; 1 when none is left.
  Statut suivant() {
    if (k + 1 >= e.nombre) {
      // Parks the index past the end, so that enregistrement() answers null from here on.
      k = e.nombre;
      return KOB_FIN_ZONE;
    }
    ++k;
    return KOB_OK;
  }
  // At least one record forward, to the next act record whose complement is none of `exclus`,
  // or to the end record; 1 when none is left.
  Statut suivant_acte(const char* exclus) {
    while (suivant() == KOB_OK) {
      const uint8_t* r = enregistrement();
      if (r[0] == TYPE_FIN_FACTURE) return KOB_OK;
      // strchr also finds the terminator of `exclus`, so a record whose complement is a zero byte
      // is passed over too.
      if (r[0] == TYPE_ACTE && std::strchr(exclus, static_cast<char>(r[35])) == nullptr)
        return KOB_OK;
    }
    return KOB_FIN_ZONE;
  }
};

}  // namespace

// Writes twelve characters without a terminator: the date, then "0000" for the time. Six
// characters get a century from their first digit: "390101" becomes "203901010000" and "400101"
// becomes "194001010000". The answer 1 means no date, with the buffer untouched. The caller must
// have checked that 6 or 8 source bytes can be read.
Statut usTRDDateInDate12(const uint8_t* pucSource, uint8_t ucType, char* pcDate12) {
  if (std::memcmp(pucSource, "000000", 6) == 0) return 1;
  std::memcpy(pcDate12 + 8, "0000", 4);
  if (ucType == AFF_DATE6) {
    const bool siecle_21 = pucSource[0] < '4';
    std::memcpy(pcDate12, siecle_21 ? "20" : "19", 2);
    std::memcpy(pcDate12 + 2, pucSource, 6);
    return KOB_OK;
  }
  if (ucType == AFF_DATE8) {
    std::memcpy(pcDate12, pucSource, 8);
    return KOB_OK;
  }
  return KOB_ERR_ZONE;
}

// Runs the assignment rows of one group against one source block. Rows meant for another block are
// skipped, so the same group can be offered several blocks in turn and gather its fields from
// each. A missing table 600 row or a row reaching out of bounds stops with an error, and values
// written by earlier rows stay in the output.
Statut usTRDAffecterDsGrpOut(uint16_t usIdGroupe, uint8_t ucSousIndice, uint8_t ucSorte,
                             uint64_t szPosGroupe, const BlocSource& source, SortieTRD& sortie) {
  const ParametresTRD& p = parametres_trd();
  // A blank complement counts as 'A': a row for "4A" also takes a record "4" with a blank at
  // offset 35.
  char identite[2] = {source.identite[0], source.identite[1] == ' ' ? 'A' : source.identite[1]};
  uint16_t indice = 0;
  if (!bGTGetIndTrdGrp(usIdGroupe, ucSousIndice, ucSorte, &indice)) {
    tracer(MODULE, NIVEAU_ERREUR, "Pas de ligne 600 pour le groupe %u (%u, %u)", usIdGroupe,
           ucSousIndice, ucSorte);
    return KOB_ERR_ZONE;
  }
  uint8_t nb = 0;
  uint16_t premiere = 0;
  if (usGTGetTrdGrp(indice, &nb, &premiere) != KOB_OK) return KOB_ERR_ZONE;
  const bool crl = p.ucId_Grp_CRL != 0 && usIdGroupe == p.ucId_Grp_CRL;
  // The index is 32-bit so that a range ending at row 65535 still ends the loop instead of
  // wrapping to 0.
  for (uint32_t j = premiere; j < uint32_t{premiere} + nb; ++j) {
    uint8_t src = 0, type = 0, lg = 0, offset = 0, cible = 0;
    uint16_t id_b2 = 0;
    if (usGTGetTrdAffectation(static_cast<uint16_t>(j), &src, &id_b2, &type, &lg, &offset,
                              &cible) != KOB_OK)
      return KOB_ERR_ZONE;
    char type_b2[2];
    // The identifier carries two characters in memory order, so its bytes are copied, not shifted
    // out.
    std::memcpy(type_b2, &id_b2, 2);
    // A row on the records field must match both type characters, and the block must really start
    // with that type; a row on another field matches by the field number stored as the block's
    // identity.
    const bool applique = src == p.ucNum_Champ_FSEB2
                              ? type_b2[0] == identite[0] && type_b2[1] == identite[1] &&
                                    source.longueur > 0 &&
                                    static_cast<char>(source.octets[0]) == type_b2[0]
                              : src == static_cast<uint8_t>(identite[0]);
    if (!applique) continue;

    // The value: every offset and length of the row checked against its source first.
    const bool dans_source = uint64_t{offset} + lg <= source.longueur;
    std::string valeur;
    bool ecrire = true;
    // For a constant, the offset indexes table 604 and not the source, so it has its own bound:
    // with 7 values, 5 from offset 3 is refused because 8 > 7.
    if (type == AFF_CONSTANTE) {
      if (g_aucTrdValElem == nullptr || uint32_t{offset} + lg > g_usNbTrdValElem) {
        tracer(MODULE, NIVEAU_ERREUR, "Constante hors de la table 604 (affectation %u)", j);
        return KOB_ERR_ZONE;
      }
      valeur.assign(reinterpret_cast<const char*>(g_aucTrdValElem + offset), lg);
    } else if (type == AFF_DATE6 || type == AFF_DATE8) {
      // Dates ignore the row's length and read a fixed 6 or 8 bytes, so the general source check
      // does not cover them.
      if (uint64_t{offset} + (type == AFF_DATE6 ? 6 : 8) > source.longueur) {
        tracer(MODULE, NIVEAU_ERREUR, "Date hors du bloc source (affectation %u)", j);
        return KOB_ERR_ZONE;
      }
      char date[12];
      ecrire = usTRDDateInDate12(source.octets + offset, type, date) == KOB_OK;
      valeur.assign(date, sizeof date);
    } else if (!dans_source) {
      tracer(MODULE, NIVEAU_ERREUR, "Valeur hors du bloc source (affectation %u)", j);
      return KOB_ERR_ZONE;
    } else if (type == AFF_COPIE || type == AFF_COPIE_SI_NON_BLANC) {
      valeur.assign(reinterpret_cast<const char*>(source.octets) + offset, lg);
      if (type == AFF_COPIE_SI_NON_BLANC)
        ecrire = valeur.find_first_not_of(' ') != std::string::npos;
    } else {
      // Any other type is left to the script, which gets the source bytes already bounded and the
      // act count so far; its status goes back unchanged.
      const Statut s = usSCRIPT_TRDAffectSpecif(usIdGroupe, ucNbrePresT(), cible, type,
                                                source.octets + offset, lg, &valeur);
      if (s != KOB_OK) return s;
    }
    // A blank or absent value leaves the field empty, so a later row or block can still fill it.
    if (!ecrire || valeur.empty()) continue;

    // The field: the CRL group takes every value into field 1 at the target offset.
    PositionZData champ{};
    uint64_t lg_champ = 0;
    if (!crl && cible == 0) return KOB_ERR_ZONE;
    // Looked up for every row, since an earlier insertion in this group may have moved the field.
    const Statut s = champ_du_groupe(sortie, szPosGroupe, crl ? 1 : cible, &champ, &lg_champ);
    if (s != KOB_OK) return s;
    if (crl) {
      // Here the target is an offset from 0 inside a field that already has its length, and values
      // overwrite in place: 71 bytes at target 1 need 72 and are refused in a field of 71.
      if (uint64_t{cible} + valeur.size() > lg_champ) {
        tracer(MODULE, NIVEAU_ERREUR, "Valeur hors du champ CRL (affectation %u)", j);
        return KOB_ERR_ZONE;
      }
      std::memcpy(sortie.octets + champ.szPosDansMatrice + cible, valeur.data(), valeur.size());
    } else if (lg_champ == 0) {
      const Statut i = inserer_valeur(sortie, szPosGroupe, cible, champ,
                                      reinterpret_cast<const uint8_t*>(valeur.data()),
                                      static_cast<uint8_t>(valeur.size()));
      if (i != KOB_OK) return i;
    }
  }
  return KOB_OK;
}

// Offers one block to the groups whose table 600 row is of sort 1, 2 or 5. A group absent from the
// skeleton is skipped, except a system group, which must be there.
Statut usTRDAffecterFromBlocUnique(const BlocSource& source, SortieTRD& sortie) {
  for (uint16_t i = 0; g_stTrdGrp != nullptr && i < g_usNbTrdGrp; ++i) {
    const TrdGrp& r = g_stTrdGrp[i];
    if (r.ucTypeGroupeTrd != 1 && r.ucTypeGroupeTrd != 2 && r.ucTypeGroupeTrd != 5) continue;
    trace("Bloc courant  = %c", source.identite[0]);
    uint64_t pos = 0;
    // Found anew for each row, because filling the previous group may have shifted this one.
    if (position_groupe(sortie, r.usIdGroupe, &pos) != KOB_OK) {
      if (r.ucTypeGroupeTrd == SORTE_SYSTEME) return KOB_ERR_ZONE;
      continue;
    }
    const Statut s = usTRDAffecterDsGrpOut(r.usIdGroupe, 1, r.ucTypeGroupeTrd, pos, source, sortie);
    if (s != KOB_OK) return s;
    trace("Groupe %d affecte", r.usIdGroupe);
  }
  return KOB_OK;
}

// The order of the blocks decides which value a field keeps: complement, destination, then records
// in sequence. Only the first act with complement 'A' or blank and the first with 'S' are
// assigned, while beneficiary and end records always are. Without an end record the result is
// KOB_FIN_ZONE.
Statut usTRDRenseignerGroupesZeroUn(ZData tZDataIn, SortieTRD& sortie) {
  const ParametresTRD& p = parametres_trd();
  // Counting restarts here, so a specific assignment fed by the complement block sees 0 and one
  // fed by the end record sees the total.
  ucNbrePresT() = 0;
  for (const uint8_t bloc : {BLOC_COMPLEMENT, BLOC_ORGANISME}) {
    BlocSource b;
    const uint8_t champ = bloc == BLOC_COMPLEMENT ? p.ucNum_Champ_CMPLTFSE : p.ucNum_Champ_ORGDEST;
    Statut s = bloc_du_champ(tZDataIn, champ, static_cast<char>(bloc), &b);
    trace("Affectation From Bloc %d ", bloc);
    if (s == KOB_OK) s = usTRDAffecterFromBlocUnique(b, sortie);
    if (s != KOB_OK) return s;
  }
  Enregistrements e;
  if (const Statut s = lire_enregistrements(tZDataIn, &e); s != KOB_OK) return s;
  bool premier_a = true, premier_s = true;
  for (uint64_t k = 0;; ++k) {
    if (k >= e.nombre) return KOB_FIN_ZONE;
    const uint8_t* enr = e.debut + k * LG_ENREGISTREMENT;
    bool affecter = enr[0] == TYPE_BENEFICIAIRE || enr[0] == TYPE_FIN_FACTURE;
    if (enr[0] == TYPE_ACTE && (enr[35] == 'A' || enr[35] == ' ')) {
      // The count is 8-bit: it stays at 255 past that many acts.
      if (ucNbrePresT() < 0xFF) ++ucNbrePresT();
      affecter = premier_a;
      premier_a = false;
    } else if (enr[0] == TYPE_ACTE && enr[35] == 'S') {
      affecter = premier_s;
      premier_s = false;
    }
    if (affecter) {
      trace("Affectation From Bloc %c ", enr[0]);
      if (const Statut s = usTRDAffecterFromBlocUnique(bloc_enregistrement(enr), sortie);
          s != KOB_OK)
        return s;
    }
    if (enr[0] == TYPE_FIN_FACTURE) return KOB_OK;
  }
}

// Writes the occurrence number as plain digits, "12" for the twelfth, into field 1 if it is still
// empty. The 10000th occurrence is an error, as is a group outside the numbered ranges.
Statut usTRDAffecterNumPrestInGrp(uint32_t ulOccurrence, uint16_t usIdGroupe, uint64_t szPosGroupe,
                                  SortieTRD& sortie) {
  if (!numerote(usIdGroupe) || ulOccurrence > NUMERO_PRESTATION_MAX) return KOB_ERR_ZONE;
  const std::string chiffres = std::to_string(ulOccurrence);
  PositionZData champ{};
  uint64_t lg = 0;
  const Statut s = champ_du_groupe(sortie, szPosGroupe, 1, &champ, &lg);
  if (s != KOB_OK || lg != 0) return s;
  return inserer_valeur(sortie, szPosGroupe, 1, champ,
                        reinterpret_cast<const uint8_t*>(chiffres.data()),
                        static_cast<uint8_t>(chiffres.size()));
}

// Keeps two positions in step: a record in the input and a group in the output. Each occurrence
// starts on an act record whose complement is neither 'M' nor 'S' and runs to the next 16xx or
// 19xx group. Success needs an act or end record after the last occurrence, so records that simply
// run out give KOB_FIN_ZONE.
Statut usTRDRenseignerSuperGroupes(ZData tZDataIn, SortieTRD& sortie) {
  Enregistrements e;
  Statut s = lire_enregistrements(tZDataIn, &e);
  if (s != KOB_OK) return s;
  Curseur curseur{e, 0};
  // The move comes before the test, so the first record is never taken as an act.
  while (curseur.suivant() == KOB_OK && curseur.enregistrement()[0] != TYPE_ACTE) {
  }
  trace("Premier Type 4");

  uint16_t id = 0;
  PositionZData pos{};
  for (uint8_t premier = 1;; premier = 0) {
    uint8_t* bloc = nullptr;
    uint64_t taille = 0;
    // An empty output has no first group to stand on.
    if (sortie.fin == 0) return KOB_FIN_ZONE;
    s = usMANAvanceDebutGroupeSuivant(vue_sortie(sortie, bloc, taille), premier, &pos, &id);
    if (s != KOB_OK) return s;
    if (ouvre_super_groupe(id)) break;
  }
  trace("Premier supergroupe");

  uint16_t groupe = id;
  uint64_t pos_groupe = pos.szPosDansMatrice;
  uint8_t sorte = sorte_groupe(groupe, 0);
  for (uint32_t occurrence = 1;; ++occurrence) {
    bool marque_4 = false, marque_6 = false;
    uint32_t compte_1720 = 0;
    uint8_t sous_indice = 1;
    uint16_t suivant = 0;
    uint64_t pos_suivant = 0;
    for (;;) {
      trace("Super groupe = %d", groupe);
      s = usTRDAffecterDsGrpOut(groupe, sous_indice, sorte, pos_groupe,
                                bloc_enregistrement(curseur.enregistrement()), sortie);
      // Numbering comes after the assignments, so a value that a row put in field 1 takes
      // precedence over the number.
      if (s == KOB_OK) s = usTRDAffecterNumPrestInGrp(occurrence, groupe, pos_groupe, sortie);
      if (s != KOB_OK) return s;
      trace("Groupe %d renseigne", groupe);

      uint8_t* bloc = nullptr;
      uint64_t taille = 0;
      PositionZData p{pos_groupe, 0};
      // Sought only after the current group is filled, since the insertions have pushed the next
      // one further; the start of the current group itself does not move.
      s = usMANAvanceDebutGroupeSuivant(vue_sortie(sortie, bloc, taille), 0, &p, &suivant);
      if (s != KOB_OK) return s;
      pos_suivant = p.szPosDansMatrice;
      // A group without a row in table 600 keeps the sort of the group before it.
      sorte = sorte_groupe(suivant, sorte);
      // The mark limits the move to the first group of this sort in the occurrence; later ones do
      // not step again.
      if (sorte == SORTE_DEPLACEMENT_4 && !marque_4) {
        marque_4 = true;
        if ((s = curseur.suivant()) != KOB_OK) return s;
      } else if (sorte == SORTE_DEPLACEMENT_6 && !marque_6) {
        marque_6 = true;
        if ((s = curseur.suivant()) != KOB_OK) return s;
      }
      if (suivant == GROUPE_PRESTATIONS_CINQ) {
        ++compte_1720;
        // Counts 1 to 6 give remainders 1, 2, 3, 4, 0, 1 and so sub-indexes 1, 2, 3, 4, 5, 1.
        // Sub-index 1 means a new batch of five, hence a new record.
        const uint32_t reste = compte_1720 % NB_PRESTATIONS_PAR_ENREGISTREMENT;
        sous_indice = static_cast<uint8_t>(reste == 0 ? NB_PRESTATIONS_PAR_ENREGISTREMENT : reste);
        if (sous_indice == 1) {
          // Only 'S' is passed over here, so an 'M' record can feed a batch although it cannot
          // start an occurrence.
          if ((s = curseur.suivant_acte("S")) != KOB_OK) return s;
          trace("Type suivant : %c ", curseur.enregistrement()[0]);
        }
      } else {
        sous_indice = 1;
      }
      if (ouvre_super_groupe(suivant) || termine_parcours(suivant)) break;
      groupe = suivant;
      pos_groupe = pos_suivant;
    }
    s = curseur.suivant_acte("MS");
    // The status is tested first because the cursor has no record after a failed move. Reaching
    // the end record is a success even if super-groups remain, and they stay unfilled.
    if (s != KOB_OK || termine_parcours(suivant) || curseur.enregistrement()[0] == TYPE_FIN_FACTURE)
      return s;
    // `sorte` already belongs to this group: it was set when the inner loop looked ahead.
    groupe = suivant;
    pos_groupe = pos_suivant;
  }
}

#undef trace

}  // namespace kob
