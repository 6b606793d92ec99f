/*
 * Chooses the module that prices a request and builds the reduced zone passed on to it. The router
 * reads a few fields through a small reader that owns its buffer, and turns them into either a
 * module identifier or a diagnostic identifier, both returned with ZUV_OK. The filter walks the
 * input zone group by group, copies the header of each group found in TCHPZIN, and lets a visitor
 * write the fields that may be passed on. Both entry points rewind the zone before reading, so the
 * caller's cursor is not preserved.
 */
#include "aiguillage.h"

#include "controles_zin.h"
#include "etat_front.h"
#include "marche_champs.h"
#include "statuts_front.h"

namespace thelvane::tarif {

namespace {

// Maps a routing byte to an identifier: '8' gives 3. Raw bytes 0 to 5 pass through as they are, so
// the byte 3 also gives 3, while the digit '3' (0x33) exceeds 5 and gives 20.
uint8_t par_caractere(uint8_t c) {
  switch (c) {
    case '4': return MODULE_ASSUREURS;
    case '8': return MODULE_PREVOYANCE;
    case 'M': return MODULE_MUTUELLE;
    case 'R': return MODULE_FAMILLES;
    default: return c <= 5 ? c : DIAGNOSTIC_AIGUILLAGE_INCONNU;
  }
}

// One routing read: a group searched from the zone's start, and its fields read into a buffer
// of the routing's own, released at the end.
class LectureAiguillage {
 public:
  explicit LectureAiguillage(ContexteZone* zin) : zin_(zin) {}
  ~LectureAiguillage() {
    if (tampon_ != nullptr) vSTSI_free(tampon_);
  }
  // Rewinding first lets the router ask for groups in an order other than the zone's, and ask for
  // the same one twice.
  bool groupe(uint16_t numero) {
    vSTSSIzon_PositionnerDebutZone(zin_);
    uint8_t n = 0;
    return bSTSSIzon_AtteindreGroupe(zin_, numero, &n);
  }
  // Field of the current group; false when it cannot be read.
  bool champ(uint8_t numero) { return bSTSI_LireChampZone(zin_, numero, &tampon_, &capacite_, &longueur_); }
  // Holds the last field read; the next call to champ() overwrites it and may move the buffer.
  const uint8_t* valeur() const { return tampon_; }
  uint64_t longueur() const { return longueur_; }

 private:
  ContexteZone* zin_;
  uint8_t* tampon_ = nullptr;
  uint64_t capacite_ = 0;
  uint64_t longueur_ = 0;
};

uint16_t router(ContexteZone* zin, uint8_t* identifiant) {
  LectureAiguillage l(zin);
  if (!l.groupe(3700)) {
    vSTSI_Tracer(TRACE_ERREUR, "Le groupe 3700 n'est pas présent dans la ZIN.");
    return ZUV_ERR_ARGUMENT;
  }
  if (!l.champ(1)) {
    vSTSI_Tracer(TRACE_ERREUR, "Le champ Top CMU (G_3700_C1) est invalide or le groupe 3700 est présent dans la ZIN.");
    return ZUV_ERR_ARGUMENT;
  }
  // Only a single character other than '0' selects universal coverage; an empty field or "01"
  // continues to the complementary groups.
  if (l.longueur() == 1 && l.valeur()[0] != '0') {
    *identifiant = MODULE_UNIVERSEL;
    return ZUV_OK;
  }
  const bool avec_107 = l.groupe(107);
  if (l.groupe(109)) {
    // Field 1 is read before the test for 107, so an unreadable one is an error even when both
    // groups are there.
    if (!l.champ(1)) {
      vSTSI_Tracer(TRACE_ERREUR, "Le champ numero complementaire B2 (G_109_C1) est invalide or le groupe 109 est présent dans la ZIN.");
      return ZUV_ERR_ARGUMENT;
    }
    if (avec_107) {
      *identifiant = DIAGNOSTIC_107_ET_109;
      return ZUV_OK;
    }
    if (!l.champ(10)) {
      vSTSI_Tracer(TRACE_ERREUR, "Le champ code aiguillage ZUV (G_109_C10) est invalide or le groupe 109 est présent dans la ZIN.");
      return ZUV_ERR_ARGUMENT;
    }
    if (l.longueur() == 1) {
      *identifiant = par_caractere(l.valeur()[0]);
      return ZUV_OK;
    }
    // Field 10 has replaced field 1 in the shared buffer, so field 1 is read again. Lengths 9 and
    // 10 decide alone; otherwise the third character does: "12812345" gives '8', hence module 3.
    // The test under 3 guards that index.
    if (!l.champ(1)) return ZUV_ERR_ARGUMENT;
    const uint64_t n = l.longueur();
    *identifiant = n < 3    ? DIAGNOSTIC_NUMERO_COURT
                   : n == 9  ? MODULE_MUTUELLE
                   : n == 10 ? MODULE_ASSUREURS
                             : par_caractere(l.valeur()[2]);
    return ZUV_OK;
  }
  if (!avec_107) {
    *identifiant = DIAGNOSTIC_NI_107_NI_109;
    return ZUV_OK;
  }
  // The search for 109 moved the cursor, so 107 has to be reached again before its field is read.
  l.groupe(107);
  if (!l.champ(6)) {
    vSTSI_Tracer(TRACE_ERREUR, "Le champ code aiguillage ZUV (G_107_C6) est invalide or le groupe 107 est présent dans la ZIN.");
    return ZUV_ERR_ARGUMENT;
  }
  *identifiant = l.longueur() == 1 ? par_caractere(l.valeur()[0]) : MODULE_FAMILLES;
  return ZUV_OK;
}

// Writes one group's fields into the filtered zone. A skipped field needs no write, because the
// group was added with its full field count and stays empty there.
class VisiteurFiltre : public VisiteurChamps {
 public:
  VisiteurFiltre(ContexteZone* filtre, uint64_t p) : filtre_(filtre), p_(p) {}
  uint16_t champ(uint8_t numero, const LigneDescription& l, const uint8_t* valeur,
                 uint64_t longueur, uint64_t position) override {
    if ((l.descripteur & DESC_NON_TRANSMIS) || longueur == 0) return ZUV_OK;
    if (usSTSSIzon_ModifierChamp(filtre_, numero, valeur, longueur) == ZUV_OK) return ZUV_OK;
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_Filtrage : 2 - Echec d'ecriture champ dans la ZIN filtre pour la ZIN Position Grp %u et position Chp %u",
                 static_cast<unsigned>(p_), static_cast<unsigned>(position));
    return statut_place(STSI_ERR_CHAMP, position);
  }

