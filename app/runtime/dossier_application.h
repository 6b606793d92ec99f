#pragma once
// The application folder: the folder that holds the application bundle
// (<folder>/ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX), with its final "/". The application's own
// files lie there: "Analyse.txt", "Driver.log", the default working directories, the frameworks
// placed beside the application.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Copies the application folder (with its final "/") into `tampon`, cut to `taille` - 1 bytes.
void Chemin_Application(char* tampon, std::size_t taille);

// The application folder, computed at the first call and kept for the run.
const char* Chemin_DossierApplication();

// Copies the full path of the application bundle into `tampon` (cut to `taille` - 1 bytes);
// returns the length copied.
int32_t Chemin_Bundle(char* tampon, std::size_t taille);

// Cuts `chemin` in place after its last "/" (the "/" stays); empty when it holds none.
void Chemin_GarderDossier(char* chemin);

// The part of `chemin` after its last "/" (the whole path when it holds none).
const char* Chemin_NomFichier(const char* chemin);

// FOR TESTS ONLY: test programs are not inside a bundle. Makes `dossier` the application folder
// (a final "/" is added when missing) and "<dossier>ThelvaneOSX.app" the bundle, for the rest of
// the process. Each call counts as the start of a new run for the files kept in that folder.
void Chemin_DefinirDossierApplicationPourTests(const char* dossier);

// How many times the application folder has been set (0 until the first computation); the
// analysis trace starts a fresh file when it changes.
uint32_t Chemin_GenerationDossierApplication();

namespace thelvane::runtime {
// The bundle of a program path: <bundle> for <bundle>/Contents/MacOS/<program>, else the
// program's own folder (as the platform answers for a program outside a bundle).
std::string bundle_du_programme(std::string_view programme);
}  // namespace thelvane::runtime
