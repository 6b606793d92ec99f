/*
 * Wraps POSIX and C library calls for files, locks, directories, time and text in functions that
 * mostly answer with a status. Two ways lead to an open stream: a plain one that turns a mode text
 * into open flags, and a locked one that retries until it holds the file's lock. The search of the
 * kob namespace keeps its state in one static object, so first, next and close must be called in
 * that order and share one position. The findfirst family is separate: each handle owns a list of
 * names read in advance. Time functions take the instant from the platform clock.
 */
#include "portabilite.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "chargement.h"
#include "horloge_systeme.h"
#include "services_attendus.h"

namespace kob {

namespace {

constexpr char kChiffresHexa[] = "0123456789ABCDEF";
constexpr mode_t kDroitsFichier = 0644;

// The flags of a standard opening mode. Opening for writing never follows a symbolic link.
bool drapeaux_de(const char* mode, int& drapeaux) {
  // The "+" may stand anywhere in the mode, so "r+b" and "rb+" give the same flags.
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      // Plain reading is the one case that follows a symbolic link; "r+" can write, so it refuses
      // one like the writing modes.
      drapeaux = plus ? O_RDWR | O_NOFOLLOW : O_RDONLY;
      break;
    case 'w':
      drapeaux = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case 'a':
      drapeaux = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
      break;
    default:
      return false;
  }
  // With "w" or "a", O_CREAT is already set, so "x" makes the opening fail when the file exists:
  // "wx" only ever creates.
  if (std::strchr(mode, 'x') != nullptr) drapeaux |= O_EXCL;
  // Keeps the descriptor from passing to a program that this process executes.
  drapeaux |= O_CLOEXEC;
  return true;
}

// fopen with the layer's creation rules (0644, no link followed when writing).
FILE* ouvrir_flux(const char* chemin, const char* mode) {
  int drapeaux = 0;
  if (!drapeaux_de(mode, drapeaux)) return nullptr;
  const int fd = ::open(chemin, drapeaux, kDroitsFichier);
  if (fd < 0) return nullptr;
  FILE* flux = ::fdopen(fd, mode);
  // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose on the stream
  // closes it.
  if (flux == nullptr) ::close(fd);
  return flux;
}

// One attempt of the locked opening: the file opened for reading and writing (created when
// missing, never emptied here), then locked without waiting, then emptied when asked, under the
// lock. Null when any step fails (nothing then stays open).
FILE* tentative_verrouillee(const char* chemin, bool vider) {
  const int fd = ::open(chemin, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kDroitsFichier);
  if (fd < 0) return nullptr;
  // The order of the tests matters: ftruncate runs only once flock has succeeded, so a file locked
  // elsewhere keeps its content. LOCK_NB makes a busy file fail at once, leaving the waiting to
  // the caller's loop.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (vider && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);  // releases the lock when it was taken
    return nullptr;
  }
  // fdopen does not truncate, even with "w+b": the emptying is the ftruncate above. Both modes
  // agree with the O_RDWR of the descriptor.
  FILE* flux = ::fdopen(fd, vider ? "w+b" : "r+b");
  if (flux == nullptr) ::close(fd);
  return flux;
}

// The one directory search of the layer.
struct Recherche {
  char* pcModele = nullptr;  // kept copy of the pattern (system allocator)
  DIR* pRepertoire = nullptr;
};

Recherche& recherche() {
  static Recherche r;
  return r;
}

// The next entry of the open search that matches its pattern, as a text of the common
// allocator: 0, or 1 at the end.
Statut entree_suivante(char** ppcNom) {
  // Needs an open directory and a kept pattern; both callers check this. Each call resumes where
  // the last readdir stopped, skipping names that do not match. A failed allocation also answers
  // 1, and the entry it was for has already been passed.
  Recherche& r = recherche();
  while (const dirent* entree = ::readdir(r.pRepertoire)) {
    if (!nom_correspond(entree->d_name, r.pcModele)) continue;
    const std::size_t longueur = std::strlen(entree->d_name);
    char* nom = static_cast<char*>(allouer(longueur + 1));
    if (nom == nullptr) return 1;
    std::memcpy(nom, entree->d_name, longueur + 1);
    *ppcNom = nom;
    return KOB_OK;
  }
  return 1;
}

