// Entry points of the tariff front: binding status first, initialisation and termination (the
// package tablesi.zuv, the common services, the script host, the front's scripts, the five
// modules), the version zone, the session variants and the counted allocation.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "allocation.h"
#include "cycle_vie.h"
#include "etat_front.h"
#include "etat_frontal.h"
#include "hote_script.h"
#include "korum.h"
#include "racine_systeme.h"
#include "sgd.h"
#include "statuts_tarif.h"
#include "trace_front.h"
#include "validation_tables.h"
#include "version_composant.h"
#include "zone_tarif.h"

// Keeps a symbol exported even when the build hides symbols by default.
#define STSI_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::frontal {

namespace {

// A module's number is its index here plus one. The order must match TERMES in usSTSI_TermLIB,
// which names the same modules in its traces.
const char* const PREFIXES[5] = {"STSU", "ZUV4", "ZUV8", "STSM", "STSR"};

// Layout a table must have for usSTSI_VerifierPackage to accept it.
struct DefinitionTable {
  const char* nom;
  const char* types;          // one letter per column, fixed then variable
  uint8_t fixes;
  uint8_t variables;
  // Entries from index `fixes` on are not compared: the third column of TDIAGI is variable, so its
  // type E is checked but its size is not.
  uint32_t tailles[4];        // fixed columns' sizes
};
// usSTSI_VerifierPackage expects to meet five of these tables, so its count has to change together
// with this list.
const DefinitionTable DEFINITIONS[5] = {
    {"TCHPZIN", "UBUU", 4, 0, {2, 1, 2, 2}},
    {"TGRP", "UUB", 3, 0, {2, 2, 1, 0}},
    {"TEXC", "UU", 2, 0, {1, 2, 0, 0}},
    {"TDIAGI", "AUE", 2, 1, {4, 1, 0, 0}},
    {"TCHPZOUT", "UB", 2, 0, {2, 1, 0, 0}},
};
const char* const TABLES_EN_MEMOIRE[5] = {"TCHPZIN", "TCHPZOUT", "TGRP", "TEXC", "TDIAGI"};

// Statuses after which initialisation may go on. The last three are warnings, and the service is
// then also marked for termination.
bool accepte(uint16_t cr) {
  return cr == STSI_OK || cr == STSI_DEJA_INITIALISE || cr == STSI_SANS_TRAVAIL ||
         cr == STSI_ECHEC_ADM;
}

// Every trace line of the front goes to the common services' writer once they are bound.
void ecrire_trace(int niveau, const char* texte) {
  // The writer is looked up at each call, so a trace sent while nothing is bound is dropped. The
  // text goes through "%s" so that a percent sign in it is not read as a format.
  if (auto ecrire = STSI_SOEUR(MC_TraceEcrire)) ecrire("ZUV", MODULE_TRACE, niveau, "%s", texte);
}

// Needs a loaded package and a buffer of 5 bytes. Each byte of the version becomes two decimal
// digits: 0x0203 gives 0203 and 0x0A0C gives 1012. The remainder by 100 keeps the text at four
// characters.
uint16_t version_package_texte(char* texte) {
  const uint16_t v = etat_front().GIPackage->version;
  std::snprintf(texte, 5, "%02u%02u", unsigned(v >> 8) % 100, unsigned(v & 0xFF) % 100);
  return STSI_OK;
}

// A function that cannot be found counts as a failure of the module's termination.
uint16_t prefixe_termine(uint8_t module, const char* nom) {
  auto f = reinterpret_cast<uint16_t (*)()>(fonction_module(module, nom));
  return f != nullptr ? f() : STSI_ERR_INTERNE;
}

}  // namespace

// Built on first use, so it does not depend on the order in which global objects are constructed.
EtatFrontal& etat() {
  static EtatFrontal e;
  return e;
}

// Also built on first use, which matters because STSI_on_load calls it while the library is still
// being loaded.
LiaisonTarif& liaison() {
  static LiaisonTarif l(CadreTarif::front);
  return l;
}

// Modules are numbered from 1 to 5; any other number gives an empty text instead of an access
// outside the array.
const char* prefixe_module(uint8_t module) {
  return module >= 1 && module <= 5 ? PREFIXES[module - 1] : "";
}

namespace {
// Process-wide hook, null when no detour is set.
DetourModule g_detour = nullptr;
}  // namespace

void detourner_modules(DetourModule detour) { g_detour = detour; }

// Joins prefix and name, so module 1 with InitLIB looks up STSU_InitLIB. The detour is asked only
// once the real function has been found, so it can replace a function but not supply an absent
// one. Callers must test for null and cast to the exact signature.
void* fonction_module(uint8_t module, const char* nom) {
  if (module < 1 || module > 5) return nullptr;
  const std::string complet = std::string(PREFIXES[module - 1]) + "_" + nom;
  void* f = liaison().fonction(complet);
  return f != nullptr && g_detour != nullptr ? g_detour(module, nom, f) : f;
}

