/*
 * Lists folders, copies, creates and appends to files, walks files line by line, splits fields,
 * and clears out abandoned temporary files. Whole-file copies and creations go through a temporary
 * file that is then given its final name; the listings skip such files and the cleaning functions
 * remove them. The appenders share one path: the dated forms build a complete line and pass it on
 * to the function that opens, writes and closes. Two things are kept between calls: the error
 * reporter and the slot of the open export file. The last functions resolve links to tell whether
 * a path stays under a folder.
 */
#include "dossiers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "racine_systeme.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

// The file time count is the local date and time taken as seconds from 1970, less two hours.
constexpr int64_t kDecalageCompte = 7200;
constexpr std::size_t kBlocCopie = 128;
constexpr mode_t kModeFichier = 0644;

// The reporter used until another is set; it has no use for the window or the message type and
// writes title and text to the analysis trace.
void rapport_analyse(int64_t, const char* message, const char* titre, int32_t) {
  Trace_Analyse("%s : %s\n", titre, message);
}

// The reporter is never null, since the setter puts the default back in place of null, so it is
// called without a test. A slot of -1 means that no export file is open.
struct EtatDossiers {
  RapporteurErreur rapporteur = rapport_analyse;
  int32_t slot_export = -1;
};

EtatDossiers& etat() {
  static EtatDossiers e;
  return e;
}

// A path with a "/" is taken as it is; a bare name lies in the application folder.
std::string resoudre(const char* chemin) {
  if (chemin == nullptr) return {};
  if (std::strchr(chemin, '/') != nullptr) return chemin;
  return std::string(Chemin_DossierApplication()) + chemin;
}

void signaler_ouverture(int64_t fenetre, const char* chemin) {
  char message[1200];
  std::snprintf(message, sizeof message, "Erreur à l'ouverture du fichier %s !"_w1252.c_str(),
                chemin == nullptr ? "" : chemin);
  etat().rapporteur(fenetre, message, "Erreur", kTypeMessageErreur);
}

void copier(std::string_view texte, char* tampon, std::size_t taille) {
  if (tampon != nullptr && taille > 0) Chaine_CopierZ(tampon, taille, texte.data(), texte.size());
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is tried again; a result of 0 counts as a failure, as it would otherwise loop forever.
bool ecrire_tout(int fd, const char* octets, std::size_t n) {
  while (n > 0) {
    const ssize_t ecrit = ::write(fd, octets, n);
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit <= 0) return false;
    octets += ecrit;
    n -= static_cast<std::size_t>(ecrit);
  }
  return true;
}

// Name and extension, split at the last ".".
struct Parties {
  std::string_view nom;
  std::string_view extension;
  bool a_extension;
};

// "a.b.c" gives "a.b" and "c". "a." has an extension that is empty, which a_extension tells apart
// from "a", which has none.
Parties separer(std::string_view nom) {
  const std::size_t point = nom.rfind('.');
  if (point == std::string_view::npos) return {nom, {}, false};
  return {nom.substr(0, point), nom.substr(point + 1), true};
}

bool joker(std::string_view sujet, std::string_view masque) {
  return Chaine_Joker(sujet.data(), sujet.size(), masque.data(), masque.size()) != 0;
}

// Name and extension are matched separately. A pattern without "." looks at the name part alone,
// so "essai" accepts "essai.pdf"; a pattern with "." tests the extension too, taken as empty when
// the file has none.
bool correspond_motif(std::string_view nom, std::string_view motif) {
  const Parties m = separer(motif);
  const Parties n = separer(nom);
  if (!joker(n.nom, m.nom)) return false;
  return !m.a_extension || joker(n.extension, m.extension);
}

// The entries of a folder that the listings consider, in byte order of their names: "." and
// ".." (not entries of the folder) and names ending in "~" (backup copies) are left out.
bool entrees(const char* dossier, std::vector<std::string>& noms) {
  DIR* d = ::opendir(dossier == nullptr || dossier[0] == '\0' ? "." : dossier);
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nom(e->d_name);
    if (nom == "." || nom == ".." || nom.empty() || nom.back() == '~') continue;
    // Temporary files belong to a copy or creation under way, or to one that was cut short, and
    // are not shown as entries.
    if (thelvane::runtime::nom_temporaire(nom)) continue;
    noms.emplace_back(nom);
  }
  ::closedir(d);
  std::sort(noms.begin(), noms.end());
  return true;
}

