#include "liaison_kob.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cadre_kob.h"
#include "chargement.h"
#include "portabilite.h"

// The names bound in each sibling, in binding order.
#define KOB_NOMS_SGD(X)                                                                   \
  X(SGD_Init) X(SGD_EcrireZoneOut) X(SGD_LireZoneIn) X(SGD_ReserverSession)               \
  X(SGD_LibererSession) X(SGD_AjouterGroupe) X(SGD_AjouterChampBin) X(SGD_LireGroupeSuivant) \
  X(SGD_LireChampBin)
#define KOB_NOMS_SMC(X)                                                                       \
  X(MC_Liberer) X(MC_Allouer) X(MC_Reallouer) X(MC_usActiverTrace) X(MC_TraceEcrire)          \
  X(MC_TraceEcrireBinaire) X(MC_usCreerZoneMemoire) X(MC_usInitialiserZoneMemoireNonPlein)   \
  X(MC_usInitialiserZoneMemoire) X(MC_usLibererZoneMemoire) X(MC_usRechercherChamp)          \
  X(MC_usAjouterChamp) X(MC_usAjouterGroupe) X(MC_stCalculerTailleChamp) X(MC_pucLireBuffer) \
  X(MC_usControlerSyntaxeZoneMemoire) X(MC_usControlerFormatZoneMemoire) X(MC_usRedimensionner) \
  X(MC_usModifierChamp) X(MC_usModifierChampEntier) X(MC_usSetFichierKorum)                  \
  X(MC_ulLireChaineKorum) X(MC_lLireLongKorum) X(MC_bEcrireChaineKorum)                      \
  X(MC_usInitialiserFichierBinaire) X(MC_usLireEnteteTable) X(MC_usLireUnsignedChar)         \
  X(MC_usLireUnsignedShort) X(MC_usLireSignedChar) X(MC_usLireSignedShort)                   \
  X(MC_usLireSignedLong) X(MC_usLireChampFixe) X(MC_usLireChaineVariable)                    \
  X(MC_usLibererFichierBinaire) X(MC_usEcrireVersionComposant) X(MC_bEstNumerique)           \
  X(MC_usInitLIB) X(MC_usTermLIB) X(MC_ulLireChaineIni) X(MC_ulConvertirValeurKorum)         \
  X(MC_GetIniString) X(MC_WriteIniString)
#define KOB_NOMS_SJS(X)                                                                   \
  X(JS_RemoveRoot) X(JS_GetStringBytes) X(JS_ValueToString) X(JS_CallFunctionName)        \
  X(JS_NewStringCopyN) X(JS_NewStringCopyZ) X(JS_DestroyScript)
#define KOB_NOMS_SMS(X)                                                                    \
  X(MS_usInitLIB) X(MS_usTermLIB) X(MS_usInitialiserEnvironnement)                         \
  X(MS_usLibererEnvironnement) X(MS_usChargerScript) X(MS_usChargerScriptCommun)           \
  X(MS_usCreerParametresSortie) X(MS_usLireParametreSortie) X(MS_usCreerZoneMemoire)       \
  X(MS_usInitialiserZoneMemoire) X(MS_usLireNumeroZoneMemoire)

namespace kob {

namespace {

#define KOB_COMPTER(nom) +1
constexpr std::size_t NB_SGD = 0 KOB_NOMS_SGD(KOB_COMPTER);
constexpr std::size_t NB_SMC = 0 KOB_NOMS_SMC(KOB_COMPTER);
constexpr std::size_t NB_SJS = 0 KOB_NOMS_SJS(KOB_COMPTER);
constexpr std::size_t NB_SMS = 0 KOB_NOMS_SMS(KOB_COMPTER);
#undef KOB_COMPTER

// The module state of the binding: folder, flag, kept code, handles, slots and tables.
struct LiaisonKOB {
  char KOB_dllPath[TAILLE_DLL_PATH] = {};
  int32_t KOB_librairieCharger = 0;
  uint16_t KOB_statusLibraryExtern = 0;
  void* hKOB_SGD = nullptr;
  void* hKOB_SMC = nullptr;
  void* hKOB_SJS = nullptr;
  void* hKOB_SMS = nullptr;
#define KOB_EMPLACEMENT(nom) void* p_KOB_##nom = nullptr;
  KOB_NOMS_SGD(KOB_EMPLACEMENT)
  KOB_NOMS_SMC(KOB_EMPLACEMENT)
  KOB_NOMS_SJS(KOB_EMPLACEMENT)
  KOB_NOMS_SMS(KOB_EMPLACEMENT)
#undef KOB_EMPLACEMENT
#define KOB_ENTREE(nom) {#nom, &p_KOB_##nom},
  TPointeurDeFonction tableauDeFonctionKOB_SGD[NB_SGD] = {KOB_NOMS_SGD(KOB_ENTREE)};
  TPointeurDeFonction tableauDeFonctionKOB_SMC[NB_SMC] = {KOB_NOMS_SMC(KOB_ENTREE)};
  TPointeurDeFonction tableauDeFonctionKOB_SJS[NB_SJS] = {KOB_NOMS_SJS(KOB_ENTREE)};
  TPointeurDeFonction tableauDeFonctionKOB_SMS[NB_SMS] = {KOB_NOMS_SMS(KOB_ENTREE)};
#undef KOB_ENTREE

