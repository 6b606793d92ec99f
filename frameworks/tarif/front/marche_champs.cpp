/*
 * Matches the fields of one group to its description lines and hands each field read to a visitor.
 * The walk moves two cursors, the field number i_ and the table line ligne_: a simple line uses
 * one field, while a run of member lines uses as many fields as the count read just before it asks
 * for. The value last read stays in the caller's scratch buffer, and that is where a block finds
 * its count. Once the fields are used up, a final check looks for description lines left without a
 * field.
 */
#include "marche_champs.h"

#include <array>
#include <cstring>

#include "controles_zin.h"
#include "etat_front.h"
#include "statuts_front.h"

namespace thelvane::tarif {

// The key is passed as the two bytes of the number as they lie in memory, the same layout
// lire_description relies on when it copies column 1 back. The line is written only when the group
// is found.
bool rechercher_groupe(TableOuverte* table, uint16_t groupe, uint64_t* ligne) {
  PositionLigne pos{};
  if (!bSTSSIpkg_RechercherLigne(table, 1, reinterpret_cast<const uint8_t*>(&groupe), 2, false,
                                 &pos))
    return false;
  *ligne = pos.ligne;
  return true;
}

bool lire_description(TableOuverte* table, uint64_t ligne, bool bornes, LigneDescription* sortie) {
  if (table == nullptr || table->table == nullptr || ligne == 0 ||
      ligne > table->table->nombre_lignes)
    return false;
  // Seeks only when the table stands on another line, so reading a line a second time for its
  // bounds needs no new search.
  if (table->ligne != ligne && !bSTSSIpkg_AtteindreLigne(table, ligne, nullptr, nullptr))
    return false;
  uint8_t b[2];
  uint64_t n = 0;
  if (!bSTSSIpkg_LireLigne(table, 1, b, sizeof b, &n) || n != 2) return false;
  std::memcpy(&sortie->groupe, b, 2);
  if (!bSTSSIpkg_LireLigne(table, 2, b, sizeof b, &n) || n != 1) return false;
  sortie->descripteur = b[0];
  sortie->minimum = sortie->maximum = 0;
  if (bornes) {
    if (!bSTSSIpkg_LireLigne(table, 3, b, sizeof b, &n) || n != 2) return false;
    std::memcpy(&sortie->minimum, b, 2);
    if (!bSTSSIpkg_LireLigne(table, 4, b, sizeof b, &n) || n != 2) return false;
    std::memcpy(&sortie->maximum, b, 2);
  }
  return true;
}

bool lire_nombre(const uint8_t* texte, uint64_t longueur, uint64_t* valeur) {
  constexpr uint64_t plafond = uint64_t{1} << 32;
  uint64_t v = 0;
  for (uint64_t i = 0; i < longueur; ++i) {
    if (texte[i] < '0' || texte[i] > '9') return false;
    // Saturating at 2^32 keeps v * 10 + 9 far inside 64 bits, and so does a later product with at
    // most 50 members. The capped value is still far above the 255 fields a group can have, so it
    // cannot pass for a small count.
    v = std::min(plafond, v * 10 + (texte[i] - '0'));
  }
  *valeur = v;
  return true;
}

namespace {

class Parcours {
 public:
  Parcours(const Marche& m, VisiteurChamps& v) : m_(m), visiteur_(v) {}

  // With the lines count, member, member, simple and 8 fields of which the first is "3", field 1
  // takes the first line, the block takes fields 2 to 7 on the next two lines, and field 8 takes
  // the fourth. The cursor i_ is wider than nombre_champs, so the loop also ends for a group of
  // 255 fields.
  uint16_t executer(uint64_t premiere_ligne) {
    ligne_ = premiere_ligne;
    const uint64_t n = m_.nombre_champs;
    while (i_ <= n) {
      LigneDescription l;
      if (ligne_ > nombre_lignes()) {
        vSTSI_Tracer(TRACE_ERREUR, "... %s : 1 - Mauvais nombre de champs dans le groupe %u dans la %s Position Grp %u",
                     m_.operation, m_.groupe, m_.zone_nom, pos_groupe());
        return groupe_faux();
      }
      if (!lire_description(m_.table, ligne_, false, &l)) return table_illisible("1");
      if (l.groupe != m_.groupe) {
        vSTSI_Tracer(TRACE_DEBUG, "... %s : Groupe %u n est pas conforme", m_.operation, m_.groupe);
        return groupe_faux();
      }
      const uint16_t cr = (l.descripteur & DESC_SIMPLE) ? champ_simple() : bloc();
      if (cr != ZUV_OK) return cr;
    }
    // A fault recorded in a block that ends the group has had no later field to report it, so it
    // is returned here, ahead of the final check.
    if (erreur_bloc_ != ZUV_OK) return erreur_bloc_;
    return controle_final();
  }

