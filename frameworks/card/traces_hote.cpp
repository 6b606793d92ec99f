// The card layer's trace host over the deliverable's own trace facade.
#include "traces_hote.h"

#include "etat_carte.h"
#include "facade.h"

namespace carte {

namespace {

// The layer hands over finished texts: they go on as the only argument of "%s", so that a '%'
// in a traced value is never read as a directive.
void tracer(const char* categorie, int priorite, const char* texte) {
  LOG4C_LOG(categorie, priorite, "%s", texte);
}

void tracer_debut(const char* categorie, int priorite, const char* texte) {
  LOG4C_DEBUT(categorie, priorite, "%s", texte);
}

void tracer_fin(const char* categorie, int priorite, const char* texte) {
  LOG4C_FIN(categorie, priorite, "%s", texte);
}

void tracer_brut(const char* categorie, int priorite, const char* texte) {
  LOG4C_UNFORMATED(categorie, priorite, texte);
}

// log4crc.xml of the folder, the file named as the root appender; started when the facade
// answers 0.
bool demarrer(const char* dossier, const char* fichier) { return LOG4C_INIT(dossier, fichier) == 0; }

void arreter() { LOG4C_TERMINATE(); }

}  // namespace

void installer_hote_facade() {
  installer_hote({&tracer, &demarrer, &arreter, &tracer_debut, &tracer_fin, &tracer_brut, &LOG4C_VERSION});
}

}  // namespace carte
