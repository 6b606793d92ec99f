#include "profils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cp1252.h"
#include "dates_nombres.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "ouverture_sure.h"
#include "traces.h"

namespace {

using namespace thelvane::cp1252;

constexpr uint32_t kCapaciteNouveauTexte = 8192;  // first capacity of a rebuilt text
constexpr uint32_t kTailleValeurComposee = 8192;  // values of the list and copy accessors
constexpr uint32_t kTailleNomNumerote = 128;      // "<prefix>_<n>", "<section>_<key>"
constexpr uint32_t kTailleNomSectionNumerotee = 80;
constexpr uint32_t kTailleDefautNumerote = 1024;
constexpr mode_t kModeProfil = 0644;

enum EtatScan { kHorsSection = 0, kDansSection = 1, kCleTrouvee = 2, kTermine = 3 };

// What the disk held when a text was read: while the file keeps it, the text read is still the
// disk's, and is taken again without reading the file.
struct Signature {
  dev_t dev;
  ino_t ino;
  off_t taille;
  timespec modification;
  timespec changement;
  bool operator==(const Signature& o) const {
    return dev == o.dev && ino == o.ino && taille == o.taille &&
           modification.tv_sec == o.modification.tv_sec &&
           modification.tv_nsec == o.modification.tv_nsec &&
           changement.tv_sec == o.changement.tv_sec && changement.tv_nsec == o.changement.tv_nsec;
  }
};

// A file changed in place again within the file system's clock step could keep its times and
// size: a state changed less than this long before it was seen is never trusted.
constexpr time_t kAgeSignatureSure = 2;  // seconds

std::optional<Signature> signature_de(const struct stat& s) {
  timespec maintenant{};
  clock_gettime(CLOCK_REALTIME, &maintenant);
  const time_t plus_recent = std::max(s.st_mtim.tv_sec, s.st_ctim.tv_sec);
  if (!S_ISREG(s.st_mode) || maintenant.tv_sec - plus_recent < kAgeSignatureSure)
    return std::nullopt;
  return Signature{s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
}

// A file whose text is held in memory: the cached one, or one whose write-back failed.
struct FichierProfil {
  std::string chemin;   // as the caller gave it: the cache key, compared byte for byte
  std::string contenu;  // the whole text
  bool modifie = false;
  // While not changed: whether a line end was added to the text read (the disk's text is then
  // `contenu` without its last byte).
  bool saut_ajoute = false;
  // The text as the disk has it (a missing file counts as an empty text), while not changed.
  std::string_view tel_que_sur_disque() const {
    std::string_view t = contenu;
    if (saut_ajoute) t.remove_suffix(1);
    return t;
  }
  // The state of the file the text was read from under the name given, when it can be
  // trusted; none for a text read from another name, written, or changed.
  std::optional<Signature> signature;
  // While changed by key writes: the text as the disk has it, kept from the first change, so
  // that keys set and then put back (a marker set, then deleted) leave nothing to write. None
  // when not known (a text changed otherwise): it is then written.
  std::optional<std::string> texte_disque;
};

// Texts recently dropped from the cache while unchanged, kept with their file's state: a file
// asked for again is only checked (one stat) and its text taken back while the disk holds the
// same file. Few and small: the main profile and the files asked for between its reads.
constexpr std::size_t kNombreImages = 4;
constexpr std::size_t kTailleImageMax = 256 * 1024;

// The request of the call in progress, read by the line functions.
struct Appel {
  std::string_view section;
  std::optional<std::string_view> cle;     // absent: the section is deleted
  std::optional<std::string_view> valeur;  // absent: the key is deleted
  // read
  char* tampon = nullptr;
  uint32_t taille = 0;
  uint32_t longueur = 0;
  // write
  int etat = kHorsSection;
  uint64_t ligne = 0;
  bool copie = true;
  std::string nouveau;
};

struct EtatProfils {
  std::mutex verrou;  // not recursive: nothing called under it may call the engine
  std::optional<FichierProfil> cache;
  // Files whose write-back failed, kept until they can be written (tried again at each cache
  // switch and flush); a request for one of them takes its text back into the cache.
  std::vector<FichierProfil> non_ecrits;
  std::vector<FichierProfil> images;  // the most recent last
  // Files written for their owner only, whether the engine creates them or rewrites them.
  std::vector<std::string> prives;
  Appel appel;
  // Moved (under the lock) whenever the text reads answer from may change: readers outside the
  // lock compare it to the one they kept.
  std::atomic<uint64_t> generation{1};
};

EtatProfils& etat() {
  static EtatProfils e;
  return e;
}

void avancer_generation(EtatProfils& e) { e.generation.fetch_add(1, std::memory_order_acq_rel); }

// ---------------------------------------------------------------------------------------------
// Disk

char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool est_fichier(const std::string& chemin) {
  struct stat s{};
  return ::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The file a profile path stands for on disk: the path as given when it exists; else its last
// component lower-cased but for its first character, then wholly lower-cased, when such a file
// exists; else the path as given (a file to create).
std::string nom_sur_disque(const std::string& chemin) {
  if (est_fichier(chemin) || chemin.empty() || chemin.back() == '/') return chemin;
  const std::size_t barre = chemin.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  std::string essai = chemin;
  for (std::size_t i = debut + 1; i < essai.size(); ++i) essai[i] = minuscule(essai[i]);
  if (est_fichier(essai)) return essai;
  essai[debut] = minuscule(essai[debut]);
  if (est_fichier(essai)) return essai;
  return chemin;
}

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> lire_disque(const std::string& chemin) {
  return Fichier_LireTout(nom_sur_disque(chemin));
}

// Writes a file's whole text in place of the old one, through a temporary file renamed over it:
// a crash or a failure leaves the old file whole. An existing file keeps its permission bits.
// `synchroniser`: the text is on the disk before the rename, for files that must be found whole
// after a crash (counters, index files).
bool ecrire_disque(const FichierProfil& f, bool synchroniser = false) {
  namespace pf = thelvane::plateforme;
  std::string cible = nom_sur_disque(f.chemin);
  // A profile reached through a link is written where the link leads: the link stays, and the
  // file it names gets the settings, as a write in place would give them.
  if (char* reel = ::realpath(cible.c_str(), nullptr)) {
    cible = reel;
    std::free(reel);
  }
  // Called under the engine's lock.
  const std::vector<std::string>& prives = etat().prives;
  mode_t mode = pf::mode_conserve(cible, kModeProfil);
  if (std::find(prives.begin(), prives.end(), f.chemin) != prives.end()) mode &= 0700;
  return pf::remplacer_fichier(cible, f.contenu, mode, synchroniser) ==
         pf::EchecRemplacement::aucun;
}

// Writes the files whose write-back failed earlier; true when none is left.
bool ecrire_non_ecrits(EtatProfils& e) {
  std::erase_if(e.non_ecrits, [](const FichierProfil& f) { return ecrire_disque(f); });
  return e.non_ecrits.empty();
}

// ---------------------------------------------------------------------------------------------
// Cache

// Gives whether a line end was added.
bool terminer_par_saut(std::string& contenu) {
  if (!contenu.empty() && contenu.back() == '\n') return false;
  contenu.push_back('\n');
  return true;
}

void garder_image(EtatProfils& e, FichierProfil&& f) {
  std::erase_if(e.images, [&](const FichierProfil& i) { return i.chemin == f.chemin; });
  if (e.images.size() >= kNombreImages) e.images.erase(e.images.begin());
  e.images.push_back(std::move(f));
}

// The image of `chemin`, taken out of the images, when the file under that name is still the
// one it was read from.
std::optional<FichierProfil> reprendre_image(EtatProfils& e, const char* chemin) {
  auto it = std::find_if(e.images.begin(), e.images.end(),
                         [&](const FichierProfil& i) { return i.chemin == chemin; });
  if (it == e.images.end()) return std::nullopt;
  FichierProfil image = std::move(*it);
  e.images.erase(it);
  struct stat s{};
  if (::stat(chemin, &s) != 0 || signature_de(s) != image.signature) return std::nullopt;
  return image;
}

// Makes `chemin` the cached file (writing the one it replaces back when it was changed) and
// marks it changed when `modifiant`. Answers the text to walk: the cached text, or, when the
// text is null, an empty file that was just cached (nothing to walk).
const std::string* charger(EtatProfils& e, const char* chemin, bool modifiant) {
  if (e.cache && e.cache->chemin == chemin) {
    if (terminer_par_saut(e.cache->contenu) && !e.cache->modifie) e.cache->saut_ajoute = true;
    if (modifiant) e.cache->modifie = true;
    return &e.cache->contenu;
  }
  avancer_generation(e);  // another text is cached: the one read now from the disk, or none
  if (e.cache) {
    // A text that cannot be written back is kept aside, never dropped: it is written at the
    // next switch or flush, and a flush reports the failure.
    if (e.cache->modifie && !ecrire_disque(*e.cache)) {
      const std::string& chemin_cache = e.cache->chemin;
      std::erase_if(e.non_ecrits,
                    [&](const FichierProfil& f) { return f.chemin == chemin_cache; });
      e.non_ecrits.push_back(std::move(*e.cache));
    } else if (!e.cache->modifie && e.cache->signature &&
               e.cache->contenu.size() <= kTailleImageMax) {
      garder_image(e, std::move(*e.cache));
    }
    e.cache.reset();
  }
  if (!e.non_ecrits.empty()) ecrire_non_ecrits(e);
  auto garde = std::find_if(e.non_ecrits.begin(), e.non_ecrits.end(),
                            [&](const FichierProfil& f) { return f.chemin == chemin; });
  if (garde != e.non_ecrits.end()) {
    e.cache = std::move(*garde);
    e.non_ecrits.erase(garde);
    terminer_par_saut(e.cache->contenu);
    e.cache->modifie = true;
    return &e.cache->contenu;
  }
  if (std::optional<FichierProfil> image = reprendre_image(e, chemin)) {
    e.cache = std::move(*image);
    if (modifiant) e.cache->modifie = true;
    return &e.cache->contenu;
  }
  struct stat etat_lu{};
  const std::string nom = nom_sur_disque(chemin);
  std::optional<std::string> texte = Fichier_LireTout(nom, &etat_lu);
  if (!texte) {
    e.cache = FichierProfil{chemin, std::string(), modifiant, false, std::nullopt, std::nullopt};
    return nullptr;
  }
  const bool saut = terminer_par_saut(*texte);
  e.cache = FichierProfil{chemin, std::move(*texte), modifiant, saut, std::nullopt, std::nullopt};
  // A text read under another spelling of the name is not kept as the name's own.
  if (nom == chemin) e.cache->signature = signature_de(etat_lu);
  return &e.cache->contenu;
}

// Runs `fonction` over the lines of `texte` (ends LF, CR or CR LF) until it answers non-zero.
template <typename Fonction>
void parcourir_lignes(std::string_view texte, Fonction&& fonction) {
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t fin = p;
    while (fin < texte.size() && texte[fin] != '\n' && texte[fin] != '\r') ++fin;
    std::size_t suivante = fin;
    if (suivante < texte.size()) {
      ++suivante;
      if (texte[fin] == '\r' && suivante < texte.size() && texte[suivante] == '\n') ++suivante;
    }
    if (fonction(texte.substr(p, fin - p)) != 0) return;
    p = suivante;
  }
}

// ---------------------------------------------------------------------------------------------
// Lines

bool est_entete(std::string_view ligne) {
  return ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']';
}

std::string_view nom_entete(std::string_view ligne) { return ligne.substr(1, ligne.size() - 2); }

// Key and value of a key line: split at the first '=' past the line's first byte.
std::optional<std::pair<std::string_view, std::string_view>> cle_valeur(std::string_view ligne) {
  if (ligne.size() < 2) return std::nullopt;
  const std::size_t egal = ligne.find('=', 1);
  if (egal == std::string_view::npos) return std::nullopt;
  return std::pair{ligne.substr(0, egal), ligne.substr(egal + 1)};
}

int ligne_lecture(Appel& a, std::string_view ligne) {
  if (ligne.size() < 2) return 0;
  if (est_entete(ligne)) {
    a.etat = nom_entete(ligne) == a.section ? kDansSection : kHorsSection;
    return 0;
  }
  if (a.etat != kDansSection) return 0;
  const auto cv = cle_valeur(ligne);
  if (!cv || cv->first != *a.cle || cv->second.empty()) return 0;
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(cv->second.size(), a.taille - 1));
  std::memcpy(a.tampon, cv->second.data(), n);
  a.tampon[n] = '\0';
  a.longueur = n;
  a.etat = kCleTrouvee;
  return 1;
}

void ajouter_ligne(Appel& a, std::string_view ligne) {
  if (a.ligne > 0) a.nouveau.append("\r\n");
  a.nouveau.append(ligne);
}

void ajouter_cle(Appel& a) {
  a.nouveau.append("\r\n").append(*a.cle).append("=").append(*a.valeur);
}

int ligne_ecriture(Appel& a, std::string_view ligne) {
  if (a.etat == kTermine) {
    ajouter_ligne(a, ligne);
  } else if (est_entete(ligne)) {
    if (a.etat == kDansSection) {
      // The key was not in its section: it becomes the section's last line.
      if (a.valeur) ajouter_cle(a);
      a.etat = kTermine;
      a.copie = true;
      ajouter_ligne(a, ligne);
    } else if (nom_entete(ligne) == a.section) {
      a.copie = a.cle.has_value();  // a deleted section loses its header and its lines
      if (a.cle) a.etat = kDansSection;
      if (a.copie) ajouter_ligne(a, ligne);
    } else {
      a.copie = true;
      ajouter_ligne(a, ligne);
    }
  } else if (const auto cv = a.etat == kDansSection ? cle_valeur(ligne) : std::nullopt;
             cv && cv->first == *a.cle) {
    if (a.valeur) {
      ajouter_ligne(a, ligne.substr(0, cv->first.size() + 1));
      a.nouveau.append(*a.valeur);
    }
    a.etat = kTermine;
  } else if (a.copie) {
    ajouter_ligne(a, ligne);
  }
  ++a.ligne;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Operations, under the lock

std::string_view vue(const char* texte) {
  return texte ? std::string_view(texte) : std::string_view();
}

uint32_t lire_chaine(EtatProfils& e, const char* section, const char* cle, const char* defaut,
                     char* tampon, uint32_t taille, const char* fichier) {
  // The default may be the buffer itself.
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(vue(defaut).size(), taille - 1));
  if (defaut != nullptr) std::memmove(tampon, defaut, n);
  tampon[n] = '\0';
  if (section == nullptr || cle == nullptr || fichier == nullptr) return n;
  e.appel = Appel{};
  Appel& a = e.appel;
  a.section = section;
  a.cle = cle;
  a.tampon = tampon;
  a.taille = taille;
  a.longueur = n;
  if (const std::string* texte = charger(e, fichier, false))
    parcourir_lignes(*texte, [&](std::string_view l) { return ligne_lecture(a, l); });
  return a.longueur;
}

// What is written into a file is one key and one value: a section, key or value holding CR or LF
// (it would not keep to its line), or a key holding "=" (the key would end there), is refused.
bool cle_sur_sa_ligne(const Ini_Cle& c) {
  return Ini_CleEcrivable(vue(c.section), vue(c.cle), vue(c.valeur));
}

// Sets, deletes a key or deletes a section in the cached text of `fichier`; 0, with nothing
// changed, for a name or value that would not keep to its line, or when memory ran out.
int ecrire_cle(EtatProfils& e, const char* section, const char* cle, const char* valeur,
               const char* fichier) {
  if (!cle_sur_sa_ligne({section, cle, valeur})) return 0;
  e.appel = Appel{};
  Appel& a = e.appel;
  a.section = section;
  if (cle) a.cle = cle;
  if (cle && valeur) a.valeur = valeur;
  try {
    a.nouveau.reserve(kCapaciteNouveauTexte);
    if (const std::string* texte = charger(e, fichier, false))
      parcourir_lignes(*texte, [&](std::string_view l) { return ligne_ecriture(a, l); });
    if (a.etat != kTermine && a.cle && a.valeur) {
      if (a.etat == kHorsSection) {
        if (!a.nouveau.empty()) a.nouveau.append("\r\n");
        a.nouveau.append("[").append(a.section).append("]");
      }
      ajouter_cle(a);
    }
  } catch (const std::bad_alloc&) {
    // The cached text is untouched: the change is simply not made.
    a.nouveau = std::string();
    return 0;
  }
  // A change that leaves the text as the disk has it changes nothing, nor do changes that put
  // it back as the disk has it: the file is not rewritten for them.
  FichierProfil& f = *e.cache;
  const bool connu = !f.modifie || f.texte_disque.has_value();
  const bool change =
      !connu || a.nouveau != (f.modifie ? std::string_view(*f.texte_disque) : f.tel_que_sur_disque());
  if (change && !f.modifie) f.texte_disque = std::string(f.tel_que_sur_disque());
  if (!change) f.texte_disque.reset();
  f.contenu.swap(a.nouveau);
  avancer_generation(e);
  f.modifie = change;
  if (change) f.signature.reset();
  f.saut_ajoute = false;  // the text is now exactly the one rebuilt
  a.nouveau = std::string();
  return 1;
}

int vider(EtatProfils& e, const char* fichier, bool synchroniser = false) {
  bool fait = false;
  bool echec = false;
  if (e.cache && (fichier == nullptr || e.cache->chemin == fichier)) {
    if (!ecrire_disque(*e.cache, synchroniser)) return 0;  // the cache is kept as it is
    e.cache.reset();
    avancer_generation(e);
    fait = true;
  }
  // Texts whose write-back failed at a switch are written now, or the flush reports them.
  for (auto it = e.non_ecrits.begin(); it != e.non_ecrits.end();) {
    if (fichier != nullptr && it->chemin != fichier) {
      ++it;
    } else if (ecrire_disque(*it, synchroniser)) {
      it = e.non_ecrits.erase(it);
      fait = true;
    } else {
      echec = true;
      ++it;
    }
  }
  return fait && !echec ? 1 : 0;
}

// Drops the cached copy of `fichier`, so that its next request reads the disk.
void oublier(EtatProfils& e, const char* fichier) {
  if (!e.cache || e.cache->chemin != fichier) return;
  e.cache.reset();
  avancer_generation(e);
}

// Writes the changes pending for `fichier` back (its cached text, or one kept aside) and drops
// its copy; false when a pending text could not be written (it stays pending).
bool liberer(EtatProfils& e, const char* fichier) {
  if (e.cache && e.cache->chemin == fichier && !e.cache->modifie) {
    oublier(e, fichier);
    return true;
  }
  const bool en_attente =
      (e.cache && e.cache->chemin == fichier) ||
      std::any_of(e.non_ecrits.begin(), e.non_ecrits.end(),
                  [&](const FichierProfil& f) { return f.chemin == fichier; });
  return !en_attente || vider(e, fichier) == 1;
}

struct Verrou {
  EtatProfils& e;
  explicit Verrou(EtatProfils& e_) : e(e_) {
    Ini_InitialiserVerrou();
    e.verrou.lock();
  }
  ~Verrou() { e.verrou.unlock(); }
  Verrou(const Verrou&) = delete;
  Verrou& operator=(const Verrou&) = delete;
};

// The first character of a key, upper-cased (a to z only).
char lire_caractere(const char* section, const char* cle, const char* defaut, const char* fichier) {
  char c[2];
  GetPrivateProfileString(section, cle, defaut, c, sizeof c, fichier);
  return (c[0] >= 'a' && c[0] <= 'z') ? static_cast<char>(c[0] - 'a' + 'A') : c[0];
}

int ajouter_a_la_valeur(const char* section, const char* cle, const char* texte, bool liste,
                        const char* fichier) {
  if (texte == nullptr) {
    WritePrivateProfileString(section, cle, nullptr, fichier);
    return 1;
  }
  char valeur[kTailleValeurComposee];
  const auto n = static_cast<std::size_t>(
      GetPrivateProfileString(section, cle, "", valeur, sizeof valeur, fichier));
  const bool plus = liste && n > 0;
  const std::size_t ajout = std::strlen(texte) + (plus ? 1 : 0);
  if (n + ajout <= kTailleValeurComposee - 1) {
    char* p = valeur + n;
    if (plus) *p++ = '+';
    std::memcpy(p, texte, std::strlen(texte) + 1);
  }
  WritePrivateProfileString(section, cle, valeur, fichier);
  return 1;
}

// The names "[<name>]" of the file as it is on disk (lines with leading blanks skipped, any
// last byte closing them).
std::set<std::string, std::less<>> noms_sur_disque(const char* fichier) {
  std::set<std::string, std::less<>> noms;
  const std::optional<std::string> texte = fichier ? lire_disque(fichier) : std::nullopt;
  if (!texte) return noms;
  parcourir_lignes(*texte, [&](std::string_view l) {
    const std::size_t debut = l.find_first_not_of(' ');
    if (debut != std::string_view::npos && l.size() - debut >= 2 && l[debut] == '[')
      noms.emplace(l.substr(debut + 1, l.size() - debut - 2));
    return 0;
  });
  return noms;
}

// "<base>_<n>", cut to `Taille` - 1 bytes.
template <std::size_t Taille>
std::array<char, Taille> nom_numerote(const char* base, int32_t n) {
  std::array<char, Taille> nom{};
  std::snprintf(nom.data(), Taille, "%s_%d", base ? base : "", static_cast<int>(n));
  return nom;
}

}  // namespace

