/*
 * Serves numbered disk files and growable in-memory files from two process-wide tables of five
 * slots, plus whole-file reads and folder creation that take no slot. Callers open a slot, pass
 * its number to each operation and close it; `pris` turns the number into the slot or refuses it.
 * Each slot carries its own position, so disk transfers go through pread and pwrite and the
 * descriptor's offset plays no part. Loading a memory file takes a disk slot for the time of the
 * copy, hence needs a free slot in both tables, while saving replaces the file on disk without a
 * disk slot and frees the memory slot whatever the outcome. The scrambled form adds a 16-byte
 * header, which loading uses to tell it from a plain file.
 */
#include "fichiers_memoire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brouilleur.h"
#include "dossier_application.h"
#include "fichier_atomique.h"

namespace {

// Counts the terminating zero: the longest path that fits has 1 023 bytes.
constexpr std::size_t kTailleChemin = 1024;
// Serves both as the smallest first block of a memory file and as the least room added past the
// position when it grows.
constexpr int64_t kCapaciteMinimale = 4096;
constexpr std::size_t kTailleCopie = 8192;
constexpr std::size_t kChiffresLongueur = 12;  // octal digits of the plain length
constexpr std::string_view kJournalPilote = "Driver.log";

// The mode doubles as the occupancy mark of a slot: kLibre means free, whatever the other fields
// hold.
enum ModeFichier : int32_t { kLibre = -1, kLecture = 0, kEcriture = 1, kLectureEcriture = 2 };

// A default-built slot is a free one, which `liberer` relies on. The path kept is the name really
// opened, perhaps lower-cased, not the one asked for.
struct FichierOuvert {
  char chemin[kTailleChemin] = {};
  int32_t descripteur = -1;
  int32_t mode = kLibre;
  int64_t taille = 0;
  int64_t position = 0;
};

// The slot owns `bloc`. Bytes from `taille` up to `capacite` are uninitialised, so reads stop at
// `taille`; `position` may lie beyond it after a truncation.
struct MemFichier {
  unsigned char* bloc = nullptr;
  int64_t capacite = 0;
  int32_t mode = kLibre;
  int64_t taille = 0;
  int64_t position = 0;
};

// The two process-wide tables, each with its highest-slot counter.
template <typename Slot>
struct TableSlots {
  // The size must agree with kNombreFichiersOuverts and kNombreMemFichiers, which bound the
  // closing loops of the reset for tests.
  std::array<Slot, 5> slots{};
  // No taken slot lies above this counter, but the slot it points to may itself be free.
  int32_t plus_haut = -1;

  // When the counter is at most 3 it rises by one and that slot is used; otherwise the first
  // free slot. -1 when none is free.
  int32_t choisir() {
    // The counter rises before the caller has filled the slot. If the opening then fails, the slot
    // stays free with the counter already past it, and the scan below finds it again once the
    // counter has reached 4.
    if (plus_haut <= 3 && slots[static_cast<std::size_t>(plus_haut + 1)].mode == kLibre)
      return ++plus_haut;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].mode == kLibre) return static_cast<int32_t>(i);
    return -1;
  }

  // The counter goes down by one at most, without skipping slots freed earlier. With 0, 1 and 2
  // taken, freeing 1 then 2 leaves it at 1, and the next file gets slot 2 although 1 is free too.
  void liberer(int32_t slot) {
    slots[static_cast<std::size_t>(slot)] = Slot{};
    if (slot == plus_haut) --plus_haut;
  }

  // Gate for slot numbers coming from callers: out of range or free gives null, which the
  // operations turn into their error result.
  Slot* pris(int32_t slot) {
    if (slot < 0 || slot >= static_cast<int32_t>(slots.size())) return nullptr;
    Slot& s = slots[static_cast<std::size_t>(slot)];
    return s.mode == kLibre ? nullptr : &s;
  }
};

struct EtatFichiers {
  TableSlots<FichierOuvert> fichiers;
  TableSlots<MemFichier> memoires;
};

