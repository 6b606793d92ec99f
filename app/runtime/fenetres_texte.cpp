#include "fenetres_texte.h"

int64_t Fen_Principale() { return {}; }
int64_t Fen_Trace() { return {}; }
int32_t Fen_Ouvrir(int64_t) { return {}; }
int32_t Fen_Selectionner(int64_t) { return {}; }
int32_t Fen_Vider(int64_t) { return {}; }
int32_t Fen_Fermer(int64_t) { return {}; }
int32_t Fen_ActiverTexte(int64_t, int32_t) { return {}; }
int32_t Fen_DefinirOption(int64_t, int32_t) { return {}; }
int32_t Fen_AjouterTexte(int64_t, const char*, int64_t) { return {}; }
int32_t Fen_AjouterChaine(int64_t, const char*) { return {}; }
int32_t Fen_AjouterEntier(int64_t, int32_t) { return {}; }
int32_t Fen_AjouterLong(int64_t, long) { return {}; }
int32_t Fen_AjouterHexa(int64_t, uint32_t) { return {}; }
int64_t Fen_LongueurTexte(int64_t) { return {}; }
int32_t Fen_NombreLignes(int64_t) { return {}; }
int32_t Fen_LireLigne(int64_t, int32_t, char*, int64_t) { return {}; }
int32_t Fen_Verrouiller(int64_t) { return {}; }
const char* Fen_Ligne(int32_t) { return {}; }
void Fen_Deverrouiller() {}
int32_t Fen_RangLigne(int64_t, int32_t) { return {}; }
int32_t Fen_SupprimerLigne(int64_t, int32_t) { return {}; }
int32_t Fen_InsererDerniereLigne(int64_t, int32_t) { return {}; }
int32_t Fen_EchangerLignes(int64_t, int32_t, int32_t) { return {}; }
int32_t Fen_TrierLignes(int64_t, int32_t) { return {}; }
int32_t Fen_VersColonne(int64_t, int32_t, int32_t*) { return {}; }
int32_t Fen_VersLigne(int64_t, int32_t, int32_t*) { return {}; }
void FenetresTexte_ReinitialiserPourTests() {}