  LiaisonKOB() = default;
  LiaisonKOB(const LiaisonKOB&) = delete;
  LiaisonKOB& operator=(const LiaisonKOB&) = delete;
};

LiaisonKOB& liaison() {
  static LiaisonKOB l;
  return l;
}

// One sibling: where it lies below the folder, its table and handle, its code.
struct Voisin {
  const char* chemin;
  void* LiaisonKOB::*handle;
  TPointeurDeFonction* (*table)(LiaisonKOB&);
  std::size_t nombre;
  uint16_t statut_echec;
};

const Voisin kVoisins[] = {
    {"sessionosx.framework/sessionosx", &LiaisonKOB::hKOB_SGD,
     [](LiaisonKOB& l) { return l.tableauDeFonctionKOB_SGD; }, NB_SGD, KOB_ERR_LIAISON_SESSION},
    {"kobcommonosx.framework/kobcommonosx", &LiaisonKOB::hKOB_SMC,
     [](LiaisonKOB& l) { return l.tableauDeFonctionKOB_SMC; }, NB_SMC, KOB_ERR_LIAISON_COMMUN},
    {"kobjsosx.framework/kobjsosx", &LiaisonKOB::hKOB_SJS,
     [](LiaisonKOB& l) { return l.tableauDeFonctionKOB_SJS; }, NB_SJS, KOB_ERR_LIAISON_MOTEUR},
    {"kobscriptosx.framework/kobscriptosx", &LiaisonKOB::hKOB_SMS,
     [](LiaisonKOB& l) { return l.tableauDeFonctionKOB_SMS; }, NB_SMS, KOB_ERR_LIAISON_SCRIPT},
};

void vider_emplacements(TPointeurDeFonction* table, std::size_t nombre) {
  for (std::size_t i = 0; i < nombre; ++i) *table[i].emplacement = nullptr;
}

std::string nom_entree(const TPointeurDeFonction& entree) {
  return std::string(entree.nom, ::strnlen(entree.nom, sizeof entree.nom));
}

// The slot of a name of the four tables, or null.
void** chercher_emplacement(const char* nom) {
  LiaisonKOB& l = liaison();
  for (const Voisin& v : kVoisins) {
    TPointeurDeFonction* table = v.table(l);
    for (std::size_t i = 0; i < v.nombre; ++i)
      if (std::strncmp(table[i].nom, nom, sizeof table[i].nom) == 0) return table[i].emplacement;
  }
  return nullptr;
}

}  // namespace

uint16_t KOB_openLibrary(const char* pcRepertoire, const char* pcChemin, void** phLibrairie,
                         TPointeurDeFonction* pTable, std::size_t szNombre) {
  if (pcRepertoire == nullptr || pcChemin == nullptr || phLibrairie == nullptr || pTable == nullptr)
    return ECHEC_OUVERTURE;
  // Only an absolute folder: an empty one would hand the loader a bare relative name, which it
  // searches for along its own path.
  if (pcRepertoire[0] != '/') return ECHEC_OUVERTURE;
  if (std::strlen(pcRepertoire) + std::strlen(pcChemin) + 1 > TAILLE_DLL_PATH - 1)
    return ECHEC_OUVERTURE;
  const std::string chemin = std::string(pcRepertoire) + "/" + pcChemin;
  *phLibrairie = ChargeLibrairie(chemin.c_str());
  if (*phLibrairie == nullptr) return ECHEC_OUVERTURE;
  for (std::size_t i = 0; i < szNombre; ++i) {
    void* adresse = AdresseProcedure(*phLibrairie, nom_entree(pTable[i]).c_str());
    if (adresse == nullptr) {
      KOB_closeLibrary(phLibrairie, pTable, szNombre);
      return ECHEC_OUVERTURE;
    }
    *pTable[i].emplacement = adresse;
  }
  return 0;
}

uint16_t KOB_closeLibrary(void** phLibrairie, TPointeurDeFonction* pTable, std::size_t szNombre) {
  if (phLibrairie != nullptr && *phLibrairie != nullptr) {
    DechargeLibrairie(*phLibrairie);
    *phLibrairie = nullptr;
  }
  if (pTable != nullptr) vider_emplacements(pTable, szNombre);
  return 0;
}

const char* dossier_de_l_image(const char* pcCheminImage, char* pcDossier, std::size_t szTaille) {
  pcDossier[0] = '\0';
  if (pcCheminImage == nullptr || std::strlen(pcCheminImage) >= szTaille) return pcDossier;
  const auto dossier = thelvane::plateforme::dossier_des_frameworks(pcCheminImage);
  if (dossier && dossier->size() < szTaille) std::memcpy(pcDossier, dossier->c_str(), dossier->size() + 1);
  return pcDossier;
}

const char* dll_path() { return liaison().KOB_dllPath; }
bool librairies_chargees() { return liaison().KOB_librairieCharger == 1; }
uint16_t statut_liaison() { return liaison().KOB_statusLibraryExtern; }

bool emplacements_vides() {
  LiaisonKOB& l = liaison();
  for (const Voisin& v : kVoisins) {
    const TPointeurDeFonction* table = v.table(l);
    for (std::size_t i = 0; i < v.nombre; ++i)
      if (*table[i].emplacement != nullptr) return false;
  }
  return true;
}

std::size_t nombre_emplacements() { return NB_SGD + NB_SMC + NB_SJS + NB_SMS; }

void* fonction_liee(const char* nom) {
  void** emplacement = nom == nullptr ? nullptr : chercher_emplacement(nom);
  return emplacement == nullptr ? nullptr : *emplacement;
}

void** emplacement_lie(const char* nom) {
  static void* emplacement_non_lie = nullptr;
  void** emplacement = nom == nullptr ? nullptr : chercher_emplacement(nom);
  return emplacement != nullptr ? emplacement : &emplacement_non_lie;
}

}  // namespace kob