// Built at the first call, so it does not depend on the order in which static objects are
// initialised. The slots sit in fixed arrays: a reference to one stays valid while others are
// opened or closed.
EtatFichiers& etat() {
  static EtatFichiers e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Creation modes: new files 0644 and folders 0755 under the process umask; scrambled files
// 0600, as mkstemp makes them.

constexpr mode_t kModeFichier = 0644;
constexpr mode_t kModeDossier = 0755;

// ---------------------------------------------------------------------------------------------
// Plain I/O

bool ecrire_tout(int fd, const void* octets, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(octets);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    // A signal arrived before anything was written: the same bytes are tried again.
    if (k < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, otherwise the loop could turn forever.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Gives the number of bytes read, less than `n` at the end of the file or on an error; callers
// compare it with what they wanted. A short pread is continued where it stopped.
int64_t lire_a(int fd, void* tampon, int64_t n, int64_t position) {
  auto* p = static_cast<unsigned char*>(tampon);
  int64_t lus = 0;
  while (lus < n) {
    const ssize_t k = ::pread(fd, p + lus, static_cast<std::size_t>(n - lus), position + lus);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    lus += k;
  }
  return lus;
}

// Counterpart of `lire_a`: a count below `n` means the writing stopped on an error, with the first
// bytes already in the file.
int64_t ecrire_a(int fd, const void* octets, int64_t n, int64_t position) {
  const auto* p = static_cast<const unsigned char*>(octets);
  int64_t ecrits = 0;
  while (ecrits < n) {
    const ssize_t k =
        ::pwrite(fd, p + ecrits, static_cast<std::size_t>(n - ecrits), position + ecrits);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    ecrits += k;
  }
  return ecrits;
}

// Puts `morceaux` in place of `chemin` through a temporary file beside it; `mode` given under
// the process mask, or left as mkstemp makes it (0600) when absent.
bool remplacer_fichier(const std::string& chemin,
                       std::initializer_list<std::span<const unsigned char>> morceaux,
                       std::optional<mode_t> mode) {
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(chemin, morceaux, mode ? pf::mode_sous_masque(*mode) : 0600) ==
         pf::EchecRemplacement::aucun;
}

// ---------------------------------------------------------------------------------------------
// Disk slots

bool est_fichier(const char* chemin) {
  struct stat s{};
  return chemin != nullptr && ::stat(chemin, &s) == 0 && S_ISREG(s.st_mode);
}

// Asks the open descriptor rather than the path, so the answer concerns the very file that was
// opened even if the name has since been given to another.
bool fichier_regulier(int fd) {
  struct stat s{};
  return ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
}

bool est_dossier(const char* chemin) {
  struct stat s{};
  return chemin != nullptr && ::stat(chemin, &s) == 0 && S_ISDIR(s.st_mode);
}

// ASCII letters only, whatever the locale: bytes of accented letters pass unchanged.
char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The name under which a file to read is opened: as given when it exists; else its last
// component lower-cased but for its first character, then wholly lower-cased. Empty for a path
// ending with "/" that names no file.
std::string nom_a_lire(std::string chemin) {
  // For "d/Entete_HTTP.PAR" the names tried are that one, then "d/Entete_http.par", then
  // "d/entete_http.par". Folders along the path keep their case.
  if (est_fichier(chemin.c_str())) return chemin;
  if (!chemin.empty() && chemin.back() == '/') return {};
  const std::size_t debut = chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1;
  for (std::size_t i = debut + 1; i < chemin.size(); ++i) chemin[i] = minuscule(chemin[i]);
  // The second test covers an empty path, which has no first character to lower-case.
  if (est_fichier(chemin.c_str()) || debut >= chemin.size()) return chemin;
  // The last candidate is returned untested: the opening that follows finds out whether it exists.
  chemin[debut] = minuscule(chemin[debut]);
  return chemin;
}

// When no disk slot is free: the requested path and the paths of the five open slots.
void noter_slots_pleins(const char* chemin) {
  const std::string journal =
      std::string(Chemin_DossierApplication()) + std::string(kJournalPilote);
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kModeFichier);
  if (fd < 0) return;
  std::string texte = ">> Erreur File_Open sur " + std::string(chemin) + "\nPile :\n";
  const auto& slots = etat().fichiers.slots;
  // Slots are numbered from 1 in the record: slot 0 appears as "1:".
  for (std::size_t i = 0; i < slots.size(); ++i)
    texte += std::to_string(i + 1) + ":" + slots[i].chemin + "\n";
  // The result is ignored: the caller reports the lack of a slot whether or not the record could
  // be written.
  ecrire_tout(fd, texte.data(), texte.size());
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Memory files

// Grows the block so that it holds at least `capacite` bytes.
bool agrandir(MemFichier& m, int64_t capacite) {
  // Never shrinks. When the reallocation fails the old block and its content stay in place, so the
  // memory file remains usable.
  if (capacite <= m.capacite) return true;
  void* bloc = Memoire_Reallouer(m.bloc, static_cast<std::size_t>(capacite));
  if (bloc == nullptr) return false;
  m.bloc = static_cast<unsigned char*>(bloc);
  m.capacite = capacite;
  return true;
}

// A view into the block, not a copy: it no longer holds once the memory file grows or is closed.
std::span<const unsigned char> contenu(const MemFichier& m) {
  return {m.bloc, static_cast<std::size_t>(m.taille)};
}

// Digits are laid from the last place backwards, three bits at a time. A length of 100 is 144 in
// octal: '4' goes to byte 14, '4' to byte 13, '1' to byte 12, and bytes 3 to 11 get '0'. Twelve
// digits hold lengths up to 68 719 476 735. Bytes 0, 2 and 15 stay zero from the initialisation.
std::array<unsigned char, kTailleEnteteBrouille> entete_pour(int64_t longueur) {
  std::array<unsigned char, kTailleEnteteBrouille> entete{};
  entete[1] = 'a';
  auto reste = static_cast<uint64_t>(longueur);
  for (std::size_t i = 0; i < kChiffresLongueur; ++i) {
    entete[3 + kChiffresLongueur - 1 - i] = static_cast<unsigned char>('0' + (reste & 7));
    reste >>= 3;
  }
  return entete;
}

// Checks the fixed bytes only; the digits are left to `longueur_entete`. A file with these bytes
// but a bad digit therefore fails to load instead of being taken as plain.
bool est_entete(std::span<const unsigned char> octets) {
  return octets.size() == kTailleEnteteBrouille && octets[0] == 0 && octets[1] == 'a' &&
         octets[2] == 0 && octets[15] == 0;
}

// The plain length of a header; nothing when a digit is not octal.
std::optional<int64_t> longueur_entete(std::span<const unsigned char> entete) {
  int64_t longueur = 0;
  for (std::size_t i = 3; i < 3 + kChiffresLongueur; ++i) {
    if (entete[i] < '0' || entete[i] > '7') return std::nullopt;
    // For digits ending in 144 the value goes 1, 12, 100. Twelve digits make 36 bits, so the sum
    // cannot overflow.
    longueur = longueur * 8 + (entete[i] - '0');
  }
  return longueur;
}

// Writes `plain` in the scrambled form over `chemin`.
bool ecrire_brouille(std::span<const unsigned char> plain, const std::string& chemin) {
  const auto entete = entete_pour(static_cast<int64_t>(plain.size()));
  // Rounded up to whole blocks, the added bytes being zero: 20 bytes of content take 32, and none
  // take 0. Scrambling works on this copy, so the caller's content stays plain.
  std::vector<unsigned char> brouille((plain.size() + 15) / 16 * 16);
  std::copy(plain.begin(), plain.end(), brouille.begin());
  const int64_t n =
      Brouiller_Blocs(brouille.data(), static_cast<int64_t>(plain.size()), 0);
  // The count given back must cover the padded length; otherwise nothing is written and the file
  // at `chemin` is left as it was.
  if (n != static_cast<int64_t>(brouille.size())) return false;
  return remplacer_fichier(chemin, {entete, brouille}, std::nullopt);
}

// Copies the rest of a disk file into a memory file through an 8 192-byte buffer, up to the
// first read that gives nothing.
bool copier_vers_memoire(int32_t disque, int32_t memoire) {
  std::array<unsigned char, kTailleCopie> tampon;
  for (;;) {
    const int64_t lus = Fichier_Lire(disque, tampon.data(), tampon.size());
    if (lus < 0) return false;
    if (lus == 0) return true;
    // `lus` is above zero here, so the 0 that MemFichier_Ecrire gives on failure cannot pass for
    // success.
    if (MemFichier_Ecrire(memoire, tampon.data(), lus) != lus) return false;
  }
}

}  // namespace

// =============================================================================================
// Disk files

int32_t Fichier_Ouvrir(const char* chemin, int lecture, int ecriture) {
  if (chemin == nullptr) return -2;
  int drapeaux;
  int32_t mode;
  if (lecture == 1 && ecriture == 0) {
    drapeaux = O_RDONLY;
    mode = kLecture;
  } else if (lecture == 0 && ecriture == 1) {
    // An existing file loses its content at the opening itself, before any write.
    drapeaux = O_WRONLY | O_CREAT | O_TRUNC;
    mode = kEcriture;
  } else if (lecture == 1 && ecriture == 1) {
    drapeaux = O_RDWR;
    mode = kLectureEcriture;
  } else {
    return -3;
  }
  auto& table = etat().fichiers;
  // The slot is chosen before the file is touched: with a full table, opening for writing neither
  // creates nor truncates anything.
  const int32_t slot = table.choisir();
  if (slot < 0) {
    noter_slots_pleins(chemin);
    return -1;
  }
  // A file to write takes the name exactly as given; the search by lower-cased name serves modes
  // that need an existing file.
  const std::string nom = mode == kEcriture ? std::string(chemin) : nom_a_lire(chemin);
  if (nom.empty() || nom.size() >= kTailleChemin) return -2;
  // A file to read is a regular file: a folder would give a bogus size, and a pipe would wait
  // for a writer (hence no waiting at the opening).
  const int fd = ::open(nom.c_str(), drapeaux | O_CLOEXEC | (mode == kLecture ? O_NONBLOCK : 0),
                        kModeFichier);
  if (fd < 0) return -2;
  if (mode == kLecture && !fichier_regulier(fd)) {
    ::close(fd);
    return -2;
  }
  // The size is taken once here, then kept by this slot's own writes and truncations. Growth by
  // another process is not seen, and reads stop at the size known here.
  const off_t taille = ::lseek(fd, 0, SEEK_END);
  if (taille < 0) {
    ::close(fd);
    return -2;
  }
  FichierOuvert& f = table.slots[static_cast<std::size_t>(slot)];
  // Fits with its terminating zero thanks to the length test above.
  std::memcpy(f.chemin, nom.c_str(), nom.size() + 1);
  f.descripteur = fd;
  // From here the slot counts as taken; every earlier return left it free.
  f.mode = mode;
  f.taille = taille;
  f.position = 0;
  return slot;
}

int32_t Fichier_Fermer(int32_t slot) {
  auto& table = etat().fichiers;
  FichierOuvert* f = table.pris(slot);
  if (f == nullptr) return -1;
  // A failed close still releases the descriptor on Linux: the slot is freed either way so that
  // a later close can never hit a descriptor the process has reused since.
  const int resultat = ::close(f->descripteur);
  table.liberer(slot);
  return resultat == 0 ? 0 : -1;
}

int64_t Fichier_Taille(int32_t slot) {
  const FichierOuvert* f = etat().fichiers.pris(slot);
  return f != nullptr ? f->taille : -1;
}

int64_t Fichier_Lire(int32_t slot, void* tampon, int64_t n) {
  FichierOuvert* f = etat().fichiers.pris(slot);
  if (f == nullptr || tampon == nullptr || n < 0) return -1;
  if (f->mode != kLecture && f->mode != kLectureEcriture) return 0;
  // With a size of 10 and a position of 8, asking for 5 gives 2. A position beyond the size makes
  // the difference negative, brought to 0: the result is then 0, not an error.
  const int64_t voulus = std::max<int64_t>(0, std::min(n, f->taille - f->position));
  const int64_t lus = lire_a(f->descripteur, tampon, voulus, f->position);
  // The position moves by what really came, even when the call then returns -1.
  f->position += lus;
  return lus == voulus ? lus : -1;
}

int64_t Fichier_Relire(int32_t slot, void* tampon, int64_t n) {
  FichierOuvert* f = etat().fichiers.pris(slot);
  if (f == nullptr || tampon == nullptr || n < 0) return -1;
  if (f->mode != kLecture && f->mode != kLectureEcriture) return 0;
  // With a position of 3, asking for 5 gives the 3 bytes from the start. A position beyond the end
  // of the file makes the read come up short, hence -1.
  const int64_t voulus = std::min(n, f->position);
  const int64_t lus = lire_a(f->descripteur, tampon, voulus, f->position - voulus);
  return lus == voulus ? lus : -1;
}

int32_t Fichier_Positionner(int32_t slot, int64_t decalage) {
  FichierOuvert* f = etat().fichiers.pris(slot);
  if (f == nullptr || decalage < 0) return -1;
  // No seek is made: the position takes effect at the next transfer, and may lie beyond the end.
  f->position = decalage;
  return 0;
}

int32_t Fichier_Tronquer(int32_t slot, int64_t longueur) {
  FichierOuvert* f = etat().fichiers.pris(slot);
  // A length beyond the present size extends the file with zeros. On a slot opened for reading
  // ftruncate fails and size and position stay as they were.
  if (f == nullptr || longueur < 0 || ::ftruncate(f->descripteur, longueur) != 0) return -1;
  f->taille = longueur;
  f->position = longueur;
  return 0;
}

int64_t Fichier_Position(int32_t slot) {
  const FichierOuvert* f = etat().fichiers.pris(slot);
  return f != nullptr ? f->position : -1;
}

int64_t Fichier_Ecrire(int32_t slot, const void* octets, int64_t n) {
  FichierOuvert* f = etat().fichiers.pris(slot);
  if (f == nullptr || (octets == nullptr && n > 0) || n < 0) return -1;
  if (f->mode != kEcriture && f->mode != kLectureEcriture) return 0;
  // Writing at a position beyond the end leaves a gap that reads as zeros.
  const int64_t ecrits = ecrire_a(f->descripteur, octets, n, f->position);
  // After a partial write, position and size cover the bytes that did reach the file, although the
  // result is -1.
  f->position += ecrits;
  f->taille = std::max(f->taille, f->position);
  return ecrits == n ? n : -1;
}

int FichierExiste(const char* chemin) { return est_fichier(chemin) ? 1 : 0; }

int RepertoireExiste(const char* chemin) { return est_dossier(chemin) ? 1 : 0; }

int CreerRepertoire(const char* chemin) {
  // A folder that already exists gives 0, unlike CreerRepertoireChemin, which counts it as done.
  return chemin != nullptr && ::mkdir(chemin, kModeDossier) == 0 ? 1 : 0;
}

int CreerRepertoireChemin(const char* chemin) {
  if (chemin == nullptr) return 0;
  const std::string complet(chemin);
  if (complet.size() >= kTailleChemin) return 0;
  // Another process may create a folder between the test and the creation; anything else
  // already there (a file) is no folder.
  const auto creer = [](const std::string& prefixe) {
    return prefixe.empty() || est_dossier(prefixe.c_str()) ||
           ::mkdir(prefixe.c_str(), kModeDossier) == 0 ||
           (errno == EEXIST && est_dossier(prefixe.c_str()));
  };
  // For "/a/b/c" the calls make "/a", then "/a/b", and the last line makes the whole path. The
  // search starts at 1 to step over a leading "/". Folders made before a failure are not removed.
  for (std::size_t barre = complet.find('/', 1); barre != std::string::npos;
       barre = complet.find('/', barre + 1))
    if (!creer(complet.substr(0, barre))) return 0;
  return creer(complet) ? 1 : 0;
}

std::optional<std::string> Fichier_LireTout(const std::string& chemin) {
  struct stat s{};
  return Fichier_LireTout(chemin, &s);
}

std::optional<std::string> Fichier_LireTout(const std::string& chemin, struct stat* etat) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait before its type could be
  // checked.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string contenu;
  struct stat& s = *etat;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The size is only a hint for the reservation. Reading goes on until nothing comes, so a file
  // that grows meanwhile, or shows a size of 0 while having content, is still read to its end.
  if (s.st_size > 0) contenu.reserve(static_cast<std::size_t>(s.st_size) + 1);
  char bloc[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloc, sizeof bloc);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    contenu.append(bloc, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contenu;
}

// =============================================================================================
// Memory files

int32_t MemFichier_Ouvrir(const char* /*nom*/, int64_t indiceLongueur, int64_t tailleMinimum) {
  // A hint of 0 with a minimum of 10 000 gives 10 000; with a minimum of 100 it gives 4 096.
  const int64_t capacite =
      std::max(indiceLongueur <= kCapaciteMinimale ? kCapaciteMinimale : indiceLongueur,
               tailleMinimum);
  auto& table = etat().memoires;
  const int32_t slot = table.choisir();
  if (slot < 0) return -1;
  void* bloc = Memoire_Allouer(0, static_cast<std::size_t>(capacite));
  if (bloc == nullptr) return -1;
  void* adresse = Memoire_Verrouiller(bloc);
  if (adresse == nullptr) {
    Memoire_Liberer(bloc);
    return -2;
  }
  MemFichier& m = table.slots[static_cast<std::size_t>(slot)];
  m.bloc = static_cast<unsigned char*>(adresse);
  m.capacite = capacite;
  m.mode = kLectureEcriture;
  m.taille = 0;
  m.position = 0;
  return slot;
}

int32_t MemFichier_Creer(const char* nom) { return MemFichier_Ouvrir(nom, 0, 0); }

int32_t MemFichier_Fermer(int32_t slot) {
  auto& table = etat().memoires;
  MemFichier* m = table.pris(slot);
  if (m == nullptr) return -1;
  Memoire_Deverrouiller(m->bloc);
  Memoire_Liberer(m->bloc);
  table.liberer(slot);
  return 0;
}

int64_t MemFichier_Taille(int32_t slot) {
  const MemFichier* m = etat().memoires.pris(slot);
  return m != nullptr ? m->taille : -1;
}

int64_t MemFichier_Position(int32_t slot) {
  const MemFichier* m = etat().memoires.pris(slot);
  return m != nullptr ? m->position : -1;
}

int64_t MemFichier_Lire(int32_t slot, void* tampon, int64_t n) {
  MemFichier* m = etat().memoires.pris(slot);
  if (m == nullptr || tampon == nullptr || n < 0) return -1;
  // A position beyond the size, possible after a truncation, gives 0 bytes and stays where it is.
  const int64_t k = std::max<int64_t>(0, std::min(n, m->taille - m->position));
  if (k > 0) std::memcpy(tampon, m->bloc + m->position, static_cast<std::size_t>(k));
  m->position += k;
  return k;
}

int64_t MemFichier_Relire(int32_t slot, void* tampon, int64_t n) {
  MemFichier* m = etat().memoires.pris(slot);
  if (m == nullptr || tampon == nullptr || n < 0) return -1;
  // Only bytes of the content are copied, even after a position moved beyond it.
  const int64_t fin = std::min(m->position, m->taille);
  // With a size of 10 and a position of 14, asking for 4 gives bytes 6 to 9. The position itself
  // does not move.
  const int64_t k = std::min(n, fin);
  if (k > 0) std::memcpy(tampon, m->bloc + fin - k, static_cast<std::size_t>(k));
  return k;
}

int32_t MemFichier_Positionner(int32_t slot, int64_t decalage) {
  MemFichier* m = etat().memoires.pris(slot);
  // The size itself is accepted: it is where the next write appends.
  if (m == nullptr || decalage < 0 || decalage > m->taille) return -1;
  m->position = decalage;
  return 0;
}

int32_t MemFichier_Tronquer(int32_t slot, int64_t longueur) {
  MemFichier* m = etat().memoires.pris(slot);
  if (m == nullptr || longueur < 0) return -1;
  // The size can shrink but not grow here, and the block keeps its capacity. With 10 bytes, a
  // length of 20 leaves the size at 10 and the position at 20; the next write fills bytes 10 to 19
  // with zeros.
  m->taille = std::min(m->taille, longueur);
  m->position = longueur;
  return 0;
}

int64_t MemFichier_Ecrire(int32_t slot, const void* octets, int64_t n) {
  MemFichier* m = etat().memoires.pris(slot);
  // Errors give 0, not -1 as in the other operations, so a write of 0 bytes cannot be told from a
  // failure by its result.
  if (m == nullptr || n < 0 || (octets == nullptr && n > 0)) return 0;
  // At position 4 000 in a block of 4 096, writing 200 bytes asks for 4 000 + 4 096 = 8 096: the
  // margin spares a reallocation at each small write. A failed growth changes neither content nor
  // position.
  if (m->position + n > m->capacite &&
      !agrandir(*m, m->position + std::max(n, kCapaciteMinimale)))
    return 0;
  // Bytes skipped by a position beyond the content read as zeros, never as stale memory.
  if (m->position > m->taille)
    std::memset(m->bloc + m->taille, 0, static_cast<std::size_t>(m->position - m->taille));
  if (n > 0) std::memcpy(m->bloc + m->position, octets, static_cast<std::size_t>(n));
  m->position += n;
  m->taille = std::max(m->taille, m->position);
  return n;
}

int32_t MemFichier_Charger(const char* chemin) {
  const int32_t disque = Fichier_Ouvrir(chemin, 1, 0);
  if (disque < 0) return -1;
  // The file's size is given as the minimum, so the block normally holds it all from the start and
  // the copy need not grow it.
  const int32_t memoire = MemFichier_Ouvrir(chemin, 0, Fichier_Taille(disque));
  const bool fait = memoire >= 0 && copier_vers_memoire(disque, memoire);
  Fichier_Fermer(disque);
  if (!fait) {
    if (memoire >= 0) MemFichier_Fermer(memoire);
    return -1;
  }
  // The copy left the position at the end; the caller reads from the start.
  MemFichier_Positionner(memoire, 0);
  return memoire;
}

int32_t MemFichier_Enregistrer(int32_t slot, const char* chemin) {
  MemFichier* m = etat().memoires.pris(slot);
  if (m == nullptr) return -1;
  const bool fait =
      chemin != nullptr &&
      thelvane::plateforme::remplacer_fichier(chemin, {contenu(*m)},
                                              thelvane::runtime::mode_fichier_remplace(chemin)) ==
          thelvane::plateforme::EchecRemplacement::aucun;
  // Comes after the writing, which reads straight from the block released here.
  MemFichier_Fermer(slot);
  return fait ? 0 : -1;
}

int32_t MemFichier_ChargerBrouille(const char* chemin, int convertir) {
  const int32_t disque = Fichier_Ouvrir(chemin, 1, 0);
  if (disque < 0) return -1;
  // The name really opened, so that a conversion rewrites that file and does not create another
  // under the spelling asked for. Copied because closing the disk slot wipes it.
  const std::string nom = etat().fichiers.slots[static_cast<std::size_t>(disque)].chemin;
  const int32_t memoire = MemFichier_Ouvrir(chemin, 0, Fichier_Taille(disque));
  if (memoire < 0) {
    Fichier_Fermer(disque);
    return -1;
  }
  std::array<unsigned char, kTailleEnteteBrouille> debut{};
  const int64_t lus = Fichier_Lire(disque, debut.data(), debut.size());
  // A file of fewer than 16 bytes cannot hold a header and is taken as plain.
  const bool brouille = lus == static_cast<int64_t>(debut.size()) && est_entete(debut);
  bool fait = lus >= 0;
  // In a plain file these first bytes are content: they go in before the rest is copied behind
  // them. A header is left out, so the memory file then holds just the blocks.
  if (fait && !brouille) fait = MemFichier_Ecrire(memoire, debut.data(), lus) == lus;
  if (fait) fait = copier_vers_memoire(disque, memoire);
  Fichier_Fermer(disque);

  MemFichier& m = etat().memoires.slots[static_cast<std::size_t>(memoire)];
  if (fait && brouille) {
    // The header's length is checked against the whole blocks really there before it is used.
    const std::optional<int64_t> longueur = longueur_entete(debut);
    // A header announcing 20 bytes needs 32 in memory. A truncated file fails here, before its
    // length could set a size beyond the bytes loaded.
    fait = longueur && (*longueur + 15) / 16 * 16 <= m.taille;
    if (fait) {
      Debrouiller_Blocs(m.bloc, m.taille, 0);
      // Cuts off the zeros that padded the last block.
      m.taille = *longueur;
    }
  } else if (fait && convertir != 0) {
    // The memory file stays plain; only the disk file changes form. If it cannot be rewritten the
    // whole load fails, although the content had been read.
    fait = ecrire_brouille(contenu(m), nom);
  }
  if (!fait) {
    MemFichier_Fermer(memoire);
    return -1;
  }
  m.position = 0;
  return memoire;
}

int32_t MemFichier_EnregistrerBrouille(int32_t slot, const char* chemin) {
  MemFichier* m = etat().memoires.pris(slot);
  if (m == nullptr) return -1;
  // Evaluated before the slot is closed, as the content is a view into its block.
  const bool fait = chemin != nullptr && ecrire_brouille(contenu(*m), chemin);
  MemFichier_Fermer(slot);
  return fait ? 0 : -1;
}

int32_t MemFichier_ChargerConvertir(const char* chemin) {
  return MemFichier_ChargerBrouille(chemin, 1);
}

int32_t MemFichier_ChargerSansConvertir(const char* chemin) {
  return MemFichier_ChargerBrouille(chemin, 0);
}

bool thelvane::runtime::synchroniser_fichier(int32_t slot) {
  const FichierOuvert* f = etat().fichiers.pris(slot);
  return f != nullptr && ::fsync(f->descripteur) == 0;
}

unsigned thelvane::runtime::mode_fichier_remplace(const std::string& chemin) {
  return thelvane::plateforme::mode_conserve(chemin, kModeFichier);
}

void FichiersMemoire_ReinitialiserPourTests() {
  auto& e = etat();
  // Closing comes first, since resetting the tables alone would lose the descriptors and blocks
  // still held. The reset is needed as well: with slots 0 and 1 open, closing them in rising order
  // leaves the counter at 0, and the next file would get slot 1. Free slots just give -1.
  for (int32_t i = 0; i < kNombreFichiersOuverts; ++i) Fichier_Fermer(i);
  for (int32_t i = 0; i < kNombreMemFichiers; ++i) MemFichier_Fermer(i);
  e.fichiers = {};
  e.memoires = {};
}

// =============================================================================================
// Memory blocks

void* Memoire_Allouer(uint32_t /*drapeaux*/, std::size_t taille) {
  // malloc(0) may return null, which callers would take for a lack of memory; one byte avoids it.
  return std::malloc(taille == 0 ? 1 : taille);
}

void* Memoire_Reallouer(void* bloc, std::size_t taille) {
  // A size of 0 could make realloc free the block and return null, which `agrandir` would read as
  // a failure with the old block still valid.
  return std::realloc(bloc, taille == 0 ? 1 : taille);
}

int Memoire_Liberer(void* bloc) {
  std::free(bloc);
  return 0;
}

// Gives back the same address. Memory files depend on it: they keep what this returns and later
// hand it to Memoire_Reallouer and Memoire_Liberer as the block itself.
void* Memoire_Verrouiller(void* bloc) { return bloc; }

void Memoire_Deverrouiller(void* /*bloc*/) {}
