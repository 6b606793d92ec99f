// The frame shared by the tariff modules that bind kobcommonosx by six names: binding guard,
// initialisation, package checks, version files, traces, counted allocation, version zone and
// termination, all parameterised by the module's ParametresModule.
#include "cadre_module.h"

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "statuts_tarif.h"
#include "trace_module.h"

namespace thelvane::tarif {

using namespace thelvane::cp1252;

namespace {

// The six names of kobcommonosx a module binds, typed as the common services define them.
using FnConvertir = unsigned long (*)(const char*);
using FnEcrireVersion = uint16_t (*)(uint8_t, const char*, uint16_t);
using FnActiverTrace = uint16_t (*)(const char*, const char*);
using FnTraceEcrire = void (*)(const char*, int, int, const char*, ...);
using FnArretTraces = void (*)();
using FnSetFichierKorum = uint16_t (*)(const char*);

constexpr const char* CATEGORIE_TRACE = "ZUV";

// Works in place and stops at `fin` or at the terminator. The cast is needed because std::tolower
// is undefined for a negative char, which accented letters can be.
void minuscules(char* debut, const char* fin) {
  for (char* c = debut; c < fin && *c != '\0'; ++c)
    *c = char(std::tolower(static_cast<unsigned char>(*c)));
}

}  // namespace

// Edits the text in place according to its type and returns the new length; a null text gives 0
// and an unknown type leaves everything as it was. Types 'A' and 'N' write a terminator after the
// kept characters, so the buffer needs one byte more than `longueur`.
std::size_t suppression_donnees_superflues(char* texte, std::size_t longueur, char type) {
  if (texte == nullptr) return 0;
  switch (type) {
    case 'A': {
      while (longueur > 0 && texte[longueur - 1] == ' ') --longueur;
      texte[longueur] = '\0';
      std::size_t debut = 0;
      while (debut < longueur && texte[debut] == ' ') ++debut;
      // The two ranges overlap, hence memmove; the extra byte brings the terminator along. "  AB "
      // becomes "AB", length 2, and a text of spaces becomes empty.
      std::memmove(texte, texte + debut, longueur - debut + 1);
      return longueur - debut;
    }
    case 'N': {
      // Stops before the last character, so that a zero amount keeps one digit: "0000" becomes "0"
      // and "00120" becomes "120".
      std::size_t debut = 0;
      while (debut + 1 < longueur && texte[debut] == '0') ++debut;
      std::memmove(texte, texte + debut, longueur - debut);
      texte[longueur - debut] = '\0';
      return longueur - debut;
    }
    case 'D':
      // A date of eight zeros stands for no date and becomes an empty text; another date is left
      // as it is.
      if (longueur >= 8 && std::strncmp(texte, "00000000", 8) == 0) {
        texte[0] = '\0';
        return 0;
      }
      return longueur;
    default:
      return longueur;
  }
}

CadreModule::CadreModule(const ParametresModule& p) : p_(p), liaison_(p.cadre) {}

void CadreModule::vtracer(int niveau, const char* format, va_list args) {
  // Tested before the binding is asked for its function, so that a trace costs almost nothing
  // while traces are off.
  if (!bActivationTrace) return;
  ecrire_trace_module(reinterpret_cast<FnTraceEcrire>(liaison_.fonction("MC_TraceEcrire")),
                      CATEGORIE_TRACE, p_.module_trace, niveau, format, args);
}

void CadreModule::tracer(int niveau, const char* format, ...) {
  if (!bActivationTrace) return;
  va_list args;
  va_start(args, format);
  vtracer(niveau, format, args);
  va_end(args);
}

uint16_t CadreModule::garde() { return liaison_.statut(); }

void CadreModule::dechargement() { liaison_.decharger(); }

// Turns the statuses of the package layer into the module's own codes; a bare 1 and a wrong
// argument both become the internal error. Other statuses pass unchanged, CADRE_OK included.
uint16_t CadreModule::transcrire(uint16_t cr) const {
  switch (cr) {
    case ZUV_ERR_ARGUMENT:
    case 1: return erreur_interne();
    case ZUV_ERR_FICHIER_PACKAGE:
    case ZUV_ERR_CRC_PACKAGE:
    case ZUV_ERR_FORMAT_PACKAGE:
    case ZUV_ERR_TABLE_INCONNUE:
    case ZUV_ERR_NOM_PACKAGE: return code(cr);
    default: return cr;
  }
}

// Looks for one key of one section, in the manner chosen by the module's parameters. `valeur` must
// hold TAILLE_VALEUR_INI bytes; it is emptied first, so that a missing section, key or file gives
// an empty text and not an error.
void CadreModule::lire_ini(const char* section, const char* cle, std::FILE* fichier, char* valeur) {
  if (valeur == nullptr) return;
  valeur[0] = '\0';
  if (section != nullptr && cle != nullptr && fichier != nullptr) {
    char entete[80];
    // Lines are put in lower case before they are compared, so `section` and `cle` must be passed
    // in lower case: "[COMMUN]" in the file matches "commun".
    std::snprintf(entete, sizeof entete, "[%s]", section);
    const std::size_t n_entete = std::strlen(entete), n_cle = std::strlen(cle);
    // Each call starts again from the top of the file, so keys can be asked for in an order other
    // than the file's.
    std::rewind(fichier);
    char ligne[TAILLE_VALEUR_INI];
    bool dans_section = false;
    // First manner: the line is compared as it stands, so a header or key preceded by a space is
    // not recognised.
    while (p_.lecture_ini == LectureIni::lignes_brutes &&
           std::fgets(ligne, sizeof ligne, fichier) != nullptr) {
      if (!dans_section) {
        minuscules(ligne, ligne + std::strlen(ligne));
        dans_section = std::strncmp(ligne, entete, n_entete) == 0;
        continue;
      }
      // The next header ends the search: a second section of the same name further on is not read.
      if (ligne[0] == '[') break;
      char* egal = std::strchr(ligne, '=');
      if (egal == nullptr) continue;
      // Only the part before the '=' is put in lower case; the value keeps its case, which matters
      // for a path.
      minuscules(ligne, egal);
      if (std::strncmp(ligne, cle, n_cle) != 0) continue;
      // The key was compared as a prefix only; the character after it must end the name, otherwise
      // "cle" would also match "cle2=".
      if (ligne[n_cle] != ' ' && ligne[n_cle] != '=') continue;
      char* v = egal + 1;
      v[std::strcspn(v, "\r\n")] = '\0';
      while (*v == ' ') ++v;
      std::size_t n = std::strlen(v);
      while (n > 0 && v[n - 1] == ' ') v[--n] = '\0';
      std::snprintf(valeur, TAILLE_VALEUR_INI, "%s", v);
      break;
    }
    // Second manner: spaces and tabs are removed from both ends of the line before any comparison,
    // so indented headers and keys are accepted.
    while (p_.lecture_ini == LectureIni::lignes_epurees &&
           std::fgets(ligne, sizeof ligne, fichier) != nullptr) {
      ligne[std::strcspn(ligne, "\r\n")] = '\0';
      char* l = ligne;
      while (*l == ' ' || *l == '\t') ++l;
      std::size_t n = std::strlen(l);
      while (n > 0 && (l[n - 1] == ' ' || l[n - 1] == '\t')) l[--n] = '\0';
      if (!dans_section) {
        minuscules(l, l + n);
        dans_section = std::strncmp(l, entete, n_entete) == 0;
        continue;
      }
      if (l[0] == '[') break;
      // The search starts at the second character, so that a line beginning with '=' does not give
      // an empty key name.
      char* egal = n > 1 ? std::strchr(l + 1, '=') : nullptr;
      if (egal == nullptr) continue;
      minuscules(l, egal);
      if (std::strncmp(l, cle, n_cle) != 0) continue;
      const char suite = l[n_cle];
      if (suite != ' ' && suite != '\t' && suite != '=') continue;
      const char* v = egal;
      while (*v == ' ' || *v == '=' || *v == '\t') ++v;
      std::snprintf(valeur, TAILLE_VALEUR_INI, "%s", v);
      break;
    }
  }
  if (auto convertir = reinterpret_cast<FnConvertir>(liaison_.fonction("MC_ulConvertirValeurKorum")))
    convertir(valeur);
  tracer(2, "%s en cours pcGroupe=%s pcParametre=%s pFichier=%p pcValeurRetour=%s",
         p_.trace_lire_ini, section != nullptr ? section : "(null)", cle != nullptr ? cle : "(null)",
         static_cast<void*>(fichier), valeur);
}

void CadreModule::texte_version_package(char texte[8]) const {
  // Each byte of the version is written in decimal on at least two digits: 0x040A gives "0410",
  // and no package gives "0000". The longest text, "255255", fits in the 8 bytes.
  const uint16_t v = package != nullptr ? package->version : 0;
  std::snprintf(texte, 8, "%02u%02u", unsigned(v >> 8), unsigned(v & 0xFF));
}

uint16_t CadreModule::verifier_package(PackageZuv* pkg) {
  const char* P = p_.prefixe;
  tracer(2, "us%s_VerifierPackage >> IN", P);
  uint16_t cr = CADRE_OK;
  // Compatibility is tested both ways: the package states the oldest module it accepts, and the
  // module the oldest package it accepts.
  if (pkg->version_minimale > p_.version_module || pkg->version < p_.version_package_minimale) {
    cr = code(0xD620);
  } else {
    tracer(2,
           "Verification des versions terminee BinVersion=0x%04X BinVersionMinPkg=0x%04X "
           "PkgVersion=0x%04X PkgVersionMinAMC=0x%04X",
           p_.version_module, p_.version_package_minimale, pkg->version, pkg->version_minimale);
    for (std::size_t i = 0; i < p_.nombre_tables_requises && cr == CADRE_OK; ++i) {
      uint8_t trouve = 0;
      uint32_t lignes = 0;
      const uint16_t c = usSTSSIpkg_ConsulterTable(p_.tables_requises[i], pkg, &trouve, &lignes);
      // A failed query keeps its own status, transcribed; a table that is absent or has no line
      // gives 0xD650 through code(). The loop stops at the first table refused.
      if (c != ZUV_OK)
        cr = transcrire(c);
      else if (!trouve || lignes == 0)
        cr = code(0xD650);
    }
    if (cr == CADRE_OK) tracer(2, "Verification des tables terminee");
  }
  if (cr != CADRE_OK) tracer(5, "ERREUR us%s_VerifierPackage usCr=0x%04X", P, cr);
  tracer(2, "us%s_VerifierPackage << OUT : usCr=0x%04X", P, cr);
  return cr;
}

uint16_t CadreModule::generer_adm(const char* chemin_adm) {
  const char* P = p_.prefixe;
  tracer(1, "us%s_GenererADM >> IN pcCheminADM=%s", P, chemin_adm != nullptr ? chemin_adm : "(null)");
  auto ecrire = reinterpret_cast<FnEcrireVersion>(liaison_.fonction("MC_usEcrireVersionComposant"));
  uint16_t cr = CADRE_OK;
  // Only the presence of the path is tested here: it is not passed to the writing function, which
  // takes the component's number and its version.
  if (chemin_adm == nullptr || ecrire == nullptr) {
    cr = erreur_interne();
  } else {
    char module[8], pkg[8];
    std::snprintf(module, sizeof module, "%02u%02u", unsigned(p_.version_module >> 8),
                  unsigned(p_.version_module & 0xFF));
    texte_version_package(pkg);
    bool avert = false;
    const uint16_t c1 = ecrire(p_.adm_module, module, 4);
    if (c1 == CADRE_OK || prevoyance())
      tracer(2, "Ecriture %u.adm terminee usCr=0x%04X", unsigned(p_.adm_module), c1);
    if (c1 == CADRE_ECHEC_ADM) avert = true;
    // CADRE_ECHEC_ADM is only a warning: the second file is still attempted and the warning is
    // returned at the end. Another failure of the first file stops here and is returned as it is.
    if (c1 != CADRE_OK && c1 != CADRE_ECHEC_ADM) {
      cr = c1;
    } else {
      const uint16_t c2 = ecrire(p_.adm_package, pkg, 4);
      if (c2 == CADRE_OK || prevoyance())
        tracer(2, "Ecriture %u.adm terminee usCr=0x%04X", unsigned(p_.adm_package), c2);
      if (c2 == CADRE_ECHEC_ADM) avert = true;
      if (c2 != CADRE_OK && c2 != CADRE_ECHEC_ADM) {
        cr = c2;
      } else if (avert) {
        cr = CADRE_ECHEC_ADM;
        tracer(3, "Warn us%s_GenererADM usCr=0x%04X", P, cr);
      }
    }
  }
  tracer(1, "us%s_GenererADM << OUT : usCr=0x%04X", P, cr);
  return cr;
}

void CadreModule::demarrer_traces(const char* chemin_configuration) {
  if (auto activer = reinterpret_cast<FnActiverTrace>(liaison_.fonction("MC_usActiverTrace")))
    activer(CATEGORIE_TRACE, chemin_configuration);
  // Raised before the traces below, which tracer() would otherwise drop.
  bActivationTrace = 1;
  tracer(1, "ID modules : RIZID = %d, CCTIP = %d, ZODO = %d, FNMF = %d, CMUAMC = %d, INTRFACE = %d",
         0, 1, 2, 3, 4, 5);
  tracer(1, "us%s_InitTrace << OUT", p_.prefixe);
}

uint16_t CadreModule::init_trace(const char* chemin_configuration) {
  const uint16_t cr = garde();
  // This kind of module turns the traces on without the lines that demarrer_traces writes; the
  // others go through it. A null path is passed as an empty text in both cases.
  if (cr == CADRE_OK && prevoyance()) {
    if (auto activer = reinterpret_cast<FnActiverTrace>(liaison_.fonction("MC_usActiverTrace")))
      activer(CATEGORIE_TRACE, chemin_configuration != nullptr ? chemin_configuration : "");
    bActivationTrace = 1;
  } else if (cr == CADRE_OK) {
    demarrer_traces(chemin_configuration != nullptr ? chemin_configuration : "");
  }
  return cr;
}

// Reads the configuration, opens the package, checks it, then loads its tables. After a failure
// the package may still be open: init_lib releases it. `avertissement` is written only when
// everything required has succeeded.
uint16_t CadreModule::initialiser(const char* chemin_ini, uint16_t* avertissement) {
  if (chemin_ini == nullptr || chemin_ini[0] == '\0') return CADRE_ERR_CHEMIN;
  std::FILE* f = std::fopen(chemin_ini, "r");
  if (f == nullptr) return CADRE_ERR_KORUM;
  tracer(2, "Ouverture korum.ini correcte pFd=%p", static_cast<void*>(f));
  char valeur[TAILLE_VALEUR_INI];
  if (prevoyance()) {
    // The package folder first: without it nothing else is read, traces included.
    lire_ini(p_.section_package, p_.cle_package, f, valeur);
    if (valeur[0] == '\0') {
      std::fclose(f);
      return CADRE_ERR_KORUM;
    }
  }
  // Keeps the package folder aside while `valeur` is reused for the trace key; it is copied back
  // below for the modules that read it first.
  char repertoire[TAILLE_VALEUR_INI];
  std::memcpy(repertoire, valeur, sizeof repertoire);
  auto fixer = reinterpret_cast<FnSetFichierKorum>(liaison_.fonction("MC_usSetFichierKorum"));
  // This status only decides whether traces may start; it is not returned, and the initialisation
  // goes on without traces if it is an error.
  const uint16_t cr_korum = fixer != nullptr ? fixer(chemin_ini) : erreur_interne();
  lire_ini("commun", "activationtraceslog4c", f, valeur);
  if (cr_korum == CADRE_OK && std::strcmp(valeur, "1") == 0) {
    demarrer_traces("");
    tracer(2, "%s", p_.trace_activation);
  }
  uint16_t cr = CADRE_OK;
  if (prevoyance())
    std::memcpy(valeur, repertoire, sizeof repertoire);
  else
    lire_ini(p_.section_package, p_.cle_package, f, valeur);
  std::string chemin_package;
  if (valeur[0] == '\0') {
    cr = CADRE_ERR_KORUM;
  } else {
    chemin_package = valeur;
    // The text is not empty here, so it has a last character. A separator is added only when
    // missing: "/a/b" and "/a/b/" lead to the same file.
    const char fin = chemin_package.back();
    if (fin != '/' && fin != ':' && fin != '\\') chemin_package += '/';
    chemin_package += p_.fichier_package;
    cr = transcrire(usSTSSIpkg_InstancierPackage(chemin_package.c_str(), &package));
    // The trace skips the first three characters of the prefix to form the variable's name, so a
    // prefix must have at least three.
    if (cr == CADRE_OK)
      tracer(2, "Montage et verification de base package termine pstG%sPackage=%p", p_.prefixe + 3,
             static_cast<void*>(package));
  }
  if (cr == CADRE_OK) {
    // The versions and required tables are checked before anything is preloaded, so an
    // incompatible package is refused without loading its tables.
    cr = verifier_package(package);
    if (cr == CADRE_OK) tracer(2, "Verification avancee package termine");
  }
  for (std::size_t i = 0; i < p_.nombre_tables_prechargees && cr == CADRE_OK; ++i)
    cr = transcrire(usSTSSIpkg_PreChargerTable(p_.tables_prechargees[i], package));
  if (cr == CADRE_OK) {
    tracer(2, "Prechargement des tables termine");
    // From here on nothing can make the initialisation fail: a missing work folder or an
    // unsuccessful version file only sets the warning.
    lire_ini("commun", "repertoiretravail", f, valeur);
    *avertissement = valeur[0] == '\0' ? CADRE_SANS_TRAVAIL : generer_adm(valeur);
    tracer(2, "Generation .adm termine usCrWar=0x%04X", *avertissement);
    // Set last, once the package is usable: lire_version and term_lib rely on it, and it stays at
    // 0 after a failure, so init_lib can be called again.
    bInitDone = 1;
  }
  std::fclose(f);
  return cr;
}

uint16_t CadreModule::init_lib(const char* chemin_ini) {
  const char* P = p_.prefixe;
  tracer(1, "us%s_InitLIB >> IN pcCheminIni=%p", P, static_cast<const void*>(chemin_ini));
  uint16_t cr = CADRE_OK, avertissement = CADRE_OK;
  // A second initialisation keeps the open package and answers with a warning, without reading the
  // configuration again.
  if (bInitDone) {
    avertissement = CADRE_DEJA_INITIALISE;
  } else {
    cr = initialiser(chemin_ini, &avertissement);
    // A package opened before the failure is released here, since term_lib does nothing for a
    // module that is not initialised.
    if (cr != CADRE_OK && package != nullptr) {
      usSTSSIpkg_LibererPackage(&package);
      package = nullptr;
    }
  }
  cr = transcrire(cr);
  if (cr != CADRE_OK) tracer(5, "ERREUR us%s_InitLIB usCr=0x%04X", P, cr);
  tracer(1, "us%s_InitLIB << OUT : usCr=0x%04X usCrWar=0x%04X", P, cr, avertissement);
  // One return value serves both: an error comes first, and the warning is given only when there
  // is none. A non-zero status therefore does not always mean that the module is unusable.
  return cr != CADRE_OK ? cr : avertissement;
}

uint16_t CadreModule::term_lib() {
  if (prevoyance())
    tracer(1, "%s_TermLIB >> IN", p_.prefixe);
  else
    tracer(1, "us%s_TermLIB >> IN", p_.prefixe);
  uint16_t cr = CADRE_OK;
  if (!bInitDone) {
    cr = CADRE_NON_INITIALISE;
  } else {
    bInitDone = 0;
    if (usSTSSIpkg_LibererPackage(&package) != ZUV_OK) cr = erreur_interne();
    package = nullptr;
    // Blocks still counted at this point were not given back by their users. The report must come
    // before the traces are stopped below.
    if ((nb_alloc != 0 || nb_alloc_err != 0) && prevoyance())
      tracer(5, "%s%" PRIu64 ", %s%" PRIu64,
             "ERREUR Allocation mémoire non libérée(s)= "_w1252.c_str(), nb_alloc,
             "Erreur d'allocation mémoire = "_w1252.c_str(), nb_alloc_err);
    else if (nb_alloc != 0 || nb_alloc_err != 0)
      tracer(5, "%s%" PRIu64, "ERREUR Allocation memoire non libérée(s)= "_w1252.c_str(), nb_alloc);
  }
  if (prevoyance()) {
    if (cr != CADRE_OK) tracer(5, "ERREUR us%s_TermLIB usCr=0x%04X", p_.prefixe, cr);
    tracer(1, "us%s_TermLIB << OUT : usCr=0x%04X", p_.prefixe, cr);
  }
  // Done even when the module was not initialised, because init_trace can have turned the traces
  // on by itself.
  if (auto arret = reinterpret_cast<FnArretTraces>(liaison_.fonction("MC_ArretTraces"))) arret();
  bActivationTrace = 0;
  return cr;
}

// Allocates when *zone is null and resizes otherwise. Only a new block adds to nb_alloc, so a
// block that grows several times still needs a single release.
uint16_t CadreModule::allouer_reallouer(uint8_t** zone, uint64_t taille, bool tracer_entree) {
  const char* P = p_.prefixe;
  if (tracer_entree)
    tracer(2, "us%s_AllouerZoneMem ppvZone=%p iTaille=%" PRIu64, P, static_cast<void*>(zone), taille);
  tracer(2, "us%s_AllouerReAllouerZoneMem ppvZone=%p iTaille=%" PRIu64 " ulG%sNbAlloc=%" PRIu64
            " ulG%sNbAllocErr=%" PRIu64,
         P, static_cast<void*>(zone), taille, P + 3, nb_alloc, P + 3, nb_alloc_err);
  uint16_t cr = CADRE_OK;
  // A size of 0 is refused before std::realloc, whose effect on an existing block would then
  // depend on the library.
  if (zone == nullptr || taille == 0) {
    cr = CADRE_ERR_POINTEUR;
  } else {
    void* nouveau = std::realloc(*zone, std::size_t(taille));
    // After a failure the former block is still valid and *zone still points to it: the caller
    // keeps it and must still release it.
    if (nouveau == nullptr) {
      ++nb_alloc_err;
      cr = CADRE_ERR_MEMOIRE;
    } else {
      // Read before *zone is replaced, as it tells a new block from a resized one. Only a new
      // block is zeroed, and only for this kind of module: the part gained by a resize has
      // undefined content.
      if (*zone == nullptr) {
        ++nb_alloc;
        if (prevoyance()) std::memset(nouveau, 0, std::size_t(taille));
      }
      *zone = static_cast<uint8_t*>(nouveau);
    }
  }
  if (cr != CADRE_OK) {
    tracer(5, "ERREUR us%s_AllouerReAllouerZoneMem usCr=0x%04X", P, cr);
    if (tracer_entree) tracer(5, "ERREUR us%s_AllouerZoneMem usCr=0x%04X", P, cr);
  }
  return cr;
}

uint16_t CadreModule::allouer_zone_mem(void** zone, int taille) {
  if (zone == nullptr || taille <= 0) {
    // A negative size is no size: refused as a size of 0 rather than read as a huge unsigned.
    return allouer_reallouer(nullptr, 0, true);
  }
  // The current value of *zone is used, so the caller must set it to null for a new block. The
  // local copy gives the pointer type expected, and *zone changes only on success.
  uint8_t* bloc = static_cast<uint8_t*>(*zone);
  const uint16_t cr = allouer_reallouer(&bloc, uint64_t(taille), true);
  if (cr == CADRE_OK) *zone = bloc;
  return cr;
}

void CadreModule::liberer_zone_mem(void* zone) {
  tracer(2, "v%s_LibererZoneMem pvZone=%p ulG%sNbAlloc=%" PRIu64 " ulG%sNbAllocErr=%" PRIu64,
         p_.prefixe, zone, p_.prefixe + 3, nb_alloc, p_.prefixe + 3, nb_alloc_err);
  // A null zone is ignored without touching the counters, whereas free_compte counts it as an
  // error.
  if (zone == nullptr) return;
  std::free(zone);
  --nb_alloc;
}

void* CadreModule::malloc_compte(std::size_t taille) {
  // The block is zeroed, and a size of 0 is raised to 1 byte so that null can only mean a failure.
  void* p = std::calloc(1, taille == 0 ? 1 : taille);
  if (p == nullptr)
    ++nb_alloc_err;
  else
    ++nb_alloc;
  return p;
}

void CadreModule::free_compte(void* bloc) {
  if (bloc == nullptr) {
    ++nb_alloc_err;
    return;
  }
  std::free(bloc);
  // Each release must match one counted allocation: term_lib reports a difference left in the
  // counter.
  --nb_alloc;
}

// Builds a zone with the single group 3780: letter, module version, package version,
// identification and, if there is one, the package's comment. On success the buffer belongs to the
// caller; on failure the outputs stay null once the pointers have been accepted.
uint16_t CadreModule::lire_version(void** sortie, int* taille) {
  const char* P = p_.prefixe;
  tracer(1, "us%s_LireVersion >> IN ppvZDonneesSortie=%p piTailleDonneesSortie=%p", P,
         static_cast<void*>(sortie), static_cast<void*>(taille));
  uint16_t cr = CADRE_OK;
  if (!bInitDone) {
    cr = CADRE_NON_INITIALISE;
  } else if (sortie == nullptr || taille == nullptr) {
    cr = CADRE_ERR_POINTEUR;
  } else {
    *sortie = nullptr;
    *taille = 0;
    char module[8], pkg[8];
    std::snprintf(module, sizeof module, "%02u%02u", unsigned(p_.version_module >> 8),
                  unsigned(p_.version_module & 0xFF));
    texte_version_package(pkg);
    tracer(2, "Versions recuperees acVersionModule=%s, acVersionTables=%s", module, pkg);
    ContexteZone z{};
    cr = transcrire(usSTSSIzon_CreerZone(&z, 0, p_.croissance));
    if (cr == CADRE_OK) {
      tracer(2, "Zone de sortie cree CtxtZone=%p", static_cast<void*>(&z));
      const bool commentaire = !package->libelle.empty();
      // Without a header comment the group has four fields.
      cr = transcrire(usSTSSIzon_AjouterGroupe(&z, 3780, commentaire ? 5 : 4));
      if (cr == CADRE_OK) tracer(2, "Groupe %u cree", 3780u);
      // The ten-character field is cut at its first separator.
      const std::size_t n_ident = std::strcspn(package->identification, " ");
      const struct {
        const char* texte;
        std::size_t longueur;
      } champs[5] = {{p_.lettre, std::strlen(p_.lettre)},
                     {module, 4},
                     {pkg, 4},
                     {package->identification, n_ident},
                     {package->libelle.c_str(), package->libelle.size()}};
      // Fields are numbered from 1 in the zone and from 0 in the array. The loop stops at the
      // first failure.
      for (uint8_t i = 0; i < (commentaire ? 5 : 4) && cr == CADRE_OK; ++i)
        cr = transcrire(usSTSSIzon_ModifierChamp(
            &z, uint8_t(i + 1), reinterpret_cast<const uint8_t*>(champs[i].texte), champs[i].longueur));
      if (cr == CADRE_OK) tracer(2, "Champs remplis avec succes");
      uint8_t* buffer = nullptr;
      uint64_t longueur = 0;
      if (cr == CADRE_OK && usSTSSIzon_ObtenirZone(&z, &buffer, &longueur) != ZUV_OK)
        cr = erreur_interne();
      if (cr == CADRE_OK) {
        *sortie = buffer;
        *taille = int(longueur);
        tracer(2, "Zone %p et taille %" PRIu64 " positionnees", static_cast<void*>(buffer), longueur);
      } else {
        // The zone was created but is not handed over, so its buffer is released here to keep
        // nb_alloc balanced.
        liberer_zone_mem(z.buffer);
      }
    }
    // For this kind of module, a failure while building the zone becomes the internal error; the
    // refusals tested earlier keep their own codes.
    if (cr != CADRE_OK && prevoyance()) cr = erreur_interne();
  }
  cr = transcrire(cr);
  if (cr != CADRE_OK) tracer(5, "ERREUR us%s_LireVersion usCr=0x%04X", P, cr);
  tracer(1, "us%s_LireVersion << OUT : usCr=0x%04X", P, cr);
  return cr;
}

}  // namespace thelvane::tarif
