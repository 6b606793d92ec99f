// The one place where the referential meets row classes that are not available yet (the
// modification rows, tables 35 to 43). A table of such rows is created, but reading or writing any of its
// rows fails visibly with a format error naming the table; nothing is silently skipped.
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

namespace {

class LigneNonDisponible : public LigneTable {
 public:
  explicit LigneNonDisponible(unsigned short identifiant) : identifiant_(identifiant) {}
  uint16_t lireLigne(Lecteur*) override {
    Trace::ecrire(vod::MODULE_CHARGEMENT,
                  "ERREUR : les lignes de la table %03u ne sont pas encore disponibles", identifiant_);
    return vod::VOD_ERR_LECTURE;
  }
  uint16_t ecrireLigne(Ecrivain*) override {
    Trace::ecrire(vod::MODULE_ECRITURE,
                  "ERREUR : les lignes de la table %03u ne sont pas encore disponibles", identifiant_);
    return vod::VOD_ERR_ECRITURE;
  }
  void dump(unsigned short module) override {
    Trace::ecrire(module, "Ligne de la table %03u : non disponible", identifiant_);
  }

 private:
  unsigned short identifiant_;
};

}  // namespace

std::unique_ptr<LigneTable> creerLigneNonDisponible(unsigned short identifiant) {
  return std::make_unique<LigneNonDisponible>(identifiant);
}
