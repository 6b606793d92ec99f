// The tariff computation of the provident-institution module, for a tariff request and for an
// assistance request alike: the input zone loaded and the answer zone created, the invoice
// analysed and checked, the card's guarantees checked (card mode), the acts priced, the total
// computed and the answer written. Business refusals are diagnostics in the answer (status 0); a
// status other than 0 means no answer, and then nothing the call built is left held.
#include <cinttypes>

#include "etat_prevoyance.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::prevoyance {

// Runs the checks in a fixed order on one invoice, each step starting only while the status is
// ZUV8_OK, and most of them only while no blocking diagnostic is set. The two output pointers are
// written only on success; the caller then owns the buffer and must release it with the module's
// own release function.
uint16_t usZUV8_Tarification(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                             int iTailleDonneesEntree, void** ppvZDonneesSortie,
                             int* piTailleDonneesSortie, int32_t assistance) {
  CadreModule& c = cadre();
  // Going through unsigned char avoids sign extension: where char is signed, a byte 0xE9 would
  // otherwise be traced as 0xFFFFFFE9.
  const unsigned motif = unsigned(static_cast<unsigned char>(cMotifAppel));
  if (assistance)
    ZUV8_TRACE(1,
               "usZUV8_Assistance >> IN cMotifAppel=0x%02X usPorteeAppel=%u pvZDonneesEntree=%p "
               "iTailleDonneesEntree=0x%08X ppvZDonneesSortie=%p piTailleDonneesSortie=%p "
               "ulG8NbAlloc=%" PRIu64 " ulG8NbAllocErr=%" PRIu64,
               motif, unsigned(usPorteeAppel), pvZDonneesEntree, unsigned(iTailleDonneesEntree),
               static_cast<void*>(ppvZDonneesSortie), static_cast<void*>(piTailleDonneesSortie),
               c.nb_alloc, c.nb_alloc_err);
  else
    ZUV8_TRACE(1,
               "usZUV8_Tarification >> IN cMotifAppel=0x%02X pvZDonneesEntree=%p "
               "iTailleDonneesEntree=0x%08X ppvZDonneesSortie=%p piTailleDonneesSortie=%p "
               "ulG8NbAlloc=%" PRIu64 " ulG8NbAllocErr=%" PRIu64,
               motif, pvZDonneesEntree, unsigned(iTailleDonneesEntree),
               static_cast<void*>(ppvZDonneesSortie), static_cast<void*>(piTailleDonneesSortie),
               c.nb_alloc, c.nb_alloc_err);
  uint16_t cr = ZUV8_OK;
  ContexteZone zin{}, zout{};
  // These guards run before anything is allocated, so a refusal here has nothing to release.
  if (!c.bInitDone)
    cr = CADRE_NON_INITIALISE;
  else if (pvZDonneesEntree == nullptr || iTailleDonneesEntree <= 0)
    cr = CADRE_ERR_ENTREE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = CADRE_ERR_POINTEUR;
  bool zone_creee = false;
  if (cr == ZUV8_OK) {
    cr = usZUV8_TranscrireCRSI(usSTSSIzon_CreerZone(&zout, 0, usZUV8_AllouerReAllouerZoneMem));
    // Everything that needs cleaning up lies inside the block this flag opens, so a failed
    // creation goes straight to the closing traces.
    zone_creee = cr == ZUV8_OK;
  }
  if (zone_creee) {
    ZUV8_TRACE(2, "Zone de sortie cree stZout=%p", static_cast<void*>(&zout));
    cr = usZUV8_TranscrireCRSI(usSTSSIzon_ChargerZone(&zin, static_cast<uint8_t*>(pvZDonneesEntree),
                                                      uint64_t(iTailleDonneesEntree), ZONE_LECTURE,
                                                      nullptr));
    ZUV8_TRACE(2, "Zone d'entree chargee stZin=%p", static_cast<void*>(&zin));
    Facture8 f;
    usZUV8_InitFacture(&f, assistance);
    // Kept apart from cr, which later steps overwrite: the formatting below reads zin and may run
    // only if it was loaded, even when a later check failed.
    const bool entree_chargee = cr == ZUV8_OK;
    // A lambda rather than a stored value, because each step can add a blocking diagnostic and the
    // flag has to be read afresh.
    auto bloque = [&f]() { return f.Diagnostics.bBloquant != 0; };
    if (cr == ZUV8_OK) cr = usZUV8_AnalyserFacture(&f, &zin);
    if (cr == ZUV8_OK) cr = usZUV8_VerifZoneMutuelle(&f);
    if (cr == ZUV8_OK && !bloque()) {
      cr = usZUV8_VerifTiersPayant(&f);
      if (cr == ZUV8_OK && !bloque()) cr = usZUV8_VerifPieceJustificativeAMC(&f);
    }
    // Mode is tested again after the guarantee check, which receives the invoice by pointer, so
    // the table check runs only if the invoice is still in card mode.
    if (cr == ZUV8_OK && f.Mode == 1 && !bloque()) {
      cr = usZUV8_VerifGarantiesEnCarte(&f);
      if (cr == ZUV8_OK && f.Mode == 1 && !bloque()) cr = usZUV8_VerifCompatibiliteTableCarte(&f);
    }
    if (cr == ZUV8_OK && !bloque()) cr = usZUV8_TraiterActes(&f, usPorteeAppel, &zout);
    // Runs even for a blocked invoice, and before the total, which depends on the blocking state
    // it leaves.
    if (cr == ZUV8_OK) cr = usZUV8_ControlerDiagnostic(&f);
    // One blocked act is enough to drop the total: with act 1 refused and act 2 priced, the answer
    // carries act 2 but no group 1910.
    if (cr == ZUV8_OK && !bloque() && !f.bActeBloque) cr = usZUV8_CalculerTotalAMC(&f, usPorteeAppel);
    // The answer is written whatever the outcome; a failed request discards it below.
    const uint16_t ecriture = entree_chargee ? usZUV8_FormaterZout(&f, usPorteeAppel, &zout, &zin) : ZUV8_OK;
    // The first failure wins; the status of the writing counts only if all went well before it.
    if (cr == ZUV8_OK) cr = ecriture;
    usZUV8_LibererFacture(&f);
    if (cr == ZUV8_OK) {
      uint8_t* buffer = nullptr;
      uint64_t longueur = 0;
      // The length is handed back as an int, so a longer zone is an internal error rather than a
      // truncated size.
      if (usSTSSIzon_ObtenirZone(&zout, &buffer, &longueur) != ZUV_OK || longueur > uint64_t(INT32_MAX)) {
        cr = ZUV8_ERR_INTERNE;
      } else {
        *ppvZDonneesSortie = buffer;
        *piTailleDonneesSortie = int(longueur);
      }
    }
    // Covers a failure of any step since the creation, including the hand-over just above; on
    // success the buffer already belongs to the caller.
    if (cr != ZUV8_OK && zout.buffer != nullptr) vZUV8_free(zout.buffer);
  }
  if (cr != ZUV8_OK)
    ZUV8_TRACE(5, assistance ? "ERREUR usZUV8_Assistance usCr=0x%04X" : "ERREUR usZUV8_Tarification usCr=0x%04X",
               cr);
  if (assistance)
    ZUV8_TRACE(2, "usZUV8_Assistance << OUT : usCr=0x%04X ulG8NbAlloc=%" PRIu64 " ulG8NbAllocErr=%" PRIu64,
               cr, c.nb_alloc, c.nb_alloc_err);
  else
    ZUV8_TRACE(1, "usZUV8_Tarification << OUT : usCr=0x%04X ulG8NbAlloc=%" PRIu64 " ulG8NbAllocErr=%" PRIu64,
               cr, c.nb_alloc, c.nb_alloc_err);
  return cr;
}

}  // namespace thelvane::tarif::prevoyance