using kob::liaison;
using kob::LiaisonKOB;

void KOB_set_dllPath(const char* pcRepertoire) {
  LiaisonKOB& l = liaison();
  std::memset(l.KOB_dllPath, 0, sizeof l.KOB_dllPath);
  // A folder that does not fit is refused whole rather than cut into another folder.
  if (pcRepertoire != nullptr && std::strlen(pcRepertoire) < sizeof l.KOB_dllPath)
    std::strcpy(l.KOB_dllPath, pcRepertoire);
}

uint16_t KOB_chargementDesLibrairiesExterne(void) {
  LiaisonKOB& l = liaison();
  if (l.KOB_librairieCharger == 1) return 0;
  for (const kob::Voisin& v : kob::kVoisins) {
    if (kob::KOB_openLibrary(l.KOB_dllPath, v.chemin, &(l.*v.handle), v.table(l), v.nombre) != 0) {
      KOB_deChargementDesLibrairiesExtern();
      l.KOB_statusLibraryExtern = v.statut_echec;
      return v.statut_echec;
    }
  }
  l.KOB_librairieCharger = 1;
  l.KOB_statusLibraryExtern = 0;
  return 0;
}

uint16_t KOB_deChargementDesLibrairiesExtern(void) {
  LiaisonKOB& l = liaison();
  for (const kob::Voisin& v : kob::kVoisins) kob::KOB_closeLibrary(&(l.*v.handle), v.table(l), v.nombre);
  l.KOB_librairieCharger = 0;
  l.KOB_statusLibraryExtern = 0;
  return 0;
}

uint16_t KOB_getStatuslibrairieExtern(void) {
  const LiaisonKOB& l = liaison();
  if (l.KOB_librairieCharger == 1) return 0;
  if (l.KOB_statusLibraryExtern != 0) return l.KOB_statusLibraryExtern;
  return KOB_chargementDesLibrairiesExterne();
}

// Registered with atexit rather than as a destructor: exit handlers run before the loader
// finalises the libraries, so closing the siblings here never races their own finalisation.
void KOB_on_close(void) { KOB_deChargementDesLibrairiesExtern(); }

void KOB_on_load(void) {
  LiaisonKOB& l = liaison();
  std::memset(l.KOB_dllPath, 0, sizeof l.KOB_dllPath);
  if (const auto image =
          thelvane::plateforme::fichier_contenant(reinterpret_cast<const void*>(&KOB_on_load)))
    kob::dossier_de_l_image(image->c_str(), l.KOB_dllPath, sizeof l.KOB_dllPath);
  std::atexit(KOB_on_close);
}

namespace {
__attribute__((constructor)) void au_chargement() { KOB_on_load(); }
}  // namespace