// Needs no initialised front. `mode` and `niveau` are traced and have no other effect here.
void usSTSI_InitTrace(const char* dossier, const char* mode, uint8_t niveau) {
  EtatFront& f = etat_front();
  vSTSI_Tracer(TRACE_INFO, "usSTSI_InitTrace >> IN pathConf=%s ModeOuverture=%s Niveau=%u",
               dossier != nullptr ? dossier : "", mode != nullptr ? mode : "", unsigned(niveau));
  if (auto activer = STSI_SOEUR(MC_usActiverTrace)) activer("ZUV", dossier != nullptr ? dossier : "");
  // The writer is installed before the flag is raised, so active tracing finds it in place.
  f.ecrivain = ecrire_trace;
  f.bActivationTrace = true;
  vSTSI_Tracer(TRACE_INFO,
               "ID modules : RIZID = %d, CCTIP = %d, ZODO = %d, FNMF = %d, CMUAMC = %d, INTRFACE = %d",
               0, 1, 2, 3, 4, 5);
  vSTSI_Tracer(TRACE_INFO, "STSI_InitTrace << OUT");
}

bool bSTSI_DonnerCheminKorumIni(char* tampon, uint16_t taille) {
  // The default path has 30 characters, and 31 with its terminator. A longer system root is caught
  // by the second size test below.
  if (tampon == nullptr || taille < 31) return false;
  // The preferences folder lies under the settable system root, like every system folder.
  const std::string chemin = plateforme::chemin_systeme("/Library/Preferences/korum.ini");
  if (chemin.size() + 1 > taille) return false;
  std::memcpy(tampon, chemin.c_str(), chemin.size() + 1);
  return true;
}

// Looks up one key in one section and leaves an empty text when it is not found. `valeur` must
// hold 512 bytes, the bound used for the copy. `section` and `cle` must be given in lower case,
// because the text of the file is lowered before it is compared.
void vSTSI_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur) {
  if (valeur == nullptr) return;
  valeur[0] = '\0';
  if (section == nullptr || cle == nullptr || fichier == nullptr) return;
  char entete[80];
  std::snprintf(entete, sizeof entete, "[%s]", section);
  const std::size_t n_entete = std::strlen(entete), n_cle = std::strlen(cle);
  // Each call starts again from the top, so keys can be asked for in any order on the same open
  // file.
  std::rewind(fichier);
  char ligne[512];
  bool dans_section = false;
  while (std::fgets(ligne, sizeof ligne, fichier) != nullptr) {
    // A line longer than one read is skipped whole: its cut value would name another folder.
    if (std::strchr(ligne, '\n') == nullptr && !std::feof(fichier)) {
      // Reads the rest of the long line, otherwise its tail would come back as a line of its own.
      int c;
      while ((c = std::fgetc(fichier)) != EOF && c != '\n') {
      }
      continue;
    }
    // Removes the carriage return too, so files with Windows line ends give the same values.
    ligne[std::strcspn(ligne, "\r\n")] = '\0';
    char* debut = ligne;
    while (*debut == ' ' || *debut == '\t') ++debut;
    std::size_t n = std::strlen(debut);
    while (n > 0 && (debut[n - 1] == ' ' || debut[n - 1] == '\t')) debut[--n] = '\0';
    if (!dans_section) {
      for (char* c = debut; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
      // Only the start of the line is compared, so text after the closing bracket is ignored.
      dans_section = std::strncmp(debut, entete, n_entete) == 0;
      continue;
    }
    // The next section ends the search: a second section of the same name further down is not
    // read.
    if (debut[0] == '[') break;
    char* egal = std::strchr(debut, '=');
    if (egal == nullptr) continue;
    // Lowered only up to the equals sign, since the value may be a path whose case matters.
    for (char* c = debut; c < egal; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    if (std::strncmp(debut, cle, n_cle) != 0) continue;
    // The key must end here: without this test repertoiretable would also match a key named
    // repertoiretable2. For "RepertoireTable = /Tables" the character is a blank and the value
    // becomes /Tables.
    const char apres = debut[n_cle];
    if (apres != ' ' && apres != '\t' && apres != '=') continue;
    char* v = egal + 1;
    while (*v == ' ' || *v == '\t' || *v == '=') ++v;
    std::snprintf(valeur, 512, "%s", v);
    break;
  }
  // Converts in place, and is also called when the value stayed empty.
  if (auto convertir = STSI_SOEUR(MC_ulConvertirValeurKorum)) convertir(valeur);
  vSTSI_Tracer(TRACE_DEBUG, "vSTSI_LireIni en cours pcGroupe=%s pcParametre=%s pFichier=0x%08X pcValeurRetour=%s",
               section, cle, unsigned(reinterpret_cast<uintptr_t>(fichier)), valeur);
}

// Checks versions and table layouts, but not the contents of the lines. It must come before
// usSTSI_VerifierBornesTables, which reads columns by position and assumes their sizes.
uint16_t usSTSI_VerifierPackage() {
  vSTSI_Tracer(TRACE_INFO, "STSI_VerifierPackage (void) >> IN");
  PackageZuv* p = etat_front().GIPackage;
  uint16_t cr = STSI_OK;
  if (p == nullptr) {
    cr = STSI_ERR_INTERNE;
  } else if (p->version_minimale > VERSION_FRONT || p->version < VERSION_PACKAGE_MINIMALE) {
    // Compatibility is tested both ways: the package states the oldest front it accepts, and the
    // front the oldest package.
    cr = STSI_ERR_VERSION_PACKAGE;
  } else {
    vSTSI_Tracer(TRACE_DEBUG,
                 "Verification des versions terminee BinVersion=0x%04X BinVersionMinPkg=0x%04X "
                 "PkgVersion=0x%04X PkgVersionMinAMC=0x%04X",
                 VERSION_FRONT, VERSION_PACKAGE_MINIMALE, p->version, p->version_minimale);
    int rencontrees = 0;
    for (const TableZuv* t = p->premiere; t != nullptr && cr == STSI_OK; t = t->suivante) {
      const DefinitionTable* d = nullptr;
      for (const auto& def : DEFINITIONS)
        if (std::strcmp(def.nom, t->nom) == 0) d = &def;
      // Tables without an expected layout are ignored, so a package may carry others.
      if (d == nullptr) continue;
      ++rencontrees;
      vSTSI_Tracer(TRACE_DEBUG, "Verification %s en cours", t->nom);
      if (t->colonnes_fixes != d->fixes || t->colonnes_variables != d->variables) {
        cr = STSI_ERR_DEFINITION;
        break;
      }
      vSTSI_Tracer(TRACE_DEBUG, " - Nombre de colonnes correct");
      const std::size_t colonnes = std::size_t(d->fixes) + d->variables;
      for (std::size_t i = 0; i < colonnes && cr == STSI_OK; ++i) {
        const bool type_ok = i < t->types.size() && t->types[i] == d->types[i];
        const bool taille_ok = i >= d->fixes || (i < t->tailles.size() && t->tailles[i] == d->tailles[i]);
        // An empty table with a wrong type or size gets the same status as an empty table with a
        // correct layout. A wrong number of columns, tested earlier, gives the layout status even
        // when the table is empty.
        if (!type_ok || !taille_ok) cr = t->nombre_lignes == 0 ? STSI_ERR_TABLE : STSI_ERR_DEFINITION;
      }
      if (cr != STSI_OK) break;
      vSTSI_Tracer(TRACE_DEBUG, " - Types et tailles corrects");
      if (t->nombre_lignes == 0) {
        cr = STSI_ERR_TABLE;
        break;
      }
      vSTSI_Tracer(TRACE_DEBUG, " - Nombre de lignes correct");
    }
    // Reached without error when a table is absent from the list, which the loop alone cannot
    // notice.
    if (cr == STSI_OK && rencontrees < 5) cr = STSI_ERR_TABLE;
  }
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... STSI_VerifierPackage cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "STSI_VerifierPackage << OUT : cr=0x%04X", cr);
  return cr;
}

// Writes the versions of the front and of the package through the common services, which must be
// bound. The folder is only tested and traced here; it is not passed to the writer.
uint16_t usSTSI_GenererADM(const char* dossier) {
  vSTSI_Tracer(TRACE_INFO, "STSI_GenererADM >> IN : CheminADM=%s", dossier != nullptr ? dossier : "NULL");
  if (dossier == nullptr) return STSI_ERR_INTERNE;
  auto ecrire = STSI_SOEUR(MC_usEcrireVersionComposant);
  uint16_t cr = STSI_OK;
  const uint16_t cr25 = ecrire(25, TEXTE_VERSION_FRONT, 4);
  vSTSI_Tracer(TRACE_DEBUG, "Ecriture 25.adm terminee cr=0x%04X", cr25);
  // STSI_ECHEC_ADM does not prevent the second write and is reported at the end. Another failure
  // stops here, before the package version is written.
  if (cr25 != STSI_OK && cr25 != STSI_ECHEC_ADM) {
    cr = cr25;
  } else {
    char v[5];
    version_package_texte(v);
    const uint16_t cr26 = ecrire(26, v, 4);
    vSTSI_Tracer(TRACE_DEBUG, "Ecriture 26.adm terminee cr=0x%04X", cr26);
    if (cr26 != STSI_OK && cr26 != STSI_ECHEC_ADM)
      cr = cr26;
    else if (cr25 == STSI_ECHEC_ADM || cr26 == STSI_ECHEC_ADM)
      cr = STSI_ECHEC_ADM;
  }
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... STSI_GenererADM cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "STSI_GenererADM << OUT : cr=0x%04X", cr);
  return cr;
}

