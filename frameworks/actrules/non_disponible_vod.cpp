// NOT YET AVAILABLE: the handlers of the act-coding interface's yes/no controls, single rules
// and full control are stretches of the framework not built yet. Each call fails visibly: the error trace
// "<operation> non disponible" and 0xDFFF, the status of a function number that has no operation,
// never a silent success. Each definition leaves this file when its handler lands.
#include "gestionnaires_vod.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

namespace vod {

namespace {

uint16_t non_disponible(int module, const char* famille, const Operation& operation) {
  tracer(module, NIVEAU_ERREUR, "%s::%s non disponible", famille, operation.nom);
  return VOD_ERR_NON_PREVU;
}

}  // namespace

uint16_t controler(const Operation& operation, const Date&, ZoneVOD&, const SuperGroupe&, LectureDonnees&,
                   Booleen&) {
  return non_disponible(MOD_REGLES, "FonctionsControler", operation);
}

uint16_t appliquer(const Operation& operation, ZoneVOD&, const SuperGroupe&, LectureDonnees&, ZoneVOD**) {
  return non_disponible(MOD_REGLES, "FonctionsAppliquer", operation);
}

uint16_t controleComplet(ZoneVOD&, const SuperGroupe&, LectureDonnees&, ZoneVOD**, uint16_t& niveau) {
  niveau = 0;
  return non_disponible(MOD_REGLES, "FonctionControleComplet", Operation{0, "executer"});
}

}  // namespace vod