 private:
  uint64_t nombre_lignes() const { return m_.table->table->nombre_lignes; }
  unsigned pos_groupe() const { return static_cast<unsigned>(m_.position_groupe); }
  uint16_t groupe_faux() const { return statut_place(STSI_ERR_NOMBRE_CHAMPS, m_.position_groupe); }
  uint16_t table_illisible(const char* etape) const {
    vSTSI_Tracer(TRACE_ERREUR, "... %s : %s - Echec de lecture de ligne de la table %s", m_.operation,
                 etape, m_.zone_nom[1] == 'I' ? "TCHPZIN" : "TCHPZOUT");
    return ZUV_ERR_ARGUMENT;
  }

  // Reads field `numero` (c grows by one); its status when unreadable.
  uint16_t lire(uint64_t numero, uint64_t* longueur) {
    // Moves before the read, so that an unreadable field is reported at its own position and not
    // at the one before.
    ++*m_.position_champ;
    if (!bSTSI_LireChampZone(m_.zone, static_cast<uint8_t>(numero), m_.tampon, m_.capacite,
                             longueur)) {
      vSTSI_Tracer(TRACE_ERREUR, "... %s : Mauvais format de champ dans la %s Position Grp %u et position Chp %u",
                   m_.operation, m_.zone_nom, pos_groupe(), static_cast<unsigned>(*m_.position_champ));
      return statut_place(STSI_ERR_CHAMP, *m_.position_champ);
    }
    dernier_lu_ = true;
    longueur_dernier_ = *longueur;
    return ZUV_OK;
  }

  uint16_t champ_simple() {
    LigneDescription l;
    if (!lire_description(m_.table, ligne_, m_.bornes, &l)) return table_illisible("6");
    // In the walk for the tops, a fault kept from an earlier block stops the walk here, before the
    // next simple field is read.
    if (erreur_bloc_ != ZUV_OK) return erreur_bloc_;
    uint64_t longueur = 0;
    uint16_t cr = lire(i_, &longueur);
    if (cr == ZUV_OK)
      cr = visiteur_.champ(static_cast<uint8_t>(i_), l, *m_.tampon, longueur, *m_.position_champ);
    if (cr != ZUV_OK) return cr;
    ++i_;
    ++ligne_;
    return ZUV_OK;
  }

  // The count of a block: the value of the field read last (none in this group reads as empty).
  uint16_t compte(uint64_t* v) const {
    if (!dernier_lu_) {
      *v = 0;
      return ZUV_OK;
    }
    // The buffer still holds the count, because no field is read between it and the first member.
    if (!lire_nombre(*m_.tampon, longueur_dernier_, v)) {
      vSTSI_Tracer(TRACE_ERREUR, "... %s : 1 - Mauvais format de champ dans la %s Position Grp %u et position Chp %u",
                   m_.operation, m_.zone_nom, pos_groupe(), static_cast<unsigned>(*m_.position_champ));
      return statut_place(STSI_ERR_CHAMP, *m_.position_champ);
    }
    return ZUV_OK;
  }

  // Collects the member lines from the current one; the current line becomes the first line
  // after them.
  uint16_t collecter() {
    membres_ = 0;
    while (ligne_ <= nombre_lignes()) {
      LigneDescription l;
      if (!lire_description(m_.table, ligne_, m_.bornes, &l)) return table_illisible("3");
      // A simple line or another group's line ends the run. The caller starts on a member line, so
      // at least one member is collected.
      if (l.groupe != m_.groupe || (l.descripteur & DESC_SIMPLE)) break;
      if (membres_ == MEMBRES_MAX) {
        vSTSI_Tracer(TRACE_ERREUR, "... %s : bloc de plus de %zu membres dans la table", m_.operation, MEMBRES_MAX);
        return ZUV_ERR_ARGUMENT;
      }
      table_membres_[membres_++] = l;
      ++ligne_;
    }
    return ZUV_OK;
  }

