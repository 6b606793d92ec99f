#include "fichier_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fichier_atomique.h"
#include "racine_systeme.h"
#include "trace_front.h"

namespace mc::ini {

namespace {

constexpr int kModuleConfiguration = 5;
using mc::kNiveauDebug;
using mc::kNiveauErreur;

bool fin_de_ligne(char c) { return c == '\n' || c == '\r' || c == '\0'; }

char majuscule(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (majuscule(a[i]) != majuscule(b[i])) return false;
  }
  return true;
}

// Whole content of a regular file; nothing when it cannot be opened or read.
// `absent` tells whether it failed because the file does not exist.
std::optional<std::string> lire_tout(const std::string& chemin, bool* absent = nullptr,
                                     mode_t* mode = nullptr) {
  if (absent != nullptr) *absent = false;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (absent != nullptr) *absent = (errno == ENOENT);
    return std::nullopt;
  }
  struct stat etat {};
  std::optional<std::string> contenu;
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode)) {
    if (mode != nullptr) *mode = etat.st_mode & 0777;
    std::string texte;
    char bloc[8192];
    for (;;) {
      const ssize_t lus = ::read(fd, bloc, sizeof bloc);
      if (lus < 0 && errno == EINTR) continue;
      if (lus < 0) break;
      if (lus == 0) {
        contenu = std::move(texte);
        break;
      }
      texte.append(bloc, static_cast<std::size_t>(lus));
    }
  }
  ::close(fd);
  return contenu;
}

// A line as the reader sees it: from its first non-blank byte. Headers and keys written after
// blanks (an indent, a byte order mark) are the reader's, so they must be the writer's too, or
// the old line stays first and the new value is never read.
std::string_view sans_blancs_de_tete(std::string_view ligne) {
  while (!ligne.empty() && est_blanc(ligne.front())) ligne.remove_prefix(1);
  return ligne;
}

struct Ligne {
  std::string_view texte;  // without its end; a CR before an LF stays in it
  std::string_view fin;    // the byte that ended it (LF, a lone CR, NUL), empty at the end
  bool suivie = false;     // a header followed on its line by more text: nothing ends it
};

// Lines of a file being rewritten, whatever their length, cut where the reader cuts them: at
// LF, at a CR that no LF follows and at NUL, and after a header that more text follows on its
// line. Each keeps its own end, so that the lines copied unchanged keep their bytes.
std::vector<Ligne> lignes_de(std::string_view texte) {
  std::vector<Ligne> lignes;
  while (!texte.empty()) {
    const std::size_t fin = texte.find_first_of(std::string_view("\n\r\0", 3));
    Ligne ligne{texte, {}};
    std::size_t suite = texte.size();
    if (fin != std::string_view::npos) {
      const bool crlf = texte[fin] == '\r' && fin + 1 < texte.size() && texte[fin + 1] == '\n';
      const std::size_t n = crlf ? fin + 1 : fin;
      ligne = {texte.substr(0, n), texte.substr(n, 1)};
      suite = n + 1;
    }
    // "[name]" and what follows it on its line are two lines, as the reader takes them.
    const std::string_view utile = sans_blancs_de_tete(ligne.texte);
    const std::size_t crochet =
        utile.empty() || utile.front() != '[' ? std::string_view::npos : utile.find(']');
    if (crochet != std::string_view::npos) {
      const std::size_t coupe = ligne.texte.size() - utile.size() + crochet + 1;
      if (!sans_blancs_de_tete(ligne.texte.substr(coupe)).empty()) {
        lignes.push_back({ligne.texte.substr(0, coupe), {}, true});
        texte.remove_prefix(coupe);
        continue;
      }
    }
    lignes.push_back(ligne);
    texte.remove_prefix(suite);
  }
  return lignes;
}

// A section ends at a line beginning with CR (an empty CR LF or CR line) or at the next header;
// an empty LF line does not end it.
bool termine_section(const Ligne& ligne) {
  if (ligne.texte.empty() ? ligne.fin == "\r" : ligne.texte.front() == '\r') return true;
  const std::string_view texte = sans_blancs_de_tete(ligne.texte);
  return !texte.empty() && texte.front() == '[';
}

bool porte_cle(std::string_view ligne, std::string_view cle) {
  const std::string_view texte = sans_blancs_de_tete(ligne);
  const std::size_t egal = texte.find('=');
  return egal != std::string_view::npos && egal_sans_casse(texte.substr(0, egal), cle);
}

}  // namespace

