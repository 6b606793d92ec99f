/*
 * Byte copying and comparison, personal files, environment variables and card counts for the card
 * layer, offered with C linkage. Loading and saving take a bare file name and go through
 * chemin_fichier, which has UC_GetPathFile create the folder levels and return their path. That
 * path starts at the user's home folder, or at the replacement kept in a function static, the one
 * state shared here. The path, file and comparison functions return 0 for success or equality,
 * whereas UC_RechercheAID returns 1 when it finds its bytes.
 */
#include "utilitaires_carte.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include "racine_systeme.h"

namespace {

std::string& dossier_personnel_essai() {
  static std::string d;
  return d;
}

// The user's home folder from the user database. Under a system root other than the real one (a
// test's or the demonstration's), the home folder lies under that root as the system folders do,
// created there when missing: the card layer's personal files (the card information cache) are
// then that installation's own, never the real user's nor another installation's.
bool dossier_personnel(std::string& dossier) {
  // The replacement is used as it stands: it is neither placed under the system root nor created
  // here.
  if (!dossier_personnel_essai().empty()) {
    dossier = dossier_personnel_essai();
    return true;
  }
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') return false;
  // With the root "/tmp/r" and the home "/home/u", the loop creates "/tmp/r/home" then
  // "/tmp/r/home/u"; the root itself must exist. A failed mkdir is ignored here because
  // UC_GetPathFile's own mkdir then fails and sets the status.
  const std::string racine = thelvane::plateforme::racine_systeme();
  dossier = racine + pw->pw_dir;
  if (!racine.empty())
    for (std::size_t p = racine.size() + 1; p <= dossier.size(); ++p)
      if (p == dossier.size() || dossier[p] == '/') ::mkdir(dossier.substr(0, p).c_str(), 0755);
  return true;
}

// The name is appended to the folder as text, so a slash, "." or ".." would lead out of it.
bool nom_simple(const char* nom) {
  if (nom == nullptr || nom[0] == '\0') return false;
  const std::string_view n(nom);
  return n.find('/') == std::string_view::npos && n != "." && n != "..";
}

// The path of a file of the layer's folder; false when the folder cannot be had.
bool chemin_fichier(const char* nom, std::string& chemin) {
  char dossier[1024];
  if (!nom_simple(nom) || UC_GetPathFile(dossier) != 0) return false;
  chemin = std::string(dossier) + nom;
  return true;
}

// Adds the matches to *trouves, which the caller must set to zero first, and returns the index of
// a sole match. For types 1, 2, 1, looking for 2 gives count 1 and index 1; looking for 1 gives
// count 2 and returns 0. Since 0 is also a valid index, read the count first.
uint16_t compter(const carte::InfosLecteur* liste, uint16_t nombre, uint16_t* trouves,
                 bool (*retenu)(uint16_t type)) {
  uint16_t dernier = 0;
  for (uint16_t i = 0; liste != nullptr && i < nombre; ++i)
    if (retenu(liste[i].type_carte)) {
      ++*trouves;
      dernier = i;
    }
  return *trouves < 2 ? dernier : 0;
}

}  // namespace

namespace carte::essai {
// Null or an empty text brings back the user database's folder.
void remplacer_dossier_personnel(const char* dossier) {
  dossier_personnel_essai() = dossier != nullptr ? dossier : "";
}
}  // namespace carte::essai