// Measures by seeking to the end and back, so the caller's reading position survives. The length
// is stored before the way back is tried: with KOB_ERR_ZONE it is already set, but the stream is
// no longer where it was.
Statut longueur_fichier(FILE* pFichier, uint64_t* pszLongueur) {
  if (pFichier == nullptr || pszLongueur == nullptr) return KOB_ERR_FICHIER;
  const off_t position = ::ftello(pFichier);
  if (position < 0 || ::fseeko(pFichier, 0, SEEK_END) != 0) return KOB_ERR_FICHIER;
  const off_t fin = ::ftello(pFichier);
  if (fin < 0) return KOB_ERR_FICHIER;
  *pszLongueur = static_cast<uint64_t>(fin);
  if (::fseeko(pFichier, position, SEEK_SET) != 0) return KOB_ERR_ZONE;
  return KOB_OK;
}

// *pszNombre goes in as the capacity and comes out as the count read, so a caller that loops must
// set it again before each call. The error flag of a stream stays set until cleared: an error from
// an earlier operation is reported here too.
Statut lire_tampon(FILE* pFichier, void* pvTampon, uint64_t* pszNombre) {
  if (pFichier == nullptr || pvTampon == nullptr || pszNombre == nullptr) return KOB_ERR_FICHIER;
  *pszNombre = std::fread(pvTampon, 1, *pszNombre, pFichier);
  return std::ferror(pFichier) ? KOB_ERR_FICHIER : KOB_OK;
}

tm heure_locale(const timeval& t) {
  tm local{};
  localtime_r(&t.tv_sec, &local);
  return local;
}

}  // namespace

EtatPortabilite& etat_portabilite() {
  static EtatPortabilite etat;
  return etat;
}

void* ChargeLibrairie(const char* pcChemin) {
  if (pcChemin == nullptr) return nullptr;
  return thelvane::plateforme::ouvrir_bibliotheque(pcChemin);
}

int DechargeLibrairie(void* hLibrairie) {
  if (hLibrairie == nullptr) return -1;
  return ::dlclose(hLibrairie);
}

void* AdresseProcedure(void* hLibrairie, const char* pcNom) {
  return thelvane::plateforme::symbole(hLibrairie, pcNom);
}

// Each attempt opens the file afresh, so one that was replaced between two attempts is picked up
// under its new identity. Only the first letter of the mode counts: "ab" asks for an empty file
// just as "wb" does.
Statut usKOB_OuvrirVerrouillerFichier(const char* pcChemin, const char* pcMode, FILE** ppFichier,
                                      uint16_t usDelai, uint16_t usRepetitions) {
  if (ppFichier != nullptr) *ppFichier = nullptr;
  if (pcChemin == nullptr || pcMode == nullptr || ppFichier == nullptr) return KOB_ERR_FICHIER;
  const bool vider = pcMode[0] != 'r';
  // The counter is wider than usRepetitions: a 16-bit one would wrap at 65535 and never end the
  // loop. With 2 repetitions there are 3 attempts.
  for (unsigned tentative = 0; tentative <= usRepetitions; ++tentative) {
    if (FILE* flux = tentative_verrouillee(pcChemin, vider)) {
      etat_portabilite().bIsFichierVerrouille = 1;
      *ppFichier = flux;
      return KOB_OK;
    }
    // The pause follows the last failed attempt as well: 2 repetitions with a delay of 100 ms take
    // about 300 ms to fail.
    attendre(usDelai);
  }
  return KOB_ERR_FICHIER;
}

Statut usKOB_DeverrouillerFermerFichier(FILE* pFichier) {
  if (pFichier == nullptr) return KOB_OK;
  // Buffered bytes must reach the file while the lock is still held; left to fclose, they would be
  // written after another process could have taken it.
  std::fflush(pFichier);
  const bool deverrouille = ::flock(::fileno(pFichier), LOCK_UN) == 0;
  // Computed apart from the unlocking, so the stream is closed even when the unlocking fails.
  const bool ferme = std::fclose(pFichier) == 0;
  return deverrouille && ferme ? KOB_OK : KOB_ERR_FICHIER;
}

Statut usKOB_EcrireFichierVerouille(FILE* pFichier, const void* pvOctets, std::size_t szNombre) {
  if (pFichier != nullptr && pvOctets != nullptr)
    [[maybe_unused]] const std::size_t ecrits = std::fwrite(pvOctets, 1, szNombre, pFichier);
  return KOB_OK;
}