std::string majuscules(std::string_view texte) {
  std::string r(texte);
  for (char& c : r) c = majuscule(c);
  return r;
}

std::string chemin_logique(std::string_view fichier) {
  if (fichier.find('/') != std::string_view::npos) return std::string(fichier);
  std::string chemin(kDossierPreferences);
  chemin += '/';
  chemin += fichier;
  return chemin;
}

std::string chemin_physique(std::string_view fichier) {
  return thelvane::plateforme::chemin_systeme(chemin_logique(fichier));
}

std::optional<std::string_view> lire_cle(std::string_view texte, std::string_view section,
                                         std::string_view cle) {
  const std::size_t n = texte.size();
  auto fin_ligne = [&](std::size_t p) {
    while (p < n && !fin_de_ligne(texte[p])) ++p;
    return p;
  };
  // Lines before any header belong to no section.
  bool dans_section = false;
  std::size_t i = 0;
  for (;;) {
    while (i < n && est_blanc(texte[i])) ++i;
    if (i >= n) return std::nullopt;
    const std::size_t fin = fin_ligne(i);
    const std::string_view ligne = texte.substr(i, fin - i);
    if (ligne.front() == '#' || ligne.front() == ';') {
      i = fin;
      continue;
    }
    if (ligne.front() == '[') {
      const std::size_t crochet = ligne.find(']');
      if (crochet == std::string_view::npos) {
        dans_section = false;
        i = fin;
        continue;
      }
      const std::string_view nom = ligne.substr(1, crochet - 1);
      dans_section = nom.size() >= 2 && egal_sans_casse(nom, section);
      i += crochet + 1;  // the rest of the line is read as a line of its own
      continue;
    }
    i = fin;
    if (!dans_section) continue;
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    const std::string_view nom = ligne.substr(0, egal);
    if (nom.size() < 2 || !egal_sans_casse(nom, cle)) continue;
    std::string_view valeur = ligne.substr(egal + 1);
    while (!valeur.empty() && est_blanc(valeur.front())) valeur.remove_prefix(1);
    return valeur;
  }
}

namespace {

// What tells that a file is still the one read: device, inode, size, modification and change
// times to the nanosecond. A file replaced, rewritten in place, or whose rights changed differs
// in at least one of them, provided its times were taken after the text kept was read (see
// `etablie`).
struct IdentiteTexte {
  dev_t peripherique = 0;
  ino_t inode = 0;
  off_t taille = 0;
  long modification_s = 0, modification_ns = 0, changement_s = 0, changement_ns = 0;
  bool operator==(const IdentiteTexte&) const = default;
};

bool identite_de(const struct stat& etat, IdentiteTexte& identite) {
  if (!S_ISREG(etat.st_mode)) return false;
#if defined(__APPLE__)
  const struct timespec m = etat.st_mtimespec, c = etat.st_ctimespec;
#else
  const struct timespec m = etat.st_mtim, c = etat.st_ctim;
#endif
  identite = {etat.st_dev, etat.st_ino, etat.st_size, static_cast<long>(m.tv_sec), m.tv_nsec,
              static_cast<long>(c.tv_sec), c.tv_nsec};
  return true;
}

// The earliest time the file system can stamp on a change made from now on: its coarse clock,
// which file times come from, read before the file is opened.
struct timespec instant_courant() {
  struct timespec t {};
#if defined(CLOCK_REALTIME_COARSE)
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
#else
  ::clock_gettime(CLOCK_REALTIME, &t);
#endif
  return t;
}

bool precede(long s, long ns, const struct timespec& t) { return s < t.tv_sec || (s == t.tv_sec && ns < t.tv_nsec); }

// A text may be kept only when any later change is sure to give its file other times: both times
// must lie before the instant of its reading. Times kept to the nanosecond are compared as they
// are; times in whole seconds (a file system that keeps no fraction, two seconds on some) must lie
// two seconds before it. A file changed since is read again at the next use, until its times are
// older than a reading.
bool etablie(const IdentiteTexte& identite, const struct timespec& lecture) {
  if (identite.modification_ns != 0 || identite.changement_ns != 0)
    return precede(identite.modification_s, identite.modification_ns, lecture) &&
           precede(identite.changement_s, identite.changement_ns, lecture);
  return identite.modification_s + 2 <= lecture.tv_sec && identite.changement_s + 2 <= lecture.tv_sec;
}

struct TexteGarde {
  IdentiteTexte identite;
  std::shared_ptr<const std::string> texte;
};

struct Gardes {
  std::mutex verrou;
  std::map<std::string, TexteGarde, std::less<>> textes;  // by path on this machine
};

Gardes& gardes() {
  static Gardes g;
  return g;
}

// The text of the file, as kept while the file is the same, or read again (and kept when it is
// settled); null when it cannot be read.
std::shared_ptr<const std::string> texte_garde(const std::string& chemin) {
  Gardes& g = gardes();
  struct stat etat {};
  IdentiteTexte maintenant;
  const bool present = ::stat(chemin.c_str(), &etat) == 0 && identite_de(etat, maintenant);
  {
    std::lock_guard<std::mutex> garde(g.verrou);
    const auto trouve = g.textes.find(chemin);
    if (trouve != g.textes.end()) {
      if (present && trouve->second.identite == maintenant) return trouve->second.texte;
      g.textes.erase(trouve);
    }
  }
  if (!present) return nullptr;
  const struct timespec lecture = instant_courant();
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  IdentiteTexte avant, apres;
  struct stat e {};
  bool lu = ::fstat(fd, &e) == 0 && identite_de(e, avant);
  std::string texte;
  if (lu) {
    char bloc[8192];
    for (;;) {
      const ssize_t n = ::read(fd, bloc, sizeof bloc);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) lu = false;
      if (n <= 0) break;
      texte.append(bloc, static_cast<std::size_t>(n));
    }
  }
  // A file that changed while it was read gives what was read, which is not kept.
  const bool stable = lu && ::fstat(fd, &e) == 0 && identite_de(e, apres) && apres == avant;
  ::close(fd);
  if (!lu) return nullptr;
  auto partage = std::make_shared<const std::string>(std::move(texte));
  if (stable && etablie(avant, lecture)) {
    std::lock_guard<std::mutex> garde(g.verrou);
    g.textes[chemin] = TexteGarde{avant, partage};
  }
  return partage;
}

