// KOB_TraduireARL: the input zone checked, the acknowledgement text located, counted, and
// translated into an output zone sized for it (traduction_arl.h).
#include "traduction_arl.h"

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controle_syntaxe.h"
#include "controles_arguments.h"
#include "zone_sortie.h"

namespace kob {

namespace {

// Translates one input zone in two walks over the same text and hands the result to the caller.
// KOB_TraduireARL checks the arguments, wraps the caller's pointers in one-zone ZData values and
// passes them to usARLTraduireARL. That method resets the shared slots and output state, locates
// the text, counts, allocates, then walks again to write.
constexpr int MODULE = 5;
constexpr const char* NOM = "KOB_TraduireARL";

}  // namespace

Statut usARLTraduireARL(ZData entree, ZData* sortie, uint64_t* taille) {
  tracer(MODULE, NIVEAU_INFO, "usARLTraduireARL >> IN");
  SortieARL& o = sortie_arl();
  o = SortieARL{};
  vARLEffacerChampsUtiles();
  PositionZData texte{};
  uint64_t lg = 0;
  Statut s = usCTControleDataIn(FONCTION_TRADUIRE_ARL, 0, entree);
  if (s == KOB_OK) s = usMANGetAdresseChamp(GROUPE_TEXTE_ARL, 1, 1, entree, &texte, &lg);
  if (s == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "ulTailleChamp = %llu", static_cast<unsigned long long>(lg));
    uint16_t n = 0;
    // An error here is not final once n is above 0: the second walk writes the groups that come
    // before it and then meets it again.
    const Statut compte = usARLTraiteEntite0(entree, texte, lg, true, &n);
    tracer(MODULE, NIVEAU_DEBUG, "NbARL trouves = %u, ulTailleChamp = %llu", n,
           static_cast<unsigned long long>(lg));
    if (n == 0) {
      s = compte == KOB_OK || compte == ARL_AVERTISSEMENT ? ARL_AUCUN : compte;
    } else {
      s = usMEMCalculeEtAlloueZoneSortie(FONCTION_ARL, n, sortie);
      if (s == KOB_OK) {
        o.zone = *sortie;
        // Starts again from 0 because the walk numbers its data errors from this count.
        n = 0;
        // The walk leaves the end of the written data in o.fin, which gives the output size; an
        // index above 0 means the single zone is full, so its whole size counts.
        const Statut r = usARLTraiteEntite0(entree, texte, lg, false, &n);
        *taille = o.fin.usIndiceMatrice > 0 ? sortie->TTailleZone[0] : o.fin.szPosDansMatrice;
        if (r != KOB_OK && r != ARL_AVERTISSEMENT)
          s = r;
        else if (n == 0)
          s = ARL_AUCUN;
        else
          s = r;
      }
    }
  }
  // Drops the pointers to the caller's arrays, which the static state would otherwise keep after
  // the call.
  o = SortieARL{};
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", s);
  tracer(MODULE, NIVEAU_INFO, "usARLTraduireARL << OUT");
  return s;
}

}  // namespace kob

extern "C" uint16_t KOB_TraduireARL(int16_t sNbZDataIn, uint8_t** TZDataIn, uint64_t* TTailleZoneIn,
                                    uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  // The groups written before an error in the text stay with the caller: the output is freed
  // only when nothing was translated.
  bool garder = false;
  return operation(
      NOM,
      [&] {
        if (!garder) usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut);
      },
      [&]() -> Statut {
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        if (s == KOB_OK) s = usIAControleParametresEntreeMulti(sNbZDataIn, TZDataIn, TTailleZoneIn);
        if (s != KOB_OK) return s;
        ZData entree{1, TZDataIn, TTailleZoneIn};
        ZData sortie{1, pZDataOut, pszTailleDataOut};
        s = usARLTraduireARL(entree, &sortie, pszTailleDataOut);
        garder = *pZDataOut != nullptr;
        return s;
      });
}
