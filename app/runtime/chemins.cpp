#include "chemins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "chaines.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr std::string_view kNomInvalide = "???";

struct EtatChemins {
  // A std::map does not move its entries when others are added, so a pointer from
  // RepertoireCharge_Lire stays valid until the table is cleared. Redefining the same key changes
  // the text it points to.
  std::map<std::string, std::array<char, kTailleChemin>> repertoires_charges;
  char profil_parametres[kTailleChemin] = {};
  char fichier_parametres[kTailleChemin] = {};
  char dossier_profil[kTailleChemin] = {};
};

EtatChemins& etat() {
  // Built on first use, so it is ready even for a call made while other globals are being set up.
  static EtatChemins e;
  return e;
}

void copier(std::string_view texte, char* tampon, std::size_t taille) {
  // A null or zero-sized buffer is skipped; a text that is too long is cut and still terminated.
  if (tampon != nullptr && taille > 0) Chaine_CopierZ(tampon, taille, texte.data(), texte.size());
}

// A key of "Répertoires" of the main profile.
std::string valeur_repertoire(const char* cle, const std::string& defaut) {
  return Ini_LireCle(Ini_SectionRepertoires(), cle, defaut.c_str(), Chemin_ProfilPrincipal());
}

bool finit_par(const std::string& s, char c) { return !s.empty() && s.back() == c; }

void retirer_final(std::string& s, char c) {
  // Takes off one character at most: "a//" becomes "a/".
  if (finit_par(s, c)) s.pop_back();
}

std::string dossier_application() { return Chemin_DossierApplication(); }

// The main profile's folder, with its final "/".
std::string dossier_profil() {
  std::string profil = Chemin_ProfilPrincipal();
  const std::size_t barre = profil.rfind('/');
  // "/x/Nom.ini" gives "/x/". A path without "/" gives an empty folder, so names joined to it stay
  // relative.
  return barre == std::string::npos ? std::string() : profil.substr(0, barre + 1);
}

std::string joindre(std::string dossier, std::string_view nom) {
  // An empty folder gets no "/", otherwise the name would land at the root of the disk.
  if (!dossier.empty() && dossier.back() != '/') dossier += '/';
  dossier += nom;
  return dossier;
}

// The interface directory as the profile gives it (a final "~" creates it).
std::string repertoire_interface() {
  const std::string application = dossier_application();
  std::string valeur = valeur_repertoire("Interface", application);
  if (!valeur.empty()) {
    // The final "/" goes first so that "~/" is treated like "~".
    retirer_final(valeur, '/');
    // "~" alone stands for the application folder: the mark added here is taken off again below,
    // with the same creation test as for "/data/x~", which gives "/data/x".
    if (valeur == "~") valeur = application + "~";
  }
  if (finit_par(valeur, '~')) {
    valeur.pop_back();
    if (!RepertoireExiste(valeur.c_str())) CreerRepertoire(valeur.c_str());
  }
  return valeur;
}

// Default and "#" replacement of a working directory key.
struct DefautRepertoire {
  // Handed over as the default for the key.
  std::string defaut;
  // Takes the place of a value that is just "#". It keeps a final "#", which repertoire_travail
  // then turns into the practitioner's identifier.
  std::string diese;
};

DefautRepertoire defaut_repertoire(std::string_view cle) {
  const std::string application = dossier_application();
  struct Sous {
    std::string_view cle;
    std::string_view dossier;
  };
  static constexpr Sous kSous[] = {
      {"Fichiers", "B2"}, {"Paramètres"_w1252, "Params"}, {"Simulateur", "Simu"},
      {"Mises_a_jour", "MAJ"}};
  for (const Sous& s : kSous) {
    // "Fichiers" gives the application folder followed by "B2" as default, and the same with "/#"
    // for the replacement.
    if (cle == s.cle) {
      const std::string d = application + std::string(s.dossier);
      return {d, d + "/#"};
    }
  }
  // The exception: the default is the application folder itself, while "#" leads to a subfolder of
  // "Fond".
  if (cle == "Fond") return {application, application + "Fond/#"};
  // Any other key names its own folder of the application folder; a key that is not a bare name
  // (keys can come from a host program's flux) must not name a folder elsewhere.
  const std::string nom(cle);
  const std::string d =
      application + (Chemin_NomSimple(nom.c_str()) ? nom : std::string(kNomInvalide));
  return {d, d + "/#"};
}

