#pragma once
// The history listing cache: the finished listing of a directory kept in one scrambled file
// "<directory>/cache" (16-byte header and scrambled blocks, as memory files store them; a plain
// file found there is converted at its first load) and kept up to date entry by entry. An entry
// is one listing line beginning with the item's key (its first word), followed by continuation
// lines beginning with the byte 0xFF; every line ends with a line feed. "<directory>/cacheval"
// holds the identifier (Lock_identificateur of "Paramètres", "NEANT" when absent) of the
// workstation that last declared the cache valid.
//
// The listing lines come from the listing writers of the batches and history subsystem,
// installed through Cache_DefinirEcrivains. While caching is off (Cache_Activer(0)) every
// operation does nothing and answers 0, except Cache_Existe.
#include <cstdint>

// The listing writers: an item's line into a text window (key, index file), and its list
// lines (window, section, index file, work buffer, size) answering how many lines it wrote.
struct EcrivainsHistorique {
  void (*ligne)(int64_t fenetre, const char* cle, const char* index) = nullptr;
  int32_t (*liste)(int64_t fenetre, const char* section, const char* index, char* tampon,
                   int32_t taille) = nullptr;
  void (*ligne_paiement)(int64_t fenetre, const char* cle, const char* index) = nullptr;
  int32_t (*liste_paiement)(int64_t fenetre, const char* section, const char* index,
                            char* tampon, int32_t taille) = nullptr;
};
EcrivainsHistorique Cache_DefinirEcrivains(const EcrivainsHistorique& ecrivains);

void Cache_Activer(int32_t actif);
// The history-cache switch as the configuration load and the teletransmission set it: the same
// as Cache_Activer.
void ActiverCache(int32_t actif);
int32_t Cache_Actif();

int32_t Cache_Existe(const char* dossier);
int32_t Cache_Creer(const char* dossier);
// Appends the cache's text to the window; 0 done or no cache, 1 when it cannot be loaded.
int32_t Cache_Charger(int64_t fenetre, const char* dossier);
// When no cache exists: the window's completed lines, each with a line feed, as a new cache;
// 1 when no memory file can be created.
int32_t Cache_EnregistrerLignes(int64_t fenetre, const char* dossier);
int32_t Cache_Enregistrer(int64_t fenetre, const char* dossier);
// 2 when there is no cache.
int32_t Cache_AjouterEntree(const char* dossier, const char* index, const char* cle);
int32_t Cache_SupprimerEntree(const char* dossier, const char* cle);
int32_t Cache_SupprimerEntreeFichier(const char* dossier, const char* cle);
int32_t Cache_MettreAJourEntree(const char* dossier, const char* index, const char* cle);
int32_t Cache_MettreAJourEntreePaiement(const char* dossier, const char* index, const char* cle);
int32_t Cache_Ouvrir(int32_t n, const char* dossier);
int32_t Cache_Fermer(int32_t n, const char* dossier);
int32_t Cache_AjouterLigne(int32_t n, const char* index, const char* cle);
int32_t Cache_SupprimerLigne(int32_t n, const char* cle);
int32_t Cache_RemplacerLigne(int32_t n, const char* index, const char* cle);
// Flag set: deletes "cacheval"; clear: writes it with the station identifier.
int32_t Cache_MarquerValide(int32_t drapeau, const char* dossier);
int32_t Cache_NonValide(const char* dossier);