extern "C" {

void UC_CopieMemoire(const void* s, void* d, uint16_t n) {
  if (n != 0) std::memmove(d, s, n);
}

// The two areas must not overlap, as bytes still to be read would be overwritten.
void UC_CopieMemoireInverse(const uint8_t* s, uint8_t* d, uint16_t n) {
  for (uint16_t k = 0; k < n; ++k) d[k] = s[n - 1 - k];
}

void UC_CopieAsciiMemoire(const char* t, char* d) { std::memmove(d, t, std::strlen(t) + 1); }

uint16_t UC_CompareMemoire(const void* a, const void* b, uint16_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0 ? 0 : 1;
}

// Moves n + 1 bytes, so the buffer needs n + 1 + decalage. Going from the end down keeps the
// overlap intact: with n = 3 and decalage = 2, b[3] goes to b[5] first and b[0] to b[2] last.
void UC_DecalageBufferDr(uint8_t* b, uint16_t n, uint16_t decalage) {
  for (uint32_t i = n + 1u; i-- > 0;) b[i + decalage] = b[i];
}

// pcChemin must hold 1024 bytes. The path is written even when the status is 1, with the system
// root standing in for a home folder that cannot be had.
uint16_t UC_GetPathFile(char* pcChemin) {
  std::string chemin;
  const bool utilisateur = dossier_personnel(chemin);
  uint16_t statut = utilisateur ? 0 : 1;
  if (!utilisateur) chemin = thelvane::plateforme::racine_systeme();
  // The last level holds the card information cache, personal data: it is the user's alone, as
  // are the files in it; the levels above it are the user's ordinary folders.
  struct Niveau {
    const char* nom;
    mode_t mode;
  };
  for (const Niveau& n : {Niveau{"Library", 0755}, Niveau{"Application Support", 0755},
                          Niveau{"calvenor", 0755}, Niveau{"torval", 0700}}) {
    chemin += "/";
    chemin += n.nom;
    if (::mkdir(chemin.c_str(), n.mode) != 0 && errno != EEXIST) statut = 1;
  }
  chemin += "/";
  std::snprintf(pcChemin, 1024, "%s", chemin.c_str());
  return statut;
}

// The buffer must hold UC_TAILLE_MAX_FICHIER bytes, and reading stops there. A missing file is a
// success with 0 bytes, unlike an empty one.
uint16_t UC_LoadFile(const char* pcNom, uint8_t* pucBuffer, uint32_t* pulOctets) {
  *pulOctets = 0;
  std::string chemin;
  if (!chemin_fichier(pcNom, chemin)) return 1;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : 1;
  uint32_t lus = 0;
  uint16_t statut = 0;
  while (lus < UC_TAILLE_MAX_FICHIER) {
    const ssize_t n = ::read(fd, pucBuffer + lus, UC_TAILLE_MAX_FICHIER - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) statut = 1;
    if (n <= 0) break;
    lus += static_cast<uint32_t>(n);
  }
  ::close(fd);
  if (statut == 0 && lus == 0) statut = 1;  // an empty file
  if (statut == 0) *pulOctets = lus;
  return statut;
}

// Appends to what the file already holds; after a failure, the bytes already written stay in it.
uint16_t UC_SaveFile(const char* pcNom, const uint8_t* pucDonnees, uint32_t ulOctets) {
  std::string chemin;
  if (!chemin_fichier(pcNom, chemin)) return 1;
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  uint32_t ecrits = 0;
  while (ecrits < ulOctets) {
    const ssize_t n = ::write(fd, pucDonnees + ecrits, ulOctets - ecrits);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ecrits += static_cast<uint32_t>(n);
  }
  ::close(fd);
  return ecrits == ulOctets ? 0 : 1;
}

// Writes the digits alone, without a terminating zero.
void UC_CreationNomAleatoire(char* pcBuffer, uint16_t usChiffres) {
  std::mt19937 alea(static_cast<unsigned>(std::time(nullptr)) ^ std::random_device{}());
  for (uint16_t i = 0; i < usChiffres; ++i) pcBuffer[i] = static_cast<char>('0' + alea() % 10);
}

uint16_t UC_retrieveGetValueKeyEnvironnement(const char* pcNom, char* pcBuffer, uint16_t usTaille) {
  if (pcNom == nullptr) return 1;
  if (pcBuffer == nullptr || usTaille == 0) return 0;
  const char* v = std::getenv(pcNom);
  std::snprintf(pcBuffer, usTaille, "%s", v != nullptr ? v : "");
  return 0;
}

// Expands %NAME% in place, usTaille being the whole buffer's size. With A set to "ab", "%A%/x"
// becomes "ab/x" and 4 is returned. An unset name gives nothing, and a lone % stays as text.
uint16_t UC_retrieveEnvironnementVariable(char* pcTexte, uint16_t usTaille) {
  if (pcTexte == nullptr || usTaille == 0) return 0;
  const std::string source(pcTexte);
  std::string sortie;
  std::size_t i = 0;
  bool coupe = false;
  while (i < source.size() && !coupe) {
    const std::size_t ouvre = source.find('%', i);
    if (ouvre == std::string::npos) break;
    const std::size_t ferme = source.find('%', ouvre + 1);
    if (ferme == std::string::npos) break;
    sortie.append(source, i, ouvre - i);
    const std::string nom = source.substr(ouvre + 1, ferme - ouvre - 1);
    const char* v = nom.empty() ? nullptr : std::getenv(nom.c_str());
    const std::string valeur = v != nullptr ? v : "";
    // Strictly less leaves room for the terminating zero. A value that does not fit is dropped
    // whole, along with all that follows it.
    if (sortie.size() + valeur.size() < usTaille)
      sortie += valeur;
    else
      coupe = true;
    i = ferme + 1;
  }
  if (!coupe && i < source.size()) sortie.append(source, i, std::string::npos);
  if (sortie.size() >= usTaille) sortie.resize(usTaille - 1u);
  std::memcpy(pcTexte, sortie.c_str(), sortie.size() + 1);
  return static_cast<uint16_t>(sortie.size());
}

// The buffer ends at its first zero byte. In 4F 02 A0 01 00, the AID A0 01 is compared from the
// second byte after 4F; the length byte is only checked for being non-zero.
uint16_t UC_RechercheAID(const uint8_t* pucBuffer, const uint8_t* pucAID, uint16_t usLongueur) {
  if (pucBuffer == nullptr) return 0;
  std::size_t i = 0;
  while (pucBuffer[i] != 0) {
    if (pucBuffer[i] != 0x4F) {
      ++i;
      continue;
    }
    if (usLongueur == 0) return 1;
    if (pucBuffer[i + 1] == 0) return 0;
    std::size_t k = 0;
    while (k < usLongueur && pucBuffer[i + 2 + k] != 0 && pucBuffer[i + 2 + k] == pucAID[k]) ++k;
    if (k == usLongueur) return 1;
    i += 2 + k;  // the search goes on after the matched bytes
  }
  return 0;
}

uint16_t UC_nbCarte(const carte::InfosLecteur* l, uint16_t n, uint16_t* t) {
  return compter(l, n, t, [](uint16_t type) { return type != 0; });
}
uint16_t UC_nbCarteOrbile(const carte::InfosLecteur* l, uint16_t n, uint16_t* t) {
  return compter(l, n, t, [](uint16_t type) { return type == 1; });
}
uint16_t UC_nbCarteCPS(const carte::InfosLecteur* l, uint16_t n, uint16_t* t) {
  return compter(l, n, t, [](uint16_t type) { return type == 2; });
}

}
