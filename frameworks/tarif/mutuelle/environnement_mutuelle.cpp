// A request's script environment (engine, common scripts, the three table scripts and the
// object "DonneesZUV") and the table functions the scripts call through that object. Integers
// travel as the word 2n + 1; texts given to a script are engine strings (handle | 4).
#include <algorithm>
#include <cstring>
#include <string>

#include "allocation.h"
#include "etat_mutuelle.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "korum.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::mutuelle {

namespace {

#define SMC(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
#define SMS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
#define SJS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))

const char* const NOMS_SCRIPTS[3] = {"FNMF", "FACTURE", "CONTROLE"};

JSClass classe_standard{};

JSFunctionSpec fonctions[] = {
    {"OuvrirTable", iSTSM_OuvrirTable, 4, 0, 0},
    {"FermerTable", iSTSM_FermerTable, 4, 0, 0},
    {"RechercherLigne", iSTSM_RechercherLigne, 6, 0, 0},
    {"LireLigne", iSTSM_LireLigne, 5, 0, 0},
    {"LigneSuivante", iSTSM_LigneSuivante, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0}};

// A script integer: the word shifted right by one bit; a missing argument reads 0.
long entier(uintN argc, const jsval* argv, uintN i) {
  return i < argc ? long(argv[i] >> 1) : 0;
}
// A mode counts as 1 when its word, bit 0 cleared, is 2.
bool mode_un(uintN argc, const jsval* argv, uintN i) {
  return i < argc && (argv[i] & ~jsval{1}) == 2;
}
// The text of a script value, empty when it has none.
std::string texte(JSContext* cx, uintN argc, const jsval* argv, uintN i) {
  if (i >= argc) return {};
  JSString* s = SJS(JS_ValueToString)(cx, argv[i]);
  const char* octets = s != nullptr ? SJS(JS_GetStringBytes)(s) : nullptr;
  return octets != nullptr ? std::string(octets) : std::string();
}
jsval valeur_entiere(long n) { return jsval((n << 1) | 1); }
jsval valeur_texte(JSContext* cx, const char* t) {
  JSString* s = SJS(JS_NewStringCopyZ)(cx, t);
  return s != nullptr ? (reinterpret_cast<jsval>(s) | 4) : valeur_entiere(0);
}

// Declared size of column `colonne` of the current table (0 for none).
uint64_t taille_colonne(const TableOuverte* t, long colonne) {
  if (t == nullptr || colonne < 1 || std::size_t(colonne) > t->table->tailles.size()) return 0;
  return t->table->tailles[std::size_t(colonne) - 1];
}

uint16_t plus_neuf(uint16_t cr) { return cr >= 0xF610 && cr <= 0xF660 ? uint16_t(cr + 9) : cr; }

}  // namespace

JSBool iSTSM_OuvrirTable(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  EtatMutuelle& e = etat();
  const std::string nom = texte(cx, argc, argv, 0);
  if (e.ptCTable != nullptr) {
    tracer(5, "... ERREUR iSTSM_OuvrirTable : Une autre table est déjà ouverte");
    *rval = valeur_entiere(0);
    return 1;
  }
  const uint8_t pourcentage = uint8_t(entier(argc, argv, 1) & 0xFF);
  if (usSTSSIpkg_OuvrirTable(nom.c_str(), pourcentage, e.pstGMPackage, &e.ptCTable) != ZUV_OK) {
    tracer(5, "... ERREUR iSTSM_OuvrirTable : Echec d'ouverture de la table %s", nom.c_str());
    e.ptCTable = nullptr;
    *rval = valeur_entiere(0);
    return 1;
  }
  *rval = valeur_entiere(1);
  return 1;
}

JSBool iSTSM_FermerTable(JSContext*, JSObject*, uintN, jsval*, jsval*) {
  vSTSSIpkg_FermerTable(&etat().ptCTable);
  return 1;
}

