#include "modele_pj.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "etats.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace thelvane::scor {

namespace {

constexpr char kSectionCompteur[] = "KORUM-Orbile";
constexpr char kCleCompteur[] = "Numero_PJ";
constexpr char kNumeroZero[] = "000000000";
constexpr uint64_t kNumeroMax = 999999999;
constexpr char kNomInvalide[] = "???";

// The practitioner identifier that stands for a final "#": `Identifiant` of "PS" (8 characters),
// else `Identifiant_Compte`. It names a folder: anything but a bare name gives "???".
std::string identifiant_praticien() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string id = Ini_LireCle("PS", "Identifiant", "", profil, 9);
  if (id.empty()) id = Ini_LireCle("PS", "Identifiant_Compte", "", profil, 9);
  if (!id.empty() && Chemin_NomSimple(id.c_str()) == 0) return kNomInvalide;
  return id;
}

std::string dans_repertoire(std::string_view nom) {
  std::string chemin = repertoire_pj();
  chemin += '/';
  chemin += nom;
  return chemin;
}

bool oui(const char* cle, bool defaut, const char* profil) {
  return Ini_LireOuiNon("SCOR", cle, defaut ? 1 : 0, profil) == 1;
}

int32_t entier(const char* cle, int32_t defaut, const char* profil) {
  return static_cast<int32_t>(GetPrivateProfileInt("SCOR", cle, defaut, profil));
}

}  // namespace

std::string repertoire_pj() {
  std::string application = Chemin_DossierApplication();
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

std::string chemin_pj(std::string_view nom) { return dans_repertoire(nom); }

std::string repertoire_pj_sauvegarde() { return repertoire_pj() + "bak"; }

bool numero_pj_valide(std::string_view numero) {
  return numero.size() == kChiffresNumeroPJ &&
         std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string chemin_scan(std::string_view n) { return dans_repertoire("P-" + std::string(n) + ".pdf"); }
std::string chemin_scan_en_lot(std::string_view n) {
  return dans_repertoire("P-" + std::string(n) + ".pd_");
}
std::string chemin_historique(std::string_view n) {
  return dans_repertoire("P-" + std::string(n) + ".his");
}
std::string chemin_document(std::string_view n) {
  return dans_repertoire("D-" + std::string(n) + ".xml");
}
std::string chemin_entete_lot(std::string_view lot) {
  return dans_repertoire("E-" + std::string(lot) + ".xml");
}
std::string chemin_archive_lot(std::string_view lot) {
  return dans_repertoire(std::string(lot) + ".zip");
}

bool ecrire_fichier_pj(const std::string& chemin, std::string_view contenu) {
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(chemin, contenu, p::mode_sous_masque(0600), true) ==
         p::EchecRemplacement::aucun;
}

bool ecrire_historique(const std::string& historique, std::string_view numero,
                       std::initializer_list<ClePJ> cles) {
  const std::string section(numero);
  // Made private before its first key: the engine keeps a file's mode on every rewrite.
  if (FichierExiste(historique.c_str()) == 0) Ini_PreparerFichierPrive(historique.c_str());
  for (const ClePJ& c : cles) {
    const char* valeur = c.valeur ? c.valeur->c_str() : nullptr;
    if (Ini_EcrireClesSynchronise(historique.c_str(), {{section.c_str(), c.cle, valeur}}) == 0)
      return false;
  }
  return true;
}

bool ecrire_historique_pj(std::string_view numero, std::initializer_list<ClePJ> cles) {
  return ecrire_historique(chemin_historique(numero), numero, cles);
}

std::string lire_historique(const std::string& historique, std::string_view numero,
                            const char* cle, uint32_t taille) {
  const std::string section(numero);
  return Ini_LireCle(section.c_str(), cle, "", historique.c_str(), taille);
}

std::string horodatage_creation() {
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMMSS(maintenant);
  return maintenant;
}

std::string horodatage_envoi() {
  if (!Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 16)
           .empty())
    return thelvane::runtime::jour_de_travail(
               thelvane::runtime::DateDuJourIllisible::aujourdhui) +
           "0000";
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMM(maintenant);
  return maintenant;
}

void exporter_pj(std::string_view numero, char code, const char* extra) {
  if (!Export_Actif("Export_PJ")) return;
  const std::string n(numero);
  Export_AjouterLigne(kFichierExportPJ, n.c_str(), code, extra);
}

ReglagesSCOR lire_reglages_scor() {
  const char* profil = Chemin_ProfilPrincipal();
  ReglagesSCOR r;
  r.automatique = oui("Automatique", false, profil);
  r.automatique_complet = oui("Automatique_complet", false, profil);
  r.controle_visuel = oui("Controle_visuel", true, profil);
  r.adapte_version_pdf = oui("Adapte_version_PDF", false, profil);
  r.teste_version_pdf = oui("Teste_version_PDF", true, profil);
  r.taille_max_pj_ko = std::clamp(entier("TailleMaxPJ", 250, profil), 0, 999);
  r.type_pj = Ini_LireCle("SCOR", "TypePJ", "", profil, 5);
  r.taille_max_lot_ko = entier("TailleMaxLotPJ", 4096, profil);
  r.formatage_lots_taille = entier("Formatage_lots_taille", 4096, profil);
  r.envoyer_sans_arl = oui("Envoyer_sans_ARL", false, profil);
  r.envoyer_sans_arl_outrepasse = oui("Envoyer_sans_ARL_special_outrepasse", false, profil);
  r.domaine = Ini_LireCle("SCOR", "Domaine", kDomaineSCORDefaut, profil, 256);
  r.arl_absent = oui("ARL_absent", false, profil);
  r.envoi_direct = oui("Envoi_direct", false, profil);
  r.taille_max_cdrom_ko = GetPrivateProfileInt("SCOR", "TailleMaxCDROM", 716800, profil);
  return r;
}

}  // namespace thelvane::scor