Statut usKOB_OuvrirFichier(const char* pcChemin, const char* pcMode, FILE** ppFichier) {
  tracer(MODULE_FICHIERS, NIVEAU_DEBUG, "OUVERTURE FICHIER");
  if (ppFichier == nullptr) return KOB_ERR_FICHIER;
  *ppFichier = pcChemin != nullptr && pcMode != nullptr ? ouvrir_flux(pcChemin, pcMode) : nullptr;
  return *ppFichier != nullptr ? KOB_OK : KOB_ERR_FICHIER;
}

Statut usKOB_FermerFichier(FILE* pFichier) {
  if (pFichier == nullptr) return KOB_ERR_FICHIER;
  return std::fclose(pFichier) == 0 ? KOB_OK : KOB_ERR_FICHIER;
}

Statut vider_fichier_verrouille(FILE* pFichier) {
  if (pFichier == nullptr) return KOB_ERR_FICHIER;
  // The order counts. Flushing first keeps pending bytes from being written into the emptied file
  // later. Seeking back to 0 keeps the next write from landing at the old offset: from position
  // 500 it would leave 500 zero bytes ahead of it.
  if (std::fflush(pFichier) != 0 || ::ftruncate(::fileno(pFichier), 0) != 0 ||
      ::fseeko(pFichier, 0, SEEK_SET) != 0)
    return KOB_ERR_FICHIER;
  return KOB_OK;
}

// The name and path are built for the trace and as a condition; the emptying itself acts on the
// caller's stream and never opens that path.
Statut usKOB_ViderFichierVerrouille(FILE** ppFichier) {
  if (ppFichier == nullptr || *ppFichier == nullptr) return KOB_OK;
  const char* nom = nullptr;
  if (usGetNomFichier(NUMERO_FICHIER_HISTORIQUE, &nom) != KOB_OK) {
    tracer(MODULE_FICHIERS, NIVEAU_ERREUR, "Erreur: usGetNomFichier en erreur");
    // The failure is only traced here: the null name goes on to usConstruireChemin, whose status
    // decides whether the file is emptied.
    nom = nullptr;
  }
  char* chemin = nullptr;
  const Statut statut =
      usConstruireChemin(etat_initialisation().pcRepertoireTravail, nom, &chemin);
  tracer(MODULE_FICHIERS, NIVEAU_DEBUG, "pcFichierAdmLog = %s", nom ? nom : "(null)");
  tracer(MODULE_FICHIERS, NIVEAU_DEBUG, "pcFichierHisto = %s", chemin ? chemin : "(null)");
  // Released before the status is tested, so that both outcomes free the path.
  liberer(chemin);
  if (statut != KOB_OK) return statut;
  // The history file is emptied in place: the caller keeps its stream and its lock, so no other
  // process can write between the emptying and the caller's next line.
  return vider_fichier_verrouille(*ppFichier);
}

Statut usKOB_SupprimerFichier(const char* pcChemin) {
  if (pcChemin == nullptr || ::unlink(pcChemin) != 0) return 1;
  return KOB_OK;
}

Statut usKOB_PositionnerFichier(FILE* pFichier, int64_t lDecalage, int iOrigine) {
  if (pFichier == nullptr) return KOB_ERR_FICHIER;
  return ::fseeko(pFichier, static_cast<off_t>(lDecalage), iOrigine) == 0 ? KOB_OK
                                                                          : KOB_ERR_FICHIER;
}

Statut usKOB_LireCaractereFichier(FILE* pFichier, uint8_t* pucOctet) {
  if (pFichier == nullptr || pucOctet == nullptr) return KOB_ERR_FICHIER;
  // Kept as an int until tested: a byte 0xFF reads as 255 and stays distinct from EOF.
  const int c = std::fgetc(pFichier);
  if (c == EOF) return KOB_ERR_FICHIER;
  *pucOctet = static_cast<uint8_t>(c);
  return KOB_OK;
}

Statut usKOB_LireBufferFichier(FILE* pFichier, void* pvTampon, uint64_t* pszNombre) {
  return lire_tampon(pFichier, pvTampon, pszNombre);
}

Statut usKOB_LireBufferFichierVerrouille(FILE* pFichier, void* pvTampon, uint64_t* pszNombre) {
  return lire_tampon(pFichier, pvTampon, pszNombre);
}

Statut usKOB_LongueurFichier(FILE* pFichier, uint64_t* pszLongueur) {
  return longueur_fichier(pFichier, pszLongueur);
}

Statut usKOB_LongueurFichierVerrouille(FILE* pFichier, uint64_t* pszLongueur) {
  return longueur_fichier(pFichier, pszLongueur);
}