JSBool iSTSM_RechercherLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  TableOuverte* t = etat().ptCTable;
  *rval = valeur_entiere(0);
  if (t == nullptr) return 1;
  const long colonne = entier(argc, argv, 0) & 0xFF;
  const std::string valeur = texte(cx, argc, argv, 1);
  const long longueur = entier(argc, argv, 2);
  // The key is never longer than the text the script gave, nor than the column.
  if (longueur < 0) return 1;
  const uint64_t n = std::min<uint64_t>(uint64_t(longueur), valeur.size());
  if (n > taille_colonne(t, colonne)) return 1;
  if (bSTSSIpkg_RechercherLigne(t, uint8_t(colonne), reinterpret_cast<const uint8_t*>(valeur.data()),
                                n, mode_un(argc, argv, 3), nullptr))
    *rval = valeur_entiere(1);
  else
    tracer(5, "... ERREUR iSTSM_RechercherLigne : Colonne %ld Valeur %s non trouvé dans la table %s",
           colonne, valeur.c_str(), t->table->nom);
  return 1;
}

JSBool iSTSM_LireLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  TableOuverte* t = etat().ptCTable;
  *rval = valeur_texte(cx, "");
  const long colonne = entier(argc, argv, 0) & 0xFF;
  const long longueur = entier(argc, argv, 1);
  // A read length is 0 to the column's size: the buffers never come from a script's number.
  if (t == nullptr || longueur < 0 || uint64_t(longueur) > taille_colonne(t, colonne)) return 1;
  auto allouer = SMC(MC_Allouer);
  auto liberer = SMC(MC_Liberer);
  char* lu = static_cast<char*>(allouer(std::size_t(longueur) + 1));
  char* resultat = static_cast<char*>(allouer(std::size_t(longueur) + 1));
  if (lu == nullptr || resultat == nullptr) {
    liberer(lu);
    liberer(resultat);
    return 0;
  }
  std::memset(lu, 0, std::size_t(longueur) + 1);
  std::memset(resultat, 0, std::size_t(longueur) + 1);
  uint64_t n = 0;
  if (longueur == 0 ||
      !bSTSSIpkg_LireLigne(t, uint8_t(colonne), reinterpret_cast<uint8_t*>(lu), uint64_t(longueur), &n)) {
    tracer(5, "... ERREUR iSTSM_LireLigne : Echec de lecture de ligne de la table %s", t->table->nom);
    lu[0] = '\0';
  }
  lu[std::min<uint64_t>(n, uint64_t(longueur))] = '\0';
  if (mode_un(argc, argv, 2))
    STSM_InverserChaine(lu, resultat);
  else
    std::memcpy(resultat, lu, std::size_t(longueur) + 1);
  if (resultat[0] != '\0') *rval = valeur_texte(cx, resultat);
  liberer(lu);
  liberer(resultat);
  return 1;
}

JSBool iSTSM_LigneSuivante(JSContext*, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  TableOuverte* t = etat().ptCTable;
  *rval = valeur_entiere(0);
  if (t == nullptr) return 1;
  if (bSTSSIpkg_AtteindreLigne(t, mode_un(argc, argv, 0) ? 1 : 0, nullptr, nullptr))
    *rval = valeur_entiere(1);
  else
    tracer(2, "iSTSM_LigneSuivante : Pas de ligne suivante dans la table %s", t->table->nom);
  return 1;
}

void STSM_InverserChaine(const char* source, char* destination) {
  if (source == nullptr || destination == nullptr) return;
  const std::size_t n = std::strlen(source);
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i) destination[i] = source[n - 1 - i];
  destination[n] = '\0';
}