void oublier_chemin(const std::string& chemin) {
  Gardes& g = gardes();
  std::lock_guard<std::mutex> garde(g.verrou);
  g.textes.erase(chemin);
}

// The value read from the text as `lire_cle_fichier` reads it, with its traces; `lire` gives the
// file's text or nothing.
template <typename Lecture>
std::optional<std::string> lire_cle_par(std::string_view fichier, std::string_view section,
                                        std::string_view cle, Lecture&& lire) {
  const std::string logique = chemin_logique(fichier);
  if (section.size() > kLongueurMaxNom || cle.size() > kLongueurMaxNom ||
      logique.size() > kLongueurMaxNom) {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauDebug,
                     "getIniInfo nom trop long, valeur par defaut gardee");
    return std::nullopt;
  }
  const std::string chemin = thelvane::plateforme::chemin_systeme(logique);
  const auto texte = lire(chemin);
  if (!texte) {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauDebug,
                     "getIniInfo fichier %s illisible", chemin.c_str());
    return std::nullopt;
  }
  const std::optional<std::string_view> valeur = lire_cle(*texte, section, cle);
  if (!valeur) {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauDebug,
                     "getIniInfo [%.*s] %.*s absente de %s", static_cast<int>(section.size()),
                     section.data(), static_cast<int>(cle.size()), cle.data(), chemin.c_str());
    return std::nullopt;
  }
  return std::string(*valeur);
}

}  // namespace

std::optional<std::string> lire_cle_fichier(std::string_view fichier, std::string_view section,
                                            std::string_view cle) {
  return lire_cle_par(fichier, section, cle, [](const std::string& chemin) { return lire_tout(chemin); });
}

std::optional<std::string> lire_cle_fichier_garde(std::string_view fichier, std::string_view section,
                                                  std::string_view cle) {
  return lire_cle_par(fichier, section, cle, [](const std::string& chemin) { return texte_garde(chemin); });
}

void oublier_texte(std::string_view fichier) { oublier_chemin(chemin_physique(fichier)); }

void oublier_textes() {
  Gardes& g = gardes();
  std::lock_guard<std::mutex> garde(g.verrou);
  g.textes.clear();
}