void remplir_ligne(char* ligne, const char* dossier, std::string_view nom, bool toujours_dossier) {
  std::string texte;
  if (toujours_dossier || (dossier != nullptr && dossier[0] != '\0'))
    texte = std::string(dossier == nullptr ? "" : dossier) + "/";
  texte += nom;
  copier(texte, ligne, kTailleLigneListe);
}

// The count goes on past `maximum` while the filling stops there: with 5 entries kept and a
// maximum of 3, three lines are written and 5 is returned, which tells the caller that the table
// was too short. A null `lignes` just counts.
uint16_t lister(char (*lignes)[kTailleLigneListe], const char* dossier, int32_t maximum,
                bool toujours_dossier, auto&& retenir) {
  std::vector<std::string> noms;
  if (!entrees(dossier, noms)) return 0;
  uint16_t nombre = 0;
  for (const std::string& nom : noms) {
    if (!retenir(nom)) continue;
    if (lignes != nullptr && nombre < maximum)
      remplir_ligne(lignes[nombre], dossier, nom, toujours_dossier);
    ++nombre;
  }
  return nombre;
}

// The dated writers run on both threads: the stamp is made in a string of their own.
std::string texte_date_courante() { return thelvane::runtime::date_heure_courante(); }

bool finit_par_saut(std::string_view texte) { return !texte.empty() && texte.back() == '\n'; }

bool blanc_json(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The field points into the caller's text and copies nothing. Trimming a field made only of blanks
// leaves a length of 0.
Champ champ_json(const char* debut, const char* fin, bool rogner) {
  if (rogner) {
    while (debut < fin && blanc_json(*debut)) ++debut;
    while (fin > debut && blanc_json(fin[-1])) --fin;
  }
  return Champ{debut, static_cast<int32_t>(fin - debut)};
}

bool est_blanc(char c) { return c == ' '; }

// The file's modification date and time in local time; a file that cannot be examined is told
// to the analysis trace.
bool date_modification_locale(const char* chemin, std::tm& local) {
  struct stat st{};
  if (chemin == nullptr || ::stat(chemin, &st) != 0) {
    Trace_Analyse("%s: stat: %s\n", chemin == nullptr ? "" : chemin, std::strerror(errno));
    return false;
  }
  localtime_r(&st.st_mtime, &local);
  return true;
}

// Creates `chemin` holding `contenu` unless a file of that name appears meanwhile: the text is
// written whole to a temporary file, then linked under the name, which fails when another
// process created the file first (its file, and what it appended since, are left untouched).
// Where the file system has no links, the file is created exclusively and written.
void creer_entier_si_absent(const std::string& chemin, std::string_view contenu) {
  // mkostemp creates the file for its owner alone and fchmod ignores the process's creation mask,
  // so the mask has to be applied to the mode beforehand.
  const mode_t mode = thelvane::plateforme::mode_sous_masque(kModeFichier);
  std::string temporaire = thelvane::runtime::modele_temporaire(chemin);
  const int fd = ::mkostemp(temporaire.data(), O_CLOEXEC);
  if (fd >= 0) {
    bool bon = ::fchmod(fd, mode) == 0 && ecrire_tout(fd, contenu.data(), contenu.size());
    bon = ::close(fd) == 0 && bon;
    const int lie = bon ? ::link(temporaire.c_str(), chemin.c_str()) : 0;
    // Saved at once, because the unlink that follows may change errno.
    const int erreur = errno;
    ::unlink(temporaire.c_str());
    // Three outcomes end here: the text could not be written whole, the link was made, or the name
    // was taken meanwhile. Any other link error goes on to the direct creation, as does a
    // temporary file that could not be created.
    if (!bon || lie == 0 || erreur == EEXIST) return;
  }
  // O_EXCL keeps the same promise as the link: a file that appeared in between makes the open fail
  // and is not overwritten.
  const int direct = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (direct < 0) return;
  ecrire_tout(direct, contenu.data(), contenu.size());
  ::close(direct);
}

}  // namespace

// Returns the reporter that was in place, so that a caller can put it back afterwards. Null
// restores the default one.
RapporteurErreur Erreur_DefinirRapporteur(RapporteurErreur rapporteur) {
  const RapporteurErreur avant = etat().rapporteur;
  etat().rapporteur = rapporteur != nullptr ? rapporteur : rapport_analyse;
  return avant;
}

uint16_t ListerRepertoire(char (*lignes)[kTailleLigneListe], const char* dossier,
                          int32_t maximum, const char* motif) {
  const std::string_view m = motif == nullptr ? std::string_view("*") : motif;
  return lister(lignes, dossier, maximum, false,
                [&](const std::string& nom) { return correspond_motif(nom, m); });
}