// Undoes the initialisation and is also used to clean up one that failed halfway. Each step runs
// even if an earlier one failed, so one faulty module does not keep the others loaded with their
// resources.
uint16_t usSTSI_TermLIB() {
  vSTSI_Tracer(TRACE_INFO, "ZUV_TermLIB >> IN");
  EtatFrontal& e = etat();
  if (!e.GIInitDone) {
    vSTSI_Tracer(TRACE_INFO, "ZUV_TermLIB << OUT : cr=0x%04X", STSI_NON_INITIALISE);
    return STSI_NON_INITIALISE;
  }
  // Cleared before anything is released, so calls that test this flag are refused from here on.
  e.GIInitDone = false;
  uint16_t cr = STSI_OK;
  // Keeps the last failure, not the first; earlier ones are found only in the trace.
  auto noter = [&cr](uint16_t c, const char* quoi) {
    if (c == STSI_OK) return;
    vSTSI_Tracer(TRACE_ERREUR, "... ERREUR ZUV_TermLIB echec %s cr=0x%04X", quoi, c);
    cr = c;
  };
  EtatFront& f = etat_front();
  if (f.GIPackage != nullptr) noter(usSTSSIpkg_LibererPackage(&f.GIPackage), "LibererPackage");
  f.GIPackage = nullptr;
  static const char* const TERMES[5] = {"STSU_TermLIB", "ZUV4_TermLIB", "ZUV8_TermLIB",
                                        "STSM_TermLIB", "STSR_TermLIB"};
  // After a partial initialisation this also reaches modules that were never initialised.
  for (uint8_t m = 1; m <= 5; ++m) noter(prefixe_termine(m, "TermLIB"), TERMES[m - 1]);
  // The flags limit termination to the services whose initialisation was accepted, and clearing
  // them first prevents a second termination.
  if (e.bMSInitLibOk) {
    e.bMSInitLibOk = false;
    if (auto terme = STSI_SOEUR(MS_usTermLIB)) noter(terme(), "MS_usTermLIB");
  }
  if (e.bMCInitLibOk) {
    e.bMCInitLibOk = false;
    if (auto terme = STSI_SOEUR(MC_usTermLIB)) noter(terme(), "MC_usTermLIB");
  }
  noter(usSTSI_TerminerScript(), "usSTSI_TerminerScript");
  // Callers see success, the not-initialised status or a value from 0xDFE0 to 0xDFEF. Another
  // status, such as 0xD640, becomes the internal error.
  if (cr != STSI_OK && cr != STSI_NON_INITIALISE && (cr < 0xDFE0 || cr > 0xDFEF)) cr = STSI_ERR_INTERNE;
  // Stopped last, so that the failures noted above still reach the trace.
  if (auto arret = STSI_SOEUR(MC_ArretTraces)) arret();
  f.bActivationTrace = false;
  return cr;
}