 private:
  ContexteZone* filtre_;
  uint64_t p_;
};

}  // namespace

uint16_t usSTSI_Aiguillage(ContexteZone* zin, uint8_t* identifiant) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_Aiguillage >> IN");
  // Zero is the identifier left on failure, but it does not signal failure by itself: a routing
  // byte of value 0 gives 0 with ZUV_OK. Callers must test the status.
  if (identifiant != nullptr) *identifiant = 0;
  uint16_t cr = ZUV_ERR_ARGUMENT;
  if (zin == nullptr || identifiant == nullptr)
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_Aiguillage : Paramètres d'entrée incorrects cr=0x%04X", cr);
  else
    cr = router(zin, identifiant);
  if (cr != ZUV_OK && identifiant != nullptr) *identifiant = 0;
  vSTSI_Tracer(TRACE_INFO, "usSTSI_Aiguillage << OUT : cr=h%04X identification module ZUV=%u", cr,
               identifiant != nullptr ? *identifiant : 0u);
  return cr;
}

uint16_t usSTSI_Filtrage(ContexteZone* zin, ContexteZone* filtre, TableOuverte* tchpzin,
                         uint8_t** tampon, uint64_t* capacite) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_Filtrage >> IN");
  if (zin == nullptr || filtre == nullptr || tchpzin == nullptr || tchpzin->table == nullptr ||
      tampon == nullptr || capacite == nullptr)
    return ZUV_ERR_ARGUMENT;
  uint16_t cr = ZUV_OK;
  uint64_t p = 0, c = 0;
  uint16_t g = 0;
  uint8_t n = 0;
  vSTSSIzon_PositionnerDebutZone(zin);
  while (cr == ZUV_OK && bSTSSIzon_AvancerGroupeSuivant(zin, &g, &n)) {
    ++p;
    uint64_t premiere = 0;
    if (!rechercher_groupe(tchpzin, g, &premiere)) {
      vSTSI_Tracer(TRACE_DEBUG, "Ce groupe %u n est pas dans la table TCHPZIN", g);
      // Fields of a skipped group still count, so that positions reported later refer to the whole
      // input zone.
      c += n;
      continue;
    }
    // The group must exist in the filter before the visitor can modify its fields; it keeps the
    // input's count n.
    if (usSTSSIzon_AjouterGroupe(filtre, g, n) != ZUV_OK) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_Filtrage : 1 - Echec d'ecriture dans la zone d'echange filtre");
      cr = ZUV_ERR_ARGUMENT;
      break;
    }
    VisiteurFiltre visiteur(filtre, p);
    const Marche m{tchpzin, zin, g, n, p, &c, false, false, tampon, capacite, "usSTSI_Filtrage", "ZIN"};
    cr = parcourir_groupe(m, premiere, visiteur);
  }
  vSTSI_Tracer(TRACE_INFO, "usSTSI_Filtrage << OUT : cr=h%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif
