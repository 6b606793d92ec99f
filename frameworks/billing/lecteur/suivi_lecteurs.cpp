// The least of fleet tracking that the card reads need: the reader records (key: the reader-access
// resource name; value: the state of its configuration, "0" up to date, "1" to be read again),
// whose state a card read sets to "1" when the card management reports that a reader terminal
// restarted, and the paths of files under a directory. The records are filled by the reading of a
// reader's configuration; until that lands, a record exists only once something added it.
#include <cstring>

#include "cadre_kob.h"
#include "lecteur_kob.h"
#include "facturation/liste_clefs.h"
#include "services_attendus.h"

namespace kob {

namespace {

constexpr int MODULE_SUIVI_PARC = 3;

}  // namespace

LecteursSuiviParc& lecteurs_suivi_parc() {
  static LecteursSuiviParc lecteurs;
  return lecteurs;
}

void vSPLibererLecteurs() {
  LecteursSuiviParc& parc = lecteurs_suivi_parc();
  usSupprimerTous(&parc.listeInfoLecteur);
  parc.listeInfoLecteur = nullptr;
  parc.bLecteurAjoute = 0;
}

Statut usSPUpdateEtatConfigLecteur(const char* pcNomRessource, const char* pcEtat) {
  KOB_GARDE();
  tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "usSPUpdateEtatConfigLecteur(%s)",
         pcNomRessource != nullptr ? pcNomRessource : "");
  if (pcNomRessource == nullptr || pcEtat == nullptr) return KOB_NON_TROUVE;
  DataElement* cle = nullptr;
  createDataElement(&cle, static_cast<uint16_t>(strnlen(pcNomRessource, TAILLE_NOM_RESSOURCE)),
                    reinterpret_cast<const uint8_t*>(pcNomRessource));
  ObjetElement* objet = nullptr;
  Statut r = KOB_NON_TROUVE;
  if (cle != nullptr && usGetObjetElement(&lecteurs_suivi_parc().listeInfoLecteur, cle, &objet) == 0 &&
      objet != nullptr && objet->pValeur != nullptr) {
    DataElement etat{static_cast<uint16_t>(std::strlen(pcEtat)),
                     reinterpret_cast<uint8_t*>(const_cast<char*>(pcEtat))};
    setDataElement(objet->pValeur, &etat);
    r = KOB_OK;
  }
  libererDataElement(cle);
  return r;
}

Statut usConstruireChemin(const char* pcRepertoire, const char* pcNom, char** ppcChemin) {
  if (pcRepertoire == nullptr || pcNom == nullptr || ppcChemin == nullptr) return KOB_NON_TROUVE;
  const std::size_t lg_repertoire = std::strlen(pcRepertoire), lg_nom = std::strlen(pcNom);
  auto* chemin = static_cast<char*>(allouer(lg_repertoire + lg_nom + 2));
  if (chemin == nullptr) return KOB_ERR_MEMOIRE;
  std::memcpy(chemin, pcRepertoire, lg_repertoire);
  std::size_t n = lg_repertoire;
  // An empty directory gives the bare name; one ending with "/" takes no second one.
  if (lg_repertoire != 0 && pcRepertoire[lg_repertoire - 1] != '/') chemin[n++] = '/';
  std::memcpy(chemin + n, pcNom, lg_nom + 1);
  *ppcChemin = chemin;
  return KOB_OK;
}

}  // namespace kob
