/*
 * Sorts what a reception left behind by walking its folder once per row of a pattern table. Each
 * row sets the destination and confirmation that the callbacks read, since a callback is handed
 * only a file name; the source is set once before the rows. A package then goes from one bounded
 * read into memory, to a temporary folder, to renames into place. Installing comes before removal
 * within a row, and rows run in table order. The only state kept here is the outcome of the last
 * package.
 */
#include "mises_a_jour_recues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archives.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "deplacement_fichiers.h"
#include "dossiers.h"
#include "services_pont.h"
#include "traces.h"

using namespace thelvane::cp1252;
namespace fs = std::filesystem;

namespace {

struct EtatMisesAJour {
  // Stays 1 until the next MAJ_DeballerPaquet, which puts it back to 0 before trying anything.
  int dernier_installe = 0;
};
EtatMisesAJour& etat() {
  static EtatMisesAJour e;
  return e;
}

std::string repertoire(const char* cle) {
  char d[1024];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}

// The package's bytes, read from its one opening: a regular file reached without following a
// link, at most kPlafondPaquet bytes. Empty optional otherwise.
bool lire_paquet(const std::string& chemin, std::string& octets) {
  // O_NOFOLLOW covers the last path component only: a link there makes the open fail.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // Checked on the descriptor, so type and size belong to the file being read even if the name is
  // replaced meanwhile. A file of exactly 64 << 20 = 67108864 bytes still passes.
  bool bon = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kPlafondPaquet;
  if (bon) {
    octets.resize(static_cast<std::size_t>(st.st_size));
    std::size_t lu = 0;
    // read may return less than asked, hence the loop. An end of file before the announced size
    // counts as a failure; an empty file skips the loop and succeeds with no bytes.
    while (bon && lu < octets.size()) {
      const ssize_t n = ::read(fd, octets.data() + lu, octets.size() - lu);
      if (n <= 0) bon = false;
      else lu += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return bon;
}

// Moves every entry of the unpacked folder into the destination: folders made as needed,
// files renamed over their targets (the same file system, the temporary folder being beside).
bool deplacer_arbre(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(source, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path relatif = fs::relative(it->path(), source, ec);
    if (ec) return false;
    const fs::path cible = destination / relatif;
    // fs::relative resolves links, so `cible` means nothing for one; this return comes before it
    // is used.
    if (it->is_symlink()) return false;
    // The walk gives a folder before its contents, so the parent exists when a file is renamed
    // into it.
    if (it->is_directory()) {
      fs::create_directories(cible, ec);
      if (ec && !fs::is_directory(cible)) return false;
      // The loop condition tests `ec`, so an error forgiven because the folder exists must be
      // cleared or the walk would stop.
      ec.clear();
    } else if (it->is_regular_file()) {
      fs::rename(it->path(), cible, ec);
      if (ec) return false;
    }
  }
  return !ec;
}

int deballer(const char* nom) {
  const std::string source = thelvane::deplacement::chemin(MAJ_RepSource(), nom);
  if (source.empty()) {
    Trace_Analyse("Paquet refus\xE9 (nom): %s\n", nom ? nom : "");
    return 0;
  }
  std::string octets;
  if (!lire_paquet(source, octets)) {
    Trace_Analyse("Paquet refus\xE9 (lecture): %s\n", source.c_str());
    return 0;
  }
  const std::string destination = MAJ_RepDestination();
  std::error_code ec;
  // The error is not looked at: without the folder, mkdtemp fails just below and the package is
  // traced there.
  fs::create_directories(destination, ec);
  // Made inside the destination so that the later renames stay on one file system. mkdtemp
  // replaces the six X in place, so `modele` then holds the real name.
  std::string modele = destination + "/.paquetXXXXXX";
  if (::mkdtemp(modele.data()) == nullptr) {
    Trace_Analyse("Paquet non install\xE9 (dossier temporaire): %s\n", destination.c_str());
    return 0;
  }
  const fs::path temporaire = modele;
  const int extrait = ArchiveTgz_Extraire(temporaire.c_str(), nom, octets.data(),
                                          static_cast<int64_t>(octets.size()));
  // The temporary tar of the extraction is not part of the package.
  fs::remove(temporaire / (std::string(nom) + ".tar"), ec);
  // The move is tried only after an extraction that answered 1.
  if (extrait == 1 && deplacer_arbre(temporaire, destination)) {
    etat().dernier_installe = 1;
  } else {
    Trace_Analyse("Paquet refus\xE9: %s\n", source.c_str());
  }
  fs::remove_all(temporaire, ec);
  return 0;
}

struct Motif {
  const char* motif;
  const char* cle_destination;
  // True unpacks the file with MAJ_DeballerPaquet, false hands it to MAJ_InstallerFichier.
  bool paquet;
  bool confirmation;  // the caller's confirmation, else none
};

// In this order: "OB_*.qez" and "FSE_*.qez" are gone before "*.qez" is walked.
constexpr Motif kMotifs[] = {
    {"*.csv", "Mises_a_jour", false, true},
    {"*.tab", "Mises_a_jour", false, true},
    {"OB_*.qez", "OB", true, false},
    {"FSE_*.qez", "FSE", true, false},
    {"*.qez", "Mises_a_jour", true, true},
};

}  // namespace

int MAJ_DeballerPaquet(const char* nom) {
  etat().dernier_installe = 0;
  // A failed allocation or a throwing filesystem call becomes a trace and 0 here, so it does not
  // cut short the folder walk that calls this.
  try {
    return deballer(nom);
  } catch (const std::exception&) {
    Trace_Analyse("Paquet non install\xE9: %s\n", nom ? nom : "");
    return 0;
  }
}

int MAJ_DernierPaquetInstalle() { return etat().dernier_installe; }

int32_t MAJ_InstallerFichiersRecus(int32_t confirmer) {
  const std::string reception = repertoire("ARL");
  MAJ_DefinirRepSource(reception.c_str());
  for (const Motif& m : kMotifs) {
    const std::string destination = repertoire(m.cle_destination);
    MAJ_DefinirRepDestination(destination.c_str());
    // A walk whose callback answers 1 serves as a presence test, so the folder is made only when a
    // file is waiting for it.
    if (ParcourirRepertoire(reception.c_str(), m.motif, [](const char*) { return 1; }) != 0) {
      std::error_code ec;
      fs::create_directories(destination, ec);  // 0755 under the process mask
    }
    MAJ_DefinirConfirmation(m.confirmation ? confirmer : 0);
    ParcourirRepertoire(reception.c_str(), m.motif,
                        m.paquet ? &MAJ_DeballerPaquet : &MAJ_InstallerFichier);
    ParcourirRepertoire(reception.c_str(), m.motif, &MAJ_SupprimerFichier);
  }
  // The confirmation is a shared setting; cleared so that the caller's choice does not outlast
  // this call.
  MAJ_DefinirConfirmation(0);
  if (ParcourirRepertoire(repertoire("Mises_a_jour").c_str(), "*.csv",
                          [](const char*) { return 1; }) != 0) {
    const std::string texte =
        "Des conventions et/ou regroupements norm\xE9s ont \xE9t\xE9 re\xE7us et peuvent \xEAtre "
        "import\xE9s en utilisant la commande correspondante";
    const std::string titre = "Des fichiers de mise \xE0 jour sont disponibles sur le poste de travail";
    Pont_BoiteMessage(0, texte.c_str(), titre.c_str(), 0);
  }
  return 0;
}

int32_t MisesAJour_Traiter(int64_t) { return MAJ_InstallerFichiersRecus(0); }
