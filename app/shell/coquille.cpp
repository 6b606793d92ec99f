/*
 * Forwards the application's shell services to whichever shell is installed, through one
 * process-wide atomic pointer where null stands for a built-in headless shell. The free functions
 * at the end look the shell up on each call, so a newly installed shell takes effect from the next
 * one. Panel fields and lights are also recorded in the panel store, and alerts in the trace
 * window, before the shell is told. The base class's own bodies serve shells lacking a feature:
 * where an answer is expected they give it at once, so a waiting caller is not left hanging.
 */
#include "coquille.h"

#include <atomic>
#include <string>

#include "coquille_sans_ecran.h"
#include "fenetres_texte.h"
#include "panneaux.h"
#include "retour_dialogue.h"
#include "services_installables.h"
#include "tables_natives.h"

namespace thelvane::coquille {
namespace {

// Built on first use rather than at program start, so it is ready even when static initialisers of
// other files call the shell; the language makes that first construction thread-safe.
CoquilleSansEcran& integree() {
  static CoquilleSansEcran coquille;
  return coquille;
}

std::atomic<Coquille*>& en_place() {
  static std::atomic<Coquille*> coquille{nullptr};
  return coquille;
}

}  // namespace

void Coquille::montrer_panneau_code(const RappelsPanneauCode& rappels) {
  Service_NonDisponible("Coquille.panneau_code");
  if (rappels.echap != nullptr) rappels.echap();
}

void Coquille::soumettre_dialogue(uint64_t numero) {
  ReponseDialogue entree;
  entree.sorte = ReponseDialogue::Sorte::Entree;
  RetourDialogue_Repondre(numero, entree);
}

void Coquille::montrer_document(uint64_t numero) {
  RetourDialogue_Repondre(numero, ReponseDialogue{});
}

// The callback runs before this returns, so whatever `contexte` points to must be ready
// beforehand; `rendre` must not be null.
void Coquille::choisir_fichier(const char*, const char*,
                               void (*rendre)(const char* url, void* contexte), void* contexte) {
  Service_NonDisponible("Coquille.choisir_fichier");
  rendre("", contexte);
}

void Coquille::retirer_panneau_code(void (*rendre)(const char* texte)) {
  if (rendre != nullptr) rendre("");
}

void Coquille::montrer_table_native(const DescriptionTableNative&) {
  Service_NonDisponible("Coquille.table_native");
  TableNative_Terminer(0);
}

void Coquille::texte_controle_natif(int32_t, const std::string&) {}

void Coquille::selectionner_ligne_native(int32_t) {}

void Coquille::montrer_alerte_native(const AlerteNative& alerte) {
  Service_NonDisponible("Coquille.alerte_native");
  if (alerte.rendre != nullptr) alerte.rendre(0, "");
}

void Coquille::retirer_table_native() { TableNative_Terminer(); }

// The swap is a single atomic exchange, so two concurrent installs cannot both get the same
// previous pointer. The answer is never null: the built-in shell is returned in its place.
Coquille* installer(Coquille* coquille) {
  Coquille* ancienne = en_place().exchange(coquille);
  return ancienne == nullptr ? &integree() : ancienne;
}

Coquille& active() {
  Coquille* coquille = en_place().load();
  return coquille == nullptr ? integree() : *coquille;
}

}  // namespace thelvane::coquille

using thelvane::coquille::active;

int32_t BoiteMessage(int64_t fenetre, const char* texte, const char* titre, int32_t drapeaux) {
  return active().boite_message(fenetre, texte, titre, drapeaux);
}

// The error bit wins over the question bit, in the heading and in the answer alike: flags 0x18
// trace ERREUR and answer 0, 0x30 trace QUESTION and answer 2. Null strings are replaced only for
// the trace; the shell receives the pointers as given.
int32_t Alerte_Afficher(int64_t, const char* texte, const char* titre, int32_t drapeaux) {
  using namespace thelvane::coquille;
  const char* entete = (drapeaux & kBoiteErreur) != 0      ? "\n\n/!\\ ERREUR :\n"
                       : (drapeaux & kBoiteQuestion) != 0 ? "\n\n/!\\ QUESTION :\n"
                                                          : "\n\n/!\\ MESSAGE :\n";
  const int64_t trace = Fen_Trace();
  Fen_AjouterChaine(trace, entete);
  Fen_AjouterChaine(trace, titre == nullptr ? "" : titre);
  Fen_AjouterChaine(trace, "\n> ");
  Fen_AjouterChaine(trace, texte == nullptr ? "" : texte);
  Fen_AjouterChaine(trace, "\n");
  active().alerte(texte, titre, drapeaux);
  if ((drapeaux & kBoiteErreur) != 0) return 0;
  if ((drapeaux & kBoiteQuestion) != 0) return 2;
  return 1;
}

// Stored before the shell is told, so a shell that reads the store while handling the call finds
// the new state.
int32_t AfficherChampPanneau(int64_t fenetre, int32_t champ, const char* texte) {
  const int32_t stocke = Panneaux_Stocker(champ, texte);
  active().champ_panneau(fenetre, champ, texte);
  // A status message is shown at once, even when it was too long to be stored.
  if (champ == 2) active().redessiner_fenetre_principale();
  return stocke;
}

void AfficherEtatPanneau(int64_t fenetre, int32_t panneau, int32_t valeur, int32_t maximum) {
  Panneaux_DefinirEtat(panneau, valeur, maximum);
  active().etat_panneau(fenetre, panneau, valeur, maximum);
}

int32_t EtatPanneauActif(int64_t, int32_t panneau) { return Panneaux_EtatActif(panneau); }

void AfficherApplication(int64_t, int32_t code) { active().afficher_application(code); }

void MasquerApplication(int64_t) { active().afficher_application(1); }

void QuitterApplication(int64_t) { active().quitter_application(); }

void RedessinerFenetrePrincipale() { active().redessiner_fenetre_principale(); }

int32_t ArretDemande() { return 0; }
