// Reference-counted initialisation and termination of the common services.
#include "cycle_vie.h"

#include <cstring>
#include <string>

#include "allocation.h"
#include "cp1252.h"
#include "dictionnaire.h"
#include "fichier_binaire.h"
#include "korum.h"
#include "statuts.h"
#include "trace_front.h"
#include "version_composant.h"

namespace {

using mc::Statut;
using namespace thelvane::cp1252;

using mc::kCategorie;
using mc::kNiveauInfo;
using mc::kNiveauDebug;
using mc::kNiveauErreur;
constexpr int kModule = 5;

// The library's version, also the highest szVersionMinimale of the dictionary file it reads.
constexpr char kVersionLib[] = "0304";
constexpr int kVersionLibNumerique = 304;
// The lowest dictionary file version accepted.
constexpr int kVersionFichierMinimale = 100;

constexpr const char* kFichierDictionnaire = "tablebin.smc";
constexpr uint8_t kComposantLib = 92;
constexpr uint8_t kComposantDictionnaire = 93;
// Room for a directory read from korum.ini: at most 1023 characters.
constexpr std::size_t kTailleRepertoire = 1024;

// Initialisations not yet terminated.
struct CycleVie {
  uint16_t nbre_chargt_module = 0;
};
CycleVie g_cycle;

void tracer(int niveau, const char* texte) {
  if (bActivationTrace) MC_TraceEcrire(kCategorie, kModule, niveau, "%s", texte);
}

std::string lire_repertoire(const char* cle) {
  char texte[kTailleRepertoire] = {};
  MC_ulLireChaineKorum("commun", cle, texte, sizeof texte);
  return texte;
}

// A 4-digit version field as a number (its leading digits; none reads as 0).
int version_numerique(const char* texte) {
  int v = 0;
  for (int i = 0; i < 4 && texte[i] >= '0' && texte[i] <= '9'; ++i) v = v * 10 + (texte[i] - '0');
  return v;
}

// A new 5-byte string holding the first 4 characters of `texte`.
char* version_donnee(const char* texte) {
  auto* copie = static_cast<char*>(MC_Allouer(5));
  if (copie != nullptr) {
    std::memset(copie, 0, 5);
    std::memcpy(copie, texte, strnlen(texte, 4));
  }
  return copie;
}

// The binary file number open for the dictionary, closed at destruction.
struct FichierOuvert {
  uint16_t numero = 0;
  ~FichierOuvert() {
    if (numero != 0) MC_usLibererFichierBinaire(numero, nullptr);
  }
};

// Reads the three dictionary tables from the file's current position (its first table).
Statut charger_tables(uint16_t numero) {
  for (int t = 0; t < 3; ++t) {
    EnteteTable entete{};
    if (Statut s = MC_usLireEnteteTable(numero, &entete); s != mc::MC_OK) return s;
    Statut s;
    if (std::strcmp(entete.szNom, "TGROUPE") == 0)
      s = usInitTabGroupe(numero, entete.ulTaille, entete.ulNombre);
    else if (std::strcmp(entete.szNom, "TCHAMP") == 0)
      s = usInitTabChamp(numero, entete.ulTaille, entete.ulNombre);
    else if (std::strcmp(entete.szNom, "TVALEUR") == 0)
      s = usInitTabValeur(numero, entete.ulTaille, entete.ulNombre);
    else
      s = mc::MC_ERR_LECTURE_FICHIER;
    if (s != mc::MC_OK) return s;
  }
  return mc::MC_OK;
}

// Steps 2 to 7 of the first initialisation: the dictionary loaded and the versions recorded.
Statut premiere_initialisation(char (&version_fichier)[5]) {
  const std::string travail = lire_repertoire("RepertoireTravail");
  const std::string table = lire_repertoire("RepertoireTable");
  if (table.empty()) {
    tracer(kNiveauErreur, "RepertoireTable absent de la configuration");
    return mc::MC_ERR_REPERTOIRE_TABLE;
  }

  FichierOuvert fichier;
  EnteteFichierBinaire entete{};
  // The binary file layer puts the system root in front of the path where it applies.
  if (Statut s = MC_usInitialiserFichierBinaire(table.c_str(), kFichierDictionnaire,
                                                TYPE_CONTROLE_CRC, &fichier.numero, &entete);
      s != mc::MC_OK)
    return s;

  if (version_numerique(entete.szVersion) < kVersionFichierMinimale ||
      version_numerique(entete.szVersionMinimale) > kVersionLibNumerique) {
    if (bActivationTrace)
      MC_TraceEcrire(kCategorie, kModule, kNiveauErreur,
                     "Version du fichier %s incompatible : version %s, version minimale %s",
                     kFichierDictionnaire, entete.szVersion, entete.szVersionMinimale);
    return mc::MC_ERR_VERSION_FICHIER;
  }

  if (Statut s = charger_tables(fichier.numero); s != mc::MC_OK) {
    tracer(kNiveauErreur, "erreur de chargement des tables : suppression des tables deja chargees");
    usSupprTables();
    return s;
  }

  std::memset(version_fichier, 0, sizeof version_fichier);
  std::memcpy(version_fichier, entete.szVersion, strnlen(entete.szVersion, 4));

  if (travail.empty()) return mc::MC_ERR_PAS_DE_REPERTOIRE;
  Statut s = MC_usEcrireVersionComposant(kComposantLib, kVersionLib, 4);
  if (s == mc::MC_OK)
    s = MC_usEcrireVersionComposant(kComposantDictionnaire, version_fichier, 4);
  return s;
}

bool initialisation_reussie(Statut s) {
  switch (s) {
    case mc::MC_OK:
    case mc::MC_ERR_PAS_DE_REPERTOIRE:
    case mc::MC_ERR_VERSION_COMPOSANT:
    case mc::MC_ERR_PARAMETRES_ACCES:
    case mc::MC_ERR_MEMOIRE_REPERTOIRE:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint16_t MC_usIAInitialisation(char** ppcVersionLib, char** ppcVersionFichier) {
  if (g_cycle.nbre_chargt_module != 0) {
    ++g_cycle.nbre_chargt_module;
    tracer(kNiveauInfo, "IAInitialisation deja realisee");
    return mc::MC_OK;
  }
  char version_fichier[5] = {};
  const Statut statut = premiere_initialisation(version_fichier);
  // A failure before the dictionary was whole leaves it empty; one at the version files
  // (0xF6F1, 0xF6F2, 0xFF2A, 0xFFFB) is only a warning of an initialisation done.
  if (!initialisation_reussie(statut)) return statut;
  if (ppcVersionLib != nullptr) *ppcVersionLib = version_donnee(kVersionLib);
  if (ppcVersionFichier != nullptr) *ppcVersionFichier = version_donnee(version_fichier);
  ++g_cycle.nbre_chargt_module;
  return statut;
}

uint16_t MC_usInitLIB(char** ppcVersionLib, char** ppcVersionFichier) {
  if (bActivationTrace) MC_TraceEcrire(kCategorie, kModule, kNiveauDebug, "MC_usInitLIB >> IN");
  const Statut statut = MC_usIAInitialisation(ppcVersionLib, ppcVersionFichier);
  if (bActivationTrace) {
    MC_TraceEcrire(kCategorie, kModule, kNiveauInfo,
                   "Nombre de modules ayant initialisé le MC = %u"_w1252.c_str(),
                   unsigned{g_cycle.nbre_chargt_module});
    MC_TraceEcrire(kCategorie, kModule, kNiveauDebug, "MC_usInitLIB << OUT Code retour = 0x%04x",
                   statut);
  }
  return statut;
}

uint16_t MC_usTermLIB(void) {
  const Statut statut =
      g_cycle.nbre_chargt_module != 0 ? mc::MC_OK : mc::MC_ERR_NON_INITIALISE;
  if (g_cycle.nbre_chargt_module == 1) usSupprTables();
  MC_ArretTraces();
  if (g_cycle.nbre_chargt_module <= 1) MC_termLibKorum();
  if (statut == mc::MC_OK) --g_cycle.nbre_chargt_module;
  return statut;
}

uint16_t usIADecharger(void) {
  usSupprTables();
  return 0;
}