// The practitioner identifier that stands for "#": Identifiant of "PS" (at most 8 characters),
// Identifiant_Compte when that is empty. It names a folder, so it must be a bare name.
std::string identifiant_praticien() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string identifiant = Ini_LireCle("PS", "Identifiant", "", profil, 9);
  if (identifiant.empty()) identifiant = Ini_LireCle("PS", "Identifiant_Compte", "", profil, 9);
  if (!identifiant.empty() && !Chemin_NomSimple(identifiant.c_str()))
    return std::string(kNomInvalide);
  // May be empty when neither key is filled; a path ending in "#" then just loses the mark.
  return identifiant;
}

std::string repertoire_travail(const char* cle) {
  if (cle == nullptr) return {};
  // A value of "#" for "Fichiers" becomes "B2/#" under the application folder, then "B2/" and the
  // identifier. Only a final "#" is expanded; one in the middle of the path is kept.
  const DefautRepertoire d = defaut_repertoire(cle);
  std::string valeur = valeur_repertoire(cle, d.defaut);
  if (!valeur.empty()) {
    retirer_final(valeur, '/');
    if (valeur == "#") valeur = d.diese;
  }
  if (finit_par(valeur, '#')) {
    valeur.pop_back();
    valeur += identifiant_praticien();
  }
  return valeur;
}

// A directory relative to the main profile (Interface, Logs): "~" rules without creation.
std::string repertoire_profil(const char* cle) {
  const std::string dossier = dossier_profil();
  std::string valeur = valeur_repertoire(cle, dossier);
  retirer_final(valeur, '/');
  if (valeur == "~") valeur = dossier + "~";
  retirer_final(valeur, '~');
  // The opposite convention to repertoire_interface: the result ends with "/", so "/p/Logs~/"
  // gives "/p/Logs/". An empty value is left empty, since adding "/" would make it the root.
  if (!valeur.empty() && valeur.back() != '/') valeur += '/';
  return valeur;
}

std::string_view nom_valide(const char* nom) {
  // The stricter of the two name checks: it limits the characters too. NomFichierValide accepts an
  // empty name, and Chemin_NomRelatifSur then refuses it. The view returned points to the caller's
  // text and must not outlive it.
  if (nom == nullptr || !NomFichierValide(nom, std::strlen(nom)) || !Chemin_NomRelatifSur(nom))
    return kNomInvalide;
  return nom;
}

// Checks only that the name stays under the folder, so subfolders and characters that nom_valide
// refuses can pass.
std::string_view nom_sur(const char* nom) {
  if (nom == nullptr || !Chemin_NomRelatifSur(nom)) return kNomInvalide;
  return nom;
}

// The file in the parameters directory when it exists there.
bool fichier_dans_parametres(std::string_view nom, char* resultat) {
  // Reads the table of loaded directories and not the profile. The key is in code page 1252, so
  // whoever defines it must use the same bytes.
  std::string dossier = RepertoireCharge_Lire("Paramètres"_w1252.c_str());
  if (dossier.empty()) return false;
  // A final "#" is dropped here and not replaced by an identifier: "/x/Params/#" gives
  // "/x/Params".
  retirer_final(dossier, '#');
  retirer_final(dossier, '/');
  const std::string chemin = dossier + "/" + std::string(nom);
  if (!FichierExiste(chemin.c_str())) return false;
  // The size is not passed, so the buffer must have kTailleChemin bytes. It is written only on
  // success, which lets callers put their fallback in it.
  copier(chemin, resultat, kTailleChemin);
  return true;
}

