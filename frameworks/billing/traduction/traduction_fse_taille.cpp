// The largest coded size of a group of the data dictionary (tables 100 and 101), as an invoice
// translation counts its output and the system groups' room is added up; part of the frame so
// that every program linking the dictionary lookups has it.
#include "cadre_kob.h"
#include "codec/codec_zone.h"
#include "recherches/recherches_entites.h"
#include "services_attendus.h"
#include "tables/tables_reference.h"
#include "traduction_fse.h"

namespace kob {

Statut taille_max_groupe_trd(uint16_t usIdGroupe, uint64_t* pszTaille) {
  KOB_GARDE();
  *pszTaille = 0;
  uint16_t indice = 0;
  uint8_t nb_champs = 0;
  uint16_t premier = 0;
  if (!bGTGetIndiceGrp(usIdGroupe, &indice) ||
      usGTGetTRDGrpNbChp(indice, &nb_champs, &premier) != KOB_OK) {
    tracer(MODULE_TAILLES, NIVEAU_ERREUR, "Groupe %u absent de la table 100", usIdGroupe);
    return KOB_ERR_ZONE;
  }
  // Each field: its largest value behind its coded length; the group: its number and the coded
  // length of its content.
  uint64_t contenu = 0;
  for (uint32_t i = premier; i < uint32_t{premier} + nb_champs && i < g_usNbComChpGrp; ++i) {
    const uint64_t lg = g_stComChpGrp[i].ucLgMax;
    contenu += lg + stMANCalculerTailleLongueur(lg);
  }
  *pszTaille = contenu + stMANCalculerTailleLongueur(contenu) + 2;
  return KOB_OK;
}

Statut usTRDCalculTailleMaxGrp(uint16_t usIdGroupe, uint16_t* pusTaille) {
  uint64_t taille = 0;
  const Statut s = taille_max_groupe_trd(usIdGroupe, &taille);
  // A group of 255 fields of 255 bytes passes 16 bits: the room given is then the most the
  // caller's total can take.
  if (pusTaille != nullptr) *pusTaille = static_cast<uint16_t>(taille > 0xFFFF ? 0xFFFF : taille);
  return s;
}

}  // namespace kob