// =============================================================================================

int32_t GetPrivateProfileString(const char* section, const char* cle, const char* defaut,
                                char* tampon, uint32_t taille, const char* fichier) {
  if (tampon == nullptr || taille == 0) return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    return static_cast<int32_t>(lire_chaine(e, section, cle, defaut, tampon, taille, fichier));
  } catch (const std::bad_alloc&) {
    // The file could not be loaded: the buffer holds the default.
    return static_cast<int32_t>(std::strlen(tampon));
  }
}

uint32_t GetPrivateProfileInt(const char* section, const char* cle, int32_t defaut,
                              const char* fichier) {
  char texte[12];
  std::snprintf(texte, sizeof texte, "%d", static_cast<int>(defaut));
  GetPrivateProfileString(section, cle, texte, texte, sizeof texte, fichier);
  int64_t valeur = 0;
  if (ChaineZVersEntier(texte, &valeur) != 0 || valeur < 0) return 0;
  return static_cast<uint32_t>(valeur);
}

int WritePrivateProfileString(const char* section, const char* cle, const char* valeur,
                              const char* fichier) {
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    if (fichier == nullptr) return vider(e, nullptr);
    if (section == nullptr) return vider(e, fichier);
    return ecrire_cle(e, section, cle, valeur, fichier);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int Ini_ViderSiModifie(const char* fichier, bool synchroniser) {
  if (fichier == nullptr) return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    if (e.cache && e.cache->chemin == fichier && !e.cache->modifie) {
      oublier(e, fichier);
      return 1;
    }
    return vider(e, fichier, synchroniser);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int Ini_EcrireModifications() {
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    bool reste = false;
    if (e.cache && e.cache->modifie) {
      if (ecrire_disque(*e.cache)) {
        // The text is now the disk's: kept cached, without a state to trust (just written).
        e.cache->modifie = false;
        e.cache->saut_ajoute = false;
        e.cache->texte_disque.reset();
        e.cache->signature.reset();
      } else {
        reste = true;
      }
    }
    if (!e.non_ecrits.empty() && !ecrire_non_ecrits(e)) reste = true;
    return reste ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int Ini_EcrireCleSurDisque(const char* section, const char* cle, const char* valeur,
                           const char* fichier) {
  if (section == nullptr || cle == nullptr || fichier == nullptr) return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    if (!cle_sur_sa_ligne({section, cle, valeur})) return 0;
    // The file as the engine held it before this key: a write the disk refuses leaves it so, so
    // that the refused value is neither read back nor written at a later switch or flush.
    charger(e, fichier, false);
    std::optional<FichierProfil> avant = e.cache;
    if (ecrire_cle(e, section, cle, valeur, fichier) == 0) return 0;
    if (vider(e, fichier) == 1) return 1;
    if (avant && e.cache && e.cache->chemin == fichier) {
      e.cache = std::move(avant);
      avancer_generation(e);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

namespace {

// The name in `dossier` that a profile name stands for, as nom_sur_disque chooses it, but seen
// without following a link: an entry of any kind counts, so that a link in place is the name
// chosen (and then refused), never the file it leads to.
std::string nom_pair(const thelvane::runtime::DossierTenu& dossier, const std::string& nom) {
  const auto present = [&](const std::string& n) {
    struct stat s{};
    return ::fstatat(dossier.fd(), n.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0;
  };
  if (nom.empty() || present(nom)) return nom;
  std::string essai = nom;
  for (std::size_t i = 1; i < essai.size(); ++i) essai[i] = minuscule(essai[i]);
  if (present(essai)) return essai;
  essai[0] = minuscule(essai[0]);
  if (present(essai)) return essai;
  return nom;
}

}  // namespace

int Ini_EcrireClePair(std::string_view section, std::string_view cle,
                      std::optional<std::string_view> valeur, const std::string& fichier) {
  namespace rt = thelvane::runtime;
  if (fichier.empty() || section.empty() || cle.empty() ||
      !Ini_CleEcrivable(section, cle, valeur.value_or(std::string_view())))
    return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  try {
    // What the application left pending for this file goes first, through its own path.
    if (!liberer(e, fichier.c_str())) return 0;
    oublier(e, fichier.c_str());
    const auto [chemin_dossier, nom_donne] = rt::dossier_et_nom(fichier);
    if (nom_donne.empty() || nom_donne == "." || nom_donne == "..") return 0;
    rt::DossierTenu dossier(chemin_dossier);
    if (!dossier.ouvert()) return 0;
    const std::string nom = nom_pair(dossier, nom_donne);
    struct stat s{};
    const bool existe = ::fstatat(dossier.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0;
    if (existe && (!S_ISREG(s.st_mode) || s.st_nlink != 1)) return 0;
    if (!existe && errno != ENOENT) return 0;
    std::string texte;
    if (existe) {
      // Opened once without following a link; checked again on what was opened.
      const int fd = rt::ouvrir_pour_lire(dossier, nom);
      if (fd < 0) return 0;
      const bool lu = [&] {
        char bloc[65536];
        for (;;) {
          const ssize_t n = ::read(fd, bloc, sizeof bloc);
          if (n == 0) return true;
          if (n < 0) {
            if (errno == EINTR) continue;
            return false;
          }
          texte.append(bloc, static_cast<std::size_t>(n));
        }
      }();
      ::close(fd);
      if (!lu) return 0;
    }
    // The key is set by the engine's own rules on a copy of its own, apart from the cache.
    EtatProfils copie;
    const bool saut = terminer_par_saut(texte);
    copie.cache = FichierProfil{fichier, std::move(texte), false, saut, std::nullopt, std::nullopt};
    const std::string cle_c(cle), section_c(section), valeur_c(valeur.value_or(""));
    if (ecrire_cle(copie, section_c.c_str(), cle_c.c_str(), valeur ? valeur_c.c_str() : nullptr,
                   fichier.c_str()) == 0)
      return 0;
    if (!copie.cache->modifie) return 1;
    const mode_t mode =
        existe ? (s.st_mode & 07777) : thelvane::plateforme::mode_sous_masque(kModeProfil);
    return rt::remplacer_sur(dossier.chemin_tenu(""), nom, copie.cache->contenu, mode) ==
                   rt::EchecEcriture::aucun
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int Ini_EcrireClesSynchronise(const char* fichier, std::initializer_list<Ini_Cle> cles) {
  if (fichier == nullptr || fichier[0] == '\0') return 0;
  if (!std::all_of(cles.begin(), cles.end(), cle_sur_sa_ligne)) return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  bool libere = false;
  try {
    // The keys are set on the text as the disk has it: another station may have written since.
    if (!liberer(e, fichier)) return 0;
    libere = true;
    bool fait = true;
    for (const Ini_Cle& c : cles)
      if (fait && c.section != nullptr)
        fait = ecrire_cle(e, c.section, c.cle, c.valeur, fichier) == 1;
    if (fait && e.cache && e.cache->chemin == fichier && e.cache->modifie)
      fait = ecrire_disque(*e.cache, true);
    // Written or not, the copy goes: the keys of a failed write are not set anywhere, and the
    // next read is the disk's.
    oublier(e, fichier);
    return fait ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // Only this write's keys can be in the copy once the pending changes are on disk.
    if (libere) oublier(e, fichier);
    return 0;
  }
}

bool Ini_TexteSurUneLigne(std::string_view texte) {
  return texte.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool Ini_CleEcrivable(std::string_view section, std::string_view cle, std::string_view valeur) {
  return Ini_TexteSurUneLigne(section) && Ini_TexteSurUneLigne(cle) &&
         Ini_TexteSurUneLigne(valeur) && cle.find('=') == std::string_view::npos;
}

void Ini_ParcourirFichier(const char* fichier, int modifiant, Ini_FonctionLigne fonction) {
  if (fichier == nullptr) return;
  const std::string* texte = nullptr;
  // A modifying walk may change the cached text through its line function.
  if (modifiant != 0) avancer_generation(etat());
  try {
    texte = charger(etat(), fichier, modifiant != 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (texte == nullptr || fonction == nullptr) return;
  // A line longer than a 16-bit length reaches an outside line function cut to 65 535 bytes.
  parcourir_lignes(*texte, [&](std::string_view l) {
    return fonction(l.data(), static_cast<uint16_t>(std::min<std::size_t>(l.size(), 65535)));
  });
}

int Ini_LigneLecture(const char* ligne, uint16_t longueur) {
  return ligne_lecture(etat().appel, std::string_view(ligne, longueur));
}

int Ini_LigneEcriture(const char* ligne, uint16_t longueur) {
  return ligne_ecriture(etat().appel, std::string_view(ligne, longueur));
}

void Ini_InitialiserVerrou() {
  static std::once_flag annonce;
  std::call_once(annonce, [] {
    Trace_Analyse("Mutex INI - Initialisation - [%d]\n", 0);
  });
}

void Ini_Verrouiller() {
  Ini_InitialiserVerrou();
  etat().verrou.lock();
}

void Ini_Deverrouiller() { etat().verrou.unlock(); }

// The lock lives as long as the process: there is nothing to destroy.
void Ini_DetruireVerrou() {}

const char* Ini_SectionParametres() { return "Paramètres"_w1252.c_str(); }

const char* Ini_SectionRepertoires() { return "Répertoires"_w1252.c_str(); }

std::string Ini_LireCle(const char* section, const char* cle, const char* defaut,
                        const char* fichier, uint32_t taille) {
  if (taille == 0) return {};
  std::string valeur(taille, '\0');
  GetPrivateProfileString(section, cle, defaut, valeur.data(), taille, fichier);
  valeur.resize(std::strlen(valeur.c_str()));
  return valeur;
}

int Ini_LireOuiNon(const char* section, const char* cle, int defautOui, const char* fichier) {
  return lire_caractere(section, cle, defautOui ? "O" : "N", fichier) == 'O' ? 1 : 0;
}

int Ini_LireOuiNonR(const char* section, const char* cle, const char* fichier) {
  switch (lire_caractere(section, cle, "R", fichier)) {
    case 'O': return 2;
    case 'N': return 3;
    default: return 4;
  }
}

int Ini_CleRenseignee(const char* section, const char* cle, const char* fichier) {
  return lire_caractere(section, cle, "", fichier) != '\0' ? 1 : 0;
}

int Ini_AjouterTexte(const char* section, const char* cle, const char* texte,
                     const char* fichier) {
  return ajouter_a_la_valeur(section, cle, texte, false, fichier);
}

int Ini_AjouterListe(const char* section, const char* cle, const char* element,
                     const char* fichier) {
  return ajouter_a_la_valeur(section, cle, element, true, fichier);
}

int Ini_AjouterListeNumerotee(int drapeau, int32_t numero, const char* prefixe,
                              const char* section, const char* cle, const char* element,
                              const char* fichier) {
  if (drapeau != 0 && numero != 0) {
    const auto section_n = nom_numerote<kTailleNomNumerote>(prefixe, numero);
    std::array<char, kTailleNomNumerote> cle_n{};
    if (vue(prefixe) == vue(section))
      std::snprintf(cle_n.data(), cle_n.size(), "%s", cle ? cle : "");
    else
      std::snprintf(cle_n.data(), cle_n.size(), "%s_%s", section ? section : "", cle ? cle : "");
    return Ini_AjouterListe(section_n.data(), cle_n.data(), element, fichier);
  }
  if (element == nullptr) {
    if (numero < 2) WritePrivateProfileString(section, cle, nullptr, fichier);
    return 1;
  }
  return Ini_AjouterListe(section, cle, element, fichier);
}

int32_t Ini_LireSectionsNumerotees(const char* section, const char* cle, const char* defaut,
                                   char* tampon, uint32_t taille, const char* fichier) {
  if (tampon == nullptr || taille == 0) return 0;
  char copie_defaut[kTailleDefautNumerote];
  std::snprintf(copie_defaut, sizeof copie_defaut, "%s", defaut ? defaut : "");
  const int32_t plain = GetPrivateProfileString(section, cle, "", tampon, taille, fichier);
  if (plain > 0) return plain;

  int32_t n = 0;
  try {
    const auto noms = noms_sur_disque(fichier);
    while (noms.contains(nom_numerote<kTailleNomSectionNumerotee>(section, n + 1).data())) ++n;
  } catch (const std::bad_alloc&) {
    n = 0;  // read as a file without numbered sections
  }
  if (n == 0)
    return GetPrivateProfileString(section, cle, copie_defaut, tampon, taille, fichier);

  constexpr std::string_view neant = "Néant"_w1252;
  const std::string_view defaut_vu = copie_defaut;
  uint32_t pos = 0;
  bool trouve = false;
  tampon[0] = '\0';
  for (int32_t k = 1; k <= n; ++k) {
    if (k > 1 && pos < taille - 1) {
      tampon[pos++] = '+';
      tampon[pos] = '\0';
    }
    const auto nom = nom_numerote<kTailleNomSectionNumerotee>(section, k);
    const auto lu = static_cast<uint32_t>(
        GetPrivateProfileString(nom.data(), cle, "", tampon + pos, taille - pos, fichier));
    if (lu > 0) {
      trouve = true;
      pos += lu;
      continue;
    }
    const std::string_view remplacant = !defaut_vu.empty() && pos + defaut_vu.size() <= taille - 1
                                            ? defaut_vu
                                        : pos + neant.size() <= taille - 1 ? std::string_view(neant)
                                                                           : std::string_view();
    // No room for either replacement leaves the section's share empty (and the view null).
    if (!remplacant.empty()) std::memcpy(tampon + pos, remplacant.data(), remplacant.size());
    pos += static_cast<uint32_t>(remplacant.size());
    tampon[pos] = '\0';
  }
  if (trouve) return static_cast<int32_t>(pos);
  tampon[0] = '\0';
  return GetPrivateProfileString(section, cle, copie_defaut, tampon, taille, fichier);
}

int Ini_CopierCle(const char* section, const char* cle, const char* destination,
                  const char* source) {
  char valeur[kTailleValeurComposee];
  if (GetPrivateProfileString(section, cle, "", valeur, sizeof valeur, source) > 0)
    WritePrivateProfileString(section, cle, valeur, destination);
  return 1;
}

int INILIB_FreeLibrary() {
  std::fputs("INILIB_FreeLibrary - START\n", stdout);
  std::fputs("INILIB_FreeLibrary - END\n", stdout);
  return 1;
}

void Ini_EcrirePrive(const char* fichier, bool prive) {
  if (fichier == nullptr || fichier[0] == '\0') return;
  EtatProfils& e = etat();
  Verrou v(e);
  const auto it = std::find(e.prives.begin(), e.prives.end(), fichier);
  if (!prive) {
    if (it != e.prives.end()) e.prives.erase(it);
    return;
  }
  try {
    if (it == e.prives.end()) e.prives.emplace_back(fichier);
  } catch (const std::bad_alloc&) {
  }
}

void Ini_PreparerFichierPrive(const char* fichier) {
  if (fichier == nullptr) return;
  const int fd = ::open(fichier, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat s{};
  if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && (s.st_mode & 077) != 0)
    ::fchmod(fd, s.st_mode & 0700);
  ::close(fd);
}

bool Ini_EcrireFichierPrive(const char* fichier, std::string_view contenu) {
  if (fichier == nullptr || fichier[0] == '\0') return false;
  Ini_Supprimer(fichier);
  const int fd = ::open(fichier, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t p = 0; p < contenu.size();) {
    const ssize_t n = ::write(fd, contenu.data() + p, contenu.size() - p);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

int Ini_Supprimer(const char* fichier) {
  if (fichier == nullptr || fichier[0] == '\0') return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  if (e.cache && e.cache->chemin == fichier) {
    e.cache.reset();
    avancer_generation(e);
  }
  std::erase_if(e.non_ecrits, [&](const FichierProfil& f) { return f.chemin == fichier; });
  std::erase_if(e.images, [&](const FichierProfil& f) { return f.chemin == fichier; });
  if (::unlink(fichier) == 0) return 1;
  if (errno != ENOENT) return 0;
  // The spellings a read of the name would have found in its place (nom_sur_disque).
  const std::string chemin = fichier;
  const std::size_t barre = chemin.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  std::string essai = chemin;
  for (std::size_t i = debut + 1; i < essai.size(); ++i) essai[i] = minuscule(essai[i]);
  if (essai != chemin && ::unlink(essai.c_str()) == 0) return 1;
  if (debut < essai.size() && essai[debut] != minuscule(essai[debut])) {
    essai[debut] = minuscule(essai[debut]);
    if (::unlink(essai.c_str()) == 0) return 1;
  }
  return 0;
}

int Ini_Revalider(const char* fichier) {
  if (fichier == nullptr) return 0;
  EtatProfils& e = etat();
  Verrou v(e);
  auto meme_fichier = [&](const FichierProfil& f) {
    if (!f.signature) return false;
    struct stat s{};
    return ::stat(fichier, &s) == 0 && signature_de(s) == f.signature;
  };
  if (e.cache && e.cache->chemin == fichier) {
    // The application's own pending changes reach the disk first, as a switch to another file
    // would write them: a request starts from settings that are on disk.
    if (e.cache->modifie) return vider(e, fichier);
    if (meme_fichier(*e.cache)) return 0;
    oublier(e, fichier);
    return 1;
  }
  // Not cached: its image, when it still stands, is what the next read takes; otherwise the
  // next read is the disk's, and the values kept by readers (Ini_CleSuivie) must be read again.
  auto image = std::find_if(e.images.begin(), e.images.end(),
                            [&](const FichierProfil& i) { return i.chemin == fichier; });
  if (image != e.images.end() && meme_fichier(*image)) return 0;
  if (image != e.images.end()) e.images.erase(image);
  avancer_generation(e);
  return 1;
}

void Ini_ReinitialiserPourTests() {
  EtatProfils& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou);
  e.cache.reset();
  e.non_ecrits.clear();
  e.images.clear();
  e.prives.clear();
  avancer_generation(e);
}

uint64_t Ini_Generation() { return etat().generation.load(std::memory_order_acquire); }

Ini_CleSuivie::Ini_CleSuivie(const char* section, const char* cle, uint32_t taille)
    : section_(vue(section)), cle_(vue(cle)), taille_(taille) {}

const std::string& Ini_CleSuivie::lire(const char* defaut, const char* fichier) {
  const std::string_view defaut_vu = vue(defaut);
  const std::string_view fichier_vu = vue(fichier);
  if (lue_ && Ini_Generation() == generation_ && fichier_vu == fichier_ &&
      defaut_vu == defaut_) {
    return valeur_;
  }
  lue_ = false;
  fichier_.assign(fichier_vu);
  defaut_.assign(defaut_vu);
  valeur_.assign(taille_, '\0');
  if (taille_ == 0) {
    valeur_.clear();
    return valeur_;
  }
  EtatProfils& e = etat();
  {
    Verrou v(e);
    try {
      lire_chaine(e, section_.c_str(), cle_.c_str(), defaut, valeur_.data(), taille_, fichier);
    } catch (const std::bad_alloc&) {
      // The file could not be loaded: the buffer holds the default, and nothing is kept.
      valeur_.resize(std::strlen(valeur_.c_str()));
      return valeur_;
    }
    // The generation the value answers for, loading of the file included.
    generation_ = e.generation.load(std::memory_order_acquire);
  }
  valeur_.resize(std::strlen(valeur_.c_str()));
  lue_ = true;
  return valeur_;
}

bool Ini_CleSuivie::oui(int defautOui, const char* fichier) {
  const std::string& valeur = lire(defautOui ? "O" : "N", fichier);
  const char c = valeur.empty() ? '\0' : valeur[0];
  return c == 'O' || c == 'o';
}