int32_t ParcourirRepertoire(const char* dossier, const char* motif,
                            ParcourirRepertoire_Fonction fonction) {
  std::vector<std::string> noms;
  if (fonction == nullptr || !entrees(dossier, noms)) return 0;
  const std::string_view m = motif == nullptr ? std::string_view("*") : motif;
  // The names were all read and the folder closed before the first call, so `fonction` may add or
  // remove files without disturbing the walk. Its first non-zero result stops the walk and is
  // returned.
  for (const std::string& nom : noms) {
    if (!correspond_motif(nom, m)) continue;
    if (const int32_t r = fonction(nom.c_str()); r != 0) return r;
  }
  return 0;
}

// Compares the whole name without regard to case, extension included, so a case-sensitive file
// system may yield several lines for one name.
uint16_t ListerRepertoireNom(char (*lignes)[kTailleLigneListe], const char* dossier,
                             int32_t maximum, const char* nom) {
  if (nom == nullptr) return 0;
  return lister(lignes, dossier, maximum, true, [&](const std::string& entree) {
    return ComparerSansCasse(entree.c_str(), nom) == 0;
  });
}

int64_t Fichier_DateModification(const char* chemin) {
  std::tm local{};
  if (!date_modification_locale(chemin, local)) return 0;
  // timegm reads the local fields as if they were UTC, which makes the count follow the wall
  // clock: a file changed at 03:00 local time on 1 January 1970 gives 10800 - 7200 = 3600,
  // whatever the time zone.
  return static_cast<int64_t>(timegm(&local)) - kDecalageCompte;
}

// The reverse of Fichier_DateModification: 3600 + 7200 = 10800 is split by gmtime_r into 03:00,
// which mktime then takes as a local time.
int32_t Fichier_ChangerDate(const char* chemin, int64_t compte) {
  const std::time_t instant = static_cast<std::time_t>(compte + kDecalageCompte);
  std::tm local{};
  gmtime_r(&instant, &local);
  // gmtime_r leaves the field at 0, meaning no summer time; -1 makes mktime work it out for that
  // date. With 0, summer dates would be an hour off in zones that have summer time.
  local.tm_isdst = -1;
  utimbuf temps{};
  temps.actime = temps.modtime = std::mktime(&local);
  const int resultat = ::utime(chemin, &temps);
  if (resultat != 0)
    Trace_Analyse("%s: utime: %s\n", chemin == nullptr ? "" : chemin, std::strerror(errno));
  return resultat;
}

// Each buffer needs 9 bytes, eight characters and the NUL, and either may be null. Both are
// emptied first, so a failure, returned as 0, leaves empty strings and not old content.
int32_t Fichier_DateHeure(const char* chemin, char* date, char* heure) {
  if (date != nullptr) date[0] = '\0';
  if (heure != nullptr) heure[0] = '\0';
  std::tm local{};
  if (!date_modification_locale(chemin, local)) return 0;
  char texte[32];
  // The precision pads with zeros, months count from 0 and years from 1900: 5 March 2024 has
  // tm_mon 2 and tm_year 124, and gives "05/03/24".
  std::snprintf(texte, sizeof texte, "%2.2u/%2.2u/%2.2u", static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_year % 100));
  copier(texte, date, 9);
  std::snprintf(texte, sizeof texte, "%2.2u:%2.2u:%2.2u", static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
  copier(texte, heure, 9);
  return 1;
}

bool thelvane::runtime::copier_fichier(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return false;
  // The source is opened before the temporary file is made, so a missing source leaves nothing to
  // clean up.
  const int entree = ::open(source, O_RDONLY | O_CLOEXEC);
  if (entree < 0) return false;
  // The copy goes to a temporary file beside the destination, renamed over it once whole.
  std::string temporaire = thelvane::runtime::modele_temporaire(destination);
  const int sortie = ::mkstemp(temporaire.data());
  if (sortie < 0) {
    ::close(entree);
    return false;
  }
  bool bon = true;
  char bloc[kBlocCopie];
  for (;;) {
    const ssize_t lu = ::read(entree, bloc, sizeof bloc);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) bon = false;
    // Reached with 0 at the end of the file, which leaves `bon` true, or with an error, which has
    // just cleared it.
    if (lu <= 0) break;
    if (!ecrire_tout(sortie, bloc, static_cast<std::size_t>(lu))) {
      bon = false;
      break;
    }
  }
  ::close(entree);
  // An existing destination keeps its permission bits (a file kept from others' eyes stays so).
  bon = ::fchmod(sortie, thelvane::runtime::mode_fichier_remplace(destination)) == 0 && bon;
  // A move removes its source once the copy is whole: the copy is on the disk before it is
  // named, so that a power cut never leaves neither.
  bon = bon && ::fsync(sortie) == 0;
  // close stands first so that the descriptor is released even after a failure. Its result counts,
  // since some file systems report a failed write only then.
  bon = ::close(sortie) == 0 && bon;
  // rename replaces the destination in one step. Up to here the destination has not been touched,
  // so on failure it keeps its old content and only the temporary file is removed.
  if (bon && ::rename(temporaire.c_str(), destination) == 0) return true;
  ::unlink(temporaire.c_str());
  return false;
}

