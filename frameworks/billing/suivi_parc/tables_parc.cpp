// The lookups of fleet tracking into its tables: the component types (700) and file names (701)
// of tablebin.kob, the identifying characters (802), values (803), ini sections and keys (804)
// and batch groups (805) of tablebin.ssp. Each scans its table in order and takes the first
// record with the id asked; a table that is not loaded holds no record. Part of the frame: the
// file layer names the history file through the file-name table.
#include <cstring>

#include "cadre_kob.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "tables/tables_reference.h"

namespace kob {

namespace {

// Member pointers let one scan serve tables whose record types differ: the caller names the id
// field and the text field. The text handed back is the table's own, not a copy, so it lasts no
// longer than the loaded table. A null ppcTexte turns the call into a test of existence, and when
// the id is not found *ppcTexte keeps its former value.
template <typename Enreg, typename Id, typename Texte>
Statut chercher_texte(const Enreg* table, uint16_t nombre, uint16_t id, Id Enreg::*champ_id,
                      Texte Enreg::*champ_texte, const char** ppcTexte) {
  if (table == nullptr) return KOB_NON_TROUVE;
  for (uint16_t i = 0; i < nombre; ++i)
    if (table[i].*champ_id == id) {
      if (ppcTexte != nullptr) *ppcTexte = table[i].*champ_texte;
      return KOB_OK;
    }
  return KOB_NON_TROUVE;
}

// Gives the whole record, because its two callers take different fields from it. The pointer leads
// into the table itself.
const IdxTypeComposant* type_composant(uint16_t usType) {
  if (g_stIdxTypeComposant == nullptr) return nullptr;
  for (uint16_t i = 0; i < g_usNbPosteTabstIdxTypeComposant; ++i)
    if (g_stIdxTypeComposant[i].usTypeComposant == usType) return &g_stIdxTypeComposant[i];
  return nullptr;
}

}  // namespace

Statut usGetNomFichier(uint16_t usNumero, const char** ppcNom) {
  KOB_GARDE();
  return chercher_texte(g_stNomFichier, g_usNbPosteTabstNomFichier, usNumero,
                        &NomFichier::usNumFichier, &NomFichier::pcNomFichier, ppcNom);
}

Statut usGetComposantNomFichier(uint16_t usType, const char** ppcNom) {
  KOB_GARDE();
  const IdxTypeComposant* t = type_composant(usType);
  if (t == nullptr) return KOB_NON_TROUVE;
  if (ppcNom != nullptr) *ppcNom = t->pcNomFichier;
  return KOB_OK;
}

Statut usGetIdxTypeComposant(uint16_t usType, uint16_t* pusIdArticle) {
  KOB_GARDE();
  const IdxTypeComposant* t = type_composant(usType);
  if (t == nullptr) return KOB_NON_TROUVE;
  if (pusIdArticle != nullptr) *pusIdArticle = t->usIdxTypeComposant;
  return KOB_OK;
}

Statut usGetSSPValeur(uint16_t usId, const char** ppcTexte) {
  KOB_GARDE();
  return chercher_texte(g_stSSPValeur, g_usNbPosteTabstSSPValeur, usId, &SSPValeur::usIdValeur,
                        &SSPValeur::pcValeur, ppcTexte);
}

Statut usGetSSPCaracIdentifiant(uint16_t usId, const char** ppcTexte) {
  KOB_GARDE();
  return chercher_texte(g_stCaracIdentifiant, g_usNbPosteTabstCaracIdentifiant, usId,
                        &CaracIdentifiant::usIdCarac, &CaracIdentifiant::pcCarac, ppcTexte);
}

Statut usGetSSPSectionClef(uint16_t usId, const char** ppcTexte) {
  KOB_GARDE();
  return chercher_texte(g_stSSPSectionClef, g_usNbPosteTabstSSPSectionClef, usId,
                        &SSPSectionClef::usIdSectionClef, &SSPSectionClef::pcSectionClef,
                        ppcTexte);
}

// Only the first character of each record's text counts: a text "AB" answers for 'A' and not for
// 'B'. There is no status to return, so a guard status other than KOB_OK also reads as false.
bool bIsSSPCaracIdentifiant(char cCaractere) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK || g_stCaracIdentifiant == nullptr) return false;
  for (uint16_t i = 0; i < g_usNbPosteTabstCaracIdentifiant; ++i) {
    const char* texte = g_stCaracIdentifiant[i].pcCarac;
    if (texte != nullptr && texte[0] == cCaractere) return true;
  }
  return false;
}

// The answer travels in the status itself: 1 when the group is in the table, 0 when it is not or
// when the table is not loaded. A 1 is therefore not a failure here.
Statut usEstGrpLotFacture(uint16_t usGroupe) {
  KOB_GARDE();
  if (g_stTGrpLotFacture == nullptr) return 0;
  for (uint16_t i = 0; i < g_usNbPosteTabstTGrpLotFacture; ++i)
    if (g_stTGrpLotFacture[i].usIdGroupe == usGroupe) return 1;
  return 0;
}

// Works in two passes, one to size the block and one to fill it. With key flags 1, 0, 1, 1, 0 the
// count is 3, the block has 4 entries and the last stays zero. Both outputs are written only on
// success, and the block then belongs to the caller.
Statut getIdxTypeComposantClef(uint16_t* pusNombre, uint16_t** ppusTypes) {
  KOB_GARDE();
  if (pusNombre == nullptr || ppusTypes == nullptr) return KOB_NON_TROUVE;
  uint16_t nombre = 0;
  // A table that is not loaded gives a total of 0, so neither loop touches the null pointer.
  const uint16_t total = g_stIdxTypeComposant != nullptr ? g_usNbPosteTabstIdxTypeComposant : 0;
  for (uint16_t i = 0; i < total; ++i)
    if (g_stIdxTypeComposant[i].ucComposantClef == 1) ++nombre;
  // One entry at least, so that an empty answer is still a block the caller frees.
  auto* types = static_cast<uint16_t*>(allouer_zero(sizeof(uint16_t) * (nombre + 1u)));
  if (types == nullptr) return KOB_ERR_MEMOIRE;
  uint16_t n = 0;
  // This test must stay the same as the one in the counting loop, since the block is sized from
  // that count.
  for (uint16_t i = 0; i < total; ++i)
    if (g_stIdxTypeComposant[i].ucComposantClef == 1) types[n++] = g_stIdxTypeComposant[i].usTypeComposant;
  *pusNombre = nombre;
  *ppusTypes = types;
  return KOB_OK;
}

// Reads the decimal digits from szDebut up to but not including szFin. For "A0123" with bounds 1
// and 5 the value goes 0, 1, 12, 123. An empty range gives 0 with KOB_OK.
Statut usChaineToShort(const char* pcTexte, std::size_t szDebut, std::size_t szFin,
                       std::size_t szLongueur, uint16_t* pusValeur) {
  KOB_GARDE();
  // Both bounds are held to szLongueur, so the loop needs no terminating zero to stay inside the
  // text.
  if (pcTexte == nullptr || pusValeur == nullptr || szDebut > szLongueur || szFin > szLongueur)
    return KOB_NON_TROUVE;
  uint16_t valeur = 0;
  for (std::size_t i = szDebut; i < szFin; ++i) {
    const char c = pcTexte[i];
    // One character that is not a digit, a sign or space included, refuses the whole range and
    // leaves *pusValeur untouched.
    if (c < '0' || c > '9') return KOB_NON_TROUVE;
    valeur = static_cast<uint16_t>(valeur * 10 + (c - '0'));
  }
  *pusValeur = valeur;
  return KOB_OK;
}

}  // namespace kob