// Runs the steps in order and skips the remaining ones after the first blocking error. The
// libraries must be bound and `chemin` must not be null, since neither is tested here.
uint16_t usInitialisationZUV(const char* chemin) {
  vSTSI_Tracer(TRACE_INFO, "usInitialisationZUV >> IN : nomFichierIni=%s", chemin != nullptr ? chemin : "NULL");
  EtatFrontal& e = etat();
  EtatFront& f = etat_front();
  // The common services receive the path before any key is read, because vSTSI_LireIni has them
  // convert each value.
  uint16_t cr = STSI_SOEUR(MC_usSetFichierKorum)(chemin);
  if (cr != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR ouverture korum.ini (MC_usSetFichierKorum)");
    vSTSI_Tracer(TRACE_INFO, "usInitialisationZUV << OUT");
    return cr;
  }
  std::FILE* fichier = std::fopen(chemin, "r");
  if (fichier == nullptr) {
    vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR ouverture korum.ini");
    vSTSI_Tracer(TRACE_INFO, "usInitialisationZUV << OUT");
    return STSI_ERR_KORUM;
  }
  vSTSI_Tracer(TRACE_DEBUG, "Ouverture korum.ini correcte fd=0x%08X", unsigned(reinterpret_cast<uintptr_t>(fichier)));
  char valeur[512];
  // Read before the other keys, so the rest of the initialisation can be traced.
  vSTSI_LireIni("commun", "activationtraceslog4c", fichier, valeur);
  if (std::strcmp(valeur, "1") == 0) {
    vSTSI_Tracer(TRACE_DEBUG, "Activation traces log4c dans les ZUV intrface");
    usSTSI_InitTrace("", "", 0);
  }
  // `cr` holds the error that stops the initialisation, `avert` the first warning that does not.
  uint16_t avert = STSI_OK;
  bool entame = false;  // a step that termination undoes was reached
  vSTSI_LireIni("zuv", "repertoiretable", fichier, valeur);
  char chemin_package[CHEMIN_PACKAGE_MAX + 1] = {};
  if (valeur[0] == '\0') {
    vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR lecture cle RepertoireTable dans korum.ini");
    cr = STSI_ERR_KORUM;
  } else {
    const std::size_t n = std::strlen(valeur);
    const char fin = valeur[n - 1];
    // /Tables gives /Tables/tablesi.zuv, and a folder that already ends with a separator is not
    // given a second one.
    const char* sep = (fin == '/' || fin == ':' || fin == '\\') ? "" : "/";
    // A folder whose package path would not fit is refused, never cut to another file's path.
    if (std::snprintf(chemin_package, sizeof chemin_package, "%s%stablesi.zuv", valeur, sep) >=
        int(sizeof chemin_package)) {
      vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR chemin du package trop long");
      cr = STSI_ERR_PARAMETRE;
    }
  }
  if (cr == STSI_OK) {
    // Set before the call, so a failure while the package is being loaded is also undone.
    entame = true;
    cr = usSTSSIpkg_InstancierPackage(chemin_package, &f.GIPackage);
    vSTSI_Tracer(TRACE_DEBUG, "Montage et verification de base package termine PackageITF=0x%08X",
                 unsigned(reinterpret_cast<uintptr_t>(f.GIPackage)));
  }
  if (cr == STSI_OK) {
    cr = usSTSI_VerifierPackage();
    // Only run on a package whose column types and sizes have just been confirmed.
    if (cr == STSI_OK) cr = usSTSI_VerifierBornesTables(f.GIPackage);
    vSTSI_Tracer(TRACE_DEBUG, "Verification avancee package termine");
  }
  // The tables are loaded into memory only after both checks have passed.
  for (const char* nom : TABLES_EN_MEMOIRE)
    if (cr == STSI_OK) cr = usSTSSIpkg_PreChargerTable(nom, f.GIPackage);
  if (cr == STSI_OK) vSTSI_Tracer(TRACE_DEBUG, "Prechargement des tables termine");
  if (cr == STSI_OK) {
    vSTSI_Tracer(TRACE_DEBUG, "ZUV : Initialisation du Module Commun");
    char* a = nullptr;
    char* b = nullptr;
    const uint16_t c = STSI_SOEUR(MC_usInitLIB)(&a, &b);
    // Both texts are unused and are released whatever the status, before it is examined.
    STSI_SOEUR(MC_Liberer)(a);
    STSI_SOEUR(MC_Liberer)(b);
    if (accepte(c))
      e.bMCInitLibOk = true;
    else
      cr = c;
  }
  if (cr == STSI_OK) {
    vSTSI_Tracer(TRACE_DEBUG, "ZUV : Initialisation du Module Script");
    char* a = nullptr;
    char* b = nullptr;
    const uint16_t c = STSI_SOEUR(MS_usInitLIB)(&a, &b);
    STSI_SOEUR(MC_Liberer)(a);
    STSI_SOEUR(MC_Liberer)(b);
    if (accepte(c))
      e.bMSInitLibOk = true;
    else
      cr = c;
  }
  if (cr == STSI_OK) {
    // Comes after the script library's own initialisation, on which the script host depends.
    const uint16_t c = usSTSI_InitScript();
    if (!accepte(c)) {
      vSTSI_Tracer(TRACE_ERREUR, "Echec de l'initialisation des scripts");
      cr = c;
    }
  }
  if (cr == STSI_OK) {
    vSTSI_LireIni("commun", "repertoiretravail", fichier, valeur);
    // Whatever this returns goes into `avert`: without a working folder, or when the version files
    // cannot be written, the front still starts.
    avert = valeur[0] == '\0' ? STSI_SANS_TRAVAIL : usSTSI_GenererADM(valeur);
    vSTSI_Tracer(TRACE_DEBUG, "Generation .adm termine cr_war=0x%04X", avert);
  }
  for (uint8_t m = 1; m <= 5 && cr == STSI_OK; ++m) {
    // Each module gets the same ini path as the front.
    auto init = reinterpret_cast<uint16_t (*)(const char*)>(fonction_module(m, "InitLIB"));
    const uint16_t c = init != nullptr ? init(chemin) : STSI_ERR_INTERNE;
    if (c == STSI_DEJA_INITIALISE || c == STSI_SANS_TRAVAIL || c == STSI_ECHEC_ADM) {
      // Only the first warning is kept, so one from the version files hides those of the modules.
      if (avert == STSI_OK) avert = c;
    } else if (c != STSI_OK) {
      cr = c;
    }
  }
  if (cr != STSI_OK || avert != STSI_OK)
    vSTSI_Tracer(TRACE_ERREUR, "... ERREUR ZUV_InitLIB ECHEC OU WARNING INITIALISATION cr_err=0x%04X cr_war=0x%04X",
                 cr, avert);
  if (cr == STSI_OK) {
    e.GIInitDone = true;
  } else if (entame) {
    // Undone as by termination; its own status does not replace the initialisation's error.
    e.GIInitDone = true;
    usSTSI_TermLIB();
  }
  std::fclose(fichier);
  vSTSI_Tracer(TRACE_INFO, "usInitialisationZUV << OUT");
  // A non-zero result may therefore be a warning with the front fully initialised.
  return cr != STSI_OK ? cr : avert;
}

}  // namespace thelvane::tarif::frontal