int chemin_interface(const char* nom, char* tampon, std::size_t taille) {
  const std::string chemin = joindre(repertoire_interface(), nom_sur(nom));
  // The path is handed over even when there is no such file; the result tells which.
  copier(chemin, tampon, taille);
  return FichierExiste(chemin.c_str());
}

}  // namespace

std::string Chemin_FluxActes() {
  // The order is a priority: "OBActes.par" counts only when "Actes.par" is missing, and the main
  // profile when both are.
  for (const char* nom : {"Actes.par", "OBActes.par"})
    if (Chemin_InterfaceExiste(nom)) return Chemin_FichierInterfaceTexte(nom);
  return Chemin_ProfilPrincipal();
}

const char* Chemin_ProfilPrincipal() {
  // Each thread keeps its own copy: the text handed to one thread is never rebuilt (and freed)
  // by another when the application folder changes.
  thread_local std::string profil_principal;
  thread_local uint32_t generation_profil = 0;
  // Read before the bundle's path: if the folder changes in between, the stored number is already
  // out of date and the next call rebuilds the text.
  const uint32_t generation = Chemin_GenerationDossierApplication();
  if (profil_principal.empty() || generation != generation_profil) {
    char bundle[kTailleChemin];
    Chemin_Bundle(bundle, sizeof bundle);
    std::string profil = bundle;
    // The bundle's path with ".ini" in place of its last four characters (".app").
    profil.resize(profil.size() >= 4 ? profil.size() - 4 : 0);
    // "/x/Nom.app" becomes "/x/Nom.ini", so the profile lies beside the bundle and not inside it.
    profil_principal = profil + ".ini";
    generation_profil = generation;
  }
  return profil_principal.c_str();
}

const char* RepertoireCharge_Lire(const char* cle) {
  // A null or unknown key gives this empty text, so callers can test for empty and never meet a
  // null pointer.
  static const char vide[1] = {};
  if (cle == nullptr) return vide;
  auto& reps = etat().repertoires_charges;
  const auto it = reps.find(cle);
  return it == reps.end() ? vide : it->second.data();
}

void RepertoireCharge_Definir(const char* cle, const char* valeur) {
  if (cle == nullptr) return;
  auto& place = etat().repertoires_charges[cle];
  // A null value is stored as an empty text, and a path over 1023 characters is cut.
  copier(valeur == nullptr ? "" : valeur, place.data(), place.size());
}

void RepertoireCharge_ReinitialiserPourTests() { etat().repertoires_charges.clear(); }

void Chemin_RepertoireInterface(char* tampon, std::size_t taille) {
  copier(repertoire_interface(), tampon, taille);
}

std::string Chemin_FichierInterfaceTexte(const char* nom) {
  char chemin[2048];
  Chemin_FichierInterface(nom, chemin, sizeof chemin);
  return chemin;
}

bool Chemin_InterfaceExiste(const char* nom) {
  char chemin[2048];
  return Chemin_Interface(nom, chemin, sizeof chemin) != 0;
}

// Builds the path without looking for the file, and with the stricter name check, whereas
// Chemin_Interface applies the looser one and reports existence.
void Chemin_FichierInterface(const char* nom, char* tampon, std::size_t taille) {
  copier(joindre(repertoire_interface(), nom_valide(nom)), tampon, taille);
}

int Chemin_Interface(const char* nom, char* tampon, std::size_t taille) {
  return chemin_interface(nom, tampon, taille);
}

int Chemin_InterfaceBis(const char* nom, char* tampon, std::size_t taille) {
  return chemin_interface(nom, tampon, taille);
}

int Chemin_SupprimerFichierInterface(const char* nom, char* tampon, std::size_t taille) {
  const std::string chemin = joindre(repertoire_interface(), nom_sur(nom));
  copier(chemin, tampon, taille);
  if (nom_sur(nom) != kNomInvalide) ::unlink(chemin.c_str());
  return 1;
}

void Chemin_Repertoire(const char* cle, const char* nom, char* tampon, std::size_t taille) {
  copier(joindre(repertoire_travail(cle), nom_valide(nom)), tampon, taille);
}

