/*
 * Prints the journal through a scratch text window and shows the resulting PDF, blocking the
 * calling thread until the viewer is closed. The steps depend on their order: the window is
 * opened, filled, printed to the PDF, and closed only once the viewer has returned.
 */
#include "visionneuse_document.h"

#include <string>

#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "profils.h"
#include "retour_dialogue.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr int64_t kFenetreBrouillon = -1;
constexpr uint32_t kTailleNomJournal = 144;

}  // namespace

void Document_Montrer() {
  // Taken before the shell is called, because the same number goes to the viewer and to the wait
  // that ends on its answer.
  const uint64_t numero = RetourDialogue_Ouvrir();
  thelvane::coquille::active().montrer_document(numero);
  Dlg_AttendreRetour(numero);
  thelvane::coquille::active().fermer_dialogue();
}

void Journal_PreparerFenetre(int64_t fenetre) {
  const std::string nom = Ini_LireCle(Ini_SectionParametres(), "Log", "Thelvane.log",
                                      Chemin_ProfilPrincipal(), kTailleNomJournal);
  // A named text: clang 14 fails on this literal operator used as a constructor's argument.
  static constexpr const char* kEntete = "Journal de télétransmission:\n"_w1252.c_str();
  static const std::string entete = kEntete;
  // An existing journal keeps its content; the heading's length excludes the terminating null.
  Fichier_CreerSiAbsent(0, nom.c_str(), entete.data(), static_cast<int64_t>(entete.size()));
  Fen_AjouterFichier(fenetre, nom.c_str());
}

int32_t Journal_Afficher() {
  Fen_Ouvrir(kFenetreBrouillon);
  Journal_PreparerFenetre(kFenetreBrouillon);
  ImprimerDocumentPDF(kFenetreBrouillon, 0);
  Document_Montrer();
  Fen_Fermer(kFenetreBrouillon);
  return 1;
}
