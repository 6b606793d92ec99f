#pragma once
// Application folders and paths. Every file of the application is found relative to the
// application folder (the folder that holds the bundle, with its final "/"), the folder of the
// main profile file, or a working directory named by a key of section "Répertoires" of the main
// profile. Paths are built afresh at each call from the current profile values.
//
// Working directory of a key (Chemin_Repertoire, Chemin_RepertoireTravail):
//   value of the key, default <application folder> + "B2" (Fichiers), "Params" (Paramètres),
//   "Simu" (Simulateur), "MAJ" (Mises_a_jour), nothing (Fond), the key itself otherwise;
//   one final "/" removed; a lone "#" becomes the default followed by "/#" ("Fond" + "/#" for
//   Fond); a final "#" is replaced by the practitioner identifier (key Identifiant of section
//   "PS", at most 8 characters, or Identifiant_Compte when that is empty).
// Interface directory: key Interface (default the application folder); one final "/" removed;
//   a lone "~" becomes <application folder> + "~"; a final "~" is removed and the folder is
//   created when missing.
//
// A file name given to these operations must stay in its directory: no absolute path, no ".."
// component (a name that would leave it gives "???" in its place). The practitioner identifier
// that replaces "#", and a key that names its own folder by default, must be bare names as well
// ("???" otherwise).
#include <cstddef>
#include <cstdint>
#include <string>

// The main profile file: the bundle's path with ".ini" in place of its last four characters
// ("<application folder>ThelvaneOSX.ini"); computed with the application folder.
const char* Chemin_ProfilPrincipal();

// Directories kept by the configuration load from keys of "Répertoires" (Paramètres, Tables,
// Simulateur...), each without its final "/", at most 1 023 bytes; empty until set. The key is
// the Windows-1252 key name. The address answered stays valid for the run.
const char* RepertoireCharge_Lire(const char* cle);
void RepertoireCharge_Definir(const char* cle, const char* valeur);

// The interface directory, without a final "/".
void Chemin_RepertoireInterface(char* tampon, std::size_t taille);
// Interface directory + "/" + name; "???" in place of a name that is not a valid file name.
void Chemin_FichierInterface(const char* nom, char* tampon, std::size_t taille);
// Interface directory + "/" + name; 1 when that file exists.
int Chemin_Interface(const char* nom, char* tampon, std::size_t taille);
int Chemin_InterfaceBis(const char* nom, char* tampon, std::size_t taille);
// The same two as texts: the interface file's path, and whether that file exists.
std::string Chemin_FichierInterfaceTexte(const char* nom);
bool Chemin_InterfaceExiste(const char* nom);
// The act flux file: "Actes.par" of the interface directory when it exists, else "OBActes.par"
// there, else the main profile.
std::string Chemin_FluxActes();
// Builds the same path and deletes the file; 1.
int Chemin_SupprimerFichierInterface(const char* nom, char* tampon, std::size_t taille);
// Working directory of the key + "/" + name ("???" for an invalid name).
void Chemin_Repertoire(const char* cle, const char* nom, char* tampon, std::size_t taille);
// The working directory of the key, without a final "/".
void Chemin_RepertoireTravail(const char* cle, char* tampon, std::size_t taille);
// The attachment directory (key PJ of the directories, default the application folder, without
// a final "/"); "#" alone or a final "#" stands for the practitioner's identifier, a folder
// created for its owner alone when missing.
std::string Chemin_RepertoirePJ();
// Key Interface relative to the main profile's folder, with a final "/" (nothing created).
void Chemin_RepertoireInterfaceProfil(char* tampon, std::size_t taille);
// Key Scripts (default the main profile's folder), with a final "/".
void Chemin_RepertoireScripts(char* tampon, std::size_t taille);
// Key Logs, as Chemin_RepertoireInterfaceProfil.
void Chemin_RepertoireLogs(char* tampon, std::size_t taille);

// Static results (1 024 bytes each, overwritten by the next call of the same operation):
// "Params.par" in the parameters directory when it exists there, else the main profile file.
const char* Chemin_ProfilParametres();
// The file in the parameters directory when it exists there, else Chemin_DossierProfil(nom).
const char* Chemin_FichierParametres(const char* nom);
// The main profile's folder + name (cut to 1 023 bytes).
const char* Chemin_DossierProfil(const char* nom);

// 1 when `nom` is a relative name that stays in its directory: not empty, not starting with
// "/", no ".." component.
int Chemin_NomRelatifSur(const char* nom);
// 1 when `nom` is a bare file name: not empty, no "/", "\", not "." or "..".
int Chemin_NomSimple(const char* nom);
// 1 when `nom` is a bare file name that is also literal: no pattern character ("*", "?", "[",
// "]"). A name a peer writes or names is taken as it stands; a pattern in it would reach every
// file that a listing, a purge or a move built from that name matches.
int Chemin_NomLitteral(const char* nom);

// FOR TESTS ONLY: forgets the directories kept by the configuration load.
void RepertoireCharge_ReinitialiserPourTests();
