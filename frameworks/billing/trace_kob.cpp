// Diagnostic traces of kobosx: lines of category "KOB" written through the common services'
// trace facade (the bound MC_TraceEcrire), only while the framework's switch is on, and the
// exported activation KOB_InitTrace.
#include "trace_kob.h"

#include <cstdarg>
#include <cstdio>

#include "cadre_kob.h"
#include "cinematique.h"
#include "trace_front.h"

namespace kob {

void tracer(int module, int niveau, const char* format, ...) {
  if (!trace_active() || format == nullptr) return;
  auto* ecrire = KOB_LIE(MC_TraceEcrire);
  if (ecrire == nullptr) return;
  // The line is formatted here and handed over as a text: the facade then never reads a
  // value through a format of ours, and its own limit (5000 characters) applies to the text.
  char texte[LONGUEUR_MAX_LIGNE + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  ecrire(CATEGORIE, module, niveau, "%s", texte);
}

}  // namespace kob

uint16_t KOB_InitTrace(const char* pcCheminConfiguration, const char* pcModeOuverture,
                       uint16_t usModule, uint8_t ucNiveau) {
  KOB_GARDE();
  writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_DEBUT);
  kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_INFO, "KOB_InitTrace >> IN");
  // Opening mode, module and level serve only the trace line below.
  const uint16_t statut = KOB_LIE(MC_usActiverTrace)(kob::CATEGORIE, pcCheminConfiguration);
  kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_INFO,
              "KOB_InitTrace << OUT : pathConf = %s ModeOuverture = %s Module = %d  Niveau = %d "
              "usResultat=0x%04X",
              pcCheminConfiguration ? pcCheminConfiguration : "(null)",
              pcModeOuverture ? pcModeOuverture : "(null)", usModule, ucNiveau, statut);
  writeCinematiqueTrace("KOB_InitTrace", CINEMATIQUE_FIN);
  return statut;
}
