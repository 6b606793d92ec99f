#include "korum.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "allocation.h"
#include "fichier_ini.h"
#include "horloge_systeme.h"
#include "statuts.h"
#include "trace_front.h"

namespace {

constexpr int kModuleConfiguration = 5;
using mc::kNiveauDebug;

// Size of the buffers the module hands out for a directory or a full file name; the text
// they hold is at most one less.
constexpr std::size_t kTailleChemin = 1024;
// read_line gives at most this many characters per call (a 256-byte buffer always suffices).
constexpr std::size_t kLongueurMaxLigne = 255;

constexpr const char* kNomKorumParDefaut = "korum.ini";
constexpr const char* kSectionCommun = "commun";
constexpr const char* kCleRepertoireTravail = "RepertoireTravail";

// The module's process-wide state: the configuration file path handed by the frameworks.
struct EtatKorum {
  std::optional<std::string> pcCheminKorum;
};

EtatKorum& etat() {
  static EtatKorum e;
  return e;
}

// The configuration file: the path given, or the bare name (read in /Library/Preferences).
const char* fichier_korum() {
  const auto& chemin = etat().pcCheminKorum;
  return chemin ? chemin->c_str() : kNomKorumParDefaut;
}

std::optional<std::string_view> vue(const char* texte) {
  if (texte == nullptr) return std::nullopt;
  return std::string_view(texte);
}

using Lecture = std::optional<std::string> (*)(std::string_view, std::string_view, std::string_view);

// GetIniString with the reader given.
unsigned long chaine_ini(const char* pcSection, const char* pcCle, const char* pcDefaut,
                         char* pcDestination, unsigned long ulTaille, const char* pcFichier,
                         Lecture lire) {
  if (pcDestination == nullptr || ulTaille == 0) return 0;
  // The default first, cut to the destination; the value replaces it only when it fits
  // whole with its terminator: a longer value leaves the default.
  const std::string_view defaut = pcDefaut == nullptr ? "" : pcDefaut;
  const std::size_t n = std::min<std::size_t>(defaut.size(), ulTaille - 1);
  std::memmove(pcDestination, defaut.data(), n);
  pcDestination[n] = '\0';
  if (pcSection == nullptr || pcCle == nullptr || pcFichier == nullptr) return n;
  try {
    const std::optional<std::string> valeur = lire(pcFichier, pcSection, pcCle);
    if (!valeur || valeur->size() >= ulTaille) return n;
    std::memcpy(pcDestination, valeur->data(), valeur->size());
    pcDestination[valeur->size()] = '\0';
    return std::strlen(pcDestination);
  } catch (const std::bad_alloc&) {
    return n;
  }
}

// GetIniInt with the reader given.
int entier_ini(const char* pcSection, const char* pcCle, int iDefaut, const char* pcFichier, Lecture lire) {
  if (pcSection == nullptr || pcCle == nullptr || pcFichier == nullptr) return iDefaut;
  try {
    const std::optional<std::string> valeur = lire(pcFichier, pcSection, pcCle);
    return valeur ? mc::ini::valeur_entiere(*valeur) : iDefaut;
  } catch (const std::bad_alloc&) {
    return iDefaut;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// korum.ini

uint16_t MC_usSetFichierKorum(const char* pcChemin) {
  mc::ini::oublier_textes();
  etat().pcCheminKorum.reset();
  if (pcChemin == nullptr) return mc::MC_OK;
  try {
    etat().pcCheminKorum.emplace(pcChemin);
  } catch (const std::bad_alloc&) {
    return mc::MC_ERR_MEMOIRE;
  }
  if (bActivationTrace)
    MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauDebug, "MC_usSetFichierKorum %s",
                   pcChemin);
  return mc::MC_OK;
}

void MC_termLibKorum(void) {
  mc::ini::oublier_textes();
  etat().pcCheminKorum.reset();
}

// The frameworks read their settings again and again (some at every invoice): korum.ini's text is
// kept while the file stays the same one, each read looking at the file's identity (one stat) so
// that a change made by the writer below, by the application or by an editor is seen at the next
// read.
unsigned long MC_ulLireChaineKorum(const char* pcSection, const char* pcCle, char* pcDestination,
                                   unsigned long ulTaille) {
  if (pcSection == nullptr || pcCle == nullptr || pcDestination == nullptr || ulTaille == 0)
    return 0;
  return chaine_ini(pcSection, pcCle, "", pcDestination, ulTaille, fichier_korum(),
                    &mc::ini::lire_cle_fichier_garde);
}

int32_t MC_lLireLongKorum(const char* pcSection, const char* pcCle) {
  if (pcSection == nullptr || pcCle == nullptr) return -1;
  return entier_ini(pcSection, pcCle, -1, fichier_korum(), &mc::ini::lire_cle_fichier_garde);
}

// The file keeps its own permission bits: korum.ini is never made writable by everyone. The ini
// writer forgets the text kept of the file it writes.
int MC_bEcrireChaineKorum(const char* pcSection, const char* pcCle, const char* pcValeur) {
  return MC_bEcrireChaineIni(pcSection, pcCle, pcValeur, fichier_korum());
}

unsigned long MC_ulConvertirValeurKorum(const char* pcValeur) {
  return pcValeur == nullptr ? 0 : std::strlen(pcValeur);
}

uint16_t MC_usDonnerRepertoireTravail(char** ppcRepertoire) {
  if (ppcRepertoire == nullptr) return mc::MC_ERR_PARAMETRE;
  *ppcRepertoire = static_cast<char*>(MC_Allouer(kTailleChemin));
  if (*ppcRepertoire == nullptr) return mc::MC_ERR_MEMOIRE_REPERTOIRE;
  (*ppcRepertoire)[0] = '\0';
  // Read at each call: the file is looked at again, the directory is not cached.
  if (MC_ulLireChaineKorum(kSectionCommun, kCleRepertoireTravail, *ppcRepertoire,
                           kTailleChemin) == 0) {
    if (bActivationTrace)
      MC_TraceEcrire(mc::kCategorie, kModuleConfiguration, kNiveauDebug,
                     "MC_usDonnerRepertoireTravail pas de repertoire de travail");
    return mc::MC_ERR_PAS_DE_REPERTOIRE;
  }
  return mc::MC_OK;
}

// ---------------------------------------------------------------------------------------------
// Any ini file

unsigned long MC_ulLireChaineIni(const char* pcSection, const char* pcCle, char* pcDestination,
                                 unsigned long ulTaille, const char* pcFichier) {
  if (pcSection == nullptr || pcCle == nullptr || pcDestination == nullptr || ulTaille == 0)
    return 0;
  return GetIniString(pcSection, pcCle, "", pcDestination, ulTaille, pcFichier);
}

int32_t MC_lLireLongIni(const char* pcSection, const char* pcCle, const char* pcFichier) {
  if (pcSection == nullptr || pcCle == nullptr) return -1;
  return GetIniInt(pcSection, pcCle, -1, pcFichier);
}

int MC_bEcrireChaineIni(const char* pcSection, const char* pcCle, const char* pcValeur,
                        const char* pcFichier) {
  return WriteIniString(pcSection, pcCle, pcValeur, pcFichier);
}

unsigned long MC_GetIniString(const char* pcSection, const char* pcCle, const char* pcDefaut,
                              char* pcDestination, unsigned long ulTaille, const char* pcFichier) {
  return GetIniString(pcSection, pcCle, pcDefaut, pcDestination, ulTaille, pcFichier);
}

int MC_WriteIniString(const char* pcSection, const char* pcCle, const char* pcValeur,
                      const char* pcFichier) {
  return WriteIniString(pcSection, pcCle, pcValeur, pcFichier);
}

unsigned long GetIniString(const char* pcSection, const char* pcCle, const char* pcDefaut,
                           char* pcDestination, unsigned long ulTaille, const char* pcFichier) {
  return chaine_ini(pcSection, pcCle, pcDefaut, pcDestination, ulTaille, pcFichier, &mc::ini::lire_cle_fichier);
}

int GetIniInt(const char* pcSection, const char* pcCle, int iDefaut, const char* pcFichier) {
  return entier_ini(pcSection, pcCle, iDefaut, pcFichier, &mc::ini::lire_cle_fichier);
}

int WriteIniString(const char* pcSection, const char* pcCle, const char* pcValeur,
                   const char* pcFichier) {
  if (pcSection == nullptr || pcFichier == nullptr) return 0;
  try {
    return mc::ini::ecrire_cle_fichier(pcFichier, pcSection, vue(pcCle), vue(pcValeur)) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// File helpers

uint16_t MC_usLongueurFichier(FILE* pFichier, unsigned long* pulTaille) {
  if (pFichier == nullptr || pulTaille == nullptr) return mc::MC_ERR_PARAMETRE;
  const off_t position = ::ftello(pFichier);
  if (position < 0 || ::fseeko(pFichier, 0, SEEK_END) != 0) return mc::MC_ERR_FICHIER;
  const off_t fin = ::ftello(pFichier);
  if (::fseeko(pFichier, position, SEEK_SET) != 0 || fin < 0) return mc::MC_ERR_FICHIER;
  *pulTaille = static_cast<unsigned long>(fin);
  return mc::MC_OK;
}

uint16_t MC_usCreerNomCompletFichier(const char* pcRepertoire, const char* pcNom,
                                     char** ppcChemin) {
  if (pcRepertoire == nullptr || pcNom == nullptr || ppcChemin == nullptr)
    return mc::MC_ERR_PARAMETRE;
  *ppcChemin = nullptr;
  const std::size_t lr = std::strlen(pcRepertoire);
  const std::size_t ln = std::strlen(pcNom);
  // A name cut to fit would designate another file: a full name past 1023 characters is refused.
  if (lr + 1 + ln > kTailleChemin - 1) return mc::MC_ERR_PLACE;
  char* chemin = static_cast<char*>(MC_Allouer(kTailleChemin));
  if (chemin == nullptr) return mc::MC_ERR_MEMOIRE;
  std::memcpy(chemin, pcRepertoire, lr);
  chemin[lr] = '/';
  std::memcpy(chemin + lr + 1, pcNom, ln);
  chemin[lr + 1 + ln] = '\0';
  *ppcChemin = chemin;
  return mc::MC_OK;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

char* kob_uprstr(char* pcTexte) {
  if (pcTexte == nullptr) return nullptr;
  for (char* p = pcTexte; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return pcTexte;
}

int kob_GetLine(const char* pcTexte) {
  if (pcTexte == nullptr) return 0;
  int n = 0;
  while (pcTexte[n] != '\0' && pcTexte[n] != '\n' && pcTexte[n] != '\r') ++n;
  return n;
}

// The offset of the character in the line, 0 when it is absent (and when it comes first).
int kob_GetToken(const char* pcTexte, char cCaractere) {
  if (pcTexte == nullptr) return 0;
  const int fin = kob_GetLine(pcTexte);
  for (int i = 0; i < fin; ++i) {
    if (pcTexte[i] == cCaractere) return i;
  }
  return 0;
}

// Reads up to the next LF (dropped) or the end of the file, at most 255 characters a call:
// the rest of a longer line comes with the next call. True while the file has more to read.
int read_line(FILE* pFichier, char* pcLigne) {
  if (pFichier == nullptr || pcLigne == nullptr) return 0;
  std::size_t n = 0;
  bool lf = false;
  while (n < kLongueurMaxLigne) {
    const int c = std::fgetc(pFichier);
    if (c == EOF) break;
    if (c == '\n') {
      lf = true;
      break;
    }
    pcLigne[n++] = static_cast<char>(c);
  }
  pcLigne[n] = '\0';
  if (!lf && n == kLongueurMaxLigne) {  // a line of exactly 255 characters: take its LF
    const int c = std::fgetc(pFichier);
    if (c != '\n' && c != EOF) std::ungetc(c, pFichier);
  }
  const int suivant = std::fgetc(pFichier);
  if (suivant == EOF) return 0;
  std::ungetc(suivant, pFichier);
  return 1;
}

size_t donneDateHeure(char* pcDestination, size_t* pstTaille, const char* pcFormat) {
  if (pstTaille == nullptr) return 0;
  if (pcDestination == nullptr || pcFormat == nullptr || *pstTaille == 0) {
    *pstTaille = 0;
    return 0;
  }
  // "Now" comes from the process's clock seam, like every time stamp the frameworks write.
  const std::time_t maintenant = thelvane::plateforme::maintenant().tv_sec;
  std::tm local{};
  ::localtime_r(&maintenant, &local);
  // strftime leaves the buffer undefined when the text does not fit: it is then empty.
  const std::size_t n = std::strftime(pcDestination, *pstTaille, pcFormat, &local);
  if (n == 0) pcDestination[0] = '\0';
  *pstTaille = n;
  return n;
}
