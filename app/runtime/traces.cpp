#include "traces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "dossier_application.h"
#include "fichiers_memoire.h"

namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr std::string_view kFichierAnalyse = "Analyse.txt";
constexpr mode_t kModeFichier = 0644;
constexpr std::string_view kPredecesseurAnalyse = "Analyse1.bak";
// Analyse.txt passes to its one kept predecessor past this size: the trace of a long run holds
// at most twice this on disk, its latest lines always in Analyse.txt.
constexpr uint64_t kPlafondAnalyse = 2u * 1024u * 1024u;
// Lines held before the profile has said whether it wants the trace: the start-up lines only.
constexpr std::size_t kRetenuesMax = 64u * 1024u;

enum class ModeAnalyse { ecrite, retenue, coupee };

struct EtatTraces {
  int32_t fichier = -1;  // file slot of the open activity trace
  int32_t niveau = 1;
  // The analysis trace of the current run; a new application folder starts a new run.
  // It is written from both threads: its state is guarded.
  std::mutex verrou_analyse;
  std::string analyse;
  std::string predecesseur;  // "Analyse1.bak": the one earlier part kept when the trace is full
  uint32_t generation_analyse = 0;
  bool analyse_prete = false;
  ModeAnalyse mode = ModeAnalyse::ecrite;
  std::string retenues;  // lines held while the profile has not said yet
  uint64_t plafond = kPlafondAnalyse;
  uint64_t taille = 0;  // bytes written into the current Analyse.txt by this run
  // Analyse.txt stays open between lines, with the identity of the file opened: a line is
  // written where the name leads at that moment (a file removed, renamed or replaced by another
  // is opened again by name, as when each line opened it), for a check by name instead of an
  // open and a close a line.
  int descripteur = -1;
  dev_t peripherique = 0;
  ino_t inoeud = 0;
  std::string differe;  // a text held for the next line's write
  ~EtatTraces();
};

EtatTraces& etat() {
  static EtatTraces e;
  return e;
}

int32_t ouvrir(const std::string& chemin) {
  Trace_Fermer();
  if (chemin.size() >= kTailleChemin) return -2;
  const int32_t slot = FichierExiste(chemin.c_str()) ? Fichier_Ouvrir(chemin.c_str(), 1, 1)
                                                     : Fichier_Ouvrir(chemin.c_str(), 0, 1);
  if (slot < 0) return slot;
  const int64_t taille = Fichier_Taille(slot);
  Fichier_Positionner(slot, taille);
  // A new activity in an existing trace starts on a line of its own.
  if (taille > 0 && Fichier_Ecrire(slot, "\r\n", 2) != 2) {
    Fichier_Fermer(slot);
    return -1;
  }
  etat().fichier = slot;
  return slot;
}

void fermer_analyse(EtatTraces& e) {
  if (e.descripteur >= 0) ::close(e.descripteur);
  e.descripteur = -1;
}

// The descriptor of the file "Analyse.txt" names now (created when missing), or -1.
int descripteur_analyse(EtatTraces& e) {
  if (e.descripteur >= 0) {
    struct stat s {};
    if (::stat(e.analyse.c_str(), &s) == 0 && s.st_dev == e.peripherique &&
        s.st_ino == e.inoeud) {
      return e.descripteur;
    }
    fermer_analyse(e);
  }
  const int fd = ::open(e.analyse.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        kModeFichier);
  if (fd < 0) return -1;
  struct stat s {};
  if (::fstat(fd, &s) == 0) {
    e.descripteur = fd;
    e.peripherique = s.st_dev;
    e.inoeud = s.st_ino;
  }
  return fd;
}

// The analysis trace's path, under the guard; at the first call of a run the files of the
// previous run go.
void preparer_analyse(EtatTraces& e) {
  const char* dossier = Chemin_DossierApplication();
  const uint32_t generation = Chemin_GenerationDossierApplication();
  if (!e.analyse_prete || e.generation_analyse != generation) {
    e.analyse = std::string(dossier) + std::string(kFichierAnalyse);
    e.predecesseur = std::string(dossier) + std::string(kPredecesseurAnalyse);
    e.generation_analyse = generation;
    e.analyse_prete = true;
    e.taille = 0;
    fermer_analyse(e);
    ::unlink(e.analyse.c_str());
    ::unlink(e.predecesseur.c_str());
  }
}

// Appends the held text and `texte` to Analyse.txt, under the guard: in one write, unless the
// size bound falls between them (each then goes to the file it would have gone to alone).
void ecrire_avec_differe(EtatTraces& e, std::string_view texte);

// Appends the text to Analyse.txt, under the guard. Past the size bound the file becomes its
// predecessor (replacing the former one) and the text starts a new Analyse.txt.
void ecrire_analyse(EtatTraces& e, std::string_view texte) {
  if (texte.empty()) return;
  preparer_analyse(e);
  if (texte.size() > e.plafond) texte = texte.substr(0, static_cast<std::size_t>(e.plafond));
  if (e.taille > 0 && e.taille + texte.size() > e.plafond) {
    fermer_analyse(e);
    ::rename(e.analyse.c_str(), e.predecesseur.c_str());
    e.taille = 0;
  }
  const int fd = descripteur_analyse(e);
  if (fd < 0) return;
  std::string_view reste = texte;
  while (!reste.empty()) {
    const ssize_t k = ::write(fd, reste.data(), reste.size());
    if (k <= 0) break;
    reste.remove_prefix(static_cast<std::size_t>(k));
    e.taille += static_cast<uint64_t>(k);
  }
  if (fd != e.descripteur) ::close(fd);
}

void ecrire_avec_differe(EtatTraces& e, std::string_view texte) {
  if (e.differe.empty()) {
    ecrire_analyse(e, texte);
    return;
  }
  std::string differe;
  differe.swap(e.differe);
  preparer_analyse(e);
  if (e.taille + differe.size() + texte.size() <= e.plafond) {
    differe.append(texte);
    ecrire_analyse(e, differe);
  } else {
    ecrire_analyse(e, differe);
    ecrire_analyse(e, texte);
  }
}

// A run that ends with a held text still writes it.
EtatTraces::~EtatTraces() {
  if (!differe.empty() && mode == ModeAnalyse::ecrite) {
    std::string texte;
    texte.swap(differe);
    ecrire_analyse(*this, texte);
  }
  fermer_analyse(*this);
}

}  // namespace

int32_t Trace_Ouvrir(const char* nom) {
  if (nom == nullptr) return -2;
  return ouvrir(std::string(Chemin_DossierApplication()) + nom);
}

int32_t Trace_OuvrirDans(const char* dossier, const char* nom) {
  if (dossier == nullptr || nom == nullptr) return -2;
  etat().niveau = 1;
  return ouvrir(std::string(dossier) + "/" + nom);
}

int32_t Trace_Fermer() {
  auto& e = etat();
  if (e.fichier >= 0) {
    Fichier_Fermer(e.fichier);
    e.fichier = -1;
  }
  return 0;
}

int Trace_EstOuverte() { return etat().fichier >= 0 ? 1 : 0; }

void Trace_DefinirActive(int32_t niveau) { etat().niveau = niveau; }

int32_t Trace_Active() { return etat().niveau; }

int64_t Trace_EcrireN(const void* octets, int64_t n) {
  const int32_t slot = etat().fichier;
  if (slot < 0 || octets == nullptr || n <= 0) return 0;
  Fichier_Positionner(slot, Fichier_Taille(slot));
  return Fichier_Ecrire(slot, octets, n);
}

int64_t Trace_Ecrire(const char* texte) {
  if (texte == nullptr) return 0;
  return Trace_EcrireN(texte, static_cast<int64_t>(std::strlen(texte)));
}

int64_t Trace_EcrireEntier(int32_t valeur) {
  char texte[16];
  const int n = std::snprintf(texte, sizeof texte, "%d", valeur);
  return Trace_EcrireN(texte, n);
}

int64_t Trace_EcrireLong(long valeur) {
  char texte[24];
  const int n = std::snprintf(texte, sizeof texte, "%ld", valeur);
  return Trace_EcrireN(texte, n);
}

int Trace_Analyse(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  va_list copie;
  va_copy(copie, arguments);
  // A line is formatted once where it fits the stack buffer, as most do; a longer one again
  // into a block of its own length.
  char court[512];
  const int longueur = std::vsnprintf(court, sizeof court, format, copie);
  va_end(copie);
  std::string long_texte;
  std::string_view texte;
  if (longueur > 0 && static_cast<std::size_t>(longueur) < sizeof court) {
    texte = std::string_view(court, static_cast<std::size_t>(longueur));
  } else if (longueur > 0) {
    long_texte.resize(static_cast<std::size_t>(longueur) + 1);
    std::vsnprintf(long_texte.data(), long_texte.size(), format, arguments);
    long_texte.resize(static_cast<std::size_t>(longueur));
    texte = long_texte;
  }
  va_end(arguments);
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  switch (e.mode) {
    case ModeAnalyse::coupee:
      break;
    case ModeAnalyse::retenue:
      if (e.retenues.size() + texte.size() <= kRetenuesMax) e.retenues.append(texte);
      break;
    case ModeAnalyse::ecrite:
      ecrire_avec_differe(e, texte);
      break;
  }
  return 0;
}

void Trace_AnalyseDifferer(const char* texte) {
  if (texte == nullptr || *texte == '\0') return;
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  if (e.mode != ModeAnalyse::ecrite) {
    if (e.mode == ModeAnalyse::retenue && e.retenues.size() + std::strlen(texte) <= kRetenuesMax)
      e.retenues.append(texte);
    return;
  }
  // One text held at a time: a former one goes out first, in its place.
  if (!e.differe.empty()) ecrire_avec_differe(e, {});
  e.differe.assign(texte);
}

void Trace_AnalyseVider() {
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  if (!e.differe.empty() && e.mode == ModeAnalyse::ecrite) ecrire_avec_differe(e, {});
  e.differe.clear();
}

int Trace_AnalyseNommee(const char* chemin) {
  if (chemin == nullptr) return 0;
  const std::string_view c(chemin);
  const std::size_t barre = c.find_last_of('/');
  const std::string_view nom = barre == std::string_view::npos ? c : c.substr(barre + 1);
  for (const std::string_view f : {kFichierAnalyse, kPredecesseurAnalyse}) {
    if (nom.size() == f.size() && strncasecmp(nom.data(), f.data(), f.size()) == 0) return 1;
  }
  return 0;
}

void Trace_AnalyseRetenir() {
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  e.mode = ModeAnalyse::retenue;
}

void Trace_AnalyseActiver(int oui) {
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  if (e.mode == ModeAnalyse::ecrite) ecrire_avec_differe(e, {});
  e.mode = oui != 0 ? ModeAnalyse::ecrite : ModeAnalyse::coupee;
  if (oui != 0) ecrire_analyse(e, e.retenues);
  if (oui == 0) fermer_analyse(e);
  e.retenues.clear();
  e.retenues.shrink_to_fit();
}

void Trace_AnalyseDefinirPlafond(uint64_t octets) {
  auto& e = etat();
  const std::lock_guard<std::mutex> garde(e.verrou_analyse);
  e.plafond = octets == 0 ? kPlafondAnalyse : octets;
}

int FichierExisteApplication(const char* nom) {
  if (nom == nullptr) return 0;
  return FichierExiste((std::string(Chemin_DossierApplication()) + nom).c_str());
}
