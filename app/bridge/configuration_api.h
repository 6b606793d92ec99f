#pragma once
// The card-system configuration at start-up: the working directories of "Répertoires" that the
// bridge keeps, and the two folders the frameworks need before they are opened:
//   API      the folder whose "lib" subfolder holds the frameworks;
//   APIConf  the folder that holds their configuration file korum.ini.
// Both are process-wide paths of 1 024 bytes, kept without a final "/".
//
// Choice at start-up: API and APIConf are keys of "Répertoires" (APIConf defaults to API). When
// both are empty and the application folder holds lib/kobosx.framework, both are the application
// folder and the frameworks' keys are written into the main profile (sections COMMUN, KOB, MGC,
// VOD, ZUV) and flushed, so the frameworks read that file in place of korum.ini; when API is
// still empty, both become the installed folders of the framework version (key Version of
// "KORUM-Orbile", default "1.40.14") under /Library/.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kTailleCheminApi = 1024;
inline constexpr const char* kVersionFrameworksParDefaut = "1.40.14";

// The process-wide API and APIConf (1 024 bytes each).
char* Configuration_Api();
char* Configuration_ApiConf();

// Reads the working directories the configuration keeps (Paramètres, Tables, Simulateur: default
// the application folder + "Params", "Tables", "Simu"; each without its final "/") into the
// runtime's store of loaded directories.
void Configuration_LireRepertoires();
// Chooses API and APIConf as told above; 1.
int Configuration_ChoisirApi();

// The configuration load: writes "Fichier de configuration : " with the main profile and the
// directories into the report window, reads the directories, chooses API and APIConf, sets the
// history-cache switch from `Cache` of "Paramètres" (default "O"; any other value turns it off
// and deletes the caches of the invoice and batch folders) and ends with the call marker
// cleared (a record left by an earlier run is deleted). 1 loaded.
int32_t ChargerConfiguration(int64_t fenetre);

// The history-cache switch from `Cache` of "Paramètres" (default "O"; any other value turns it
// off and deletes the caches of the invoice and batch folders); with `Fast_lock` "O" (default
// "N") the caches' validity marks of both folders are deleted and the switch is off.
void Configuration_ActiverCache();
// Deletes "<directory>/cache"; when it is still there, reports "Cache remove" titled "Erreur
// interne" (error kind).
void CacheHistorique_Supprimer(const char* dossier);

// When <application folder>lib/kobosx.framework is a directory: both buffers receive the
// application folder, the frameworks' keys are written into the main profile, which is flushed;
// otherwise nothing changes. 1.
int32_t Chemin_ApiApplication(char* api, char* apiConf);
// API := /Library/Application Support/calvenor/fkw/<version>, APIConf :=
// /Library/Preferences/calvenor/fkw/<version>/conf (under the system root). 1.
int32_t Chemin_ApiParDefaut(char* api, char* apiConf);
// When API is known: APIConf/korum.ini when that file exists, else APIConf/<the main profile's
// file name>; when API is empty the buffer is left untouched.
void Chemin_ProfilKorum(char* tampon, std::size_t taille);
// When API is known: the key read with default "" from the file of Chemin_ProfilKorum, its
// section and key names compared case-blind as the frameworks compare them (the first section of
// that name holding a non-empty value gives it); when API is empty the buffer is left untouched.
void LireParametreKorum(const char* section, const char* cle, char* tampon, std::size_t taille);

// FOR TESTS ONLY: empties API and APIConf.
void Configuration_ReinitialiserPourTests();
