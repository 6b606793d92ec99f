#include "dossiers.h"

RapporteurErreur Erreur_DefinirRapporteur(RapporteurErreur) { return {}; }
uint16_t ListerRepertoire(char (*)[kTailleLigneListe], const char*, int32_t, const char*) { return {}; }
int32_t ParcourirRepertoire(const char*, const char*, ParcourirRepertoire_Fonction) { return {}; }
uint16_t ListerRepertoireNom(char (*)[kTailleLigneListe], const char*, int32_t, const char*) { return {}; }
int64_t Fichier_DateModification(const char*) { return {}; }
int32_t Fichier_ChangerDate(const char*, int64_t) { return {}; }
int32_t Fichier_DateHeure(const char*, char*, char*) { return {}; }
int32_t Fichier_Copier(const char*, const char*) { return {}; }
int32_t Fichier_CreerSiAbsent(int64_t, const char*, const void*, int64_t) { return {}; }
int32_t Fen_AjouterFichier(int64_t, const char*) { return {}; }
int32_t Fichier_AjouterTexte(int64_t, const char*, const void*, int64_t) { return {}; }
int32_t Fichier_AjouterLigneDatee(int64_t, const char*, const char*, const char*, const char*) { return {}; }
int32_t Fichier_AjouterTexteDate(int64_t, const char*, const char*, int64_t) { return {}; }
int32_t Export_AjouterAuFichier(const char*, const void*, int64_t) { return {}; }
int32_t Export_OuvrirFichier(const char*) { return {}; }
int32_t Export_AjouterAuFichierOuvert(const void*, int64_t) { return {}; }
int32_t Export_FermerFichier() { return {}; }
int32_t Csv_Parcourir(const char*, Csv_Fonction) { return {}; }
int32_t Fichier_ParcourirLignes(const char*, ParcourirLignes_Fonction) { return {}; }
Champs* Champs_DecouperJson(const char*, int32_t, char, int) { return {}; }
int32_t LireNomValeur(const char*, int32_t, const char*, char*, std::size_t) { return {}; }
int32_t Fichier_LireValeurPremiereLigne(const char*, const char*, char*, std::size_t) { return {}; }
int32_t Chemin_MacVersPosix(const char*, char*, std::size_t) { return {}; }