using namespace thelvane::tarif;
using namespace thelvane::tarif::frontal;

namespace {

// Zero means the libraries are bound. Entry points that use their functions call this first,
// because STSI_SOEUR results are often called without a null test.
uint16_t lier() { return usSTSI_GetStatuslibrairieExtern(); }

// Builds one group, 3780, with five fields on the front and its package. On success the buffer
// belongs to the caller, who releases it with vSTSI_free; on failure it is released here. Needs
// the script context and the package, so the front must be initialised.
uint16_t zone_version_front(uint8_t** buffer, uint64_t* longueur) {
  EtatFrontal& e = etat();
  ContexteZone z{};
  uint16_t cr = usSTSSIzon_CreerZone(&z, 0, usSTSI_AllouerReAllouerZoneMem);
  if (cr != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "... ZUV_LireVersion echec d'allocation de la zone de sortie externe");
    return cr;
  }
  vSTSI_Tracer(TRACE_DEBUG, "ZUV : Appel de la fonction LireVersionModule du javascript depuis C");
  jsval rval = 0;
  cr = usSTSI_AppelerFonction(e.contextJSI, e.globalJSI, "LireVersionModule", 0, nullptr, &rval);
  char version_scripts[8] = {};
  if (cr != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "ZUV : Echec d'appel à la fonction LireVersionModule");
  } else {
    JSString* s = STSI_SOEUR(JS_ValueToString)(e.contextJSI, rval);
    const char* octets = s != nullptr ? STSI_SOEUR(JS_GetStringBytes)(s) : nullptr;
    // Four characters; a shorter version is completed with leading zeros.
    std::snprintf(version_scripts, sizeof version_scripts, "%4.4s", octets != nullptr ? octets : "");
    // The format pads on the left: "12" becomes two blanks and 12, then 0012. An empty version
    // becomes 0000.
    for (char* c = version_scripts; *c == ' '; ++c) *c = '0';
  }
  if (cr == STSI_OK) {
    const PackageZuv& p = *etat_front().GIPackage;
    char v[5];
    std::snprintf(v, sizeof v, "%02u%02u", unsigned(p.version >> 8) % 100, unsigned(p.version & 0xFF) % 100);
    // The identification may fill its 10 characters without a terminator, hence the bounded
    // length.
    const std::string champs[5] = {"I", version_scripts, v,
                                   std::string(p.identification, ::strnlen(p.identification, 10)),
                                   p.libelle};
    cr = usSTSSIzon_AjouterGroupe(&z, 3780, 5);
    for (uint8_t i = 0; i < 5 && cr == STSI_OK; ++i)
      cr = usSTSSIzon_ModifierChamp(&z, uint8_t(i + 1), reinterpret_cast<const uint8_t*>(champs[i].data()),
                                    champs[i].size());
    if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... ZUV_LireVersion echec d'ecriture dans la zone temporaire");
  }
  if (cr == STSI_OK && (cr = usSTSSIzon_ObtenirZone(&z, buffer, longueur)) != STSI_OK)
    vSTSI_Tracer(TRACE_ERREUR, "... ZUV_LireVersion echec de lecture de la zone temporaire");
  // `z` starts zeroed, so the pointer is null if nothing was allocated.
  if (cr != STSI_OK && z.buffer != nullptr) vSTSI_free(z.buffer);
  return cr;
}