uint16_t usSTSM_InitRuntime() {
  EtatMutuelle& e = etat();
  auto allouer = SMC(MC_Allouer);
  auto liberer = SMC(MC_Liberer);
  char* dossier = static_cast<char*>(allouer(256));
  auto* entete = static_cast<EnteteFichierBinaire*>(allouer(sizeof(EnteteFichierBinaire)));
  uint16_t cr = STSM_OK;
  uint16_t fichier = 0;
  if (dossier == nullptr || entete == nullptr) cr = STSM_ERR_INTERNE;
  if (cr == STSM_OK) {
    std::memset(dossier, 0, 256);
    if (SMC(MC_ulLireChaineKorum)("zuv", "repertoiretable", dossier, 255) == 0) {
      tracer(5, "SECTION %s CLEF %s introuvable dans korum.ini", "zuv", "repertoiretable");
      cr = STSM_ERR_INTERNE;
    }
  }
  if (cr == STSM_OK)
    cr = SMC(MC_usInitialiserFichierBinaire)(dossier, "scriptsm.zuv", 2, &fichier, entete);
  if (cr == STSM_OK) {
    classe_standard.name = "standard";
    classe_standard.addProperty = SJS(JS_PropertyStub);
    classe_standard.delProperty = SJS(JS_PropertyStub);
    classe_standard.getProperty = SJS(JS_PropertyStub);
    classe_standard.setProperty = SJS(JS_PropertyStub);
    classe_standard.enumerate = SJS(JS_EnumerateStub);
    classe_standard.resolve = SJS(JS_ResolveStub);
    classe_standard.convert = SJS(JS_ConvertStub);
    classe_standard.finalize = SJS(JS_FinalizeStub);
    cr = SMS(MS_usInitialiserEnvironnement)(e.uiTailleRunTime, &e.runtimeJSM, &e.contextJSM,
                                            &e.globalJSM);
  }
  if (cr == STSM_OK)
    cr = SMS(MS_usChargerScriptCommun)(e.contextJSM, e.globalJSM, "CONSTANTES", &e.ConstantesJSM);
  if (cr == STSM_OK)
    cr = SMS(MS_usChargerScriptCommun)(e.contextJSM, e.globalJSM, "ROUTINES", &e.RoutinesJSM);
  for (int i = 0; i < 3 && cr == STSM_OK; ++i)
    if (SMS(MS_usChargerScript)(e.contextJSM, e.globalJSM, fichier, NOMS_SCRIPTS[i],
                                &e.scripts[i]) != STSM_OK) {
      tracer(5, "Erreur chargement du script %s", NOMS_SCRIPTS[i]);
      cr = STSM_ERR_CHARGEMENT_SCRIPT;
    }
  if (fichier != 0) SMC(MC_usLibererFichierBinaire)(fichier, nullptr);
  liberer(dossier);
  liberer(entete);
  if (cr == STSM_OK) {
    e.referentM = SJS(JS_DefineObject)(e.contextJSM, e.globalJSM, "DonneesZUV", &classe_standard,
                                       nullptr, 0);
    if (e.referentM == nullptr) {
      tracer(5, "Echec creation de l'objet d'interface C-JS");
      cr = STSM_ERR_INTERNE;
    } else if (!SJS(JS_DefineFunctions)(e.contextJSM, e.referentM, fonctions)) {
      tracer(5, "Echec creation des fonctions d'interface C-JS");
      cr = STSM_ERR_INTERNE;
    }
  }
  return plus_neuf(cr);
}

void usSTSM_TerminerRuntime() {
  EtatMutuelle& e = etat();
  // A table a script left open is closed with the environment: the next request starts clean.
  vSTSSIpkg_FermerTable(&e.ptCTable);
  auto detruire = SJS(JS_DestroyScript);
  for (JSScript** s : {&e.scripts[0], &e.scripts[1], &e.scripts[2], &e.ConstantesJSM,
                       &e.RoutinesJSM}) {
    if (*s != nullptr && detruire != nullptr && e.contextJSM != nullptr) detruire(e.contextJSM, *s);
    *s = nullptr;
  }
  if (e.runtimeJSM != nullptr) {
    const uint16_t cr = SMS(MS_usLibererEnvironnement)(e.runtimeJSM, e.contextJSM, e.globalJSM);
    tracer(2, "usSTSM_TerminerRuntime usCr=0x%04X", cr);
  }
  e.runtimeJSM = nullptr;
  e.contextJSM = nullptr;
  e.globalJSM = nullptr;
  e.referentM = nullptr;
}

}  // namespace thelvane::tarif::mutuelle