int32_t valeur_entiere(std::string_view valeur) {
  if (valeur.empty()) return -1;
  std::size_t i = 0;
  bool negatif = false;
  if (valeur[0] == '+' || valeur[0] == '-') {
    negatif = valeur[0] == '-';
    i = 1;
  }
  // Accumulated as a negative number so that INT32_MIN is reachable; held at the bounds.
  int64_t n = 0;
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  for (; i < valeur.size() && valeur[i] >= '0' && valeur[i] <= '9'; ++i) {
    n = n * 10 - (valeur[i] - '0');
    if (n < kMin) {
      n = kMin;
      break;
    }
  }
  if (negatif) return static_cast<int32_t>(n);
  return n < -int64_t{std::numeric_limits<int32_t>::max()} ? std::numeric_limits<int32_t>::max()
                                                           : static_cast<int32_t>(-n);
}

std::string texte_reecrit(std::string_view ancien, std::string_view section,
                          std::optional<std::string_view> cle,
                          std::optional<std::string_view> valeur) {
  // Headers are written upper-cased but found in any case, as the reader finds them: a
  // header matched in one case only would make the writer append a second section that the
  // reader never reaches, and the write would be lost.
  const std::string entete = std::string("[").append(majuscules(section)).append("]");
  const bool avec_cle = cle && !cle->empty();
  std::string ligne_cle;
  if (avec_cle && valeur) {
    ligne_cle.append(*cle).append("=").append(*valeur).append("\n");
  }

  const std::vector<Ligne> lignes = lignes_de(ancien);
  std::string nouveau;
  nouveau.reserve(ancien.size() + ligne_cle.size() + entete.size() + 2);
  // A line copied before the change keeps its end; the last line of the file gets an LF.
  auto copier = [&](const Ligne& l) {
    nouveau.append(l.texte);
    if (!l.fin.empty()) nouveau.append(l.fin);
    else if (!l.suivie) nouveau.push_back('\n');
  };
  // Lines after the change are kept as they are, a last line without LF included.
  auto copier_le_reste = [&](std::size_t j) {
    for (; j < lignes.size(); ++j) nouveau.append(lignes[j].texte).append(lignes[j].fin);
  };
  auto est_entete = [&](std::string_view ligne) {
    const std::string_view l = sans_blancs_de_tete(ligne);
    return l.size() >= entete.size() && egal_sans_casse(l.substr(0, entete.size()), entete);
  };

  std::size_t j = 0;
  while (j < lignes.size() && !est_entete(lignes[j].texte)) copier(lignes[j++]);
  if (j == lignes.size()) {
    if (avec_cle) {
      nouveau.append(entete).push_back('\n');
      nouveau.append(ligne_cle);
    }
    return nouveau;
  }
  if (!avec_cle) {
    // The section goes: its header and every line up to the next section or CR line.
    for (++j; j < lignes.size() && !termine_section(lignes[j]);) ++j;
    copier_le_reste(j);
    return nouveau;
  }
  copier(lignes[j++]);
  while (j < lignes.size() && !termine_section(lignes[j]) &&
         !porte_cle(lignes[j].texte, *cle)) {
    copier(lignes[j++]);
  }
  if (j < lignes.size() && porte_cle(lignes[j].texte, *cle)) ++j;  // replaced or dropped
  nouveau.append(ligne_cle);
  copier_le_reste(j);
  return nouveau;
}

bool ecrire_cle_fichier(std::string_view fichier, std::string_view section,
                        std::optional<std::string_view> cle,
                        std::optional<std::string_view> valeur) {
  const std::string chemin = chemin_physique(fichier);
  bool absent = false;
  mode_t mode = 0;
  const std::optional<std::string> ancien = lire_tout(chemin, &absent, &mode);
  std::string nouveau;
  if (ancien) {
    nouveau = texte_reecrit(*ancien, section, cle, valeur);
  } else if (absent) {
    if (!cle || cle->empty()) return true;  // no section to delete in a missing file
    nouveau = std::string("[").append(majuscules(section)).append("]\n");
    if (valeur) nouveau.append(*cle).append("=").append(*valeur).append("\n");
    mode = thelvane::plateforme::mode_sous_masque(0644);
  } else {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauErreur,
                     "sys_WriteIniString fichier %s illisible", chemin.c_str());
    return false;
  }
  // Whatever the outcome, a text kept of the file is no longer trusted: the next read looks at it.
  const bool remplace = thelvane::plateforme::remplacer_fichier(chemin, nouveau, mode) ==
                        thelvane::plateforme::EchecRemplacement::aucun;
  oublier_chemin(chemin);
  if (!remplace) {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauErreur,
                     "sys_WriteIniString impossible d'ecrire %s", chemin.c_str());
    return false;
  }
  return true;
}

}  // namespace mc::ini