// Joins the front's version zone and those of the five modules into one block. The block comes
// from pvSTSI_malloc, and the caller gives it back through ZUV_LibererZoneMem.
uint16_t lire_version(void** sortie, int* taille) {
  // Cleared before any test, so a refused call does not leave old values with the caller.
  if (sortie != nullptr) *sortie = nullptr;
  if (taille != nullptr) *taille = 0;
  if (!etat().GIInitDone) return STSI_NON_INITIALISE;
  if (sortie == nullptr || taille == nullptr) return STSI_ERR_POINTEUR;
  uint8_t* front = nullptr;
  uint64_t longueur_front = 0;
  uint16_t cr = zone_version_front(&front, &longueur_front);
  void* zones[5] = {};
  int longueurs[5] = {};
  uint8_t lues = 0;
  // `lues` also counts the module that failed, since the increment runs before the loop condition
  // is tested again. Its pointer is null by then, so the release loop skips it.
  for (uint8_t m = 1; m <= 5 && cr == STSI_OK; ++m, ++lues) {
    auto lire = reinterpret_cast<uint16_t (*)(void**, int*)>(fonction_module(m, "LireVersion"));
    cr = lire != nullptr ? lire(&zones[m - 1], &longueurs[m - 1]) : STSI_ERR_INTERNE;
    if (cr != STSI_OK) zones[m - 1] = nullptr;
  }
  if (cr == STSI_OK) {
    uint64_t total = longueur_front;
    // A module may succeed with no zone or a length of zero; it then adds nothing. The copy below
    // must use the same test, or it would not match the size allocated.
    for (int i = 0; i < 5; ++i)
      if (zones[i] != nullptr && longueurs[i] > 0) total += uint64_t(longueurs[i]);
    auto* bloc = static_cast<uint8_t*>(pvSTSI_malloc(total));
    if (bloc == nullptr) {
      cr = STSI_ERR_MEMOIRE;
    } else {
      // The front's zone comes first, then the modules in number order.
      std::memcpy(bloc, front, longueur_front);
      uint64_t position = longueur_front;
      for (int i = 0; i < 5; ++i)
        if (zones[i] != nullptr && longueurs[i] > 0) {
          std::memcpy(bloc + position, zones[i], std::size_t(longueurs[i]));
          position += uint64_t(longueurs[i]);
        }
      *sortie = bloc;
      *taille = int(total);
    }
  }
  if (front != nullptr) vSTSI_free(front);
  // Each zone goes back to the module that allocated it, as its allocator need not be the front's.
  // This also runs after an error, for the zones already read.
  for (uint8_t m = 1; m <= lues && m <= 5; ++m)
    if (zones[m - 1] != nullptr)
      if (auto liberer = reinterpret_cast<void (*)(void*)>(fonction_module(m, "LibererZoneMem")))
        liberer(zones[m - 1]);
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR ZUV_LireVersion cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "cr=0x%04X", cr);
  return cr;
}

// Passed to the session with each zone, so that the memory is released by the allocator it came
// from.
void liberer_pour_session(void* zone) { vSTSI_free(zone); }

// The session's output: the zone (null with length 0 when none) handed over to the session.
uint16_t remettre_session(uint16_t session, uint16_t cr, void* sortie, int taille) {
  // Written even when the call itself failed, in which case the zone may be empty. A failed write
  // replaces the status of the call; otherwise that status is returned unchanged.
  const uint16_t c = STSI_SOEUR(SGD_EcrireZoneOut)(session, static_cast<uint8_t*>(sortie),
                                                   uint64_t(taille > 0 ? taille : 0), liberer_pour_session);
  if (c != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "... SGD_EcrireZoneOut cr=0x%04X, zone d'echange de sortie invalide !", c);
    return c;
  }
  return cr;
}

}  // namespace