// Both texts must be non-null, which the callers check. Only the name is cut to 30 characters, so
// a pattern without "*" that is longer than 30 matches nothing.
bool nom_correspond(const char* pcNom, const char* pcModele) {
  const std::string_view nom =
      std::string_view(pcNom).substr(0, LONGUEUR_COMPAREE_RECHERCHE);
  const std::string_view modele(pcModele);
  const std::size_t etoile = modele.find('*');
  if (etoile == std::string_view::npos) return nom == modele;
  // The text before the "*" plays no part and a second "*" is taken literally: "kob*.so" accepts
  // "autre.so.1", while "*" alone leaves an empty text that is found in every name.
  return nom.find(modele.substr(etoile + 1)) != std::string_view::npos;
}

Statut usKOB_RechercherPremierFichier(const char* pcRepertoire, const char* pcModele,
                                      char** ppcNom) {
  KOB_GARDE();
  if (pcRepertoire == nullptr || pcModele == nullptr || ppcNom == nullptr) return 1;
  usKOB_RechercherFichierFermer();  // one search at a time: a new one ends the previous
  Recherche& r = recherche();
  r.pRepertoire = ::opendir(pcRepertoire);
  if (r.pRepertoire == nullptr) return 1;
  // The pattern is copied because later calls to usKOB_RechercherFichierSuivant compare against
  // it, when the caller's text may be gone. If the copy fails, the directory stays open until the
  // next close, and the null pattern makes the next-entry call answer 1.
  r.pcModele = ::strdup(pcModele);
  if (r.pcModele == nullptr) return 1;
  return entree_suivante(ppcNom);
}

Statut usKOB_RechercherFichierSuivant(char** ppcNom) {
  KOB_GARDE();
  const Recherche& r = recherche();
  if (r.pRepertoire == nullptr || r.pcModele == nullptr || ppcNom == nullptr) return 1;
  return entree_suivante(ppcNom);
}

Statut usKOB_RechercherFichierFermer() {
  Recherche& r = recherche();
  // The pattern is freed before the directory is tested, so it goes even when no directory is
  // open. Both pointers are reset, which makes a second close harmless: it answers 1.
  std::free(r.pcModele);
  r.pcModele = nullptr;
  if (r.pRepertoire == nullptr) return 1;
  ::closedir(r.pRepertoire);
  r.pRepertoire = nullptr;
  return KOB_OK;
}

int directoryExists(const char* pcChemin) {
  struct stat etat {};
  // stat follows symbolic links, so a link to a directory counts as a directory.
  return pcChemin != nullptr && ::stat(pcChemin, &etat) == 0 && S_ISDIR(etat.st_mode) ? 1 : 0;
}

int attendre(uint32_t ulMillisecondes) {
  // 1500 ms becomes 1 s and 500000000 ns, the nanoseconds staying below the one second nanosleep
  // accepts. A signal can end the sleep early with -1; the rest is not slept.
  timespec duree{static_cast<time_t>(ulMillisecondes / 1000),
                 static_cast<long>(ulMillisecondes % 1000) * 1000000L};
  return ::nanosleep(&duree, nullptr);
}

std::size_t donneDateHeure(char* pcTexte, std::size_t* pszTaille, const char* pcFormat) {
  if (pcTexte == nullptr || pszTaille == nullptr || pcFormat == nullptr) return 0;
  const tm local = heure_locale(thelvane::plateforme::maintenant());
  *pszTaille = *pszTaille == 0 ? 0 : std::strftime(pcTexte, *pszTaille, pcFormat, &local);
  return *pszTaille;
}

Statut usDonneTempsCourant(char* pcTexte, std::size_t szCapacite) {
  if (pcTexte == nullptr || szCapacite == 0) return KOB_OK;
  const timeval maintenant = thelvane::plateforme::maintenant();
  const int longueur =
      std::snprintf(pcTexte, szCapacite, "%lld", static_cast<long long>(maintenant.tv_sec));
  KOB_GARDE();
  // All or nothing for the milliseconds, since a cut group would change the value read. Ten digits
  // of seconds need a capacity of at least 14: 10 + 3 < 14 holds, 10 + 3 < 13 does not. snprintf
  // returns the full length even when it cut the seconds, so that case fails the test too.
  if (longueur >= 0 && static_cast<std::size_t>(longueur) + 3 < szCapacite)
    std::snprintf(pcTexte + longueur, szCapacite - static_cast<std::size_t>(longueur), "%03d",
                  static_cast<int>(maintenant.tv_usec / 1000));
  return KOB_OK;
}

uint32_t usVersionFkwVersNombre(const char* pcVersion) {
  if (pcVersion == nullptr) return 0;
  const char* point = std::strrchr(pcVersion, '.');
  if (point == nullptr) return 0;
  // Reading stops at the first character that is not a digit: "1.40.14b" gives 14, and "1.40.b"
  // gives 0.
  return static_cast<uint32_t>(std::strtoul(point + 1, nullptr, 10));
}

Statut entierAchaine(int32_t lNombre, char* pcTexte) {
  // No capacity is passed: the caller must provide 12 bytes, for the 11 characters of -2147483648
  // and the terminator.
  if (pcTexte != nullptr) std::sprintf(pcTexte, "%d", lNombre);
  return KOB_OK;
}

Statut longAchaine(int64_t llNombre, char* pcTexte) {
  // The longest value, -9223372036854775808, takes 20 characters, so the caller must provide 21
  // bytes.
  if (pcTexte != nullptr) std::sprintf(pcTexte, "%lld", static_cast<long long>(llNombre));
  return KOB_OK;
}

void* Remplir(void* pvTampon, uint8_t ucOctet, std::size_t szNombre) {
  if (pvTampon != nullptr) std::memset(pvTampon, ucOctet, szNombre);
  return pvTampon;
}

uint8_t minUC(uint8_t a, uint8_t b) { return a < b ? a : b; }

Statut bin2Hexa(const uint8_t* pucOctets, uint16_t usNombre, char* pcTexte, std::size_t szTaille,
                uint8_t ucForme) {
  // For the bytes 0A FF, form 1 needs szTaille 6 and gives "0A FF" with its terminator; another
  // form needs 4 and gives the four characters 0AFF, which the caller must not treat as a
  // terminated text.
  const std::size_t par_octet = ucForme == 1 ? 3 : 2;
  if (pucOctets == nullptr || pcTexte == nullptr || usNombre == 0 ||
      szTaille != par_octet * usNombre)
    return KOB_ERR_ZONE;
  for (std::size_t i = 0; i < usNombre; ++i) {
    pcTexte[i * par_octet] = kChiffresHexa[pucOctets[i] >> 4];
    pcTexte[i * par_octet + 1] = kChiffresHexa[pucOctets[i] & 0x0F];
    if (par_octet == 3) pcTexte[i * par_octet + 2] = ' ';
  }
  // The last space sits at the final index, since the size was checked to be exactly 3 per byte;
  // the terminator takes its place.
  if (par_octet == 3) pcTexte[szTaille - 1] = '\0';
  return KOB_OK;
}

Statut vLogBinData(const char* pcLibelle, const char* pcNom, const uint8_t* pucDonnees,
                   uint64_t szLongueur) {
  if (pcLibelle == nullptr || pcNom == nullptr || pucDonnees == nullptr) return KOB_ERR_ZONE;
  constexpr uint16_t kTailleCondensat = 32;
  uint8_t condensat[kTailleCondensat];
  SHA256_Condensat(pucDonnees, szLongueur, condensat);
  // 96 characters, exactly the size form 1 of bin2Hexa demands for 32 bytes, so the conversion
  // below cannot be refused and its status needs no test.
  char texte[3 * kTailleCondensat];
  bin2Hexa(condensat, kTailleCondensat, texte, sizeof texte, 1);
  tracer(MODULE_SECURISATION, NIVEAU_DEBUG, "%s - SHA256 de %s : %s", pcLibelle, pcNom, texte);
  return KOB_OK;
}

}  // namespace kob

int isMatch(const char* pcNom, const char* pcModele) {
  if (pcNom == nullptr || pcModele == nullptr) return 1;
  return kob::nom_correspond(pcNom, pcModele) ? 0 : 1;
}

namespace {

// "?" any one character, "*" any run of characters (also empty), any other character itself.
bool motif_correspond(const char* nom, const char* motif) {
  if (*motif == '\0') return *nom == '\0';
  // A "*" is tried first as an empty run, then as taking one character and staying in place. For
  // "abc" against "a*c", the empty run fails on "b", the star takes it, and "c" then matches "c".
  // Each further star multiplies the attempts, which the short pattern kept by findfirst bounds.
  if (*motif == '*') return motif_correspond(nom, motif + 1) || (*nom != '\0' && motif_correspond(nom + 1, motif));
  if (*nom == '\0') return false;
  return (*motif == '?' || *motif == *nom) && motif_correspond(nom + 1, motif + 1);
}

// The matching names, all collected by findfirst, so later changes in the directory do not affect
// findnext. The cursor is the index of the last name handed out, not of the next one.
struct RechercheComplete {
  std::vector<std::string> noms;
  std::size_t curseur = 0;
};

void copier_entree(const std::string& nom, _finddata_t* pEntree) {
  if (pEntree == nullptr) return;
  std::snprintf(pEntree->name, sizeof pEntree->name, "%s", nom.c_str());
}

constexpr std::size_t kLongueurMaxMotif = 7;

}  // namespace

