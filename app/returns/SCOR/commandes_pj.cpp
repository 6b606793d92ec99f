#include "commandes_pj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "configuration_api.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogues_lots.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "historique_liste.h"
#include "mode_commande.h"
#include "modele_pj.h"
#include "ouverture_sure.h"
#include "pieces_jointes_historique.h"
#include "profils.h"
#include "purge.h"
#include "services_pont.h"

using namespace thelvane::cp1252;
namespace scor = thelvane::scor;

namespace {

constexpr int32_t kChampMessage = 2;
constexpr int32_t kDrapeauErreur = 0x08;
// The history commands' scratch text window: a host's command runs on window 0, the trace's,
// whose lines must not go into the cache.
constexpr int64_t kFenetreListage = -1;

void message(int64_t fenetre, const char* texte) {
  AfficherChampPanneau(fenetre, kChampMessage, texte);
}

// The attachment number of a name "<n>" or "P-<n>"; "" when it is neither.
std::string numero_de(std::string_view nom) {
  if (nom.starts_with("P-")) nom.remove_prefix(2);
  const std::string n(nom);
  return scor::numero_pj_valide(n) ? n : std::string();
}

// The largest scan printed: far above what a scan may weigh to be sent.
constexpr uint64_t kTailleScanMax = uint64_t{1} << 30;

// Writes `octets` as a new file of the prints directory named after `base` ("<base>.pdf", else
// the first free "<base>_<n>.pdf"): never over another file. True when written whole.
bool imprimer(const std::string& repertoire, const std::string& base, const std::string& octets) {
  for (int n = 1; n < 1000; ++n) {
    const std::string chemin =
        repertoire + "/" + base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".pdf";
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    std::size_t ecrits = 0;
    while (ecrits < octets.size()) {
      const ssize_t e = ::write(fd, octets.data() + ecrits, octets.size() - ecrits);
      if (e <= 0) break;
      ecrits += static_cast<std::size_t>(e);
    }
    const bool entier = ecrits == octets.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!entier) ::unlink(chemin.c_str());
    return entier;
  }
  return false;
}

std::string repertoire_impressions() {
  char interface[1024];
  Chemin_RepertoireInterface(interface, sizeof interface);
  const std::string r = Ini_LireCle(Ini_SectionRepertoires(), "Impressions", interface,
                                    Chemin_ProfilPrincipal(), 1024);
  return !r.empty() && r.back() == '/' ? r.substr(0, r.size() - 1) : r;
}

// 607.
void actualiser(int64_t fenetre, CodeCommande) {
  message(fenetre, "Actualisation de l'historique en cours...");
  const std::string dossier = scor::repertoire_pj();
  CacheHistorique_Supprimer(dossier.c_str());
  if (Fen_Ouvrir(kFenetreListage) != 0) return;
  const int32_t r = Historique_Lister(kFenetreListage, dossier.c_str(), "his");
  Fen_Fermer(kFenetreListage);
  if (r != 0) return;
  Cache_MarquerValide(0, dossier.c_str());
  message(fenetre, "Historique actualisé"_w1252.c_str());
}

// 608.
void epurer(int64_t fenetre, CodeCommande) {
  message(fenetre, "Epuration en cours...");
  const std::string dossier = scor::repertoire_pj();
  if (Historique_Epurer(fenetre, dossier.c_str(), "his", 0) != 0) return;
  message(fenetre, "Historique épuré"_w1252.c_str());
}

// 609.
void circuit_papier(int64_t fenetre, CodeCommande) {
  if (Garde_CartePS_B(fenetre, "Impression de PJ") == 0) return;
  namespace c = thelvane::coquille;
  const std::string question{
      "Suite à l'impossibilité de télétransmettre, voulez-vous basculer toutes les PJ dans la "
      "filière papier ?"_w1252};
  if (Pont_BoiteMessage(fenetre, question.c_str(), "Confirmer l'action",
                        c::kBoiteQuestion | c::kBoiteOuiNon) != c::kReponseOui)
    return;
  message(fenetre, "Impression PJ en cours...");
  PJ_ImprimerCircuitPapier();
  message(fenetre, "PJ imprimées"_w1252.c_str());
}

// 611.
void detruire(int64_t fenetre, CodeCommande) {
  std::string nom(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  // A host's "YD<name>": the parameter still begins with the letter that chose the command.
  if ((Mode_KOB & kModeCommandeHote) != 0 && LettreSousCommande == 'Y' && nom.starts_with('D'))
    nom.erase(0, 1);
  if (PJ_Detruire(nom.c_str()) != 1)
    KOB_Err_Message(fenetre, "Impossible de détruire cette PJ"_w1252.c_str(), "PJ inaccessible",
                    kDrapeauErreur);
}

template <void (*kCommande)(int64_t, CodeCommande)>
void sans_exception(int64_t fenetre, CodeCommande code) noexcept {
  try {
    kCommande(fenetre, code);
  } catch (const std::exception&) {
  }
}

}  // namespace

int32_t PJ_Detruire(const char* nom) {
  if (nom == nullptr) return 0;
  const std::string n = numero_de(nom);
  if (n.empty()) return 0;
  // Every file of the attachment goes: its scan, its description "D-<n>.xml" and its history
  // "P-<n>.his", so that no later listing of the folder brings it back.
  const std::string dossier = scor::repertoire_pj();
  if (PJ_Supprimer(0, n.c_str(), dossier.c_str()) != 1) return 0;
  Cache_SupprimerEntree(dossier.c_str(), n.c_str());
  return 1;
}

int32_t PJ_ImprimerCircuitPapier() {
  const std::string dossier = scor::repertoire_pj();
  if (RepertoireExiste(dossier.c_str()) == 0) return 0;
  const std::string praticien =
      Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 9).substr(0, 8);
  const std::string sortie = repertoire_impressions();
  int32_t imprimees = 0;
  for (const std::string& his : thelvane::fse::lister_noms(dossier, "P-*.his")) {
    const std::string n = his.size() >= 13 ? his.substr(his.size() - 13, 9) : std::string();
    if (!scor::numero_pj_valide(n)) continue;
    if (!praticien.empty() && !scor::lire_historique(his, n, "RegroupFSE").starts_with(praticien))
      continue;
    if (scor::lire_historique(his, n, "Erreur").starts_with("A")) continue;
    for (const std::string& scan : {scor::chemin_scan(n), scor::chemin_scan_en_lot(n)}) {
      struct stat s {};
      if (::lstat(scan.c_str(), &s) != 0) continue;
      // The scan is read once below its folder, never through a link (nor a hard link, nor a
      // pipe): the print lands where other programs read, and must hold the scan alone.
      const auto octets = thelvane::runtime::lire_sur(scan, kTailleScanMax);
      if (octets && imprimer(sortie, "P-" + n, *octets)) ++imprimees;
      break;
    }
  }
  PJ_MarquerCollectePapier();
  return imprimees;
}

void CommandesPJ_Installer() {
  Commande_DefinirGestionnaire(607, sans_exception<actualiser>);
  Commande_DefinirGestionnaire(608, sans_exception<epurer>);
  Commande_DefinirGestionnaire(609, sans_exception<circuit_papier>);
  Commande_DefinirGestionnaire(611, sans_exception<detruire>);
}