// The result is 0 whatever the copy gave; copier_fichier is the one that reports the outcome.
int32_t Fichier_Copier(const char* source, const char* destination) {
  thelvane::runtime::copier_fichier(source, destination);
  return 0;
}

// Null `octets` or a negative count creates an empty file. The result is 0 in every case,
// including when the file was already there.
int32_t Fichier_CreerSiAbsent(int64_t, const char* chemin, const void* octets, int64_t nombre) {
  const std::string c = resoudre(chemin);
  if (c.empty()) return 0;
  const int fd = ::open(c.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  // lstat does not follow links, so a link whose target is missing also counts as present and is
  // not written through.
  struct stat st{};
  if (::lstat(c.c_str(), &st) == 0) return 0;  // there, but not writable: left untouched
  const std::string_view contenu(static_cast<const char*>(octets),
                                 octets == nullptr ? 0 : static_cast<std::size_t>(std::max<int64_t>(nombre, 0)));
  creer_entier_si_absent(c, contenu);
  return 0;
}

// Sends the file to the window in blocks of at most 128 bytes, so 300 bytes arrive as 128, 128 and
// 44. The error message names the path as the caller gave it, not the resolved one.
int32_t Fen_AjouterFichier(int64_t fenetre, const char* chemin) {
  const std::string c = resoudre(chemin);
  const int fd = c.empty() ? -1 : ::open(c.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    signaler_ouverture(fenetre, chemin);
    return -1;
  }
  char bloc[kBlocCopie];
  for (;;) {
    const ssize_t lu = ::read(fd, bloc, sizeof bloc);
    if (lu < 0 && errno == EINTR) continue;
    if (lu <= 0) break;
    Fen_AjouterTexte(fenetre, bloc, lu);
  }
  ::close(fd);
  return 0;
}

// With no header to start it from, a missing file is not created: the opening error is reported
// and -1 returned.
int32_t Fichier_AjouterTexte(int64_t fenetre, const char* chemin, const void* octets,
                             int64_t nombre) {
  return Fichier_AjouterTexteEntete(fenetre, chemin, nullptr, octets, nombre);
}

int32_t Fichier_AjouterTexteEntete(int64_t fenetre, const char* chemin, const char* entete,
                                   const void* octets, int64_t nombre) {
  const std::string c = resoudre(chemin);
  int fd = c.empty() ? -1 : ::open(c.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && entete != nullptr) {
    // The header is written only into a file that did not exist. If another process creates the
    // file first, its content stays, and the second open appends after it.
    creer_entier_si_absent(c, entete);
    fd = ::open(c.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) {
    signaler_ouverture(fenetre, chemin);
    return -1;
  }
  // Bytes that do not reach the file (a full disk) are a failure, never a silent 0.
  bool ecrit = true;
  // Null or an empty count writes nothing, yet the file has been opened, and created with its
  // header if it was missing.
  if (octets != nullptr && nombre > 0)
    ecrit = ecrire_tout(fd, static_cast<const char*>(octets), static_cast<std::size_t>(nombre));
  ::close(fd);
  return ecrit ? 0 : -1;
}

int32_t Fichier_AjouterLigneDatee(int64_t fenetre, const char* chemin, const char* texte1,
                                  const char* texte2, const char* texte3) {
  return Fichier_AjouterLigneDateeEntete(fenetre, chemin, nullptr, texte1, texte2, texte3);
}

int32_t Fichier_AjouterLigneDateeEntete(int64_t fenetre, const char* chemin, const char* entete,
                                        const char* texte1, const char* texte2,
                                        const char* texte3) {
  const std::string_view t2 = texte2 == nullptr ? "" : texte2;
  const std::string_view t3 = texte3 == nullptr ? "" : texte3;
  std::string ligne = texte_date_courante() + " " + (texte1 == nullptr ? "" : texte1);
  if (!t2.empty()) {
    ligne += ' ';
    ligne += t2;
  }
  if (!t3.empty()) {
    // The space is a separator within one line: "b" and "c" give "b c", while "b\n" and "c" give
    // "b\nc", with no blank at the head of the second line.
    if (!t2.empty() && !finit_par_saut(t2)) ligne += ' ';
    ligne += t3;
  }
  if (!finit_par_saut(t3)) ligne += '\n';
  // The line is built whole before it is passed on, so stamp and text go to write together and
  // other appenders are less likely to land between them.
  return Fichier_AjouterTexteEntete(fenetre, chemin, entete, ligne.data(),
                                    static_cast<int64_t>(ligne.size()));
}

// A negative count means that `texte` ends with a NUL; otherwise exactly `nombre` bytes are taken
// and no NUL is needed.
int32_t Fichier_AjouterTexteDate(int64_t fenetre, const char* chemin, const char* texte,
                                 int64_t nombre) {
  const std::string_view t =
      texte == nullptr ? std::string_view()
                       : std::string_view(texte, nombre < 0 ? std::strlen(texte)
                                                            : static_cast<std::size_t>(nombre));
  std::string ligne = texte_date_courante() + " ";
  ligne += t;
  if (!finit_par_saut(t)) ligne += '\n';
  return Fichier_AjouterTexte(fenetre, chemin, ligne.data(), static_cast<int64_t>(ligne.size()));
}

int32_t Export_AjouterAuFichier(const char* nom, const void* octets, int64_t nombre) {
  // The name is checked before a path is built from it; a refused name touches no file.
  if (!Chemin_NomRelatifSur(nom)) return -1;
  char chemin[1024];
  Chemin_InterfaceBis(nom, chemin, sizeof chemin);
  const int fd = ::open(chemin, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kModeFichier);
  if (fd < 0) return -1;
  bool ecrit = true;
  if (octets != nullptr && nombre > 0)
    ecrit = ecrire_tout(fd, static_cast<const char*>(octets), static_cast<std::size_t>(nombre));
  ::close(fd);
  return ecrit ? 0 : -1;
}

// Opens the export file and keeps its slot for Export_AjouterAuFichierOuvert until
// Export_FermerFichier. The previous export is closed first, even when the new name is then
// refused, so at most one is open.
int32_t Export_OuvrirFichier(const char* nom) {
  Export_FermerFichier();
  if (!Chemin_NomRelatifSur(nom)) return -1;
  char chemin[1024];
  Chemin_InterfaceBis(nom, chemin, sizeof chemin);
  int32_t slot = Fichier_Ouvrir(chemin, 1, 1);
  // The second form of opening is tried only when no file is there; an existing file that could
  // not be opened gives -1 and is left alone.
  if (slot < 0 && !FichierExiste(chemin)) slot = Fichier_Ouvrir(chemin, 0, 1);
  if (slot < 0) return -1;
  // Writing starts at the end, so what the file already holds is kept.
  Fichier_Positionner(slot, Fichier_Taille(slot));
  etat().slot_export = slot;
  return 0;
}

int32_t Export_AjouterAuFichierOuvert(const void* octets, int64_t nombre) {
  const int32_t slot = etat().slot_export;
  if (slot < 0) return -1;
  if (octets == nullptr || nombre <= 0) return 0;
  // A short write counts as a failure. Without an open export the result is -1, even when there is
  // nothing to write.
  return Fichier_Ecrire(slot, octets, nombre) == nombre ? 0 : -1;
}

int32_t Export_FermerFichier() {
  auto& e = etat();
  if (e.slot_export >= 0) Fichier_Fermer(e.slot_export);
  // Forgetting the slot makes a second call harmless: it would otherwise close a number that may
  // since serve another file.
  e.slot_export = -1;
  return 0;
}

// Returns 0 only when `fonction` stopped the walk with a non-zero result; a walk to the end gives
// 1, and so does a file that is empty or cannot be read. The fields are released after each call,
// so `fonction` must not keep pointers to them.
int32_t Csv_Parcourir(const char* chemin, Csv_Fonction fonction) {
  if (chemin == nullptr || fonction == nullptr) return 1;
  const std::string_view nom(chemin);
  const auto finit = [&](std::string_view fin) {
    return nom.size() >= fin.size() && nom.substr(nom.size() - fin.size()) == fin;
  };
  const char separateur = finit(".tab") || finit(".TAB") ? ',' : ';';
  // A file that cannot be read whole, a read error included, has no lines.
  std::optional<std::string> lu = Fichier_LireTout(chemin);
  if (!lu || lu->empty()) return 1;
  std::string& contenu = *lu;
  // With a final line end in place, the search in the loop finds one for each line, so `fin` is
  // never npos when it serves as an index.
  if (contenu.back() != '\n') contenu += '\n';
  std::size_t debut = 0;
  while (debut < contenu.size()) {
    std::size_t fin = contenu.find_first_of("\r\n", debut);
    const std::string ligne = contenu.substr(debut, fin - debut);
    Champs* champs = Champs_DecouperLigne(ligne.c_str(), separateur, 0);
    const int arret = champs != nullptr ? fonction(champs) : 0;
    Champs_Liberer(champs);
    if (arret != 0) return 0;
    // "\r\n" counts as one line end, and "\r" or "\n" alone as one each: "a\r\n\nb" gives "a", an
    // empty line and "b".
    if (contenu[fin] == '\r' && fin + 1 < contenu.size() && contenu[fin + 1] == '\n') ++fin;
    debut = fin + 1;
  }
  return 1;
}

// Returns 0 when the file cannot be opened or read in full, and 1 for an empty file without
// calling `fonction`; otherwise the result is that of Texte_ParcourirLignes.
int32_t Fichier_ParcourirLignes(const char* chemin, ParcourirLignes_Fonction fonction) {
  const int32_t slot = chemin == nullptr ? -1 : Fichier_Ouvrir(chemin, 1, 0);
  if (slot < 0) return 0;
  const int64_t taille = Fichier_Taille(slot);
  std::string contenu(static_cast<std::size_t>(std::max<int64_t>(taille, 0)), '\0');
  const int64_t lu = taille > 0 ? Fichier_Lire(slot, contenu.data(), taille) : 0;
  Fichier_Fermer(slot);
  if (lu != taille) return 0;
  if (contenu.empty()) return 1;
  if (contenu.back() != '\n') contenu += '\n';
  return Texte_ParcourirLignes(contenu.data(), contenu.size(), fonction);
}

// Cuts at the separators that stand outside quotes, braces and brackets: with ',' the text
// 1,{"a":2,"b":3},[4,5] gives three fields. They point into `texte`, which must outlive the
// result; the caller releases the result with Champs_Liberer.
Champs* Champs_DecouperJson(const char* texte, int32_t longueur, char separateur, int rogner) {
  if (texte == nullptr || longueur < 0) return nullptr;
  auto* champs = static_cast<Champs*>(std::malloc(sizeof(Champs)));
  if (champs == nullptr) return nullptr;
  champs->champs = Tableau_Creer(sizeof(Champ));
  champs->separateur = separateur;
  champs->courant = 0;
  if (champs->champs == nullptr) {
    std::free(champs);
    return nullptr;
  }
  const char* fin = texte + longueur;
  const char* debut = texte;
  bool guillemets = false;
  int accolades = 0;
  int crochets = 0;
  // The loop runs up to and including `fin`, so the last field is stored without a closing
  // separator, and an empty text gives one empty field. The test for `fin` comes first, so the
  // byte after the text is never read.
  for (const char* p = texte;; ++p) {
    const bool coupe = p == fin || (*p == separateur && !guillemets && accolades == 0 &&
                                    crochets == 0);
    if (coupe) {
      const Champ f = champ_json(debut, p, rogner != 0);
      if (!Tableau_Ajouter(champs->champs, &f)) {
        Champs_Liberer(champs);
        return nullptr;
      }
      if (p == fin) break;
      debut = p + 1;
      continue;
    }
    if (*p == '"') {
      // Braces and brackets inside quotes do not change the depth: "a{b",c is cut at the comma
      // into two fields.
      guillemets = !guillemets;
    } else if (!guillemets) {
      if (*p == '{') ++accolades;
      if (*p == '}') --accolades;
      if (*p == '[') ++crochets;
      if (*p == ']') --crochets;
    }
  }
  return champs;
}

// Reads "name = value" and returns the value's length: "Port = 80 " asked for "Port" gives "80"
// and 2. Only spaces are trimmed, not tabs. A line without "=", another name or an empty value
// returns 0 and leaves `tampon` as it was.
int32_t LireNomValeur(const char* ligne, int32_t longueur, const char* nom, char* tampon,
                      std::size_t taille) {
  if (ligne == nullptr || nom == nullptr || longueur <= 0) return 0;
  const std::string_view l(ligne, static_cast<std::size_t>(longueur));
  const std::size_t egal = l.find('=');
  if (egal == std::string_view::npos) return 0;
  std::string_view partie = l.substr(0, egal);
  while (!partie.empty() && est_blanc(partie.back())) partie.remove_suffix(1);
  // The comparison covers the length of the name found in the line, so a line that holds just the
  // beginning of `nom` matches as well.
  if (std::string_view(nom).substr(0, partie.size()) != partie) return 0;
  std::string_view valeur = l.substr(egal + 1);
  while (!valeur.empty() && est_blanc(valeur.front())) valeur.remove_prefix(1);
  while (!valeur.empty() && est_blanc(valeur.back())) valeur.remove_suffix(1);
  if (valeur.empty() || tampon == nullptr || taille == 0) return 0;
  const std::size_t n = std::min(valeur.size(), taille - 1);
  std::memcpy(tampon, valeur.data(), n);
  tampon[n] = '\0';
  return static_cast<int32_t>(n);
}

// One read of at most 1024 bytes has to hold the line; a longer first line is cut there. With
// "A=1\r\nB=2" only "A=1" is looked at.
int32_t Fichier_LireValeurPremiereLigne(const char* chemin, const char* nom, char* tampon,
                                        std::size_t taille) {
  const int fd = chemin == nullptr ? -1 : ::open(chemin, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char debut[1024];
  ssize_t lu;
  do {
    lu = ::read(fd, debut, sizeof debut);
  } while (lu < 0 && errno == EINTR);
  ::close(fd);
  if (lu <= 0) return 0;
  const std::string_view texte(debut, static_cast<std::size_t>(lu));
  const std::string_view ligne = texte.substr(0, texte.find_first_of("\r\n"));
  return LireNomValeur(ligne.data(), static_cast<int32_t>(ligne.size()), nom, tampon, taille);
}

// "Disque:Dossier:f.txt" becomes "/Volumes/Disque/Dossier/f.txt" when that volume is mounted, and
// "/Dossier/f.txt" otherwise. A path without ":" returns 0 and writes nothing.
int32_t Chemin_MacVersPosix(const char* chemin, char* tampon, std::size_t taille) {
  if (chemin == nullptr) return 0;
  const std::string_view c(chemin);
  const std::size_t deux_points = c.find(':');
  if (deux_points == std::string_view::npos) return 0;
  const std::string volume(c.substr(0, deux_points));
  std::string resultat;
  const std::string monte = thelvane::plateforme::chemin_systeme("/Volumes/" + volume);
  if (Chemin_NomSimple(volume.c_str()) && RepertoireExiste(monte.c_str())) {
    resultat = "/Volumes/" + std::string(c);
    std::replace(resultat.begin(), resultat.end(), ':', '/');
    resultat = thelvane::plateforme::chemin_systeme(resultat);
  } else {
    // The cut keeps the first ":", which the replacement turns into the leading "/".
    resultat = std::string(c.substr(deux_points));
    std::replace(resultat.begin(), resultat.end(), ':', '/');
  }
  copier(resultat, tampon, taille);
  return 1;
}

std::string thelvane::runtime::modele_temporaire(const std::string& cible) {
  return thelvane::plateforme::modele_temporaire(cible);
}

// One rule serves both the listings and the cleaning, so the names hidden from the first are those
// the second may remove.
bool thelvane::runtime::nom_temporaire(std::string_view nom) {
  return nom == "targz.tmp" || thelvane::plateforme::nom_temporaire(nom);
}

int thelvane::runtime::supprimer_temporaires(const char* dossier, int age_secondes,
                                             std::vector<TemporaireRecent>* recents) {
  return supprimer_abandonnes(dossier, nom_temporaire, false, age_secondes, recents);
}

// Removes the regular files that `choisir` accepts by name and that are at least `age_secondes`
// old; `vides` limits this to empty ones. Younger files go into `recents`, if given, with enough
// detail for supprimer_temporaires_inchanges to know them again. Returns the number removed.
int thelvane::runtime::supprimer_abandonnes(const char* dossier,
                                            bool (*choisir)(std::string_view nom), bool vides,
                                            int age_secondes,
                                            std::vector<TemporaireRecent>* recents) {
  if (dossier == nullptr || dossier[0] == '\0') return 0;
  DIR* d = ::opendir(dossier);
  if (d == nullptr) return 0;
  int supprimes = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!choisir(e->d_name)) continue;
    const std::string chemin = std::string(dossier) + "/" + e->d_name;
    struct stat s {};
    // lstat looks at the entry itself, so links are skipped, as are folders.
    if (::lstat(chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || (vides && s.st_size != 0))
      continue;
    // The age from the file's time at the file system's resolution and a clock read after it:
    // in whole seconds a file counts up to a second older than it is, and a file stamped just
    // now at a fine resolution may carry a second the whole-second clock has not reached yet.
    timespec maintenant{};
    ::clock_gettime(CLOCK_REALTIME, &maintenant);
    // With a limit of 10 s, a file stamped at 100.9 and a clock at 110.5, whole seconds would give
    // 10 and remove it; here the age is 9.6 s and it stays. A time in the future gives a negative
    // age, kept even with a limit of 0.
    const int64_t age_ns =
        (static_cast<int64_t>(maintenant.tv_sec) - s.st_mtim.tv_sec) * 1000000000 +
        (maintenant.tv_nsec - s.st_mtim.tv_nsec);
    if (age_ns < static_cast<int64_t>(age_secondes) * 1000000000) {
      if (recents != nullptr)
        recents->push_back({chemin, s.st_dev, s.st_ino, s.st_size, s.st_mtim});
      continue;
    }
    if (::unlink(chemin.c_str()) == 0) ++supprimes;
  }
  ::closedir(d);
  return supprimes;
}

// A second pass over the files found too young earlier. One is removed only if device, inode, size
// and modification time are all as noted; a file written to or replaced under the same name since
// then is presumed in use and stays.
int thelvane::runtime::supprimer_temporaires_inchanges(
    const std::vector<TemporaireRecent>& recents) {
  int supprimes = 0;
  for (const TemporaireRecent& t : recents) {
    struct stat s {};
    if (::lstat(t.chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_dev != t.appareil ||
        s.st_ino != t.inode || s.st_size != t.taille || s.st_mtim.tv_sec != t.modifie.tv_sec ||
        s.st_mtim.tv_nsec != t.modifie.tv_nsec)
      continue;
    if (::unlink(t.chemin.c_str()) == 0) ++supprimes;
  }
  return supprimes;
}

namespace {

// The path with its links resolved. A path that does not exist yet is resolved through its
// nearest folder that exists; the components after it must not exist at all (a dangling link
// is refused) nor be "." or "..". Empty when it cannot be resolved.
std::string resolu(const std::string& chemin) {
  // With "/tmp/a/b.txt" where only "/tmp" exists, "b.txt" and then "a" move from `existant` to
  // `suite`; "/tmp" is then resolved and "a/b.txt" put back after it.
  std::string existant = chemin;
  std::string suite;
  for (;;) {
    if (char* r = ::realpath(existant.c_str(), nullptr)) {
      std::string texte = r;
      std::free(r);
      if (suite.empty()) return texte;
      return texte == "/" ? texte + suite : texte + "/" + suite;
    }
    // Only a missing component lets the search climb; a folder that may not be entered or a loop
    // of links gives up with an empty result.
    if (errno != ENOENT) return {};
    struct stat s {};
    if (::lstat(existant.c_str(), &s) == 0) return {};  // a dangling link
    while (existant.size() > 1 && existant.back() == '/') existant.pop_back();
    const std::size_t barre = existant.rfind('/');
    // A bare relative name that does not exist has no "/" left to cut at and stays unresolved.
    if (barre == std::string::npos) return {};
    const std::string composant = existant.substr(barre + 1);
    // Such a component cannot be put back as plain text: ".." after a missing folder would lead
    // out of the folder that was resolved.
    if (composant.empty() || composant == "." || composant == "..") return {};
    suite = suite.empty() ? composant : composant + "/" + suite;
    existant = barre == 0 ? "/" : existant.substr(0, barre);
  }
}

}  // namespace

// Compares both paths with their links resolved. The base must exist and counts as under itself; a
// path that cannot be resolved is refused.
bool thelvane::runtime::chemin_sous(const std::string& base, const std::string& chemin) {
  char* b = ::realpath(base.c_str(), nullptr);
  if (b == nullptr) return false;
  std::string racine = b;
  std::free(b);
  const std::string r = resolu(chemin);
  if (r.empty()) return false;
  if (r == racine) return true;
  // The final "/" makes the comparison stop at a whole component: base "/a/b" accepts "/a/b/c" but
  // not "/a/bc". The root already ends with one.
  if (racine != "/") racine += "/";
  return r.compare(0, racine.size(), racine) == 0;
}

// False when the last component is a link that leads out of the folder the path names, as with
// "/d/x" pointing to "/e/y".
bool thelvane::runtime::chemin_dans_son_dossier(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  if (barre == std::string::npos) return chemin_sous(".", chemin);
  return chemin_sous(barre == 0 ? "/" : chemin.substr(0, barre), chemin);
}