extern "C" {

// A second call changes nothing and returns STSI_DEJA_INITIALISE until ZUV_TermLIB has run. A null
// path is refused before it can reach the trace or strlen.
STSI_EXPORTE uint16_t ZUV_InitLIB2(const char* pcCheminIni) {
  if (const uint16_t l = lier(); l != 0) return l;
  if (pcCheminIni == nullptr) return STSI_ERR_PARAMETRE;
  vSTSI_Tracer(TRACE_INFO, "ZUV_InitLIB2 >> IN , nomFichierIni=%s", pcCheminIni);
  uint16_t cr = STSI_OK;
  if (etat().GIInitDone) {
    cr = STSI_DEJA_INITIALISE;
  } else if (std::strlen(pcCheminIni) > CHEMIN_INI_MAX) {
    vSTSI_Tracer(TRACE_ERREUR, " ... nomFichierIni NULL ou trop long");
    cr = STSI_ERR_PARAMETRE;
  } else {
    const std::string copie = pcCheminIni;
    cr = usInitialisationZUV(copie.c_str());
  }
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... ERREUR ZUV_InitLIB2 cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "ZUV_InitLIB2 << OUT : usCR=0x%04X", cr);
  return cr;
}

STSI_EXPORTE uint16_t ZUV_TermLIB(void) {
  if (const uint16_t l = lier(); l != 0) return l;
  vSTSI_Tracer(TRACE_INFO, "ZUV_TermLIB >> IN << OUT");
  // Must precede the unloading, because termination still calls functions of those libraries. They
  // are unloaded even if the front was not initialised.
  const uint16_t cr = usSTSI_TermLIB();
  usSTSI_DeChargementDesLibrairiesExtern();
  return cr;
}

STSI_EXPORTE uint16_t ZUV_InitTrace(const char* pcDossier) {
  if (const uint16_t l = lier(); l != 0) return l;
  // Works before ZUV_InitLIB2, since only the binding is required.
  usSTSI_InitTrace(pcDossier != nullptr ? pcDossier : "", "", 0);
  return STSI_OK;
}

STSI_EXPORTE uint16_t ZUV_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                                       void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  if (const uint16_t l = lier(); l != 0) return l;
  const EtatFront& f = etat_front();
  vSTSI_Tracer(TRACE_INFO, "ZUV_Tarification >> IN");
  // Addresses are cut to their low 32 bits, so on a 64-bit system they serve to compare trace
  // lines, not to find memory.
  vSTSI_Tracer(TRACE_DEBUG,
               "ZUV_Tarification MotifAppel=0x%02X ZDonneesEntree=0x%08X TailleDonneesEntree=0x%08X "
               "ZDonneesSortie=0x%08X TailleDonneesSortie=0x%08X NbAlloc=%u NbAllocErr=%u",
               unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(reinterpret_cast<uintptr_t>(pvZDonneesEntree)),
               unsigned(iTailleDonneesEntree), unsigned(reinterpret_cast<uintptr_t>(ppvZDonneesSortie)),
               unsigned(reinterpret_cast<uintptr_t>(piTailleDonneesSortie)), unsigned(f.GINbAlloc),
               unsigned(f.GINbAllocErr));
  // The leading 0 selects this function in the path shared with ZUV_Assistance, which passes 1.
  // The other 0 fills the scope argument, which has no counterpart here.
  const uint16_t cr = usSTSI_AppelFonctionsZUV(0, cMotifAppel, 0, pvZDonneesEntree, iTailleDonneesEntree,
                                               ppvZDonneesSortie, piTailleDonneesSortie);
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR ZUV_Tarification cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "cr=0x%04X", cr);
  return cr;
}

STSI_EXPORTE uint16_t ZUV_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                                     int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                     int* piTailleDonneesSortie) {
  if (const uint16_t l = lier(); l != 0) return l;
  const EtatFront& f = etat_front();
  vSTSI_Tracer(TRACE_INFO, "ZUV_Assistance >> IN");
  vSTSI_Tracer(TRACE_DEBUG,
               "ZUV_Assistance MotifAppel=0x%02X PorteeAppel=0x%02X ZDonneesEntree=0x%08X "
               "TailleDonneesEntree=0x%08X ZDonneesSortie=0x%08X TailleDonneesSortie=0x%08X NbAlloc=%u "
               "NbAllocErr=%u",
               unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(usPorteeAppel),
               unsigned(reinterpret_cast<uintptr_t>(pvZDonneesEntree)), unsigned(iTailleDonneesEntree),
               unsigned(reinterpret_cast<uintptr_t>(ppvZDonneesSortie)),
               unsigned(reinterpret_cast<uintptr_t>(piTailleDonneesSortie)), unsigned(f.GINbAlloc),
               unsigned(f.GINbAllocErr));
  // Same path as ZUV_Tarification, with the caller's scope passed on.
  const uint16_t cr = usSTSI_AppelFonctionsZUV(1, cMotifAppel, usPorteeAppel, pvZDonneesEntree,
                                               iTailleDonneesEntree, ppvZDonneesSortie, piTailleDonneesSortie);
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, " ... ERREUR ZUV_Assistance cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "cr=0x%04X", cr);
  return cr;
}

STSI_EXPORTE uint16_t ZUV_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  if (const uint16_t l = lier(); l != 0) return l;
  vSTSI_Tracer(TRACE_INFO, "ZUV_LireVersion >> IN : ZDonneesSortie=0x%08X TailleDonneesSortie=0x%08X",
               unsigned(reinterpret_cast<uintptr_t>(ppvZDonneesSortie)),
               unsigned(reinterpret_cast<uintptr_t>(piTailleDonneesSortie)));
  return lire_version(ppvZDonneesSortie, piTailleDonneesSortie);
}