void Chemin_RepertoireTravail(const char* cle, char* tampon, std::size_t taille) {
  copier(repertoire_travail(cle), tampon, taille);
}

// Follows the "#" rule of repertoire_travail with its own default, the application folder, and
// creates the practitioner's folder when it is missing.
std::string Chemin_RepertoirePJ() {
  std::string application = dossier_application();
  std::string valeur =
      Ini_LireCle(Ini_SectionRepertoires(), "PJ", application.c_str(), Chemin_ProfilPrincipal());
  if (!valeur.empty() && valeur.back() == '/') valeur.pop_back();
  if (valeur == "#") {
    if (!application.empty() && application.back() != '/') application += '/';
    valeur = application + "#";
  }
  if (!valeur.empty() && valeur.back() == '#') {
    valeur.pop_back();
    valeur += identifiant_praticien();
    // A folder of scanned prescriptions: its owner alone may list or read it.
    if (RepertoireExiste(valeur.c_str()) == 0) ::mkdir(valeur.c_str(), 0700);
  }
  return valeur;
}

void Chemin_RepertoireInterfaceProfil(char* tampon, std::size_t taille) {
  copier(repertoire_profil("Interface"), tampon, taille);
}

void Chemin_RepertoireLogs(char* tampon, std::size_t taille) {
  copier(repertoire_profil("Logs"), tampon, taille);
}

void Chemin_RepertoireScripts(char* tampon, std::size_t taille) {
  // The value is used as written, without the "~" rule of the other profile directories; a final
  // "/" is added if needed.
  std::string valeur = valeur_repertoire("Scripts", dossier_profil());
  if (!finit_par(valeur, '/')) valeur += '/';
  copier(valeur, tampon, taille);
}

const char* Chemin_ProfilParametres() {
  auto& e = etat();
  // "Params.par" from the parameters directory takes precedence over the main profile.
  if (!fichier_dans_parametres("Params.par", e.profil_parametres))
    copier(Chemin_ProfilPrincipal(), e.profil_parametres, kTailleChemin);
  return e.profil_parametres;
}

const char* Chemin_FichierParametres(const char* nom) {
  auto& e = etat();
  if (!fichier_dans_parametres(nom_sur(nom), e.fichier_parametres))
    copier(Chemin_DossierProfil(nom), e.fichier_parametres, kTailleChemin);
  return e.fichier_parametres;
}

const char* Chemin_DossierProfil(const char* nom) {
  auto& e = etat();
  copier(dossier_profil() + std::string(nom_sur(nom)), e.dossier_profil, kTailleChemin);
  return e.dossier_profil;
}

int Chemin_NomRelatifSur(const char* nom) {
  // A leading "/" would make the name absolute and leave the folder it is meant for.
  if (nom == nullptr || nom[0] == '\0' || nom[0] == '/') return 0;
  std::string_view reste(nom);
  while (!reste.empty()) {
    const std::size_t barre = reste.find('/');
    const std::string_view composant = reste.substr(0, barre);
    // Whole components are compared: "a/../b" is refused, while "a..b" passes. Only "/" separates
    // here.
    if (composant == "..") return 0;
    if (barre == std::string_view::npos) break;
    reste.remove_prefix(barre + 1);
  }
  return 1;
}

int Chemin_NomSimple(const char* nom) {
  // Comes before the string_view, which cannot be built from a null pointer.
  if (nom == nullptr || nom[0] == '\0') return 0;
  const std::string_view vue(nom);
  if (vue == "." || vue == "..") return 0;
  // Neither kind of slash is allowed, so the name is a single component and cannot lead to another
  // folder.
  return vue.find_first_of("/\\") == std::string_view::npos ? 1 : 0;
}

int Chemin_NomLitteral(const char* nom) {
  // Also deals with a null name, before the string_view below is built from it.
  if (Chemin_NomSimple(nom) == 0) return 0;
  // With no wildcard characters, the name matches only itself when used as a file pattern.
  return std::string_view(nom).find_first_of("*?[]") == std::string_view::npos ? 1 : 0;
}
