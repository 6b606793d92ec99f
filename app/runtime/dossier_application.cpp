/*
 * Works out which folder the running program's bundle lies in and keeps the answer for the whole
 * process. The first request for the folder or the bundle reads the executable's path through
 * /proc/self/exe, cuts it down and stores both results together; later requests reuse them. The
 * test setter stores through the same function, so it replaces a computed folder, or takes the
 * place of the computation when it comes first. The functions that cut a path or return its file
 * name use nothing but their argument.
 */
#include "dossier_application.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kNomBundle = "ThelvaneOSX.app";
constexpr std::string_view kInterieurBundle = "/Contents/MacOS/";

struct EtatDossierApplication {
  bool calcule = false;
  std::string bundle;   // the bundle's path
  std::string dossier;  // the folder that holds it, with its final "/"
  uint32_t generation = 0;
};

EtatDossierApplication& etat() {
  static EtatDossierApplication e;
  return e;
}

std::string chemin_executable() {
  std::string chemin(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", chemin.data(), chemin.size());
  if (n <= 0) return {};
  // readlink adds no NUL and returns the byte count; without this cut the path would keep the
  // buffer's trailing zero bytes.
  chemin.resize(static_cast<std::size_t>(n));
  return chemin;
}

std::string dossier_de(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? std::string() : chemin.substr(0, barre + 1);
}

// Bundle and folder change together, and the count goes up even when the same folder is stored
// again.
void fixer(std::string bundle, std::string dossier) {
  auto& e = etat();
  e.bundle = std::move(bundle);
  e.dossier = std::move(dossier);
  e.calcule = true;
  ++e.generation;
}

const EtatDossierApplication& calcule() {
  auto& e = etat();
  if (!e.calcule) {
    std::string bundle = thelvane::runtime::bundle_du_programme(chemin_executable());
    std::string dossier = dossier_de(bundle);
    fixer(std::move(bundle), std::move(dossier));
  }
  return e;
}

// Copies `texte` cut to taille - 1 bytes and a NUL; the length copied.
std::size_t copier_coupe(std::string_view texte, char* tampon, std::size_t taille) {
  if (tampon == nullptr || taille == 0) return 0;
  const std::size_t n = std::min(texte.size(), taille - 1);
  std::memcpy(tampon, texte.data(), n);
  tampon[n] = '\0';
  return n;
}

}  // namespace

std::string thelvane::runtime::bundle_du_programme(std::string_view programme) {
  const std::size_t interieur = programme.rfind(kInterieurBundle);
  // The program must lie directly in MacOS: "/Contents/MacOS/x/y" has a further "/" and takes the
  // plain rule below, giving "/Contents/MacOS/x".
  if (interieur != std::string_view::npos &&
      programme.find('/', interieur + kInterieurBundle.size()) == std::string_view::npos)
    return std::string(programme.substr(0, interieur));
  const std::size_t barre = programme.rfind('/');
  return barre == std::string_view::npos ? std::string() : std::string(programme.substr(0, barre));
}

void Chemin_Application(char* tampon, std::size_t taille) {
  copier_coupe(calcule().dossier, tampon, taille);
}

// The pointer leads into the stored state, so it holds only until the folder is set again.
const char* Chemin_DossierApplication() { return calcule().dossier.c_str(); }

int32_t Chemin_Bundle(char* tampon, std::size_t taille) {
  return static_cast<int32_t>(copier_coupe(calcule().bundle, tampon, taille));
}

void Chemin_GarderDossier(char* chemin) {
  if (chemin == nullptr) return;
  char* barre = std::strrchr(chemin, '/');
  if (barre == nullptr)
    chemin[0] = '\0';
  else
    barre[1] = '\0';
}

const char* Chemin_NomFichier(const char* chemin) {
  if (chemin == nullptr) return nullptr;
  const char* barre = std::strrchr(chemin, '/');
  return barre == nullptr ? chemin : barre + 1;
}

void Chemin_DefinirDossierApplicationPourTests(const char* dossier) {
  std::string d = dossier == nullptr ? std::string() : std::string(dossier);
  // A null or empty argument becomes "/".
  if (d.empty() || d.back() != '/') d += '/';
  std::string bundle = d + std::string(kNomBundle);
  fixer(std::move(bundle), std::move(d));
}

uint32_t Chemin_GenerationDossierApplication() { return etat().generation; }
