// The component version files "<n>.adm" that the products of the card-system family leave in
// the working directory and in the shared administration folders: read into the component list
// (the folder read last wins for a number found twice), and deleted. A file is read up to 240
// bytes; its first line (leading CR and LF skipped) is the value, its second line, when there is
// one, the component's name. Only names made of digits followed by ".adm" and nothing after are
// taken: the digits are the key. The shared administration folders lie under the system root.
#include <cstdio>
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "portabilite.h"
#include "racine_systeme.h"
#include "recherches/recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

namespace {

constexpr std::size_t LG_CLE_MAX = 7;
constexpr std::size_t LG_CHEMIN_MAX = 1024;

bool fin_de_ligne(uint8_t c) { return c == '\r' || c == '\n'; }

// The digits before ".adm" when the name is exactly digits + ".adm".
bool cle_de_nom(const char* nom, std::string* cle) {
  const char* adm = std::strstr(nom, ".adm");
  if (adm == nullptr || adm == nom || adm[4] != '\0') return false;
  const std::size_t n = static_cast<std::size_t>(adm - nom);
  if (n > LG_CLE_MAX) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (nom[i] < '0' || nom[i] > '9') return false;
  cle->assign(nom, n);
  return true;
}

}  // namespace

LignesVersion lire_lignes_version(const uint8_t* pucOctets, std::size_t szLongueur) {
  LignesVersion l;
  if (pucOctets == nullptr) return l;
  std::size_t p = 0;
  while (p < szLongueur && fin_de_ligne(pucOctets[p])) ++p;
  l.debut_valeur = p;
  while (p < szLongueur && !fin_de_ligne(pucOctets[p]) && pucOctets[p] != 0) ++p;
  l.lg_valeur = p - l.debut_valeur;
  while (p < szLongueur && fin_de_ligne(pucOctets[p])) ++p;
  l.debut_nom = p;
  while (p < szLongueur && !fin_de_ligne(pucOctets[p]) && pucOctets[p] != 0) ++p;
  l.lg_nom = p - l.debut_nom;
  return l;
}

Statut usChargerVersionFichier(const char* pcRepertoire, const char* pcNomFichier,
                               const char* pcCle, std::size_t szLgCle) {
  KOB_GARDE();
  char* chemin = nullptr;
  Statut r = usConstruireChemin(pcRepertoire, pcNomFichier, &chemin);
  if (r != KOB_OK) return r;
  FILE* f = nullptr;
  r = usKOB_OuvrirFichier(chemin, "rb", &f);
  liberer(chemin);
  if (r != KOB_OK) return r;
  uint8_t octets[TAILLE_MAX_FICHIER_VERSION] = {};
  uint64_t lus = sizeof octets;
  r = usKOB_LireBufferFichier(f, octets, &lus);
  usKOB_FermerFichier(f);
  if (r != KOB_OK || lus == 0) return r;
  const LignesVersion l = lire_lignes_version(octets, static_cast<std::size_t>(lus));
  if (l.lg_nom != 0) {
    const std::string nom(reinterpret_cast<const char*>(octets + l.debut_nom), l.lg_nom);
    uint16_t numero = 0;
    for (std::size_t i = 0; i < szLgCle; ++i)
      numero = static_cast<uint16_t>(numero * 10 + (pcCle[i] - '0'));
    r = usSetNomComposant(numero, nom.c_str());
  }
  const Statut ajout = ajouter_composant_cle(pcCle, szLgCle, octets + l.debut_valeur, l.lg_valeur);
  return r != KOB_OK ? r : ajout;
}

namespace {

// Calls `fonction` with the folder and the name of each component version file of
// `pcRepertoire` (the names of `FICHIER_MODELE_ADM`). The shared administration folders are
// reached through the system root, for reading and deleting alike. KOB_NON_TROUVE without the
// model name; KOB_OK otherwise, whatever each file gave.
template <class Fonction>
Statut parcourir_fichiers_version(const char* pcRepertoire, Fonction&& fonction) {
  const char* modele = nullptr;
  if (usGetNomFichier(FICHIER_MODELE_ADM, &modele) != KOB_OK || modele == nullptr) return KOB_NON_TROUVE;
  if (pcRepertoire == nullptr) return KOB_OK;
  const std::string dossier = thelvane::plateforme::chemin_systeme(pcRepertoire);
  char* nom = nullptr;
  for (Statut s = usKOB_RechercherPremierFichier(dossier.c_str(), modele, &nom); s == KOB_OK;
       s = usKOB_RechercherFichierSuivant(&nom)) {
    fonction(dossier, nom);
    liberer(nom);
    nom = nullptr;
  }
  usKOB_RechercherFichierFermer();
  return KOB_OK;
}

}  // namespace

Statut usLireVersionFichiers(const char* pcRepertoire) {
  KOB_GARDE();
  return parcourir_fichiers_version(pcRepertoire, [](const std::string& dossier, const char* nom) {
    std::string cle;
    if (cle_de_nom(nom, &cle)) usChargerVersionFichier(dossier.c_str(), nom, cle.c_str(), cle.size());
  });
}

Statut usSupprimerFichiersAdm(const char* pcRepertoire) {
  KOB_GARDE();
  return parcourir_fichiers_version(pcRepertoire, [](const std::string& dossier, const char* nom) {
    const std::string chemin = dossier + "/" + nom;
    if (chemin.size() <= LG_CHEMIN_MAX) usKOB_SupprimerFichier(chemin.c_str());
  });
}

}  // namespace kob