int isdir(const char* pcChemin) { return kob::directoryExists(pcChemin); }

void* findfirst(const char* pcChemin, _finddata_t* pEntree) {
  if (pcChemin == nullptr) return nullptr;
  std::string repertoire, motif;
  if (isdir(pcChemin)) {
    repertoire = pcChemin;
    motif.assign(1, '*');
  } else {
    const std::string_view chemin(pcChemin);
    const std::size_t barre = chemin.rfind('/');
    if (barre == std::string_view::npos) return nullptr;
    repertoire = std::string(chemin.substr(0, barre));
    // A longer pattern is cut, not refused: "/data/abcdefghi" searches for "abcdefg".
    motif = std::string(chemin.substr(barre + 1, kLongueurMaxMotif));
  }
  // The directory is empty when the only "/" is the first character, as in "/abc*": the root is
  // meant.
  DIR* d = ::opendir(repertoire.empty() ? "/" : repertoire.c_str());
  if (d == nullptr) return nullptr;
  auto r = std::make_unique<RechercheComplete>();
  std::size_t entrees = 0;
  while (const dirent* e = ::readdir(d)) {
    ++entrees;
    if (motif_correspond(e->d_name, motif.c_str())) r->noms.emplace_back(e->d_name);
  }
  ::closedir(d);
  // Counts the entries read, not the matches. A directory with entries but no match still gives a
  // handle, with *pEntree untouched and findnext answering 0, and it must be closed like the
  // others.
  if (entrees == 0) return nullptr;
  if (!r->noms.empty()) copier_entree(r->noms.front(), pEntree);
  return r.release();  // the handle of a C interface: findclose takes it back
}

int findnext(void* hRecherche, _finddata_t* pEntree) {
  auto* r = static_cast<RechercheComplete*>(hRecherche);
  // Adding 1 to the cursor, rather than taking 1 from the size, keeps an empty list from wrapping
  // around: 0 + 1 >= 0 ends the search.
  if (r == nullptr || r->curseur + 1 >= r->noms.size()) return 0;
  copier_entree(r->noms[++r->curseur], pEntree);
  return 1;
}

void findclose(void* hRecherche) {
  // The destructor deletes the list at the end of the function; a null handle is accepted, and the
  // handle must not be used again.
  const std::unique_ptr<RechercheComplete> recherche(static_cast<RechercheComplete*>(hRecherche));
}

void ecrireDateHeure(const char* pcLibelle) {
  const int fd = ::open("temps.txt", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const timeval maintenant = thelvane::plateforme::maintenant();
  tm local{};
  localtime_r(&maintenant.tv_sec, &local);
  // asctime_r writes 26 bytes, terminator included, and its text ends with a newline, so each
  // record covers two lines of the file.
  char heure[32] = {};
  asctime_r(&local, heure);
  char ligne[512];
  const int n = std::snprintf(ligne, sizeof ligne, "%s Date: Heure %s milliseconds:%u \n",
                              pcLibelle ? pcLibelle : "", heure,
                              static_cast<unsigned>(maintenant.tv_usec / 1000));
  // snprintf returns the length the whole text would have had: with a long label this can exceed
  // 511, so the count written is held to what the array contains.
  if (n > 0)
    [[maybe_unused]] const ssize_t ecrit =
        ::write(fd, ligne, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof ligne - 1));
  ::close(fd);
}

void dump_file(const char* pcChemin, const void* pvTampon, std::size_t szTaille) {
  FILE* f = nullptr;
  if (pcChemin == nullptr || kob::usKOB_OuvrirFichier(pcChemin, "wb", &f) != kob::KOB_OK) {
    std::printf("Error in opening a file..");
    return;
  }
  // A null buffer still leaves the file created or emptied, since the opening has already been
  // done.
  if (pvTampon != nullptr) std::fwrite(pvTampon, 1, szTaille, f);
  std::fclose(f);
}

void tracechme(void) {}