  uint16_t bloc() {
    if (erreur_bloc_ != ZUV_OK) return erreur_bloc_;
    uint64_t v = 0;
    uint16_t cr = compte(&v);
    if (cr == ZUV_OK) cr = collecter();
    // With v at 0 the field number stays put although ligne_ has passed the members, so the same
    // field is matched next to the line after the block.
    if (cr != ZUV_OK || v == 0) return cr;
    const uint64_t m = membres_;
    // The i_ - 1 fields before the block are already used. With i_ = 2 and m = 2 in a group of 8
    // fields, v = 3 gives 7 and fits, while v = 4 gives 9 and is refused. Passing this test also
    // keeps the block's field numbers within 255, so the casts to uint8_t lose nothing.
    if (i_ - 1 + v * m > m_.nombre_champs) {
      vSTSI_Tracer(TRACE_ERREUR, "... %s : Mauvaise valeur NbreParam dans la %s Position Grp %u et position Chp %u",
                   m_.operation, m_.zone_nom, pos_groupe(), static_cast<unsigned>(*m_.position_champ + 1));
      return groupe_faux();
    }
    for (uint64_t r = 0; r < v; ++r) {
      // Kept so that a repetition cut short by a fault still counts for m positions, and the next
      // one starts at the right place.
      const uint64_t debut = *m_.position_champ;
      for (uint64_t k = 0; k < m; ++k) {
        uint64_t longueur = 0;
        // For i_ = 2 and m = 2, the second member (k = 1) of the third repetition (r = 2) is field
        // 7.
        const uint64_t numero = i_ + k + r * m;
        cr = lire(numero, &longueur);
        if (cr == ZUV_OK)
          cr = visiteur_.champ(static_cast<uint8_t>(numero), table_membres_[k], *m_.tampon,
                               longueur, *m_.position_champ);
        if (cr == ZUV_OK) continue;
        // Without tops the first fault ends the walk. With it, the rest of this repetition is
        // skipped and the next one is still visited, a later fault replacing the one recorded.
        if (!m_.tops) return cr;
        erreur_bloc_ = cr;
        break;
      }
      *m_.position_champ = debut + m;
    }
    i_ += v * m;
    return ZUV_OK;
  }

  // No description line of the group may be left without its field: a simple line lacks one; a
  // block may be left only when the count read last is empty or 0, and no simple line may follow
  // it.
  uint16_t controle_final() {
    LigneDescription l;
    if (ligne_ > nombre_lignes()) return ZUV_OK;
    if (!lire_description(m_.table, ligne_, false, &l)) return table_illisible("8");
    if (l.groupe != m_.groupe) return ZUV_OK;
    // The fields ran out in front of a block, so the field read last is its count. A count that is
    // not a number gives the group status here, whereas compte reports the same fault on the
    // field.
    if (!(l.descripteur & DESC_SIMPLE)) {
      uint64_t v = 0;
      if (dernier_lu_ && !lire_nombre(*m_.tampon, longueur_dernier_, &v)) {
        vSTSI_Tracer(TRACE_ERREUR, "... %s : 1(bis) - Mauvais format de champ dans la %s Position Grp %u et position Chp %u",
                     m_.operation, m_.zone_nom, pos_groupe(), static_cast<unsigned>(*m_.position_champ));
        return groupe_faux();
      }
      if (v != 0) {
        vSTSI_Tracer(TRACE_ERREUR, "... %s : 3 - Mauvais nombre de champs dans le groupe %u dans la %s Position Grp %u, il manque au moins un champ !",
                     m_.operation, m_.groupe, m_.zone_nom, pos_groupe());
        return groupe_faux();
      }
      // Steps over the remaining members; a simple line of the same group behind them has no field
      // and is a fault.
      while (++ligne_ <= nombre_lignes()) {
        if (!lire_description(m_.table, ligne_, false, &l)) return table_illisible("8");
        if (l.groupe != m_.groupe) return ZUV_OK;
        if (l.descripteur & DESC_SIMPLE) break;
      }
      if (ligne_ > nombre_lignes()) return ZUV_OK;
    }
    vSTSI_Tracer(TRACE_ERREUR, "... %s : 2 - Mauvais nombre de champs dans le groupe %u dans la %s Position Grp %u, il manque au moins un champ !",
                 m_.operation, m_.groupe, m_.zone_nom, pos_groupe());
    return groupe_faux();
  }

  // Held by reference, so the Marche must outlive the walk.
  const Marche& m_;
  VisiteurChamps& visiteur_;
  uint64_t i_ = 1;
  uint64_t ligne_ = 0;
  bool dernier_lu_ = false;
  uint64_t longueur_dernier_ = 0;
  uint16_t erreur_bloc_ = ZUV_OK;
  std::size_t membres_ = 0;
  std::array<LigneDescription, MEMBRES_MAX> table_membres_{};
};

}  // namespace

uint16_t parcourir_groupe(const Marche& m, uint64_t premiere_ligne, VisiteurChamps& visiteur) {
  return Parcours(m, visiteur).executer(premiere_ligne);
}

}  // namespace thelvane::tarif
