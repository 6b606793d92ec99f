/*
 * Edits a remote server's host and port in the main profile, and replaces the trusted root
 * certificate with one from the certificates folder. The dialog function stores the target section
 * in a shared static, fills the model from the recorded values and runs it; the validation
 * callback then reads that static to know where to write. Installing a certificate shares only the
 * main profile with this: it reads the whole source before it touches the root, so a failed read
 * leaves the root as it was.
 */
#include "reglages_serveur_distant.h"

#include <cstdio>
#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "fichier_atomique.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kIdHote = 500;
constexpr int32_t kIdPort = 700;
constexpr int32_t kLongueurHote = 63;
constexpr int32_t kPortParDefaut = 4443;
constexpr int64_t kPortMax = 65535;
constexpr const char* kRacine = "RootcertC.pem";
// A certificate file is a few kilobytes; anything beyond this is not one.
constexpr uint64_t kTailleCertificatMax = 1 << 20;

// Carries the section name to adresse_validation, whose fixed signature has no parameter for it.
struct Cible {
  std::string section;
};

// One instance serves the whole process, so it must be set before Dlg_Executer and kept unchanged
// until validation has run.
Cible& cible() {
  static Cible c;
  return c;
}

// A port is a number up to 65 535: a larger one is refused rather than cut to fit.
int32_t controle_port(char* texte, void*) {
  // Parsed into 64 bits so that the limit is tested on the number as typed: "65535" returns 0,
  // accepted, and "65536" returns 1, refused.
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  return v > kPortMax ? 1 : 0;
}

int32_t adresse_validation(int64_t, int32_t, char** textes, int32_t, int32_t, int32_t*, int32_t,
                           int32_t, int32_t* entiers, int32_t, int32_t, double*, int32_t,
                           int32_t, int64_t*, int32_t) {
  const std::string hote = textes[0];
  // An empty host is accepted without writing anything, so the dialog still closes with 1 and the
  // recorded address stays.
  if (hote.empty()) return 1;
  if (entiers[0] > kPortMax) return 0;
  const char* profil = Chemin_ProfilPrincipal();
  const std::string& section = cible().section;
  WritePrivateProfileString(section.c_str(), "Host", hote.c_str(), profil);
  WritePrivateProfileString(section.c_str(), "Port", std::to_string(entiers[0]).c_str(), profil);
  return 1;
}

std::string dossier_certificats() {
  std::string d = Ini_LireCle(Ini_SectionRepertoires(), "Certificats",
                              Chemin_DossierProfil("Certificats"), Chemin_ProfilPrincipal());
  // The size test keeps a folder that is just "/" from becoming an empty path.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

}  // namespace

int32_t DlgAdresseServeurDistant(int64_t fenetre, const char* section) {
  const char* profil = Chemin_ProfilPrincipal();
  cible().section = section == nullptr ? "" : section;
  const std::string hote = Ini_LireCle(cible().section.c_str(), "Host", "", profil, 64);
  const int32_t port = static_cast<int32_t>(
      GetPrivateProfileInt(cible().section.c_str(), "Port", kPortParDefaut, profil));
  Dlg_Taille(246, 64);
  Dlg_Textes(2);
  Dlg_Texte(0, "Adresse serveur :");
  Dlg_TextePosition(0, 10, 8, 72, 8);
  Dlg_Saisies(1, kIdHote);
  Dlg_Saisie(0, hote.c_str());
  Dlg_SaisieLongueurMax(0, kLongueurHote);
  // The host is not mandatory, which lets an empty one reach adresse_validation.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SaisiePosition(0, 88, 6, 140, 12, 1);
  Dlg_Texte(1, "Port :");
  Dlg_TextePosition(1, 10, 28, 54, 8);
  Dlg_Entiers(1, kIdPort);
  Dlg_Entier(0, port, 0);
  Dlg_EntierControle(0, controle_port);
  Dlg_EntierPosition(0, 88, 26, 40, 12, 2);
  Dlg_SurValidation(adresse_validation);
  return Dlg_Executer("Paramétrer l'adresse du serveur distant"_w1252.c_str(), fenetre);
}

int32_t InstallerCertificatRacine(const char* nom) {
  // Checked before the folder is even looked up: a null name must not reach the read, and a name
  // with a path could lead out of the certificates folder.
  if (nom == nullptr || Chemin_NomSimple(nom) == 0) {
    Trace_Analyse("Certificat racine refuse : nom invalide\n");
    return 0;
  }
  const std::string dossier = dossier_certificats();
  thelvane::runtime::EchecLecture echec{};
  const std::optional<std::string> certificat =
      thelvane::runtime::lire_sur(dossier, nom, kTailleCertificatMax, &echec);
  if (!certificat) {
    Trace_Analyse("Certificat racine illisible : %s/%s\n", dossier.c_str(), nom);
    return 0;
  }
  const std::string racine = Chemin_DossierProfil(kRacine);
  namespace p = thelvane::plateforme;
  // The mode comes from the root already in place, so a root set to 0640 stays 0640 after the
  // replacement.
  if (p::remplacer_fichier(racine, *certificat, p::mode_conserve(racine, 0644), true) !=
      p::EchecRemplacement::aucun) {
    Trace_Analyse("Certificat racine non installe : %s\n", racine.c_str());
    return 0;
  }
  return 1;
}
