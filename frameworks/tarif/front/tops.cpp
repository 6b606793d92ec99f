/*
 * Copies each group of the normalised answer to the output and writes behind it a group of display
 * and modification markers. The walk in marche_champs drives VisiteurTops, which notes one 4-bit
 * code per field number, and ecrire_groupe_tops then turns the codes into characters. The first
 * fault ends the work, and what was already written stays in the output. A separate lookup counts
 * the fields that TCHPZOUT declares for a group.
 */
#include "tops.h"

#include <array>
#include <cstdio>

#include "etat_front.h"
#include "marche_champs.h"
#include "statuts_front.h"

namespace thelvane::tarif {

namespace {

class VisiteurTops : public VisiteurChamps {
 public:
  // Tops of the group, by field number; 0 = none.
  std::array<uint8_t, 256> tops{};

  uint16_t champ(uint8_t numero, const LigneDescription& l, const uint8_t*, uint64_t longueur,
                 uint64_t) override {
    // Keeps bits 3 to 6, the display code above the modification code. 0xA8 gives 5, that is
    // display 1 and modification 1, written later as "OF"; 0x80 gives 0, no top.
    tops[numero] = (l.descripteur >> 3) & 0x0F;
    const int affichage = (l.descripteur >> 5) & 3;
    if (longueur > 0 && (affichage == 0 || affichage == 3)) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireTops : 3 - Mauvais format de valeur info dans la TCHPZOUT");
      return ZUV_ERR_ARGUMENT;
    }
    return ZUV_OK;
  }
};

uint16_t ecrire_groupe_tops(ContexteZone* sortie, uint8_t n, const std::array<uint8_t, 256>& tops) {
  // Field 1 and one field per field of the group: a group of 255 fields has no room for it.
  if (n == 255) return ZUV_ERR_ARGUMENT;
  // One more field than the group has: 254 gives 255, the most a uint8_t holds, while 255 would
  // wrap to 0.
  uint16_t cr = usSTSSIzon_AjouterGroupe(sortie, GROUPE_TOPS, static_cast<uint8_t>(n + 1));
  char texte[4];
  const int l = std::snprintf(texte, sizeof texte, "%u", n);
  if (cr == ZUV_OK)
    cr = usSTSSIzon_ModifierChamp(sortie, 1, reinterpret_cast<const uint8_t*>(texte), static_cast<uint64_t>(l));
  static constexpr char affichage[] = " OFN";
  static constexpr char modification[] = " FN ";
  for (unsigned k = 1; k <= n && cr == ZUV_OK; ++k) {
    // The field is left as the new group holds it, but its place still counts, so top k stays in
    // field k + 1.
    if (tops[k] == 0) continue;
    const uint8_t top[2] = {static_cast<uint8_t>(affichage[(tops[k] >> 2) & 3]),
                            static_cast<uint8_t>(modification[tops[k] & 3])};
    cr = usSTSSIzon_ModifierChamp(sortie, static_cast<uint8_t>(k + 1), top, 2);
  }
  return cr;
}

}  // namespace

bool bSTSI_RechercherNombreChamps(uint16_t groupe, uint8_t* nombre) {
  if (nombre == nullptr) return false;
  *nombre = 0;
  TableOuverte* t = nullptr;
  if (usSTSSIpkg_OuvrirTable("TCHPZOUT", 100, etat_front().GIPackage, &t) != ZUV_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "... bSTSI_RechercherNombreChamps d'ouverture de table ID_TABLE_CHPZOUT");
    return false;
  }
  uint64_t ligne = 0;
  // Counts the consecutive lines from the group's first one. A member line or a 256th simple line
  // clears declare, which ends the loop and brings the count back to 0.
  bool declare = rechercher_groupe(t, groupe, &ligne);
  if (!declare) vSTSI_Tracer(TRACE_ERREUR, "...bSTSI_RechercherNombreChamps : Ce groupe %u n est pas dans la table TCHPOUT", groupe);
  for (; declare && ligne <= t->table->nombre_lignes; ++ligne) {
    LigneDescription l;
    if (!lire_description(t, ligne, false, &l)) {
      vSTSI_Tracer(TRACE_ERREUR, "... bSTSI_RechercherNombreChamps 2 - Echec de lecture dans la table TCHPOUT");
      break;
    }
    if (l.groupe != groupe) break;
    // A count of 255 is the most a group can hold.
    if (!(l.descripteur & DESC_SIMPLE) || *nombre == 255) declare = false;
    else ++*nombre;
  }
  vSTSSIpkg_FermerTable(&t);
  if (!declare) *nombre = 0;
  return declare;
}

uint16_t usSTSI_EcrireTops(ContexteZone* normalisee, ContexteZone* sortie, TableOuverte* tchpzout,
                           uint8_t** tampon, uint64_t* capacite) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_EcrireTops >> IN");
  if (normalisee == nullptr || sortie == nullptr || tchpzout == nullptr ||
      tchpzout->table == nullptr || tampon == nullptr || capacite == nullptr)
    return ZUV_ERR_ARGUMENT;
  uint16_t cr = ZUV_OK;
  // p restarts with each answer and gives the group's position for the statuses; c runs on from
  // one group to the next.
  uint64_t p = 0, c = 0;
  uint16_t g = 0;
  uint8_t n = 0;
  vSTSSIzon_PositionnerDebutZone(normalisee);
  while (cr == ZUV_OK && bSTSSIzon_AvancerGroupeSuivant(normalisee, &g, &n)) {
    ++p;
    uint64_t premiere = 0;
    // Looked up before the copy, so an undescribed group leaves nothing of itself in the output,
    // whereas a group that fails in the walk has already been copied without its tops.
    if (!rechercher_groupe(tchpzout, g, &premiere)) {
      vSTSI_Tracer(TRACE_ERREUR, "...usSTSI_EcrireTops : Ce groupe %u n est pas dans la table TCHPOUT", g);
      cr = STSI_GROUPE_SORTIE_INCONNU;
      break;
    }
    if (usSTSSIzon_CopierGroupe(sortie, normalisee) != ZUV_OK) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireTops - Echec de recopie de la ZOUT interne vers la ZOUT externe");
      cr = ZUV_ERR_ARGUMENT;
      break;
    }
    // A new visitor for each group, so no top of a longer group before it can show through.
    VisiteurTops visiteur;
    // A group of no field has nothing to walk, but still gets its tops group with "0" in field 1.
    if (n > 0) {
      const Marche m{tchpzout, normalisee, g, n, p, &c, false, true, tampon, capacite,
                     "usSTSI_EcrireTops", "ZOUT"};
      cr = parcourir_groupe(m, premiere, visiteur);
    }
    if (cr == ZUV_OK) cr = ecrire_groupe_tops(sortie, n, visiteur.tops);
  }
  vSTSI_Tracer(TRACE_INFO, "usSTSI_EcrireTops << OUT : cr=h%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif
