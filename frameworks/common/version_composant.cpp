// Component version files "<n>.adm" of the working directory, under an exclusive advisory lock.
#include "version_composant.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "allocation.h"
#include "korum.h"
#include "racine_systeme.h"
#include "statuts.h"
#include "trace_front.h"

namespace {

using mc::Statut;

using mc::kCategorie;
using mc::kNiveauDebug;
using mc::kNiveauErreur;
constexpr int kModule = 4;

// Longest path of a version file the module forms.
constexpr std::size_t kLongueurMaxChemin = 1023;

// Access settings, section kob of korum.ini.
struct ReglageAcces {
  const char* cle;
  unsigned long defaut;
  unsigned long maximum;  // the minimum is 1
};
constexpr ReglageAcces kTempo{"tempoaccesfichier", 500, 999};
constexpr ReglageAcces kRepetition{"repetitionaccesfichier", 10, 99};

struct Acces {
  unsigned long delai_ms;
  unsigned long repetitions;
};

// A missing or empty key takes the default. Any other value must be decimal digits and, read
// as an unsigned number whose base follows its prefix (a leading 0 means octal: 0500 is 320),
// lie in 1..maximum.
bool lire_reglage(const ReglageAcces& reglage, unsigned long& valeur) {
  // Room for any value the module reads, so that a long value is refused rather than taken for
  // a missing key (the reader leaves the destination empty when a value does not fit).
  char texte[1024] = {};
  MC_ulLireChaineKorum("kob", reglage.cle, texte, sizeof texte);
  if (texte[0] == '\0') {
    valeur = reglage.defaut;
    return true;
  }
  for (const char* p = texte; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  valeur = std::strtoul(texte, nullptr, 0);
  return valeur >= 1 && valeur <= reglage.maximum;
}

Statut lire_acces(Acces& acces) {
  if (!lire_reglage(kTempo, acces.delai_ms) || !lire_reglage(kRepetition, acces.repetitions)) {
    if (bActivationTrace)
      MC_TraceEcrire(kCategorie, kModule, kNiveauErreur,
                     "Parametres d'acces aux fichiers de version invalides (%s, %s)",
                     kTempo.cle, kRepetition.cle);
    return mc::MC_ERR_PARAMETRES_ACCES;
  }
  return mc::MC_OK;
}

// The path of "<n>.adm" in the working directory, or the status that prevents it.
Statut former_chemin(uint8_t numero, std::string& chemin) {
  char* repertoire = nullptr;
  const Statut statut = MC_usDonnerRepertoireTravail(&repertoire);
  const std::string dossier = statut == mc::MC_OK && repertoire != nullptr ? repertoire : "";
  MC_Liberer(repertoire);
  if (statut != mc::MC_OK) return statut;
  if (dossier.empty()) return mc::MC_ERR_PAS_DE_REPERTOIRE;
  chemin = dossier + "/" + std::to_string(unsigned{numero}) + ".adm";
  if (chemin.size() > kLongueurMaxChemin) return mc::MC_ERR_VERSION_COMPOSANT;
  chemin = thelvane::plateforme::chemin_systeme(chemin);
  return mc::MC_OK;
}

// A version file open for reading and writing under an exclusive lock, released and closed
// at destruction.
class FichierVerrouille {
 public:
  FichierVerrouille() = default;
  ~FichierVerrouille() { fermer(); }
  FichierVerrouille(const FichierVerrouille&) = delete;
  FichierVerrouille& operator=(const FichierVerrouille&) = delete;

  // Up to repetitions + 1 attempts, each opening the file (creating it 0644 when absent,
  // never emptying it) and locking it without waiting; a failed attempt closes the file and
  // waits the delay. Emptying is left to the writer, once the lock is held, so that a writer
  // never destroys what another process holds locked.
  Statut ouvrir(const std::string& chemin, const Acces& acces) {
    for (unsigned long tentative = 0; tentative <= acces.repetitions; ++tentative) {
      fd_ = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return mc::MC_OK;
      fermer();
      std::this_thread::sleep_for(std::chrono::milliseconds(acces.delai_ms));
    }
    return mc::MC_ERR_FICHIER;
  }

  bool remplacer(std::string_view contenu) {
    if (::ftruncate(fd_, 0) != 0) return false;
    std::size_t ecrits = 0;
    while (ecrits < contenu.size()) {
      const ssize_t n = ::pwrite(fd_, contenu.data() + ecrits, contenu.size() - ecrits,
                                 static_cast<off_t>(ecrits));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      ecrits += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The whole content into a new MC_Allouer buffer (at least 1 byte, so that an empty content
  // is a buffer too).
  bool lire_tout(char*& tampon, uint64_t& longueur) {
    struct stat etat {};
    if (::fstat(fd_, &etat) != 0 || etat.st_size < 0) return false;
    const auto taille = static_cast<std::size_t>(etat.st_size);
    std::unique_ptr<char, decltype(&MC_Liberer)> bloc(
        static_cast<char*>(MC_Allouer(taille == 0 ? 1 : taille)), &MC_Liberer);
    if (!bloc) return false;
    std::size_t lus = 0;
    while (lus < taille) {
      const ssize_t n = ::pread(fd_, bloc.get() + lus, taille - lus, static_cast<off_t>(lus));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the file shrank under us: not read
      lus += static_cast<std::size_t>(n);
    }
    tampon = bloc.release();
    longueur = taille;
    return true;
  }

 private:
  void fermer() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
      fd_ = -1;
    }
  }

  int fd_ = -1;
};

Statut tracer_sortie(const char* fonction, uint8_t numero, Statut statut) {
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, kModule, statut == mc::MC_OK ? kNiveauDebug : kNiveauErreur,
                   "%s << OUT composant %u Code retour = 0x%04x", fonction, unsigned{numero},
                   statut);
  return statut;
}

// Settings, then path, then the file open and locked: the part both operations share.
Statut ouvrir_version(const char* fonction, uint8_t numero, FichierVerrouille& fichier) {
  if (bActivationTrace)
    MC_TraceEcrire(kCategorie, kModule, kNiveauDebug, "%s >> IN composant %u", fonction,
                   unsigned{numero});
  Acces acces{};
  if (Statut s = lire_acces(acces); s != mc::MC_OK) return s;
  std::string chemin;
  if (Statut s = former_chemin(numero, chemin); s != mc::MC_OK) return s;
  if (fichier.ouvrir(chemin, acces) != mc::MC_OK) {
    if (bActivationTrace)
      MC_TraceEcrire(kCategorie, kModule, kNiveauErreur,
                     "%s : impossible d'ouvrir et de verrouiller le fichier %s", fonction,
                     chemin.c_str());
    return mc::MC_ERR_VERSION_COMPOSANT;
  }
  return mc::MC_OK;
}

}  // namespace

uint16_t MC_usEcrireVersionComposant(uint8_t ucNumeroComposant, const char* pcVersion,
                                     uint16_t /*usLongueur: the text's own length is written*/) {
  constexpr const char* kNom = "MC_usEcrireVersionComposant";
  if (pcVersion == nullptr) return tracer_sortie(kNom, ucNumeroComposant, mc::MC_ERR_VERSION_COMPOSANT);
  FichierVerrouille fichier;
  if (Statut s = ouvrir_version(kNom, ucNumeroComposant, fichier); s != mc::MC_OK)
    return tracer_sortie(kNom, ucNumeroComposant, s);
  const Statut statut =
      fichier.remplacer(pcVersion) ? mc::MC_OK : mc::MC_ERR_VERSION_COMPOSANT;
  return tracer_sortie(kNom, ucNumeroComposant, statut);
}

uint16_t MC_usLireVersionComposant(uint8_t ucNumeroComposant, char** ppcVersion,
                                   uint64_t* pulLongueur) {
  constexpr const char* kNom = "MC_usLireVersionComposant";
  if (ppcVersion == nullptr || pulLongueur == nullptr)
    return tracer_sortie(kNom, ucNumeroComposant, mc::MC_ERR_VERSION_COMPOSANT);
  *ppcVersion = nullptr;
  *pulLongueur = 0;
  FichierVerrouille fichier;
  if (Statut s = ouvrir_version(kNom, ucNumeroComposant, fichier); s != mc::MC_OK)
    return tracer_sortie(kNom, ucNumeroComposant, s);
  const Statut statut = fichier.lire_tout(*ppcVersion, *pulLongueur)
                            ? mc::MC_OK
                            : mc::MC_ERR_VERSION_COMPOSANT;
  return tracer_sortie(kNom, ucNumeroComposant, statut);
}
