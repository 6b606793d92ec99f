/*
 * Installs, moves and deletes files by simple name between a source and a destination folder kept
 * in shared state. The folders, and the confirmation window if wanted, have to be set before the
 * file calls, which join them to the name. Installing and moving share one copy routine that reads
 * the whole source and then replaces the destination; a move removes the source afterwards.
 */
#include "deplacement_fichiers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "services_pont.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kLongueurDossier = 1023;

struct EtatDeplacement {
  std::string source;
  std::string destination;
  // 0 means that no question is asked and an existing destination is replaced directly.
  int64_t confirmation = 0;
};

EtatDeplacement& etat() {
  static EtatDeplacement e;
  return e;
}

// Null becomes an empty folder, and a longer path is cut to 1023 bytes.
std::string borne(const char* dossier) {
  std::string d = dossier != nullptr ? dossier : "";
  if (d.size() > kLongueurDossier) d.resize(kLongueurDossier);
  return d;
}

// The user's answer to replacing an existing destination by the source. The version text of
// both is the application's; the date and time are the files' own.
bool accepter_remplacement(const char* nom, const std::string& source,
                           const std::string& destination) {
  char version[8] = {};
  VersionApplication(nullptr, version);
  char date_src[9] = {}, heure_src[9] = {}, date_dst[9] = {}, heure_dst[9] = {};
  Fichier_DateHeure(source.c_str(), date_src, heure_src);
  Fichier_DateHeure(destination.c_str(), date_dst, heure_dst);
  // With the same date and time on both sides the files count as the same one, so the user is not
  // asked.
  if (std::string(date_src) == date_dst && std::string(heure_src) == heure_dst) return false;
  const std::string titre = "Le fichier " + std::string(nom) + " existe d\xE9j\xE0";
  const std::string texte = "Remplacer la version " + std::string(version) + " du " + date_dst +
                            " " + heure_dst + "\npar la version " + version + " du " + date_src +
                            " " + heure_src + " ?";
  namespace c = thelvane::coquille;
  return Pont_BoiteMessage(etat().confirmation, texte.c_str(), titre.c_str(),
                           c::kBoiteAvertissement | c::kBoiteOuiNon) == c::kReponseOui;
}

}  // namespace

namespace thelvane::deplacement {

// An empty result means the name was null or not a simple one; callers treat it as a missing
// source. With an empty folder the bare name is returned, so the path is relative to the current
// directory.
std::string chemin(const std::string& dossier, const char* nom) {
  if (nom == nullptr || Chemin_NomSimple(nom) == 0) return {};
  return dossier.empty() ? std::string(nom) : dossier + "/" + nom;
}

int copier(const std::string& source, const std::string& destination, bool garder_date) {
  // Only a regular file is taken: a link would copy whatever it points to.
  struct stat s{};
  if (::lstat(source.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return kMAJSourceAbsente;
  // The content is complete in memory before the destination is touched, so a failed read leaves
  // the existing file as it was.
  const auto contenu = Fichier_LireTout(source);
  if (!contenu) return kMAJSourceAbsente;
  namespace p = thelvane::plateforme;
  if (p::remplacer_fichier(destination, *contenu, p::mode_sous_masque(0644), true) !=
      p::EchecRemplacement::aucun)
    return kMAJDestinationImpossible;
  // Must follow the write, which gives the file a new date. Keeping the source's date is also what
  // lets a second install of the same file pass without a question.
  if (garder_date) Fichier_ChangerDate(destination.c_str(), Fichier_DateModification(source.c_str()));
  return kMAJCopie;
}

int deplacer(const char* nom, bool garder_date) {
  const std::string source = chemin(etat().source, nom);
  if (source.empty()) return kMAJSourceAbsente;
  const int r = copier(source, chemin(etat().destination, nom), garder_date);
  // After any other result the source stays, so a failed move loses nothing.
  if (r == kMAJCopie) std::remove(source.c_str());
  return r;
}

}  // namespace thelvane::deplacement

void MAJ_DefinirConfirmation(int64_t fenetre) { etat().confirmation = fenetre; }
void MAJ_DefinirRepSource(const char* dossier) { etat().source = borne(dossier); }
void MAJ_DefinirRepDestination(const char* dossier) { etat().destination = borne(dossier); }
const char* MAJ_RepSource() { return etat().source.c_str(); }
const char* MAJ_RepDestination() { return etat().destination.c_str(); }
int64_t MAJ_Confirmation() { return etat().confirmation; }

int MAJ_InstallerFichier(const char* nom) {
  namespace d = thelvane::deplacement;
  const std::string source = d::chemin(etat().source, nom);
  const std::string destination = d::chemin(etat().destination, nom);
  if (source.empty() || FichierExiste(source.c_str()) == 0) return kMAJSourceAbsente;
  // A refusal, or an equal date and time, also returns kMAJCopie, with the destination left
  // untouched.
  if (etat().confirmation != 0 && FichierExiste(destination.c_str()) != 0 &&
      !accepter_remplacement(nom, source, destination))
    return kMAJCopie;
  return d::copier(source, destination, true);
}

// Unlike an install, a move does not carry the source's date over.
int MAJ_DeplacerFichier(const char* nom) { return thelvane::deplacement::deplacer(nom, false); }

int MAJ_SupprimerFichier(const char* nom) {
  const std::string source = thelvane::deplacement::chemin(etat().source, nom);
  // The same value as a failed unlink, so one test covers both.
  if (source.empty()) return -1;
  return ::unlink(source.c_str());
}