namespace scor = thelvane::scor;

void RepertoirePJ_Chemin(const char* nom, char* chemin, std::size_t taille) {
  if (chemin == nullptr || taille == 0) return;
  const std::string c = scor::chemin_pj(nom != nullptr ? nom : "");
  Chaine_CopierZ(chemin, taille, c.data(), c.size());
}

void Compteur_PJ_Lire(char* numero) {
  if (numero == nullptr) return;
  const std::string fichier = scor::chemin_pj(scor::kFichierCompteurPJ);
  const std::string n = Ini_LireCle(scor::kSectionCompteur, scor::kCleCompteur, scor::kNumeroZero,
                                    fichier.c_str(), scor::kTailleNumeroPJ);
  Chaine_CopierZ(numero, scor::kTailleNumeroPJ, n.data(), n.size());
}

void Compteur_PJ_Suivant(char* numero) {
  if (numero == nullptr) return;
  // The leading digits, as a number; anything that is none counts as 0.
  uint64_t dernier = 0;
  for (const char* c = numero; *c >= '0' && *c <= '9' && dernier <= scor::kNumeroMax; ++c)
    dernier = dernier * 10 + static_cast<uint64_t>(*c - '0');
  const uint64_t suivant = dernier >= scor::kNumeroMax ? 1 : dernier + 1;
  std::snprintf(numero, scor::kTailleNumeroPJ, "%09llu", static_cast<unsigned long long>(suivant));
}

int32_t Compteur_PJ_Prendre(char* numero) {
  if (numero == nullptr) return 1;
  Compteur_PJ_Lire(numero);
  Compteur_PJ_Suivant(numero);
  const std::string fichier = scor::chemin_pj(scor::kFichierCompteurPJ);
  return Ini_EcrireClesSynchronise(fichier.c_str(),
                                   {{scor::kSectionCompteur, scor::kCleCompteur, numero}}) == 1
             ? 0
             : 1;
}
