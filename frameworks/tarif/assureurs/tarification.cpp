// The tariff computation: one request's fixed pipeline from the input zone to the answer zone,
// over the invoice record. Business refusals are diagnostics in the answer (status 0); a status
// other than 0 means no answer, and then nothing the call built is left held.
#include <cinttypes>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

// Two things stop the work. A status in cr skips everything up to the clean-up and gives no
// answer; a blocking diagnostic skips the pricing steps but still reaches the formatting, so the
// caller receives it in an answer.
uint16_t usZUV4_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                             void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  CadreModule& c = cadre();
  ZUV4_TRACE(1,
             "usZUV4_Tarification >> IN cMotifAppel=0x%02X pvZDonneesEntree=%p "
             "iTailleDonneesEntree=0x%08X ppvZDonneesSortie=%p piTailleDonneesSortie=%p "
             "ulG4NbAlloc=%" PRIu64 " ulG4NbAllocErr=%" PRIu64,
             unsigned(static_cast<unsigned char>(cMotifAppel)), pvZDonneesEntree,
             unsigned(iTailleDonneesEntree), static_cast<void*>(ppvZDonneesSortie),
             static_cast<void*>(piTailleDonneesSortie), c.nb_alloc, c.nb_alloc_err);
  uint16_t cr = ZUV4_OK;
  // Zeroed so that zout.buffer is null at the final release test even when the call is refused
  // before usZUV4_InitZones.
  ContexteZone zin{}, zout{};
  Facture4 f{};
  bool facture = false;
  if (!c.bInitDone)
    cr = CADRE_NON_INITIALISE;
  else if (pvZDonneesEntree == nullptr || iTailleDonneesEntree <= 0)
    cr = CADRE_ERR_ENTREE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = CADRE_ERR_POINTEUR;
  if (cr == ZUV4_OK)
    cr = usZUV4_InitZones(static_cast<uint8_t*>(pvZDonneesEntree), uint64_t(iTailleDonneesEntree),
                          &zin, &zout);
  if (cr == ZUV4_OK) cr = usZUV4_InitNbCriteres();
  if (cr == ZUV4_OK) {
    // Set before the initialisation, so that a record left half built by a failure is released
    // too.
    facture = true;
    cr = usZUV4_InitFacture(&f);
    if (cr == ZUV4_OK) cr = usZUV4_AnalyserFacture(&f, &zin);
    if (cr == ZUV4_OK) cr = usZUV4_VerifZoneMutuelle(&f);
  }
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) cr = usZUV4_VerifTiersPayant(&f, 0);
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) cr = usZUV4_VerifParamZin(&f);
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) cr = usZUV4_PresenceFormuleFacture(&f);
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) {
    usZUV4_DeterminerTPS(&f);
    // The automatic path needs both the 111 group and a non-empty card text; with either missing,
    // the acts go through the semi-manual path.
    if (f.bGroupe111 && f.ZCC.Texte[0] != '\0') {
      f.bModeAutomatique = 1;
      ZUV4_TRACE(2, "DEBUT Traitement specifique AUTOMATIQUE");
      cr = usZUV4_TraductionZoneRUF(&f);
      if (cr == ZUV4_OK && !f.Diagnostics.bBloquant) cr = usZUV4_TraitementActesAuto(&f, &zin);
      ZUV4_TRACE(2, "FIN Traitement specifique AUTOMATIQUE");
    } else {
      f.bModeAutomatique = 0;
      ZUV4_TRACE(2, "DEBUT Traitement specifique SEMI MANUEL");
      cr = usZUV4_TraitementActesSemiManuel(&f, &zin);
      ZUV4_TRACE(2, "FIN Traitement specifique SEMI MANUEL");
    }
  }
  if (cr == ZUV4_OK && (!f.TotalAMC.bPresent || f.TotalAMC.Valeur == 0) &&
      !f.Diagnostics.bBloquant && !f.bActeBloque) {
    int64_t reste = 0;
    cr = usZUV4_CalculerResteAChargeAvantTarificationAMC(&f, &reste);
    // Reached only when the AMC total is absent or zero. A remaining charge of 0 raises diagnostic
    // 0521, a charge of 1 does not.
    if (cr == ZUV4_OK && reste < 1) cr = usZUV4_SoumettreDiagnostic(&f.Diagnostics, "0521", "");
  }
  if (cr == ZUV4_OK && !f.Diagnostics.bBloquant && !f.bActeBloque) f.bFormater1450 = 1;
  if (cr == ZUV4_OK) cr = usZUV4_FormaterZout(&f, &zout, &zin);
  // Runs on success and on failure alike, once the formatting no longer needs the record.
  if (facture) usZUV4_LibererFacture(&f);
  if (cr == ZUV4_OK) {
    uint8_t* buffer = nullptr;
    uint64_t longueur = 0;
    cr = usZUV4_TranscrireCRSI(usSTSSIzon_ObtenirZone(&zout, &buffer, &longueur));
    // The caller's output pointers are written only here, so a failed call leaves them as they
    // were.
    if (cr == ZUV4_OK) {
      *ppvZDonneesSortie = buffer;
      *piTailleDonneesSortie = int(longueur);
    }
  }
  // On success the buffer passes to the caller, who returns it through the module's release entry;
  // on failure nobody else holds it, so it is freed here.
  if (cr != ZUV4_OK && zout.buffer != nullptr) c.liberer_zone_mem(zout.buffer);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_Tarification usCr=0x%04X", cr);
  ZUV4_TRACE(1, "usZUV4_Tarification << OUT : usCr=0x%04X ulG4NbAlloc=%" PRIu64 " ulG4NbAllocErr=%" PRIu64,
             cr, c.nb_alloc, c.nb_alloc_err);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