// Takes the input from the session and hands the output back to it. When the input cannot be read,
// no output is written and the read status is returned.
STSI_EXPORTE uint16_t ZUV_Tarification_S(char cMotifAppel, uint16_t usNumeroSession) {
  if (const uint16_t l = lier(); l != 0) return l;
  vSTSI_Tracer(TRACE_INFO, "ZUV_Tarification_S >> IN :  MotifAppel=%d, NumeroSession=%d", int(cMotifAppel),
               int(usNumeroSession));
  uint8_t* entree = nullptr;
  uint64_t taille = 0;
  uint16_t cr = STSI_SOEUR(SGD_LireZoneIn)(usNumeroSession, &entree, &taille);
  if (cr == STSI_OK) {
    void* sortie = nullptr;
    int taille_sortie = 0;
    cr = ZUV_Tarification(cMotifAppel, entree, int(taille), &sortie, &taille_sortie);
    cr = remettre_session(usNumeroSession, cr, sortie, taille_sortie);
  }
  vSTSI_Tracer(TRACE_INFO, "ZUV_Tarification_S << OUT : cr=0x%04X", cr);
  return cr;
}

// Follows the same steps as ZUV_Tarification_S, with the scope added.
STSI_EXPORTE uint16_t ZUV_Assistance_S(char cMotifAppel, uint16_t usPorteeAppel, uint16_t usNumeroSession) {
  if (const uint16_t l = lier(); l != 0) return l;
  vSTSI_Tracer(TRACE_INFO, "ZUV_Assistance_S >> IN : MotifAppel=%d, PorteeAppel=%d, NumeroSession=%d",
               int(cMotifAppel), int(usPorteeAppel), int(usNumeroSession));
  uint8_t* entree = nullptr;
  uint64_t taille = 0;
  uint16_t cr = STSI_SOEUR(SGD_LireZoneIn)(usNumeroSession, &entree, &taille);
  if (cr == STSI_OK) {
    void* sortie = nullptr;
    int taille_sortie = 0;
    cr = ZUV_Assistance(cMotifAppel, usPorteeAppel, entree, int(taille), &sortie, &taille_sortie);
    cr = remettre_session(usNumeroSession, cr, sortie, taille_sortie);
  }
  vSTSI_Tracer(TRACE_INFO, "ZUV_Assistance_S << OUT : cr=0x%04X", cr);
  return cr;
}

STSI_EXPORTE uint16_t ZUV_LireVersion_S(uint16_t usNumeroSession) {
  if (const uint16_t l = lier(); l != 0) return l;
  vSTSI_Tracer(TRACE_INFO, "ZUV_LireVersion_S >> IN :  NumeroSession=%d", int(usNumeroSession));
  void* sortie = nullptr;
  int taille = 0;
  // Before initialisation this leaves null and 0, which are still written to the session along
  // with the returned status.
  uint16_t cr = ZUV_LireVersion(&sortie, &taille);
  cr = remettre_session(usNumeroSession, cr, sortie, taille);
  vSTSI_Tracer(TRACE_INFO, "ZUV_LireVersion_S << OUT : cr=0x%04X", cr);
  return cr;
}

STSI_EXPORTE uint16_t ZUV_AllouerZoneMem(void** ppvZone, int iTaille) {
  if (const uint16_t l = lier(); l != 0) return l;
  if (ppvZone == nullptr || iTaille <= 0) return STSI_ERR_POINTEUR;
  // The current value of *ppvZone is passed to the allocator, so the caller must set it before the
  // call. It is replaced only on success.
  uint8_t* bloc = static_cast<uint8_t*>(*ppvZone);
  const uint16_t cr = usSTSI_AllouerReAllouerZoneMem(&bloc, uint64_t(iTaille));
  if (cr == STSI_OK) *ppvZone = bloc;
  return cr;
}

// For blocks from ZUV_AllouerZoneMem, ZUV_LireVersion and the front's other outputs; a null
// pointer is ignored.
STSI_EXPORTE void ZUV_LibererZoneMem(void* pvZone) {
  if (lier() != 0 || pvZone == nullptr) return;
  vSTSI_free(pvZone);
}

// Does not call lier(), so the folder can be given while nothing is bound yet.
STSI_EXPORTE void ZUV_set_dllPath(const char* pcDossier) { liaison().fixer_dossier(pcDossier); }

STSI_EXPORTE uint16_t usSTSI_GetStatuslibrairieExtern(void) { return liaison().statut(); }

STSI_EXPORTE uint16_t usSTSI_ChargementDesLibrairiesExterne(void) { return liaison().charger(); }

// Returns 0 in all cases. Since STSI_on_close unloads as well, the unloading can run twice in one
// process and has to tolerate it.
STSI_EXPORTE uint16_t usSTSI_DeChargementDesLibrairiesExtern(void) {
  liaison().decharger();
  return 0;
}

STSI_EXPORTE void STSI_on_close(void) { liaison().decharger(); }

__attribute__((constructor)) STSI_EXPORTE void STSI_on_load(void) {
  // Passes an address inside this library, from which the folder it was loaded from can be found.
  liaison().trouver_dossier(reinterpret_cast<const void*>(&STSI_on_load));
  // Registered after liaison() has built its object. Exit handlers run in reverse order, so the
  // unloading happens before that object is destroyed.
  std::atexit(STSI_on_close);
}

}  // extern "C"
